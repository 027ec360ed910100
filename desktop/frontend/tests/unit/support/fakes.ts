import type { Clock } from '../../../src/app/clock';
import { type AppContext, recorder, SignInSession } from '../../../src/app/context';
import { bindBridge } from '../../../src/bridge/bridge';
import type { EventHandler, Transport } from '../../../src/bridge/transport';
import { type AppState, initialState } from '../../../src/state/state';
import { appStore } from '../../../src/state/store';

/** A clock that moves only when told to, firing due timers in time order. */
export class ManualClock implements Clock {
  private time = 1_773_000_000_000;
  private timers: { at: number; every: number; run: () => void; id: number }[] = [];
  private nextId = 1;

  now(): number {
    return this.time;
  }

  after(ms: number, run: () => void): () => void {
    return this.add(ms, 0, run);
  }

  every(ms: number, run: () => void): () => void {
    return this.add(ms, ms, run);
  }

  private add(ms: number, every: number, run: () => void): () => void {
    const id = this.nextId++;
    this.timers.push({ at: this.time + ms, every, run, id });
    return () => {
      this.timers = this.timers.filter((t) => t.id !== id);
    };
  }

  /** Moves time forward by `ms`, running every timer that falls due and the work it queues. */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!due) break;
      this.time = due.at;
      if (due.every) due.at += due.every;
      else this.timers = this.timers.filter((t) => t !== due);
      due.run();
      await settle();
    }
    this.time = end;
    await settle();
  }
}

/** Lets every queued promise callback run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export type Answer = { ok: true; value: unknown } | { ok: false; value: unknown };
export const ok = (value: unknown = null): Answer => ({ ok: true, value });
export const fail = (code: string): Answer => ({ ok: false, value: { code } });

/**
 * A native side scripted per command: an answer, a list of answers used in
 * turn (the last one repeats), or "hold" to keep the call open until release().
 */
export class FakeNative implements Transport {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private held: { cmd: string; resolve: (a: Answer) => void }[] = [];
  private handlers = new Map<string, EventHandler>();
  private turns = new Map<string, number>();

  constructor(public answers: Record<string, Answer | Answer[] | 'hold'> = {}) {}

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const scripted = this.answers[cmd];
    const answer = (a: Answer) => (a.ok ? Promise.resolve(a.value) : Promise.reject(a.value));
    if (scripted === 'hold') {
      return new Promise<Answer>((resolve) => this.held.push({ cmd, resolve })).then(answer);
    }
    if (Array.isArray(scripted)) {
      const n = this.turns.get(cmd) ?? 0;
      this.turns.set(cmd, n + 1);
      return answer(scripted[Math.min(n, scripted.length - 1)]!);
    }
    return answer(scripted ?? { ok: false, value: `Command ${cmd} not allowed by ACL` });
  }

  async listen(event: string, handler: EventHandler) {
    this.handlers.set(event, handler);
    return async () => {
      this.handlers.delete(event);
    };
  }

  /** The per-call channels the page opened, by id; closed ones are gone. */
  readonly channels = new Map<number, (message: unknown) => void>();
  private nextChannel = 1;

  channel(onMessage: (message: unknown) => void = () => undefined) {
    const id = this.nextChannel++;
    this.channels.set(id, onMessage);
    return { id, toJSON: () => `__CHANNEL__:${id}`, close: () => void this.channels.delete(id) };
  }

  /** Sends messages over the newest open channel, as a native body does. */
  async send(...messages: unknown[]): Promise<void> {
    const ids = [...this.channels.keys()];
    const open = this.channels.get(ids[ids.length - 1]!);
    if (!open) throw new Error('no open channel');
    for (const m of messages) open(m);
  }

  /** Sends one message over the channel with this id. */
  async deliver(channel: number, message: unknown): Promise<void> {
    const open = this.channels.get(channel);
    if (!open) throw new Error(`no open channel ${channel}`);
    open(message);
    await settle();
  }

  emit(event: string, payload: unknown): void {
    this.handlers.get(event)?.(payload);
  }

  /** Answers the oldest held call of a command. */
  async release(cmd: string, answer: Answer): Promise<void> {
    const i = this.held.findIndex((h) => h.cmd === cmd);
    if (i < 0) throw new Error(`no held call of ${cmd}`);
    const [h] = this.held.splice(i, 1);
    h!.resolve(answer);
    await settle();
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }
}

export const ACCOUNT = {
  signed_in: true as const,
  username: 'ada',
  api_base: 'https://api.tollvane.test/',
  expires_at: '2030-01-01',
};

/** An effect module's context around a fake native side and a manual clock. */
export function fakeContext(native: FakeNative, state: Partial<AppState> = {}) {
  const clock = new ManualClock();
  const store = appStore({ ...initialState(), ...state });
  const session = new SignInSession();
  const ctx: AppContext = { store, bridge: bindBridge(native), clock, session, record: recorder(store, clock) };
  /** Marks the user signed in, as the controller does when the record says so. */
  const signIn = () => {
    store.dispatch({ type: 'auth', state: { kind: 'signed_in', account: ACCOUNT } });
    session.signedIn = true;
    session.raise();
  };
  const activity = () => store.state.activity.map((e) => e.key);
  return { ctx, clock, store, session, signIn, activity };
}
