import { describe, expect, it } from 'vitest';
import { initialState, type View } from '../../src/state/state';
import { appStore } from '../../src/state/store';

describe('store', () => {
  it('applies an action dispatched by a listener after every listener saw the state before it', () => {
    const store = appStore(initialState());
    const seen: string[] = [];
    store.subscribe((s) => {
      seen.push(`a:${s.view}`);
      if (s.view === 'tools') store.dispatch({ type: 'view', view: 'settings' });
    });
    store.subscribe((s) => seen.push(`b:${s.view}`));
    store.dispatch({ type: 'view', view: 'tools' });
    expect(seen).toEqual(['a:tools', 'b:tools', 'a:settings', 'b:settings']);
    expect(store.state.view).toBe('settings');
  });

  it('does not notify for an action that changes nothing', () => {
    const store = appStore(initialState());
    const seen: View[] = [];
    store.subscribe((s) => seen.push(s.view));
    store.dispatch({ type: 'batch_done' });
    expect(seen).toEqual([]);
  });
});
