import { PLATFORM } from './platform';

// The one way between the page and the native side.
//
// Page → native: one JSON text {"id", "cmd", "args"} posted to the script
// message handler "tollvane". Native → page: the native side evaluates
// window.__TOLLVANE__.reply(id, ok, value), .event(name, payload) or
// .channel(n, seq, message). Nothing else is ever injected into the page.

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => Promise<void>;

/** A per-call channel; as a command argument it serialises to "__CHANNEL__:<n>". */
export interface Channel {
  readonly id: number;
  toJSON(): string;
  close(): void;
}

export interface Transport {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  channel(onMessage: (message: unknown) => void): Channel;
}

export interface NativeCallbacks {
  reply(id: unknown, ok: unknown, value: unknown): void;
  event(name: unknown, payload: unknown): void;
  channel(n: unknown, seq: unknown, message: unknown): void;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(failure: unknown): void;
}

interface ChannelState {
  next: number;
  held: Map<number, unknown>;
  onMessage(message: unknown): void;
}

type Poster = (text: string) => void;

// Early channel messages are held until their predecessors arrive; a native
// side that skips a number must not make the page grow without bound.
const MAX_HELD_MESSAGES = 4096;

function isCounter(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

export class NativeTransport implements Transport {
  private nextCallId = 1;
  private nextChannelId = 1;
  private nextHandlerId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private readonly channels = new Map<number, ChannelState>();
  private readonly listeners = new Map<string, Map<number, EventHandler>>();

  constructor(private readonly post: Poster) {}

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const id = this.nextCallId++;
    return new Promise((resolve, reject) => {
      let text: string;
      try {
        text = JSON.stringify({ id, cmd, args });
      } catch {
        reject('arguments cannot be sent');
        return;
      }
      this.pending.set(id, { resolve, reject });
      try {
        this.post(text);
      } catch {
        this.pending.delete(id);
        reject('the native bridge is not available');
      }
    });
  }

  async listen(event: string, handler: EventHandler): Promise<Unlisten> {
    const handlerId = this.nextHandlerId++;
    let forEvent = this.listeners.get(event);
    if (!forEvent) {
      forEvent = new Map();
      this.listeners.set(event, forEvent);
    }
    // Registered before the answer: the native side may emit as soon as it
    // has taken the subscription, before its reply reaches the page.
    forEvent.set(handlerId, handler);
    let eventId: unknown;
    try {
      eventId = await this.invoke(PLATFORM.eventListen, {
        event,
        target: { kind: 'Any' },
        handler: handlerId,
      });
    } catch (failure) {
      this.dropHandler(event, handlerId);
      throw failure;
    }
    let done = false;
    return async () => {
      if (done) return;
      done = true;
      this.dropHandler(event, handlerId);
      await this.invoke(PLATFORM.eventUnlisten, { event, eventId });
    };
  }

  channel(onMessage: (message: unknown) => void): Channel {
    const id = this.nextChannelId++;
    this.channels.set(id, { next: 0, held: new Map(), onMessage });
    return {
      id,
      toJSON: () => `__CHANNEL__:${id}`,
      close: () => {
        this.channels.delete(id);
      },
    };
  }

  /** The functions the native side calls, installed as window.__TOLLVANE__. */
  callbacks(): NativeCallbacks {
    return {
      reply: (id, ok, value) => this.onReply(id, ok, value),
      event: (name, payload) => this.onEvent(name, payload),
      channel: (n, seq, message) => this.onChannel(n, seq, message),
    };
  }

  private dropHandler(event: string, handlerId: number): void {
    const forEvent = this.listeners.get(event);
    if (!forEvent) return;
    forEvent.delete(handlerId);
    if (forEvent.size === 0) this.listeners.delete(event);
  }

  private onReply(id: unknown, ok: unknown, value: unknown): void {
    if (!isCounter(id)) return;
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    if (ok === true) call.resolve(value);
    else call.reject(value);
  }

  private onEvent(name: unknown, payload: unknown): void {
    if (typeof name !== 'string') return;
    const forEvent = this.listeners.get(name);
    if (!forEvent) return;
    for (const handler of [...forEvent.values()]) {
      try {
        handler(payload);
      } catch (err) {
        console.error(err);
      }
    }
  }

  private onChannel(n: unknown, seq: unknown, message: unknown): void {
    if (!isCounter(n) || !isCounter(seq)) return;
    const state = this.channels.get(n);
    if (!state || seq < state.next) return;
    if (seq > state.next) {
      if (state.held.size < MAX_HELD_MESSAGES) state.held.set(seq, message);
      return;
    }
    this.deliver(state, message);
    while (state.held.has(state.next)) {
      const early = state.held.get(state.next);
      state.held.delete(state.next);
      this.deliver(state, early);
    }
  }

  private deliver(state: ChannelState, message: unknown): void {
    state.next++;
    try {
      state.onMessage(message);
    } catch (err) {
      console.error(err);
    }
  }
}

interface WebkitWindow {
  webkit?: { messageHandlers?: { tollvane?: { postMessage(text: string): void } } };
  __TOLLVANE__?: NativeCallbacks;
}

function postToNative(text: string): void {
  const handler = (window as unknown as WebkitWindow).webkit?.messageHandlers?.tollvane;
  if (!handler) throw new Error('no native bridge');
  handler.postMessage(text);
}

/**
 * The page's one transport, connected to the web view's message handler.
 * Installing window.__TOLLVANE__ can happen once per page; the entry calls
 * this before anything may reach the native side and hands the transport on.
 */
export function installNativeTransport(): Transport {
  const native = new NativeTransport(postToNative);
  Object.defineProperty(window, '__TOLLVANE__', {
    value: Object.freeze(native.callbacks()),
    writable: false,
    configurable: false,
  });
  return native;
}
