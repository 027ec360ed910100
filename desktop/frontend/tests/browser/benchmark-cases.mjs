// Chromium cases of the benchmark view: the form's rules, its list boxes by
// keyboard, live progress rows under the fake clock, stop, the ranked
// results, upload and the sample.

import { CATALOG, cli, failedAgent, progress, RUN_UUID, result } from './benchmark-fixtures.mjs';

const TARGETS = [cli('codex_cli', 'codex'), cli('claude_code', 'claude'), cli('opencode', 'opencode')];
const OUTCOME = {
  run_id: RUN_UUID,
  revision: '3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39',
  grader: 'go test ./...',
  uploadable: true,
  results: [
    result('codex', 'gpt-5.2-codex', { duration_ms: 60_000, cost_usd: 0.1 }),
    result('claude', 'claude-sonnet-4-5', { duration_ms: 120_000, input_tokens: 50_000, cost_usd: 0.3 }),
    result('opencode', 'gemini-2.5-pro', {
      status: 'tests_failed',
      score: 0,
      duration_ms: 30_000,
      changed_files: 0,
      additions: 0,
      deletions: 0,
      cost_usd: 0,
    }),
  ],
};

export function registerBenchmarkCases({ test, open, signedIn, ok, fail, same, check, called, eachRow }) {
  const testid = (id) => `[data-testid=${id}]`;
  // "row inner" names the element "inner" within the element "row".
  const within = (id) => id.split(' ').map(testid).join(' ');
  const text = async (p, id) => (await p.page.textContent(within(id)))?.trim();
  const waitText = (p, selector, expected) =>
    p.until(
      `${selector} to read ${expected}`,
      ([sel, want]) => document.querySelector(sel)?.textContent.trim() === want,
      [selector, expected],
    );
  const disabled = (p, id) => p.page.locator(testid(id)).isDisabled();
  const focused = (p) =>
    p.page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.id);

  const benchmarkAnswers = (extra = {}) =>
    signedIn({
      list_targets: ok(TARGETS),
      benchmark_catalog: ok(CATALOG),
      pick_project_directory: ok({ path: '/home/ada/project', name: 'project', is_git: true }),
      benchmark_cancel: ok(null),
      ...extra,
    });

  /** The benchmark view with its catalogue loaded, a repository chosen and a task typed. */
  async function readyForm(
    browser,
    name,
    { clock = false, hold = ['benchmark_run'], extra = {}, viewport, storage = {} } = {},
  ) {
    const p = await open(browser, name, {
      path: '/?view=benchmark',
      clock,
      config: { answers: benchmarkAnswers(extra), hold, storage },
      ...(viewport ? { viewport } : {}),
    });
    await p.until('the catalogue', called, 'benchmark_catalog');
    await waitText(p, '[data-testid=bm-model-0]', 'gpt-5.2-codex');
    same(await disabled(p, 'bm-run'), true, 'run without repository and task');
    await p.page.click(testid('bm-repository'));
    await waitText(p, '[data-testid=bm-repository]', '/home/ada/project');
    await p.page.fill(testid('bm-task'), 'Fix the failing parser test.');
    same(await disabled(p, 'bm-run'), false, 'run with the form complete');
    return p;
  }

  // Resolves once the page has drawn two more frames.
  const frames = (p) =>
    p.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const runRequest = (p) => p.page.evaluate(() => window.__fake.callsOf('benchmark_run')[0].args.request);
  const emit = (p, record) => p.page.evaluate((r) => window.__TOLLVANE__.event('benchmark://progress', r), record);
  const release = (p, cmd, answer) => p.page.evaluate(([c, a]) => window.__fake.releaseHeld(c, a), [cmd, answer]);

  test('benchmark: list boxes by keyboard, and the duplicate rule', async (browser) => {
    const p = await readyForm(browser, 'benchmark-keys');
    const open = () => p.page.locator('[role=listbox]').count();
    const active = () =>
      p.page.evaluate(() => document.querySelector('[role=option][data-active=true]')?.textContent.trim());

    // Down opens on the current option; Up and Down go round; Home and End jump.
    await p.page.focus(testid('bm-harness-1'));
    await p.page.keyboard.press('ArrowDown');
    same(await open(), 1, 'open after Down');
    same(await active(), 'CC Claude Code', 'Down opens on the current option');
    same(
      await p.page.evaluate(() => document.activeElement?.getAttribute('role')),
      'listbox',
      'focus in the open list',
    );
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('ArrowDown');
    same(await active(), 'CX Codex', 'Down goes round past the end');
    await p.page.keyboard.press('End');
    same(await active(), 'OC OpenCode', 'End');
    await p.page.keyboard.press('Home');
    same(await active(), 'CX Codex', 'Home');
    await p.page.keyboard.press('ArrowUp');
    same(await active(), 'OC OpenCode', 'Up goes round past the start');

    // Escape closes and gives the focus back to the button, changing nothing.
    await p.page.keyboard.press('Escape');
    same([await open(), await focused(p)], [0, 'bm-harness-1'], 'after Escape');
    same(await text(p, 'bm-harness-1'), 'CC Claude Code', 'harness after Escape');

    // Up opens one above the current option; Enter chooses it.
    await p.page.keyboard.press('ArrowUp');
    same(await active(), 'CX Codex', 'Up opens one above the current option');
    await p.page.keyboard.press('Enter');
    same([await open(), await focused(p)], [0, 'bm-harness-1'], 'after Enter');
    same(await text(p, 'bm-harness-1'), 'CX Codex', 'chosen harness');
    same(await text(p, 'bm-model-1'), 'gpt-5.2-codex', 'a new harness takes its first model');
    same(await disabled(p, 'bm-run'), true, 'run with the same harness and model twice');

    // Tab closes and moves on to the next control; Space chooses.
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('Tab');
    same([await open(), await focused(p)], [0, 'bm-model-1'], 'after Tab');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press(' ');
    same(await text(p, 'bm-model-1'), 'gpt-5-mini', 'model chosen with Space');
    same(await disabled(p, 'bm-run'), false, 'run with two models of one harness');

    // A press outside closes; a press on an option chooses it.
    await p.page.click(testid('bm-model-0'));
    same(await open(), 1, 'open after a click');
    await p.page.mouse.click(5, 300);
    same(await open(), 0, 'closed by a press outside');
    await p.page.click(testid('bm-model-0'));
    await p.page.click('[role=option]:has-text("gpt-5-mini")');
    same(await text(p, 'bm-model-0'), 'gpt-5-mini', 'model chosen with the mouse');
    same(await disabled(p, 'bm-run'), true, 'run with a duplicate pair again');

    // Near the window's bottom the list opens above its button and stays inside the window.
    await p.page.setViewportSize({ width: 900, height: 420 });
    await p.page.locator(testid('bm-model-1')).scrollIntoViewIfNeeded();
    await p.page.evaluate(() => {
      const view = document.querySelector('[data-testid=view-benchmark]');
      const button = document.querySelector('[data-testid=bm-model-1]');
      view.scrollTop += button.getBoundingClientRect().bottom - (window.innerHeight - 40);
    });
    await p.page.click(testid('bm-model-1'));
    const box = await p.page.evaluate(() => {
      const list = document.querySelector('[role=listbox]').getBoundingClientRect();
      const button = document.querySelector('[data-testid=bm-model-1]').getBoundingClientRect();
      return { above: list.bottom <= button.top, top: list.top, bottom: list.bottom, height: list.height };
    });
    check(box.above, `list opens above its button near the bottom: ${JSON.stringify(box)}`);
    check(box.top >= 16 && box.bottom <= 420 - 16, `list inside the window: ${JSON.stringify(box)}`);
    same(box.height, 40 * 2 + 10, 'height of two options');
    await p.page.keyboard.press('Escape');
    await p.shot();
    await p.finish();
  });

  test('benchmark: live rows under the clock, stop, and the pending mark', async (browser) => {
    const p = await readyForm(browser, 'benchmark-live', { clock: true });
    await p.page.click(testid('bm-run'));
    await p.until('the run call', called, 'benchmark_run');
    const request = await runRequest(p);
    same(
      { ...request, run_id: /^run-[0-9a-f-]{36}$/.test(request.run_id) },
      {
        run_id: true,
        repository: '/home/ada/project',
        task: 'Fix the failing parser test.',
        candidates: [
          { harness: 'codex', model: 'gpt-5.2-codex' },
          { harness: 'claude', model: 'claude-sonnet-4-5' },
        ],
        timeout_seconds: 1800,
      },
      'request',
    );
    await p.until('the pending mark', () => document.querySelector('[data-testid=benchmark-pending]'));
    same(await disabled(p, 'bm-task'), true, 'task while running');
    same(await disabled(p, 'bm-harness-0'), true, 'harness while running');
    same(await text(p, 'bm-run'), 'Running…', 'run button while running');
    same(await text(p, 'bm-row-0 bm-status'), 'Preparing', 'first row before any record');
    same(await text(p, 'bm-row-0 bm-remaining'), '—', 'no remaining time while preparing');

    const runId = request.run_id;
    await emit(
      p,
      progress(runId, 0, 'codex', 'gpt-5.2-codex', {
        budget_elapsed_ms: 20_000,
        changed_files: 2,
        additions: 10,
        deletions: 3,
        activity: {
          supported: true,
          last_kind: 'read',
          last_activity_ms: 15_000,
          entries: [
            { kind: 'read', detail: 'parser/lex.go', status: 'completed', started_ms: 12_000, updated_ms: 15_000 },
          ],
          counts: { analysis: 0, reads: 1, searches: 0, edits: 0, commands: 0, tools: 0 },
        },
      }),
    );
    await waitText(p, '[data-testid=bm-row-0] [data-testid=bm-elapsed]', '20s');
    same(await text(p, 'bm-row-0 bm-changes'), '2 · +10 −3', 'changes');
    same(await text(p, 'bm-row-0 bm-activity'), 'Reading (done) · 5s ago', 'activity');
    // A record of another run changes nothing.
    await emit(p, progress('run-other', 0, 'codex', 'gpt-5.2-codex', { budget_elapsed_ms: 999_000 }));

    // 26 s without a record: the clock alone moves elapsed, remaining and the silence.
    await p.page.clock.runFor(26_000);
    await waitText(p, '[data-testid=bm-row-0] [data-testid=bm-elapsed]', '46s');
    same(await text(p, 'bm-row-0 bm-remaining'), '29m 14s', 'remaining');
    same(await text(p, 'bm-row-0 bm-activity'), 'Reading (done) · 31s ago · silent for 31s', 'long silence');
    same(await text(p, 'bm-row-1 bm-elapsed'), '26s', 'preparing row elapsed');
    same(await text(p, 'bm-row-1 bm-activity'), 'Waiting for activity…', 'no activity yet');

    // The view keeps its run while another view is shown.
    await p.page.click(testid('nav-overview'));
    same(await p.page.isHidden(testid('view-benchmark')), true, 'benchmark hidden on the overview');
    await p.page.click(testid('nav-benchmark'));
    same(await text(p, 'bm-row-0 bm-elapsed'), '46s', 'row after a view change');

    await p.page.click(testid('bm-stop'));
    await p.until('the cancel call', called, 'benchmark_cancel');
    await waitText(p, '[data-testid=bm-stop]', 'Stopping…');
    same(await p.page.isVisible('text=Stopping the running tools…'), true, 'stopping hint');
    const cancelled = result('codex', 'gpt-5.2-codex', {
      status: 'cancelled',
      score: null,
      duration_ms: 0,
      changed_files: 0,
      additions: 0,
      deletions: 0,
      input_tokens: null,
      output_tokens: null,
      cost_usd: null,
    });
    await emit(
      p,
      progress(runId, 0, 'codex', 'gpt-5.2-codex', {
        phase: 'completed',
        result: cancelled,
        activity: progress('', 0, 'codex', '').activity,
      }),
    );
    await waitText(p, '[data-testid=bm-completed]', '1 of 2 finished');
    same(await text(p, 'bm-row-0 bm-status'), 'Cancelled', 'status of a finished row');
    await p.shot();
    await release(p, 'benchmark_run', { ok: false, value: { code: 'cancelled' } });
    await p.until('the end of the run', () => !document.querySelector('[data-testid=bm-progress]'));
    same(await p.page.locator(testid('benchmark-pending')).count(), 0, 'pending mark after the run');
    same(await p.page.locator(testid('bm-stop')).count(), 0, 'stop after the run');
    check((await text(p, 'bm-form-error'))?.length > 0, 'the cancelled run says so');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('plugin:event|unlisten').map((c) => c.args.event)),
      ['benchmark://progress'],
      'progress unsubscribed',
    );
    await p.finish();
  });

  test('benchmark: during a run the wheel scrolls the view alone, and updates keep its place', async (browser) => {
    const p = await readyForm(browser, 'benchmark-scroll', { viewport: { width: 848, height: 560 } });
    await p.page.click(testid('bm-run'));
    await p.until('the progress', () => document.querySelector('[data-testid=bm-progress]'));
    const runId = (await runRequest(p)).run_id;
    const frame = () =>
      p.page.evaluate(() => ({
        page: document.scrollingElement.scrollTop,
        header: document.querySelector('.header').getBoundingClientRect().top,
        rail: document.querySelector('.rail').getBoundingClientRect().top,
        status: Math.round(document.querySelector('.status-bar').getBoundingClientRect().bottom),
      }));
    const viewTop = () => p.page.evaluate(() => document.querySelector('[data-testid=view-benchmark]').scrollTop);
    const before = await frame();
    same(before, { page: 0, header: 0, rail: 49, status: 560 }, 'the frame before the wheel');
    // The wheel over the view, then over the header and the rail: only the view moves.
    for (const [x, y] of [
      [600, 400],
      [400, 20],
      [90, 300],
    ]) {
      await p.page.mouse.move(x, y);
      for (let i = 0; i < 6; i++) await p.page.mouse.wheel(0, 400);
      if (x === 600)
        await p.until('the view to scroll', () => document.querySelector('[data-testid=view-benchmark]').scrollTop > 0);
      await frames(p);
      same(await frame(), before, `the frame after the wheel at ${x},${y}`);
    }
    const scrolled = await viewTop();
    check(scrolled > 0, 'the view scrolled');
    // Progress comes in: the view stays where the user put it.
    for (let n = 1; n <= 4; n++) {
      await emit(p, progress(runId, 0, 'codex', 'gpt-5.2-codex', { budget_elapsed_ms: n * 2_000, changed_files: n }));
      await emit(p, progress(runId, 1, 'claude', 'claude-sonnet-4-5', { budget_elapsed_ms: n * 2_000 }));
      await waitText(p, '[data-testid=bm-row-0] [data-testid=bm-changes]', `${n} · +0 −0`);
      await frames(p);
      same(await viewTop(), scrolled, `the view's place after update ${n}`);
    }
    same(await frame(), before, 'the frame after the updates');
    await p.shot();
    await p.finish();
  });

  test('benchmark: a late click where Stop was finds no button once the run has ended', async (browser) => {
    const cancelled = { ok: false, value: { code: 'cancelled' } };
    const finished = { ok: true, value: OUTCOME };
    const rows = [
      ['en', 'cancelled', cancelled],
      ['en', 'finished', finished],
      ['ru', 'cancelled', cancelled],
      ['ja', 'finished', finished],
    ];
    await eachRow(rows, async ([code, how, answer]) => {
      const p = await readyForm(browser, `benchmark-late-stop-${code}-${how}`, {
        viewport: { width: 848, height: 560 },
        storage: { 'tollvane.connect.language': code },
      });
      await p.page.click(testid('bm-run'));
      await p.until('the progress', () => document.querySelector('[data-testid=bm-progress]'));
      // Scrolled to the end, as to reach Stop below the progress.
      await p.page.evaluate(() => {
        const view = document.querySelector('[data-testid=view-benchmark]');
        view.scrollTop = view.scrollHeight;
      });
      await p.page.locator(testid('bm-stop')).scrollIntoViewIfNeeded();
      const stop = await p.page.locator(testid('bm-stop')).boundingBox();
      await p.page.click(testid('bm-stop'));
      await p.until('the cancel call', called, 'benchmark_cancel');
      await release(p, 'benchmark_run', answer);
      await p.until('the end of the run', () => !document.querySelector('[data-testid=bm-stop]'));
      const run = await p.page.locator(testid('bm-run')).boundingBox();
      const apart =
        run.x + run.width <= stop.x ||
        stop.x + stop.width <= run.x ||
        run.y + run.height <= stop.y ||
        stop.y + stop.height <= run.y;
      check(apart, `Run ${JSON.stringify(run)} lies where Stop was ${JSON.stringify(stop)} (${code}, ${how})`);
      // A click's work is done by the time it has been dispatched.
      await p.page.mouse.click(stop.x + stop.width / 2, stop.y + stop.height / 2);
      same(await p.count('benchmark_run'), 1, `runs after a late click on Stop (${code}, ${how})`);
      if (code === 'ru') await p.shot();
      await p.finish();
      await p.context.close();
    });
  });

  test('benchmark: ranked results and upload', async (browser) => {
    const p = await readyForm(browser, 'benchmark', { hold: ['benchmark_run', 'benchmark_upload'] });
    // Three combinations: the third on OpenCode.
    await p.page.click(testid('bm-add'));
    await p.page.click(testid('bm-harness-2'));
    await p.page.click('[role=option]:has-text("OpenCode")');
    same(await text(p, 'bm-model-2'), 'gemini-2.5-pro', 'third model');
    await p.page.click(testid('bm-run'));
    await p.until('the run call', called, 'benchmark_run');
    await release(p, 'benchmark_run', { ok: true, value: OUTCOME });
    await p.until('the results', () => document.querySelector('[data-testid=bm-results]'));
    same(await text(p, 'bm-revision'), 'Commit 3f2a9c1d · tested with go test ./...', 'revision and grader');
    const cells = (i) =>
      p.page.evaluate(
        (row) =>
          [...document.querySelectorAll(`[data-testid=bm-rank-${row}] td`)].map((td) => [
            td.getAttribute('data-testid'),
            td.getAttribute('data-score'),
          ]),
        i,
      );
    // Speed 60 s against 30 s is 50; a free run takes the full cost score and the others none.
    same(
      await cells(0),
      [
        ['correctness', '100'],
        ['speed', '50'],
        ['tokens', '100'],
        ['cost', '0'],
        ['overall', '85'],
      ],
      'first row scores',
    );
    same(
      await cells(2),
      [
        ['correctness', '0'],
        ['speed', '100'],
        ['tokens', '100'],
        ['cost', '100'],
        ['overall', '30'],
      ],
      'third row scores',
    );
    same(await text(p, 'bm-rank-0 overall'), '85/100', 'overall text');
    same(await text(p, 'bm-rank-2 cost'), '$0.0000', 'free cost');
    const third = await p.page.evaluate(() =>
      [...document.querySelectorAll('[data-testid=bm-result-2] td')].map((td) => td.textContent.trim()),
    );
    same(
      third,
      [
        '3',
        'OC OpenCode · gemini-2.5-pro',
        'Tests failed The tool changed no file.',
        '0',
        '30s',
        '38,200 / 5,200',
        '$0.0000',
        '0 · +0 −0',
      ],
      'table row',
    );
    same(await p.page.locator(testid('bm-sample')).count(), 0, 'no sample card beside a result');

    await p.page.click(testid('bm-upload'));
    await waitText(p, '[data-testid=bm-upload]', 'Uploading…');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('benchmark_upload')[0].args),
      { runId: '0f8fad5b-d9cb-469f-a165-70867728950e' },
      'upload arguments',
    );
    await release(p, 'benchmark_upload', {
      ok: true,
      value: { run_id: '0f8fad5b-d9cb-469f-a165-70867728950e', imported_results: 3 },
    });
    await waitText(p, '[data-testid=bm-upload]', 'Uploaded');
    same(await disabled(p, 'bm-upload'), true, 'upload after success');
    await p.page.locator(testid('bm-results')).scrollIntoViewIfNeeded();
    await p.shot();
    await p.finish();
  });

  test('benchmark: a failed agent says why, scores nothing for its speed, and leaves the others their figures', async (browser) => {
    const failed = failedAgent('claude', 'claude-sonnet-4-5', [
      'Error: model claude-sonnet-4-5 is not available',
      'relay answered 403',
    ]);
    const outcome = {
      ...OUTCOME,
      uploadable: false,
      results: [result('codex', 'gpt-5.2-codex', { duration_ms: 60_000, cost_usd: 0.1 }), failed],
    };
    const p = await readyForm(browser, 'benchmark-agent-failed', { extra: { benchmark_run: ok(outcome) }, hold: [] });
    await p.page.click(testid('bm-run'));
    await p.until('the results', () => document.querySelector('[data-testid=bm-results]'));
    const cells = (i) =>
      p.page.evaluate(
        (row) =>
          [...document.querySelectorAll(`[data-testid=bm-rank-${row}] td`)].map((td) => [
            td.getAttribute('data-testid'),
            td.textContent.trim(),
            td.getAttribute('data-score'),
          ]),
        i,
      );
    const rows = [
      [
        0,
        [
          ['correctness', '100/100', '100'],
          ['speed', '1m 0s', '100'],
          ['tokens', '43,400', '100'],
          ['cost', '$0.1000', '100'],
          ['overall', '100/100', '100'],
        ],
      ],
      [
        1,
        [
          ['correctness', '—', null],
          ['speed', '3s', '0'],
          ['tokens', '—', null],
          ['cost', '—', null],
          ['overall', '—', null],
        ],
      ],
    ];
    for (const [i, want] of rows) same(await cells(i), want, `comparison row ${i}`);
    same(
      await p.page.textContent(`${testid('bm-result-1')} [data-testid=bm-failure] pre`),
      'Error: model claude-sonnet-4-5 is not available\nrelay answered 403',
      'the reason',
    );
    same(await p.page.locator(`${testid('bm-result-0')} [data-testid=bm-failure]`).count(), 0, 'no reason for a pass');
    await p.page.locator(testid('bm-result-1')).scrollIntoViewIfNeeded();
    await p.shot();
    await p.finish();
  });

  test('benchmark: a refused upload says why and may be tried again', async (browser) => {
    const p = await readyForm(browser, 'benchmark-upload-failed', {
      extra: {
        benchmark_run: ok(OUTCOME),
        benchmark_upload: [
          fail('benchmark_upload_unavailable'),
          ok({ run_id: '0f8fad5b-d9cb-469f-a165-70867728950e', imported_results: 3 }),
        ],
      },
      hold: [],
    });
    await p.page.click(testid('bm-model-1'));
    await p.page.click('[role=option]:has-text("claude-opus-4-1")');
    await p.page.click(testid('bm-run'));
    await p.until('the results', () => document.querySelector('[data-testid=bm-upload]'));
    await p.page.click(testid('bm-upload'));
    await p.until('the upload error', () => document.querySelector('[data-testid=bm-upload-error]'));
    same(await text(p, 'bm-upload'), 'Upload results', 'button after a failure');
    await p.page.click(testid('bm-upload'));
    await waitText(p, '[data-testid=bm-upload]', 'Uploaded');
    same(await p.page.locator(testid('bm-upload-error')).count(), 0, 'no error after success');
    await p.finish();
  });

  test('benchmark: the sample shows and focuses its results, and a real run starts from it', async (browser) => {
    const p = await open(browser, 'benchmark-sample', {
      path: '/?view=benchmark',
      config: { answers: benchmarkAnswers() },
    });
    await p.until('the catalogue', called, 'benchmark_catalog');
    await p.page.click(testid('bm-sample-open'));
    await p.until('the focused heading', () => document.activeElement?.id === 'bm-results-title');
    same(await p.page.locator(testid('bm-upload')).count(), 0, 'no upload for the sample');
    same(await text(p, 'bm-revision'), 'Commit sample · tested with bun test', 'sample revision');
    same(await text(p, 'bm-rank-0 overall'), '92/100', 'sample overall');
    await p.page.click(testid('bm-start-real'));
    same(await p.page.locator(testid('bm-results')).count(), 0, 'sample cleared');
    same(await focused(p), 'bm-task', 'focus on the task');
    await p.finish();
  });

  test('benchmark: without an installed tool the form says so and cannot run', async (browser) => {
    const p = await open(browser, 'benchmark-no-harness', {
      path: '/?view=benchmark',
      config: { answers: benchmarkAnswers({ list_targets: ok([]) }) },
    });
    await p.until('the warning', () => document.querySelector('[data-testid=bm-install-harness]'));
    same(
      [
        await disabled(p, 'bm-harness-0'),
        await disabled(p, 'bm-model-0'),
        await disabled(p, 'bm-add'),
        await disabled(p, 'bm-run'),
      ],
      [true, true, true, true],
      'controls without a harness',
    );
    same(await p.page.evaluate(() => window.__fake.calls().includes('benchmark_catalog')), false, 'no catalogue read');
    await p.finish();
  });
}
