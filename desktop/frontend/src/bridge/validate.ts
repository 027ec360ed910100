import { BridgeError, invalidProtocol } from './errors';
import { missingValidator } from './pending';
import type { Result } from './result';

export type Validator = (raw: unknown, ...context: unknown[]) => Result<unknown>;

// The strict result validators live in ./validators.ts. They are looked up by
// name ("validate" + the command's name in PascalCase) so that a build
// without one falls back to the refusing stand-in instead of failing.
const modules = import.meta.glob<Record<string, unknown>>('./validators.ts', { eager: true });
const validators: Record<string, unknown> = modules['./validators.ts'] ?? {};

export function validatorName(command: string): string {
  return 'validate' + command.split('_').map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join('');
}

export function findValidator(name: string): Validator {
  const found = validators[name];
  return typeof found === 'function' ? (found as Validator) : missingValidator;
}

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
