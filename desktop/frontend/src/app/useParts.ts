import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import type { AppState } from '../state/state';
import { type AppStore, sameParts } from '../state/store';

/**
 * The parts of the state a component shows, picked by `pick`; the component
 * is drawn again after a change of the state only when one of them changed
 * (compared by identity), not on every change. `pick` lists everything the
 * component and its children read from the store: what it leaves out does
 * not redraw it. `(s) => [s]` follows every change.
 */
export function useParts<P extends readonly unknown[]>(store: AppStore, pick: (state: AppState) => P): P {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const parts = pick(store.state);
  const drawn = useRef({ pick, parts });
  drawn.current = { pick, parts };
  // Subscribed during the commit, not after paint, so that a change right
  // after the first render is not missed; one between the render and the
  // subscription is caught by the first check.
  useLayoutEffect(() => {
    const check = () => {
      const last = drawn.current;
      if (!sameParts(last.pick(store.state), last.parts)) redraw(0);
    };
    const unsubscribe = store.subscribe(check);
    check();
    return () => {
      unsubscribe();
    };
  }, [store]);
  return parts;
}
