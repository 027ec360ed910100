import { describe, expect, it } from 'vitest';
import { parseFavorites, toggleFavorite, validTheme } from '../../src/state/storage';

describe('favourite targets', () => {
  const many = Array.from({ length: 300 }, (_, i) => `t${i}`);
  it.each([
    ['nothing stored', null, []],
    ['not JSON', '[oops', []],
    ['not an array', '{"a":1}', []],
    ['duplicates keep the first', '["b","a","b"]', ['b', 'a']],
    [
      'ids that are not trimmed, empty, too long, controls or not strings are skipped',
      JSON.stringify([' a', '', 'x'.repeat(257), 'y'.repeat(256), 'c\u0007', 'd\u007f', 5, 'ok']),
      ['y'.repeat(256), 'ok'],
    ],
    ['at most 256 are kept', JSON.stringify(many), many.slice(0, 256)],
  ])('%s', (_name, raw, expected) => {
    expect(parseFavorites(raw)).toEqual(expected);
  });

  it('a value past 131,072 code units is ignored whole, one at the limit is read', () => {
    const atLimit = `["a","${'b'.repeat(131072 - 8)}"]`;
    expect(atLimit).toHaveLength(131072);
    expect(parseFavorites(atLimit)[0]).toBe('a');
    expect(parseFavorites(atLimit + ' ')).toEqual([]);
  });

  it('toggling removes a present id, else puts it first within 256', () => {
    expect(toggleFavorite(['a', 'b'], 'a')).toEqual(['b']);
    expect(toggleFavorite(['a', 'b'], 'c')).toEqual(['c', 'a', 'b']);
    const full = many.slice(0, 256);
    const toggled = toggleFavorite(full, 'new');
    expect(toggled).toHaveLength(256);
    expect(toggled[0]).toBe('new');
    expect(toggled).not.toContain('t255');
  });
});

describe('theme', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['Dark', null],
    ['', null],
    [null, null],
  ])('%s reads as %s', (raw, theme) => {
    expect(validTheme(raw)).toBe(theme);
  });
});
