import { describe, expect, it } from 'vitest';
import { filterActivity, groupByDay } from '../../src/state/activity';
import { canSendFeedback, feedbackErrorKey, feedbackLength } from '../../src/state/feedback';
import { gatewayShown, gatewayUrl } from '../../src/state/gateway';
import { type ProjectLocation, parseProjects, putFirst, removeProject } from '../../src/state/projects';
import type { ActivityEntry } from '../../src/state/state';
import { pickTerminal } from '../../src/state/terminals';

const project = (n: number, isGit = true): ProjectLocation => ({ path: `/p/${n}`, name: `p${n}`, isGit });

describe('project locations', () => {
  it.each([
    ['not JSON', '{', []],
    ['not an array', '{"path":"/a"}', []],
    ['a valid entry', '[{"path":"/a","name":"a","isGit":true}]', [{ path: '/a', name: 'a', isGit: true }]],
    ['an extra key', '[{"path":"/a","name":"a","isGit":true,"x":1}]', []],
    ['a missing key', '[{"path":"/a","name":"a"}]', []],
    ['isGit not a boolean', '[{"path":"/a","name":"a","isGit":"yes"}]', []],
    ['an empty path', '[{"path":"","name":"a","isGit":true}]', []],
    ['a blank name', '[{"path":"/a","name":"  ","isGit":true}]', []],
    ['a control character in the path', '[{"path":"/a\\n","name":"a","isGit":true}]', []],
    ['a control character in the name', '[{"path":"/a","name":"a\\u007f","isGit":true}]', []],
    ['a name of 257 units', `[{"path":"/a","name":"${'n'.repeat(257)}","isGit":true}]`, []],
    ['a path of 4097 units', `[{"path":"${'p'.repeat(4097)}","name":"a","isGit":true}]`, []],
    [
      'a later duplicate of a path',
      '[{"path":"/a","name":"first","isGit":true},{"path":"/a","name":"second","isGit":false}]',
      [{ path: '/a', name: 'first', isGit: true }],
    ],
  ])('%s', (_what, raw, expected) => {
    expect(parseProjects(raw)).toEqual(expected);
  });

  it('keeps the first 24 valid entries, then drops duplicates', () => {
    const stored = [{ bad: true }, ...Array.from({ length: 30 }, (_, i) => project(i))];
    expect(parseProjects(JSON.stringify(stored))).toEqual(Array.from({ length: 24 }, (_, i) => project(i)));
  });

  it('adding a stored path moves it to the front without a duplicate; a 25th drops the oldest', () => {
    const list = Array.from({ length: 24 }, (_, i) => project(i));
    expect(putFirst(list, project(5, false)).map((p) => p.path)).toEqual([
      '/p/5',
      ...list.filter((p) => p.path !== '/p/5').map((p) => p.path),
    ]);
    expect(putFirst(list, project(5, false))[0]).toEqual(project(5, false));
    const added = putFirst(list, project(99));
    expect(added).toHaveLength(24);
    expect(added[0]).toEqual(project(99));
    expect(added.map((p) => p.path)).not.toContain('/p/23');
    expect(removeProject(list, '/p/3').map((p) => p.path)).not.toContain('/p/3');
  });
});

describe('terminal choice', () => {
  const row = (id: string, installed: boolean) => ({ id, name: id, installed, installable: !installed });
  it.each([
    ['the stored one while installed', [row('system_default', true), row('kitty', true)], 'kitty', 'kitty'],
    [
      'the system default for a stored one no longer installed',
      [row('system_default', true), row('kitty', false)],
      'kitty',
      'system_default',
    ],
    [
      'the system default when nothing is stored',
      [row('kitty', true), row('system_default', true)],
      null,
      'system_default',
    ],
    [
      'the first installed one without a system default',
      [row('alacritty', false), row('kitty', true)],
      'gone',
      'kitty',
    ],
    ['none when nothing is installed', [row('kitty', false)], 'kitty', null],
  ])('%s', (_what, terminals, stored, expected) => {
    expect(pickTerminal(terminals, stored)).toBe(expected);
  });
});

describe('feedback limits', () => {
  it.each([
    ['2000 code points', 'a'.repeat(2000), true],
    ['2000 code points outside the BMP (4000 units)', '😀'.repeat(2000), true],
    ['2001 code points', 'a'.repeat(2001), false],
    ['2000 code points with blanks around', `  ${'a'.repeat(2000)}\n`, true],
    ['only blanks', ' \n\t ', false],
    ['empty', '', false],
  ])('%s', (_what, content, ok) => {
    expect(canSendFeedback(content, false)).toBe(ok);
  });

  it('counts code points of the trimmed text and never sends twice', () => {
    expect(feedbackLength(' 😀x ')).toBe(2);
    expect(canSendFeedback('hello', true)).toBe(false);
  });

  it.each([
    ['rate_limited', 'feedback.errorRateLimited'],
    ['unavailable', 'feedback.errorUnavailable'],
    ['not_signed_in', 'feedback.errorSignedOut'],
    ['content_too_long', 'feedback.errorTooLong'],
    ['contact_too_long', 'feedback.errorTooLong'],
    ['delivery_failed', 'feedback.errorFailed'],
    ['content_empty', 'feedback.errorFailed'],
    ['invalid_kind', 'feedback.errorFailed'],
    ['feedback_failed', 'feedback.errorFailed'],
    ['invalid_protocol', 'feedback.errorFailed'],
  ])('%s shows %s', (code, key) => {
    expect(feedbackErrorKey(code)).toBe(key);
  });
});

describe('activity days', () => {
  const entry = (n: number, time: string, tone: ActivityEntry['tone'] = 'info'): ActivityEntry => ({
    id: `0-${n}`,
    time,
    key: 'activity.signedOut',
    tone,
  });
  const day = (time: string) => time.slice(0, 10);

  it('groups consecutive entries of one day; a day that comes back starts a new group', () => {
    const entries = [
      entry(1, '2026-03-07T10:00:00Z'),
      entry(2, '2026-03-07T09:00:00Z'),
      entry(3, '2026-03-06T23:00:00Z'),
      entry(4, '2026-03-07T08:00:00Z'),
    ];
    expect(groupByDay(entries, day).map((g) => [g.day, g.entries.map((e) => e.id)])).toEqual([
      ['2026-03-07', ['0-1', '0-2']],
      ['2026-03-06', ['0-3']],
      ['2026-03-07', ['0-4']],
    ]);
    expect(groupByDay([], day)).toEqual([]);
  });

  it('filters by tone', () => {
    const entries = [
      entry(1, '2026-03-07T10:00:00Z', 'ok'),
      entry(2, '2026-03-07T10:00:00Z', 'bad'),
      entry(3, '2026-03-07T10:00:00Z'),
    ];
    expect(filterActivity(entries, 'all').map((e) => e.id)).toEqual(['0-1', '0-2', '0-3']);
    expect(filterActivity(entries, 'ok').map((e) => e.id)).toEqual(['0-1']);
    expect(filterActivity(entries, 'bad').map((e) => e.id)).toEqual(['0-2']);
  });
});

describe('gateway address', () => {
  it.each([
    ['https://api.tollvane.test/', 'https://api.tollvane.test/v1', 'api.tollvane.test/v1'],
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080/v1', '127.0.0.1:8080/v1'],
    [undefined, 'https://api.tollvane.ai/v1', 'api.tollvane.ai/v1'],
  ])('%s', (base, full, shown) => {
    expect(gatewayUrl(base)).toBe(full);
    expect(gatewayShown(base)).toBe(shown);
  });
});
