import type { UpdateOffer } from '../bridge/updater';
import { DownloadProgress, type UpdateFailure } from '../state/updateDialog';
import { sleep } from './clock';
import type { AppContext } from './context';

export const UPDATE_CHECK_PERIOD = 3_600_000;
const CHECK_TIMEOUT = 10_000;

// A manual check shows its busy state at least this long.
const MANUAL_CHECK_MIN_MS = 600;

const MISSING_PACKAGE = 'Update package is unavailable.';

function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'object' && failure !== null && typeof (failure as { code?: unknown }).code === 'string') {
    return (failure as { code: string }).code;
  }
  return String(failure);
}

/**
 * What a failed manual check says: no release host could be reached at all
 * (no network), the hosts answered without a valid release, or another
 * failure.
 */
export function manualFailure(message: string): 'offline' | 'unpublished' | 'failed' {
  if (/could not reach the release servers/i.test(message)) return 'offline';
  return /could not fetch a valid release json/i.test(message) ? 'unpublished' : 'failed';
}

/** The install failure the dialog shows: the volume case by its own text, else the message. */
export function installFailure(failure: unknown): UpdateFailure {
  const text = failureText(failure);
  return /cross-device link|different disk drive/i.test(text) ? { kind: 'volume' } : { kind: 'message', text };
}

/**
 * The update check: once at start and then hourly in the background, or on
 * the user's request; one check at a time. The offer shown lives in the
 * store; this keeps the dismissed version and the updater's handle rules.
 */
export class UpdateLoop {
  private dismissed: string | null = null;
  private installing = false;
  private running: Promise<void> | null = null;
  private backgroundRunning = false;
  private closing = false;
  private stopTimer: (() => void) | null = null;

  constructor(private readonly ctx: Pick<AppContext, 'store' | 'bridge' | 'clock'>) {}

  private get offer(): UpdateOffer | null {
    return this.ctx.store.state.updateOffer;
  }

  start(): void {
    this.background();
    this.stopTimer = this.ctx.clock.every(UPDATE_CHECK_PERIOD, () => this.background());
  }

  /** Checks run one after another, background or manual; an idle loop asks at once. */
  private check(): Promise<UpdateOffer | null> {
    const ask = () => this.ctx.bridge.updaterCheck(CHECK_TIMEOUT);
    const run = this.running ? this.running.then(ask) : ask();
    const settled: Promise<void> = run.then(
      () => undefined,
      () => undefined,
    );
    this.running = settled;
    void settled.then(() => {
      if (this.running === settled) this.running = null;
    });
    return run;
  }

  private background(): void {
    if (this.backgroundRunning) return;
    this.backgroundRunning = true;
    this.check()
      .then(
        (offer) => {
          if (!offer) return;
          if (
            this.closing ||
            this.installing ||
            offer.version === this.dismissed ||
            offer.version === this.offer?.version
          ) {
            this.release(offer.rid);
            return;
          }
          this.show(offer);
        },
        () => console.warn('Background update check failed.'),
      )
      .finally(() => {
        this.backgroundRunning = false;
      });
  }

  /** The user's check: offers even a dismissed or already offered version. */
  async checkNow(): Promise<void> {
    const { store, clock } = this.ctx;
    const started = clock.now();
    store.dispatch({ type: 'manual_check', check: { kind: 'checking' } });
    let offer: UpdateOffer | null = null;
    let failure: unknown;
    let failed = false;
    try {
      offer = await this.check();
    } catch (err) {
      failed = true;
      failure = err;
    }
    const left = started + MANUAL_CHECK_MIN_MS - clock.now();
    if (left > 0) await sleep(clock, left);
    if (failed) {
      console.warn('Update check failed.');
      const message = failure instanceof Error ? failure.message : String(failure);
      store.dispatch({ type: 'manual_check', check: { kind: manualFailure(message) } });
    } else if (offer) {
      this.dismissed = null;
      this.show(offer);
      store.dispatch({ type: 'manual_check', check: { kind: 'found', version: offer.version } });
    } else {
      store.dispatch({ type: 'manual_check', check: { kind: 'latest' } });
    }
  }

  private show(offer: UpdateOffer): void {
    const { store, bridge } = this.ctx;
    if (this.offer) this.release(this.offer.rid);
    store.dispatch({ type: 'update_offer', offer });
    bridge.updateReleaseNotes(offer.version, store.state.language).then(
      (notes) => {
        if (notes !== null) store.dispatch({ type: 'update_notes', rid: offer.rid, notes });
      },
      () => undefined,
    );
  }

  private release(rid: number): void {
    this.ctx.bridge.releaseResource(rid).catch(() => undefined);
  }

  /** "Later" (or Escape): the version is not offered again by the hourly check. */
  dismiss(): void {
    const offer = this.offer;
    if (!offer || this.installing) return;
    this.dismissed = offer.version;
    this.release(offer.rid);
    this.ctx.store.dispatch({ type: 'update_offer', offer: null });
  }

  /**
   * Downloads and installs the shown offer, then relaunches the app. A
   * failure keeps the dialog open with its text and allows a retry.
   */
  async install(): Promise<void> {
    const { store, bridge } = this.ctx;
    if (this.installing) return;
    this.installing = true;
    store.dispatch({ type: 'update_install_started' });
    const offer = this.offer;
    const progress = new DownloadProgress();
    const show = (value: number) => store.dispatch({ type: 'update_progress', progress: value });
    try {
      if (!offer) throw new Error(MISSING_PACKAGE);
      await bridge.updaterDownloadAndInstall(offer.rid, {
        started: (total) => show(progress.started(total)),
        progress: (chunk) => show(progress.chunk(chunk)),
        finished: () => show(progress.finished()),
      });
    } catch (failure) {
      this.installing = false;
      store.dispatch({ type: 'update_install_failed', error: installFailure(failure) });
      return;
    }
    await bridge.releaseResource(offer.rid).catch(() => undefined);
    await bridge.relaunchForUpdate().catch(() => undefined);
  }

  /** The page is closing: the loop stops and the shown offer's handle is released. */
  close(): void {
    this.closing = true;
    this.stopTimer?.();
    this.stopTimer = null;
    if (this.offer) this.release(this.offer.rid);
    this.ctx.store.dispatch({ type: 'update_offer', offer: null });
  }
}
