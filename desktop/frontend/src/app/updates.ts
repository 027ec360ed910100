import { updateReleaseNotes } from '../bridge/commands';
import { PLATFORM } from '../bridge/platform';
import { transport } from '../bridge/transport';
import { language } from '../i18n';

export const UPDATE_CHECK_PERIOD = 3_600_000;
const CHECK_TIMEOUT = 10_000;
const CONTROL = /[\u0000-\u001f\u007f]/;

// A manual check shows its busy state at least this long.
const MANUAL_CHECK_MIN_MS = 600;

/** What the settings view says about the last manual check. */
export type ManualCheck =
  | { kind: 'idle' | 'checking' | 'latest' | 'unpublished' | 'failed' }
  | { kind: 'found'; version: string };

export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  notes: string;
}

function text(value: unknown): string {
  return typeof value === 'string' && value.length <= 256 && !CONTROL.test(value) ? value : '';
}

/** The updater's check answer: null for no update, else an offer holding a resource handle. */
function readOffer(raw: unknown): UpdateOffer | null {
  if (raw === null || raw === undefined) return null;
  if (typeof raw !== 'object' || Array.isArray(raw)) throw new Error('invalid update answer');
  const r = raw as Record<string, unknown>;
  const rid = r.rid;
  const version = text(r.version);
  if (typeof rid !== 'number' || !Number.isSafeInteger(rid) || version === '') throw new Error('invalid update answer');
  return {
    rid,
    version,
    currentVersion: text(r.currentVersion),
    date: text(r.date),
    notes: typeof r.body === 'string' ? r.body : '',
  };
}

/**
 * The background update check: once at start and then hourly, one check at a
 * time. The dialog that installs an offer belongs to the settings and update
 * views; this keeps the offer and its handle.
 */
export class UpdateLoop {
  offer: UpdateOffer | null = null;
  dismissed: string | null = null;
  installing = false;
  manual: ManualCheck = { kind: 'idle' };
  private running: Promise<void> | null = null;
  private backgroundRunning = false;
  private closing = false;

  constructor(private readonly changed: () => void) {}

  start(): void {
    window.addEventListener('pagehide', () => this.close());
    this.background();
    setInterval(() => this.background(), UPDATE_CHECK_PERIOD);
  }

  /** Checks run one after another, background or manual; an idle loop asks at once. */
  private check(): Promise<UpdateOffer | null> {
    const ask = async () => readOffer(await transport().invoke(PLATFORM.updaterCheck, { timeout: CHECK_TIMEOUT }));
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
          if (this.closing || this.installing || offer.version === this.dismissed || offer.version === this.offer?.version) {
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
    const started = Date.now();
    this.manual = { kind: 'checking' };
    this.changed();
    let offer: UpdateOffer | null = null;
    let failure: unknown = undefined;
    let failed = false;
    try {
      offer = await this.check();
    } catch (err) {
      failed = true;
      failure = err;
    }
    const left = started + MANUAL_CHECK_MIN_MS - Date.now();
    if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
    if (failed) {
      console.warn('Update check failed.');
      const message = failure instanceof Error ? failure.message : String(failure);
      this.manual = { kind: /could not fetch a valid release json/i.test(message) ? 'unpublished' : 'failed' };
    } else if (offer) {
      this.dismissed = null;
      this.show(offer);
      this.manual = { kind: 'found', version: offer.version };
    } else {
      this.manual = { kind: 'latest' };
    }
    this.changed();
  }

  private show(offer: UpdateOffer): void {
    if (this.offer) this.release(this.offer.rid);
    this.offer = offer;
    this.changed();
    updateReleaseNotes(offer.version, language()).then(
      (notes) => {
        if (notes !== null && this.offer === offer) {
          this.offer = { ...offer, notes };
          this.changed();
        }
      },
      () => undefined,
    );
  }

  private release(rid: number): void {
    transport()
      .invoke(PLATFORM.resourceClose, { rid })
      .catch(() => undefined);
  }

  private close(): void {
    this.closing = true;
    if (this.offer) this.release(this.offer.rid);
    this.offer = null;
  }
}
