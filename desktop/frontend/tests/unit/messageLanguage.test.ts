// Messages kept for later (the status bar, the activity log) and reports
// made by the command-line client read in the language shown when they are
// read, not the one they were made in.
import { afterEach, describe, expect, it } from 'vitest';
import { ActionEffects } from '../../src/app/actions';
import { DiagnoseEffects } from '../../src/app/diagnose';
import { Polling } from '../../src/app/polling';
import { TargetEffects } from '../../src/app/targets';
import { type KeyStore, Workspace } from '../../src/app/workspace';
import type { Language } from '../../src/bridge/sets';
import type { TargetRow } from '../../src/bridge/validators';
import { setLanguage, t, translate } from '../../src/i18n';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

afterEach(() => setLanguage('en'));

const CODEX: TargetRow = {
  id: 'codex_cli',
  label_key: 'targets.codex_cli.name',
  platforms: ['linux'],
  support_state: 'supported',
  protocol_family: 'open_ai_responses',
  action: { kind: 'cli', tool: 'codex' },
  installed: true,
  configured: false,
  launchable: true,
  installs_itself: true,
  requires_install: true,
};

function setup(answers: Record<string, Answer | Answer[] | 'hold'>) {
  const native = new FakeNative({ list_targets: ok([CODEX]), active_cli_sessions: ok([]), ...answers });
  const f = fakeContext(native);
  f.signIn();
  f.store.dispatch({ type: 'targets_ready', list: [CODEX] });
  const keys: KeyStore = { read: () => null, write: () => undefined };
  const workspace = new Workspace(f.ctx, keys);
  const polling = new Polling(
    f.ctx,
    () => false,
    () => undefined,
  );
  return {
    ...f,
    native,
    workspace,
    actions: new ActionEffects(f.ctx, polling, workspace),
    diagnose: new DiagnoseEffects(f.ctx),
    targets: new TargetEffects(
      f.ctx,
      () => Promise.reject(new Error('no clipboard')),
      () => Promise.resolve(),
    ),
  };
}

type Setup = ReturnType<typeof setup>;

/** The status bar's message as it reads now, and the same entry in the activity log. */
function shown(p: Setup): [string, string] {
  const live = p.store.state.liveMessage;
  const entry = p.store.state.activity[0];
  return [live ? t(live.key, live.values) : '', entry ? t(entry.key, entry.values) : ''];
}

const name = (l: Language) => translate(l, 'targets.codex_cli.name');
const reason = (l: Language, code: string) => translate(l, `error.${code}`);

describe('a message made in one language', () => {
  it.each<[string, Record<string, Answer>, (p: Setup) => Promise<unknown>, (l: Language) => string]>([
    [
      'a failed open',
      { open_installed_target: fail('launch_failed') },
      (p) => p.actions.open(CODEX),
      (l) => translate(l, 'operation.openFailed', { name: name(l), reason: reason(l, 'launch_failed') }),
    ],
    [
      'a failed self-check',
      { target_diagnostics: fail('timeout') },
      (p) => p.diagnose.diagnose('codex_cli'),
      (l) => translate(l, 'operation.diagnosisFailed', { name: name(l), reason: reason(l, 'timeout') }),
    ],
    [
      'a refused copy of the base URL',
      {},
      (p) => p.targets.copyBaseUrl(CODEX),
      (l) => translate(l, 'template.copyFailed', { name: name(l) }),
    ],
    [
      'a project folder that cannot be added',
      { pick_project_directory: fail('open_failed') },
      (p) => p.workspace.addProject(),
      (l) => translate(l, 'project.addFailed', { reason: reason(l, 'open_failed') }),
    ],
    [
      'an unknown failure code',
      { open_installed_target: fail('made_up_code') },
      (p) => p.actions.open(CODEX),
      (l) => translate(l, 'operation.openFailed', { name: name(l), reason: translate(l, 'error.unavailable') }),
    ],
  ])('%s reads in the language shown later', async (_name, answers, act, expected) => {
    const p = setup(answers);
    setLanguage('ru');
    await act(p);
    await settle();
    expect(shown(p)).toEqual([expected('ru'), expected('ru')]);
    for (const later of ['en', 'ja', 'fr'] as const) {
      setLanguage(later);
      expect(shown(p)).toEqual([expected(later), expected(later)]);
      expect(expected(later)).not.toBe(expected('ru'));
    }
  });
});

describe('a diagnosis shown before a change of language', () => {
  const REPORT = {
    version: 1,
    status: 'ok',
    checks: [{ section: 'install', name: 'binary', status: 'ok' }],
  };
  const asked = (p: Setup) =>
    p.native.calls.filter((c) => c.cmd === 'target_diagnostics').map((c) => c.args.language as string);

  it.each<[string, Language, Language, string[], string]>([
    ['is made again in the new language', 'en', 'ja', ['en', 'ja'], 'ja'],
    ['from Chinese to French is made again in French', 'zh-CN', 'fr', ['zh', 'fr'], 'fr'],
    ['stays when the client speaks the same language', 'th', 'ru', ['en'], 'en'],
    ['stays when the language does not change', 'ko', 'ko', ['ko'], 'ko'],
  ])('%s (%s to %s)', async (_name, from, to, calls, language) => {
    const p = setup({ target_diagnostics: ok(REPORT) });
    setLanguage(from);
    await p.diagnose.diagnose('codex_cli');
    setLanguage(to);
    p.diagnose.onLanguage();
    await settle();
    expect(asked(p)).toEqual(calls);
    expect(p.store.state.diagnosis.report?.language).toBe(language);
    expect(p.store.state.operations.codex_cli).toEqual({ kind: 'ready' });
  });

  it('one under way when the language changes is asked for again and its first answer dropped', async () => {
    const p = setup({ target_diagnostics: 'hold' });
    setLanguage('en');
    const running = p.diagnose.diagnose('codex_cli');
    setLanguage('ja');
    p.diagnose.onLanguage();
    await p.native.release('target_diagnostics', ok(REPORT));
    expect(p.store.state.diagnosis.report).toBeNull();
    await p.native.release('target_diagnostics', ok(REPORT));
    await running;
    expect(asked(p)).toEqual(['en', 'ja']);
    expect(p.store.state.diagnosis.report?.language).toBe('ja');
  });
});
