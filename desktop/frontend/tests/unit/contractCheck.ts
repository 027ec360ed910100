import type { CommandContract } from '../../src/bridge/contract';

/** The native command table as the `bridge_contract` tool writes it. */
export interface NativeContract {
  commands: { name: string; runs: string; args: string[]; windows: string[] }[];
  events: { name: string; window: string }[];
  vocabularies: Record<string, string[]>;
}

export type PageTable = Readonly<Record<string, CommandContract>>;
export type PageSets = Readonly<Record<string, readonly string[]>>;

export interface SentCall {
  cmd: string;
  args: Record<string, unknown>;
}

const keyList = (keys: readonly string[]) => `[${keys.join(', ')}]`;
const sameKeys = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && [...a].sort().join('\n') === [...b].sort().join('\n');

/**
 * Every way the page's sets of argument values and the native ones disagree:
 * a set on one side only, a value on one side only. Order is not compared.
 */
export function vocabularyDifferences(native: Readonly<Record<string, readonly string[]>>, page: PageSets): string[] {
  const out: string[] = [];
  for (const [name, values] of Object.entries(native)) {
    const mine = page[name];
    if (!mine) {
      out.push(`set ${name}: native only`);
      continue;
    }
    for (const v of values) if (!mine.includes(v)) out.push(`set ${name}: "${v}" native only`);
    for (const v of mine) if (!values.includes(v)) out.push(`set ${name}: "${v}" in the page's set only`);
  }
  for (const name of Object.keys(page)) if (!(name in native)) out.push(`set ${name}: in the page's sets only`);
  return out;
}

/**
 * Every way the page's table and the native one disagree: names, argument
 * keys, where a body runs, events, the sets of argument values.
 */
export function contractDifferences(
  native: NativeContract,
  page: PageTable,
  events: readonly string[],
  sets: PageSets,
): string[] {
  const out: string[] = [];
  const nativeNames = new Set(native.commands.map((c) => c.name));
  for (const c of native.commands) {
    const mine = page[c.name];
    if (!mine) {
      out.push(`${c.name}: in the native table only`);
      continue;
    }
    if (mine.runs !== c.runs) out.push(`${c.name}: runs as ${c.runs} natively, as ${mine.runs} in the page's table`);
    if (!sameKeys(c.args, mine.args))
      out.push(`${c.name}: argument keys ${keyList(c.args)} natively, ${keyList(mine.args)} in the page's table`);
  }
  for (const name of Object.keys(page)) if (!nativeNames.has(name)) out.push(`${name}: in the page's table only`);
  const nativeEvents = new Set(native.events.map((e) => e.name));
  for (const e of nativeEvents) if (!events.includes(e)) out.push(`event ${e}: native only`);
  for (const e of events) if (!nativeEvents.has(e)) out.push(`event ${e}: in the page's table only`);
  out.push(...vocabularyDifferences(native.vocabularies ?? {}, sets));
  return out;
}

/**
 * Every way the calls the wrappers sent disagree with the page's table: a
 * command no wrapper sends, one sent with other keys, one sent that the table
 * lacks or marks as never called. The shell's own component keys are not
 * app commands and are left out.
 */
export function wrapperDifferences(page: PageTable, sent: readonly SentCall[]): string[] {
  const out = new Set<string>();
  const seen = new Set<string>();
  for (const call of sent) {
    if (call.cmd.startsWith('plugin:')) continue;
    seen.add(call.cmd);
    const row = page[call.cmd];
    if (!row) {
      out.add(`${call.cmd}: sent by a wrapper, not in the table`);
      continue;
    }
    if (row.uncalled) out.add(`${call.cmd}: sent by a wrapper, marked as never called`);
    const keys = Object.keys(call.args);
    if (!sameKeys(keys, row.args))
      out.add(`${call.cmd}: sent with ${keyList(keys)}, the table has ${keyList(row.args)}`);
  }
  for (const [name, row] of Object.entries(page))
    if (!row.uncalled && !seen.has(name)) out.add(`${name}: no wrapper sends it`);
  return [...out];
}

/** The page's table in the native tool's form (fixtures start from it). */
export function pageAsNative(page: PageTable, events: readonly string[], sets: PageSets): NativeContract {
  return {
    commands: Object.entries(page).map(([name, c]) => ({ name, runs: c.runs, args: [...c.args], windows: ['main'] })),
    events: events.map((name) => ({ name, window: 'main' })),
    vocabularies: Object.fromEntries(Object.entries(sets).map(([name, values]) => [name, [...values]])),
  };
}
