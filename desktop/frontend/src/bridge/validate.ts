import { BridgeError, invalidProtocol } from './errors';
import type { Result } from './result';

export type Validator = (raw: unknown, ...context: unknown[]) => Result<unknown>;

/** Runs a validator; anything but an accepting Result becomes invalid_protocol. */
export function accept<T>(validator: Validator, raw: unknown, ...context: unknown[]): T {
  let result: Result<unknown>;
  try {
    result = validator(raw, ...context);
  } catch (err) {
    if (err instanceof BridgeError) throw err;
    throw invalidProtocol();
  }
  if (typeof result !== 'object' || result === null || result.ok !== true) throw invalidProtocol();
  return result.value as T;
}
