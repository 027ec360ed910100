import type { Terminal } from '../bridge/validators';

/**
 * The terminal to use after a list load: the stored one while it is
 * installed, else the system default, else the first installed one.
 */
export function pickTerminal(terminals: readonly Terminal[], stored: string | null): string | null {
  const installed = terminals.filter((x) => x.installed === true);
  if (stored !== null && installed.some((x) => x.id === stored)) return stored;
  if (installed.some((x) => x.id === 'system_default')) return 'system_default';
  return installed[0]?.id ?? null;
}
