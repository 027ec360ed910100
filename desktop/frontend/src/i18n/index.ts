// Minimal stand-in until the translation tables land: shows each key itself
// with its placeholders filled, and picks the language by the usual rule.
const CODES = ['en', 'zh-CN', 'ja', 'ko', 'es', 'fr', 'th', 'ru', 'vi'];
let current = 'en';

export function setLanguage(lang: string): void {
  if (CODES.includes(lang)) current = lang;
}

export function language(): string {
  return current;
}

export function t(key: string, params?: Record<string, string | number>): string {
  let text = key;
  for (const [name, value] of Object.entries(params ?? {})) text = text.split(`{${name}}`).join(String(value));
  return text;
}

export function pickLanguage(stored: string | null, browser: readonly string[]): string {
  if (stored !== null && CODES.includes(stored)) return stored;
  const primary = (browser[0] ?? '').split('-')[0]!.toLowerCase();
  return CODES.find((code) => code.split('-')[0]!.toLowerCase() === primary) ?? 'en';
}
