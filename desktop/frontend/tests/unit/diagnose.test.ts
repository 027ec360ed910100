import { describe, expect, it } from 'vitest';
import { DiagnoseEffects } from '../../src/app/diagnose';
import type { DiagnosticCheck, TargetRow } from '../../src/bridge/validators';
import { messageFor, setLanguage, t, textRef, valueText } from '../../src/i18n';
import { filterActivity } from '../../src/state/activity';
import { checkGroups } from '../../src/state/diagnose';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

const row = (id: string): TargetRow => ({
  id,
  label_key: `targets.${id}.name`,
  support_state: 'supported',
  action: { kind: 'cli', tool: id === 'aider' ? 'aider' : 'codex' },
  installed: true,
  launchable: true,
});

const CHECKS: DiagnosticCheck[] = [
  { section: 'install', name: 'binary', status: 'ok', detail: '/usr/bin/codex' },
  { section: 'relay', name: 'key', status: 'fail', detail: 'missing', hint: 'sign in again' },
];
const REPORT = { version: 1, status: 'fail', checks: CHECKS };

function setup(answers: Record<string, Answer | Answer[] | 'hold'> = {}) {
  setLanguage('en');
  const native = new FakeNative({ target_diagnostics: ok(REPORT), ...answers });
  const f = fakeContext(native);
  f.signIn();
  f.store.dispatch({ type: 'targets_ready', list: [row('codex_cli'), row('aider')] });
  const diagnose = new DiagnoseEffects(f.ctx);
  const signOut = () => {
    f.store.dispatch({ type: 'auth', state: { kind: 'signed_out' } });
    f.session.signedIn = false;
    f.session.raise();
    diagnose.dropForSignOut();
  };
  const entries = () => f.store.state.activity.map((e) => [e.key, e.tone, e.targetId]);
  return { ...f, native, diagnose, signOut, entries };
}

// The native side's stream messages on a chat's channel.
const delta = (text: string) => ({ version: 2, type: 'delta', delta: text });
const done = (remaining: number) => ({
  version: 2,
  type: 'done',
  model: 'deepseek-v4-flash',
  remaining_today: remaining,
});

describe('diagnose', () => {
  it('runs the self-check in the command-line language and keeps the report', async () => {
    const p = setup({ target_diagnostics: 'hold' });
    setLanguage('zh-CN');
    const running = p.diagnose.diagnose('codex_cli');
    expect(p.store.state.operations.codex_cli).toEqual({ kind: 'diagnosing' });
    expect(p.native.calls[0]).toEqual({ cmd: 'target_diagnostics', args: { targetId: 'codex_cli', language: 'zh' } });
    await p.native.release('target_diagnostics', ok(REPORT));
    await running;
    expect(p.store.state.diagnosis.report).toEqual({
      targetId: 'codex_cli',
      status: 'fail',
      checks: CHECKS,
      language: 'zh',
    });
    expect(p.store.state.operations.codex_cli).toEqual({ kind: 'ready' });
    // The diagnosis did what was asked: what it found is in the report, not a problem of the log.
    expect(p.entries()).toEqual([['operation.diagnosisReady', 'info', 'codex_cli']]);
    expect(p.store.state.activity[0]!.values!.verdict).toEqual(textRef('diagnostics.verdict.fail'));
  });

  it('keeps only the latest outcome of a target in the activity log', async () => {
    const p = setup({
      target_diagnostics: [ok({ ...REPORT, status: 'ok' }), fail('diagnostics_failed'), ok(REPORT)],
    });
    await p.diagnose.diagnose('codex_cli');
    await p.diagnose.diagnose('aider');
    expect(p.entries()).toEqual([
      ['operation.diagnosisFailed', 'bad', 'aider'],
      ['operation.diagnosisReady', 'ok', 'codex_cli'],
    ]);
    expect(p.store.state.operations.aider).toEqual({ kind: 'failed', code: 'diagnostics_failed' });
    expect(valueText(p.store.state.activity[0]!.values!.reason!)).toBe(messageFor('diagnostics_failed'));
    expect(p.store.state.diagnosis.report).toBeNull();
    await p.diagnose.diagnose('aider');
    expect(p.entries()).toEqual([
      ['operation.diagnosisReady', 'info', 'aider'],
      ['operation.diagnosisReady', 'ok', 'codex_cli'],
    ]);
  });

  it("files a report that warns of the command line's own state under neither success nor problems", async () => {
    const proxy: DiagnosticCheck = {
      section: 'Gateway',
      name: 'sanitizer proxy',
      status: 'warn',
      detail: 'not running (the sanitizer is opt-in, only needed with --sanitize)',
    };
    const p = setup({ target_diagnostics: ok({ version: 1, status: 'warn', checks: [CHECKS[0], proxy] }) });
    await p.diagnose.diagnose('aider');
    expect(p.entries()).toEqual([['operation.diagnosisReady', 'info', 'aider']]);
    expect(filterActivity(p.store.state.activity, 'bad')).toEqual([]);
    expect(t('operation.diagnosisReady', p.store.state.activity[0]!.values)).toBe('Diagnosis of Aider: Warnings.');
  });

  it('a report that fails validation fails the target', async () => {
    const p = setup({ target_diagnostics: ok({ version: 2, status: 'ok', checks: [] }) });
    await p.diagnose.diagnose('codex_cli');
    expect(p.store.state.operations.codex_cli).toEqual({ kind: 'failed', code: 'invalid_protocol' });
    expect(p.store.state.diagnosis.report).toBeNull();
  });

  it('drops an answer that arrives after a sign-out', async () => {
    const p = setup({ target_diagnostics: 'hold' });
    const running = p.diagnose.diagnose('codex_cli');
    p.signOut();
    p.signIn();
    await p.native.release('target_diagnostics', ok(REPORT));
    await running;
    expect(p.store.state.diagnosis.report).toBeNull();
    expect(p.store.state.operations).toEqual({});
    expect(p.entries()).toEqual([]);
  });

  it('diagnosing another target drops the first report, and Ask AI follows the report', async () => {
    const p = setup();
    await p.diagnose.diagnose('codex_cli');
    p.diagnose.openChat('aider');
    expect(p.store.state.diagnosis.chat).toBeNull();
    await p.diagnose.diagnose('aider');
    p.diagnose.openChat('codex_cli');
    expect(p.store.state.diagnosis.chat).toBeNull();
    p.diagnose.openChat('aider');
    expect(p.store.state.diagnosis.chat?.targetId).toBe('aider');
  });

  it('from another view, shows the tools view with the target selected and its report', async () => {
    const p = setup();
    await p.diagnose.diagnose('aider');
    p.diagnose.openChat('aider');
    await p.diagnose.diagnoseInTools('codex_cli');
    expect([p.store.state.view, p.store.state.selectedId]).toEqual(['tools', 'codex_cli']);
    expect(p.store.state.diagnosis.chat).toBeNull();
    expect(p.store.state.diagnosis.report?.targetId).toBe('codex_cli');
  });
});

describe('the AI chat of a report', () => {
  it('streams the answer live into the store, then the remaining count', async () => {
    const p = setup({ diagnostic_chat_stream: 'hold' });
    await p.diagnose.diagnose('codex_cli');
    p.diagnose.openChat('codex_cli');
    const sent = p.diagnose.send('  why does the key fail?  ');
    await settle();
    const call = p.native.calls.find((c) => c.cmd === 'diagnostic_chat_stream')!;
    expect(call.args.request).toEqual({
      target_id: 'codex_cli',
      messages: [{ role: 'user', content: 'why does the key fail?' }],
      diagnostics: CHECKS.map(({ section, name, status }) => ({ section, name, status })),
    });
    expect(p.store.state.diagnosis.chat?.busy).toBe(true);
    await p.native.deliver(1, delta('Sign '));
    expect(p.store.state.diagnosis.chat?.messages.at(-1)).toEqual({ role: 'assistant', content: 'Sign ' });
    await p.native.deliver(1, delta('in again.'));
    expect(p.store.state.diagnosis.chat?.messages.at(-1)).toEqual({ role: 'assistant', content: 'Sign in again.' });
    await p.native.deliver(1, done(7));
    await p.native.release('diagnostic_chat_stream', ok(null));
    await sent;
    expect(p.store.state.diagnosis.chat).toEqual({
      targetId: 'codex_cli',
      messages: [
        { role: 'user', content: 'why does the key fail?' },
        { role: 'assistant', content: 'Sign in again.' },
      ],
      remaining: 7,
      busy: false,
      error: null,
    });
  });

  it('a chat closed while streaming discards the rest; the reopened one is free once the stream ends', async () => {
    const p = setup({ diagnostic_chat_stream: 'hold' });
    await p.diagnose.diagnose('codex_cli');
    p.diagnose.openChat('codex_cli');
    const sent = p.diagnose.send('why?');
    await settle();
    await p.native.deliver(1, delta('Part'));
    p.diagnose.closeChat();
    expect(p.store.state.diagnosis.chat).toBeNull();
    p.diagnose.openChat('codex_cli');
    expect(p.store.state.diagnosis.chat).toMatchObject({ messages: [], busy: true });
    await p.native.deliver(1, delta(' two'));
    await p.native.deliver(1, done(3));
    await p.native.release('diagnostic_chat_stream', ok(null));
    await sent;
    expect(p.store.state.diagnosis.chat).toEqual({
      targetId: 'codex_cli',
      messages: [],
      remaining: null,
      busy: false,
      error: null,
    });
  });

  it('sign-out closes the chat and drops the report', async () => {
    const p = setup({ diagnostic_chat_stream: 'hold' });
    await p.diagnose.diagnose('codex_cli');
    p.diagnose.openChat('codex_cli');
    const sent = p.diagnose.send('why?');
    await settle();
    p.signOut();
    await p.native.deliver(1, delta('late'));
    await p.native.release('diagnostic_chat_stream', ok(null));
    await sent;
    expect(p.store.state.diagnosis).toEqual({ report: null, chat: null });
  });

  it('a blank message or one over 2000 code units is not sent', async () => {
    const p = setup({ diagnostic_chat_stream: 'hold' });
    await p.diagnose.diagnose('codex_cli');
    p.diagnose.openChat('codex_cli');
    await p.diagnose.send('   ');
    await p.diagnose.send('x'.repeat(2001));
    expect(p.native.count('diagnostic_chat_stream')).toBe(0);
  });
});

describe('report groups', () => {
  it('starts a group whenever the section changes, so a section that comes back forms another', () => {
    const check = (section: string, name: string): DiagnosticCheck => ({ section, name, status: 'ok' });
    const groups = checkGroups([check('a', '1'), check('a', '2'), check('b', '3'), check('a', '4')]);
    expect(groups.map((g) => [g.section, g.checks.map((c) => c.name)])).toEqual([
      ['a', ['1', '2']],
      ['b', ['3']],
      ['a', ['4']],
    ]);
  });
});
