// How long the tools view takes to render the full target list in headless
// chromium: from the list's answer reaching the page to the 28 shown rows laid
// out, and from a click on the grouping switch to the regrouped list laid out.
// Beside it, in the same browser and interleaved run by run, the reference: the
// same page waiting for the list, where the markup the view rendered is put in
// place of the placeholder rows as plain HTML (innerHTML) and laid out, timed
// the same way; and, for scale, the same with the detail pane's markup put in
// place of its placeholder too (the view shows the detail of the first target in
// the same update as the rows). Target: the rows within 2 times the rows'
// reference (median), and a regroup under 50 ms. Runs the built front end with the browser tests'
// stand-in for the native side.
//   node bench/tools_view_render.mjs [dist dir] [runs]
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const frontendDir = join(root, 'desktop/frontend');
const distDir = resolve(process.argv[2] ?? join(root, 'build/desktop/frontend/dist'));
const runs = Number(process.argv[3] ?? 10);
const { installFakeNative } = await import(join(frontendDir, 'tests/browser/fake-native.mjs'));
const { launchChromium } = await import(join(frontendDir, 'tests/browser/launch.mjs'));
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
const browser = await launchChromium([
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
]);
const first = [];
const regroup = [];
// The main thread's own time (script, style and layout) beside the wall time,
// which on a loaded machine also counts waiting for a core: the difference of
// the thread's clock between the marks the timed code sets, read from a trace
// of the page's user timing. (The page's script metrics leave out the script
// that runs in microtasks, where the list is rendered.)
const firstWork = [];
const regroupWork = [];
async function threadTime(page, times, measure) {
  await browser.startTracing(page, { categories: ['blink.user_timing'] });
  let result;
  try {
    result = await measure();
  } finally {
    const { traceEvents } = JSON.parse((await browser.stopTracing()).toString());
    const mark = (name) => traceEvents.find((e) => e.name === name && e.tts !== undefined);
    times.push((mark('tv-done').tts - mark('tv-start').tts) / 1000);
  }
  return result;
}
// A fresh page showing the tools view's placeholder rows while the list's
// answer is held back.
async function waitingPage() {
  const context = await browser.newContext({ viewport: { width: 1120, height: 740 } });
  const page = await context.newPage();
  await page.addInitScript(installFakeNative, { answers: ANSWERS, hold: ['list_targets'] });
  await page.goto(`${server.url}/?view=tools`);
  await page.waitForFunction(() => window.__fake.calls().includes('list_targets'));
  await page.waitForSelector('[data-testid=target-skeleton]');
  return { context, page };
}
// Timed inside the page: the change is made, then the rows are awaited (each
// change to the page is looked at, in whichever task it comes) and laid out.
const rowsLaidOut = (shown) =>
  new Promise((done) => {
    const complete = () => document.querySelectorAll('.target-row').length === shown;
    const finish = () => {
      document.body.getBoundingClientRect();
      const end = performance.now();
      performance.mark('tv-done');
      done(end);
    };
    if (complete()) return finish();
    const watch = new MutationObserver(() => {
      if (!complete()) return;
      watch.disconnect();
      finish();
    });
    watch.observe(document.body, { childList: true, subtree: true });
  });
const timedInPage = (page, change, arg) =>
  page.evaluate(
    async ([changeText, arg, shown, wait]) => {
      const make = new Function('arg', `return (${changeText})(arg)`);
      const rows = new Function('shown', `return (${wait})(shown)`);
      const start = performance.now();
      performance.mark('tv-start');
      make(arg);
      return (await rows(shown)) - start;
    },
    [change.toString(), arg, SHOWN, rowsLaidOut.toString()],
  );
// Timed inside the page: a click on a grouping switch, until the list shows
// its first group and is laid out.
const regroupTo = async (g) => {
  const start = performance.now();
  performance.mark('tv-start');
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
  const end = performance.now();
  performance.mark('tv-done');
  return end - start;
};
const releaseList = (list) => window.__fake.releaseHeld('list_targets', { ok: true, value: list });
// Each [placeholder, markup] pair: the placeholder replaced by the markup.
const insertMarkup = (pairs) => {
  for (const [placeholder, markup] of pairs) {
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    document.querySelector(`[data-testid=${placeholder}]`).replaceWith(...holder.childNodes);
  }
};
const reference = [];
const referenceWork = [];
const withDetail = [];
const withDetailWork = [];
let rowsMarkup = null;
let detailMarkup = null;
try {
  for (let i = 0; i < runs; i++) {
    const { context, page } = await waitingPage();
    first.push(await threadTime(page, firstWork, () => timedInPage(page, releaseList, LIST)));
    rowsMarkup ??= await page.evaluate(() => document.querySelector('[data-testid=target-list]').outerHTML);
    detailMarkup ??= await page.evaluate(() => document.querySelector('[data-testid=target-detail]').outerHTML);
    for (const grouping of ['state', 'category']) {
      regroup.push(await threadTime(page, regroupWork, () => page.evaluate(regroupTo, grouping)));
    }
    await context.close();

    const rows = ['target-skeleton', rowsMarkup];
    const plain = await waitingPage();
    reference.push(await threadTime(plain.page, referenceWork, () => timedInPage(plain.page, insertMarkup, [rows])));
    await plain.context.close();
    const plainDetail = await waitingPage();
    withDetail.push(
      await threadTime(plainDetail.page, withDetailWork, () =>
        timedInPage(plainDetail.page, insertMarkup, [rows, ['detail-placeholder', detailMarkup]]),
      ),
    );
    await plainDetail.context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
const line = (what, xs) =>
  `${what}: median ${median(xs).toFixed(1)} ms, min ${Math.min(...xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms over ${xs.length} runs`;
const ratio = median(first) / median(reference);
console.log(line(`tools view, ${SHOWN} rows from the list's answer`, first));
console.log(line(`plain HTML, the same ${SHOWN} rows inserted`, reference));
console.log(line('plain HTML, the rows and the detail pane inserted', withDetail));
console.log(
  `  ratio to plain HTML: median ${ratio.toFixed(2)}, min ${(Math.min(...first) / Math.min(...reference)).toFixed(2)}`,
);
console.log(line('tools view, regrouped', regroup));
console.log(line('  main-thread time for the rows', firstWork));
console.log(line('  main-thread time for the plain HTML rows', referenceWork));
console.log(`  ratio of main-thread time to plain HTML: median ${(median(firstWork) / median(referenceWork)).toFixed(2)}`);
// The view shows the first target's detail in the same update as the rows:
// beside the rows alone, the reference that lays out the same two panes.
console.log(line('  main-thread time for the plain HTML rows and detail pane', withDetailWork));
console.log(
  `  ratio of main-thread time to plain HTML rows and detail pane: median ${(median(firstWork) / median(withDetailWork)).toFixed(2)}`,
);
console.log(line('  main-thread time for a regroup', regroupWork));
console.log(
  `target: rows < 2 times plain HTML, regroup < 50 ms (load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`,
);
process.exit(ratio < 2 && median(regroup) < 50 ? 0 : 1);
