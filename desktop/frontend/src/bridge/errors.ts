import { isIdentifier } from './checks';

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

export function invalidProtocol(): BridgeError {
  return new BridgeError('invalid_protocol');
}
