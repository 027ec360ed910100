import { errorCause, errorCode, hasCode } from '../bridge/errors';
import { messageRef, textRef } from '../i18n';
import { type AccountFailure, accountFailure } from '../state/accountFailure';
import type { AppState, BalanceState, UsageState } from '../state/state';
import type { AppContext } from './context';

export const PERIOD = {
  sessions: 1_000,
  balance: 60_000,
  balanceMinGap: 30_000,
  rates: 3_600_000,
  installWait: 2_000,
  /** How long an installation the user finishes outside the app is waited for. */
  installWaitLimit: 300_000,
  refreshed: 1_600,
  /** How often the balance and usage are asked for again while the service does not answer. */
  serviceRetry: 10_000,
} as const;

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

interface TargetLoad {
  generation: number;
  silent: boolean;
  done: Promise<boolean>;
}

/** Whether the page is hidden; the balance and usage refreshes skip a hidden page. */
export type Visibility = () => boolean;

/**
 * The periodic and on-demand refreshes: command-line sessions, balance and
 * usage, exchange rates, the target list with its install-wait checks, and
 * the overview's rescan.
 */
export class Polling {
  /** Targets whose installation the app waits for, with their deadlines; each check reloads the list silently. */
  readonly installWait = new Map<string, number>();
  private stops: (() => void)[] = [];
  private stopRates: (() => void) | null = null;
  private stopRefreshed: (() => void) | null = null;
  // undefined until the signed-in account is seen: rates start then even
  // for an account without an API base.
  private apiBase: string | null | undefined = undefined;
  private sessionsCounter = 0;
  private sessionsInFlight: Promise<void> | null = null;
  private readonly balancePoll = new AccountPoll();
  private readonly usagePoll = new AccountPoll();
  private ratesCounter = 0;
  private targetLoad: TargetLoad | null = null;
  private targetsRequested = false;
  private rescanNumber = 0;

  /** `signOut` is the automatic sign-out that an expired session triggers. */
  constructor(
    private readonly ctx: AppContext,
    private readonly hidden: Visibility,
    private readonly signOut: () => void,
  ) {}

  /** The install-wait check runs whether signed in or not. */
  start(): () => void {
    return this.ctx.clock.every(PERIOD.installWait, () => this.checkInstallWait());
  }

  startSignedIn(): void {
    const { clock } = this.ctx;
    void this.pollSessions();
    void this.refreshBalance(true);
    void this.refreshUsage(true);
    this.stops.push(clock.every(PERIOD.sessions, () => void this.pollSessions()));
    this.stops.push(
      clock.every(PERIOD.balance, () => {
        void this.refreshBalance(false);
        void this.refreshUsage(false);
      }),
    );
    // While the service does not answer, it is asked more often, so that the
    // balance is back soon after the service is.
    this.stops.push(
      clock.every(PERIOD.serviceRetry, () => {
        if (this.ctx.store.state.service.kind !== 'down') return;
        void this.refreshBalance(false, PERIOD.serviceRetry);
        void this.refreshUsage(false, PERIOD.serviceRetry);
      }),
    );
  }

  /** The overview's Retry while the balance fails: the balance and usage at once. */
  retryService(): Promise<void> {
    const { store, session } = this.ctx;
    const service = store.state.service;
    if (service.kind === 'ok' || service.retrying) return Promise.resolve();
    const generation = session.generation;
    store.dispatch({ type: 'service', state: { ...service, retrying: true } });
    return Promise.all([this.refreshBalance(true), this.refreshUsage(true)]).then(() => {
      const now = store.state.service;
      if (session.isCurrent(generation) && now.kind !== 'ok')
        store.dispatch({ type: 'service', state: { ...now, retrying: false } });
    });
  }

  stopSignedIn(): void {
    for (const stop of this.stops) stop();
    this.stops = [];
    this.stopRates?.();
    this.stopRates = null;
    this.stopRefreshed?.();
    this.stopRefreshed = null;
    this.apiBase = undefined;
    this.targetsRequested = false;
    this.dropSessions();
    this.balancePoll.reset();
    this.usagePoll.reset();
  }

  /** At sign-out: drop the session poll's answer in flight and the install-wait list. */
  dropForSignOut(): void {
    this.dropSessions();
    this.installWait.clear();
  }

  /** Follows the record while signed in: rates per API base, and the first target list. */
  onState(state: AppState): void {
    if (state.auth.kind !== 'signed_in') return;
    const apiBase = state.auth.account.api_base ?? null;
    if (apiBase !== this.apiBase) {
      this.apiBase = apiBase;
      this.startRates();
    }
    // Actions dispatched by other listeners are still queued, so the record
    // may not show the load this starts yet.
    if (state.targetLoad === 'idle' && !this.targetsRequested) {
      this.targetsRequested = true;
      void this.loadTargets(false);
    }
  }

  /** Window focus (sessions too) or a visibility change. */
  onWake(focus: boolean): void {
    if (focus) void this.pollSessions();
    void this.refreshBalance(false);
    void this.refreshUsage(false);
    this.checkInstallWait();
  }

  private dropSessions(): void {
    this.sessionsCounter++;
    this.sessionsInFlight = null;
    if (this.ctx.store.state.sessions.length) this.ctx.store.dispatch({ type: 'sessions', sessions: [] });
  }

  /** At most one request in flight; a new call joins it. */
  pollSessions(): Promise<void> {
    const { session, bridge, store } = this.ctx;
    if (!session.signedIn) return Promise.resolve();
    if (this.sessionsInFlight) return this.sessionsInFlight;
    const n = ++this.sessionsCounter;
    const run = bridge.activeCliSessions().then(
      (sessions) => {
        if (session.signedIn && n === this.sessionsCounter) store.dispatch({ type: 'sessions', sessions });
      },
      () => undefined,
    );
    const inFlight = run.finally(() => {
      if (this.sessionsInFlight === inFlight) this.sessionsInFlight = null;
    });
    this.sessionsInFlight = inFlight;
    return inFlight;
  }

  /**
   * Balance: `force` skips the hidden-page and minimum-gap conditions. Answers
   * false when it failed. Its answer tells whether the service answers.
   */
  refreshBalance(force: boolean, minGap: number = PERIOD.balanceMinGap): Promise<boolean> {
    return this.refreshAccount(
      'balance',
      this.balancePoll,
      force,
      minGap,
      () => this.ctx.bridge.accountBalance(),
      (answer) =>
        answer.balance_usd === null ? { kind: 'unavailable' } : { kind: 'ready', dollars: answer.balance_usd },
    );
  }

  /** The usage overview, under the same conditions as the balance. */
  refreshUsage(force: boolean, minGap: number = PERIOD.balanceMinGap): Promise<boolean> {
    return this.refreshAccount(
      'usage',
      this.usagePoll,
      force,
      minGap,
      () => this.ctx.bridge.accountOverview(),
      (overview) =>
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
    minGap: number,
    fetch: () => Promise<T>,
    ready: (answer: T) => AppState[K],
  ): Promise<boolean> {
    const { session, store, clock } = this.ctx;
    if (!session.signedIn) return Promise.resolve(true);
    const now = clock.now();
    if (!force && (this.hidden() || now - poll.started < minGap)) return Promise.resolve(true);
    poll.started = now;
    const n = ++poll.counter;
    const set = (value: AppState[K]) =>
      store.dispatch(
        key === 'balance'
          ? { type: 'balance', state: value as BalanceState }
          : { type: 'usage', state: value as UsageState },
      );
    if (store.state[key].kind !== 'ready') set({ kind: 'loading' } as AppState[K]);
    return fetch().then(
      (answer) => {
        if (n !== poll.counter) return true;
        set(ready(answer));
        if (key === 'balance') this.balanceAnswered(null);
        return true;
      },
      (failure) => {
        if (n !== poll.counter) return true;
        const code = errorCode(failure);
        const expired = code === 'session_expired';
        set({ kind: expired ? 'expired' : 'unavailable' } as AppState[K]);
        if (expired) this.signOut();
        else if (key === 'balance') {
          // Only a code says what failed: a shell's refusal text says nothing of either side.
          const told = hasCode(failure) ? accountFailure(code, errorCause(failure)) : null;
          if (told) this.balanceAnswered(told);
        }
        return false;
      },
    );
  }

  /** The newest balance answer: null when it came, else what failed. */
  private balanceAnswered(failure: AccountFailure | null): void {
    const { store } = this.ctx;
    const service = store.state.service;
    if (failure === null) {
      if (service.kind !== 'ok') store.dispatch({ type: 'service', state: { kind: 'ok' } });
      return;
    }
    const retrying = service.kind !== 'ok' && service.retrying;
    if (failure.side === 'service') {
      store.dispatch({ type: 'service', state: { kind: 'down', cause: failure.cause, retrying } });
      return;
    }
    // A failure on this computer says nothing of the service: one that did
    // not answer stays down until it does.
    if (service.kind !== 'down')
      store.dispatch({ type: 'service', state: { kind: 'local', what: failure.what, retrying } });
  }

  private startRates(): void {
    const { session, bridge, store, clock } = this.ctx;
    this.stopRates?.();
    const fetchRates = () => {
      const n = ++this.ratesCounter;
      const generation = session.generation;
      bridge.exchangeRates(this.apiBase ?? null).then(
        (rates) => {
          if (n === this.ratesCounter && session.isCurrent(generation)) store.dispatch({ type: 'rates', rates });
        },
        () => undefined,
      );
    };
    fetchRates();
    this.stopRates = clock.every(PERIOD.rates, fetchRates);
  }

  /**
   * Loads the target list; answers whether it succeeded. One load per
   * sign-in generation runs at a time: a call during a load joins it, except
   * that a shown load asked for during a silent one follows it.
   */
  loadTargets(silent: boolean): Promise<boolean> {
    const { session } = this.ctx;
    if (!session.signedIn) return Promise.resolve(true);
    const running = this.targetLoad;
    if (running && running.generation === session.generation) {
      if (silent || !running.silent) return running.done;
      return running.done.then(() => this.loadTargets(false));
    }
    const load: TargetLoad = { generation: session.generation, silent, done: this.fetchTargets(silent) };
    this.targetLoad = load;
    void load.done.then(() => {
      if (this.targetLoad === load) this.targetLoad = null;
    });
    return load.done;
  }

  private fetchTargets(silent: boolean): Promise<boolean> {
    const { session, bridge, store, record } = this.ctx;
    const generation = session.generation;
    if (!silent) store.dispatch({ type: 'targets_loading' });
    return bridge.listTargets().then(
      (list) => {
        if (!session.signedIn || !session.isCurrent(generation)) return true;
        // An installation the app waited for ended well: the log says so.
        const installed = list.filter((x) => x.installed === true && this.installWait.delete(x.id));
        store.dispatch({ type: 'targets_ready', list, silent });
        for (const x of installed) record('operation.installed', { name: textRef(x.label_key) }, 'ok', x.id);
        if (!silent) {
          // What the scan found on this machine: the installed tools, not the catalogue.
          const found = store.state.targets.filter((x) => x.installed === true && x.support_state !== 'unsupported');
          record('activity.scanned', { count: String(found.length) }, 'ok');
        }
        return true;
      },
      () => {
        // A silent load's failure is ignored; so is an answer of a past sign-in.
        if (silent || !session.isCurrent(generation)) return true;
        store.dispatch({ type: 'targets_failed' });
        record('activity.scanFailed', {}, 'bad');
        return false;
      },
    );
  }

  /**
   * The overview's refresh: targets, balance and usage together. All of them
   * answered: "refreshed" for a moment; any of them failed: "failed" until the
   * next rescan.
   */
  rescan(): void {
    const { session, store, clock } = this.ctx;
    this.stopRefreshed?.();
    this.stopRefreshed = null;
    const number = ++this.rescanNumber;
    const generation = session.generation;
    store.dispatch({ type: 'refresh', state: 'refreshing' });
    void Promise.all([this.loadTargets(false), this.refreshBalance(true), this.refreshUsage(true)]).then((answers) => {
      if (number !== this.rescanNumber || !session.isCurrent(generation)) return;
      if (answers.every(Boolean)) {
        store.dispatch({ type: 'refresh', state: 'refreshed' });
        this.stopRefreshed = clock.after(PERIOD.refreshed, () => {
          this.stopRefreshed = null;
          store.dispatch({ type: 'refresh', state: 'idle' });
        });
      } else {
        store.dispatch({ type: 'refresh', state: 'failed' });
      }
    });
  }

  /** Puts a target on the install-wait list, from now until its deadline. */
  waitForInstall(id: string): void {
    this.installWait.set(id, this.ctx.clock.now() + PERIOD.installWaitLimit);
  }

  /** Takes a target off the list; its operation goes back to idle. */
  cancelInstallWait(id: string): void {
    this.installWait.delete(id);
    this.ctx.store.dispatch({ type: 'operation', id, state: { kind: 'idle' } });
  }

  /**
   * Unless the page is hidden or nothing is awaited: a target past its
   * deadline fails with "install_timeout"; the others are looked for by a
   * silent reload of the list.
   */
  checkInstallWait(): void {
    if (!this.installWait.size || this.hidden()) return;
    const { clock, store, session } = this.ctx;
    const now = clock.now();
    for (const [id, deadline] of [...this.installWait]) {
      if (deadline > now) continue;
      this.installWait.delete(id);
      store.dispatch({ type: 'operation', id, state: { kind: 'failed', code: 'install_timeout' } });
      // An installation the user asked for did not finish: a problem of the log.
      const target = store.state.targets.find((x) => x.id === id);
      const name = target ? textRef(target.label_key) : id;
      this.ctx.record('operation.installFailed', { name, reason: messageRef('install_timeout') }, 'bad', id);
    }
    if (this.installWait.size && session.signedIn && store.state.targetLoad !== 'loading') void this.loadTargets(true);
  }
}
