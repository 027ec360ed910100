// What the page keeps over an hour of the overview's polling, in headless
// chromium with the browser tests' stand-in for the native side and a page
// clock an hour runs through in seconds: the document's nodes, its event
// listeners and the script heap after a full collection, at the start and
// every ten page minutes. With "use" the page is also used each page minute
// (every view in turn, three tools' details, another language). Flat figures
// mean nothing of the page's own accumulates; the web view's own memory is
// what bench/desktop_memory.sh measures in the real app. The stand-in keeps
// every call it answers (the "calls" figure), a little of the heap's growth.
//   node bench/desktop_page_memory.mjs [dist dir] [use]
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const frontendDir = join(root, 'desktop/frontend');
const dist = resolve(process.argv[2] ?? join(root, 'build/desktop/frontend/dist'));
const use = process.argv[3] === 'use';
const { installFakeNative } = await import(join(frontendDir, 'tests/browser/fake-native.mjs'));
const { launchChromium } = await import(join(frontendDir, 'tests/browser/launch.mjs'));
const { configuredPolicy, serve } = await import(join(frontendDir, 'tests/browser/server.mjs'));
const { TARGETS } = await import(join(frontendDir, 'tests/browser/target-cases.mjs'));

const server = await serve(dist, configuredPolicy(frontendDir));
const browser = await launchChromium(['--no-sandbox', '--js-flags=--expose-gc']);
const ok = (value) => ({ ok: true, value });
const ACCOUNT = { signed_in: true, username: 'ada', api_base: 'https://api.tollvane.test/', expires_at: '2030-01-01' };
const OVERVIEW = {
  range_days: 30,
  generated_at: 1767225600,
  balance_usd: 12.5,
  totals: { spend_usd: 7, requests: 1234, tokens: 3400000 },
  trend: Array.from({ length: 30 }, (_, i) => ({
    date: `2026-03-${String(i + 1).padStart(2, '0')}`,
    spend_usd: i % 5,
    requests: 5,
    tokens: 500,
  })),
  top_models: [{ name: 'model-a', spend_usd: 5, requests: 3, tokens: 100 }],
  recent: [
    {
      model: 'model-a',
      created_at: 1772928000,
      spend_usd: 0.01,
      prompt_tokens: 1000,
      completion_tokens: 500,
      latency_ms: 900,
    },
  ],
};
const context = await browser.newContext({ viewport: { width: 1120, height: 740 } });
const page = await context.newPage();
await page.addInitScript(installFakeNative, {
  answers: {
    'plugin:app|version': ok('0.28.8'),
    'plugin:event|unlisten': ok(null),
    'plugin:updater|check': ok(null),
    update_relaunch_notice: ok(false),
    list_terminals: ok([{ id: 'system_default', name: 'System default', installed: true, installable: false }]),
    auth_status: ok(ACCOUNT),
    menu_bar_spend_update: ok(null),
    active_cli_sessions: ok([{ target_id: 'claude_code', count: 1 }]),
    account_balance: ok({ balance_usd: 12.5 }),
    account_overview: ok(OVERVIEW),
    exchange_rates: ok({}),
    list_targets: ok(TARGETS),
    account_avatar: ok({}),
  },
});
await page.clock.install({ time: Date.parse('2026-03-07T10:00:00Z') });
await page.goto(server.url + '/?view=overview');
await page.waitForSelector('[data-testid=nav-tools]');
const cdp = await context.newCDPSession(page);
const counters = async () => {
  await page.evaluate(() => window.gc && window.gc());
  await cdp.send('HeapProfiler.collectGarbage');
  const c = await cdp.send('Memory.getDOMCounters');
  const h = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  return `nodes ${c.nodes} listeners ${c.jsEventListeners} docs ${c.documents} heap ${(h / 1e6).toFixed(1)}MB`;
};
console.log('start', await counters());
for (let m = 1; m <= 60; m++) {
  await page.clock.runFor(60_000);
  if (use) {
    for (const v of ['tools', 'benchmark', 'activity', 'settings', 'overview']) {
      await page.click(`[data-testid=nav-${v}]`);
      await page.clock.runFor(1000);
    }
    await page.click('[data-testid=nav-tools]');
    for (const id of ['claude_code', 'deepseek_harness', 'claude_desktop']) {
      await page.click(`[data-testid=target-${id}] .target-select`);
    }
    await page.selectOption('[data-testid=language-menu]', m % 2 ? 'ru' : 'en');
    await page.click('[data-testid=nav-overview]');
  }
  if (m % 10 === 0)
    console.log(`${m} min`, await counters(), 'calls', await page.evaluate(() => window.__fake.calls().length));
}
await browser.close();
process.exit(0);
