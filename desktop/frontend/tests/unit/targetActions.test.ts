import { describe, expect, it } from 'vitest';
import { ActionEffects } from '../../src/app/actions';
import { PERIOD, Polling } from '../../src/app/polling';
import { type KeyStore, Workspace } from '../../src/app/workspace';
import { OFFICIAL_LINKS, VENDOR_HOMES } from '../../src/bridge/links';
import type { TargetRow } from '../../src/bridge/validators';
import { messageFor, setLanguage, valueText } from '../../src/i18n';
import { missingHint, primaryLabel } from '../../src/state/actions';
import type { ProjectLocation } from '../../src/state/projects';
import type { OperationState } from '../../src/state/state';
import { KEYS } from '../../src/state/storage';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

const OPEN_URL = 'plugin:opener|open_url';

function target(id: string, action: TargetRow['action'], facts: Partial<TargetRow> = {}): TargetRow {
  return {
    id,
    label_key: `targets.${id}.name`,
    platforms: ['linux'],
    support_state: 'supported',
    protocol_family: 'open_ai_compatible',
    action,
    installed: true,
    configured: false,
    launchable: false,
    installs_itself: false,
    requires_install: true,
    ...facts,
  };
}

const CODEX = target('codex_cli', { kind: 'cli', tool: 'codex' }, { installs_itself: true, launchable: true });
const CODEX_MISSING = { ...CODEX, installed: false, launchable: false };
const CHATBOX = target('chatbox', { kind: 'provider_import', client: 'chatbox' });
const PROJECTS: ProjectLocation[] = [
  { path: '/home/ada/one', name: 'one', isGit: true },
  { path: '/home/ada/two', name: 'two', isGit: false },
];

function setup(answers: Record<string, Answer | Answer[] | 'hold'> = {}, list: TargetRow[] = [CODEX_MISSING]) {
  setLanguage('en');
  const native = new FakeNative({
    list_targets: ok(list),
    active_cli_sessions: ok([]),
    account_balance: ok({ balance_usd: 2 }),
    account_overview: ok({ range_days: 30, generated_at: 1, balance_usd: 2, trend: [], top_models: [], recent: [] }),
    exchange_rates: ok({}),
    [OPEN_URL]: ok(null),
    ...answers,
  });
  const f = fakeContext(native, { projects: PROJECTS, terminalId: 'kitty' });
  let hidden = false;
  const polling = new Polling(
    f.ctx,
    () => hidden,
    () => undefined,
  );
  const stored = new Map<string, string>();
  const keys: KeyStore = { read: (k) => stored.get(k) ?? null, write: (k, v) => void stored.set(k, v) };
  const workspace = new Workspace(f.ctx, keys);
  const actions = new ActionEffects(f.ctx, polling, workspace);
  polling.start();
  f.signIn();
  f.store.dispatch({ type: 'targets_ready', list });
  const op = (id: string): OperationState | undefined => f.store.state.operations[id];
  const signOut = () => {
    f.store.dispatch({ type: 'auth', state: { kind: 'signed_out' } });
    f.session.signedIn = false;
    f.session.raise();
    polling.dropForSignOut();
  };
  const entries = () =>
    f.store.state.activity.map((e) => [
      e.key,
      e.tone,
      e.values?.reason === undefined ? null : valueText(e.values.reason),
    ]);
  return {
    ...f,
    native,
    polling,
    actions,
    op,
    signOut,
    entries,
    stored,
    hide: (h: boolean) => (hidden = h),
  };
}

describe('installation and its wait', () => {
  it('installs a command-line tool in the chosen terminal and waits until the list reports it installed', async () => {
    const installed = { ...CODEX_MISSING, installed: true, launchable: true };
    const p = setup({ install_cli_tool: ok(null), list_targets: [ok([CODEX_MISSING]), ok([installed])] });
    await p.actions.primary(CODEX_MISSING);
    expect(p.native.calls.find((c) => c.cmd === 'install_cli_tool')?.args).toEqual({
      tool: 'codex',
      terminalId: 'kitty',
      language: 'en',
    });
    expect(p.op('codex_cli')).toEqual({ kind: 'installing' });
    expect(p.entries()).toEqual([['operation.installStarted', 'info', null]]);
    expect(valueText(p.store.state.activity[0]!.values!.name!)).toBe('Codex CLI');
    expect(p.polling.installWait.get('codex_cli')).toBe(p.clock.now() + 300_000);

    await p.clock.advance(PERIOD.installWait);
    expect(p.native.count('list_targets')).toBe(1);
    expect(p.op('codex_cli')).toEqual({ kind: 'installing' });
    await p.clock.advance(PERIOD.installWait);
    expect(p.native.count('list_targets')).toBe(2);
    expect(p.op('codex_cli')).toBeUndefined();
    expect(p.polling.installWait.size).toBe(0);
    // Its end is logged, once.
    expect(p.entries()).toEqual([
      ['operation.installed', 'ok', null],
      ['operation.installStarted', 'info', null],
    ]);
    await p.clock.advance(10 * PERIOD.installWait);
    expect(p.native.count('list_targets')).toBe(2);
    expect(p.entries().length).toBe(2);
  });

  it('fails with "install_timeout" when the tool is still missing after five minutes', async () => {
    const p = setup({ install_cli_tool: ok(null) });
    await p.actions.primary(CODEX_MISSING);
    await p.clock.advance(300_000 - 1);
    expect(p.op('codex_cli')).toEqual({ kind: 'installing' });
    const loads = p.native.count('list_targets');
    expect(loads).toBeGreaterThan(100);
    await p.clock.advance(PERIOD.installWait);
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'install_timeout' });
    // The installation the user asked for did not finish: a problem of the log.
    expect(p.entries()[0]).toEqual(['operation.installFailed', 'bad', messageFor('install_timeout')]);
    expect(p.native.count('list_targets')).toBe(loads);
    await p.clock.advance(60_000);
    expect(p.native.count('list_targets')).toBe(loads);
  });

  it('neither reloads nor expires while the page is hidden', async () => {
    const p = setup({ install_cli_tool: ok(null) });
    await p.actions.primary(CODEX_MISSING);
    p.hide(true);
    await p.clock.advance(400_000);
    expect(p.native.count('list_targets')).toBe(0);
    expect(p.op('codex_cli')).toEqual({ kind: 'installing' });
    p.hide(false);
    p.polling.onWake(true);
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'install_timeout' });
  });

  it.each<[string, TargetRow, Record<string, Answer>, string[]]>([
    [
      'a tool that installs itself in a terminal',
      CODEX_MISSING,
      { install_cli_tool: ok(null) },
      ['action.installInTerminalHint', 'action.waitingForTerminalInstall', 'action.finishTerminalInstall'],
    ],
    [
      'a desktop client whose installer is downloaded',
      target('chatbox', { kind: 'manual_provider', installer: 'chatbox' }, { installed: false }),
      { desktop_client_install: ok(null) },
      ['action.notInstalledHint', 'action.waitingForDesktopInstall', 'action.refreshAfterInstall'],
    ],
  ])('the line of %s says what Install does until one was started', async (_what, missing, answers, lines) => {
    const p = setup(answers, [missing]);
    const line = () =>
      missingHint(missing, p.op(missing.id)?.kind === 'installing', p.store.state.installsStarted.includes(missing.id));
    expect(line()).toBe(lines[0]);
    await p.actions.primary(missing);
    expect(line()).toBe(lines[1]);
    p.actions.cancelInstallWait(missing.id);
    expect(line()).toBe(lines[2]);
    // A new sign-in starts from nothing started.
    p.signOut();
    expect(p.store.state.installsStarted).toEqual([]);
  });

  it('an installation that failed to start was not started', async () => {
    const p = setup({ install_cli_tool: fail('terminal_missing') });
    await p.actions.primary(CODEX_MISSING);
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'terminal_missing' });
    expect(p.store.state.installsStarted).toEqual([]);
  });

  it('stops waiting when cancelled, and at sign-out', async () => {
    const p = setup({ install_cli_tool: ok(null) });
    await p.actions.primary(CODEX_MISSING);
    p.actions.cancelInstallWait('codex_cli');
    expect(p.op('codex_cli')).toEqual({ kind: 'idle' });
    await p.clock.advance(400_000);
    expect(p.native.count('list_targets')).toBe(0);
    expect(p.op('codex_cli')).toEqual({ kind: 'idle' });

    p.store.dispatch({ type: 'targets_ready', list: [CODEX_MISSING] });
    await p.actions.primary(CODEX_MISSING);
    p.signOut();
    expect(p.polling.installWait.size).toBe(0);
  });

  // Each kind of target not yet installed: the command or page, and whether it is waited for.
  it.each<[string, TargetRow, string, Record<string, unknown>, string, boolean]>([
    [
      'a web agent that installs itself',
      target('pi_web', { kind: 'web_agent', agent: 'pi_web' }, { installed: false, installs_itself: true }),
      'install_web_agent',
      { agent: 'pi_web', terminalId: 'kitty', language: 'en' },
      'operation.installStarted',
      true,
    ],
    [
      'the Chatbox import',
      target('chatbox', { kind: 'provider_import', client: 'chatbox' }, { installed: false }),
      'desktop_client_install',
      { installer: 'chatbox' },
      'operation.installDownloaded',
      true,
    ],
    [
      'a manual provider',
      target('lobe_hub', { kind: 'manual_provider', installer: 'lobe_hub' }, { installed: false }),
      'desktop_client_install',
      { installer: 'lobe_hub' },
      'operation.installDownloaded',
      true,
    ],
    [
      'a desktop client with an installer',
      target(
        'claude_desktop',
        { kind: 'desktop_config', client: 'claude', installer: 'claude_desktop' },
        { installed: false },
      ),
      'desktop_client_install',
      { installer: 'claude_desktop' },
      'operation.installDownloaded',
      true,
    ],
    [
      'a guide target',
      target('aider', { kind: 'guide', slug: 'aider' }, { installed: false }),
      OPEN_URL,
      { url: VENDOR_HOMES.aider },
      'operation.installOpened',
      false,
    ],
    [
      'a tool that does not install itself',
      target('crush_cli', { kind: 'cli', tool: 'crush' }, { installed: false }),
      OPEN_URL,
      { url: 'https://github.com/charmbracelet/crush#installation' },
      'operation.installOpened',
      false,
    ],
  ])('%s', async (_name, row, cmd, args, key, waits) => {
    const p = setup({ install_web_agent: ok(null), desktop_client_install: ok(null) }, [row]);
    await p.actions.primary(row);
    expect(p.native.calls.filter((c) => c.cmd !== 'list_targets' && c.cmd !== 'active_cli_sessions').at(-1)).toEqual({
      cmd,
      args,
    });
    expect(p.op(row.id)).toEqual({ kind: waits ? 'installing' : 'idle' });
    expect(p.entries()[0]).toEqual([key, 'info', null]);
    expect(p.polling.installWait.has(row.id)).toBe(waits);
  });

  it('refuses a target without an install guide before anything opens', async () => {
    const row = target('lobe_hub', { kind: 'desktop_config', client: 'claude', installer: null }, { installed: false });
    const p = setup({}, [row]);
    await p.actions.primary(row);
    expect(p.native.count(OPEN_URL)).toBe(0);
    expect(p.op('lobe_hub')).toEqual({ kind: 'failed', code: 'invalid_protocol' });
    expect(p.entries()).toEqual([['operation.installFailed', 'bad', messageFor('invalid_protocol')]]);
  });

  it('a failed installation fails the target with the reason', async () => {
    const p = setup({ install_cli_tool: fail('terminal_missing') });
    await p.actions.primary(CODEX_MISSING);
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'terminal_missing' });
    expect(p.entries()[0]?.[0]).toBe('operation.installFailed');
    expect(p.polling.installWait.size).toBe(0);
  });
});

describe('launching a command-line tool', () => {
  it('asks for a project first, then starts in the chosen one, which moves to the front', async () => {
    const p = setup({ configure_and_open_cli: ok(null) }, [CODEX]);
    await p.actions.primary(CODEX);
    expect(p.store.state.projectPickerId).toBe('codex_cli');
    expect(p.native.count('configure_and_open_cli')).toBe(0);
    const sessions = p.native.count('active_cli_sessions');

    await p.actions.launchIn(CODEX, '/home/ada/two');
    expect(p.store.state.projectPickerId).toBeNull();
    expect(p.store.state.projects.map((x) => x.path)).toEqual(['/home/ada/two', '/home/ada/one']);
    expect(JSON.parse(p.stored.get(KEYS.projects)!)[0].path).toBe('/home/ada/two');
    expect(p.native.calls.find((c) => c.cmd === 'configure_and_open_cli')?.args).toEqual({
      tool: 'codex',
      workingDirectory: '/home/ada/two',
      terminalId: 'kitty',
      language: 'en',
    });
    expect(p.op('codex_cli')).toEqual({ kind: 'ready' });
    // A terminal was started; whether the tool in it works, the terminal shows.
    // Started, not done: how the tool's run ends is an entry of its own.
    expect(p.entries()).toEqual([['operation.terminalStarted', 'info', null]]);
    expect(p.native.count('active_cli_sessions')).toBe(sessions + 1);
    // A launch does not change what the list reports.
    expect(p.native.count('list_targets')).toBe(0);
  });

  it('closing the picker starts nothing', async () => {
    const p = setup({}, [CODEX]);
    await p.actions.primary(CODEX);
    p.actions.closePicker();
    expect(p.store.state.projectPickerId).toBeNull();
    expect(p.native.calls.map((c) => c.cmd)).not.toContain('configure_and_open_cli');
  });

  it('drops the answer of a launch when the user signed out meanwhile', async () => {
    const p = setup({ configure_and_open_cli: 'hold' }, [CODEX]);
    const launched = p.actions.launchIn(CODEX, '/home/ada/one');
    expect(p.op('codex_cli')).toEqual({ kind: 'opening' });
    p.signOut();
    p.signIn();
    await p.native.release('configure_and_open_cli', ok(null));
    await launched;
    expect(p.op('codex_cli')).toBeUndefined();
    expect(p.entries()).toEqual([]);
  });
});

describe('how a terminal run ended', () => {
  const RUN_ENDED = 'launch://terminal-run-ended';
  const ended = (kind: 'install' | 'open', status: number | null, id = 'codex_cli') => ({
    target_id: id,
    kind,
    status,
  });

  it('fails an installation at once with the status its terminal reported, under Problems', async () => {
    const p = setup({ install_cli_tool: ok(null) });
    await p.actions.listenForRunEnds();
    await p.actions.primary(CODEX_MISSING);
    expect(p.op('codex_cli')).toEqual({ kind: 'installing' });
    p.native.emit(RUN_ENDED, ended('install', 6));
    await settle();
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'install_exited', status: 6 });
    expect(messageFor('install_exited', { status: 6 })).toBe('The installation ended with status 6.');
    expect(p.entries()[0]).toEqual(['operation.installEnded', 'bad', null]);
    const last = p.store.state.activity[0]!;
    expect(last.values?.status).toBe('6');
    expect(p.polling.installWait.size).toBe(0);
    // Nothing waits any more: no reload, no time-out later.
    await p.clock.advance(400_000);
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'install_exited', status: 6 });
    expect(p.native.count('list_targets')).toBe(0);
  });

  it('looks at the list at once after an installation that succeeded, and says when its window was closed', async () => {
    const installed = { ...CODEX_MISSING, installed: true, launchable: true };
    const p = setup({ install_cli_tool: ok(null), list_targets: [ok([installed])] });
    await p.actions.listenForRunEnds();
    await p.actions.primary(CODEX_MISSING);
    p.native.emit(RUN_ENDED, ended('install', 0));
    await settle();
    expect(p.native.count('list_targets')).toBe(1);
    expect(p.op('codex_cli')).toBeUndefined();
    expect(p.polling.installWait.size).toBe(0);
    expect(p.entries()[0]).toEqual(['operation.installed', 'ok', null]);

    const q = setup({ install_cli_tool: ok(null) });
    await q.actions.listenForRunEnds();
    await q.actions.primary(CODEX_MISSING);
    q.native.emit(RUN_ENDED, ended('install', null));
    await settle();
    expect(q.op('codex_cli')).toEqual({ kind: 'failed', code: 'install_closed' });
    expect(q.entries()[0]).toEqual(['operation.installClosed', 'bad', null]);
  });

  it('applies an end that arrives before the answer of the command that started the run', async () => {
    const p = setup({ install_cli_tool: 'hold' });
    await p.actions.listenForRunEnds();
    const started = p.actions.primary(CODEX_MISSING);
    p.native.emit(RUN_ENDED, ended('install', 1));
    await p.native.release('install_cli_tool', ok(null));
    await started;
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'install_exited', status: 1 });
    expect(p.entries().map((e) => e[0])).toEqual(['operation.installEnded', 'operation.installStarted']);
    expect(p.polling.installWait.size).toBe(0);
  });

  it('keeps a failure that came while a background look at the list was under way', async () => {
    const p = setup({ install_cli_tool: ok(null), list_targets: 'hold' });
    await p.actions.listenForRunEnds();
    await p.actions.primary(CODEX_MISSING);
    // The wait's own look at the list is asked, and not answered yet.
    await p.clock.advance(PERIOD.installWait);
    expect(p.native.count('list_targets')).toBe(1);
    p.native.emit(RUN_ENDED, ended('install', 1));
    await settle();
    await p.native.release('list_targets', ok([CODEX_MISSING]));
    await settle();
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'install_exited', status: 1 });
    // A scan the user sees drops it, as it does any failure of a target it reports missing.
    p.native.answers.list_targets = ok([CODEX_MISSING]);
    await p.polling.loadTargets(false);
    expect(p.op('codex_cli')).toBeUndefined();
  });

  it('lists a tool that failed in its terminal as a problem; a good end or a closed window is no news', async () => {
    const p = setup({ configure_and_open_cli: ok(null) }, [CODEX]);
    await p.actions.listenForRunEnds();
    await p.actions.launchIn(CODEX, '/home/ada/one');
    p.native.emit(RUN_ENDED, ended('open', 0));
    p.native.emit(RUN_ENDED, ended('open', null));
    await settle();
    expect(p.op('codex_cli')).toEqual({ kind: 'ready' });
    expect(p.entries()).toEqual([['operation.terminalStarted', 'info', null]]);
    p.native.emit(RUN_ENDED, ended('open', 1));
    await settle();
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'terminal_exited', status: 1 });
    expect(p.entries()[0]).toEqual(['operation.terminalEnded', 'bad', null]);
    // An end of a run nobody waits for, or of a target not listed, changes nothing.
    p.native.emit(RUN_ENDED, ended('install', 3));
    p.native.emit(RUN_ENDED, ended('open', 3, 'aider'));
    p.native.emit(RUN_ENDED, { target_id: 'codex_cli', kind: 'open', status: '1' });
    await settle();
    expect(p.entries().length).toBe(2);
  });

  it('drops the end of a run started before a sign-out, also once the next sign-in has its list', async () => {
    const p = setup({ configure_and_open_cli: ok(null), install_cli_tool: ok(null) }, [CODEX]);
    await p.actions.listenForRunEnds();
    await p.actions.launchIn(CODEX, '/home/ada/one');
    p.signOut();
    p.signIn();
    p.store.dispatch({ type: 'targets_ready', list: [CODEX] });
    p.native.emit(RUN_ENDED, ended('open', 1));
    await settle();
    expect(p.op('codex_cli')).toBeUndefined();
    expect(p.entries()).toEqual([['operation.terminalStarted', 'info', null]]);
  });

  it('passes the language the command-line client speaks, English for one it does not', async () => {
    for (const [language, sent] of [
      ['ja', 'ja'],
      ['zh-CN', 'zh'],
      ['ru', 'en'],
    ] as const) {
      const p = setup({ install_cli_tool: ok(null) });
      setLanguage(language);
      await p.actions.primary(CODEX_MISSING);
      expect(p.native.calls.find((c) => c.cmd === 'install_cli_tool')?.args.language).toBe(sent);
    }
    setLanguage('en');
  });
});

describe('connecting and opening', () => {
  const desktop = (facts: Partial<TargetRow>) =>
    target('codex_desktop', { kind: 'desktop_config', client: 'codex', installer: 'codex_desktop' }, facts);

  it.each<[string, TargetRow, string, Record<string, unknown>, string, string, boolean]>([
    [
      'a configured desktop client that cannot be launched is started',
      desktop({ configured: true }),
      'desktop_open',
      { client: 'codex' },
      'opening',
      'operation.started',
      true,
    ],
    [
      'an unconfigured desktop client is configured',
      desktop({}),
      'desktop_configure',
      { client: 'codex' },
      'configuring',
      'operation.ready',
      true,
    ],
    [
      'a web agent is opened',
      target('pi_web', { kind: 'web_agent', agent: 'pi_web' }),
      'web_agent_open',
      { agent: 'pi_web' },
      'opening',
      'operation.opened',
      false,
    ],
    [
      'the editor gets its hand-off',
      target('vscode', { kind: 'deep_link', adapter: 'vscode' }),
      'vscode_handoff_start',
      {},
      'configuring',
      'operation.ready',
      true,
    ],
  ])('%s', async (_name, row, cmd, args, during, key, reloads) => {
    const p = setup({ [cmd]: 'hold' }, [row]);
    const running = p.actions.primary(row);
    expect(p.op(row.id)).toEqual({ kind: during });
    await p.native.release(cmd, ok(cmd === 'vscode_handoff_start' ? { expires_in_seconds: 60 } : null));
    await running;
    expect(p.native.calls.find((c) => c.cmd === cmd)?.args).toEqual(args);
    expect(p.op(row.id)).toEqual({ kind: 'ready' });
    expect(p.entries().filter((e) => e[0] !== 'activity.scanned')).toEqual([[key, 'ok', null]]);
    expect(p.native.count('list_targets')).toBe(reloads ? 1 : 0);
  });

  it('a failure shows its code and records the reason', async () => {
    const row = target('pi_web', { kind: 'web_agent', agent: 'pi_web' });
    const p = setup({ web_agent_open: fail('web_agent_port_in_use') }, [row]);
    await p.actions.primary(row);
    expect(p.op('pi_web')).toEqual({ kind: 'failed', code: 'web_agent_port_in_use' });
    expect(p.entries()[0]?.slice(0, 2)).toEqual(['operation.failed', 'bad']);
  });

  it('a guide target opens the integration guide; an installed manual provider opens the client', async () => {
    const guide = target('openclaw', { kind: 'guide', slug: 'openclaw' });
    const manual = target('lobe_hub', { kind: 'manual_provider', installer: 'lobe_hub' });
    const p = setup({ open_installed_target: ok(null) }, [guide, manual]);
    await p.actions.primary(guide);
    expect(p.native.calls.find((c) => c.cmd === OPEN_URL)?.args).toEqual({
      url: 'https://docs.tollvane.ai/integrations/openclaw',
    });
    await p.actions.primary(manual);
    expect(p.native.calls.find((c) => c.cmd === 'open_installed_target')?.args).toEqual({ targetId: 'lobe_hub' });
    expect([p.op('openclaw'), p.op('lobe_hub')]).toEqual([{ kind: 'idle' }, { kind: 'idle' }]);
    expect(p.entries().map((e) => e[0])).toEqual(['operation.started', 'operation.guideOpened']);
  });

  it('a template or unsupported target does nothing', async () => {
    const rows = [
      target('pi_cli', { kind: 'template' }),
      target('kimi_code', { kind: 'unsupported', reason: 'coming_soon' }, { support_state: 'unsupported' }),
    ];
    const p = setup({}, rows);
    for (const row of rows) await p.actions.primary(row);
    expect(p.native.calls).toEqual([]);
    expect(p.store.state.operations).toEqual({});
  });

  it('open uses the desktop client for a desktop target and the installed target otherwise', async () => {
    const p = setup({ desktop_open: ok(null), open_installed_target: fail('not_installed') }, [
      desktop({ launchable: true }),
      CODEX,
    ]);
    await p.actions.open(desktop({ launchable: true }));
    await p.actions.open(CODEX);
    expect(p.native.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['desktop_open', { client: 'codex' }],
      ['open_installed_target', { targetId: 'codex_cli' }],
    ]);
    expect(p.op('codex_desktop')).toEqual({ kind: 'idle' });
    expect(p.op('codex_cli')).toEqual({ kind: 'failed', code: 'not_installed' });
    expect(p.entries().map((e) => e.slice(0, 2))).toEqual([
      ['operation.openFailed', 'bad'],
      ['operation.started', 'ok'],
    ]);
  });

  it('the official link opens the target page and records the outcome', async () => {
    const p = setup({ [OPEN_URL]: [ok(null), fail('unavailable')] }, [CODEX]);
    await p.actions.openOfficial(CODEX);
    await p.actions.openOfficial(CODEX);
    expect(p.native.calls[0]?.args).toEqual({ url: OFFICIAL_LINKS.codex_cli });
    expect(p.entries().map((e) => e.slice(0, 2))).toEqual([
      ['operation.officialFailed', 'bad'],
      ['operation.officialOpened', 'info'],
    ]);
    expect(p.op('codex_cli')).toBeUndefined();
  });
});

describe('import consent', () => {
  const grant = ok({ token: 'ab'.repeat(16), expires_in_seconds: 60 });

  it('asks first, then creates a one-time grant and opens the import with it', async () => {
    const p = setup({ provider_import_consent_create: grant, provider_import_open: 'hold' }, [CHATBOX]);
    await p.actions.primary(CHATBOX);
    expect(p.store.state.consentTargetId).toBe('chatbox');
    expect(p.native.calls).toEqual([]);
    const confirmed = p.actions.confirmConsent();
    await settle();
    expect(p.op('chatbox')).toEqual({ kind: 'configuring' });
    // A second confirmation while the first runs does nothing.
    await p.actions.confirmConsent();
    expect(p.native.count('provider_import_consent_create')).toBe(1);
    await p.native.release('provider_import_open', ok(null));
    await confirmed;
    expect(p.native.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['provider_import_consent_create', { client: 'chatbox' }],
      ['provider_import_open', { client: 'chatbox', consentToken: 'ab'.repeat(16) }],
    ]);
    expect(p.op('chatbox')).toEqual({ kind: 'ready' });
    expect(p.store.state.consentTargetId).toBeNull();
    expect(p.entries()).toEqual([['operation.providerImportOpened', 'ok', null]]);
  });

  it('an expired grant fails with "consent_expired" and closes the dialog', async () => {
    const p = setup({ provider_import_consent_create: grant, provider_import_open: fail('consent_expired') }, [
      CHATBOX,
    ]);
    p.store.dispatch({ type: 'consent', id: 'chatbox' });
    await p.actions.confirmConsent();
    expect(p.op('chatbox')).toEqual({ kind: 'failed', code: 'consent_expired' });
    expect(p.store.state.consentTargetId).toBeNull();
    expect(p.entries()[0]?.slice(0, 2)).toEqual(['operation.failed', 'bad']);
  });

  it('a grant refused by its validator is never used', async () => {
    const p = setup({ provider_import_consent_create: ok({ token: 'short', expires_in_seconds: 60 }) }, [CHATBOX]);
    p.store.dispatch({ type: 'consent', id: 'chatbox' });
    await p.actions.confirmConsent();
    expect(p.native.count('provider_import_open')).toBe(0);
    expect(p.op('chatbox')).toEqual({ kind: 'failed', code: 'invalid_protocol' });
  });
});

describe('the primary button label', () => {
  const idle: OperationState = { kind: 'idle' };
  it.each<[string, TargetRow, OperationState, string]>([
    ['ready to launch', CODEX, idle, 'action.configure'],
    ['ready to launch after a failure', CODEX, { kind: 'failed', code: 'x' }, 'action.retry'],
    ['missing', CODEX_MISSING, idle, 'action.install'],
    ['missing, waiting', CODEX_MISSING, { kind: 'installing' }, 'action.installing'],
    ['missing, starting the install', CODEX_MISSING, { kind: 'configuring' }, 'action.openingInstall'],
    [
      'a configured desktop client, failed',
      target('c', undefined, { configured: true }),
      { kind: 'failed', code: 'x' },
      'action.open',
    ],
    [
      'an unconfigured desktop client',
      target('c', { kind: 'desktop_config', client: 'codex', installer: null }),
      idle,
      'action.configure',
    ],
    [
      'an unconfigured desktop client, busy',
      target('c', { kind: 'desktop_config', client: 'codex', installer: null }),
      { kind: 'configuring' },
      'action.configuring',
    ],
    [
      'a web agent not launchable, busy',
      target('w', { kind: 'web_agent', agent: 'pi_web' }),
      { kind: 'opening' },
      'action.opening',
    ],
  ])('%s', (_name, row, op, key) => {
    expect(primaryLabel(row, op)).toBe(key);
  });
});
