import { type ComponentType, h } from 'preact';
import { useEffect, useReducer } from 'preact/hooks';

/**
 * A component whose code is fetched the first time it is needed, so that it
 * stays out of the script the first screen waits for. A failed fetch is tried
 * again the next time.
 */
export class LazyComponent<P extends object> {
  component: ComponentType<P> | null = null;
  private pending: Promise<void> | null = null;

  constructor(private readonly load: () => Promise<ComponentType<P>>) {}

  fetch(): Promise<void> {
    this.pending ??= this.load().then(
      (component) => {
        this.component = component;
      },
      () => {
        this.pending = null;
      },
    );
    return this.pending;
  }
}

/** Renders a lazily fetched component with its props, and nothing until its code has arrived. */
export function Deferred<P extends object>({ code, props }: { code: LazyComponent<P>; props: P }) {
  const [, arrived] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (code.component) return;
    let mounted = true;
    void code.fetch().then(() => {
      if (mounted && code.component) arrived(0);
    });
    return () => {
      mounted = false;
    };
  });
  return code.component ? h(code.component, props) : null;
}
