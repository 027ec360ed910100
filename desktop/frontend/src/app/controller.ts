import { type Bridge, bindBridge } from '../bridge/bridge';
import type { Transport } from '../bridge/transport';
import type { SpendDay } from '../bridge/validators';
import { displayCurrency, isLanguage, pickLanguage, setLanguage } from '../i18n';
import { AddressMirror, pageReloaded, parseAddress } from '../state/address';
import { loadProjects } from '../state/projects';
import { type AppState, initialState, VIEWS, type View } from '../state/state';
import { KEYS, loadFavorites, readKey, type Theme, validTheme, writeKey } from '../state/storage';
import { type AppStore, appStore } from '../state/store';
import { AccountEffects } from './account';
import { ActionEffects } from './actions';
import { BenchmarkEffects } from './benchmark';
import { type Clock, pageClock } from './clock';
import { type AppContext, LiveMessageClock, type Recorder, recorder, SignInSession } from './context';
import { DiagnoseEffects } from './diagnose';
import { Polling } from './polling';
import { TargetEffects } from './targets';
import { UpdateLoop } from './updates';
import { Workspace } from './workspace';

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

/** Whether the start's own status lines are in: the sign-in status, and the first scan when signed in. */
function startLinesIn(state: AppState): boolean {
  if (state.auth.kind === 'checking') return false;
  return state.auth.kind !== 'signed_in' || state.targetLoad === 'ready' || state.targetLoad === 'failed';
}

/**
 * The main application: one store, and the effect modules that change it
 * (account, polling, workspace, updates), wired to the page. Views read
 * `store.state` and call the modules; they never call the native side.
 */
export class Controller {
  readonly store: AppStore;
  readonly bridge: Bridge;
  readonly record: Recorder;
  readonly account: AccountEffects;
  readonly polling: Polling;
  readonly workspace: Workspace;
  readonly targets: TargetEffects;
  readonly updates: UpdateLoop;
  readonly actions: ActionEffects;
  readonly diagnose: DiagnoseEffects;
  readonly benchmark: BenchmarkEffects;
  private readonly session = new SignInSession();
  private readonly mirror: AddressMirror;
  private readonly clock: Clock;
  private readonly liveMessage: LiveMessageClock;
  // Whether the window has the focus, from its focus and blur events.
  private focused = document.hasFocus();
  private stopShortcuts: (() => void) | null = null;
  private spendKey = '';
  private started = false;
  // Read before the address mirror rewrites the query.
  private reloadNotice = pageReloaded(window.location.search);

  constructor(transport: Transport, clock: Clock = pageClock) {
    const theme = initialTheme();
    const language = pickLanguage(readKey(KEYS.language), browserLanguages());
    this.store = appStore(
      initialState(parseAddress(window.location.search), {
        theme,
        language,
        projects: loadProjects(),
        favorites: loadFavorites(),
      }),
    );
    this.clock = clock;
    this.bridge = bindBridge(transport);
    this.liveMessage = new LiveMessageClock(this.store, clock, () => this.focused && !document.hidden);
    this.record = recorder(this.store, clock, this.liveMessage);
    this.mirror = new AddressMirror(window.location, window.history);
    const ctx: AppContext = {
      store: this.store,
      bridge: this.bridge,
      clock,
      session: this.session,
      record: this.record,
    };
    this.polling = new Polling(
      ctx,
      () => document.hidden,
      () => this.account.signOut(true),
    );
    this.account = new AccountEffects(ctx, () => this.polling.dropForSignOut());
    this.workspace = new Workspace(ctx);
    this.targets = new TargetEffects(
      ctx,
      (text) => this.copyText(text),
      () => this.polling.loadTargets(true),
    );
    this.updates = new UpdateLoop(ctx);
    this.actions = new ActionEffects(ctx, this.polling, this.workspace);
    this.diagnose = new DiagnoseEffects(ctx);
    this.benchmark = new BenchmarkEffects(ctx);
    // Applied before the first render, without saving, so the page never
    // flashes the wrong theme.
    this.applyTheme(theme, false);
    setLanguage(language);
  }

  /** The start-up sequence; nothing in it waits for anything else. */
  start(): void {
    const { store, bridge } = this;
    store.subscribe((state) => this.onState(state));
    window.addEventListener('focus', () => {
      this.focused = true;
      this.onWake(true);
    });
    window.addEventListener('blur', () => {
      this.focused = false;
    });
    document.addEventListener('visibilitychange', () => this.onWake(false));
    window.addEventListener('pagehide', () => this.updates.close());
    this.polling.start();

    this.setLanguage(store.state.language);
    this.applyTheme(store.state.theme, true);
    bridge.appVersion().then(
      (version) => store.dispatch({ type: 'version', version }),
      () => undefined,
    );
    bridge.updateRelaunchNotice().then(
      (updated) => {
        if (updated) this.record('activity.updated', { version: store.state.version ?? '' }, 'ok');
      },
      () => undefined,
    );
    this.updates.start();
    void this.workspace.loadTerminals();
    void this.account.start();
    void this.actions.listenForRunEnds().catch(() => undefined);
    this.started = true;
    this.sendSpendSnapshot();
    this.mirror.update(store.state.view, store.state.selectedId, store.state.activityFilter);
  }

  setLanguage(code: string): void {
    if (!isLanguage(code)) return;
    setLanguage(code);
    document.documentElement.lang = code;
    writeKey(KEYS.language, code);
    this.store.dispatch({ type: 'language', language: code });
    this.diagnose.onLanguage();
  }

  setTheme(theme: Theme): void {
    this.applyTheme(theme, true);
    this.store.dispatch({ type: 'theme', theme });
  }

  private applyTheme(theme: Theme, save: boolean): void {
    document.documentElement.setAttribute('data-theme', theme);
    document.querySelector('meta[name="theme-color"]')?.setAttribute('content', themeColour(theme));
    if (save) writeKey(KEYS.theme, theme);
  }

  /** Fails when the web view offers no clipboard or refuses the write. */
  async copyText(text: string): Promise<void> {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
  }

  /** Opens one of the service's named pages; a failure is ignored. */
  openLink(name: string): void {
    this.bridge.openNamedLink(name).catch(() => undefined);
  }

  private onState(state: AppState): void {
    this.mirror.update(state.view, state.selectedId, state.activityFilter);
    const signedIn = state.auth.kind === 'signed_in';
    if (signedIn !== this.session.signedIn) {
      this.session.signedIn = signedIn;
      this.session.raise();
      if (signedIn) this.startSignedIn();
      else this.stopSignedIn();
    }
    this.account.onState(state);
    // Said after the start's own lines (the sign-in, the first scan), which
    // would otherwise take its place in the status bar at once; the scan's
    // line is recorded right after its list is applied.
    if (this.reloadNotice && startLinesIn(state)) {
      this.reloadNotice = false;
      queueMicrotask(() => this.record('activity.pageReloaded'));
    }
    this.polling.onState(state);
    this.benchmark.onState(state);
    this.sendSpendSnapshot();
  }

  private startSignedIn(): void {
    this.polling.startSignedIn();
    const keys = (event: KeyboardEvent) => this.onShortcut(event);
    window.addEventListener('keydown', keys);
    this.stopShortcuts = () => window.removeEventListener('keydown', keys);
  }

  private stopSignedIn(): void {
    this.polling.stopSignedIn();
    this.diagnose.dropForSignOut();
    this.stopShortcuts?.();
    this.stopShortcuts = null;
  }

  private onWake(focus: boolean): void {
    this.liveMessage.wake();
    this.polling.onWake(focus);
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
      // The view renders in a microtask queued by the dispatch; focusing in
      // the next one puts the field under the keyboard before the next key
      // is handled, so what is typed right after Ctrl+F is not lost. A frame
      // later in case the view was not drawn yet.
      const focus = () => document.getElementById('rail-search')?.focus();
      queueMicrotask(() => (document.getElementById('rail-search') ? focus() : requestAnimationFrame(focus)));
    }
  }

  // The spend snapshot the menu-bar popover shows, sent whenever it changes.
  private sendSpendSnapshot(): void {
    if (!this.started) return;
    const { usage, language, rates } = this.store.state;
    const signedIn = this.session.signedIn;
    const ready = signedIn && usage.kind === 'ready';
    const days: SpendDay[] = ready
      ? (usage.overview.trend ?? []).slice(-7).map((d) => ({ date: d.date, spendUsd: d.spend_usd ?? 0 }))
      : [];
    const balanceUsd = ready ? usage.overview.balance_usd : null;
    const { code, rate } = displayCurrency(language, rates);
    const snapshot = { days, balanceUsd, locale: language, currency: { code, rate } };
    const key = JSON.stringify([signedIn, usage.kind, snapshot]);
    if (key === this.spendKey) return;
    this.spendKey = key;
    this.bridge.menuBarSpendUpdate(snapshot).catch(() => undefined);
  }
}
