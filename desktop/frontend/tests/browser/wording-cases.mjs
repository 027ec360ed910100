// Chromium cases of texts that must say what is so, in English and in
// Russian, at the window's minimum size and at its default size: a missing
// tool's line before and after an installation was started, the benchmark's
// labelled progress figures and its results header, a failed agent that is
// neither "not yet" changed nor scored, the form's disabled buttons during a
// run, the status bar's message that goes when it stops being news, and the
// AI help that speaks of failed checks only when one failed.

import { CATALOG, cli, failedAgent, fillBenchmarkForm, progress, RUN_UUID, result } from './benchmark-fixtures.mjs';
import { clippedParts, PLACES } from './fit-cases.mjs';
import { sidewaysFaults } from './layout-cases.mjs';

const TEXTS = {
  en: {
    notInstalled: 'Not installed yet. Install runs its installer in a terminal.',
    waiting: 'Waiting for the terminal installation to finish…',
    finish: 'Finish the installation in the terminal, then rescan.',
    figures: ['Elapsed', 'Left, at most', 'Changes'],
    noChanges: 'No changes',
    noChangesYet: 'No changes yet',
    waitingForActivity: 'Waiting for activity…',
    noActivity: 'No activity was reported',
    header: 'Commit 3f2a9c1d · not tested: the project has no test command the app could find',
    found: 'Found 2 installed tools.',
    hintFailed: 'Let an AI explain the failed checks',
    hintNoFailure: 'Let an AI explain this report',
    introFailed: 'Ask about the failed checks; the report is sent along with your question.',
    introNoFailure: 'No check failed. Ask about the report all the same; it is sent along with your question.',
    installed: 'Installed Codex CLI.',
    installEnded: 'Installing Claude Code failed: it ended with status 1.',
    noMatch: 'No entry matches this filter.',
    empty: 'Nothing has happened yet.',
    gitRefused: "This folder is inside a .git folder, where git keeps its own files. Choose the project's own folder.",
    addFailed: 'Adding the project failed: ',
  },
  ru: {
    notInstalled: 'Ещё не установлен. «Установить» запустит установку в терминале.',
    waiting: 'Ожидание завершения установки в терминале…',
    finish: 'Завершите установку в терминале, затем повторите поиск.',
    figures: ['Прошло', 'Осталось, не больше', 'Изменения'],
    noChanges: 'Изменений нет',
    noChangesYet: 'Изменений пока нет',
    waitingForActivity: 'Ожидание активности…',
    noActivity: 'Активность не сообщалась',
    header: 'Коммит 3f2a9c1d · без проверки: приложение не нашло в проекте команду тестов',
    found: 'Найдено установленных инструментов: 2.',
    hintFailed: 'Пусть ИИ объяснит непройденные проверки',
    hintNoFailure: 'Пусть ИИ объяснит этот отчёт',
    introFailed: 'Спросите о непройденных проверках — отчёт будет отправлен вместе с вопросом.',
    introNoFailure: 'Непройденных проверок нет. Спросите об отчёте — он будет отправлен вместе с вопросом.',
    installed: 'Установка Codex CLI завершена.',
    installEnded: 'Не удалось установить Claude Code: установка завершилась с кодом 1.',
    noMatch: 'Нет записей, подходящих под этот фильтр.',
    empty: 'Пока ничего не произошло.',
    gitRefused:
      'Эта папка находится внутри папки .git, где git хранит свои собственные файлы. Выберите саму папку проекта.',
    addFailed: 'Не удалось добавить проект: ',
  },
};

// Tools that install themselves in a terminal.
const tool = (id, name, facts = {}) => cli(id, name, { installs_itself: true, ...facts });

// A run without a grader, one of whose agents failed.
const ungraded = (harness, model, patch) =>
  result(harness, model, { status: 'no_grader', score: null, grader: null, ...patch });
const FAILED = failedAgent('claude', 'claude-sonnet-4-5', ['relay answered 403'], { grader: null });

const CHECKS_FAILED = [
  { section: 'Account', name: 'session authenticated', status: 'ok', detail: 'logged in as ada' },
  { section: 'Gateway', name: 'backend reachable', status: 'fail', detail: 'answered 502' },
];
// Nothing failed: the standing sanitizer proxy of the command line's
// self-check is only a warning.
const CHECKS_WARNED = [
  { section: 'Account', name: 'session authenticated', status: 'ok', detail: 'logged in as ada' },
  {
    section: 'Gateway',
    name: 'sanitizer proxy',
    status: 'warn',
    detail: 'not running (the sanitizer is opt-in, only needed with --sanitize)',
  },
];

export function registerWordingCases({ test, open, signedIn, ok, same, eachRow }) {
  const testid = (id) => `[data-testid=${id}]`;
  const text = async (p, selector) => (await p.page.textContent(selector))?.trim();
  const waitText = (p, selector, expected) =>
    p.until(
      `${selector} to read ${expected}`,
      ([sel, want]) => document.querySelector(sel)?.textContent.trim() === want,
      [selector, expected],
    );

  test('wording: a missing tool says what Install does until an installation was started', async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const words = TEXTS[code];
      const p = await open(browser, `wording-install-${place}`, {
        path: '/?view=tools&target=codex_cli',
        viewport,
        config: {
          answers: signedIn({
            list_targets: ok([tool('codex_cli', 'codex', { installed: false, launchable: false })]),
            install_cli_tool: ok(null),
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      const line = `${testid('action-missing')} .dim`;
      await p.until('the missing line', (s) => document.querySelector(s), line);
      same(await text(p, line), words.notInstalled, `line before anything started in ${place}`);
      same(await p.page.evaluate(sidewaysFaults), [], `tools view in ${place}`);
      await p.shot();
      await p.page.click(testid('action-primary'));
      await waitText(p, line, words.waiting);
      await p.page.click(testid('action-cancel-wait'));
      await waitText(p, line, words.finish);
      await p.finish();
      await p.context.close();
    });
  });

  test('wording: the benchmark labels its figures, scores no failed agent and explains its header', async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const words = TEXTS[code];
      const p = await open(browser, `wording-benchmark-${place}`, {
        path: '/?view=benchmark',
        viewport,
        config: {
          answers: signedIn({
            list_targets: ok([tool('codex_cli', 'codex'), tool('claude_code', 'claude')]),
            benchmark_catalog: ok(CATALOG),
            pick_project_directory: ok({ path: '/home/ada/project', name: 'project', is_git: true }),
          }),
          hold: ['benchmark_run'],
          storage: { 'tollvane.connect.language': code },
        },
      });
      await fillBenchmarkForm(p);
      await p.page.click(testid('bm-add'));
      await p.until('the run button', () => !document.querySelector('[data-testid=bm-run]').disabled);
      await p.page.click(testid('bm-run'));
      await p.until('the progress', () => document.querySelector('[data-testid=bm-progress]'));
      const runId = await p.page.evaluate(() => window.__fake.callsOf('benchmark_run')[0].args.request.run_id);
      const emit = (record) => p.page.evaluate((r) => window.__TOLLVANE__.event('benchmark://progress', r), record);
      await emit(progress(runId, 0, 'codex', 'gpt-5.2-codex', { budget_elapsed_ms: 17_000 }));
      await emit(progress(runId, 1, 'claude', 'claude-sonnet-4-5', { phase: 'completed', result: FAILED }));
      await p.until(
        'the failed row',
        () => document.querySelector('[data-testid=bm-row-1]')?.dataset.phase === 'completed',
      );
      for (const row of [0, 1, 2]) {
        same(
          await p.page.$$eval(`${testid(`bm-row-${row}`)} .bm-figure dt`, (dts) => dts.map((dt) => dt.textContent)),
          words.figures,
          `labels of row ${row} in ${place}`,
        );
      }
      same(
        [
          await text(p, `${testid('bm-row-0')} ${testid('bm-changes')}`),
          await text(p, `${testid('bm-row-1')} ${testid('bm-changes')}`),
        ],
        [words.noChangesYet, words.noChanges],
        `changes of a running and a failed row in ${place}`,
      );
      same(
        [
          await text(p, `${testid('bm-row-0')} ${testid('bm-activity')}`),
          await text(p, `${testid('bm-row-1')} ${testid('bm-activity')}`),
        ],
        [words.waitingForActivity, words.noActivity],
        `activity of a running and a failed row in ${place}`,
      );
      await p.page.locator(testid('bm-progress')).scrollIntoViewIfNeeded();
      await p.shot();
      // Every control of the form is disabled during the run, and looks it.
      const looks = await p.page.$$eval('[data-testid^=bm-remove-], [data-testid=bm-add]', (buttons) =>
        buttons.map((b) => [b.disabled, Number(getComputedStyle(b).opacity) < 0.5, getComputedStyle(b).cursor]),
      );
      same(looks, Array(4).fill([true, true, 'not-allowed']), `disabled buttons during the run in ${place}`);
      same(await p.page.evaluate(sidewaysFaults), [], `progress in ${place}`);
      await p.page.evaluate(
        ([outcome]) => window.__fake.releaseHeld('benchmark_run', { ok: true, value: outcome }),
        [
          {
            run_id: RUN_UUID,
            revision: '3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39',
            grader: null,
            uploadable: false,
            results: [ungraded('codex', 'gpt-5.2-codex'), ungraded('codex', 'gpt-5-mini'), FAILED],
          },
        ],
      );
      await p.until('the results', () => document.querySelector('[data-testid=bm-results]'));
      same(await text(p, testid('bm-revision')), words.header, `results header in ${place}`);
      same(
        await p.page.$$eval(`${testid('bm-rank-2')} td`, (tds) => tds.map((td) => [td.dataset.testid, td.textContent])),
        [
          ['correctness', '—'],
          ['speed', '3s'],
          ['tokens', '—'],
          ['cost', '—'],
          ['overall', '—'],
        ],
        `the failed agent's comparison in ${place}`,
      );
      same(await text(p, `${testid('bm-result-2')} td:nth-child(4)`), '—', `the failed agent's score in ${place}`);
      same(await p.page.evaluate(sidewaysFaults), [], `results in ${place}`);
      await p.finish();
      await p.context.close();
    });
  });

  test('wording: the status bar drops its message once it is no longer news', async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const words = TEXTS[code];
      const p = await open(browser, `wording-live-${place}`, {
        viewport,
        clock: true,
        config: {
          answers: signedIn({ list_targets: ok([tool('codex_cli', 'codex'), tool('claude_code', 'claude')]) }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await waitText(p, testid('live-message'), words.found);
      await p.page.clock.runFor(9_000);
      same(await text(p, testid('live-message')), words.found, `the message 9 s later in ${place}`);
      await p.page.clock.runFor(1_000);
      await waitText(p, testid('live-message'), '');
      await p.page.click(testid('rescan'));
      await waitText(p, testid('live-message'), words.found);
      await p.page.click(testid('nav-activity'));
      same(
        await p.page.$$eval('[data-testid=activity-message]', (els) =>
          els.map((e) => e.textContent).filter((m) => m === els[0].textContent),
        ),
        [words.found, words.found],
        `the log keeps both in ${place}`,
      );
      await p.finish();
      await p.context.close();
    });
  });

  test("wording: an installation's end is logged, a failed one is in the status bar when the user comes back, and a filter that hides every entry says so", async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const words = TEXTS[code];
      const missing = (id, name) => tool(id, name, { installed: false, launchable: false });
      const p = await open(browser, `wording-installs-${place}`, {
        path: '/?view=tools&target=codex_cli',
        viewport,
        clock: true,
        config: {
          answers: signedIn({
            list_targets: [
              ok([missing('codex_cli', 'codex'), missing('claude_code', 'claude')]),
              ok([tool('codex_cli', 'codex'), missing('claude_code', 'claude')]),
            ],
            install_cli_tool: ok(null),
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      const ended = (id, status) =>
        p.page.evaluate((end) => window.__TOLLVANE__.event('launch://terminal-run-ended', end), {
          target_id: id,
          kind: 'install',
          status,
        });
      const install = async (id) => {
        await p.page.click(testid(`target-${id}`));
        await p.page.click(testid('action-primary'));
        await p.until('the wait', () => document.querySelector('[data-testid=action-cancel-wait]'));
      };
      const messages = (tone) =>
        p.page.$$eval(`[data-testid=activity-entry][data-tone=${tone}] [data-testid=activity-message]`, (els) =>
          els.map((e) => e.textContent),
        );
      // An installation that ends well: the list shows it installed, and the log says so.
      await install('codex_cli');
      await ended('codex_cli', 0);
      await waitText(p, testid('live-message'), words.installed);
      await p.page.click(testid('nav-activity'));
      same((await messages('ok'))[0], words.installed, `the end under Succeeded in ${place}`);
      // No problem yet: the filter says that nothing matches it, not that nothing happened.
      await p.page.click(testid('filter-bad'));
      await waitText(p, testid('activity-empty'), words.noMatch);
      same(await p.page.evaluate(sidewaysFaults), [], `activity view in ${place}`);
      await p.shot();
      await p.page.click(testid('activity-clear'));
      await waitText(p, testid('activity-empty'), words.empty);
      // An installation that fails while the user watches its terminal: the
      // status bar says so when they come back, for as long as any message.
      await p.page.click(testid('nav-tools'));
      await install('claude_code');
      await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await ended('claude_code', 1);
      await waitText(p, testid('live-message'), words.installEnded);
      await p.page.clock.runFor(30_000);
      same(await text(p, testid('live-message')), words.installEnded, `the message while away in ${place}`);
      await p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await p.page.clock.runFor(9_000);
      same(await text(p, testid('live-message')), words.installEnded, `the message 9 s after coming back in ${place}`);
      await p.page.clock.runFor(1_000);
      await waitText(p, testid('live-message'), '');
      await p.page.click(testid('nav-activity'));
      same(await messages('bad'), [words.installEnded], `the failure under Problems in ${place}`);
      await p.finish();
      await p.context.close();
    });
  });

  test('wording: the project picker says in words why a folder inside .git was refused', async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const words = TEXTS[code];
      const p = await open(browser, `wording-picker-${place}`, {
        path: '/?view=tools&target=codex_cli',
        viewport,
        config: {
          answers: signedIn({
            list_targets: ok([tool('codex_cli', 'codex')]),
            pick_project_directory: [
              { ok: false, value: { code: 'project_in_git_folder' } },
              ok({ path: '/home/ada/app', name: 'app', is_git: true }),
            ],
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await p.page.click(testid('action-primary'));
      await p.until('the picker', () => document.querySelector('[data-testid=project-picker]'));
      await p.page.click(testid('picker-add'));
      await p.until('the refusal', () => document.querySelector('[data-testid=picker-refused]'));
      same(await text(p, testid('picker-refused')), words.gitRefused, `the refusal in the picker in ${place}`);
      same(await text(p, testid('live-message')), words.addFailed + words.gitRefused, `the status bar in ${place}`);
      same(await p.page.evaluate(clippedParts, testid('picker-refused')), [], `the refusal in sight in ${place}`);
      await p.shot();
      // The next choice is taken, and the refusal goes.
      await p.page.click(testid('picker-add'));
      await p.until('the project', () => document.querySelector('[data-testid=picker-project]'));
      same(await p.page.locator(testid('picker-refused')).count(), 0, `the refusal after a good choice in ${place}`);
      await p.finish();
      await p.context.close();
    });
  });

  test('wording: the AI help speaks of failed checks only when one failed, and its hint goes with its view', async (browser) => {
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const words = TEXTS[code];
      const p = await open(browser, `wording-ask-${place}`, {
        path: '/?view=tools&target=codex_cli',
        viewport,
        config: {
          answers: signedIn({
            list_targets: ok([tool('codex_cli', 'codex')]),
            target_diagnostics: [
              ok({ version: 1, status: 'warn', checks: CHECKS_WARNED }),
              ok({ version: 1, status: 'fail', checks: CHECKS_FAILED }),
            ],
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      const hint = testid('diagnostics-ask-hint');
      const ask = testid('diagnostics-ask');
      for (const [expected, intro] of [
        [words.hintNoFailure, words.introNoFailure],
        [words.hintFailed, words.introFailed],
      ]) {
        await p.page.click(testid('action-diagnose'));
        await p.until('the report', () => document.querySelector('[data-testid=diagnostics-ask]:not([disabled])'));
        same(await p.page.getAttribute(ask, 'title'), null, `no title of the web view's own in ${place}`);
        same([await p.page.isVisible(hint), await text(p, hint)], [true, expected], `hint in ${place}`);
        await p.page.locator(hint).scrollIntoViewIfNeeded();
        same(await p.page.evaluate(clippedParts, hint), [], `hint in sight in ${place}`);
        await p.page.hover(ask);
        if (expected === words.hintFailed) await p.shot();
        // A view changed from the keyboard while the pointer rests on the button.
        await p.page.keyboard.press('Control+1');
        await p.until('the overview', () => document.querySelector('[data-testid=view-overview]:not([hidden])'));
        same(await p.page.locator(hint).count(), 0, `hint after the view changed in ${place}`);
        await p.page.keyboard.press('Control+2');
        await p.until('the tools view', () => document.querySelector('[data-testid=diagnostics-ask]'));
        await p.page.click(ask);
        await p.until('the chat', () => document.querySelector('[data-testid=chat-intro]'));
        same(await text(p, testid('chat-intro')), intro, `chat intro in ${place}`);
        await p.page.click(testid('chat-back'));
        await p.until('the tools view', () => document.querySelector('[data-testid=action-diagnose]'));
      }
      await p.finish();
      await p.context.close();
    });
  });

  test('activity: only a failure of what the user asked for is listed under Problems', async (browser) => {
    const p = await open(browser, 'activity-problems', {
      path: '/?view=tools&target=codex_cli',
      config: {
        answers: signedIn({
          list_targets: ok([tool('codex_cli', 'codex'), tool('claude_code', 'claude')]),
          target_diagnostics: ok({ version: 1, status: 'warn', checks: CHECKS_WARNED }),
          benchmark_catalog: ok(CATALOG),
          pick_project_directory: ok({ path: '/home/ada/project', name: 'project', is_git: true }),
          benchmark_run: [{ ok: false, value: { code: 'benchmark_git' } }],
        }),
      },
    });
    await p.page.click(testid('action-diagnose'));
    await p.until('the report', () => document.querySelector('[data-testid=diagnostics]'));
    await p.page.click(testid('nav-benchmark'));
    await fillBenchmarkForm(p);
    await p.page.click(testid('bm-run'));
    await p.until('the failed run', () => document.querySelector('[data-testid=bm-form-error]'));
    await p.page.click(testid('nav-activity'));
    const shown = () => p.page.$$eval('[data-testid=activity-message]', (els) => els.map((e) => e.textContent));
    await p.page.click(testid('filter-bad'));
    same(await shown(), ['The benchmark failed: Git failed while preparing the benchmark.'], 'problems');
    await p.page.click(testid('filter-all'));
    same(
      await shown(),
      [
        'The benchmark failed: Git failed while preparing the benchmark.',
        'Benchmark of 2 combinations started.',
        'Diagnosis of Codex CLI: Warnings.',
        'Found 2 installed tools.',
        'Signed in as ada.',
      ],
      'everything',
    );
    await p.shot();
    await p.finish();
  });
}
