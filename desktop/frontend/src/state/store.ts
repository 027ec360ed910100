import { reducer, type Action, type AppState } from './state';

/** The one application record; changed only by dispatching named actions. */
export class Store {
  private readonly listeners = new Set<(state: AppState) => void>();

  constructor(private current: AppState) {}

  get state(): AppState {
    return this.current;
  }

  dispatch(action: Action): void {
    const next = reducer(this.current, action);
    if (next === this.current) return;
    this.current = next;
    for (const listener of [...this.listeners]) listener(next);
  }

  subscribe(listener: (state: AppState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}
