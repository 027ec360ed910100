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
    // No release host reached at all is no network, not "nothing published".
    [
      'no release host reached',
      {
        ok: false,
        value: 'could not reach the release servers: http request: Could not resolve host: releases.tollvane.ai',
      } as Answer,
      { kind: 'offline' },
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

describe('installing an offered update', () => {
  const INSTALL = 'plugin:updater|download_and_install';

  async function offered(install: Answer | 'hold', relaunch: Answer = ok()) {
    const native = new FakeNative({
      'plugin:updater|check': offer(5),
      update_release_notes: ok(null),
      'plugin:resources|close': ok(),
      [INSTALL]: install,
      relaunch_for_update: relaunch,
    });
    const f = fakeContext(native);
    const loop = new UpdateLoop(f.ctx);
    const checked = loop.checkNow();
    await f.clock.advance(600);
    await checked;
    return { ...f, native, loop };
  }

  it('shows the progress up to 99 until the download has finished, then releases and relaunches', async () => {
    const p = await offered('hold');
    const done = p.loop.install();
    await settle();
    expect(p.store.state.updateDialog).toEqual({ status: 'downloading', progress: 0, error: null });
    const call = p.native.calls.find((c) => c.cmd === INSTALL)!;
    expect(call.args.rid).toBe(5);
    expect(JSON.parse(JSON.stringify(call.args.onEvent))).toMatch(/^__CHANNEL__:\d+$/);
    const seen: number[] = [];
    const watch = p.store.subscribe((s) => seen.push(s.updateDialog.progress));
    await p.native.send(
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 500 } },
      { event: 'Progress', data: { chunkLength: 495 } },
      { event: 'Progress', data: { chunkLength: 5 } },
    );
    // 99.5 % rounds to 100, and the whole length arrived: still 99 until "Finished".
    expect(seen).toEqual([50, 99]);
    await p.native.send({ event: 'Finished' });
    expect(p.store.state.updateDialog.progress).toBe(100);
    watch();
    expect(p.native.count('relaunch_for_update')).toBe(0);
    await p.native.release(INSTALL, ok());
    await done;
    const order = p.native.calls.map((c) => c.cmd).filter((c) => c !== 'plugin:updater|check');
    expect(order.slice(-3)).toEqual([INSTALL, 'plugin:resources|close', 'relaunch_for_update']);
    expect(p.native.calls.at(-2)!.args).toEqual({ rid: 5 });
  });

  it('keeps the progress at 0 while the total is unknown', async () => {
    const p = await offered('hold');
    void p.loop.install();
    await settle();
    await p.native.send({ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 4096 } });
    expect(p.store.state.updateDialog.progress).toBe(0);
    await p.native.send({ event: 'Finished' });
    expect(p.store.state.updateDialog.progress).toBe(100);
  });

  it('relaunches even when the handle cannot be released', async () => {
    const p = await offered(ok());
    p.native.answers['plugin:resources|close'] = fail('unavailable');
    await p.loop.install();
    expect(p.native.count('relaunch_for_update')).toBe(1);
  });

  it.each([
    ['Invalid cross-device link (os error 18)', { kind: 'volume' }],
    ['The system cannot move the file to a DIFFERENT DISK DRIVE. (os error 17)', { kind: 'volume' }],
    [
      'update: the signature is for another version than 0.29.0',
      { kind: 'message', text: 'update: the signature is for another version than 0.29.0' },
    ],
    [{ code: 'unavailable' }, { kind: 'message', text: 'unavailable' }],
  ])('a failure (%s) keeps the dialog open, relaunches nothing and allows a retry', async (failure, error) => {
    const p = await offered({ ok: false, value: failure });
    await p.loop.install();
    expect(p.store.state.updateDialog).toMatchObject({ status: 'failed', error });
    expect(p.store.state.updateOffer?.rid).toBe(5);
    expect(p.native.count('relaunch_for_update')).toBe(0);
    expect(p.native.count('plugin:resources|close')).toBe(0);
    p.native.answers[INSTALL] = ok();
    await p.loop.install();
    expect(p.native.count(INSTALL)).toBe(2);
    expect(p.native.count('relaunch_for_update')).toBe(1);
  });

  it('without an offer fails with the missing-package text and asks nothing', async () => {
    const native = new FakeNative({});
    const f = fakeContext(native);
    await new UpdateLoop(f.ctx).install();
    expect(f.store.state.updateDialog.error).toEqual({ kind: 'message', text: 'Update package is unavailable.' });
    expect(native.calls).toEqual([]);
  });

  it('"later" is refused while downloading; during it the hourly check offers nothing', async () => {
    const p = await offered('hold');
    p.native.answers['plugin:updater|check'] = offer(6, '0.29.1');
    void p.loop.install();
    await settle();
    p.loop.dismiss();
    expect(p.store.state.updateOffer?.rid).toBe(5);
    p.loop.start();
    await settle();
    expect(p.store.state.updateOffer?.rid).toBe(5);
    expect(p.native.calls.filter((c) => c.cmd === 'plugin:resources|close').map((c) => c.args.rid)).toEqual([6]);
  });
});

describe('dismissing an offer', () => {
  it('"later" releases the handle; the hourly check skips that version, a manual check offers it again', async () => {
    const p = setup([offer(1), offer(2), offer(3)]);
    p.loop.start();
    await settle();
    expect(p.store.state.updateOffer?.rid).toBe(1);
    p.loop.dismiss();
    expect(p.store.state.updateOffer).toBeNull();
    await p.clock.advance(UPDATE_CHECK_PERIOD);
    expect(p.store.state.updateOffer).toBeNull();
    expect(p.released()).toEqual([1, 2]);
    void p.loop.checkNow();
    await p.clock.advance(600);
    expect(p.store.state.updateOffer?.rid).toBe(3);
    expect(p.store.state.updateDialog).toEqual({ status: 'available', progress: 0, error: null });
  });
});
