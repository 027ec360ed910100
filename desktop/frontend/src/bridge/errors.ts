import { isIdentifier } from './checks';
import { ACCOUNT_FAILURE_CAUSES, type AccountFailureCause, isMember } from './sets';

/** The front end's own failure: every local refusal carries "invalid_protocol". */
export class BridgeError extends Error {
  readonly code: string;
  constructor(code: string) {
    super(code);
    this.name = 'BridgeError';
    this.code = code;
  }
}

/**
 * The code of any failure: a BridgeError's code, a native `{code}` object's
 * code when it is snake_case, else "unavailable" (refusal texts of the shell,
 * thrown exceptions and anything else).
 */
export function errorCode(failure: unknown): string {
  if (failure instanceof BridgeError) return failure.code;
  if (typeof failure === 'object' && failure !== null && !Array.isArray(failure)) {
    const code = (failure as { code?: unknown }).code;
    if (isIdentifier(code)) return code;
  }
  return 'unavailable';
}

/** Whether the failure carries a code of its own: the front end's, or a native `{code}` object's. */
export function hasCode(failure: unknown): boolean {
  if (failure instanceof BridgeError) return true;
  if (typeof failure !== 'object' || failure === null || Array.isArray(failure)) return false;
  return isIdentifier((failure as { code?: unknown }).code);
}

/**
 * The cause a native `{code, cause}` failure gives beside its code, when it
 * is a word of its set; null for any other failure, and for a cause this
 * front end does not know.
 */
export function errorCause(failure: unknown): AccountFailureCause | null {
  if (typeof failure !== 'object' || failure === null || Array.isArray(failure)) return null;
  const cause = (failure as { cause?: unknown }).cause;
  return isMember(ACCOUNT_FAILURE_CAUSES, cause) ? cause : null;
}

export function invalidProtocol(): BridgeError {
  return new BridgeError('invalid_protocol');
}
