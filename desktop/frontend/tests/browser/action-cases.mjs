// Chromium cases of a target's actions: the install wait and its time-out,
// the project picker, the import consent, an answer that arrives after a
// sign-out, and a diagnosis with its report and the streamed AI chat.

export function registerActionCases({ test, open, signedIn, ok, fail, same, check, called }) {
  const testid = (id) => `[data-testid=${id}]`;
  const waitText = (p, id, expected) =>
    p.until(`${id} to read ${expected}`, ([sel, want]) => document.querySelector(sel)?.textContent.trim() === want, [
      testid(id),
      expected,
    ]);
  const opIs = (p, op) =>
    p.until(
      `the operation ${op}`,
      (want) => document.querySelector('[data-testid=target-actions]')?.dataset.op === want,
      op,
    );

  const cliTarget = (facts = {}) => ({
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
    ...facts,
  });
  const CHATBOX = {
    id: 'chatbox',
    label_key: 'targets.chatbox.name',
    support_state: 'supported',
    protocol_family: 'open_ai_compatible',
    action: { kind: 'provider_import', client: 'chatbox' },
    installed: true,
    configured: false,
    launchable: false,
    installs_itself: false,
    requires_install: true,
  };
  const PROJECTS = JSON.stringify([
    { path: '/home/ada/alpha', name: 'alpha', isGit: true },
    { path: '/home/ada/beta', name: 'beta', isGit: false },
  ]);
  const toolsOf = (id) => ({ path: `/?view=tools&target=${id}` });

  test('the action row for each state of a target', async (browser) => {
    const row = (id, action, facts) => ({
      id,
      label_key: `targets.${id}.name`,
      support_state: 'supported',
      action,
      installed: true,
      configured: false,
      launchable: false,
      installs_itself: false,
      requires_install: true,
      ...facts,
    });
    const rows = [
      [
        cliTarget({
          id: 'aider',
          label_key: 'targets.aider.name',
          action: { kind: 'cli', tool: 'aider' },
          installed: false,
          launchable: false,
        }),
        ['Install'],
        // Nothing was started yet: the line says what Install does.
        ['Add a project folder before launching.', 'Not installed yet. Install runs its installer in a terminal.'],
      ],
      [cliTarget(), ['Open', 'Configure', 'Diagnose'], 'Add a project folder before launching.'],
      [
        row(
          'codex_desktop',
          { kind: 'desktop_config', client: 'codex', installer: 'codex_desktop' },
          { configured: true },
        ),
        ['Open', 'Diagnose'],
        null,
      ],
      [
        row('claude_desktop', { kind: 'desktop_config', client: 'claude', installer: 'claude_desktop' }, {}),
        ['Configure', 'Diagnose'],
        null,
      ],
      [
        row('lobe_hub', { kind: 'manual_provider', installer: 'lobe_hub' }, { installed: false }),
        ['Install'],
        'Not installed on this computer yet.',
      ],
      [
        row('pi_cli', { kind: 'template' }, { support_state: 'template' }),
        [],
        'Use the base URL with any OpenAI-compatible client.',
      ],
      [
        row(
          'kimi_code',
          { kind: 'unsupported', reason: 'coming_soon' },
          { support_state: 'unsupported', installed: false },
        ),
        [],
        'Support for this tool is coming soon.',
      ],
    ];
    const p = await open(browser, 'action-rows', {
      path: '/?view=tools',
      config: { answers: signedIn({ list_targets: ok(rows.map(([r]) => r)) }) },
    });
    await p.until('the list', () => document.querySelectorAll('[data-testid=target-list] .target-row').length === 7);
    for (const [target, buttons, line] of rows) {
      await p.page.click(`[data-testid=target-${target.id}] .target-select`);
      await p.until(
        `the row of ${target.id}`,
        (id) => document.querySelector('[data-testid=target-actions]')?.dataset.target === id,
        target.id,
      );
      same(
        await p.page.$$eval('[data-testid=target-actions] > .row:first-child button', (els) =>
          els.map((e) => e.textContent),
        ),
        buttons,
        `buttons of ${target.id}`,
      );
      same(
        await p.page.$$eval('[data-testid=target-actions] p, [data-testid=action-missing] .dim', (els) =>
          els.map((e) => e.textContent),
        ),
        line === null ? [] : [line].flat(),
        `line of ${target.id}`,
      );
    }
    await p.finish();
  });

  test('install wait: a tool still missing after five minutes fails with the time-out', async (browser) => {
    const missing = cliTarget({ installed: false, launchable: false });
    const p = await open(browser, 'install-timeout', {
      ...toolsOf('codex_cli'),
      clock: true,
      config: { answers: signedIn({ list_targets: ok([missing]), install_cli_tool: ok(null) }) },
    });
    await waitText(p, 'action-primary', 'Install');
    await p.page.click(testid('action-primary'));
    await opIs(p, 'installing');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('install_cli_tool')[0].args),
      { tool: 'codex', terminalId: 'system_default', language: 'en' },
      'install arguments',
    );
    await waitText(p, 'action-primary', 'Installing…');
    same(
      await p.page.textContent(`${testid('action-missing')} .dim`),
      'Waiting for the terminal installation to finish…',
      'waiting line',
    );
    const before = await p.count('list_targets');
    await p.page.clock.runFor(298_000);
    check((await p.count('list_targets')) > before + 100, 'the list is reloaded while waiting');
    same(await p.page.getAttribute(testid('target-actions'), 'data-op'), 'installing', 'still waiting at 298 s');
    await p.page.clock.runFor(2_000);
    await opIs(p, 'failed');
    await waitText(p, 'action-failure', 'The installation did not finish in time.');
    const after = await p.count('list_targets');
    await p.page.clock.runFor(20_000);
    same(await p.count('list_targets'), after, 'reloads after the time-out');
    await p.shot();
    await p.finish();
  });

  test('install wait: cancelling stops the reloads', async (browser) => {
    const missing = cliTarget({ installed: false, launchable: false });
    const p = await open(browser, 'install-cancel', {
      ...toolsOf('codex_cli'),
      clock: true,
      config: { answers: signedIn({ list_targets: ok([missing]), install_cli_tool: ok(null) }) },
    });
    await p.page.click(testid('action-primary'));
    await opIs(p, 'installing');
    await p.page.click(testid('action-cancel-wait'));
    await opIs(p, 'idle');
    const loads = await p.count('list_targets');
    await p.page.clock.runFor(400_000);
    same(await p.count('list_targets'), loads, 'reloads after cancelling');
    same(await p.page.textContent(testid('action-rescan')), 'Rescan', 'rescan offered instead');
    await p.finish();
  });

  test('project picker: cancel starts nothing; a chosen folder moves first and the tool starts there', async (browser) => {
    const p = await open(browser, 'project-picker', {
      ...toolsOf('codex_cli'),
      config: {
        answers: signedIn({ list_targets: ok([cliTarget()]), configure_and_open_cli: ok(null) }),
        storage: { 'tollvane.connect.projects.v1': PROJECTS, 'tollvane.connect.terminal': 'windows_terminal' },
      },
    });
    await p.page.click(testid('action-primary'));
    await p.until('the picker', () => document.querySelector('[data-testid=project-picker]'));
    same(await p.page.textContent('#picker-title'), 'Start Codex CLI', 'title');
    same(
      await p.page.$$eval(testid('picker-project'), (els) => els.map((e) => e.textContent)),
      ['alpha/home/ada/alphaGit', 'beta/home/ada/betanot git'],
      'locations',
    );
    await p.page.keyboard.press('Escape');
    await p.until('the picker to close', () => !document.querySelector('[data-testid=project-picker]'));
    await p.page.click(testid('action-primary'));
    await p.page.click(testid('picker-cancel'));
    await p.until('the picker to close', () => !document.querySelector('[data-testid=project-picker]'));
    same(await p.count('configure_and_open_cli'), 0, 'launches after cancelling');

    await p.page.click(testid('action-primary'));
    await p.shot();
    await p.page.click('[data-testid=picker-project][data-path="/home/ada/beta"]');
    await waitText(p, 'live-message', 'Started Codex CLI in the terminal.');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('configure_and_open_cli')[0].args),
      { tool: 'codex', workingDirectory: '/home/ada/beta', terminalId: 'windows_terminal', language: 'en' },
      'launch arguments',
    );
    same(
      await p.page.evaluate(() => JSON.parse(localStorage.getItem('tollvane.connect.projects.v1')).map((x) => x.name)),
      ['beta', 'alpha'],
      'stored order',
    );
    same(await p.page.getAttribute(testid('target-actions'), 'data-op'), 'ready', 'operation');
    await p.finish();
  });

  test('project picker: with no folders, one added there is chosen and launched', async (browser) => {
    const p = await open(browser, 'project-picker-empty', {
      ...toolsOf('codex_cli'),
      config: {
        answers: signedIn({
          list_targets: ok([cliTarget()]),
          configure_and_open_cli: ok(null),
          pick_project_directory: ok({ path: '/srv/repo', name: 'repo', is_git: true }),
        }),
      },
    });
    await waitText(p, 'action-project-hint', 'Add a project folder before launching.');
    await p.page.click(testid('action-primary'));
    await p.until('the empty picker', () => document.querySelector('[data-testid=picker-empty]'));
    await p.page.click(testid('picker-add'));
    await p.page.click('[data-testid=picker-project][data-path="/srv/repo"]');
    await p.until('the launch', called, 'configure_and_open_cli');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('configure_and_open_cli')[0].args.workingDirectory),
      '/srv/repo',
      'folder',
    );
    await p.finish();
  });

  test('import consent: nothing is sent until confirmed; then a grant and the import', async (browser) => {
    const p = await open(browser, 'import-consent', {
      ...toolsOf('chatbox'),
      config: {
        answers: signedIn({
          list_targets: ok([CHATBOX]),
          provider_import_consent_create: ok({ token: '0123456789abcdef0123456789abcdef', expires_in_seconds: 60 }),
          provider_import_open: ok(null),
        }),
        hold: ['provider_import_open'],
      },
    });
    await p.page.click(testid('action-primary'));
    await p.until('the consent dialog', () => document.querySelector('[data-testid=consent-dialog]'));
    same(await p.page.textContent('#consent-title'), 'Connect Chatbox?', 'title');
    await p.page.click(testid('consent-cancel'));
    await p.until('the dialog to close', () => !document.querySelector('[data-testid=consent-dialog]'));
    same(await p.count('provider_import_consent_create'), 0, 'grants after cancelling');

    await p.page.click(testid('action-primary'));
    await p.page.click(testid('consent-confirm'));
    await p.until('the import', called, 'provider_import_open');
    await waitText(p, 'consent-confirm', 'Opening…');
    same(await p.page.isDisabled(testid('consent-cancel')), true, 'cancel while opening');
    await p.page.keyboard.press('Escape');
    await p.page.waitForTimeout(100);
    same(await p.page.locator(testid('consent-dialog')).count(), 1, 'Escape while opening');
    await p.shot();
    same(
      await p.page.evaluate(() => window.__fake.callsOf('provider_import_open')[0].args),
      { client: 'chatbox', consentToken: '0123456789abcdef0123456789abcdef' },
      'import arguments',
    );
    await p.page.evaluate(() => window.__fake.releaseHeld('provider_import_open', { ok: true, value: null }));
    await p.until('the dialog to close', () => !document.querySelector('[data-testid=consent-dialog]'));
    await waitText(p, 'live-message', 'Sent the provider to Chatbox.');
    await opIs(p, 'ready');
    await p.finish();
  });

  test('an answer that arrives after the sign-out changes nothing', async (browser) => {
    const p = await open(browser, 'stale-launch', {
      ...toolsOf('codex_cli'),
      config: {
        answers: signedIn({
          list_targets: ok([cliTarget()]),
          configure_and_open_cli: ok(null),
          auth_logout: ok({ signed_in: false }),
        }),
        hold: ['configure_and_open_cli'],
        storage: { 'tollvane.connect.projects.v1': PROJECTS },
      },
    });
    await p.page.click(testid('action-primary'));
    await p.page.click('[data-testid=picker-project][data-path="/home/ada/alpha"]');
    await p.until('the launch', called, 'configure_and_open_cli');
    await p.page.click(testid('nav-settings'));
    await p.page.click(testid('settings-sign-out'));
    await p.until('the signed-out screen', () =>
      document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
    );
    const live = await p.page.textContent(testid('live-message'));
    await p.page.evaluate(() => window.__fake.releaseHeld('configure_and_open_cli', { ok: true, value: null }));
    await p.page.waitForTimeout(200);
    same(await p.page.textContent(testid('live-message')), live, 'live message after the late answer');
    await p.finish();
  });

  const CHECKS = [
    { section: 'Install', name: 'codex on PATH', status: 'ok', detail: '/usr/bin/codex' },
    { section: 'Install', name: 'version', status: 'warn', detail: '0.9.0', hint: 'update to 1.0' },
    { section: 'Relay', name: 'key', status: 'fail', hint: 'sign in again' },
    { section: 'Install', name: 'config file', status: 'ok' },
  ];

  test('diagnose: the report by section, and Ask AI streaming its answer live', async (browser) => {
    const p = await open(browser, 'diagnose-chat', {
      ...toolsOf('codex_cli'),
      config: {
        answers: signedIn({
          list_targets: ok([cliTarget()]),
          target_diagnostics: ok({ version: 1, status: 'fail', checks: CHECKS }),
          diagnostic_chat_stream: ok(null),
        }),
        hold: ['diagnostic_chat_stream'],
      },
    });
    await p.page.click(testid('action-diagnose'));
    await p.until('the report', () => document.querySelector('[data-testid=diagnostics]'));
    same(
      await p.page.evaluate(() => window.__fake.callsOf('target_diagnostics')[0].args),
      { targetId: 'codex_cli', language: 'en' },
      'diagnostics arguments',
    );
    same(await p.page.textContent(testid('diagnostics-verdict')), 'Problems found', 'verdict');
    same(
      await p.page.$$eval(testid('check-group'), (groups) =>
        groups.map((g) => [
          g.querySelector('h4').textContent,
          [...g.querySelectorAll('[data-testid=check]')].map((c) => c.textContent),
        ]),
      ),
      [
        ['Install', ['✓codex on PATH/usr/bin/codex', '!version0.9.0update to 1.0']],
        ['Relay', ['×keysign in again']],
        ['Install', ['✓config file']],
      ],
      'groups',
    );
    await waitText(p, 'live-message', 'Diagnosis of Codex CLI: Problems found.');
    await p.shot();

    await p.page.click(testid('diagnostics-ask'));
    await p.until('the chat', () => document.querySelector('[data-testid=chat-starter]'));
    same(await p.page.textContent(testid('chat-sponsor')), 'Free answers are limited per day', 'sponsor line');
    await p.page.click(`${testid('chat-prompt')} >> nth=0`);
    same(await p.page.inputValue(testid('chat-input')), 'Which problem should I fix first?', 'prompt filled');
    await p.page.focus(testid('chat-input'));
    await p.page.keyboard.press('Enter');
    await p.until('the stream', called, 'diagnostic_chat_stream');
    await p.until('the thinking line', () => document.querySelector('[data-testid=chat-thinking]'));
    const channel = await p.page.evaluate(() =>
      Number(window.__fake.callsOf('diagnostic_chat_stream')[0].args.onEvent.split(':')[1]),
    );
    const send = (seq, message) =>
      p.page.evaluate(([n, s, m]) => window.__TOLLVANE__.channel(n, s, m), [channel, seq, message]);
    const assistant = () =>
      p.page.$$eval('[data-testid=chat-message][data-role=assistant]', (els) => els.map((e) => e.textContent));
    await send(0, { version: 2, type: 'delta', delta: 'Fix the ' });
    await p.until(
      'the first delta',
      () => document.querySelector('[data-testid=chat-message][data-role=assistant]')?.textContent === 'Fix the ',
    );
    same(await p.page.isDisabled(testid('chat-send')), true, 'send while busy');
    await send(1, { version: 2, type: 'delta', delta: 'relay key first.' });
    await p.until(
      'the second delta',
      () =>
        document.querySelector('[data-testid=chat-message][data-role=assistant]')?.textContent ===
        'Fix the relay key first.',
    );
    await send(2, { version: 2, type: 'done', model: 'deepseek-v4-flash', remaining_today: 7 });
    await p.page.evaluate(() => window.__fake.releaseHeld('diagnostic_chat_stream', { ok: true, value: null }));
    await waitText(p, 'chat-sponsor', '7 answers left today');
    same(await assistant(), ['Fix the relay key first.'], 'answer');
    same(
      await p.page.$$eval('[data-testid=chat-message][data-role=user]', (els) => els.map((e) => e.textContent)),
      ['Which problem should I fix first?'],
      'question',
    );
    await p.finish();
  });

  test('the chat closes when a view is picked in the rail, not by a shortcut', async (browser) => {
    const p = await open(browser, 'chat-view-change', {
      ...toolsOf('codex_cli'),
      config: {
        answers: signedIn({
          list_targets: ok([cliTarget()]),
          target_diagnostics: ok({ version: 1, status: 'fail', checks: CHECKS }),
        }),
      },
    });
    await p.page.click(testid('action-diagnose'));
    await p.page.click(testid('diagnostics-ask'));
    await p.until('the chat', () => document.querySelector('[data-testid=chat]'));
    await p.page.keyboard.press('Control+4');
    await p.until('the activity view', () => document.querySelector('[data-testid=view-activity]'));
    await p.page.keyboard.press('Control+2');
    await p.until('the chat again', () => document.querySelector('[data-testid=chat]'));
    await p.page.click(testid('nav-activity'));
    await p.page.click(testid('nav-tools'));
    await p.until('the tool list', () => document.querySelector('[data-testid=target-list]'));
    same(await p.page.locator(testid('chat')).count(), 0, 'chat after the rail');
    await p.page.click(testid('diagnostics-ask'));
    await p.until('the chat', () => document.querySelector('[data-testid=chat]'));
    await p.page.keyboard.press('Escape');
    await p.until('the tool list', () => document.querySelector('[data-testid=target-list]'));
    await p.finish();
  });

  test('a failed diagnosis shows its text on the target', async (browser) => {
    const p = await open(browser, 'diagnose-failed', {
      ...toolsOf('codex_cli'),
      config: {
        answers: signedIn({ list_targets: ok([cliTarget()]), target_diagnostics: fail('diagnostics_failed') }),
      },
    });
    await p.page.click(testid('action-diagnose'));
    await opIs(p, 'failed');
    same(await p.page.locator(testid('diagnostics')).count(), 0, 'report');
    check((await p.page.textContent(testid('live-message'))).startsWith('Diagnosis of Codex CLI failed: '), 'entry');
    await p.finish();
  });
}
