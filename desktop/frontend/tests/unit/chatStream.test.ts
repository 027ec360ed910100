import { describe, expect, it } from 'vitest';
import { type Bridge, bindBridge } from '../../src/bridge/bridge';
import type { Channel, Transport } from '../../src/bridge/transport';
import { outcome } from './outcome';

let bridge: Bridge;

/** A native side that streams the given messages over the call's channel, then answers. */
function streaming(messages: unknown[], answer: { ok: boolean; value: unknown } = { ok: true, value: null }) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let deliver: (m: unknown) => void = () => undefined;
  const mock: Transport = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
      for (const m of messages) deliver(m);
      if (!answer.ok) throw answer.value;
      return answer.value;
    },
    listen: async () => async () => undefined,
    channel: (onMessage): Channel => {
      deliver = onMessage;
      return { id: 9, toJSON: () => '__CHANNEL__:9', close: () => (deliver = () => undefined) };
    },
  };
  bridge = bindBridge(mock);
  return calls;
}

const delta = (text: string) => ({ version: 2, type: 'delta', delta: text });
const done = (extra: Record<string, unknown> = {}) => ({
  version: 2,
  type: 'done',
  model: 'deepseek-v4-flash',
  remaining_today: 3,
  ...extra,
});
const ask = (deltas: string[] = []) =>
  bridge.diagnosticChatStream(
    'codex_cli',
    [{ role: 'user', content: 'hi' }],
    [{ section: 's', name: 'n', status: 'ok', detail: 'd' }],
    (d) => deltas.push(d),
  );

describe('diagnostic chat stream', () => {
  it('passes deltas on as they arrive and yields the done record', async () => {
    const calls = streaming([delta('Hel'), delta('lo'), done()]);
    const deltas: string[] = [];
    await expect(ask(deltas)).resolves.toEqual({ model: 'deepseek-v4-flash', remaining_today: 3 });
    expect(deltas).toEqual(['Hel', 'lo']);
    expect(calls[0]).toEqual({
      cmd: 'diagnostic_chat_stream',
      args: {
        request: {
          target_id: 'codex_cli',
          messages: [{ role: 'user', content: 'hi' }],
          diagnostics: [{ section: 's', name: 'n', status: 'ok' }],
        },
        onEvent: '__CHANNEL__:9',
      },
    });
  });

  it.each([
    ['a first message that is done', [done()]],
    ['no done at all', [delta('a')]],
    ['a delta after done', [delta('a'), done(), delta('b')]],
    ['two done', [delta('a'), done(), done()]],
    ['two deltas of 4,097 UTF-8 bytes', [delta('x'.repeat(4097)), delta('é'.repeat(2048) + 'y')]],
    ['an empty delta', [delta(''), delta('a'), done()]],
    ['a wrong version', [{ ...delta('a'), version: 1 }, done()]],
    ['an extra key', [{ ...delta('a'), extra: 1 }, done()]],
    ['another model', [delta('a'), done({ model: 'other' })]],
    ['remaining_today 21', [delta('a'), done({ remaining_today: 21 })]],
    ['remaining_today 1.5', [delta('a'), done({ remaining_today: 1.5 })]],
    ['an unknown type', [delta('a'), { version: 2, type: 'ping' }, done()]],
    ['a message that is not an object', [delta('a'), 'text', done()]],
  ])('fails with invalid_protocol on %s', async (_name, messages) => {
    streaming(messages);
    expect(await outcome(ask())).toBe('invalid_protocol');
  });

  it('stops passing deltas on after the first invalid message', async () => {
    streaming([delta('a'), { version: 2, type: 'bogus' }, delta('b'), done()]);
    const deltas: string[] = [];
    expect(await outcome(ask(deltas))).toBe('invalid_protocol');
    expect(deltas).toEqual(['a']);
  });

  it('accepts deltas of exactly 8,192 UTF-8 bytes in all', async () => {
    streaming([delta('x'.repeat(4096)), delta('é'.repeat(2048)), done({ remaining_today: 0 })]);
    expect(await outcome(ask())).toBe('ok');
  });

  it("passes the command's own failure through", async () => {
    streaming([], { ok: false, value: { code: 'daily_limit_reached' } });
    expect(await outcome(ask())).toBe('daily_limit_reached');
  });

  it.each([
    ['a target id that is no identifier', 'Codex', 1],
    ['no messages', 'codex_cli', 0],
    ['21 messages', 'codex_cli', 21],
  ])('refuses %s without calling', async (_name, target, count) => {
    const calls = streaming([]);
    const messages = Array.from({ length: count }, () => ({ role: 'user', content: 'x' }));
    expect(await outcome(bridge.diagnosticChatStream(target, messages, [], () => undefined))).toBe('invalid_protocol');
    expect(calls).toEqual([]);
  });
});
