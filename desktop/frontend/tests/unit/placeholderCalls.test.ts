import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { allTables } from '../../src/i18n';
import { placeholders } from '../../src/i18n/table';

// Every call that names a text by a written-out key must give the values its
// text takes, or the page shows "{name}". The calls are found in the source's
// syntax tree: the lookups (t, translate, messageFor), the activity log's
// record, and the target actions' note and fail, which give the target's name
// (and a failure's reason or exit status) themselves. A key chosen at run time
// is the browser cases' to check.

const SRC = join(__dirname, '../../src');
const english = allTables().get('en')!;

function sources(dir: string): { file: string; text: string }[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    const file = relative(SRC, path);
    if (!/\.tsx?$/.test(entry.name) || file.startsWith('i18n/locales/')) return [];
    return [{ file, text: readFileSync(path, 'utf8') }];
  });
}

/** The keys an argument names: a written-out text, or either of two in a choice; none when chosen otherwise. */
function keysOf(node: ts.Expression | undefined): string[] {
  if (node === undefined) return [];
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return [node.text];
  if (ts.isParenthesizedExpression(node)) return keysOf(node.expression);
  if (ts.isConditionalExpression(node)) return [...keysOf(node.whenTrue), ...keysOf(node.whenFalse)];
  return [];
}

/** The names an object of values gives, or null when it cannot be told (a spread, a variable). */
function namesOf(node: ts.Expression | undefined): string[] | null {
  if (node === undefined) return [];
  if (!ts.isObjectLiteralExpression(node)) return null;
  const names: string[] = [];
  for (const p of node.properties) {
    if ((ts.isPropertyAssignment(p) || ts.isShorthandPropertyAssignment(p)) && ts.isIdentifier(p.name))
      names.push(p.name.text);
    else return null;
  }
  return names;
}

const given = (arg: ts.Expression | undefined) =>
  arg !== undefined && !(ts.isIdentifier(arg) && arg.text === 'undefined');

/** What a call asks for: the keys it may show and the values it gives them; null for any other call. */
function asked(call: ts.CallExpression): { keys: string[]; names: string[] | null } | null {
  const callee = call.expression;
  const name = ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) ? callee.name.text : '';
  const a = call.arguments;
  switch (name) {
    case 't':
    case 'record':
      return { keys: keysOf(a[0]), names: namesOf(a[1]) };
    case 'translate':
      return { keys: keysOf(a[1]), names: namesOf(a[2]) };
    case 'messageFor':
      return { keys: keysOf(a[0]).map((code) => `error.${code}`), names: namesOf(a[1]) };
    // note(key, target, tone, code?, status?): the target's name, the code's text as the reason.
    case 'note':
      return {
        keys: keysOf(a[0]),
        names: ['name', ...(given(a[3]) ? ['reason'] : []), ...(given(a[4]) ? ['status'] : [])],
      };
    // fail(target, key, code)
    case 'fail':
      return { keys: keysOf(a[1]), names: ['name', 'reason'] };
    default:
      return null;
  }
}

/** Each call of the source that leaves a value of its text unfilled, with its place. */
function unfilledCalls(file: string, text: string): string[] {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const faults: string[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node)) {
      const call = asked(node);
      if (call && call.names !== null) {
        for (const key of call.keys) {
          const text = english.get(key);
          const missing = text === undefined ? [] : placeholders(text).filter((p) => !call.names!.includes(p));
          if (missing.length) {
            const line = source.getLineAndCharacterOfPosition(node.getStart()).line + 1;
            faults.push(`${file}:${line}: ${key} without ${missing.join(', ')}`);
          }
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return faults;
}

describe('calls of texts that take values', () => {
  it('finds a call that leaves a value out, in each shape of call', () => {
    const sample = [
      "t('operation.failed', { name });",
      "t(ok ? 'overview.lastFailed' : 'overview.launchIn');",
      "translate(language, 'menuBar.balance', {});",
      "messageFor('install_exited');",
      "messageFor('install_exited', { status: 3 });",
      "record('activity.scanned', { count });",
      "this.note('operation.installEnded', target, 'bad');",
      "this.note('operation.installEnded', target, 'bad', undefined, end.status);",
      "this.fail(target, 'operation.installFailed', code);",
      "t('operation.failed', values);",
      't(key, {});',
    ].join('\n');
    expect(unfilledCalls('sample.ts', sample)).toEqual([
      'sample.ts:1: operation.failed without reason',
      'sample.ts:2: overview.lastFailed without name',
      'sample.ts:2: overview.launchIn without name',
      'sample.ts:3: menuBar.balance without currency',
      'sample.ts:4: error.install_exited without status',
      'sample.ts:7: operation.installEnded without status',
    ]);
  });

  it('every call in the source gives each value its text takes', () => {
    expect(sources(SRC).flatMap(({ file, text }) => unfilledCalls(file, text))).toEqual([]);
  });

  it('the failure texts take no value but the exit status, which the failure carries', () => {
    const taking = [...english].filter(([key, text]) => key.startsWith('error.') && placeholders(text).length > 0);
    expect(
      taking.flatMap(([key, text]) =>
        placeholders(text)
          .filter((p) => p !== 'status')
          .map((p) => `${key}: ${p}`),
      ),
    ).toEqual([]);
    expect(taking.length).toBeGreaterThan(0);
  });
});
