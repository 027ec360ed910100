import { reducer, type Action, type AppState } from './state';

/** The one application record; changed only by dispatching named actions. */
export class Store {
  private readonly listeners = new Set<(state: AppState) => void>();
  private readonly queue: Action[] = [];
  private notifying = false;

  constructor(private current: AppState) {}

  get state(): AppState {
    return this.current;
  }

  /**
   * Applies an action. One dispatched while listeners run is applied after
   * they have all seen the current state, so every listener sees every state
   * in order.
   */
  dispatch(action: Action): void {
    this.queue.push(action);
    if (this.notifying) return;
    this.notifying = true;
    try {
      while (this.queue.length) {
        const next = reducer(this.current, this.queue.shift()!);
        if (next === this.current) continue;
        this.current = next;
        for (const listener of [...this.listeners]) listener(next);
      }
    } finally {
      this.notifying = false;
      this.queue.length = 0;
    }
  }

  subscribe(listener: (state: AppState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}
