import { afterEach, describe, expect, it } from 'vitest';
import { cliLanguage, language, messageFor, pickLanguage, setLanguage, t, translate } from '../../src/i18n';
import { flatten, lookup } from '../../src/i18n/table';

afterEach(() => setLanguage('en'));

describe('lookup', () => {
  const table = flatten({ a: { two: '{name} and {name}', pair: '{x}-{y}', plain: 'plain' } });

  it.each([
    ['a key missing from every table shows the key', 'a.missing', undefined, 'a.missing'],
    ['both occurrences of a placeholder are replaced', 'a.two', { name: 'Ann' }, 'Ann and Ann'],
    ['values are filled in the order given', 'a.pair', { x: '1', y: '2' }, '1-2'],
    ['numbers are passed in plain decimal form', 'a.pair', { x: 3, y: 0.5 }, '3-0.5'],
    ['a missing value leaves its placeholder', 'a.pair', { x: '1' }, '1-{y}'],
    ['replacement texts are taken literally', 'a.two', { name: '$& $1' }, '$& $1 and $& $1'],
    ['a text without placeholders is unchanged', 'a.plain', { name: 'x' }, 'plain'],
  ])('%s', (_name, key, values, expected) => {
    expect(lookup(table, key, values)).toBe(expected);
  });
});

describe('current language', () => {
  it('translates in the language set, without falling back to English', () => {
    setLanguage('ja');
    expect(language()).toBe('ja');
    expect(t('nav.tools')).not.toBe(translate('en', 'nav.tools'));
    expect(t('no.such.key')).toBe('no.such.key');
  });

  it('ignores an unknown language code', () => {
    setLanguage('fr');
    setLanguage('de');
    expect(language()).toBe('fr');
  });

  it.each([
    ['en', 'en'],
    ['zh-CN', 'zh'],
    ['ja', 'ja'],
    ['ko', 'ko'],
    ['es', 'es'],
    ['fr', 'fr'],
    ['th', 'en'],
    ['ru', 'en'],
    ['vi', 'en'],
  ] as const)('%s runs the command-line client in %s', (language, cli) => {
    expect(cliLanguage(language)).toBe(cli);
  });
});

describe('error texts', () => {
  it.each(['not_signed_in', 'invalid_protocol', 'web_agent_port_in_use', 'web_agent_port_foreign'])(
    '%s has its own text',
    (code) => {
      expect(messageFor(code)).toBe(t(`error.${code}`));
      expect(messageFor(code)).not.toBe(t('error.unavailable'));
    },
  );

  it.each(['session_expired', 'rate_limited', 'no_such_code', ''])('%j shows the unavailable text', (code) => {
    expect(messageFor(code)).toBe(t('error.unavailable'));
  });

  it('follows the current language', () => {
    setLanguage('ru');
    expect(messageFor('timeout')).toBe(translate('ru', 'error.timeout'));
  });
});

describe('initial language', () => {
  it.each([
    ['a stored language wins', 'vi', ['ko-KR'], 'vi'],
    ['an unknown stored code is ignored', 'de', ['ko-KR'], 'ko'],
    ['no stored value', null, ['ko-KR'], 'ko'],
    ['de-DE starts in English', null, ['de-DE'], 'en'],
    ['zh-TW starts in Simplified Chinese', null, ['zh-TW'], 'zh-CN'],
    ['zh alone starts in Simplified Chinese', null, ['zh'], 'zh-CN'],
    ['pt-BR starts in English', null, ['pt-BR'], 'en'],
    ['the primary subtag is compared without case', null, ['FR-ca'], 'fr'],
    ['Thai', null, ['th-TH'], 'th'],
    ["the web view's reported language decides, not later preferences", null, ['de-DE', 'ko-KR'], 'en'],
    ['no reported language', null, [], 'en'],
    ['an empty reported language', '', [''], 'en'],
    ['a stored code must match exactly', 'zh-cn', [], 'en'],
  ] as const)('%s', (_name, stored, browser, expected) => {
    expect(pickLanguage(stored, browser)).toBe(expected);
  });
});
