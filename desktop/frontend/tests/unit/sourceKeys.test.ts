import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  ACTIVITY_KINDS,
  ACTIVITY_STATES,
  BENCHMARK_PHASES,
  BENCHMARK_RESULT_STATUSES,
  CHECK_STATES,
  LOCAL_FAILURE_CAUSES,
  PROTOCOL_FAMILIES,
  SERVICE_FAILURE_CAUSES,
} from '../../src/bridge/sets';
import { allTables } from '../../src/i18n';
import { PROMPT_PRESETS } from '../../src/state/benchmark';
import { VIEWS } from '../../src/state/state';
import { CATEGORIES, MECHANISMS, STATE_ORDER } from '../../src/state/targets';

// Every translation key the front end's source names must have a text, or the
// key itself would show on screen. Keys written out in full are found by their
// namespace; a key built from a template must be declared here with the values
// it is filled with.

const SRC = join(__dirname, '../../src');
// The tables themselves, and the lookup that joins namespaces and keys.
const SKIPPED = ['i18n/locales/', 'i18n/table.ts'];

const TEMPLATES: Readonly<Record<string, readonly string[] | 'falls back'>> = {
  'nav.${view}': VIEWS,
  'diagnostics.verdict.${report.status}': CHECK_STATES,
  'diagnostics.verdict.${answer.status}': CHECK_STATES,
  'benchmark.status.${status}': BENCHMARK_RESULT_STATUSES,
  'benchmark.phase.${phase}': BENCHMARK_PHASES,
  'benchmark.activity.${kind}': ACTIVITY_KINDS,
  'benchmark.activity.status.${state}': ACTIVITY_STATES,
  'benchmark.activity.count.${counter}': ['analysis', 'reads', 'searches', 'edits', 'commands', 'tools'],
  'benchmark.promptPreset.${preset}': PROMPT_PRESETS,
  'benchmark.promptTemplate.${preset}': PROMPT_PRESETS,
  // messageFor shows "error.unavailable" for a code without a text of its own.
  'error.${code}': 'falls back',
  'category.${c}': CATEGORIES,
  'categoryShort.${c}': CATEGORIES,
  'group.${state}': STATE_ORDER,
  // "missing", "coming_soon" and "other_platform" have labels of their own.
  'status.${state}': STATE_ORDER.filter((s) => s !== 'missing' && s !== 'coming_soon' && s !== 'other_platform'),
  'detail.mechanism.${m}': MECHANISMS,
  'flow.${m}.1': MECHANISMS,
  'flow.${m}.2': MECHANISMS,
  'flow.${m}.3': MECHANISMS,
  'protocol.${family}': PROTOCOL_FAMILIES,
  'serviceFailure.${cause}': SERVICE_FAILURE_CAUSES,
  'serviceFailure.${what}': [...LOCAL_FAILURE_CAUSES, 'helper_timeout'],
  'error.${what}': ['sidecar_missing', 'sidecar_start', 'sidecar_io', 'sidecar_exit', 'invalid_protocol'],
};

function sources(dir: string): { file: string; text: string }[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    const file = relative(SRC, path);
    if (!/\.tsx?$/.test(entry.name) || SKIPPED.some((s) => file.startsWith(s))) return [];
    return [{ file, text: readFileSync(path, 'utf8') }];
  });
}

const tables = allTables();
const english = tables.get('en')!;
const namespaces = new Set([...english.keys()].map((k) => k.split('.')[0]));

/** Quoted texts shaped like a key of one of the tables' namespaces. */
function literalKeys(text: string): string[] {
  const found = [...text.matchAll(/(['"])([A-Za-z][A-Za-z0-9_]*(?:\.[A-Za-z0-9_]+)+)\1/g)].map((m) => m[2]!);
  return found.filter((k) => namespaces.has(k.split('.')[0]!));
}

/** Template literals that build a dotted key from values. */
function templateKeys(text: string): string[] {
  const found = [...text.matchAll(/`([^`]*\$\{[^`]*)`/g)].map((m) => m[1]!);
  return found.filter((tpl) => /^[A-Za-z0-9_*]+(?:\.[A-Za-z0-9_*]+)+$/.test(tpl.replace(/\$\{[^}]*\}/g, '*')));
}

const files = sources(SRC);

describe('translation keys in the source', () => {
  it('finds keys written out and keys built from templates', () => {
    const sample =
      "t('app.themeToggle'); x = \"gate.copyCode\"; y = 'styles.css'; z = `nav.${v}`; w = `${a}-${b}`; u = `${a.b}${c}`;";
    expect([literalKeys(sample), templateKeys(sample)]).toEqual([['app.themeToggle', 'gate.copyCode'], ['nav.${v}']]);
  });

  it('every key written out has a text in every language', () => {
    const missing = files.flatMap(({ file, text }) =>
      literalKeys(text).flatMap((key) =>
        [...tables].filter(([, table]) => !table.has(key)).map(([code]) => `${file}: ${key} (${code})`),
      ),
    );
    expect(missing).toEqual([]);
  });

  it('every key built from a template is declared, and each of its values has a text', () => {
    const missing = files.flatMap(({ file, text }) =>
      templateKeys(text).flatMap((tpl) => {
        const values = TEMPLATES[tpl];
        if (values === undefined) return [`${file}: undeclared ${tpl}`];
        if (values === 'falls back') return [];
        return values
          .map((v) => tpl.replace(/\$\{[^}]*\}/, v))
          .filter((key) => !english.has(key))
          .map((key) => `${file}: ${key}`);
      }),
    );
    expect(missing).toEqual([]);
  });
});
