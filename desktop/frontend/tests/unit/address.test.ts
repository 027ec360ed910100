import { afterEach, describe, expect, it, vi } from 'vitest';
import { AddressMirror, buildQuery, pageReloaded, parseAddress } from '../../src/state/address';

describe('page address', () => {
  it.each([
    ['?view=settings&target=codex_cli&filter=bad', { view: 'settings', target: 'codex_cli', filter: 'bad' }],
    ['?view=nowhere&target=Codex_CLI&filter=some', {}],
    ['?target=' + 'a'.repeat(64), { target: 'a'.repeat(64) }],
    ['?target=' + 'a'.repeat(65), {}],
    ['?target=codex-cli', {}],
    ['', {}],
  ])('reads %s', (search, expected) => {
    expect(parseAddress(search)).toEqual(expected);
  });

  it.each([
    ['?reloaded=1', true],
    ['?view=tools&target=codex_cli&reloaded=1', true],
    ['reloaded=1', true],
    ['?reloaded=0', false],
    ['?reloaded', false],
    ['?reloaded=true', false],
    ['?reloaded_at=1', false],
    ['?view=tools', false],
    ['', false],
  ])('the reload mark in %s is %s', (search, reloaded) => {
    expect(pageReloaded(search)).toBe(reloaded);
  });

  it.each([
    ['overview', null, 'all', 'view=overview'],
    ['tools', 'claude_code', 'all', 'view=tools&target=claude_code'],
    ['activity', null, 'bad', 'view=activity&filter=bad'],
    ['activity', 'aider', 'ok', 'view=activity&target=aider&filter=ok'],
  ] as const)('writes view %s, target %s, filter %s', (view, target, filter, query) => {
    expect(buildQuery(view, target, filter)).toBe(query);
  });

  afterEach(() => vi.restoreAllMocks());

  it('replaces the history entry only when the query changes, keeping path and fragment', () => {
    const location = { pathname: '/index.html', search: '?view=overview', hash: '#x' };
    const writes: string[] = [];
    const mirror = new AddressMirror(location, {
      replaceState: (_d, _u, url) => {
        writes.push(String(url));
        location.search = String(url).slice('/index.html'.length).split('#')[0]!;
      },
    });
    mirror.update('overview', null, 'all');
    mirror.update('tools', 'aider', 'all');
    mirror.update('tools', 'aider', 'all');
    expect(writes).toEqual(['/index.html?view=tools&target=aider#x']);
  });

  it('stops mirroring with one warning when history writes are refused', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let calls = 0;
    const mirror = new AddressMirror(
      { pathname: '/', search: '', hash: '' },
      {
        replaceState: () => {
          calls++;
          throw new Error('SecurityError');
        },
      },
    );
    mirror.update('tools', null, 'all');
    mirror.update('settings', null, 'all');
    expect(calls).toBe(1);
    expect(warn).toHaveBeenCalledExactlyOnceWith(
      'This webview refuses history writes; the address will not track the view.',
    );
  });
});
