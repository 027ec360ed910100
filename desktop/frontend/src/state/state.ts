import type { AuthStatus, TargetRow } from '../bridge/validators';
import { isDisplayable } from './targets';

/**
 * The signed-in account. Its API base is missing only when the status check
 * after a completed sign-in failed and the page fell back to the event's name.
 */
export type Account = Omit<Extract<AuthStatus, { signed_in: true }>, 'api_base'> & { api_base?: string | undefined };

export const VIEWS = ['overview', 'tools', 'benchmark', 'activity', 'settings'] as const;
export type View = (typeof VIEWS)[number];
export const FILTERS = ['all', 'ok', 'bad'] as const;
export type ActivityFilter = (typeof FILTERS)[number];

export type AuthState =
  | { kind: 'checking' }
  | { kind: 'starting' }
  | { kind: 'waiting'; link: string; userCode: string; openerFailed: boolean; cancelling: boolean }
  | { kind: 'signed_in'; account: Account }
  | { kind: 'signed_out' }
  | { kind: 'failed'; code: string }
  | { kind: 'cleanup_failed'; code: string };

export type OperationState =
  | { kind: 'idle' | 'configuring' | 'opening' | 'installing' | 'ready' | 'diagnosing' }
  | { kind: 'failed'; code: string };

export type BatchStatus = 'waiting' | 'busy' | 'ok' | 'failed';

export interface Batch {
  ids: string[];
  status: Record<string, BatchStatus>;
  running: boolean;
}

export type Tone = 'info' | 'ok' | 'bad';

export interface ActivityEntry {
  id: string;
  time: string;
  key: string;
  values?: Record<string, string>;
  tone: Tone;
  targetId?: string;
}

export const MAX_ACTIVITY = 200;

export interface AppState {
  auth: AuthState;
  targetLoad: 'idle' | 'loading' | 'ready' | 'failed';
  targets: TargetRow[];
  operations: Record<string, OperationState>;
  view: View;
  query: string;
  grouping: 'category' | 'state';
  selectedId: string | null;
  consentTargetId: string | null;
  activity: ActivityEntry[];
  activityFilter: ActivityFilter;
  liveMessage: string;
  batch: Batch | null;
}

export type Action =
  | { type: 'auth'; state: AuthState }
  | { type: 'targets_loading' }
  | { type: 'targets_ready'; list: TargetRow[] }
  | { type: 'targets_failed' }
  | { type: 'operation'; id: string; state: OperationState }
  | { type: 'consent'; id: string | null }
  | { type: 'view'; view: View }
  | { type: 'query'; query: string }
  | { type: 'grouping'; grouping: 'category' | 'state' }
  | { type: 'select'; id: string | null }
  | { type: 'activity_filter'; filter: ActivityFilter }
  | { type: 'activity_clear' }
  | { type: 'batch_start'; ids: string[] }
  | { type: 'batch_status'; id: string; status: BatchStatus }
  | { type: 'batch_done' }
  | { type: 'batch_close' }
  | { type: 'record'; message: string; entry: ActivityEntry; replaceKeys?: readonly string[] };

/** What the page address contributes to the first state. */
export interface AddressState {
  view?: View;
  target?: string;
  filter?: ActivityFilter;
}

export function initialState(address: AddressState = {}): AppState {
  return {
    auth: { kind: 'checking' },
    targetLoad: 'idle',
    targets: [],
    operations: {},
    view: address.view ?? 'overview',
    query: '',
    grouping: 'category',
    selectedId: address.target ?? null,
    consentTargetId: null,
    activity: [],
    activityFilter: address.filter ?? 'all',
    liveMessage: '',
    batch: null,
  };
}

function targetsReady(state: AppState, list: TargetRow[]): AppState {
  const targets = list.filter(isDisplayable);
  const byId = new Map(targets.map((t) => [t.id, t]));
  const operations: Record<string, OperationState> = {};
  for (const [id, op] of Object.entries(state.operations)) {
    const installed = byId.get(id)?.installed === true;
    if (op.kind === 'installing' && installed) continue;
    if (op.kind === 'failed' && !installed) continue;
    operations[id] = op;
  }
  const selectedId = state.selectedId !== null && byId.has(state.selectedId) ? state.selectedId : null;
  return { ...state, targets, operations, selectedId, targetLoad: 'ready' };
}

function record(state: AppState, message: string, entry: ActivityEntry, replaceKeys: readonly string[] = []): AppState {
  // An entry of a target may stand in for that target's earlier entries of
  // the given kinds, so repeated progress messages do not pile up.
  const target = entry.targetId;
  const kept =
    replaceKeys.length && target !== undefined
      ? state.activity.filter((e) => !(e.targetId === target && replaceKeys.includes(e.key)))
      : state.activity;
  return { ...state, liveMessage: message, activity: [entry, ...kept].slice(0, MAX_ACTIVITY) };
}

export function reducer(state: AppState, action: Action): AppState {
  switch (action.type) {
    case 'auth':
      if (action.state.kind === 'signed_out') {
        return {
          ...state,
          auth: action.state,
          targetLoad: 'idle',
          targets: [],
          operations: {},
          consentTargetId: null,
          selectedId: null,
          view: 'overview',
          query: '',
          batch: null,
        };
      }
      return { ...state, auth: action.state };
    case 'targets_loading':
      return { ...state, targetLoad: 'loading' };
    case 'targets_ready':
      return targetsReady(state, action.list);
    case 'targets_failed':
      return { ...state, targetLoad: 'failed' };
    case 'operation':
      return { ...state, operations: { ...state.operations, [action.id]: action.state } };
    case 'consent':
      return { ...state, consentTargetId: action.id };
    case 'view':
      return { ...state, view: action.view };
    case 'query':
      return { ...state, query: action.query };
    case 'grouping':
      return { ...state, grouping: action.grouping };
    case 'select':
      return { ...state, selectedId: action.id };
    case 'activity_filter':
      return { ...state, activityFilter: action.filter };
    case 'activity_clear':
      return { ...state, activity: [] };
    case 'batch_start':
      return {
        ...state,
        batch: {
          ids: [...action.ids],
          status: Object.fromEntries(action.ids.map((id) => [id, 'waiting' as BatchStatus])),
          running: true,
        },
      };
    case 'batch_status':
      if (!state.batch) return state;
      return { ...state, batch: { ...state.batch, status: { ...state.batch.status, [action.id]: action.status } } };
    case 'batch_done':
      if (!state.batch) return state;
      return { ...state, batch: { ...state.batch, running: false } };
    case 'batch_close':
      return { ...state, batch: null };
    case 'record':
      return record(state, action.message, action.entry, action.replaceKeys);
  }
}
