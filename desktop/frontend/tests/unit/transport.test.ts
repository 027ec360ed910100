import { describe, expect, it } from 'vitest';
import { errorCode } from '../../src/bridge/errors';
import { NativeTransport } from '../../src/bridge/transport';

interface Sent {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

function harness() {
  const sent: Sent[] = [];
  const t = new NativeTransport((text) => sent.push(JSON.parse(text) as Sent));
  return { t, sent, native: t.callbacks() };
}

describe('NativeTransport', () => {
  it('posts one JSON text per call with a fresh positive id and settles by that id', async () => {
    const { t, sent, native } = harness();
    const a = t.invoke('auth_status');
    const b = t.invoke('list_terminals', { x: 1 });
    expect(sent.map((s) => [s.id, s.cmd, s.args])).toEqual([
      [1, 'auth_status', {}],
      [2, 'list_terminals', { x: 1 }],
    ]);
    native.reply(2, true, ['b']);
    native.reply(1, false, { code: 'session_expired' });
    await expect(b).resolves.toEqual(['b']);
    await expect(a).rejects.toEqual({ code: 'session_expired' });
  });

  it.each([
    ['a refusal text of the shell', 'Command x not allowed by ACL', 'unavailable'],
    ['a command error object', { code: 'not_installed' }, 'not_installed'],
    ['an object whose code is not snake_case', { code: 'Bad-Code' }, 'unavailable'],
    ['null', null, 'unavailable'],
  ])('a failure given as %s reads as its code', async (_name, failure, code) => {
    const { t, native } = harness();
    const call = t.invoke('auth_status');
    native.reply(1, false, failure);
    await expect(call).rejects.toSatisfy((f: unknown) => errorCode(f) === code);
  });

  it('ignores replies for unknown, repeated or malformed ids', async () => {
    const { t, native } = harness();
    const call = t.invoke('auth_status');
    native.reply(7, true, 'other');
    native.reply('1', true, 'text id');
    native.reply(1, true, 'first');
    native.reply(1, true, 'second');
    await expect(call).resolves.toBe('first');
  });

  it('fails a call as unavailable when there is no native bridge', async () => {
    const t = new NativeTransport(() => {
      throw new Error('no bridge');
    });
    await expect(t.invoke('auth_status')).rejects.toSatisfy((f: unknown) => errorCode(f) === 'unavailable');
  });

  it('delivers events only to handlers registered through listen, until unlisten', async () => {
    const { t, sent, native } = harness();
    const got: unknown[] = [];
    native.event('auth://event', { before: true });
    const listening = t.listen('auth://event', (p) => got.push(p));
    expect(sent[0]).toMatchObject({
      cmd: 'plugin:event|listen',
      args: { event: 'auth://event', target: { kind: 'Any' } },
    });
    native.reply(sent[0]!.id, true, 42);
    const unlisten = await listening;
    native.event('auth://event', { n: 1 });
    native.event('menu-bar-spend', { other: true });
    await Promise.all([unlisten(), Promise.resolve().then(() => native.reply(sent[1]!.id, true, null))]);
    expect(sent[1]).toMatchObject({ cmd: 'plugin:event|unlisten', args: { event: 'auth://event', eventId: 42 } });
    native.event('auth://event', { n: 2 });
    expect(got).toEqual([{ n: 1 }]);
  });

  it('drops the handler when the listen command is refused', async () => {
    const { t, sent, native } = harness();
    const got: unknown[] = [];
    const listening = t.listen('auth://event', (p) => got.push(p));
    native.reply(sent[0]!.id, false, 'Command plugin:event|listen not allowed by ACL');
    await expect(listening).rejects.toBeDefined();
    native.event('auth://event', { n: 1 });
    expect(got).toEqual([]);
  });

  it('hands channel messages over strictly in sequence, holding early ones', () => {
    const { t, native } = harness();
    const got: unknown[] = [];
    const channel = t.channel((m) => got.push(m));
    expect(JSON.stringify({ onEvent: channel })).toBe('{"onEvent":"__CHANNEL__:1"}');
    native.channel(1, 2, 'c');
    native.channel(1, 1, 'b');
    expect(got).toEqual([]);
    native.channel(1, 0, 'a');
    native.channel(1, 1, 'b again');
    native.channel(1, -1, 'negative');
    native.channel(1, 1.5, 'fraction');
    native.channel(1, 3, 'd');
    expect(got).toEqual(['a', 'b', 'c', 'd']);
    channel.close();
    native.channel(1, 4, 'after close');
    expect(got).toHaveLength(4);
  });

  it('keeps channels apart', () => {
    const { t, native } = harness();
    const one: unknown[] = [];
    const two: unknown[] = [];
    t.channel((m) => one.push(m));
    t.channel((m) => two.push(m));
    native.channel(2, 0, 'two');
    native.channel(1, 0, 'one');
    expect([one, two]).toEqual([['one'], ['two']]);
  });
});
