// A language table is written as namespace → key within the namespace, which
// keeps the source files short; lookups use the flat dotted key.

export type LocaleTable = Readonly<Record<string, Readonly<Record<string, string>>>>;

export type FlatTable = ReadonlyMap<string, string>;

export function flatten(table: LocaleTable): FlatTable {
  const flat = new Map<string, string>();
  for (const [namespace, texts] of Object.entries(table)) {
    for (const [key, text] of Object.entries(texts)) flat.set(`${namespace}.${key}`, text);
  }
  return flat;
}

/** Every "{name}" a text takes, in order of first appearance. */
export function placeholders(text: string): string[] {
  const names: string[] = [];
  for (const m of text.matchAll(/\{([A-Za-z0-9_]+)\}/g)) {
    const name = m[1] as string;
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

/**
 * A value that is itself a text of the tables: looked up when the text that
 * holds it is, so a message kept for later (the activity log, the status
 * bar) reads in the language shown then, not the one it was made in.
 */
export interface TextRef {
  readonly textKey: string;
}

export type Value = string | number | TextRef;
export type Values = Readonly<Record<string, Value>>;

export function textRef(key: string): TextRef {
  return { textKey: key };
}

export function isTextRef(v: unknown): v is TextRef {
  return typeof v === 'object' && v !== null && typeof (v as TextRef).textKey === 'string';
}

/**
 * The text of a key, or the key itself when the table lacks it; then each
 * value, in the order given, replaces every "{name}" of its name. Numbers are
 * passed in their plain decimal form; a text reference is looked up in the
 * same table.
 */
export function lookup(table: FlatTable, key: string, values?: Values): string {
  let text = table.get(key) ?? key;
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      const shown = isTextRef(value) ? (table.get(value.textKey) ?? value.textKey) : String(value);
      text = text.split(`{${name}}`).join(shown);
    }
  }
  return text;
}
