import { describe, expect, it } from 'vitest';
import { bindBridge } from '../../src/bridge/bridge';
import { PopoverEffects } from '../../src/popover/effects';
import { FakeNative, ok, settle } from './support/fakes';

const snap = (balanceUsd: number, locale = 'en') => ({
  days: [],
  balanceUsd,
  locale,
  currency: { code: 'USD', rate: 1 },
});

describe('popover effects', () => {
  it('an event that arrives before the snapshot answer wins; an invalid event changes nothing', async () => {
    const native = new FakeNative({ menu_bar_spend_snapshot: 'hold' });
    const popover = new PopoverEffects(bindBridge(native));
    const started = popover.start();
    await settle();
    native.emit('menu-bar-spend', snap(3, 'ko'));
    await native.release('menu_bar_spend_snapshot', ok(snap(99)));
    await started;
    native.emit('menu-bar-spend', { days: 'bad' });
    expect(popover.store.state.snapshot).toEqual(snap(3, 'ko'));
  });

  it('the snapshot answer fills the card when no event came, and nothing applies after closing', async () => {
    const native = new FakeNative({ menu_bar_spend_snapshot: ok(snap(5)), menu_bar_quit: ok() });
    const popover = new PopoverEffects(bindBridge(native));
    await popover.start();
    expect(popover.store.state.snapshot.balanceUsd).toBe(5);
    popover.stop();
    native.emit('menu-bar-spend', snap(7));
    popover.quit();
    await settle();
    expect(popover.store.state.snapshot.balanceUsd).toBe(5);
    expect(native.calls.map((c) => c.cmd)).toEqual(['menu_bar_spend_snapshot', 'menu_bar_quit']);
  });
});
