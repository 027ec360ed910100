import type { Result } from './result';

/**
 * Stands in for a result validator that src/bridge/validators.ts does not
 * export (yet). It refuses every answer, so an unchecked native answer never
 * reaches a view: the command shows its unavailable state instead.
 */
export function missingValidator(_raw: unknown): Result<never> {
  return { ok: false, code: 'invalid_protocol' };
}
