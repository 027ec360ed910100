import { type Action, type AppState, reducer } from './state';

/** A record changed only by dispatching named actions through its reducer. */
export class Store<S = AppState, A = Action> {
  private readonly listeners = new Set<(state: S) => void>();
  private readonly queue: A[] = [];
  private notifying = false;

  constructor(
    private current: S,
    private readonly reduce: (state: S, action: A) => S,
  ) {}

  get state(): S {
    return this.current;
  }

  /**
   * Applies an action. One dispatched while listeners run is applied after
   * they have all seen the current state, so every listener sees every state
   * in order.
   */
  dispatch(action: A): void {
    this.queue.push(action);
    if (this.notifying) return;
    this.notifying = true;
    try {
      while (this.queue.length) {
        const next = this.reduce(this.current, this.queue.shift()!);
        if (next === this.current) continue;
        this.current = next;
        for (const listener of [...this.listeners]) listener(next);
      }
    } finally {
      this.notifying = false;
      this.queue.length = 0;
    }
  }

  subscribe(listener: (state: S) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

/** The main application's store. */
export type AppStore = Store<AppState, Action>;

export function appStore(initial: AppState): AppStore {
  return new Store(initial, reducer);
}

/**
 * Whether two lists of parts picked from the state hold the same values,
 * element by element: a view that shows only these parts need not be drawn
 * again.
 */
export function sameParts(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}
