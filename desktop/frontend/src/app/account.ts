import { errorCode } from '../bridge/errors';
import type { Unlisten } from '../bridge/transport';
import type { AuthEvent, AuthStatus } from '../bridge/validators';
import { t } from '../i18n';
import type { AppState, AuthState } from '../state/state';
import type { AppContext } from './context';

/**
 * Where a failed sign-in leaves the screen. Only the user's own cancel goes
 * back quietly; the client's "unavailable" during a sign-in means the service
 * could not be reached or did not answer, which is what the page says.
 */
export function signInFailure(code: string): AuthState {
  if (code === 'cancelled') return { kind: 'signed_out' };
  return { kind: 'failed', code: code === 'unavailable' ? 'sign_in_unreachable' : code };
}

/**
 * Sign-in, sign-out and what belongs to the signed-in account: the avatar,
 * the referral panel and feedback.
 */
export class AccountEffects {
  private listening = false;
  private unlisten: Unlisten | null = null;
  private signingOut = false;
  // Raised by every sign-in start and cancel: a start that fails after the
  // user cancelled it, or after a newer start, is not reported.
  private attempt = 0;
  private cancelled = false;
  private lastUsername: string | null = null;
  private avatarUrl: string | null = null;

  /** `beforeSignOut` drops the work that must not outlive the account. */
  constructor(
    private readonly ctx: AppContext,
    private readonly beforeSignOut: () => void,
  ) {}

  private set(auth: AuthState): void {
    this.ctx.store.dispatch({ type: 'auth', state: auth });
  }

  private get auth(): AuthState {
    return this.ctx.store.state.auth;
  }

  /** Subscribes to the sign-in steps, then reads the status. */
  async start(): Promise<void> {
    this.listening = true;
    try {
      this.unlisten = await this.ctx.bridge.listenAuthEvents((event) => this.onEvent(event));
    } catch {
      // Without the subscription the status read still decides the screen.
    }
    this.readStatus();
  }

  stop(): void {
    this.listening = false;
    void this.unlisten?.().catch(() => undefined);
    this.unlisten = null;
  }

  private readStatus(): void {
    this.ctx.bridge.authStatus().then(
      (status) => this.applyStatus(status),
      (failure) => this.set({ kind: 'failed', code: errorCode(failure) }),
    );
  }

  private applyStatus(status: AuthStatus): void {
    this.set(status.signed_in ? { kind: 'signed_in', account: status } : { kind: 'signed_out' });
  }

  private onEvent(event: AuthEvent): void {
    if (!this.listening) return;
    if (event.type === 'verification') {
      // A flow the user cancelled opens no browser, even if its link arrives late.
      if (this.cancelled) return;
      const link = new URL(event.verification_uri);
      link.searchParams.set('code', event.user_code);
      this.set({
        kind: 'waiting',
        link: link.toString(),
        userCode: event.user_code,
        openerFailed: false,
        cancelling: false,
      });
      this.openVerification();
    } else if (event.type === 'failed') {
      this.set(signInFailure(event.error_code));
    } else {
      // The event alone signs nobody in: the status read confirms it (and
      // records it on the native side) before the account is shown.
      this.set({ kind: 'checking' });
      this.readStatus();
    }
  }

  /** Opens the verification link; when the browser cannot be opened the link and code stay on screen. */
  openVerification(): void {
    const auth = this.auth;
    if (auth.kind !== 'waiting') return;
    this.ctx.bridge.openUrl(auth.link).catch(() => {
      const now = this.auth;
      if (now.kind === 'waiting' && now.link === auth.link) this.set({ ...now, openerFailed: true });
    });
  }

  signIn(): void {
    const attempt = ++this.attempt;
    this.cancelled = false;
    this.set({ kind: 'starting', cancelling: false });
    this.ctx.bridge.authLoginStart().then(
      () => {
        // Cancelled while the start was on its way: the flow it began ends too.
        if (attempt !== this.attempt && this.cancelled) this.ctx.bridge.authLoginCancel().catch(() => undefined);
      },
      (failure) => {
        if (attempt === this.attempt) this.set({ kind: 'failed', code: errorCode(failure) });
      },
    );
  }

  /** Cancels a sign-in that is starting or waiting for the browser. */
  cancelSignIn(): void {
    const auth = this.auth;
    if (auth.kind !== 'starting' && auth.kind !== 'waiting') return;
    if (auth.cancelling) return;
    this.attempt++;
    this.cancelled = true;
    this.set({ ...auth, cancelling: true });
    this.ctx.bridge.authLoginCancel().then(
      () => this.set({ kind: 'signed_out' }),
      (failure) => this.set({ kind: 'failed', code: errorCode(failure) }),
    );
  }

  /** Sign-out; an automatic one (expired session) is skipped unless signed in. */
  signOut(automatic: boolean): void {
    const { session, bridge, record } = this.ctx;
    if (this.signingOut) return;
    if (automatic && !session.signedIn) return;
    this.signingOut = true;
    session.raise();
    this.beforeSignOut();
    this.set({ kind: 'checking' });
    bridge.authLogout().then(
      () => {
        this.signingOut = false;
        // Signed out without asking: the sign-in screen says why.
        this.set(automatic ? { kind: 'signed_out', notice: 'session_ended' } : { kind: 'signed_out' });
        if (!automatic) record('activity.signedOut');
      },
      (failure) => {
        this.signingOut = false;
        this.set({ kind: 'cleanup_failed', code: errorCode(failure) });
      },
    );
  }

  /** Follows the record: the signed-in name for the activity log, and the avatar. */
  onState(state: AppState): void {
    if (state.auth.kind !== 'signed_in') {
      this.lastUsername = null;
      this.avatarUrl = null;
      return;
    }
    const account = state.auth.account;
    const username = account.username ?? '';
    if (username !== this.lastUsername) {
      this.lastUsername = username;
      this.ctx.record('activity.signedIn', { name: username || t('auth.accountFallback') }, 'ok');
    }
    const avatarUrl = account.avatar_url ?? null;
    if (avatarUrl !== this.avatarUrl) {
      this.avatarUrl = avatarUrl;
      this.loadAvatar();
    }
  }

  private loadAvatar(): void {
    const { session, bridge, store } = this.ctx;
    if (this.avatarUrl === null) {
      store.dispatch({ type: 'avatar', avatar: null });
      return;
    }
    const generation = session.generation;
    const apply = (avatar: string | null) => {
      if (session.isCurrent(generation)) store.dispatch({ type: 'avatar', avatar });
    };
    bridge.accountAvatar().then(apply, () => apply(null));
  }

  /** Opening the referral panel loads it, unless a load is already running. */
  loadReferral(): void {
    const { session, bridge, store } = this.ctx;
    if (store.state.referral.loading || !session.signedIn) return;
    const generation = session.generation;
    store.dispatch({ type: 'referral_loading' });
    bridge.accountReferral().then(
      (data) => {
        if (session.isCurrent(generation)) store.dispatch({ type: 'referral_loaded', data });
      },
      (failure) => {
        if (!session.isCurrent(generation)) return;
        const code = errorCode(failure);
        // Reported after the sign-out, which clears the panel's data.
        if (code === 'session_expired') this.signOut(true);
        store.dispatch({ type: 'referral_failed', code });
      },
    );
  }

  openFeedback(): void {
    this.ctx.store.dispatch({ type: 'feedback', open: true });
  }

  closeFeedback(): void {
    this.ctx.store.dispatch({ type: 'feedback', open: false });
  }

  /** Sends the feedback; answers the failure's code, or null once it is sent and the dialog closed. */
  async sendFeedback(kind: string, content: string, contact: string): Promise<string | null> {
    try {
      await this.ctx.bridge.sendFeedback(kind, content, contact, this.ctx.store.state.view);
    } catch (failure) {
      return errorCode(failure);
    }
    this.ctx.record('feedback.sent', {}, 'ok');
    this.closeFeedback();
    return null;
  }
}
