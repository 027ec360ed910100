import { describe, expect, it } from 'vitest';
import { TargetEffects } from '../../src/app/targets';
import type { KeyStore } from '../../src/app/workspace';
import type { TargetRow } from '../../src/bridge/validators';
import { initialState } from '../../src/state/state';
import { KEYS, parseFavorites } from '../../src/state/storage';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

const desktop = (id: string, client: string, extra: Partial<TargetRow> = {}): TargetRow => ({
  id,
  label_key: `targets.${id}.name`,
  support_state: 'supported',
  action: { kind: 'desktop_config', client, installer: null } as TargetRow['action'],
  installed: true,
  configured: false,
  launchable: false,
  requires_install: false,
  ...extra,
});
const VSCODE_ANSWER = { expires_in_seconds: 60 };
const LIST = [
  desktop('claude_desktop', 'claude'),
  desktop('codex_desktop', 'codex'),
  // Already configured: not part of the run.
  desktop('continue_cli', 'continue', { configured: true }),
];

class MemoryKeys implements KeyStore {
  readonly values = new Map<string, string>();
  read(key: string) {
    return this.values.get(key) ?? null;
  }
  write(key: string, value: string) {
    this.values.set(key, value);
  }
}

function setUp(answers: Record<string, Answer | Answer[] | 'hold'>) {
  const native = new FakeNative({ list_targets: ok(LIST), ...answers });
  const f = fakeContext(native);
  const keys = new MemoryKeys();
  const copied: string[] = [];
  const reloads: number[] = [];
  const clipboard = { refuses: false };
  const effects = new TargetEffects(
    f.ctx,
    async (text) => {
      if (clipboard.refuses) throw new Error('no clipboard');
      copied.push(text);
    },
    async () => reloads.push(f.store.state.batch?.running ? 1 : 0),
    keys,
  );
  f.signIn();
  f.store.dispatch({ type: 'targets_ready', list: LIST });
  return { ...f, native, keys, copied, reloads, clipboard, effects };
}

describe('favourites', () => {
  it('are saved on every toggle and read back at the next start', () => {
    const { effects, keys, store } = setUp({});
    effects.toggleFavorite('codex_desktop');
    effects.toggleFavorite('claude_desktop');
    effects.toggleFavorite('codex_desktop');
    effects.toggleFavorite('aider');
    expect(store.state.favorites).toEqual(['aider', 'claude_desktop']);
    const saved = keys.read(KEYS.favorites);
    expect(saved).toBe('["aider","claude_desktop"]');
    expect(initialState({}, { favorites: parseFavorites(saved) }).favorites).toEqual(['aider', 'claude_desktop']);
  });
});

describe('connect-all', () => {
  it('configures each auto-connectable target in turn and reports one failure', async () => {
    const { effects, native, store, activity, reloads } = setUp({
      desktop_configure: [fail('not_signed_in'), ok(null)],
    });
    const seen: string[] = [];
    store.subscribe((s) => {
      if (s.batch) seen.push(Object.values(s.batch.status).join(','));
    });
    await effects.connectAll();
    expect(native.calls.filter((c) => c.cmd === 'desktop_configure').map((c) => c.args)).toEqual([
      { client: 'claude' },
      { client: 'codex' },
    ]);
    expect(seen[0]).toBe('waiting,waiting');
    expect(seen).toContain('busy,waiting');
    expect(seen).toContain('failed,busy');
    expect(store.state.batch).toEqual({
      ids: ['claude_desktop', 'codex_desktop'],
      status: { claude_desktop: 'failed', codex_desktop: 'ok' },
      running: false,
    });
    expect(store.state.operations).toEqual({
      claude_desktop: { kind: 'failed', code: 'not_signed_in' },
      codex_desktop: { kind: 'ready' },
    });
    expect(activity()).toEqual(['operation.ready', 'operation.failed']);
    expect(store.state.activity.map((e) => [e.targetId, e.tone])).toEqual([
      ['codex_desktop', 'ok'],
      ['claude_desktop', 'bad'],
    ]);
    // One silent reload, once the run is over.
    expect(reloads).toEqual([0]);
    effects.closeBatch();
    expect(store.state.batch).toBeNull();
  });

  it('hands an editor target off through the editor hand-off', async () => {
    // Listed under a shown id: the editor's own row is never displayed.
    const handoff: TargetRow = {
      ...desktop('claude_desktop', 'claude'),
      action: { kind: 'deep_link', adapter: 'vscode' },
    };
    const { effects, native, store } = setUp({ vscode_handoff_start: ok(VSCODE_ANSWER) });
    store.dispatch({ type: 'targets_ready', list: [handoff] });
    await effects.connectAll();
    expect(native.count('vscode_handoff_start')).toBe(1);
    expect(store.state.batch?.status).toEqual({ claude_desktop: 'ok' });
  });

  it('stops without further changes when the user signs out meanwhile', async () => {
    const { effects, native, store, session, reloads } = setUp({ desktop_configure: 'hold' });
    const run = effects.connectAll();
    await settle();
    // The dialog cannot be closed while the run goes on.
    effects.closeBatch();
    expect(store.state.batch?.running).toBe(true);
    store.dispatch({ type: 'auth', state: { kind: 'signed_out' } });
    session.signedIn = false;
    session.raise();
    await native.release('desktop_configure', ok(null));
    await run;
    expect(native.count('desktop_configure')).toBe(1);
    expect(store.state.batch).toBeNull();
    expect(store.state.operations).toEqual({});
    expect(store.state.activity).toEqual([]);
    expect(reloads).toEqual([]);
  });
});

describe('buttons that move to another view', () => {
  it('a failed card closes the dialog and selects its target; "handle" groups by state', () => {
    const { effects, store } = setUp({});
    store.dispatch({ type: 'batch_start', ids: ['claude_desktop'] });
    store.dispatch({ type: 'batch_done' });
    effects.showTarget('claude_desktop');
    expect([store.state.batch, store.state.view, store.state.selectedId]).toEqual([null, 'tools', 'claude_desktop']);
    store.dispatch({ type: 'view', view: 'overview' });
    effects.showByState();
    expect([store.state.view, store.state.grouping]).toEqual(['tools', 'state']);
  });

  it('copying the base URL records the result for the target', async () => {
    const { effects, copied, clipboard, store } = setUp({});
    await effects.copyBaseUrl(LIST[0]!);
    clipboard.refuses = true;
    await effects.copyBaseUrl(LIST[1]!);
    expect(copied).toEqual(['https://api.tollvane.test/v1']);
    expect(store.state.activity.map((e) => [e.key, e.tone, e.targetId])).toEqual([
      ['template.copyFailed', 'bad', 'codex_desktop'],
      ['template.baseCopied', 'ok', 'claude_desktop'],
    ]);
  });
});
