import type { Currency, Language } from '../bridge/sets';

/** The languages the command-line client speaks. */
export const CLI_LANGUAGES = ['en', 'zh', 'ja', 'ko', 'es', 'fr'] as const;
export type CliLanguage = (typeof CLI_LANGUAGES)[number];

export type LanguageInfo = {
  readonly code: Language;
  /** The name shown in the language menu, in the language itself. */
  readonly label: string;
  /** The language passed to the command-line client. */
  readonly cli: CliLanguage;
  /** The currency amounts are shown in. */
  readonly currency: Currency;
};

/** The nine languages in menu order. */
export const LANGUAGE_INFO: readonly LanguageInfo[] = [
  { code: 'en', label: 'English', cli: 'en', currency: 'USD' },
  { code: 'zh-CN', label: '简体中文', cli: 'zh', currency: 'CNY' },
  { code: 'ja', label: '日本語', cli: 'ja', currency: 'JPY' },
  { code: 'ko', label: '한국어', cli: 'ko', currency: 'KRW' },
  { code: 'es', label: 'Español', cli: 'es', currency: 'EUR' },
  { code: 'fr', label: 'Français', cli: 'fr', currency: 'EUR' },
  { code: 'th', label: 'ไทย', cli: 'en', currency: 'THB' },
  { code: 'ru', label: 'Русский', cli: 'en', currency: 'RUB' },
  { code: 'vi', label: 'Tiếng Việt', cli: 'en', currency: 'VND' },
];

export function languageInfo(code: Language): LanguageInfo {
  return LANGUAGE_INFO.find((l) => l.code === code) ?? (LANGUAGE_INFO[0] as LanguageInfo);
}

export function isLanguage(v: unknown): v is Language {
  return LANGUAGE_INFO.some((l) => l.code === v);
}

/**
 * The starting language: a valid stored choice, else the first language
 * whose primary subtag matches the web view's reported language (zh-TW gives
 * zh-CN, pt-BR gives none), else English.
 */
export function pickLanguage(stored: string | null, browser: readonly string[]): Language {
  if (isLanguage(stored)) return stored;
  const reported = browser[0];
  if (reported !== undefined) {
    const primary = (reported.split('-')[0] ?? '').toLowerCase();
    const match = LANGUAGE_INFO.find((l) => (l.code.split('-')[0] ?? '').toLowerCase() === primary);
    if (match) return match.code;
  }
  return 'en';
}
