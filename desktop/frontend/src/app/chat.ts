import type { ChatMessage } from '../bridge/commands';
import { errorCode } from '../bridge/errors';
import type { ChatDone } from '../bridge/events';
import type { DiagnosticCheck } from '../bridge/validators';
import { messageFor } from '../i18n';

export interface ChatSession {
  targetId: string;
  messages: ChatMessage[];
  /** Answers left today; unknown until the first answer reports it. */
  remaining: number | null;
  busy: boolean;
  error: string | null;
}

export type ChatStream = (
  targetId: string,
  messages: readonly ChatMessage[],
  checks: readonly DiagnosticCheck[],
  onDelta: (text: string) => void,
) => Promise<ChatDone>;

/** The report the chat is about: only its own target's chat may send. */
export interface ChatReport {
  targetId: string;
  checks: readonly DiagnosticCheck[];
}

// The session keeps at most 20 messages: 18 earlier ones, the question and
// its answer.
const KEPT_BEFORE_QUESTION = 18;

/**
 * The diagnosis chat, one session at a time. Opening, closing and sending
 * raise the chat number; a stream applies its output only while the number
 * it started under is current, so a stale answer never lands in a newer chat.
 */
export class DiagnosisChat {
  session: ChatSession | null = null;
  private number = 0;
  private sending = false;

  constructor(
    private readonly stream: ChatStream,
    private readonly changed: () => void,
  ) {}

  private set(session: ChatSession | null): void {
    this.session = session;
    this.changed();
  }

  open(targetId: string, report: ChatReport | null): void {
    if (report?.targetId !== targetId) return;
    this.number++;
    this.set({ targetId, messages: [], remaining: null, busy: this.sending, error: null });
  }

  close(): void {
    this.number++;
    this.set(null);
  }

  async send(text: string, report: ChatReport | null): Promise<void> {
    const session = this.session;
    if (this.sending || !session || report?.targetId !== session.targetId) return;
    const messages = [...session.messages.slice(-KEPT_BEFORE_QUESTION), { role: 'user', content: text }];
    const n = ++this.number;
    this.sending = true;
    this.set({ ...session, messages, busy: true, error: null });
    let answer = '';
    const current = () => n === this.number && this.session !== null;
    const withAnswer = () => (answer ? [...messages, { role: 'assistant', content: answer }] : messages);
    try {
      const done = await this.stream(session.targetId, messages, report.checks, (delta) => {
        answer += delta;
        if (current()) this.set({ ...this.session!, messages: withAnswer() });
      });
      if (current())
        this.set({ ...this.session!, messages: withAnswer(), remaining: done.remaining_today, busy: false });
    } catch (failure) {
      if (current())
        this.set({ ...this.session!, messages: withAnswer(), busy: false, error: messageFor(errorCode(failure)) });
    } finally {
      this.sending = false;
      // A chat opened while this one streamed was marked busy; it is free now.
      const s = this.session;
      if (s && s.busy && s.messages.length === 0) this.set({ ...s, busy: false });
    }
  }
}
