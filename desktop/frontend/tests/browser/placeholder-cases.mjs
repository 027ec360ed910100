// Chromium case of the texts that take values: every view, in English and in
// Japanese, in states that show such texts (a failed installation and a tool
// that failed in its terminal with their exit statuses, a connect-all run
// with a failure, an update offer, a running and a finished benchmark, the
// activity log and its problems, the dialogs), shows no "{name}" left
// unfilled, on the page or in its labels and tooltips.

import { CATALOG, cli, fillBenchmarkForm, progress, RUN_UUID, result } from './benchmark-fixtures.mjs';

const RUN_ENDED = 'launch://terminal-run-ended';

// In the page: every "{name}" in the shown text and in the labels, tooltips
// and placeholders of every element, each with where it is.
function unfilled() {
  const found = [];
  const placeholder = /\{[A-Za-z_][A-Za-z0-9_]*\}/g;
  for (const m of document.body.innerText.matchAll(placeholder)) {
    const text = document.body.innerText;
    found.push(`${m[0]} in "${text.slice(Math.max(0, m.index - 40), m.index + 40).replace(/\s+/g, ' ')}"`);
  }
  for (const el of document.querySelectorAll('*')) {
    for (const attribute of ['aria-label', 'title', 'placeholder', 'aria-valuetext', 'alt']) {
      const value = el.getAttribute(attribute);
      if (value && placeholder.test(value)) found.push(`${attribute} "${value}"`);
      placeholder.lastIndex = 0;
    }
  }
  return found;
}

const desktop = (id, client) => ({
  ...cli(id, client),
  action: { kind: 'desktop_config', client, installer: null },
  launchable: false,
  requires_install: false,
});
const guide = (id, slug) => ({ ...cli(id, slug), action: { kind: 'guide', slug }, installed: false });

const TARGETS = [
  cli('claude_code', 'claude', { installs_itself: true }),
  cli('codex_cli', 'codex', { installed: false, launchable: false, installs_itself: true }),
  desktop('claude_desktop', 'claude'),
  guide('hermes_agent', 'hermes-agent'),
];

const OVERVIEW = {
  range_days: 30,
  balance_usd: 12.5,
  totals: { spend_usd: 7, requests: 1234, tokens: 3_400_000 },
  trend: [1, 2, 0, 0.5].map((spend_usd, i) => ({ date: `2026-03-0${i + 1}`, spend_usd })),
  top_models: [{ name: 'model-a', spend_usd: 5 }],
  recent: [{ model: 'model-a', created_at: 1772928000, spend_usd: 0.01, prompt_tokens: 1000, completion_tokens: 500 }],
};

export function registerPlaceholderCases({ test, open, signedIn, ok, fail, same, eachRow }) {
  const testid = (id) => `[data-testid=${id}]`;

  test('placeholders: no view shows a text with a value left unfilled, in English and Japanese', async (browser) => {
    await eachRow(['en', 'ja'], async (code) => {
      const p = await open(browser, `placeholders-${code}`, {
        path: '/?view=overview&target=codex_cli',
        config: {
          answers: signedIn({
            list_targets: ok(TARGETS),
            account_overview: ok(OVERVIEW),
            install_cli_tool: ok(null),
            configure_and_open_cli: ok(null),
            desktop_configure: fail('not_signed_in'),
            'plugin:updater|check': ok({ rid: 1, version: '0.29.0', currentVersion: '0.28.8', date: '', body: '' }),
            update_release_notes: ok(''),
            benchmark_catalog: ok(CATALOG),
            pick_project_directory: ok({ path: '/home/ada/project', name: 'project', is_git: true }),
          }),
          hold: ['benchmark_run'],
          storage: {
            'tollvane.connect.language': code,
            'tollvane.connect.projects.v1': JSON.stringify([{ path: '/home/ada/app', name: 'app', isGit: true }]),
          },
        },
      });
      const nothingUnfilled = async (where) => same(await p.page.evaluate(unfilled), [], `${where} in ${code}`);
      const view = async (name) => {
        await p.page.click(testid(`nav-${name}`));
        await p.until(`the ${name} view`, (v) => document.querySelector(`[data-testid=view-${v}]:not([hidden])`), name);
      };
      const emit = (name, payload) => p.page.evaluate(([n, v]) => window.__TOLLVANE__.event(n, v), [name, payload]);

      // The update offer, its dialog over the overview's card.
      await p.until('the update card', () => document.querySelector('[data-testid=card-update]'));
      await p.until('the update dialog', () => document.querySelector('[data-testid=update-dialog]'));
      await nothingUnfilled('the update offer');
      await p.page.click(testid('update-later'));

      // An installation that fails in its terminal, and a tool that fails in its.
      await view('tools');
      await p.until('the detail', () => document.querySelector('[data-testid=target-detail]'));
      await p.page.click(testid('action-primary'));
      await p.until('the installation', () => window.__fake.calls().includes('install_cli_tool'));
      await p.until('the wait', () => document.querySelector('[data-testid=action-cancel-wait]'));
      await emit(RUN_ENDED, { target_id: 'codex_cli', kind: 'install', status: 1 });
      await p.until('the failed installation', () => document.querySelector('[data-testid=action-failure]'));
      await nothingUnfilled('the failed installation');
      await p.page.click(testid('target-claude_code'));
      await p.page.click(testid('action-primary'));
      await p.until('the project picker', () => document.querySelector('[data-testid=project-picker]'));
      await nothingUnfilled('the project picker');
      await p.page.click(testid('picker-project'));
      await p.until('the launch', () => window.__fake.calls().includes('configure_and_open_cli'));
      await p.until('the launch started', () => document.querySelector('[data-testid=live-message]').textContent);
      await emit(RUN_ENDED, { target_id: 'claude_code', kind: 'open', status: 2 });
      await p.until('the failed run', () => document.querySelector('[data-testid=action-failure]'));
      await nothingUnfilled('the tool that failed in its terminal');

      // The overview's cards, and a connect-all run that fails.
      await view('overview');
      await p.until('the failed cards', () => document.querySelectorAll('[data-testid^=card-failed-]').length === 2);
      await p.until('the usage', () => document.querySelector('[data-testid=trend-chart]'));
      await p.shot();
      await nothingUnfilled('the overview');
      await p.page.click(testid('connect-all'));
      await p.until('the failed run', () => document.querySelector('[data-testid=batch-failed]'));
      await nothingUnfilled('the connect-all dialog');
      await p.page.click(testid('batch-done'));

      // A benchmark while it runs, and its results.
      await view('benchmark');
      await fillBenchmarkForm(p);
      await p.page.click(testid('bm-run'));
      await p.until('the progress', () => document.querySelector('[data-testid=bm-progress]'));
      const runId = await p.page.evaluate(() => window.__fake.callsOf('benchmark_run')[0].args.request.run_id);
      await emit(
        'benchmark://progress',
        progress(runId, 0, 'codex', 'gpt-5.2-codex', {
          budget_elapsed_ms: 20_000,
          diff_truncated: true,
          changed_files: 2,
          additions: 10,
          deletions: 3,
          activity: {
            supported: true,
            last_kind: 'read',
            last_activity_ms: 15_000,
            entries: [
              { kind: 'read', detail: 'parser/lex.go', status: 'running', started_ms: 12_000, updated_ms: 15_000 },
            ],
            counts: { analysis: 1, reads: 2, searches: 1, edits: 1, commands: 1, tools: 1 },
          },
        }),
      );
      await p.until('the record', () => document.querySelector('[data-testid=bm-row-0] [data-testid=bm-elapsed]'));
      await p.page.evaluate(() => {
        for (const details of document.querySelectorAll('[data-testid=bm-progress] details')) details.open = true;
      });
      await nothingUnfilled('the benchmark running');
      await p.page.evaluate((outcome) => window.__fake.releaseHeld('benchmark_run', { ok: true, value: outcome }), {
        run_id: RUN_UUID,
        revision: '3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39',
        grader: 'go test ./...',
        uploadable: false,
        results: [result('codex', 'gpt-5.2-codex')],
      });
      await p.until('the results', () => document.querySelector('[data-testid=bm-results]'));
      await nothingUnfilled('the benchmark results');

      // The log of all of it, whole and its problems; the settings.
      await view('activity');
      await nothingUnfilled('the activity log');
      await p.page.click(testid('filter-bad'));
      await nothingUnfilled('the problems');
      await view('settings');
      await nothingUnfilled('the settings');
      await p.finish();
      await p.context.close();
    });
  });
}
