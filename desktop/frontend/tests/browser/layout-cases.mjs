// Chromium cases of the layout at the main window's minimum size and in the
// spend popover, in every language: no text of the header or of the
// popover's date labels breaks onto a second line, and nothing spills over;
// every view fits the minimum window without a sideways scroll bar, and
// scrolls in a region of its own while the frame stays put.

import { TARGETS } from './target-cases.mjs';

const MAIN_MIN = { width: 848, height: 560 };
// The popover's card at the narrow end of what a menu-bar popover offers.
const POPOVER = { width: 320, height: 420 };
const WEEK = ['2026-12-25', '2026-12-26', '2026-12-27', '2026-12-28', '2026-12-29', '2026-12-30', '2026-12-31'];

// In the page: the text nodes under `selector` that take more than one line,
// and the elements whose content is wider than their box.
export function layoutFaults(selector) {
  const faults = [];
  for (const root of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || !node.parentElement.offsetParent) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) faults.push(`"${node.textContent.trim()}" takes ${lines.size} lines`);
    }
    if (root.scrollWidth > root.clientWidth + 1)
      faults.push(`${selector} is ${root.scrollWidth} px wide in ${root.clientWidth} px`);
    const box = root.getBoundingClientRect();
    if (box.right > window.innerWidth + 1) faults.push(`${selector} ends at ${box.right} px of ${window.innerWidth}`);
  }
  return faults;
}

// In the page: the elements matching `selector` that are not fully in sight:
// outside the window, or under something else at their centre or corners
// (a parent that clips them included).
export function hiddenParts(selector) {
  const faults = [];
  for (const el of document.querySelectorAll(selector)) {
    const box = el.getBoundingClientRect();
    const name = `"${el.textContent.trim()}"`;
    if (box.width < 1 || box.height < 1) {
      faults.push(`${name} has no size`);
      continue;
    }
    const points = [
      [box.left + box.width / 2, box.top + box.height / 2],
      [box.left + 2, box.top + 2],
      [box.right - 2, box.bottom - 2],
    ];
    for (const [x, y] of points) {
      if (x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight)
        faults.push(`${name} is out of the window`);
      else if (!el.contains(document.elementFromPoint(x, y)))
        faults.push(
          `${name} is covered at ${Math.round(x)},${Math.round(y)} by ${document.elementFromPoint(x, y)?.outerHTML.slice(0, 60)}`,
        );
    }
  }
  return faults;
}

// In the page: labels of the chart that overlap their neighbour.
function overlappingLabels() {
  const spans = [...document.querySelectorAll('.menu-popover-chart-column span')].filter((s) => s.textContent);
  const faults = [];
  for (let i = 1; i < spans.length; i++) {
    const a = spans[i - 1].getBoundingClientRect();
    const b = spans[i].getBoundingClientRect();
    if (a.right > b.left + 0.5) faults.push(`"${spans[i - 1].textContent}" runs into "${spans[i].textContent}"`);
  }
  return faults;
}

// In the page: every element that shows a sideways scroll bar or reaches past
// the right edge of the view it is in, and whether the page itself scrolls.
export function sidewaysFaults() {
  const faults = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth) faults.push(`the page is ${root.scrollWidth} px wide`);
  if (root.scrollHeight > root.clientHeight) faults.push(`the page is ${root.scrollHeight} px high`);
  const view = document.querySelector('.view:not([hidden])');
  const edge = view.getBoundingClientRect().right;
  for (const el of [view, ...view.querySelectorAll('*')]) {
    if (!el.offsetParent && getComputedStyle(el).position !== 'fixed') continue;
    const style = getComputedStyle(el);
    const name = el.dataset.testid ?? `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
    if (el.scrollWidth > el.clientWidth + 1 && ['auto', 'scroll'].includes(style.overflowX))
      faults.push(`${name} scrolls sideways (${el.scrollWidth} px in ${el.clientWidth} px)`);
    const box = el.getBoundingClientRect();
    if (box.width > 0 && box.right > edge + 1 && !el.closest('[data-clipped]'))
      faults.push(`${name} ends at ${Math.round(box.right)} px, past ${Math.round(edge)} px`);
  }
  return faults;
}

export function registerLayoutCases({ test, open, signedIn, ok, same, ACCOUNT, eachRow, LANGUAGES }) {
  test('header keeps one line at the minimum window size in every language', async (browser) => {
    const terminals = ok([
      { id: 'system_default', name: 'System default', installed: true, installable: false },
      { id: 'windows_terminal', name: 'Windows Terminal', installed: true, installable: false },
    ]);
    await eachRow(LANGUAGES, async (code) => {
      const p = await open(browser, `min-size-${code}`, {
        path: '/?view=tools',
        viewport: MAIN_MIN,
        config: {
          answers: signedIn({
            list_terminals: terminals,
            auth_status: ok({ ...ACCOUNT, username: 'Александра Константинопольская' }),
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await p.until(
        'the signed-in header',
        () =>
          document.querySelector('[data-testid=account-area]') &&
          document.querySelector('[data-testid=header-terminal]') &&
          document.querySelector('[data-testid=app-version]'),
      );
      same(await p.page.evaluate(layoutFaults, '.header'), [], `header in ${code}`);
      same(await p.page.evaluate(layoutFaults, '.rail'), [], `rail in ${code}`);
      // The app's name stays in sight, and the terminal picker opens its list.
      same(await p.page.evaluate(hiddenParts, '.header .wordmark'), [], `name in ${code}`);
      await p.page.click('[data-testid=header-terminal] > button');
      await p.until('the terminal list', () => document.querySelector('[data-testid=header-terminal] [role=listbox]'));
      same(
        await p.page.evaluate(hiddenParts, '[data-testid=header-terminal] [role=listbox] > li'),
        [],
        `terminal list in ${code}`,
      );
      same(await p.page.locator('[data-testid=header-terminal] [role=option]').count(), 2, `terminals in ${code}`);
      if (code === 'ru' || code === 'th') await p.shot();
      await p.finish();
      await p.context.close();
    });
  });

  test('sign-in screen keeps the header on one line at the minimum size in every language', async (browser) => {
    await eachRow(LANGUAGES, async (code) => {
      const p = await open(browser, `min-size-gate-${code}`, {
        viewport: MAIN_MIN,
        config: {
          answers: signedIn({ auth_status: ok({ signed_in: false }) }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await p.until('the signed-out screen', () =>
        document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
      );
      same(await p.page.evaluate(layoutFaults, '.header'), [], `header in ${code}`);
      await p.finish();
      await p.context.close();
    });
  });

  test('popover date labels keep one line each in every language', async (browser) => {
    await eachRow(LANGUAGES, async (code) => {
      const snapshot = {
        days: WEEK.map((date, i) => ({ date, spendUsd: i + 1 })),
        balanceUsd: 1234.5,
        locale: code,
        currency: { code: 'USD', rate: 1 },
      };
      const p = await open(browser, `popover-${code}`, {
        path: '/#menu-bar',
        viewport: POPOVER,
        config: { answers: { menu_bar_spend_snapshot: ok(snapshot) } },
      });
      await p.until(
        'the week',
        () => document.querySelectorAll('.menu-popover-chart-column span:not(:empty)').length === 7,
      );
      same(await p.page.evaluate(layoutFaults, '.menu-popover-chart'), [], `chart in ${code}`);
      same(await p.page.evaluate(overlappingLabels), [], `labels in ${code}`);
      same(await p.page.evaluate(layoutFaults, '.menu-popover-card'), [], `card in ${code}`);
      if (code === 'ja') await p.shot();
      await p.finish();
      await p.context.close();
    });
  });
}

const CHECKS = [
  { section: 'Account', name: 'session authenticated', status: 'ok', detail: 'logged in as alice (id 4211)' },
  {
    section: 'Gateway',
    name: 'backend reachable',
    status: 'fail',
    detail: 'GET https://api.tollvane.test/api/status/very/long/path/segment/that/does/not/break answered 502',
    hint: 'check the network, the proxy settings and whether the service is up before trying again',
  },
  {
    section: 'Tools',
    name: 'claude-code-binary-on-the-search-path-with-a-long-name',
    status: 'warn',
    detail: '/home/alice/.local/share/tollvane/tools/node_modules/@anthropic-ai/claude-code/cli.js',
  },
];
const OVERVIEW = {
  range_days: 30,
  balance_usd: 12.5,
  totals: { spend_usd: 7, requests: 1234, tokens: 3_400_000 },
  trend: [1, 2, 0, 0.5, 1, 0, 2, 0.5].map((spend_usd, i) => ({ date: `2026-03-0${i + 1}`, spend_usd })),
  top_models: [{ name: 'anthropic/claude-sonnet-4-5-20250929-with-a-long-suffix', spend_usd: 5 }],
  recent: [
    {
      model: 'anthropic/claude-sonnet-4-5-20250929-with-a-long-suffix',
      created_at: 1772928000,
      spend_usd: 0.01,
      prompt_tokens: 1000,
      completion_tokens: 500,
      latency_ms: 1234,
    },
  ],
};

export function registerViewLayoutCases({ test, open, signedIn, ok, same, eachRow }) {
  test('every view fits the minimum window without a sideways scroll bar, in English and Russian', async (browser) => {
    await eachRow(['en', 'ru'], async (code) => {
      const p = await open(browser, `min-size-views-${code}`, {
        path: '/?view=tools&target=claude_code',
        viewport: { width: 848, height: 560 },
        config: {
          answers: signedIn({
            list_targets: ok(TARGETS),
            account_overview: ok(OVERVIEW),
            target_diagnostics: ok({ version: 1, status: 'fail', checks: CHECKS }),
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await p.until('the detail', () => document.querySelector('[data-testid=target-detail]'));
      // The list and the detail scroll each on their own: a low row's detail
      // shows from its top, and so does the next one after the detail was
      // scrolled down.
      const last = await p.page.$$eval('[data-testid=target-list] li', (rows) => rows.at(-1).dataset.testid);
      await p.page.locator(`[data-testid=${last}] .target-select`).scrollIntoViewIfNeeded();
      await p.page.click(`[data-testid=${last}] .target-select`);
      await p.until('its detail', (id) => document.querySelector(`[data-target=${id}]`), last.slice('target-'.length));
      same(await p.page.evaluate(hiddenParts, '.detail-header h2'), [], `a low row's detail heading in ${code}`);
      await p.page.evaluate(() => {
        const detail = document.querySelector('[data-testid=target-detail]');
        detail.scrollTop = detail.scrollHeight;
      });
      await p.page.locator('[data-testid=target-claude_code] .target-select').scrollIntoViewIfNeeded();
      await p.page.click('[data-testid=target-claude_code] .target-select');
      await p.until('the first detail', () => document.querySelector('[data-target=claude_code]'));
      same(await p.page.evaluate(hiddenParts, '.detail-header h2'), [], `the next detail heading in ${code}`);
      await p.page.click('[data-testid=action-diagnose]');
      await p.until('the report', () => document.querySelector('[data-testid=diagnostics]'));
      const faults = {};
      for (const view of ['tools', 'overview', 'benchmark', 'activity', 'settings']) {
        await p.page.click(`[data-testid=nav-${view}]`);
        await p.until(`the ${view} view`, (v) => document.querySelector(`[data-testid=view-${v}]:not([hidden])`), view);
        if (view === 'benchmark') {
          await p.until('the sample card', () => document.querySelector('[data-testid=bm-sample-open]'));
          await p.page.click('[data-testid=bm-sample-open]');
          await p.until('the sample', () => document.querySelector('[data-testid=bm-results]'));
        }
        faults[view] = await p.page.evaluate(sidewaysFaults);
        if (view === 'tools') await p.shot();
      }
      same(faults, { tools: [], overview: [], benchmark: [], activity: [], settings: [] }, `faults in ${code}`);
      await p.finish();
      await p.context.close();
    });
  });
}
