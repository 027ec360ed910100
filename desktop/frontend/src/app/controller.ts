import * as cmd from '../bridge/commands';
import { errorCode } from '../bridge/errors';
import type { Language } from '../bridge/sets';
import { openNamedLink } from '../bridge/links';
import type {
  AccountOverview,
  AccountReferral,
  ActiveSession,
  AuthEvent,
  AuthStatus,
  ExchangeRates,
  SpendDay,
  Terminal,
} from '../bridge/validators';
import type { Unlisten } from '../bridge/transport';
import { displayCurrency, isLanguage, messageFor, pickLanguage, setLanguage, t } from '../i18n';
import { loadProjects, putFirst, removeProject, saveProjects, type ProjectLocation } from '../state/projects';
import { pickTerminal } from '../state/terminals';
import { AddressMirror, parseAddress } from '../state/address';
import { initialState, VIEWS, type AppState, type Tone, type View } from '../state/state';
import { KEYS, readKey, validTheme, writeKey, type Theme } from '../state/storage';
import { Store } from '../state/store';
import { UpdateLoop } from './updates';

export const PERIOD = {
  sessions: 1_000,
  balance: 60_000,
  balanceMinGap: 30_000,
  rates: 3_600_000,
  installWait: 2_000,
  refreshed: 1_600,
} as const;

export type BalanceState =
  | { kind: 'loading' | 'unavailable' | 'expired' }
  | { kind: 'ready'; dollars: number };

/** The referral panel's data: the last loaded answer survives a failed reload. */
export interface ReferralState {
  loading: boolean;
  data: AccountReferral | null;
  error: string | null;
}

export type UsageState =
  | { kind: 'loading' | 'empty' | 'unavailable' | 'expired' }
  | { kind: 'ready'; overview: AccountOverview };

/** Everything the page keeps beside the application record. */
export interface SideState {
  theme: Theme;
  language: Language;
  version: string | null;
  rates: ExchangeRates;
  terminals: Terminal[];
  terminalId: string | null;
  sessions: ActiveSession[];
  balance: BalanceState;
  usage: UsageState;
  avatar: string | null;
  refresh: 'idle' | 'refreshing' | 'refreshed';
  referral: ReferralState;
  feedbackOpen: boolean;
  projects: ProjectLocation[];
  /** The terminal being installed; one at a time. */
  terminalInstalling: string | null;
  terminalInstallFailed: string[];
}

const NO_REFERRAL: ReferralState = { loading: false, data: null, error: null };

function themeColour(theme: Theme): string {
  return theme === 'dark' ? '#08080b' : '#efece9';
}

function initialTheme(): Theme {
  const root = validTheme(document.documentElement.getAttribute('data-theme'));
  if (root) return root;
  const stored = validTheme(readKey(KEYS.theme));
  if (stored) return stored;
  const light = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: light)').matches;
  return light ? 'light' : 'dark';
}

function browserLanguages(): string[] {
  if (navigator.languages && navigator.languages.length) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

/** A request counter and the last start time of one signed-in refresh. */
class AccountPoll {
  counter = 0;
  started = -Infinity;

  /** Drops any answer in flight and lifts the minimum gap. */
  reset(): void {
    this.counter++;
    this.started = -Infinity;
  }
}

/** Repeats `run` every `ms` until the returned stop is called. */
function every(ms: number, run: () => void): () => void {
  const handle = setInterval(run, ms);
  return () => clearInterval(handle);
}

/**
 * The main application's behaviour: start-up, sign-in, the periodic refreshes
 * and the address mirror. Views read `store.state` and `side` and call the
 * methods here; they never call the native side themselves.
 */
export class Controller {
  readonly store: Store;
  side: SideState;
  readonly updates: UpdateLoop;
  private readonly sideListeners = new Set<() => void>();
  private readonly mirror: AddressMirror;

  // Raised whenever the signed-in flag changes and at sign-out; an answer
  // started under another generation is dropped.
  private generation = 0;
  private signedIn = false;
  private stopSignedIn: (() => void)[] = [];
  private stopRates: (() => void) | null = null;
  private unlistenAuth: Unlisten | null = null;
  private lastUsername: string | null = null;
  // undefined until the signed-in account is seen: rates start then even
  // for an account without an API base.
  private apiBase: string | null | undefined = undefined;
  private avatarUrl: string | null = null;
  private signingOut = false;
  private activityCounter = 0;
  private spendKey = '';
  private started = false;
  private refreshedTimer: ReturnType<typeof setTimeout> | null = null;

  private sessionsCounter = 0;
  private sessionsInFlight: Promise<void> | null = null;
  private readonly balancePoll = new AccountPoll();
  private readonly usagePoll = new AccountPoll();
  private ratesCounter = 0;
  private targetsCounter = 0;
  private targetsRequested = false;
  readonly installWait = new Set<string>();

  constructor() {
    this.store = new Store(initialState(parseAddress(window.location.search)));
    this.mirror = new AddressMirror(window.location, window.history);
    const theme = initialTheme();
    this.side = {
      theme,
      language: pickLanguage(readKey(KEYS.language), browserLanguages()),
      version: null,
      rates: {},
      terminals: [],
      terminalId: null,
      sessions: [],
      balance: { kind: 'loading' },
      usage: { kind: 'loading' },
      avatar: null,
      refresh: 'idle',
      referral: NO_REFERRAL,
      feedbackOpen: false,
      projects: loadProjects(),
      terminalInstalling: null,
      terminalInstallFailed: [],
    };
    // Applied before the first render, without saving, so the page never
    // flashes the wrong theme.
    this.applyTheme(theme, false);
    setLanguage(this.side.language);
    this.updates = new UpdateLoop(() => this.emit());
  }

  onSide(listener: () => void): () => void {
    this.sideListeners.add(listener);
    return () => this.sideListeners.delete(listener);
  }

  private emit(): void {
    for (const listener of [...this.sideListeners]) listener();
    if (this.started) this.sendSpendSnapshot();
  }

  private setSide(patch: Partial<SideState>): void {
    this.side = { ...this.side, ...patch };
    this.emit();
  }

  /** The start-up sequence; nothing in it waits for anything else. */
  start(): void {
    this.store.subscribe((state) => this.onState(state));
    window.addEventListener('focus', () => this.onWake(true));
    document.addEventListener('visibilitychange', () => this.onWake(false));
    every(PERIOD.installWait, () => this.checkInstallWait());

    this.setLanguage(this.side.language);
    this.applyTheme(this.side.theme, true);
    cmd.appVersion().then(
      (version) => this.setSide({ version }),
      () => undefined,
    );
    cmd.updateRelaunchNotice().then(
      (updated) => {
        if (updated) this.record('activity.updated', { version: this.side.version ?? '' }, 'ok');
      },
      () => undefined,
    );
    this.updates.start();
    this.loadTerminals();
    void this.startAuth();
    this.started = true;
    this.sendSpendSnapshot();
    this.mirror.update(this.store.state.view, this.store.state.selectedId, this.store.state.activityFilter);
  }

  // Language and theme.

  setLanguage(code: string): void {
    if (!isLanguage(code)) return;
    setLanguage(code);
    document.documentElement.lang = code;
    writeKey(KEYS.language, code);
    this.setSide({ language: code });
  }

  setTheme(theme: Theme): void {
    this.applyTheme(theme, true);
    this.setSide({ theme });
  }

  private applyTheme(theme: Theme, save: boolean): void {
    document.documentElement.setAttribute('data-theme', theme);
    document.querySelector('meta[name="theme-color"]')?.setAttribute('content', themeColour(theme));
    if (save) writeKey(KEYS.theme, theme);
  }

  // Activity.

  record(key: string, values: Record<string, string> = {}, tone: Tone = 'info', targetId?: string, replaceKeys?: string[]): void {
    const now = Date.now();
    const entry = {
      id: `${now}-${++this.activityCounter}`,
      time: new Date(now).toISOString(),
      key,
      values,
      tone,
      ...(targetId === undefined ? {} : { targetId }),
    };
    this.store.dispatch({ type: 'record', message: t(key, values), entry, ...(replaceKeys ? { replaceKeys } : {}) });
  }

  // Terminals.

  private loadTerminals(): Promise<void> {
    return cmd.listTerminals().then(
      (terminals) => {
        const stored = readKey(KEYS.terminal);
        const chosen = pickTerminal(terminals, stored);
        if (chosen !== null && chosen !== stored) writeKey(KEYS.terminal, chosen);
        this.setSide({ terminals, terminalId: chosen });
      },
      () => this.setSide({ terminals: [], terminalId: null }),
    );
  }

  chooseTerminal(id: string): void {
    writeKey(KEYS.terminal, id);
    this.setSide({ terminalId: id });
  }

  /** Installs one terminal at a time, then reloads the list and chooses again. */
  installTerminal(id: string): void {
    if (this.side.terminalInstalling !== null) return;
    const failed = this.side.terminalInstallFailed.filter((x) => x !== id);
    this.setSide({ terminalInstalling: id, terminalInstallFailed: failed });
    cmd.installTerminal(id).then(
      () => this.loadTerminals().then(() => this.setSide({ terminalInstalling: null })),
      () => this.setSide({ terminalInstalling: null, terminalInstallFailed: [...failed, id] }),
    );
  }

  // Project locations.

  private setProjects(projects: ProjectLocation[]): void {
    saveProjects(projects);
    this.setSide({ projects });
  }

  /** Asks the native side for a folder; a cancel changes nothing. */
  addProject(): Promise<void> {
    return cmd.pickProjectDirectory(this.side.projects[0]?.path ?? null).then(
      (picked) => {
        if (picked === null) return;
        this.setProjects(putFirst(this.side.projects, { path: picked.path, name: picked.name, isGit: picked.is_git === true }));
      },
      (failure) => this.record('project.addFailed', { reason: messageFor(errorCode(failure)) }, 'bad'),
    );
  }

  /** A location used to start a tool moves to the front. */
  useProject(path: string): void {
    const project = this.side.projects.find((p) => p.path === path);
    if (project) this.setProjects(putFirst(this.side.projects, project));
  }

  removeProject(path: string): void {
    this.setProjects(removeProject(this.side.projects, path));
  }

  // Clipboard and links.

  /** Fails when the web view offers no clipboard or refuses the write. */
  async copyText(text: string): Promise<void> {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
  }

  /** Opens one of the service's named pages; a failure is ignored. */
  openLink(name: string): void {
    openNamedLink(name).catch(() => undefined);
  }

  // Sign-in.

  private async startAuth(): Promise<void> {
    try {
      this.unlistenAuth = await cmd.listenAuthEvents((event) => this.onAuthEvent(event));
    } catch {
      // Without the subscription the status read still decides the screen.
    }
    this.readStatus();
  }

  private readStatus(): void {
    cmd.authStatus().then(
      (status) => this.applyStatus(status),
      (failure) => this.store.dispatch({ type: 'auth', state: { kind: 'failed', code: errorCode(failure) } }),
    );
  }

  private applyStatus(status: AuthStatus): void {
    this.store.dispatch({
      type: 'auth',
      state: status.signed_in ? { kind: 'signed_in', account: status } : { kind: 'signed_out' },
    });
  }

  private onAuthEvent(event: AuthEvent): void {
    if (!this.unlistenAuth) return;
    if (event.type === 'verification') {
      const link = new URL(event.verification_uri);
      link.searchParams.set('code', event.user_code);
      const waiting = { kind: 'waiting' as const, link: link.toString(), userCode: event.user_code, openerFailed: false, cancelling: false };
      this.store.dispatch({ type: 'auth', state: waiting });
      this.openVerification();
    } else if (event.type === 'failed') {
      this.store.dispatch({
        type: 'auth',
        state: event.error_code === 'cancelled' ? { kind: 'signed_out' } : { kind: 'failed', code: event.error_code },
      });
    } else {
      // The event alone signs nobody in: the status read confirms it (and
      // records it on the native side) before the account is shown.
      this.store.dispatch({ type: 'auth', state: { kind: 'checking' } });
      this.readStatus();
    }
  }

  /** Opens the verification link; when the browser cannot be opened the code stays on screen. */
  openVerification(): void {
    const auth = this.store.state.auth;
    if (auth.kind !== 'waiting') return;
    cmd.openUrl(auth.link).catch(() => {
      const now = this.store.state.auth;
      if (now.kind === 'waiting' && now.link === auth.link) {
        this.store.dispatch({ type: 'auth', state: { ...now, openerFailed: true } });
      }
    });
  }

  signIn(): void {
    this.store.dispatch({ type: 'auth', state: { kind: 'starting' } });
    cmd.authLoginStart().catch((failure) =>
      this.store.dispatch({ type: 'auth', state: { kind: 'failed', code: errorCode(failure) } }),
    );
  }

  cancelSignIn(): void {
    const auth = this.store.state.auth;
    if (auth.kind === 'waiting') this.store.dispatch({ type: 'auth', state: { ...auth, cancelling: true } });
    cmd.authLoginCancel().then(
      () => this.store.dispatch({ type: 'auth', state: { kind: 'signed_out' } }),
      (failure) => this.store.dispatch({ type: 'auth', state: { kind: 'failed', code: errorCode(failure) } }),
    );
  }

  /** Sign-out; an automatic one (expired session) is skipped unless signed in. */
  signOut(automatic: boolean): void {
    if (this.signingOut) return;
    if (automatic && !this.signedIn) return;
    this.signingOut = true;
    this.generation++;
    this.dropSessions();
    this.installWait.clear();
    this.store.dispatch({ type: 'auth', state: { kind: 'checking' } });
    cmd.authLogout().then(
      () => {
        this.signingOut = false;
        this.store.dispatch({ type: 'auth', state: { kind: 'signed_out' } });
        if (!automatic) this.record('activity.signedOut');
      },
      (failure) => {
        this.signingOut = false;
        this.store.dispatch({ type: 'auth', state: { kind: 'cleanup_failed', code: errorCode(failure) } });
      },
    );
  }

  // Reacting to the record.

  private onState(state: AppState): void {
    this.mirror.update(state.view, state.selectedId, state.activityFilter);
    const signedIn = state.auth.kind === 'signed_in';
    if (signedIn !== this.signedIn) {
      this.signedIn = signedIn;
      this.generation++;
      if (signedIn) this.startSignedIn();
      else this.stopSignedInWork();
    }
    if (state.auth.kind === 'signed_in') {
      const account = state.auth.account;
      const username = account.username ?? '';
      if (username !== this.lastUsername) {
        this.lastUsername = username;
        this.record('activity.signedIn', { name: username || t('auth.accountFallback') }, 'ok');
      }
      const apiBase = account.api_base ?? null;
      if (apiBase !== this.apiBase) {
        this.apiBase = apiBase;
        this.startRates();
      }
      const avatarUrl = account.avatar_url ?? null;
      if (avatarUrl !== this.avatarUrl) {
        this.avatarUrl = avatarUrl;
        this.loadAvatar();
      }
      // Actions dispatched above are still queued, so the record may not show
      // the load this started yet.
      if (state.targetLoad === 'idle' && !this.targetsRequested) {
        this.targetsRequested = true;
        void this.loadTargets(false);
      }
    }
    this.sendSpendSnapshot();
  }

  private startSignedIn(): void {
    this.setSide({ referral: NO_REFERRAL });
    this.pollSessions();
    this.refreshBalance(true);
    this.refreshUsage(true);
    this.stopSignedIn.push(every(PERIOD.sessions, () => this.pollSessions()));
    this.stopSignedIn.push(
      every(PERIOD.balance, () => {
        this.refreshBalance(false);
        this.refreshUsage(false);
      }),
    );
    const keys = (event: KeyboardEvent) => this.onShortcut(event);
    window.addEventListener('keydown', keys);
    this.stopSignedIn.push(() => window.removeEventListener('keydown', keys));
  }

  private stopSignedInWork(): void {
    for (const stop of this.stopSignedIn) stop();
    this.stopSignedIn = [];
    this.stopRates?.();
    this.stopRates = null;
    this.lastUsername = null;
    this.apiBase = undefined;
    this.avatarUrl = null;
    this.targetsRequested = false;
    this.dropSessions();
    this.balancePoll.reset();
    this.usagePoll.reset();
    this.setSide({ balance: { kind: 'loading' }, usage: { kind: 'loading' }, avatar: null, referral: NO_REFERRAL, feedbackOpen: false });
  }

  private onWake(focus: boolean): void {
    if (focus) this.pollSessions();
    this.refreshBalance(false);
    this.refreshUsage(false);
    this.checkInstallWait();
  }

  private onShortcut(event: KeyboardEvent): void {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const index = ['1', '2', '3', '4', '5'].indexOf(event.key);
    if (index >= 0) {
      event.preventDefault();
      this.store.dispatch({ type: 'view', view: VIEWS[index] as View });
    } else if (event.key === 'f' || event.key === 'F') {
      event.preventDefault();
      this.store.dispatch({ type: 'view', view: 'tools' });
      requestAnimationFrame(() => document.getElementById('rail-search')?.focus());
    }
  }

  // Periodic work while signed in.

  private dropSessions(): void {
    this.sessionsCounter++;
    this.sessionsInFlight = null;
    if (this.side.sessions.length) this.setSide({ sessions: [] });
  }

  pollSessions(): Promise<void> {
    if (!this.signedIn) return Promise.resolve();
    if (this.sessionsInFlight) return this.sessionsInFlight;
    const n = ++this.sessionsCounter;
    const run = cmd.activeCliSessions().then(
      (sessions) => {
        if (this.signedIn && n === this.sessionsCounter) this.setSide({ sessions });
      },
      () => undefined,
    );
    const inFlight = run.finally(() => {
      if (this.sessionsInFlight === inFlight) this.sessionsInFlight = null;
    });
    this.sessionsInFlight = inFlight;
    return inFlight;
  }

  /** Balance: `force` skips the hidden-document and minimum-gap conditions. */
  refreshBalance(force: boolean): Promise<void> {
    return this.refreshAccount('balance', this.balancePoll, force, cmd.accountBalance, (answer) =>
      answer.balance_usd === null ? { kind: 'unavailable' } : { kind: 'ready', dollars: answer.balance_usd },
    );
  }

  /** The usage overview, under the same conditions as the balance. */
  refreshUsage(force: boolean): Promise<void> {
    return this.refreshAccount('usage', this.usagePoll, force, cmd.accountOverview, (overview) =>
      (overview.totals?.requests ?? 0) === 0 && (overview.recent?.length ?? 0) === 0
        ? { kind: 'empty' }
        : { kind: 'ready', overview },
    );
  }

  // Only the newest answer is applied; the display stays "ready" while a
  // refresh runs; an expired session signs the user out.
  private refreshAccount<K extends 'balance' | 'usage', T>(
    key: K,
    poll: AccountPoll,
    force: boolean,
    fetch: () => Promise<T>,
    ready: (answer: T) => SideState[K],
  ): Promise<void> {
    if (!this.signedIn) return Promise.resolve();
    const now = Date.now();
    if (!force && (document.hidden || now - poll.started < PERIOD.balanceMinGap)) return Promise.resolve();
    poll.started = now;
    const n = ++poll.counter;
    const set = (value: SideState[K]) => this.setSide({ [key]: value } as Partial<SideState>);
    if (this.side[key].kind !== 'ready') set({ kind: 'loading' } as SideState[K]);
    return fetch().then(
      (answer) => {
        if (n === poll.counter) set(ready(answer));
      },
      (failure) => {
        if (n !== poll.counter) return;
        const expired = errorCode(failure) === 'session_expired';
        set({ kind: expired ? 'expired' : 'unavailable' } as SideState[K]);
        if (expired) this.signOut(true);
      },
    );
  }

  private startRates(): void {
    this.stopRates?.();
    const fetchRates = () => {
      const n = ++this.ratesCounter;
      const generation = this.generation;
      cmd.exchangeRates(this.apiBase ?? null).then(
        (rates) => {
          if (n === this.ratesCounter && generation === this.generation) this.setSide({ rates });
        },
        () => undefined,
      );
    };
    fetchRates();
    this.stopRates = every(PERIOD.rates, fetchRates);
  }

  private loadAvatar(): void {
    const generation = this.generation;
    if (this.avatarUrl === null) {
      this.setSide({ avatar: null });
      return;
    }
    cmd.accountAvatar().then(
      (avatar) => {
        if (generation === this.generation) this.setSide({ avatar });
      },
      () => {
        if (generation === this.generation) this.setSide({ avatar: null });
      },
    );
  }

  /** Opening the referral panel loads it, unless a load is already running. */
  loadReferral(): void {
    if (this.side.referral.loading || !this.signedIn) return;
    const generation = this.generation;
    this.setSide({ referral: { ...this.side.referral, loading: true } });
    cmd.accountReferral().then(
      (data) => {
        if (generation === this.generation) this.setSide({ referral: { loading: false, data, error: null } });
      },
      (failure) => {
        if (generation !== this.generation) return;
        const code = errorCode(failure);
        const before = this.side.referral;
        this.setSide({ referral: { loading: false, data: before.data, error: before.data ? null : code } });
        if (code === 'session_expired') {
          this.signOut(true);
          // Reported after the sign-out, which clears the panel's data.
          this.setSide({ referral: { loading: false, data: null, error: code } });
        }
      },
    );
  }

  // Feedback.

  openFeedback(): void {
    this.setSide({ feedbackOpen: true });
  }

  closeFeedback(): void {
    this.setSide({ feedbackOpen: false });
  }

  /** Sends the feedback; answers the failure's code, or null once it is sent and the dialog closed. */
  async sendFeedback(kind: string, content: string, contact: string): Promise<string | null> {
    try {
      await cmd.sendFeedback(kind, content, contact, this.store.state.view);
    } catch (failure) {
      return errorCode(failure);
    }
    this.record('feedback.sent', {}, 'ok');
    this.closeFeedback();
    return null;
  }

  loadTargets(silent: boolean): Promise<void> {
    const generation = this.generation;
    const n = ++this.targetsCounter;
    this.store.dispatch({ type: 'targets_loading' });
    return cmd.listTargets().then(
      (list) => {
        if (!this.signedIn || generation !== this.generation || n !== this.targetsCounter) return;
        for (const target of list) if (target.installed) this.installWait.delete(target.id);
        this.store.dispatch({ type: 'targets_ready', list });
        if (!silent) {
          const shown = this.store.state.targets.filter((x) => x.support_state !== 'unsupported').length;
          this.record('activity.scanned', { count: String(shown) }, 'ok');
        }
      },
      () => {
        if (generation === this.generation && n === this.targetsCounter) this.store.dispatch({ type: 'targets_failed' });
      },
    );
  }

  /** The overview's refresh: targets, balance and usage together, then "refreshed" for a moment. */
  rescan(): void {
    if (this.refreshedTimer !== null) clearTimeout(this.refreshedTimer);
    this.refreshedTimer = null;
    this.setSide({ refresh: 'refreshing' });
    void Promise.all([this.loadTargets(false), this.refreshBalance(true), this.refreshUsage(true)]).then(() => {
      this.setSide({ refresh: 'refreshed' });
      this.refreshedTimer = setTimeout(() => {
        this.refreshedTimer = null;
        this.setSide({ refresh: 'idle' });
      }, PERIOD.refreshed);
    });
  }

  private checkInstallWait(): void {
    if (this.installWait.size && this.signedIn && this.store.state.targetLoad !== 'loading') this.loadTargets(true);
  }

  /** The connected count of the status bar. */
  connectedCount(): number {
    const listed = new Map(this.store.state.targets.map((x) => [x.id, x]));
    let count = 0;
    for (const s of this.side.sessions) {
      const target = listed.get(s.target_id);
      if (target && target.installed && target.support_state === 'supported') count += s.count;
    }
    for (const target of this.store.state.targets) {
      const launchType = target.action?.kind === 'cli' || target.action?.kind === 'web_agent';
      if (target.support_state === 'supported' && target.installed && !launchType && target.configured) count++;
    }
    return count;
  }

  // The spend snapshot the menu-bar popover shows.

  private sendSpendSnapshot(): void {
    const usage = this.side.usage;
    const ready = this.signedIn && usage.kind === 'ready';
    const days: SpendDay[] = ready
      ? (usage.overview.trend ?? []).slice(-7).map((d) => ({ date: d.date, spendUsd: d.spend_usd ?? 0 }))
      : [];
    const balanceUsd = ready ? usage.overview.balance_usd : null;
    const { code, rate } = displayCurrency(this.side.language, this.side.rates);
    const currency = { code, rate };
    const snapshot = { days, balanceUsd, locale: this.side.language, currency };
    const key = JSON.stringify([this.signedIn, usage.kind, snapshot]);
    if (key === this.spendKey) return;
    this.spendKey = key;
    cmd.menuBarSpendUpdate(snapshot).catch(() => undefined);
  }
}
