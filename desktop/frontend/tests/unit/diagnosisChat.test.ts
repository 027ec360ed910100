import { describe, expect, it } from 'vitest';
import { type ChatReport, type ChatStream, DiagnosisChat } from '../../src/app/chat';
import type { ChatMessage } from '../../src/bridge/commands';
import { BridgeError } from '../../src/bridge/errors';
import { setLanguage } from '../../src/i18n';

/** A stream whose deltas and ending the test drives by hand. */
function scriptedStream() {
  const calls: {
    messages: ChatMessage[];
    delta: (text: string) => void;
    end: (remaining: number) => void;
    fail: (code: string) => void;
  }[] = [];
  const stream: ChatStream = (_target, messages, _checks, onDelta) =>
    new Promise((resolve, reject) => {
      calls.push({
        messages: [...messages],
        delta: onDelta,
        end: (remaining) => resolve({ model: 'deepseek-v4-flash', remaining_today: remaining }),
        fail: (code) => reject(new BridgeError(code)),
      });
    });
  return { stream, calls };
}

const report: ChatReport = { targetId: 'codex_cli', checks: [{ section: 's', name: 'n', status: 'fail' }] };
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('diagnosis chat', () => {
  setLanguage('en');

  it('shows deltas in order as the answer, then the remaining count', async () => {
    const { stream, calls } = scriptedStream();
    const chat = new DiagnosisChat(stream, () => undefined);
    chat.open('codex_cli', report);
    const sent = chat.send('why?', report);
    calls[0]!.delta('Be');
    calls[0]!.delta('cause');
    expect(chat.session?.messages.at(-1)).toEqual({ role: 'assistant', content: 'Because' });
    expect(chat.session?.busy).toBe(true);
    calls[0]!.end(7);
    await sent;
    expect(chat.session).toMatchObject({ remaining: 7, busy: false, error: null });
    expect(chat.session?.messages).toEqual([
      { role: 'user', content: 'why?' },
      { role: 'assistant', content: 'Because' },
    ]);
  });

  it('discards a stale answer once a newer chat has started', async () => {
    const { stream, calls } = scriptedStream();
    const chat = new DiagnosisChat(stream, () => undefined);
    chat.open('codex_cli', report);
    const first = chat.send('first question', report);
    calls[0]!.delta('old ');
    // Reopened while the first answer streams: a new, empty session.
    chat.open('codex_cli', report);
    expect(chat.session).toMatchObject({ messages: [], busy: true });
    calls[0]!.delta('answer');
    calls[0]!.end(3);
    await first;
    expect(chat.session).toEqual({ targetId: 'codex_cli', messages: [], remaining: null, busy: false, error: null });
    // The new chat sends and gets only its own answer.
    const second = chat.send('second question', report);
    calls[1]!.delta('new');
    calls[1]!.end(2);
    await second;
    expect(chat.session?.messages).toEqual([
      { role: 'user', content: 'second question' },
      { role: 'assistant', content: 'new' },
    ]);
  });

  it('drops the rest of an answer after the chat is closed', async () => {
    const { stream, calls } = scriptedStream();
    let changes = 0;
    const chat = new DiagnosisChat(stream, () => changes++);
    chat.open('codex_cli', report);
    const sent = chat.send('q', report);
    chat.close();
    const before = changes;
    calls[0]!.delta('late');
    calls[0]!.fail('timeout');
    await sent;
    expect(chat.session).toBeNull();
    expect(changes).toBe(before);
  });

  it('keeps a partial answer and shows the failure text', async () => {
    const { stream, calls } = scriptedStream();
    const chat = new DiagnosisChat(stream, () => undefined);
    chat.open('codex_cli', report);
    const sent = chat.send('q', report);
    calls[0]!.delta('half');
    calls[0]!.fail('daily_limit_reached');
    await sent;
    expect(chat.session).toMatchObject({ busy: false, error: "Today's limit is reached. Try again tomorrow." });
    expect(chat.session?.messages.at(-1)).toEqual({ role: 'assistant', content: 'half' });
  });

  it('sends the last 18 messages and the question; ignores a send while one runs or for another report', async () => {
    const { stream, calls } = scriptedStream();
    const chat = new DiagnosisChat(stream, () => undefined);
    chat.open('codex_cli', report);
    for (let i = 0; i < 10; i++) {
      const sent = chat.send(`q${i}`, report);
      calls[i]!.delta(`a${i}`);
      calls[i]!.end(20 - i);
      await sent;
    }
    expect(chat.session?.messages).toHaveLength(20);
    const sent = chat.send('q10', report);
    expect(calls[10]!.messages).toHaveLength(19);
    expect(calls[10]!.messages[0]).toEqual({ role: 'user', content: 'q1' });
    void chat.send('ignored while busy', report);
    void chat.send('ignored for another target', { ...report, targetId: 'aider' });
    calls[10]!.delta('a10');
    calls[10]!.end(9);
    await sent;
    await flush();
    expect(calls).toHaveLength(11);
    expect(chat.session?.messages).toHaveLength(20);
  });
});
