import { describe, expect, it } from 'vitest';
import { UPDATE_CHECK_PERIOD, UpdateLoop } from '../../src/app/updates';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

const offer = (rid: number, version = '0.29.0') =>
  ok({ rid, version, currentVersion: '0.28.8', date: '', body: 'notes' });

function setup(check: Answer | Answer[] | 'hold', notes: Answer = ok(null)) {
  const native = new FakeNative({
    'plugin:updater|check': check,
    update_release_notes: notes,
    'plugin:resources|close': ok(),
  });
  const f = fakeContext(native);
  const loop = new UpdateLoop(f.ctx);
  const released = () => native.calls.filter((c) => c.cmd === 'plugin:resources|close').map((c) => c.args.rid);
  return { ...f, native, loop, released };
}

describe('background update check', () => {
  it('checks at start and then once an hour, on the clock it is given', async () => {
    const p = setup(ok(null));
    p.loop.start();
    await settle();
    expect(p.native.count('plugin:updater|check')).toBe(1);
    await p.clock.advance(UPDATE_CHECK_PERIOD - 1);
    expect(p.native.count('plugin:updater|check')).toBe(1);
    await p.clock.advance(1);
    expect(p.native.count('plugin:updater|check')).toBe(2);
    p.loop.close();
    await p.clock.advance(UPDATE_CHECK_PERIOD);
    expect(p.native.count('plugin:updater|check')).toBe(2);
  });

  it('skips a tick while its check runs', async () => {
    const p = setup('hold');
    p.loop.start();
    await p.clock.advance(3 * UPDATE_CHECK_PERIOD);
    expect(p.native.count('plugin:updater|check')).toBe(1);
  });

  it('offers a version once, with its notes, and releases the handle of a repeat', async () => {
    const p = setup([offer(1), offer(2)], ok('  Better.  '));
    p.loop.start();
    await settle();
    expect(p.store.state.updateOffer).toMatchObject({ rid: 1, version: '0.29.0', notes: 'Better.' });
    await p.clock.advance(UPDATE_CHECK_PERIOD);
    expect(p.store.state.updateOffer?.rid).toBe(1);
    expect(p.released()).toEqual([2]);
  });
});

describe('manual update check', () => {
  it.each([
    ['no update', ok(null), { kind: 'latest' }],
    ['an update', offer(3), { kind: 'found', version: '0.29.0' }],
    [
      'no release feed',
      { ok: false, value: 'Could not fetch a valid RELEASE JSON from the remote' } as Answer,
      { kind: 'unpublished' },
    ],
    ['another failure', fail('timeout'), { kind: 'failed' }],
  ])('with %s stays "checking" for 600 ms, then says so', async (_what, answer, result) => {
    const p = setup(answer);
    void p.loop.checkNow();
    await settle();
    expect(p.store.state.manualCheck).toEqual({ kind: 'checking' });
    await p.clock.advance(599);
    expect(p.store.state.manualCheck).toEqual({ kind: 'checking' });
    await p.clock.advance(1);
    expect(p.store.state.manualCheck).toEqual(result);
  });
});
