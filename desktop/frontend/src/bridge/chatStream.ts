import { invalidProtocol } from './errors';
import { transport } from './transport';
import type { ChatDone } from './types';

export interface ChatMessage {
  role: string;
  content: string;
}

export interface DiagnosticCheck {
  section: string;
  name: string;
  status: string;
  [other: string]: unknown;
}

const IDENTIFIER = /^[a-z][a-z0-9_]{0,63}$/;
const MODEL = 'deepseek-v4-flash';
const MAX_DELTA_BYTES = 8192;
const utf8 = new TextEncoder();

function onlyKeys(value: Record<string, unknown>, allowed: readonly string[]): boolean {
  return Object.keys(value).every((k) => allowed.includes(k));
}

/**
 * Checks the chat stream's messages one by one as they arrive. The first
 * invalid message is remembered and everything after it is ignored.
 */
export class ChatStreamReader {
  private deltas = 0;
  private bytes = 0;
  private done: ChatDone | null = null;
  private failed = false;

  constructor(private readonly onDelta: (text: string) => void) {}

  accept(message: unknown): void {
    if (this.failed) return;
    if (!this.check(message)) this.failed = true;
  }

  /** The outcome once the command itself has completed. */
  finish(): ChatDone {
    if (this.failed || this.done === null) throw invalidProtocol();
    return this.done;
  }

  private check(message: unknown): boolean {
    if (typeof message !== 'object' || message === null || Array.isArray(message)) return false;
    const m = message as Record<string, unknown>;
    if (m.version !== 2 || typeof m.type !== 'string') return false;
    if (m.type === 'delta') {
      if (!onlyKeys(m, ['version', 'type', 'delta'])) return false;
      if (typeof m.delta !== 'string' || m.delta === '' || this.done !== null) return false;
      this.bytes += utf8.encode(m.delta).length;
      if (this.bytes > MAX_DELTA_BYTES) return false;
      this.deltas++;
      this.onDelta(m.delta);
      return true;
    }
    if (m.type === 'done') {
      if (!onlyKeys(m, ['version', 'type', 'model', 'remaining_today'])) return false;
      if (this.deltas === 0 || this.done !== null || m.model !== MODEL) return false;
      const left = m.remaining_today;
      if (typeof left !== 'number' || !Number.isInteger(left) || left < 0 || left > 20) return false;
      this.done = { model: MODEL, remaining_today: left };
      return true;
    }
    return false;
  }
}

/** `diagnostic_chat_stream`: deltas go to onDelta as they arrive; resolves with the done record. */
export async function diagnosticChatStream(
  targetId: string,
  messages: readonly ChatMessage[],
  checks: readonly DiagnosticCheck[],
  onDelta: (text: string) => void,
): Promise<ChatDone> {
  if (!IDENTIFIER.test(targetId) || messages.length === 0 || messages.length > 20) throw invalidProtocol();
  const reader = new ChatStreamReader(onDelta);
  const channel = transport().channel((message) => reader.accept(message));
  const request = {
    target_id: targetId,
    messages: messages.map(({ role, content }) => ({ role, content })),
    diagnostics: checks.map(({ section, name, status }) => ({ section, name, status })),
  };
  try {
    await transport().invoke('diagnostic_chat_stream', { request, onEvent: channel });
  } finally {
    channel.close();
  }
  return reader.finish();
}
