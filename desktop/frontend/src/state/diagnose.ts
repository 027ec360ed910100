import type { ChatSession } from '../app/chat';
import type { CheckState } from '../bridge/sets';
import type { DiagnosticCheck } from '../bridge/validators';
import type { CliLanguage } from '../i18n/languages';

/** The one diagnostics report kept, for the target it was run for, in the language it was written in. */
export interface DiagnosisReport {
  targetId: string;
  status: CheckState;
  checks: DiagnosticCheck[];
  language: CliLanguage;
}

/** The report and the AI chat about it; the chat panel is open while a session exists. */
export interface DiagnoseState {
  report: DiagnosisReport | null;
  chat: ChatSession | null;
}

export type DiagnoseAction =
  | { type: 'diagnosis_report'; report: DiagnosisReport | null }
  | { type: 'chat_session'; session: ChatSession | null };

export const NO_DIAGNOSIS: DiagnoseState = { report: null, chat: null };

export function reduceDiagnose(state: DiagnoseState, action: DiagnoseAction): DiagnoseState {
  switch (action.type) {
    case 'diagnosis_report':
      return { ...state, report: action.report };
    case 'chat_session':
      return { ...state, chat: action.session };
  }
}

export interface CheckGroup {
  section: string;
  checks: DiagnosticCheck[];
}

/**
 * The report's checks under section headings, in report order: a new group
 * starts whenever the section differs from the previous check's, so a
 * section that comes back later forms a group of its own.
 */
export function checkGroups(checks: readonly DiagnosticCheck[]): CheckGroup[] {
  const groups: CheckGroup[] = [];
  for (const check of checks) {
    const last = groups[groups.length - 1];
    if (last && last.section === check.section) last.checks.push(check);
    else groups.push({ section: check.section, checks: [check] });
  }
  return groups;
}

/** Whether a check of the report failed: the texts that speak of failed checks say so only then. */
export function anyCheckFailed(report: Pick<DiagnosisReport, 'checks'>): boolean {
  return report.checks.some((check) => check.status === 'fail');
}
