// Chromium cases of the tools view, the overview, the status bar and the
// connect-all run, registered into run.mjs's list.

const supported = (id, action, extra = {}) => ({
  id,
  label_key: `targets.${id}.name`,
  platforms: ['windows', 'macos', 'linux'],
  support_state: 'supported',
  protocol_family: 'open_ai_compatible',
  action,
  installed: true,
  configured: false,
  launchable: false,
  installs_itself: false,
  requires_install: false,
  ...extra,
});
const cliRow = (id, tool, extra = {}) =>
  supported(id, { kind: 'cli', tool }, { launchable: true, installs_itself: true, requires_install: true, ...extra });

// One target of each action kind, plus the rows that are never shown.
export const TARGETS = [
  cliRow('claude_code', 'claude', { protocol_family: 'anthropic' }),
  cliRow('codex_cli', 'codex', { installed: false, launchable: false, protocol_family: 'open_ai_responses' }),
  supported('deepseek_harness', { kind: 'web_agent', agent: 'deepseek_harness' }, { installs_itself: true }),
  supported('claude_desktop', { kind: 'desktop_config', client: 'claude', installer: 'claude_desktop' }),
  supported(
    'codex_desktop',
    { kind: 'desktop_config', client: 'codex', installer: null },
    { configured: true, launchable: true, protocol_family: 'open_ai_responses' },
  ),
  supported('cherry_studio', { kind: 'provider_import', client: 'cherry_studio' }, { installed: false }),
  supported('chatbox', { kind: 'manual_provider', installer: 'chatbox' }, { installed: false }),
  supported('hermes_agent', { kind: 'guide', slug: 'hermes-agent' }, { installed: false }),
  supported(
    'lobe_hub',
    { kind: 'unsupported', reason: 'coming_soon' },
    { support_state: 'unsupported', installed: false },
  ),
  supported('vscode', { kind: 'deep_link', adapter: 'vscode' }),
  supported('open_webui', { kind: 'cli', tool: 'open_webui' }),
];

const OVERVIEW = {
  range_days: 30,
  balance_usd: 12.5,
  totals: { spend_usd: 7, requests: 1234, tokens: 3_400_000 },
  trend: [1, 2, 0, 0.5, 1, 0, 2, 0.5].map((spend_usd, i) => ({ date: `2026-03-0${i + 1}`, spend_usd })),
  top_models: [
    { name: 'model-a', spend_usd: 5 },
    { name: 'model-b', spend_usd: 2 },
  ],
  recent: [{ model: 'model-a', created_at: 1772928000, spend_usd: 0.01, prompt_tokens: 1000, completion_tokens: 500 }],
};

export function registerTargetCases({ test, open, signedIn, ok, fail, same, check }) {
  const testid = (id) => `[data-testid=${id}]`;
  const page = async (browser, name, extra = {}, config = {}, path = '/?view=tools') => {
    const p = await open(browser, name, {
      path,
      config: { answers: signedIn({ list_targets: ok(TARGETS), account_overview: ok(OVERVIEW), ...extra }), ...config },
    });
    await p.until('the rail', () => document.querySelector('[data-testid=nav-tools]'));
    return p;
  };
  const groups = (p) =>
    p.page.$$eval('[data-testid=target-list] > section', (sections) =>
      sections.map((s) => [
        s.dataset.testid.slice('group-'.length),
        [...s.querySelectorAll('li')].map((li) => li.dataset.testid.slice('target-'.length)),
      ]),
    );

  test('tools view: skeleton, grouping by category and by state, and the rows never shown', async (browser) => {
    const p = await page(browser, 'tools-groups', {}, { hold: ['list_targets'] });
    await p.until('the skeleton', () => document.querySelector('[data-testid=target-skeleton]'));
    same(await p.page.locator('.skeleton-row').count(), 14, 'placeholder rows');
    // The answer replaces the placeholders in one update of the page: every
    // shown row and the detail at once, not row by row over later tasks.
    const firstUpdate = await p.page.evaluate(
      (list) =>
        new Promise((done) => {
          const watch = new MutationObserver(() => {
            const rows = document.querySelectorAll('.target-row').length;
            if (rows === 0) return;
            watch.disconnect();
            const shown = (id) => document.querySelector(`[data-testid=${id}]`) !== null;
            done({ rows, detail: shown('target-detail'), placeholders: shown('target-skeleton') });
          });
          watch.observe(document.body, { childList: true, subtree: true });
          window.__fake.releaseHeld('list_targets', { ok: true, value: list });
        }),
      TARGETS,
    );
    same(firstUpdate, { rows: 9, detail: true, placeholders: false }, 'the list in one update');
    same(
      await groups(p),
      [
        ['coding', ['claude_code', 'codex_cli']],
        ['agent', ['deepseek_harness', 'hermes_agent']],
        ['chat', ['claude_desktop', 'codex_desktop', 'cherry_studio', 'chatbox', 'lobe_hub']],
      ],
      'category groups',
    );
    same(await p.page.textContent(`${testid('target-deepseek_harness')} .badge.new`), 'New', 'the new badge');
    await p.page.click(testid('group-by-state'));
    same(
      await groups(p),
      [
        ['configured', ['codex_desktop']],
        ['unconfigured', ['claude_desktop']],
        ['installed', ['claude_code', 'deepseek_harness']],
        ['available', ['cherry_studio', 'chatbox', 'hermes_agent']],
        ['coming_soon', ['lobe_hub']],
        ['missing', ['codex_cli']],
      ],
      'state groups',
    );
    // The scan counts shown targets that are supported, leaving out vscode and open_webui.
    same(await p.page.textContent(testid('live-message')), 'Found 4 installed tools.', 'scanned count');
    await p.shot();
    await p.finish();
  });

  test('tools view: search, favourites kept across a reload, detail fallback', async (browser) => {
    const p = await page(browser, 'tools-search');
    await p.until('the list', () => document.querySelector('[data-testid=target-list]'));
    await p.page.fill('#rail-search', 'CLAUDE');
    same(
      await groups(p),
      [
        ['coding', ['claude_code']],
        ['chat', ['claude_desktop']],
      ],
      'search by name',
    );
    same(await p.page.textContent(`${testid('target-claude_code')} mark`), 'Claude', 'emphasis');
    await p.page.fill('#rail-search', 'anthropic');
    same(
      (await groups(p)).flatMap(([, ids]) => ids),
      ['claude_code', 'claude_desktop'],
      'search by description',
    );
    same(await p.page.locator(`${testid('target-claude_code')} mark`).count(), 0, 'no emphasis in the name');
    await p.page.fill('#rail-search', 'zzz');
    await p.until('no match', () => document.querySelector('[data-testid=targets-no-match]'));
    await p.page.click(`${testid('targets-no-match')} button`);
    same(await p.page.inputValue('#rail-search'), '', 'search cleared');
    await p.page.click(testid('favorite-hermes_agent'));
    await p.page.click(testid('favorite-codex_desktop'));
    same((await groups(p))[0], ['favorite', ['codex_desktop', 'hermes_agent']], 'favourites first');
    same(
      await p.page.evaluate(() => localStorage.getItem('tollvane.connect.favorite-targets.v1')),
      '["codex_desktop","hermes_agent"]',
      'stored favourites',
    );
    await p.page.click(`${testid('target-chatbox')} .target-select`);
    await p.until('the chatbox detail', () =>
      document.querySelector('[data-testid=target-detail][data-target=chatbox]'),
    );
    await p.page.reload();
    await p.until('the list after reload', () => document.querySelector('[data-testid=target-list]'));
    same((await groups(p))[0], ['favorite', ['codex_desktop', 'hermes_agent']], 'favourites after reload');
    same(await p.page.getAttribute(testid('target-detail'), 'data-target'), 'chatbox', 'selection kept in the address');
    await p.shot();
    await p.finish();
    // A selected target that is not listed falls back to the first.
    const q = await page(browser, 'tools-fallback', {}, {}, '/?view=tools&target=aider');
    await q.until('the detail', () => document.querySelector('[data-testid=target-detail]'));
    same(await q.page.getAttribute(testid('target-detail'), 'data-target'), 'claude_code', 'fallback');
    await q.finish();
  });

  test('tools view: a row follows its favourite, the search and the language', async (browser) => {
    const p = await page(browser, 'tools-row-texts');
    await p.until('the list', () => document.querySelector('[data-testid=target-list]'));
    const star = testid('favorite-claude_code');
    same(await p.page.getAttribute(star, 'aria-label'), 'Add Claude Code to favourites', 'star label');
    same(
      await p.page.getAttribute(`${testid('target-claude_code')} .target-icon`, 'data-state'),
      'installed',
      'the icon carries its state',
    );
    await p.page.click(star);
    await p.until('the star pressed', (s) => document.querySelector(s).getAttribute('aria-pressed') === 'true', star);
    same(await p.page.getAttribute(star, 'aria-label'), 'Remove Claude Code from favourites', 'pressed star label');
    await p.page.fill('#rail-search', 'code');
    same(await p.page.textContent(`${testid('target-claude_code')} mark`), 'Code', 'emphasis');
    await p.page.selectOption(testid('language-menu'), 'fr');
    await p.until('the page in French', () => document.documentElement.lang === 'fr');
    same(await p.page.getAttribute(star, 'aria-label'), 'Retirer Claude Code des favoris', 'star label in French');
    await p.page.fill('#rail-search', 'deep');
    same(await p.page.textContent(`${testid('target-deepseek_harness')} .badge.new`), 'Nouveau', 'badge in French');
    await p.finish();
  });

  test('tools view: rows out of sight are complete, searchable and reached from the keyboard', async (browser) => {
    // Every shown known target, each as one of the rows above: more rows than the list shows at once.
    const ids = [
      'aider',
      'cline_cli',
      'continue_cli',
      'copilot_cli',
      'crush_cli',
      'droid_cli',
      'forge_cli',
      'goose_cli',
    ];
    const many = [...TARGETS, ...ids.map((id) => ({ ...TARGETS[0], id, label_key: `targets.${id}.name` }))];
    const p = await page(browser, 'tools-out-of-sight', { list_targets: ok(many) });
    await p.until('the list', () => document.querySelector('[data-testid=target-list]'));
    const last = await p.page.evaluate(() => {
      const rows = [...document.querySelectorAll('.target-row')];
      const rail = document.querySelector('.tool-rail').getBoundingClientRect();
      const row = rows.at(-1);
      return {
        count: rows.length,
        id: row.dataset.id,
        name: row.textContent,
        below: row.getBoundingClientRect().top > rail.bottom,
      };
    });
    same(
      last,
      { count: 17, id: 'lobe_hub', name: 'LHLobeHubComing soon☆', below: true },
      'the last row, below the list',
    );
    // Tab from the row above it moves the focus onto it and scrolls it into sight (to the list's foot, give or
    // take a fraction of a pixel), where it takes the pointer.
    await p.page.focus(`${testid('target-chatbox')} .favorite`);
    await p.page.keyboard.press('Tab');
    same(
      await p.page.evaluate(() => document.activeElement.closest('.target-row')?.dataset.id),
      'lobe_hub',
      'the focus on the last row',
    );
    const hit = await p.page.evaluate(() => {
      const box = document.querySelector('[data-testid=target-lobe_hub] .target-select').getBoundingClientRect();
      const rail = document.querySelector('.tool-rail').getBoundingClientRect();
      const at = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return {
        inSight: box.top >= rail.top && box.bottom <= rail.bottom + 1 && box.height > 0,
        row: at?.closest('.target-row')?.dataset.id,
      };
    });
    same(hit, { inSight: true, row: 'lobe_hub' }, 'the last row in sight and under the pointer');
    await p.page.keyboard.press('Enter');
    await p.until(
      'its detail',
      () => document.querySelector('[data-testid=target-detail]')?.dataset.target === 'lobe_hub',
    );
    await p.page.fill('#rail-search', 'lobe');
    same(
      (await groups(p)).flatMap(([, rows]) => rows),
      ['lobe_hub'],
      'found by the search',
    );
    await p.finish();
  });

  test('tools view: the detail pane of each kind of target', async (browser) => {
    const p = await page(browser, 'tools-detail');
    await p.until('the list', () => document.querySelector('[data-testid=target-list]'));
    const rows = [
      ['claude_code', 'Terminal launch', 'Installed', ['Terminal', 'Credentials', 'Official download', 'Base URL']],
      ['deepseek_harness', 'Web agent', 'Installed', ['Web address', 'Credentials', 'Official source', 'Base URL']],
      ['claude_desktop', 'Desktop configuration', 'Not connected', ['Official download', 'Base URL']],
      ['cherry_studio', 'Import link', 'Available', ['Import link', 'Grant lifetime', 'Official source']],
      ['chatbox', 'Manual setup', 'Available', ['Official source', 'Base URL']],
      ['hermes_agent', 'Guide', 'Available', ['Guide', 'Official source', 'Base URL']],
      ['lobe_hub', 'Coming soon', 'Coming soon', null],
    ];
    for (const [id, mechanism, state, labels] of rows) {
      await p.page.click(`${testid(`target-${id}`)} .target-select`);
      await p.until(`the ${id} detail`, (x) => document.querySelector(`[data-target=${x}]`), id);
      same(await p.page.textContent(testid('detail-mechanism')), mechanism, `${id} mechanism`);
      same(await p.page.textContent(testid('detail-state')), state, `${id} state`);
      const shown = await p.page.$$eval('[data-testid=detail-configuration] dt', (dts) =>
        dts.map((d) => d.textContent),
      );
      same(shown, labels ? [...labels, 'Protocol'] : [], `${id} configuration`);
    }
    await p.page.click(`${testid('target-deepseek_harness')} .target-select`);
    await p.until('the agent', () => document.querySelector('[data-target=deepseek_harness]'));
    check(
      (await p.page.textContent(testid('detail-configuration'))).includes('http://127.0.0.1:3080'),
      'the agent address',
    );
    same(await p.page.textContent(testid('base-url')), 'https://api.tollvane.test/v1', 'base URL');
    await p.shot();
    await p.finish();
  });

  test('a language change rewrites the status bar message and the lists of names', async (browser) => {
    // Made in Russian at start-up: the scan's message and the overview's names.
    const p = await page(browser, 'language-change', {}, { storage: { 'tollvane.connect.language': 'ru' } }, '/');
    await p.until('the guide card', () => document.querySelector('[data-testid=card-guide]'));
    await p.until('the scan message', () => document.querySelector('[data-testid=live-message]').textContent !== '');
    const rows = [
      ['ru', 'Найдено установленных инструментов: 4.', 'Cherry Studio, Chatbox и Hermes Agent'],
      ['en', 'Found 4 installed tools.', 'Cherry Studio, Chatbox, and Hermes Agent'],
      ['ja', 'インストール済みのツールが 4 個見つかりました。', 'Cherry Studio、Chatbox、Hermes Agent'],
      ['fr', '4 outils installés trouvés.', 'Cherry Studio, Chatbox et Hermes Agent'],
    ];
    for (const [code, message, names] of rows) {
      await p.page.selectOption(testid('language-menu'), code);
      await p.until(`the page in ${code}`, (c) => document.documentElement.lang === c, code);
      same(await p.page.textContent(testid('live-message')), message, `status bar in ${code}`);
      same(await p.page.textContent(`${testid('card-guide')} p`), names, `guide names in ${code}`);
    }
    await p.finish();
  });

  test('overview: figures, trend chart, pending cards, quick launch and the pending mark', async (browser) => {
    const p = await page(browser, 'overview', {}, {}, '/');
    await p.until('the cards', () => document.querySelector('[data-testid=card-auto]'));
    same(await p.page.textContent(testid('figure-connections')), '1 connected', 'connections');
    same(await p.page.textContent(testid('figure-balance')), '$12.50', 'balance');
    // Auto-connect and the guide card.
    same(await p.page.textContent(testid('figure-pending')), '2', 'pending');
    same(await p.page.textContent(`${testid('card-auto')} p`), 'Claude Desktop', 'auto-connectable names');
    same(
      await p.page.textContent(`${testid('card-guide')} p`),
      'Cherry Studio, Chatbox, and Hermes Agent',
      'guide names',
    );
    same(
      await p.page.$$eval('[data-testid=quick-launch] li', (lis) => lis.map((li) => li.dataset.testid)),
      ['quick-claude_code', 'quick-deepseek_harness', 'quick-codex_desktop'],
      'quick launch',
    );
    same(await p.page.textContent(`${testid('quick-claude_code')} .dim`), 'Opens in System default', 'terminal line');
    check(await p.page.locator(`${testid('nav-overview')} .pending-dot`).count(), 'the overview carries the mark');
    // The last eight days: the chart draws them all, the strip the last seven.
    const points = await p.page.getAttribute(testid('trend-line'), 'points');
    same(points.split(' ')[0], '4,63', 'first point');
    same(points.split(' ').at(-1), '636,92.5', 'last point');
    same(points.split(' ').length, 8, 'points');
    const bars = await p.page.$$eval('[data-testid=week-bar]', (b) => b.map((x) => [x.style.height, x.title]));
    same(bars.length, 7, 'strip bars');
    same(bars[0], ['16px', '3/2: $2.00'], 'first bar');
    same(bars[1], ['2px', '3/3: $0.00'], 'a day without spend');
    await p.page.focus('[data-testid=trend-chart] [role=slider]');
    await p.page.keyboard.press('ArrowLeft');
    same(await p.page.textContent(testid('trend-tip')), '3/7 · $2.00', 'tooltip after moving left');
    await p.page.click(`${testid('card-guide')} button`);
    await p.until('the tools view by state', () => document.querySelector('[data-testid=group-available]'));
    await p.page.click(testid('nav-overview'));
    await p.until('the overview', () => document.querySelector('[data-testid=card-auto]'));
    await p.shot();
    await p.finish();
  });

  test('overview: connect-all with one failure', async (browser) => {
    const second = supported('codex_desktop', { kind: 'desktop_config', client: 'codex', installer: null });
    const list = [...TARGETS.filter((x) => x.id !== 'codex_desktop'), second];
    const configured = list.map((x) => (x.id === 'codex_desktop' ? { ...x, configured: true } : x));
    const p = await page(
      browser,
      'connect-all',
      {
        list_targets: [ok(list), ok(configured)],
        desktop_configure: [fail('not_signed_in'), ok(null)],
      },
      {},
      '/',
    );
    await p.until('the connect-all button', () => document.querySelector('[data-testid=connect-all]'));
    same(await p.page.textContent(`${testid('card-auto')} strong`), '2 tools can be connected automatically', 'card');
    await p.page.click(testid('connect-all'));
    await p.until('the finished run', () => !document.querySelector('[data-testid=batch-done]')?.disabled);
    same(
      await p.page.evaluate(() => window.__fake.callsOf('desktop_configure').map((c) => c.args.client)),
      ['claude', 'codex'],
      'configured clients',
    );
    same(
      await p.page.$$eval('.batch-rows li', (lis) => lis.map((li) => [li.dataset.testid, li.dataset.status])),
      [
        ['batch-claude_desktop', 'failed'],
        ['batch-codex_desktop', 'ok'],
      ],
      'statuses',
    );
    same(await p.page.textContent(`${testid('batch-failed')} p`), '1 failed: Claude Desktop', 'failure summary');
    // The list reloaded after the run shows the configured target connected.
    await p.until(
      'the reloaded list',
      () => document.querySelector('[data-testid=figure-connections]')?.textContent === '1 connected',
    );
    await p.shot();
    await p.page.keyboard.press('Escape');
    await p.until('the dialog closed', () => !document.querySelector('[data-testid=batch-dialog]'));
    await p.until('the failed card', () => document.querySelector('[data-testid=card-failed-claude_desktop]'));
    await p.page.click(`${testid('card-failed-claude_desktop')} button`);
    await p.until('the tools view', () =>
      document.querySelector('[data-testid=target-detail][data-target=claude_desktop]'),
    );
    await p.finish();
  });
}
