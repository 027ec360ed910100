import { describe, expect, it } from 'vitest';
import type { TargetRow } from '../../src/bridge/validators';
import { type ActivityEntry, type AppState, initialState, reducer } from '../../src/state/state';

const row = (id: string, installed = false): TargetRow => ({ id, label_key: `targets.${id}.name`, installed });

function entry(
  n: number,
  key = 'operation.ready',
  targetId?: string,
  tone: ActivityEntry['tone'] = 'ok',
): ActivityEntry {
  return { id: `0-${n}`, time: '2026-01-01T00:00:00.000Z', key, tone, ...(targetId ? { targetId } : {}) };
}

describe('reducer', () => {
  it('starts from the address, else the defaults', () => {
    expect(initialState()).toMatchObject({
      auth: { kind: 'checking' },
      view: 'overview',
      selectedId: null,
      activityFilter: 'all',
    });
    expect(initialState({ view: 'settings', target: 'codex_cli', filter: 'bad' })).toMatchObject({
      view: 'settings',
      selectedId: 'codex_cli',
      activityFilter: 'bad',
    });
  });

  it('signing out resets targets, operations, selection, view, query, consent and batch', () => {
    let s: AppState = { ...initialState({ view: 'tools', target: 'aider' }), query: 'cl', consentTargetId: 'chatbox' };
    s = reducer(s, { type: 'targets_ready', list: [row('aider')] });
    s = reducer(s, { type: 'operation', id: 'aider', state: { kind: 'configuring' } });
    s = reducer(s, { type: 'batch_start', ids: ['aider'] });
    s = reducer(s, { type: 'auth', state: { kind: 'signed_out' } });
    expect(s).toMatchObject({
      targetLoad: 'idle',
      targets: [],
      operations: {},
      consentTargetId: null,
      selectedId: null,
      view: 'overview',
      query: '',
      batch: null,
      auth: { kind: 'signed_out' },
    });
  });

  it('another sign-in state keeps everything else', () => {
    const s = reducer(
      { ...initialState({ view: 'tools' }), query: 'x' },
      { type: 'auth', state: { kind: 'failed', code: 'timeout' } },
    );
    expect(s).toMatchObject({ view: 'tools', query: 'x', auth: { kind: 'failed', code: 'timeout' } });
  });

  it('keeps only displayable targets: known ids outside the editor and workspace categories', () => {
    const s = reducer(initialState(), {
      type: 'targets_ready',
      list: [row('aider'), row('vscode'), row('continue'), row('open_webui'), row('made_up'), row('chatbox')],
    });
    expect(s.targets.map((t) => t.id)).toEqual(['aider', 'chatbox']);
    expect(s.targetLoad).toBe('ready');
  });

  it.each([
    ['an installing target now installed loses its operation', { kind: 'installing' }, true, undefined],
    ['an installing target still missing keeps it', { kind: 'installing' }, false, 'installing'],
    ['a failed target not installed loses it', { kind: 'failed', code: 'x' }, false, undefined],
    ['a failed target not installed keeps it in a silent look', { kind: 'failed', code: 'x' }, false, 'failed', true],
    ['a failed installed target keeps it', { kind: 'failed', code: 'x' }, true, 'failed'],
    ['a ready target keeps it', { kind: 'ready' }, false, 'ready'],
  ] as const)('targets_ready: %s', (_name, op, installed, kept, silent?: boolean) => {
    let s = reducer(initialState(), { type: 'operation', id: 'aider', state: op });
    s = reducer(s, { type: 'targets_ready', list: [row('aider', installed)], silent });
    expect(s.operations.aider?.kind).toBe(kept);
  });

  it('targets_ready keeps the selection only while the target is listed', () => {
    const listed = reducer(initialState({ target: 'aider' }), { type: 'targets_ready', list: [row('aider')] });
    expect(listed.selectedId).toBe('aider');
    const gone = reducer(listed, { type: 'targets_ready', list: [row('chatbox')] });
    expect(gone.selectedId).toBeNull();
  });

  it('batch actions change an existing batch only', () => {
    expect(reducer(initialState(), { type: 'batch_status', id: 'a', status: 'ok' }).batch).toBeNull();
    expect(reducer(initialState(), { type: 'batch_done' }).batch).toBeNull();
    let s = reducer(initialState(), { type: 'batch_start', ids: ['a', 'b'] });
    expect(s.batch).toEqual({ ids: ['a', 'b'], status: { a: 'waiting', b: 'waiting' }, running: true });
    s = reducer(s, { type: 'batch_status', id: 'a', status: 'busy' });
    s = reducer(s, { type: 'batch_done' });
    expect(s.batch).toEqual({ ids: ['a', 'b'], status: { a: 'busy', b: 'waiting' }, running: false });
    expect(reducer(s, { type: 'batch_close' }).batch).toBeNull();
  });

  it('record puts the entry first, sets the live message and keeps 200 entries', () => {
    let s = initialState();
    for (let n = 1; n <= 201; n++) s = reducer(s, { type: 'record', entry: entry(n, `m${n}`) });
    expect(s.activity).toHaveLength(200);
    expect(s.activity[0]!.id).toBe('0-201');
    expect(s.activity[199]!.id).toBe('0-2');
    expect(s.liveMessage).toEqual({ id: '0-201', key: 'm201' });
  });

  it("record with keys to replace removes only that target's entries of those keys", () => {
    let s = initialState();
    s = reducer(s, { type: 'record', entry: entry(1, 'operation.diagnosisReady', 'aider') });
    s = reducer(s, { type: 'record', entry: entry(2, 'operation.diagnosisReady', 'chatbox') });
    s = reducer(s, { type: 'record', entry: entry(3, 'operation.opened', 'aider') });
    s = reducer(s, {
      type: 'record',
      entry: entry(4, 'operation.diagnosisReady', 'aider'),
      replaceKeys: ['operation.diagnosisReady', 'operation.diagnosisStarted'],
    });
    expect(s.activity.map((e) => e.id)).toEqual(['0-4', '0-3', '0-2']);
  });

  it('simple setters set their field; activity_clear empties the log', () => {
    let s = reducer(initialState(), { type: 'record', entry: entry(1) });
    s = reducer(s, { type: 'view', view: 'benchmark' });
    s = reducer(s, { type: 'query', query: 'cod' });
    s = reducer(s, { type: 'grouping', grouping: 'state' });
    s = reducer(s, { type: 'select', id: 'aider' });
    s = reducer(s, { type: 'activity_filter', filter: 'ok' });
    s = reducer(s, { type: 'consent', id: 'chatbox' });
    s = reducer(s, { type: 'activity_clear' });
    expect(s).toMatchObject({
      view: 'benchmark',
      query: 'cod',
      grouping: 'state',
      selectedId: 'aider',
      activityFilter: 'ok',
      consentTargetId: 'chatbox',
      activity: [],
    });
  });

  it('leaving the signed-in state empties what belonged to the account, and only then', () => {
    const account = { signed_in: true as const, username: 'ada', api_base: 'https://api.tollvane.test/' };
    let s = reducer(initialState(), { type: 'auth', state: { kind: 'signed_in', account } });
    s = reducer(s, { type: 'sessions', sessions: [{ target_id: 'codex_cli', count: 1 }] });
    s = reducer(s, { type: 'balance', state: { kind: 'ready', dollars: 3 } });
    s = reducer(s, { type: 'avatar', avatar: 'data:image/png;base64,AA==' });
    s = reducer(s, { type: 'feedback', open: true });
    s = reducer(s, { type: 'refresh', state: 'failed' });
    s = reducer(s, { type: 'rates', rates: { JPY: 150 } });
    const still = reducer(s, { type: 'auth', state: { kind: 'signed_in', account: { ...account, username: 'bob' } } });
    expect(still.balance).toEqual({ kind: 'ready', dollars: 3 });
    const left = reducer(s, { type: 'auth', state: { kind: 'checking' } });
    expect(left).toMatchObject({
      sessions: [],
      balance: { kind: 'loading' },
      usage: { kind: 'loading' },
      avatar: null,
      feedbackOpen: false,
      refresh: 'idle',
      rates: { JPY: 150 },
    });
  });

  it('a failed referral load keeps loaded data and shows an error only without it', () => {
    const data = { signed_in: false as const };
    let s = reducer(initialState(), { type: 'referral_loading' });
    expect(reducer(s, { type: 'referral_failed', code: 'unavailable' }).referral).toEqual({
      loading: false,
      data: null,
      error: 'unavailable',
    });
    s = reducer(s, { type: 'referral_loaded', data });
    s = reducer(reducer(s, { type: 'referral_loading' }), { type: 'referral_failed', code: 'unavailable' });
    expect(s.referral).toEqual({ loading: false, data, error: null });
  });

  it('one terminal installs at a time; a failure is remembered until it is tried again', () => {
    let s = reducer(initialState(), { type: 'terminal_install', id: 'kitty' });
    expect(reducer(s, { type: 'terminal_install', id: 'alacritty' })).toBe(s);
    s = reducer(s, { type: 'terminal_install_done', id: 'kitty', ok: false });
    expect([s.terminalInstalling, s.terminalInstallFailed]).toEqual([null, ['kitty']]);
    s = reducer(s, { type: 'terminal_install', id: 'kitty' });
    expect([s.terminalInstalling, s.terminalInstallFailed]).toEqual(['kitty', []]);
  });

  it('release notes apply only to the offer they were asked for', () => {
    const offer = { rid: 4, version: '1.0.0', currentVersion: '0.9.0', date: '', notes: '' };
    const s = reducer(initialState(), { type: 'update_offer', offer });
    expect(reducer(s, { type: 'update_notes', rid: 4, notes: 'New.' }).updateOffer?.notes).toBe('New.');
    expect(reducer(s, { type: 'update_notes', rid: 3, notes: 'Old.' })).toBe(s);
  });
});
