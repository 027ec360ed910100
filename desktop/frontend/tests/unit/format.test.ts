import { describe, expect, it } from 'vitest';
import {
  formatClock,
  formatCompact,
  formatDayHeading,
  formatDuration,
  formatLatency,
  formatShortDate,
  formatTokens,
  joinNames,
  setLanguage,
} from '../../src/i18n';

describe('number formats', () => {
  it.each([
    [999, '999'],
    [1234, '1.2K'],
    [3_400_000, '3.4M'],
    [0, '0'],
    [1_250_000_000, '1.3B'],
  ])('compact %s is %s', (n, text) => {
    expect(formatCompact(n)).toBe(text);
  });

  it.each([
    [0, '0 ms'],
    [999, '999 ms'],
    [1000, '1.0 s'],
    [1540, '1.5 s'],
    [12345, '12.3 s'],
  ])('latency %s is %s', (ms, text) => {
    expect(formatLatency(ms)).toBe(text);
  });

  it.each([
    [0, '0s'],
    [59_400, '59s'],
    [59_500, '1m 0s'],
    [96_000, '1m 36s'],
    [3_725_000, '62m 5s'],
  ])('duration %s ms is %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it('groups token counts in the default locale', () => {
    expect(formatTokens(38200)).toBe(new Intl.NumberFormat().format(38200));
  });
});

describe('date formats', () => {
  it.each([
    ['2026-03-07', '3/7'],
    ['2026-12-31', '12/31'],
    ['2026-10-01', '10/1'],
  ])('short date %s is %s', (day, text) => {
    expect(formatShortDate(day)).toBe(text);
  });

  // Formatters are kept per locale: each call still follows its own locale,
  // also right after another one or after a locale that cannot format.
  it.each(['en', 'ja', 'not a locale!', 'en', 'fr', 'ja'])(
    "shows clock times with two-digit hours and minutes in the language's locale (%s)",
    (locale) => {
      const iso = '2026-01-02T03:04:05.000Z';
      let expected = '03:04';
      try {
        expected = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' }).format(new Date(iso));
      } catch {}
      expect(formatClock(iso, locale)).toBe(expected);
      expect(formatDayHeading(iso, locale)).toMatch(locale === 'not a locale!' ? /^2026-01-02$/ : /2026/);
    },
  );

  it('falls back to the UTC hours and minutes when the locale cannot format', () => {
    expect(formatClock('2026-01-02T03:04:05.000Z', 'not a locale!')).toBe('03:04');
    expect(formatDayHeading('2026-01-02T03:04:05.000Z', 'not a locale!')).toBe('2026-01-02');
  });

  it('names the month in day headings', () => {
    expect(formatDayHeading('2026-01-15T12:00:00.000Z', 'en')).toMatch(/Jan.*2026/);
  });

  it.each([
    ['en', 'Aider, Goose, and Crush', 'Aider and Goose'],
    ['zh-CN', 'Aider、Goose和Crush', 'Aider和Goose'],
    ['ja', 'Aider、Goose、Crush', 'Aider、Goose'],
    ['es', 'Aider, Goose y Crush', 'Aider y Goose'],
    ['fr', 'Aider, Goose et Crush', 'Aider et Goose'],
    ['ru', 'Aider, Goose и Crush', 'Aider и Goose'],
    ['vi', 'Aider, Goose và Crush', 'Aider và Goose'],
  ] as const)('joins names as %s writes a list', (language, three, two) => {
    expect(joinNames(['Aider', 'Goose', 'Crush'], language)).toBe(three);
    expect(joinNames(['Aider', 'Goose'], language)).toBe(two);
    expect(joinNames(['Aider'], language)).toBe('Aider');
  });

  it.each(['en', 'ko', 'es', 'fr', 'th', 'ru', 'vi'] as const)('%s joins names without the CJK comma', (language) => {
    expect(joinNames(['Aider', 'Goose', 'Crush'], language)).not.toContain('、');
  });

  it('joins names in the current language by default', () => {
    setLanguage('ru');
    try {
      expect(joinNames(['Aider', 'Goose'])).toBe('Aider и Goose');
    } finally {
      setLanguage('en');
    }
  });
});
