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

export function recorder(store: AppStore, clock: Clock): Recorder {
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
    clock.after(LIVE_MESSAGE_MS, () => store.dispatch({ type: 'live_message_expired', id: entry.id }));
  };
}
