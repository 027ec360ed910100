// The feedback dialog's limits and the text for each way sending can fail.

export const FEEDBACK_KINDS = ['bug', 'feature', 'other'] as const;
export type FeedbackKind = (typeof FEEDBACK_KINDS)[number];
export const MAX_FEEDBACK = 2000;
export const MAX_CONTACT = 200;

/** The details' length as the limit counts it: code points of the trimmed text. */
export function feedbackLength(content: string): number {
  return [...content.trim()].length;
}

export function canSendFeedback(content: string, sending: boolean): boolean {
  const n = feedbackLength(content);
  return !sending && n >= 1 && n <= MAX_FEEDBACK;
}

const ERRORS: Readonly<Record<string, string>> = {
  rate_limited: 'feedback.errorRateLimited',
  unavailable: 'feedback.errorUnavailable',
  not_signed_in: 'feedback.errorSignedOut',
  content_too_long: 'feedback.errorTooLong',
  contact_too_long: 'feedback.errorTooLong',
};

export function feedbackErrorKey(code: string): string {
  return ERRORS[code] ?? 'feedback.errorFailed';
}
