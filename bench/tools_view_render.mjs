// How long the tools view takes to render the full target list in headless
// chromium: from the list's answer reaching the page to the 28 shown rows laid
// out, and from a click on the grouping switch to the regrouped list laid out.
// Target: under 50 ms. Runs the built front end with the browser tests' stand-in
// for the native side.
//   node bench/tools_view_render.mjs [dist dir] [runs]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const frontendDir = join(root, 'desktop/frontend');
const distDir = resolve(process.argv[2] ?? join(root, 'build/desktop/frontend/dist'));
const runs = Number(process.argv[3] ?? 10);
const { chromium } = createRequire(join(frontendDir, 'package.json'))('playwright-core');
const { installFakeNative } = await import(join(frontendDir, 'tests/browser/fake-native.mjs'));
const { configuredPolicy, serve } = await import(join(frontendDir, 'tests/browser/server.mjs'));
const { TARGETS } = await import(join(frontendDir, 'tests/browser/target-cases.mjs'));

// All 31 known targets, each as one of the fixture rows of its kind.
const IDS = [
  'aider', 'chatbox', 'cherry_studio', 'claude_code', 'claude_desktop', 'cline_cli', 'codex_cli', 'codex_desktop',
  'continue', 'continue_cli', 'copilot_cli', 'crush_cli', 'deepseek_harness', 'droid_cli', 'forge_cli', 'goose_cli',
  'grok_cli', 'hermes_agent', 'kilo_cli', 'kimi_code', 'librefang', 'lobe_hub', 'open_webui', 'openclaw', 'opencode',
  'openhands_cli', 'pi_cli', 'pi_web', 'qwen_code', 'vibe_cli', 'vscode',
];
const LIST = IDS.map((id, i) => ({ ...TARGETS[i % TARGETS.length], id, label_key: `targets.${id}.name` }));
const SHOWN = 28;
const ok = (value) => ({ ok: true, value });
const ANSWERS = {
  'plugin:app|version': ok('0.28.8'),
  'plugin:event|unlisten': ok(null),
  'plugin:updater|check': ok(null),
  update_relaunch_notice: ok(false),
  list_terminals: ok([{ id: 'system_default', name: 'System default', installed: true, installable: false }]),
  auth_status: ok({ signed_in: true, username: 'ada', api_base: 'https://api.tollvane.test/', expires_at: '2030-01-01' }),
  menu_bar_spend_update: ok(null),
  active_cli_sessions: ok([]),
  account_balance: ok({ balance_usd: 12.5 }),
  account_overview: ok({ range_days: 30, balance_usd: 12.5 }),
  exchange_rates: ok({}),
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const server = await serve(distDir, configuredPolicy(frontendDir));
const browser = await chromium.launch({
  executablePath: process.env.TV_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
const first = [];
const regroup = [];
// The main thread's own work (script, style and layout) beside the wall time,
// which on a loaded machine also counts waiting for a core.
const firstWork = [];
const regroupWork = [];
const WORK = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'];
async function work(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.filter((m) => WORK.includes(m.name)).reduce((sum, m) => sum + m.value * 1000, 0);
}
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1120, height: 740 } });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.addInitScript(installFakeNative, { answers: ANSWERS, hold: ['list_targets'] });
    await page.goto(`${server.url}/?view=tools`);
    await page.waitForFunction(() => window.__fake.calls().includes('list_targets'));
    await page.waitForSelector('[data-testid=target-skeleton]');
    // Timed inside the page: the answer is handed over, then the rows are
    // awaited task by task and laid out.
    const rowsLaidOut = (shown) =>
      new Promise((done) => {
        const check = () => {
          if (document.querySelectorAll('.target-row').length === shown) {
            document.body.getBoundingClientRect();
            done(performance.now());
          } else setTimeout(check, 0);
        };
        check();
      });
    let before = await work(cdp);
    first.push(
      await page.evaluate(
        async ([list, shown, wait]) => {
          const rows = new Function('shown', `return (${wait})(shown)`);
          const start = performance.now();
          window.__fake.releaseHeld('list_targets', { ok: true, value: list });
          return (await rows(shown)) - start;
        },
        [LIST, SHOWN, rowsLaidOut.toString()],
      ),
    );
    firstWork.push((await work(cdp)) - before);
    for (const grouping of ['state', 'category']) {
      before = await work(cdp);
      regroup.push(
        await page.evaluate(async (g) => {
          const start = performance.now();
          document.querySelector(`[data-testid=group-by-${g}]`).click();
          const wanted = g === 'state' ? 'group-configured' : 'group-coding';
          await new Promise((done) => {
            const check = () => {
              const firstGroup = document.querySelector('[data-testid=target-list] > section');
              if (firstGroup?.dataset.testid === wanted) done();
              else setTimeout(check, 0);
            };
            check();
          });
          document.body.getBoundingClientRect();
          return performance.now() - start;
        }, grouping),
      );
      regroupWork.push((await work(cdp)) - before);
    }
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
const line = (what, xs) =>
  `${what}: median ${median(xs).toFixed(1)} ms, min ${Math.min(...xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms over ${xs.length} runs`;
console.log(line(`tools view, ${SHOWN} rows from the list's answer`, first));
console.log(line('tools view, regrouped', regroup));
console.log(line('  main-thread work for the rows', firstWork));
console.log(line('  main-thread work for a regroup', regroupWork));
console.log(`target: < 50 ms (load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`);
process.exit(median(first) < 50 && median(regroup) < 50 ? 0 : 1);
