import type { Language, ServiceFailureCause } from '../bridge/sets';
import type { UpdateOffer } from '../bridge/updater';
import type {
  AccountOverview,
  AccountReferral,
  ActiveSession,
  AuthStatus,
  ExchangeRates,
  TargetRow,
  Terminal,
} from '../bridge/validators';
import type { TextRef } from '../i18n/table';
import type { LocalFailure } from './accountFailure';
import {
  type BenchmarkAction,
  type BenchmarkState,
  benchmarkReducer,
  initialBenchmark,
  isBenchmarkAction,
  withHarnesses,
} from './benchmark';
import { type DiagnoseAction, type DiagnoseState, NO_DIAGNOSIS, reduceDiagnose } from './diagnose';
import type { ProjectLocation } from './projects';
import type { Theme } from './storage';
import { isConfigured, isDisplayable } from './targets';
import {
  UPDATE_DIALOG_START,
  type UpdateDialogAction,
  type UpdateDialogState,
  updateDialogReducer,
} from './updateDialog';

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
  | { kind: 'starting'; cancelling: boolean }
  | { kind: 'waiting'; link: string; userCode: string; openerFailed: boolean; cancelling: boolean }
  | { kind: 'signed_in'; account: Account }
  // `notice`: why the user was signed out without asking (the session ended).
  | { kind: 'signed_out'; notice?: 'session_ended' }
  | { kind: 'failed'; code: string }
  | { kind: 'cleanup_failed'; code: string };

export type OperationState =
  | { kind: 'idle' | 'configuring' | 'opening' | 'installing' | 'ready' | 'diagnosing' }
  // `status`: the exit status of a run in a terminal that its text names.
  | { kind: 'failed'; code: string; status?: number };

export type BatchStatus = 'waiting' | 'busy' | 'ok' | 'failed';

export interface Batch {
  ids: string[];
  status: Record<string, BatchStatus>;
  running: boolean;
}

export type Tone = 'info' | 'ok' | 'bad';

/** An entry's message is kept as its key and values, and read in the language shown. */
export type MessageValues = Record<string, string | TextRef>;

export interface ActivityEntry {
  id: string;
  time: string;
  key: string;
  values?: MessageValues;
  tone: Tone;
  targetId?: string;
}

/** The status bar's latest message: the latest entry's id, key and values. */
export type LiveMessage = Pick<ActivityEntry, 'id' | 'key' | 'values'>;

export const MAX_ACTIVITY = 200;
/** How long the status bar shows the latest message; the activity view keeps it. */
export const LIVE_MESSAGE_MS = 10_000;

export type BalanceState = { kind: 'loading' | 'unavailable' | 'expired' } | { kind: 'ready'; dollars: number };

export type UsageState =
  | { kind: 'loading' | 'empty' | 'unavailable' | 'expired' }
  | { kind: 'ready'; overview: AccountOverview };

/** The referral panel's data: the last loaded answer survives a failed reload. */
export interface ReferralState {
  loading: boolean;
  data: AccountReferral | null;
  error: string | null;
}

/**
 * Whether the account's requests are answered: "down" from a balance
 * request the service failed until one succeeds, with the cause when the
 * helper named it; "local" from one that failed on this computer, with what
 * failed; and whether the user's retry runs.
 */
export type ServiceState =
  | { kind: 'ok' }
  | { kind: 'down'; cause: ServiceFailureCause | null; retrying: boolean }
  | { kind: 'local'; what: LocalFailure; retrying: boolean };

/** The overview's rescan: "failed" stays until the next rescan. */
export type RefreshState = 'idle' | 'refreshing' | 'refreshed' | 'failed';

/** What the settings view says about the last manual update check. */
export type ManualCheck =
  | { kind: 'idle' | 'checking' | 'latest' | 'unpublished' | 'offline' | 'failed' }
  | { kind: 'found'; version: string };

export const NO_REFERRAL: ReferralState = { loading: false, data: null, error: null };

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
  liveMessage: LiveMessage | null;
  batch: Batch | null;

  // The page's own state beside the record above.
  theme: Theme;
  language: Language;
  version: string | null;
  rates: ExchangeRates;
  terminals: Terminal[];
  terminalId: string | null;
  /** The terminal being installed; one at a time. */
  terminalInstalling: string | null;
  terminalInstallFailed: string[];
  projects: ProjectLocation[];
  /** Favourite target ids, most recently added first. */
  favorites: string[];

  // Signed-in state, emptied whenever the user stops being signed in.
  sessions: ActiveSession[];
  balance: BalanceState;
  usage: UsageState;
  service: ServiceState;
  avatar: string | null;
  referral: ReferralState;
  feedbackOpen: boolean;
  refresh: RefreshState;

  updateOffer: UpdateOffer | null;
  manualCheck: ManualCheck;

  /** The target whose project picker is open. */
  projectPickerId: string | null;
  /** Why the last project folder chosen was refused, until the next choice or the picker closes. */
  projectRefused: string | null;
  /** Targets whose installation the user started in this sign-in. */
  installsStarted: string[];
  diagnosis: DiagnoseState;
  /** The benchmark view's form, progress and result (state/benchmark.ts). */
  benchmark: BenchmarkState;
  /** The dialog of the offer shown (its own slice). */
  updateDialog: UpdateDialogState;
}

export type Action =
  | { type: 'auth'; state: AuthState }
  | { type: 'targets_loading' }
  /** `silent`: the app's own look at the list, not one the user sees. */
  | { type: 'targets_ready'; list: TargetRow[]; silent?: boolean }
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
  | { type: 'record'; entry: ActivityEntry; replaceKeys?: readonly string[] }
  /** The status bar's message stops being news; a newer one stays. */
  | { type: 'live_message_expired'; id: string }
  | { type: 'theme'; theme: Theme }
  | { type: 'language'; language: Language }
  | { type: 'version'; version: string }
  | { type: 'rates'; rates: ExchangeRates }
  | { type: 'terminals'; terminals: Terminal[]; chosen: string | null }
  | { type: 'terminal_chosen'; id: string }
  | { type: 'terminal_install'; id: string }
  | { type: 'terminal_install_done'; id: string; ok: boolean }
  | { type: 'projects'; projects: ProjectLocation[] }
  | { type: 'favorites'; favorites: string[] }
  | { type: 'sessions'; sessions: ActiveSession[] }
  | { type: 'balance'; state: BalanceState }
  | { type: 'usage'; state: UsageState }
  | { type: 'service'; state: ServiceState }
  | { type: 'avatar'; avatar: string | null }
  | { type: 'referral_loading' }
  | { type: 'referral_loaded'; data: AccountReferral }
  | { type: 'referral_failed'; code: string }
  | { type: 'feedback'; open: boolean }
  | { type: 'refresh'; state: RefreshState }
  | { type: 'update_offer'; offer: UpdateOffer | null }
  | { type: 'update_notes'; rid: number; notes: string }
  | { type: 'manual_check'; check: ManualCheck }
  | { type: 'project_picker'; id: string | null }
  | { type: 'project_refused'; code: string | null }
  | { type: 'install_started'; id: string }
  | DiagnoseAction
  | BenchmarkAction
  | UpdateDialogAction;

/** What the page address contributes to the first state. */
export interface AddressState {
  view?: View;
  target?: string;
  filter?: ActivityFilter;
}

/** What the page knows before the first render: stored choices and the address. */
export interface PageStart {
  theme?: Theme;
  language?: Language;
  projects?: ProjectLocation[];
  favorites?: string[];
}

const SIGNED_IN_EMPTY = {
  sessions: [] as ActiveSession[],
  balance: { kind: 'loading' } as BalanceState,
  usage: { kind: 'loading' } as UsageState,
  service: { kind: 'ok' } as ServiceState,
  avatar: null,
  referral: NO_REFERRAL,
  feedbackOpen: false,
  refresh: 'idle' as RefreshState,
  projectPickerId: null,
  projectRefused: null,
  installsStarted: [] as string[],
  diagnosis: NO_DIAGNOSIS,
};

export function initialState(address: AddressState = {}, page: PageStart = {}): AppState {
  return {
    ...SIGNED_IN_EMPTY,
    theme: page.theme ?? 'dark',
    language: page.language ?? 'en',
    version: null,
    rates: {},
    terminals: [],
    terminalId: null,
    terminalInstalling: null,
    terminalInstallFailed: [],
    projects: page.projects ?? [],
    favorites: page.favorites ?? [],
    updateOffer: null,
    manualCheck: { kind: 'idle' },
    benchmark: initialBenchmark(),
    updateDialog: UPDATE_DIALOG_START,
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
    liveMessage: null,
    batch: null,
  };
}

// A scan the user sees drops the failures of targets it reports missing; the
// app's own silent looks (an installation's wait) keep them: a failure that
// came while such a look was under way would otherwise be gone before it was
// ever seen.
function targetsReady(state: AppState, list: TargetRow[], silent: boolean): AppState {
  const targets = list.filter(isDisplayable);
  const byId = new Map(targets.map((t) => [t.id, t]));
  const operations: Record<string, OperationState> = {};
  for (const [id, op] of Object.entries(state.operations)) {
    const installed = byId.get(id)?.installed === true;
    if (op.kind === 'installing' && installed) continue;
    if (op.kind === 'failed' && !installed && !silent) continue;
    operations[id] = op;
  }
  const selectedId = state.selectedId !== null && byId.has(state.selectedId) ? state.selectedId : null;
  return { ...state, targets, operations, selectedId, targetLoad: 'ready' };
}

function record(state: AppState, entry: ActivityEntry, replaceKeys: readonly string[] = []): AppState {
  // An entry of a target may stand in for that target's earlier entries of
  // the given kinds, so repeated progress messages do not pile up.
  const target = entry.targetId;
  const kept =
    replaceKeys.length && target !== undefined
      ? state.activity.filter((e) => !(e.targetId === target && replaceKeys.includes(e.key)))
      : state.activity;
  const liveMessage: LiveMessage = { id: entry.id, key: entry.key, ...(entry.values ? { values: entry.values } : {}) };
  return { ...state, liveMessage, activity: [entry, ...kept].slice(0, MAX_ACTIVITY) };
}

// The answers of the native side are plain data built in a fixed key order,
// so their JSON text tells whether two are the same.
function sameAnswer<T>(a: T, b: T): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

function auth(state: AppState, next: AuthState): AppState {
  // Leaving the signed-in state drops everything that belonged to the account.
  const left = state.auth.kind === 'signed_in' && next.kind !== 'signed_in' ? SIGNED_IN_EMPTY : {};
  if (next.kind === 'signed_out') {
    return {
      ...state,
      ...left,
      auth: next,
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
  return { ...state, ...left, auth: next };
}

export function reducer(state: AppState, action: Action): AppState {
  if (isBenchmarkAction(action)) {
    const benchmark = benchmarkReducer(state.benchmark, action);
    return benchmark === state.benchmark ? state : { ...state, benchmark };
  }
  const next = appReducer(state, action);
  return next === state ? next : withBenchmarkChanges(state, next);
}

// The benchmark's harnesses follow the installed tools, and its catalogue
// belongs to the account that loaded it.
function withBenchmarkChanges(before: AppState, next: AppState): AppState {
  let benchmark = withHarnesses(next.benchmark, next.targets);
  if (before.auth.kind === 'signed_in' && next.auth.kind !== 'signed_in') {
    benchmark = { ...benchmark, catalog: null, catalogLoading: false, catalogError: null };
  }
  return benchmark === next.benchmark ? next : { ...next, benchmark };
}

function appReducer(state: AppState, action: Exclude<Action, BenchmarkAction>): AppState {
  switch (action.type) {
    case 'auth':
      return auth(state, action.state);
    case 'targets_loading':
      return { ...state, targetLoad: 'loading' };
    case 'targets_ready':
      return targetsReady(state, action.list, action.silent === true);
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
      return record(state, action.entry, action.replaceKeys);
    case 'live_message_expired':
      return state.liveMessage?.id === action.id ? { ...state, liveMessage: null } : state;
    case 'theme':
      return { ...state, theme: action.theme };
    case 'language':
      return { ...state, language: action.language };
    case 'version':
      return { ...state, version: action.version };
    case 'rates':
      return { ...state, rates: action.rates };
    case 'terminals':
      return { ...state, terminals: action.terminals, terminalId: action.chosen };
    case 'terminal_chosen':
      return { ...state, terminalId: action.id };
    case 'terminal_install':
      if (state.terminalInstalling !== null) return state;
      return {
        ...state,
        terminalInstalling: action.id,
        terminalInstallFailed: state.terminalInstallFailed.filter((x) => x !== action.id),
      };
    case 'terminal_install_done':
      return {
        ...state,
        terminalInstalling: null,
        terminalInstallFailed: action.ok ? state.terminalInstallFailed : [...state.terminalInstallFailed, action.id],
      };
    case 'projects':
      return { ...state, projects: action.projects };
    case 'favorites':
      return { ...state, favorites: action.favorites };
    // The polls answer every second or minute, nearly always as before: an
    // unchanged answer keeps the record, so the page is not drawn anew.
    case 'sessions':
      return sameAnswer(state.sessions, action.sessions) ? state : { ...state, sessions: action.sessions };
    case 'balance':
      return sameAnswer(state.balance, action.state) ? state : { ...state, balance: action.state };
    case 'usage':
      return sameAnswer(state.usage, action.state) ? state : { ...state, usage: action.state };
    case 'service':
      return sameAnswer(state.service, action.state) ? state : { ...state, service: action.state };
    case 'avatar':
      return { ...state, avatar: action.avatar };
    case 'referral_loading':
      return { ...state, referral: { ...state.referral, loading: true } };
    case 'referral_loaded':
      return { ...state, referral: { loading: false, data: action.data, error: null } };
    case 'referral_failed': {
      // An error shows only while nothing was loaded before.
      const data = state.referral.data;
      return { ...state, referral: { loading: false, data, error: data ? null : action.code } };
    }
    case 'feedback':
      return { ...state, feedbackOpen: action.open };
    case 'refresh':
      return { ...state, refresh: action.state };
    case 'update_offer':
      return { ...state, updateOffer: action.offer, updateDialog: UPDATE_DIALOG_START };
    case 'update_notes':
      if (state.updateOffer?.rid !== action.rid) return state;
      return { ...state, updateOffer: { ...state.updateOffer, notes: action.notes } };
    case 'manual_check':
      return { ...state, manualCheck: action.check };
    case 'project_picker':
      return { ...state, projectPickerId: action.id, projectRefused: null };
    case 'project_refused':
      return { ...state, projectRefused: action.code };
    case 'install_started':
      if (state.installsStarted.includes(action.id)) return state;
      return { ...state, installsStarted: [...state.installsStarted, action.id] };
    case 'diagnosis_report':
    case 'chat_session':
      return { ...state, diagnosis: reduceDiagnose(state.diagnosis, action) };
    case 'update_install_started':
    case 'update_progress':
    case 'update_install_failed': {
      const updateDialog = updateDialogReducer(state.updateDialog, action);
      return updateDialog === state.updateDialog ? state : { ...state, updateDialog };
    }
  }
}

/** The connected count of the status bar: running sessions of listed tools plus configured tools. */
export function connectedCount(state: AppState): number {
  let count = 0;
  for (const target of state.targets) if (isConfigured(target)) count++;
  if (state.sessions.length === 0) return count;
  const listed = new Map(state.targets.map((x) => [x.id, x]));
  for (const s of state.sessions) {
    const target = listed.get(s.target_id);
    if (target && target.installed && target.support_state === 'supported') count += s.count;
  }
  return count;
}
