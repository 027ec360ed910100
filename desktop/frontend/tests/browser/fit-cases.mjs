// Chromium cases of what must fit at the window's minimum size and at its
// default size, in English and in Russian (the widest texts): the results of a
// real benchmark run stay inside their card, the tools list keeps its search,
// refresh button and grouping switch whole in either grouping, the detail
// follows the search, and the header's terminal picker keeps its terminal's
// name.

import { CATALOG, cli, failedAgent, fillBenchmarkForm, RUN_UUID, result } from './benchmark-fixtures.mjs';
import { sidewaysFaults } from './layout-cases.mjs';
import { TARGETS } from './target-cases.mjs';

export const SIZES = [
  { width: 848, height: 560 },
  { width: 1120, height: 740 },
];
/** Each language with each window size: [code, viewport, name]. */
export const PLACES = ['en', 'ru'].flatMap((code) =>
  SIZES.map((size) => [code, size, `${code}-${size.width}x${size.height}`]),
);

// In the page: the elements under `selector` that reach past its right edge,
// and the elements matching `cut` whose text is cut off.
function overflowFaults([selector, cut]) {
  const faults = [];
  for (const root of document.querySelectorAll(selector)) {
    const edge = root.getBoundingClientRect().right;
    for (const el of root.querySelectorAll('*')) {
      const box = el.getBoundingClientRect();
      if (box.width > 0 && box.right > edge + 1) {
        const name = el.dataset.testid ?? `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
        faults.push(`${name} ends at ${Math.round(box.right)} px, past ${Math.round(edge)} px`);
      }
    }
  }
  for (const el of cut ? document.querySelectorAll(cut) : []) {
    if (el.scrollWidth > el.clientWidth + 1)
      faults.push(`"${el.textContent.trim()}" needs ${el.scrollWidth} px in ${el.clientWidth} px`);
  }
  return faults;
}

// In the page: the pairs of elements matching `selector` (siblings of one
// row) that overlap, each named by its test id or class.
function overlaps(selector) {
  const name = (el) => el.dataset.testid ?? (el.className || el.tagName.toLowerCase());
  const shown = [...document.querySelectorAll(selector)].filter((el) => el.getClientRects().length > 0);
  const faults = [];
  shown.forEach((a, i) => {
    const x = a.getBoundingClientRect();
    for (const b of shown.slice(i + 1)) {
      const y = b.getBoundingClientRect();
      const across = Math.min(x.right, y.right) - Math.max(x.left, y.left);
      const down = Math.min(x.bottom, y.bottom) - Math.max(x.top, y.top);
      if (across > 1 && down > 1) faults.push(`${name(a)} and ${name(b)} overlap by ${Math.round(across)} px`);
    }
  });
  return faults;
}

// In the page: the elements matching `selector` that are in sight in part
// only, a parent or the window cutting them; each must show whole or not at
// all.
function shownInPart(selector) {
  const faults = [];
  for (const el of document.querySelectorAll(selector)) {
    const box = el.getBoundingClientRect();
    let [left, top, right, bottom] = [0, 0, window.innerWidth, window.innerHeight];
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const clip = up.getBoundingClientRect();
      const x = clip.left + up.clientLeft;
      const y = clip.top + up.clientTop;
      [left, top] = [Math.max(left, x), Math.max(top, y)];
      [right, bottom] = [Math.min(right, x + up.clientWidth), Math.min(bottom, y + up.clientHeight)];
    }
    const width = Math.min(box.right, right) - Math.max(box.left, left);
    const height = Math.min(box.bottom, bottom) - Math.max(box.top, top);
    if (width > 0 && height > 0 && (width < box.width - 1 || height < box.height - 1))
      faults.push(
        `"${el.textContent.trim()}" shows ${Math.round(width)}x${Math.round(height)} px of ${Math.round(box.width)}x${Math.round(box.height)}`,
      );
  }
  return faults;
}

// In the page: the elements matching `selector` that a parent clips or
// something covers (at their centre), or that are out of the window.
export function clippedParts(selector) {
  const faults = [];
  for (const el of document.querySelectorAll(selector)) {
    const box = el.getBoundingClientRect();
    const name = `"${el.textContent.trim() || el.id || el.dataset.testid}"`;
    if (box.left < 0 || box.top < 0 || box.right > window.innerWidth || box.bottom > window.innerHeight)
      faults.push(`${name} is out of the window`);
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const clip = up.getBoundingClientRect();
      const left = clip.left + up.clientLeft;
      const right = left + up.clientWidth;
      if (box.left < left - 1 || box.right > right + 1)
        faults.push(
          `${name} (${Math.round(box.left)}-${Math.round(box.right)} px) is clipped by ${up.className || up.tagName} (${Math.round(left)}-${Math.round(right)} px)`,
        );
    }
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    if (!el.contains(document.elementFromPoint(x, y))) faults.push(`${name} is covered at its centre`);
  }
  return faults;
}

// Wide figures: millions of tokens, a thousand lines changed, dollars.
const wide = (harness, model, patch) =>
  result(harness, model, {
    changed_files: 12,
    additions: 1_210,
    deletions: 389,
    input_tokens: 1_238_200,
    output_tokens: 95_200,
    cost_usd: 12.18,
    ...patch,
  });

// A real run's results with every kind of cell a result can have: a long
// model id, a failed agent's output (a path without a break in it), the note
// of failed tests without changes, a time-out.
// The header in the languages whose texts are widest (Russian) and whose
// badge wrapped under its name (Japanese).
const HEADER_PLACES = ['en', 'ru', 'ja'].flatMap((code) =>
  SIZES.map((size) => [code, size, `${code}-${size.width}x${size.height}`]),
);

const OUTCOME = {
  run_id: RUN_UUID,
  revision: 'ee76bb97c0ffee0000000000000000000000000a',
  grader: null,
  uploadable: false,
  results: [
    wide('codex', 'gpt-5.2-codex', { status: 'no_grader', score: null }),
    wide('claude', 'anthropic/claude-sonnet-4-5-20250929', {
      status: 'tests_failed',
      score: 0,
      changed_files: 0,
      additions: 0,
      deletions: 0,
    }),
    failedAgent('opencode', 'deepseek-chat', [
      'Error: open /home/ada/projects/a-rather-long-project-name/node_modules/.cache/opencode/session-0f8fad5bd9cb469fa16570867728950e.json: permission denied',
      'relay answered 403',
    ]),
    wide('codex', 'gpt-5-mini', { status: 'timed_out', score: null, duration_ms: 1_800_000 }),
  ],
};

export function registerFitCases({ test, open, signedIn, ok, same, eachRow }) {
  const testid = (id) => `[data-testid=${id}]`;

  test("fit: a real benchmark run's results stay inside their card", async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const p = await open(browser, `fit-benchmark-${place}`, {
        path: '/?view=benchmark',
        viewport,
        config: {
          answers: signedIn({
            list_targets: ok([cli('codex_cli', 'codex'), cli('claude_code', 'claude'), cli('opencode', 'opencode')]),
            benchmark_catalog: ok(CATALOG),
            pick_project_directory: ok({ path: '/home/ada/project', name: 'project', is_git: true }),
            benchmark_run: ok(OUTCOME),
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await fillBenchmarkForm(p);
      await p.page.click(testid('bm-run'));
      await p.until('the results', () => document.querySelector('[data-testid=bm-result-3]'));
      await p.page.locator(testid('bm-result-2')).scrollIntoViewIfNeeded();
      await p.shot();
      same(await p.page.evaluate(overflowFaults, ['[data-testid=bm-results]', null]), [], `results card in ${place}`);
      same(await p.page.evaluate(sidewaysFaults), [], `benchmark view in ${place}`);
      await p.finish();
      await p.context.close();
    });
  });

  test('fit: the tools list keeps its search, refresh and grouping switch whole in both groupings', async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const p = await open(browser, `fit-tools-${place}`, {
        path: '/?view=tools',
        viewport,
        config: { answers: signedIn({ list_targets: ok(TARGETS) }), storage: { 'tollvane.connect.language': code } },
      });
      await p.until('the list', () => document.querySelector('[data-testid=target-list]'));
      const controls = '#rail-search, [data-testid=targets-refresh], .switch button';
      for (const grouping of ['state', 'category', 'state']) {
        await p.page.click(testid(`group-by-${grouping}`));
        await p.until(
          `grouped by ${grouping}`,
          (g) => document.querySelector(`[data-testid=group-by-${g}]`).ariaPressed === 'true',
          grouping,
        );
        if (grouping === 'state') await p.shot();
        same(await p.page.evaluate(clippedParts, controls), [], `controls by ${grouping} in ${place}`);
        same(
          await p.page.evaluate(overflowFaults, ['.tool-rail', '.switch button']),
          [],
          `list by ${grouping} in ${place}`,
        );
      }
      await p.finish();
      await p.context.close();
    });
  });

  test('fit: the detail follows the search to a tool the list shows', async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const p = await open(browser, `fit-search-${place}`, {
        path: '/?view=tools&target=claude_desktop',
        viewport,
        config: { answers: signedIn({ list_targets: ok(TARGETS) }), storage: { 'tollvane.connect.language': code } },
      });
      const detail = () => p.page.getAttribute(testid('target-detail'), 'data-target');
      const current = () => p.page.$$eval('.target-row[aria-current=true]', (rows) => rows.map((r) => r.dataset.id));
      await p.until('the detail', () => document.querySelector('[data-testid=target-detail]'));
      same(await detail(), 'claude_desktop', `the chosen tool in ${place}`);
      await p.page.fill('#rail-search', 'codex');
      await p.until('the search', () => !document.querySelector('[data-testid=target-claude_desktop]'));
      same(
        [await detail(), await current()],
        ['codex_cli', ['codex_cli']],
        `the detail of a search that leaves out the chosen tool in ${place}`,
      );
      await p.page.fill('#rail-search', 'zzz');
      await p.until('no match', () => document.querySelector('[data-testid=targets-no-match]'));
      same(await p.page.locator(testid('target-detail')).count(), 0, `a detail with nothing listed in ${place}`);
      same(await p.page.locator(testid('detail-empty')).count(), 1, `the empty detail in ${place}`);
      await p.page.fill('#rail-search', '');
      await p.until(
        'the chosen tool again',
        () => document.querySelector('[data-testid=target-detail]')?.dataset.target === 'claude_desktop',
      );
      await p.finish();
      await p.context.close();
    });
  });

  test("fit: the header's terminal picker keeps its terminal's name", async (browser) => {
    await eachRow(HEADER_PLACES, async ([code, viewport, place]) => {
      const p = await open(browser, `fit-terminal-${place}`, {
        path: '/?view=tools',
        viewport,
        config: {
          answers: signedIn({
            list_terminals: ok([
              { id: 'system_default', name: 'System default', installed: true, installable: false },
              { id: 'xterm', name: 'xterm', installed: true, installable: false },
            ]),
          }),
          storage: { 'tollvane.connect.language': code, 'tollvane.connect.terminal': 'xterm' },
        },
      });
      await p.until('the picker', () => document.querySelector('[data-testid=header-terminal]'));
      await p.shot();
      same(
        await p.page.evaluate(overflowFaults, ['.header', '[data-testid=header-terminal] > button']),
        [],
        `picker in ${place}`,
      );
      same(
        await p.page.evaluate(clippedParts, '[data-testid=header-terminal] > button'),
        [],
        `picker in sight in ${place}`,
      );
      // Its badge is shown whole or not at all, and nothing covers the
      // service address.
      same(await p.page.evaluate(shownInPart, '.header .picker .badge'), [], `badge in ${place}`);
      same(await p.page.evaluate(clippedParts, '[data-testid=gateway]'), [], `address in ${place}`);
      same(await p.page.evaluate(overlaps, '.header > *'), [], `header parts in ${place}`);
      await p.finish();
      await p.context.close();
    });
  });
}
