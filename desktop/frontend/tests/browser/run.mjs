// Headless Debian chromium against the built front end, served with the
// app's content security policy, with a stand-in for the native side.
//
//   node tests/browser/run.mjs [dist dir] [artefact dir]
//
// Prints one line per case and "N passed, N failed" at the end.
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { registerAccountCases } from './account-cases.mjs';
import { registerActionCases } from './action-cases.mjs';
import { registerBenchmarkCases } from './benchmark-cases.mjs';
import { installFakeNative } from './fake-native.mjs';
import { registerFitCases } from './fit-cases.mjs';
import { launchChromium } from './launch.mjs';
import { registerLayoutCases, registerViewLayoutCases } from './layout-cases.mjs';
import { registerPageReloadCases } from './page-reload-cases.mjs';
import { registerPlaceholderCases } from './placeholder-cases.mjs';
import { registerRecoveryCases } from './recovery-cases.mjs';
import { configuredPolicy, serve } from './server.mjs';
import { registerTargetCases } from './target-cases.mjs';
import { registerUpdateCases } from './update-cases.mjs';
import { registerWordingCases } from './wording-cases.mjs';

const frontendDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const distDir = resolve(process.argv[2] ?? join(frontendDir, 'dist'));
const artefactDir = resolve(process.argv[3] ?? join(frontendDir, 'dist-artefacts'));
const only = process.env.TV_BROWSER_CASE ?? '';
mkdirSync(artefactDir, { recursive: true });

const ok = (value) => ({ ok: true, value });
const fail = (code) => ({ ok: false, value: { code } });

const ACCOUNT = { signed_in: true, username: 'ada', api_base: 'https://api.tollvane.test/', expires_at: '2030-01-01' };
const TARGET = {
  id: 'codex_cli',
  label_key: 'targets.codex_cli.name',
  platforms: ['windows', 'linux'],
  support_state: 'supported',
  protocol_family: 'open_ai_responses',
  action: { kind: 'cli', tool: 'codex' },
  installed: true,
  configured: false,
  launchable: true,
  installs_itself: true,
  requires_install: true,
};
const OVERVIEW = {
  range_days: 30,
  generated_at: 1767225600,
  balance_usd: 12.5,
  totals: { spend_usd: 3, requests: 10, tokens: 1000 },
  trend: [
    { date: '2026-03-06', spend_usd: 1, requests: 5, tokens: 500 },
    { date: '2026-03-07', spend_usd: 2, requests: 5, tokens: 500 },
  ],
  top_models: [],
  recent: [],
};

function answers(extra = {}) {
  return {
    'plugin:app|version': ok('0.28.8'),
    'plugin:event|unlisten': ok(null),
    'plugin:updater|check': ok(null),
    update_relaunch_notice: ok(false),
    list_terminals: ok([
      { id: 'system_default', name: 'System default', installed: true, installable: false },
      { id: 'windows_terminal', name: 'Windows Terminal', installed: true, installable: false },
    ]),
    auth_status: ok({ signed_in: false }),
    menu_bar_spend_update: ok(null),
    menu_bar_spend_snapshot: ok({ days: [], balanceUsd: null, locale: 'en', currency: { code: 'USD', rate: 1 } }),
    active_cli_sessions: ok([]),
    account_balance: ok({ balance_usd: 12.5 }),
    account_overview: ok(OVERVIEW),
    exchange_rates: ok({}),
    list_targets: ok([TARGET]),
    ...extra,
  };
}
const signedIn = (extra = {}) => answers({ auth_status: ok(ACCOUNT), ...extra });

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}
function same(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(a === e, `${what}: expected ${e}, got ${a}`);
}

const cases = [];
function test(name, body) {
  cases.push({ name, body });
}

// One page with the fake native side; `clock` installs the fake clock first.
async function open(
  browser,
  name,
  {
    path = '/',
    config = {},
    locale = 'en-US',
    clock = false,
    colorScheme = 'dark',
    viewport = { width: 1120, height: 740 },
  } = {},
) {
  const context = await browser.newContext({ locale, colorScheme, timezoneId: 'UTC', viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.addInitScript(() => {
    window.__violations = [];
    window.__historyAtStart = history.length;
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
  });
  await page.addInitScript(installFakeNative, config);
  if (clock) {
    // Paused before the page's first script: its time moves only when a case
    // moves it, however slowly the machine runs the page. The clock runs from
    // its installation on, so it starts a minute early and is paused at the
    // start time (a pause cannot go back in time).
    const start = Date.parse('2026-03-07T10:00:00Z');
    await page.clock.install({ time: start - 60_000 });
    await page.clock.pauseAt(start);
  }
  const response = await page.goto(server.url + path);
  const calls = () => page.evaluate(() => window.__fake.calls());
  const count = async (cmd) => (await calls()).filter((c) => c === cmd).length;
  const until = async (what, fn, arg) => {
    try {
      await page.waitForFunction(fn, arg, { timeout: 60000, polling: 20 });
    } catch {
      throw new Failure(`timed out waiting for ${what}`);
    }
  };
  const shot = () => page.screenshot({ path: join(artefactDir, `${name}.png`) });
  const finish = async () => {
    same(errors, [], 'page errors');
    same(await page.evaluate(() => window.__violations), [], 'policy violations');
  };
  return { context, page, response, calls, count, until, shot, finish };
}

const called = (cmd) => window.__fake.calls().includes(cmd);

test('start-up sequence', async (browser) => {
  const p = await open(browser, 'start-up', { config: { answers: answers() } });
  await p.until('the spend snapshot', called, 'menu_bar_spend_update');
  await p.until('the sign-in status', called, 'auth_status');
  const order = [...new Set(await p.calls())];
  same(
    order.slice(0, 7),
    [
      'plugin:app|version',
      'update_relaunch_notice',
      'plugin:updater|check',
      'list_terminals',
      'plugin:event|listen',
      'menu_bar_spend_update',
      'auth_status',
    ],
    'first calls',
  );
  const listen = await p.page.evaluate(() => window.__fake.callsOf('plugin:event|listen')[0].args);
  same(listen.event, 'auth://event', 'first subscription');
  const writes = await p.page.evaluate(() => window.__fake.storageWrites().map(([k]) => k));
  check(
    writes.includes('tollvane.connect.language') && writes.includes('tollvane.connect.theme'),
    'language and theme saved',
  );
  same(await p.page.evaluate(() => document.documentElement.dataset.theme), 'dark', 'theme');
  same(
    await p.page.evaluate(() => document.querySelector('meta[name=theme-color]').content),
    '#08080b',
    'theme colour',
  );
  await p.until('the version', () => document.querySelector('[data-testid=app-version]')?.textContent === 'v0.28.8');
  const csp = p.response.headers()['content-security-policy'];
  check(/^default-src 'self'; .*; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='$/.test(csp), `policy header ${csp}`);
  const index = readFileSync(join(distDir, 'index.html'), 'utf8');
  check(!/<script(?![^>]*\bsrc=)[^>]*>/.test(index), 'the index page has no inline script');
  await p.until('the sign-in screen', () => document.querySelector('[data-testid=sign-in]'));
  await p.shot();
  await p.finish();
});

test('theme from storage, else from the system', async (browser) => {
  await eachRow(
    [
      ['light', null, 'light', '#efece9'],
      ['dark', null, 'dark', '#08080b'],
      ['light', 'dark', 'dark', '#08080b'],
      ['dark', 'light', 'light', '#efece9'],
      ['light', 'sepia', 'light', '#efece9'],
    ],
    async ([system, stored, expected, colour]) => {
      const storage = stored === null ? {} : { 'tollvane.connect.theme': stored };
      const p = await open(browser, `theme-${system}-${stored}`, {
        colorScheme: system,
        config: { answers: answers(), storage },
      });
      await p.until('the saved theme', (t) => localStorage.getItem('tollvane.connect.theme') === t, expected);
      same(
        await p.page.evaluate(() => [
          document.documentElement.dataset.theme,
          document.querySelector('meta[name=theme-color]').content,
        ]),
        [expected, colour],
        `theme for system ${system} and stored ${stored}`,
      );
      if (expected === 'light' && stored === null) await p.shot();
      await p.finish();
      await p.context.close();
    },
  );
});

test('the first paint is in the theme the app will show, before its script has run', async (browser) => {
  await eachRow(
    [
      ['light', null, 'light', 'rgb(239, 236, 233)'],
      ['dark', null, 'dark', 'rgb(8, 8, 11)'],
      ['light', 'dark', 'dark', 'rgb(8, 8, 11)'],
      ['dark', 'light', 'light', 'rgb(239, 236, 233)'],
      ['light', 'sepia', 'light', 'rgb(239, 236, 233)'],
    ],
    async ([system, stored, theme, background]) => {
      const context = await browser.newContext({ colorScheme: system, viewport: { width: 848, height: 560 } });
      // The app's script never arrives: what shows is the page as first drawn.
      await context.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort());
      const page = await context.newPage();
      if (stored !== null)
        await page.addInitScript((value) => localStorage.setItem('tollvane.connect.theme', value), stored);
      await page.goto(server.url + '/');
      await page.waitForFunction(() => document.readyState === 'complete');
      same(
        await page.evaluate(() => [
          document.documentElement.dataset.theme,
          getComputedStyle(document.body).backgroundColor,
          document.querySelector('meta[name=theme-color]').content,
          document.getElementById('root').childElementCount,
        ]),
        [theme, background, theme === 'light' ? '#efece9' : '#08080b', 0],
        `first paint for system ${system} and stored ${stored}`,
      );
      await context.close();
    },
  );
});

test('start-up signed in', async (browser) => {
  const p = await open(browser, 'signed-in', { config: { answers: signedIn() } });
  await p.until('the rail', () => document.querySelector('[data-testid=nav-tools]'));
  for (const cmd of ['active_cli_sessions', 'account_balance', 'account_overview', 'exchange_rates', 'list_targets']) {
    await p.until(cmd, called, cmd);
  }
  same(
    await p.page.evaluate(() => window.__fake.callsOf('exchange_rates')[0].args),
    { apiBase: ACCOUNT.api_base },
    'rates base',
  );
  same(await p.page.textContent('[data-testid=gateway]'), 'api.tollvane.test/v1', 'gateway');
  const spend = await p.page.evaluate(() => window.__fake.callsOf('menu_bar_spend_update').at(-1).args);
  same(
    spend,
    {
      days: [
        { date: '2026-03-06', spendUsd: 1 },
        { date: '2026-03-07', spendUsd: 2 },
      ],
      balanceUsd: 12.5,
      locale: 'en',
      currency: { code: 'USD', rate: 1 },
    },
    'spend snapshot once usage is known',
  );
  await p.shot();
  await p.finish();
});

test('address mirror reads and rewrites the query', async (browser) => {
  const p = await open(browser, 'address-ignored', {
    path: '/?view=nowhere&target=Codex_CLI&filter=some#frag',
    config: { answers: answers() },
  });
  await p.until('the rewritten address', () => location.search === '?view=overview');
  same(
    await p.page.evaluate(() => [location.hash, history.length - window.__historyAtStart]),
    ['#frag', 0],
    'fragment and new history entries',
  );
  await p.shot();
  await p.finish();
  // A failed status read keeps the view; signing out would reset it.
  const q = await open(browser, 'address-kept', {
    path: '/?view=settings&target=codex_cli&filter=bad',
    config: { answers: answers({ auth_status: fail('unavailable') }) },
  });
  await q.until('the sign-in status', called, 'auth_status');
  same(
    await q.page.evaluate(() => [location.search, history.length - window.__historyAtStart]),
    ['?view=settings&target=codex_cli&filter=bad', 0],
    'address',
  );
  await q.finish();
});

test('address mirror follows the view', async (browser) => {
  const p = await open(browser, 'address-follows', {
    path: '/?view=settings&target=codex_cli&filter=bad',
    config: { answers: signedIn() },
  });
  await p.until('the settings view', () => document.querySelector('[data-testid=view-settings]:not([hidden])'));
  await p.until('the target list', called, 'list_targets');
  await p.page.click('[data-testid=nav-tools]');
  await p.until('the tools address', () => location.search === '?view=tools&target=codex_cli&filter=bad');
  await p.page.click('[data-testid=nav-activity]');
  await p.page.click('[data-testid=filter-all]');
  await p.until('the activity address', () => location.search === '?view=activity&target=codex_cli');
  same(await p.page.evaluate(() => history.length - window.__historyAtStart), 0, 'new history entries');
  await p.shot();
  await p.finish();
});

test('menu-bar surface makes no main-application call', async (browser) => {
  const p = await open(browser, 'menu-bar', { path: '/#menu-bar', clock: true, config: { answers: answers() } });
  await p.until('the snapshot read', called, 'menu_bar_spend_snapshot');
  await p.page.clock.runFor(7_300_000);
  same((await p.calls()).sort(), ['menu_bar_spend_snapshot', 'plugin:event|listen'], 'calls');
  same(
    await p.page.evaluate(() => window.__fake.callsOf('plugin:event|listen')[0].args.event),
    'menu-bar-spend',
    'subscription',
  );
  same(await p.page.evaluate(() => window.__fake.storageWrites()), [], 'storage writes');
  same(await p.page.locator('[data-testid=menu-bar-spend-bar]').count(), 7, 'chart columns');
  await p.shot();
  await p.finish();
});

test('menu-bar event wins over the snapshot answer', async (browser) => {
  const snapshot = {
    days: [
      { date: '2026-03-06', spendUsd: 1 },
      { date: '2026-03-07', spendUsd: 1.5 },
    ],
    balanceUsd: 3,
    locale: 'ko',
    currency: { code: 'KRW', rate: 1400 },
  };
  const p = await open(browser, 'menu-bar-event', {
    path: '/#menu-bar',
    config: { answers: answers(), hold: ['menu_bar_spend_snapshot'] },
  });
  await p.until('the snapshot read', called, 'menu_bar_spend_snapshot');
  await p.page.evaluate((s) => window.__TOLLVANE__.event('menu-bar-spend', s), snapshot);
  await p.page.evaluate(() =>
    window.__fake.releaseHeld('menu_bar_spend_snapshot', {
      ok: true,
      value: { days: [], balanceUsd: 99, locale: 'en', currency: { code: 'USD', rate: 1 } },
    }),
  );
  await p.page.evaluate(() => window.__TOLLVANE__.event('menu-bar-spend', { days: 'bad' }));
  await p.until(
    'the event state',
    () => document.querySelector('[data-testid=menu-bar-today]')?.textContent === '₩2,100',
  );
  same(await p.page.textContent('[data-testid=menu-bar-balance]'), '₩4,200', 'balance');
  const heights = await p.page.$$eval('[data-testid=menu-bar-spend-bar]', (bars) => bars.map((b) => b.style.height));
  same(heights.slice(0, 5), ['4%', '4%', '4%', '4%', '4%'], 'empty columns');
  await p.shot();
  await p.finish();
});

test('keyboard shortcuts do nothing on the sign-in screen', async (browser) => {
  const p = await open(browser, 'shortcuts-signed-out', { config: { answers: answers() } });
  await p.until('the sign-in screen', () => document.querySelector('[data-testid=sign-in]:not([data-state=checking])'));
  for (const key of ['Control+2', 'Control+f']) await p.page.keyboard.press(key);
  same(await p.page.evaluate(() => location.search), '?view=overview', 'address');
  await p.shot();
  await p.finish();
});

test('keyboard shortcuts switch views while signed in', async (browser) => {
  const p = await open(browser, 'shortcuts', { config: { answers: signedIn() } });
  await p.until('the rail', () => document.querySelector('[data-testid=nav-tools]'));
  const view = () => p.page.evaluate(() => new URLSearchParams(location.search).get('view'));
  for (const [key, expected] of [
    ['Control+Alt+2', 'overview'],
    ['Control+2', 'tools'],
    ['Meta+3', 'benchmark'],
    ['Control+5', 'settings'],
    ['Shift+4', 'settings'],
  ]) {
    await p.page.keyboard.press(key);
    same(await view(), expected, `view after ${key}`);
  }
  // From another view, the search has the focus before the next key is
  // handled (a task later, not a frame later), so nothing typed is lost.
  const focusedNext = await p.page.evaluate(async () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true }));
    await new Promise((done) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = done;
      channel.port2.postMessage(null);
    });
    return document.activeElement?.id ?? '';
  });
  same(focusedNext, 'rail-search', 'focus in the task after Control+f');
  same(await view(), 'tools', 'view after Control+f');
  await p.page.keyboard.press('Control+1');
  await p.page.keyboard.press('Control+f');
  await p.until('the focused search', () => document.activeElement?.id === 'rail-search');
  same(await view(), 'tools', 'view after Control+f');
  await p.shot();
  await p.finish();
});

test('background update check repeats hourly', async (browser) => {
  const p = await open(browser, 'update-loop', { clock: true, config: { answers: answers() } });
  await p.until('the first check', called, 'plugin:updater|check');
  same(
    await p.page.evaluate(() => window.__fake.callsOf('plugin:updater|check')[0].args),
    { timeout: 10000 },
    'check arguments',
  );
  await p.page.clock.runFor(3_599_000);
  same(await p.count('plugin:updater|check'), 1, 'checks before an hour');
  await p.page.clock.runFor(2_000);
  same(await p.count('plugin:updater|check'), 2, 'checks after an hour');
  await p.finish();
});

test('timers while signed in follow the fake clock', async (browser) => {
  const p = await open(browser, 'timers', { clock: true, config: { answers: signedIn(), hidden: false } });
  await p.until('the first balance', called, 'account_balance');
  const focus = () => p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await p.page.clock.runFor(10_000);
  const sessions = await p.count('active_cli_sessions');
  check(sessions >= 10 && sessions <= 12, `session polls in 10 s: ${sessions}`);
  await focus();
  same(await p.count('account_balance'), 1, 'balance after a focus at 10 s');
  await p.page.clock.runFor(21_000);
  await focus();
  same(
    [await p.count('account_balance'), await p.count('account_overview')],
    [2, 2],
    'balance and usage after a focus at 31 s',
  );
  await p.page.evaluate(() => window.__setHidden(true));
  await p.page.clock.runFor(40_000);
  await focus();
  same(await p.count('account_balance'), 2, 'balance while hidden');
  await p.page.evaluate(() => window.__setHidden(false));
  same(await p.count('account_balance'), 3, 'balance when shown again');
  // Jumped rather than run through: an hour of one-second session polls
  // would only slow the case down.
  await p.page.clock.fastForward(3_600_000);
  await p.until('the hourly rates', () => window.__fake.calls().filter((c) => c === 'exchange_rates').length >= 2);
  same(await p.count('exchange_rates'), 2, 'rates after an hour');
  await p.shot();
  await p.finish();
});

test('rescan reloads targets, balance and usage together', async (browser) => {
  const p = await open(browser, 'rescan', { clock: true, config: { answers: signedIn() } });
  await p.until('the first target list', called, 'list_targets');
  await p.until('the idle rescan button', () => document.querySelector('[data-testid=rescan][data-state=idle]'));
  // Held still from here, so that time the machine takes to answer does not
  // count against the 1.6 s of the refreshed state.
  await p.page.clock.pauseAt((await p.page.evaluate(() => Date.now())) + 1_000);
  await p.page.click('[data-testid=rescan]');
  await p.until('the refreshed state', () => document.querySelector('[data-testid=rescan][data-state=refreshed]'));
  same(
    [await p.count('list_targets'), await p.count('account_balance'), await p.count('account_overview')],
    [2, 2, 2],
    'reloads',
  );
  await p.page.clock.runFor(1_500);
  same(await p.page.getAttribute('[data-testid=rescan]', 'data-state'), 'refreshed', 'state at 1.5 s');
  await p.page.clock.runFor(200);
  same(await p.page.getAttribute('[data-testid=rescan]', 'data-state'), 'idle', 'state at 1.7 s');
  await p.finish();
});

test('balance and usage both expired sign out once', async (browser) => {
  const config = {
    answers: signedIn({
      account_balance: fail('session_expired'),
      account_overview: fail('session_expired'),
      auth_logout: ok({ signed_in: false }),
    }),
  };
  const p = await open(browser, 'expired', { config });
  await p.until('the signed-out screen', () => document.querySelector('[data-testid=sign-in][data-state=signed_out]'));
  same(await p.count('auth_logout'), 1, 'sign-outs');
  same(await p.page.evaluate(() => location.search), '?view=overview', 'address after sign-out');
  // The user did not sign out: the screen says why they have to sign in again.
  same(
    await p.page.textContent('[data-testid=session-ended]'),
    'Your session ended: it expired or was revoked. Sign in again.',
    'notice',
  );
  await p.shot();
  await p.finish();
});

const LANGUAGES = ['en', 'zh-CN', 'ja', 'ko', 'es', 'fr', 'th', 'ru', 'vi'];

// Runs one check per row, a few pages at a time.
async function eachRow(rows, run) {
  for (let i = 0; i < rows.length; i += 4) await Promise.all(rows.slice(i, i + 4).map(run));
}

test('language from storage', async (browser) => {
  await eachRow([...LANGUAGES, 'de'], async (code) => {
    const p = await open(browser, `language-stored-${code}`, {
      locale: 'ja-JP',
      config: { answers: answers(), storage: { 'tollvane.connect.language': code } },
    });
    const expected = code === 'de' ? 'ja' : code;
    await p.until(`lang ${expected}`, (c) => document.documentElement.lang === c, expected);
    same(await p.page.inputValue('[data-testid=language-menu]'), expected, `menu for stored ${code}`);
    same(
      await p.page.evaluate(() => localStorage.getItem('tollvane.connect.language')),
      expected,
      `stored after ${code}`,
    );
    if (code === 'ko') await p.shot();
    await p.finish();
    await p.context.close();
  });
});

test('language from the browser', async (browser) => {
  const table = [
    ['en-US', 'en'],
    ['zh-CN', 'zh-CN'],
    ['ja-JP', 'ja'],
    ['ko-KR', 'ko'],
    ['es-ES', 'es'],
    ['fr-FR', 'fr'],
    ['th-TH', 'th'],
    ['ru-RU', 'ru'],
    ['vi-VN', 'vi'],
    ['zh-TW', 'zh-CN'],
    ['pt-BR', 'en'],
    ['de-DE', 'en'],
  ];
  await eachRow(table, async ([locale, expected]) => {
    const p = await open(browser, `language-browser-${locale}`, { locale, config: { answers: answers() } });
    await p.until(`lang ${expected} for ${locale}`, (c) => document.documentElement.lang === c, expected);
    await p.finish();
    await p.context.close();
  });
});

test('answers of the wrong shape show the unavailable state', async (browser) => {
  const bad = answers({
    auth_status: ok({ signed_in: 'yes', username: 5 }),
    list_terminals: ok('garbage'),
    'plugin:app|version': ok({ version: 1 }),
    'plugin:updater|check': ok([1, 2]),
  });
  const p = await open(browser, 'bad-input', { config: { answers: bad } });
  await p.until('the failed sign-in', () => document.querySelector('[data-testid=sign-in][data-state=failed]'));
  const text = await p.page.textContent('[data-testid=sign-in-error]');
  check(text.trim().length > 0, 'an error text is shown');
  same(await p.page.locator('[data-testid=app-version]').count(), 0, 'no version shown');
  await p.page.selectOption('[data-testid=language-menu]', 'fr');
  same(await p.page.evaluate(() => document.documentElement.lang), 'fr', 'the page still works');
  await p.shot();
  await p.finish();
  const q = await open(browser, 'bad-input-popover', {
    path: '/#menu-bar',
    config: { answers: answers({ menu_bar_spend_snapshot: ok({ days: 'x', balanceUsd: 'lots' }) }) },
  });
  await q.until('the snapshot read', called, 'menu_bar_spend_snapshot');
  same(await q.page.textContent('[data-testid=menu-bar-balance]'), '—', 'balance of a refused snapshot');
  await q.shot();
  await q.finish();
});

test('a refused native call fails as unavailable, not as a crash', async (browser) => {
  const p = await open(browser, 'refused', {
    config: { answers: answers({ auth_status: { ok: false, value: 'Command auth_status not allowed by ACL' } }) },
  });
  await p.until('the failed sign-in', () => document.querySelector('[data-testid=sign-in][data-state=failed]'));
  await p.finish();
});

test('sign-in: verification, then signed in only once the status confirms it', async (browser) => {
  const signedOut = ok({ signed_in: false });
  const config = {
    answers: answers({
      auth_status: [signedOut, signedOut, ok(ACCOUNT)],
      auth_login_start: ok(null),
      auth_login_cancel: ok(null),
      'plugin:opener|open_url': ok(null),
    }),
  };
  const p = await open(browser, 'sign-in-flow', { config });
  const auth = (e) => p.page.evaluate((ev) => window.__TOLLVANE__.event('auth://event', ev), e);
  const stateIs = (s) =>
    p.until(`the ${s} screen`, (x) => document.querySelector(`[data-testid=sign-in][data-state=${x}]`), s);
  await stateIs('signed_out');
  await p.page.click('[data-testid=sign-in] button.primary');
  await p.until('the login start', called, 'auth_login_start');
  await auth({ type: 'verification', verification_uri: 'https://app.tollvane.test/device', user_code: 'ABCD-EFGH' });
  await stateIs('waiting');
  same(await p.page.textContent('.user-code'), 'ABCD-EFGH', 'the code shown');
  await p.shot();
  // An authorized event that the status read does not confirm leaves the user signed out.
  await auth({ type: 'authorized', username: 'ada' });
  await stateIs('signed_out');
  same(await p.count('auth_status'), 2, 'status reads');
  await p.page.click('[data-testid=sign-in] button.primary');
  await auth({ type: 'verification', verification_uri: 'https://app.tollvane.test/device', user_code: 'WXYZ-1234' });
  await stateIs('waiting');
  await auth({ type: 'authorized', username: 'ada' });
  await p.until('the account', () => !document.querySelector('[data-testid=sign-in]'));
  same(await p.count('auth_status'), 3, 'status reads');
  await p.finish();
});

test('sign-in: failed, cancelled and a failed start', async (browser) => {
  const config = {
    answers: answers({
      auth_login_start: [ok(null), ok(null), fail('login_in_progress')],
      auth_login_cancel: ok(null),
    }),
  };
  const p = await open(browser, 'sign-in-failures', { config });
  const auth = (e) => p.page.evaluate((ev) => window.__TOLLVANE__.event('auth://event', ev), e);
  const stateIs = (s) =>
    p.until(`the ${s} screen`, (x) => document.querySelector(`[data-testid=sign-in][data-state=${x}]`), s);
  await stateIs('signed_out');
  await p.page.click('[data-testid=sign-in] button.primary');
  await auth({ type: 'failed', error_code: 'denied' });
  await stateIs('failed');
  await p.page.click('[data-testid=sign-in] button');
  await auth({ type: 'verification', verification_uri: 'https://app.tollvane.test/device', user_code: 'ABCD-EFGH' });
  await stateIs('waiting');
  await auth({ type: 'failed', error_code: 'cancelled' });
  await stateIs('signed_out');
  await p.page.click('[data-testid=sign-in] button.primary');
  await stateIs('failed');
  same(await p.count('auth_login_start'), 3, 'starts');
  await p.finish();
});

test('sign-out that fails to clean up is retried', async (browser) => {
  const config = {
    answers: signedIn({
      account_balance: fail('session_expired'),
      auth_logout: [fail('unavailable'), ok({ signed_in: false })],
    }),
  };
  const p = await open(browser, 'cleanup-retry', { config });
  await p.until('the cleanup failure', () =>
    document.querySelector('[data-testid=sign-in][data-state=cleanup_failed]'),
  );
  await p.page.click('[data-testid=sign-in] button');
  await p.until('the signed-out screen', () => document.querySelector('[data-testid=sign-in][data-state=signed_out]'));
  same(await p.count('auth_logout'), 2, 'sign-out attempts');
  await p.finish();
});

registerAccountCases({ test, open, signedIn, ok, fail, same, check, called, ACCOUNT, eachRow });
registerLayoutCases({ test, open, signedIn, ok, same, ACCOUNT, eachRow, LANGUAGES });
registerViewLayoutCases({ test, open, signedIn, ok, same, eachRow });
registerFitCases({ test, open, signedIn, ok, same, eachRow });
registerRecoveryCases({ test, open, answers, signedIn, ok, fail, same, check, called, eachRow });
registerPageReloadCases({ test, open, answers, signedIn, same, eachRow });
registerTargetCases({ test, open, signedIn, ok, fail, same, check });
registerActionCases({ test, open, signedIn, ok, fail, same, check, called });
registerBenchmarkCases({ test, open, signedIn, ok, fail, same, check, called, eachRow });
registerUpdateCases({ test, open, answers, signedIn, ok, same, check, called });
registerWordingCases({ test, open, signedIn, ok, same, eachRow });
registerPlaceholderCases({ test, open, signedIn, ok, fail, same, eachRow });

const server = await serve(distDir, configuredPolicy(frontendDir));
const launch = () =>
  launchChromium([
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ]);
// Cases run on a few browsers at once, each case in its own contexts.
const workers = Math.max(1, Number(process.env.TV_BROWSER_JOBS ?? 2));
const queue = cases.filter((c) => !only || c.name.includes(only));
let passed = 0;
let failed = 0;
async function worker() {
  const browser = await launch();
  try {
    for (let c = queue.shift(); c; c = queue.shift()) {
      const started = Date.now();
      try {
        await c.body(browser);
        passed++;
        console.log(`ok - ${c.name} (${Date.now() - started} ms)`);
      } catch (err) {
        failed++;
        console.log(`not ok - ${c.name}: ${err instanceof Failure ? err.message : err.stack}`);
      } finally {
        for (const context of browser.contexts()) await context.close();
      }
    }
  } finally {
    await browser.close();
  }
}
try {
  await Promise.all(Array.from({ length: workers }, worker));
} finally {
  await server.close();
}
console.log(`screenshots: ${artefactDir}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
