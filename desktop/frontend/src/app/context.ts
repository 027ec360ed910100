import type { Bridge } from '../bridge/bridge';
import { isTextRef, type Values } from '../i18n';
import { LIVE_MESSAGE_MS, type MessageValues, type Tone } from '../state/state';
import type { AppStore } from '../state/store';
import type { Clock } from './clock';

/**
 * The sign-in generation: raised whenever the signed-in flag changes and at
 * sign-out. An answer started under another generation is dropped.
 */
export class SignInSession {
  generation = 0;
  signedIn = false;

  raise(): number {
    return ++this.generation;
  }

  isCurrent(generation: number): boolean {
    return generation === this.generation;
  }
}

/** Adds an entry to the activity log (and the status bar's live message). */
export type Recorder = (key: string, values?: Values, tone?: Tone, targetId?: string, replaceKeys?: string[]) => void;

/** What every effect module receives: it reaches the world only through these. */
export interface AppContext {
  readonly store: AppStore;
  readonly bridge: Bridge;
  readonly clock: Clock;
  readonly session: SignInSession;
  readonly record: Recorder;
}

/**
 * How long the status bar shows the latest message: ten seconds of the page
 * in sight, counted from when it was recorded or, for a message that came
 * while the window was behind another or hidden (the user watching an
 * installation in its terminal), from when the user came back to it.
 */
export class LiveMessageClock {
  private unseen: string | null = null;

  /** `seen`: whether the page is in sight now; the page calls `wake` whenever it may have come into sight. */
  constructor(
    private readonly store: AppStore,
    private readonly clock: Clock,
    private readonly seen: () => boolean = () => true,
  ) {}

  /** A new message, by its entry's id. */
  shown(id: string): void {
    this.unseen = id;
    this.wake();
  }

  wake(): void {
    const id = this.unseen;
    if (id === null || !this.seen()) return;
    this.unseen = null;
    this.clock.after(LIVE_MESSAGE_MS, () => this.store.dispatch({ type: 'live_message_expired', id }));
  }
}

export function recorder(store: AppStore, clock: Clock, live = new LiveMessageClock(store, clock)): Recorder {
  let counter = 0;
  return (key, values = {}, tone = 'info', targetId, replaceKeys) => {
    const now = clock.now();
    // Numbers are kept in their plain decimal form; texts of the tables stay references.
    const kept: MessageValues = Object.fromEntries(
      Object.entries(values).map(([k, v]) => [k, isTextRef(v) ? v : String(v)]),
    );
    const entry = {
      id: `${now}-${++counter}`,
      time: new Date(now).toISOString(),
      key,
      values: kept,
      tone,
      ...(targetId === undefined ? {} : { targetId }),
    };
    store.dispatch({ type: 'record', entry, ...(replaceKeys ? { replaceKeys } : {}) });
    live.shown(entry.id);
  };
}
