// Translations: nine language tables with the same keys and placeholders.
// A key missing from the current table shows as the key itself; there is no
// fallback to another language.

import type { Language } from '../bridge/sets';
import { listFormat } from './format';
import { type CliLanguage, isLanguage, languageInfo } from './languages';
import { en } from './locales/en';
import { es } from './locales/es';
import { fr } from './locales/fr';
import { ja } from './locales/ja';
import { ko } from './locales/ko';
import { ru } from './locales/ru';
import { th } from './locales/th';
import { vi } from './locales/vi';
import { zhCN } from './locales/zh-CN';
import {
  type FlatTable,
  flatten,
  isTextRef,
  type LocaleTable,
  lookup,
  type TextRef,
  textRef,
  type Value,
  type Values,
} from './table';

export {
  formatClock,
  formatCompact,
  formatDayHeading,
  formatDuration,
  formatLatency,
  formatShortDate,
  formatTokens,
} from './format';
export {
  CLI_LANGUAGES,
  type CliLanguage,
  isLanguage,
  LANGUAGE_INFO,
  type LanguageInfo,
  languageInfo,
  pickLanguage,
} from './languages';
export { CURRENCY_FORMATS, currencyAt, type DisplayCurrency, displayCurrency, formatMoney, USD } from './money';
export { isTextRef, type TextRef, textRef, type Value, type Values } from './table';

const SOURCES: Readonly<Record<Language, LocaleTable>> = {
  en,
  'zh-CN': zhCN,
  ja,
  ko,
  es,
  fr,
  th,
  ru,
  vi,
};

// A language's flat table is made the first time a text of it is asked for:
// the page shows one language, and flattening all nine at start-up would
// delay the first screen for nothing.
const TABLES = new Map<Language, FlatTable>();

let current: Language = 'en';

function table(language: Language): FlatTable {
  let flat = TABLES.get(language);
  if (!flat) {
    flat = flatten(SOURCES[language]);
    TABLES.set(language, flat);
  }
  return flat;
}

/** Switches the current language; an unknown code is ignored. */
export function setLanguage(lang: string): void {
  if (isLanguage(lang)) current = lang;
}

export function language(): Language {
  return current;
}

/** The text of a key in the current language with its "{name}" values filled in. */
export function t(key: string, params?: Values): string {
  return lookup(table(current), key, params);
}

/** A value as the texts show it, in the current language. */
export function valueText(value: Value): string {
  return isTextRef(value) ? t(value.textKey) : String(value);
}

/** The text of a key in a given language (the spend popover uses its snapshot's language). */
export function translate(language: Language, key: string, params?: Values): string {
  return lookup(table(language), key, params);
}

export function hasText(key: string, language: Language = current): boolean {
  return table(language).has(key);
}

/** The key of a command error code's text: its own, or the "unavailable" text for a code without one. */
function errorKey(code: string): string {
  const key = `error.${code}`;
  return hasText(key) ? key : 'error.unavailable';
}

/** The text for a command error code, or the "unavailable" text for a code without one. */
export function messageFor(code: string, params?: Values): string {
  return t(errorKey(code), params);
}

/** A failure as the views show it: its code, and the exit status of a run when its text names one. */
export interface Failure {
  readonly code: string;
  readonly status?: number;
}

/** The text of a failure, with the values its code's text takes. */
export function failureText(failure: Failure): string {
  return messageFor(failure.code, failure.status === undefined ? undefined : { status: failure.status });
}

/** messageFor kept as a reference, for a message shown later in whatever language is current then. */
export function messageRef(code: string): TextRef {
  return textRef(errorKey(code));
}

/** Names inside a sentence, joined as the current (or given) language writes a list. */
export function joinNames(names: readonly string[], language: Language = current): string {
  return listFormat(language)(names);
}

/** The language passed to the command-line client for the current (or given) language. */
export function cliLanguage(language: Language = current): CliLanguage {
  return languageInfo(language).cli;
}

/** Every table, flattened, for checks that compare languages. */
export function allTables(): ReadonlyMap<Language, FlatTable> {
  return new Map((Object.keys(SOURCES) as Language[]).map((code) => [code, table(code)]));
}
