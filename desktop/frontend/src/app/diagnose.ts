import { errorCode } from '../bridge/errors';
import { cliLanguage, messageRef, textRef } from '../i18n';
import { diagnosisTone } from '../state/activity';
import type { ChatReport } from './chat';
import { DiagnosisChat } from './chat';
import type { AppContext } from './context';

// A target's latest diagnosis outcome stands in for its earlier ones.
const OUTCOME_KEYS = ['operation.diagnosisReady', 'operation.diagnosisFailed'];

/** A chat message may hold at most this many UTF-16 code units. */
export const CHAT_INPUT_MAX = 2000;

/**
 * The self-check of one target and the AI chat about its report. One report
 * is kept at a time; the chat runs only about the report shown.
 */
export class DiagnoseEffects {
  readonly chat: DiagnosisChat;

  constructor(private readonly ctx: AppContext) {
    const { bridge, store } = ctx;
    this.chat = new DiagnosisChat(
      (targetId, messages, checks, onDelta) => bridge.diagnosticChatStream(targetId, messages, checks, onDelta),
      () => store.dispatch({ type: 'chat_session', session: this.chat.session }),
    );
  }

  private report(): ChatReport | null {
    const report = this.ctx.store.state.diagnosis.report;
    return report ? { targetId: report.targetId, checks: report.checks } : null;
  }

  /** Runs the command-line client's self-check for the target in the current language. */
  async diagnose(targetId: string): Promise<void> {
    const { bridge, store, session, record } = this.ctx;
    const generation = session.generation;
    const target = store.state.targets.find((x) => x.id === targetId);
    const values = { name: target ? textRef(target.label_key) : targetId };
    const language = cliLanguage();
    store.dispatch({ type: 'diagnosis_report', report: null });
    store.dispatch({ type: 'operation', id: targetId, state: { kind: 'diagnosing' } });
    try {
      const answer = await bridge.targetDiagnostics(targetId, language);
      if (!session.isCurrent(generation)) return;
      // The client writes its report in the language it was asked in: one
      // asked for before a change of language is asked for again.
      if (language !== cliLanguage()) return this.diagnose(targetId);
      store.dispatch({
        type: 'diagnosis_report',
        report: { targetId, status: answer.status, checks: answer.checks, language },
      });
      store.dispatch({ type: 'operation', id: targetId, state: { kind: 'ready' } });
      const verdict = textRef(`diagnostics.verdict.${answer.status}`);
      record('operation.diagnosisReady', { ...values, verdict }, diagnosisTone(answer.status), targetId, OUTCOME_KEYS);
    } catch (failure) {
      if (!session.isCurrent(generation)) return;
      const code = errorCode(failure);
      store.dispatch({ type: 'operation', id: targetId, state: { kind: 'failed', code } });
      record('operation.diagnosisFailed', { ...values, reason: messageRef(code) }, 'bad', targetId, OUTCOME_KEYS);
    }
  }

  /** After a change of language: the report shown is made again in the new one. */
  onLanguage(): void {
    const report = this.ctx.store.state.diagnosis.report;
    if (report && report.language !== cliLanguage()) void this.diagnose(report.targetId);
  }

  /**
   * Diagnose from the overview's failed card or the connect-all dialog: the
   * tools view with the target selected shows the report as it comes.
   */
  diagnoseInTools(targetId: string): Promise<void> {
    const { store } = this.ctx;
    this.closeChat();
    store.dispatch({ type: 'view', view: 'tools' });
    store.dispatch({ type: 'select', id: targetId });
    return this.diagnose(targetId);
  }

  /** "Ask AI" on the report of this target. */
  openChat(targetId: string): void {
    this.chat.open(targetId, this.report());
  }

  closeChat(): void {
    if (this.chat.session !== null) this.chat.close();
  }

  send(text: string): Promise<void> {
    const trimmed = text.trim();
    if (!trimmed || trimmed.length > CHAT_INPUT_MAX) return Promise.resolve();
    return this.chat.send(trimmed, this.report());
  }

  /** At sign-out the report goes and a chat still streaming is dropped. */
  dropForSignOut(): void {
    this.closeChat();
    this.ctx.store.dispatch({ type: 'diagnosis_report', report: null });
  }
}
