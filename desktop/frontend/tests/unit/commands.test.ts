import { describe, expect, it } from 'vitest';
import { type Bridge, bindBridge } from '../../src/bridge/bridge';
import { BridgeError, errorCode } from '../../src/bridge/errors';
import type { Transport } from '../../src/bridge/transport';
import { accept } from '../../src/bridge/validate';
import { outcome } from './outcome';

// The wrappers bound to the latest mock native side.
let bridge: Bridge;

const REQUEST = {
  run_id: 'run-1',
  repository: '/home/u/p',
  task: ' fix\n',
  candidates: [
    { harness: 'codex', model: 'gpt-5' },
    { harness: 'claude', model: 'claude-sonnet-4-5' },
  ],
  timeout_seconds: 1800,
};

function mock(answer: (cmd: string) => { ok: boolean; value: unknown }) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const t: Transport = {
    invoke: async (name, args = {}) => {
      calls.push({ cmd: name, args });
      const a = answer(name);
      if (!a.ok) throw a.value;
      return a.value;
    },
    listen: async () => async () => undefined,
    channel: () => ({ id: 1, toJSON: () => '__CHANNEL__:1', close: () => undefined }),
  };
  bridge = bindBridge(t);
  return calls;
}

describe('validator plumbing', () => {
  it.each([
    ['a refusing result', () => ({ ok: false, code: 'invalid_protocol' }), 'invalid_protocol'],
    [
      'a throw of anything',
      () => {
        throw new TypeError('x');
      },
      'invalid_protocol',
    ],
    [
      'a bridge error',
      () => {
        throw new BridgeError('invalid_protocol');
      },
      'invalid_protocol',
    ],
    ['something that is no result', () => 'yes', 'invalid_protocol'],
  ])('%s becomes invalid_protocol', (_n, validator, expected) => {
    let got = 'ok';
    try {
      accept(validator as never, {});
    } catch (e) {
      got = errorCode(e);
    }
    expect(got).toBe(expected);
  });

  it('an accepting result gives its value, with the context passed on', () => {
    const seen: unknown[] = [];
    const value = accept(
      (raw, ...ctx) => {
        seen.push(raw, ...ctx);
        return { ok: true, value: 'v' };
      },
      'raw',
      'run-id',
    );
    expect([value, seen]).toEqual(['v', ['raw', 'run-id']]);
  });
});

describe('command wrappers', () => {
  it.each([
    ['a target id that is no identifier', () => bridge.openInstalledTarget('Codex')],
    ['an unknown tool', () => bridge.installCliTool('vim', null, 'en')],
    ['a terminal id that is no identifier', () => bridge.installCliTool('claude', 'Bad Id', 'en')],
    ['a language the command-line client is not asked for', () => bridge.installCliTool('claude', null, 'ru')],
    ['a terminal id with a dot', () => bridge.installTerminal('wt.exe')],
    ['a working directory with a tab', () => bridge.configureAndOpenCli('claude', 'a\tb', null, 'en')],
    ['an empty working directory', () => bridge.configureAndOpenCli('claude', '', null, 'en')],
    ['an unknown desktop client', () => bridge.desktopConfigure('cursor')],
    ['a consent token of 31 characters', () => bridge.providerImportOpen('chatbox', 'a'.repeat(31))],
    ['a run id that is no UUID', () => bridge.benchmarkUpload('run-1')],
    ['a command-line language outside the six', () => bridge.targetDiagnostics('aider', 'th')],
    ['a benchmark run id with a dot', () => bridge.benchmarkRun({ ...REQUEST, run_id: 'run.1' })],
    ['a benchmark timeout with a fraction', () => bridge.benchmarkRun({ ...REQUEST, timeout_seconds: 600.5 })],
    [
      'an unknown benchmark harness',
      () => bridge.benchmarkRun({ ...REQUEST, candidates: [{ harness: 'Codex', model: 'm' }, ...REQUEST.candidates] }),
    ],
  ])('refuse %s without calling the native side', async (_n, call) => {
    const calls = mock(() => ({ ok: true, value: null }));
    expect(await outcome(call())).toBe('invalid_protocol');
    expect(calls).toEqual([]);
  });

  it('send a benchmark request with exactly its keys, whatever the caller added', async () => {
    const calls = mock(() => ({ ok: false, value: { code: 'benchmark_busy' } }));
    const extra = {
      ...REQUEST,
      stray: 1,
      candidates: [{ ...REQUEST.candidates[0]!, note: 'x' }, REQUEST.candidates[1]!],
    };
    expect(await outcome(bridge.benchmarkRun(extra))).toBe('benchmark_busy');
    expect(JSON.stringify(calls[0]!.args)).toBe(
      '{"request":{"run_id":"run-1","repository":"/home/u/p","task":" fix\\n","candidates":' +
        '[{"harness":"codex","model":"gpt-5"},{"harness":"claude","model":"claude-sonnet-4-5"}],"timeout_seconds":1800}}',
    );
  });

  it('send their fixed camelCase argument keys', async () => {
    const calls = mock(() => ({ ok: true, value: null }));
    await bridge.configureAndOpenCli('claude', '/home/u/p', 'wt', 'ja');
    await bridge.installCliTool('aider', 'gnome-terminal', 'fr');
    await bridge.providerImportOpen('chatbox', 'a'.repeat(32));
    await bridge.authLoginStart();
    expect(calls).toEqual([
      {
        cmd: 'configure_and_open_cli',
        args: { tool: 'claude', workingDirectory: '/home/u/p', terminalId: 'wt', language: 'ja' },
      },
      { cmd: 'install_cli_tool', args: { tool: 'aider', terminalId: 'gnome-terminal', language: 'fr' } },
      { cmd: 'provider_import_open', args: { client: 'chatbox', consentToken: 'a'.repeat(32) } },
      { cmd: 'auth_login_start', args: { apiBase: null } },
    ]);
  });

  it('pass a native failure through and treat a refusal text as unavailable', async () => {
    mock(() => ({ ok: false, value: { code: 'not_installed' } }));
    expect(await outcome(bridge.desktopOpen('codex'))).toBe('not_installed');
    mock(() => ({ ok: false, value: 'Command desktop_open not allowed by ACL' }));
    expect(await outcome(bridge.desktopOpen('codex'))).toBe('unavailable');
  });

  it('of ignored answers succeed on any answer', async () => {
    mock(() => ({ ok: true, value: { anything: [1, 2] } }));
    expect(await outcome(bridge.benchmarkCancel())).toBe('ok');
    expect(await outcome(bridge.menuBarQuit())).toBe('ok');
  });

  it.each([
    ['auth_status', () => bridge.authStatus()],
    ['auth_logout', () => bridge.authLogout()],
    ['account_balance', () => bridge.accountBalance()],
    ['account_overview', () => bridge.accountOverview()],
    ['account_avatar', () => bridge.accountAvatar()],
    ['account_referral', () => bridge.accountReferral()],
    ['list_targets', () => bridge.listTargets()],
    ['list_terminals', () => bridge.listTerminals()],
    ['active_cli_sessions', () => bridge.activeCliSessions()],
    ['pick_project_directory', () => bridge.pickProjectDirectory(null)],
    ['provider_import_consent_create', () => bridge.providerImportConsentCreate('chatbox')],
    ['vscode_handoff_start', () => bridge.vscodeHandoffStart()],
    ['target_diagnostics', () => bridge.targetDiagnostics('aider', 'en')],
    ['benchmark_catalog', () => bridge.benchmarkCatalog()],
    ['benchmark_run', () => bridge.benchmarkRun(REQUEST)],
    ['benchmark_upload', () => bridge.benchmarkUpload('0f8fad5b-d9cb-469f-a165-70867728950e')],
    ['menu_bar_spend_snapshot', () => bridge.menuBarSpendSnapshot()],
  ])('%s refuses an answer of the wrong shape', async (name, call) => {
    const calls = mock(() => ({ ok: true, value: [{ unexpected: true }] }));
    expect(await outcome(call())).toBe('invalid_protocol');
    expect(calls.map((c) => c.cmd)).toEqual([name]);
  });

  it('exchange_rates of the wrong shape gives no rates', async () => {
    mock(() => ({ ok: true, value: ['USD', 1] }));
    expect(await bridge.exchangeRates(null)).toEqual({});
  });

  it.each([
    [true, true],
    ['true', false],
    [1, false],
    [null, false],
  ])('update_relaunch_notice answering %j means %s', async (answer, updated) => {
    mock(() => ({ ok: true, value: answer }));
    expect(await bridge.updateRelaunchNotice()).toBe(updated);
  });

  it.each([
    ['  notes  ', 'notes'],
    ['   ', null],
    [{ text: 'x' }, null],
  ])('update_release_notes answering %j gives %j', async (answer, notes) => {
    mock(() => ({ ok: true, value: answer }));
    expect(await bridge.updateReleaseNotes('1.0.0', 'en')).toBe(notes);
  });

  it.each([
    ['0.28.8', 'ok'],
    [28, 'invalid_protocol'],
    ['', 'invalid_protocol'],
    ['1.0\n', 'invalid_protocol'],
  ])('the app version %j reads as %s', async (answer, expected) => {
    mock(() => ({ ok: true, value: answer }));
    expect(await outcome(bridge.appVersion())).toBe(expected);
  });
});
