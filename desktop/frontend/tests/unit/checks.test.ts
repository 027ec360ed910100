import { describe, expect, it } from 'vitest';
import {
  amount,
  base64,
  count,
  day,
  guard,
  identifier,
  intIn,
  runUuid,
  signedAmount,
  text,
  url,
} from '../../src/bridge/checks';

const run = <T>(check: (v: unknown) => T, v: unknown) => guard(() => check(v));
const refused = { ok: false, code: 'invalid_protocol' };

const astral = '😀';

describe('text', () => {
  it.each([
    ['plain', 'alice', 'alice'],
    ['trimmed', '  alice \t', 'alice'],
    ['tab inside kept', 'a\tb', 'a\tb'],
    ['blanks become missing', '   ', undefined],
    ['missing stays missing', undefined, undefined],
    ['256 code points', 'x'.repeat(256), 'x'.repeat(256)],
    ['256 astral code points (512 units)', astral.repeat(256), astral.repeat(256)],
    ['255 plain and one astral code point', `${'x'.repeat(255)}${astral}`, `${'x'.repeat(255)}${astral}`],
    ['256 lone surrogates, one code point each', '\ud800'.repeat(256), '\ud800'.repeat(256)],
  ])('accepts %s', (_name, input, expected) => {
    expect(run(text, input)).toEqual({ ok: true, value: expected });
  });

  it.each([
    ['257 code points', 'x'.repeat(257)],
    ['257 astral code points', astral.repeat(257)],
    ['256 plain and one astral code point', `${'x'.repeat(256)}${astral}`],
    ['257 lone surrogates', '\udc00'.repeat(257)],
    ['line feed', 'a\nb'],
    ['carriage return', 'a\rb'],
    ['NUL', 'a\u0000b'],
    ['DEL', 'a\u007fb'],
    ['escape', '\u001b[31m'],
    ['null', null],
    ['number', 5],
    ['array', ['a']],
  ])('refuses %s', (_name, input) => {
    expect(run(text, input)).toEqual(refused);
  });
});

describe('URL', () => {
  it.each([
    ['https', 'https://api.example.com/v1', 'https://api.example.com/v1'],
    ['normalised', 'HTTPS://API.Example.com', 'https://api.example.com/'],
    ['http on 127.0.0.1 with any port', 'http://127.0.0.1:8787/x', 'http://127.0.0.1:8787/x'],
    ['http on localhost', 'http://localhost/', 'http://localhost/'],
    ['http on [::1]', 'http://[::1]:9/', 'http://[::1]:9/'],
    ['query kept', 'https://a.example/?code=1&x=2', 'https://a.example/?code=1&x=2'],
  ])('accepts %s', (_name, input, expected) => {
    expect(run(url, input)).toEqual({ ok: true, value: expected });
  });

  it.each([
    ['http on another host', 'http://api.example.com/'],
    ['http on a private address', 'http://192.168.1.2/'],
    ['fragment', 'https://a.example/#x'],
    ['empty fragment', 'https://a.example/#'],
    ['user name', 'https://user@a.example/'],
    ['user and password', 'https://user:pw@a.example/'],
    ['relative', '/v1/login'],
    ['other scheme', 'javascript:alert(1)'],
    ['file scheme', 'file:///etc/passwd'],
    ['empty', ''],
    ['too long', 'https://a.example/' + 'x'.repeat(2048)],
    ['tab smuggled into the host', 'https://exa\tmple.com/'],
    ['line feed', 'https://a.example/\n'],
    ['not a string', 42],
  ])('refuses %s', (_name, input) => {
    expect(run(url, input)).toEqual(refused);
  });
});

describe('identifier', () => {
  it.each(['a', 'codex_cli', 'a' + 'b'.repeat(63), 'x1_2'])('accepts %s', (v) => {
    expect(run(identifier, v)).toEqual({ ok: true, value: v });
  });
  it.each(['', 'A', '1a', '_a', 'a-b', 'a' + 'b'.repeat(64), 'codex cli', 7])('refuses %s', (v) => {
    expect(run(identifier, v)).toEqual(refused);
  });
});

describe('numbers', () => {
  it.each([
    ['count', count, [0, 1, 1e15], [-1, 1.5, 1e15 + 1, NaN, Infinity, '1', null]],
    ['amount', amount, [0, 0.01, 1e12], [-0.01, 1e12 + 1, NaN, Infinity, '1']],
    ['signed amount', signedAmount, [-1e12, 0, 1e12, -5.5], [-1e12 - 1, 1e12 + 1, NaN, -Infinity]],
    ['integer 2..6', (v: unknown) => intIn(v, 2, 6), [2, 6], [1, 7, 2.5]],
  ] as const)('%s', (_name, check, good, bad) => {
    for (const v of good) expect(run(check, v)).toEqual({ ok: true, value: v });
    for (const v of bad) expect(run(check, v)).toEqual(refused);
  });
});

describe('patterns', () => {
  it.each([
    ['day', day, ['2026-01-31'], ['2026-1-31', '2026-01-31T00:00', '', 20260131]],
    ['base64', (v: unknown) => base64(v, 8), ['QUJD', 'QQ==', 'a+/='], ['', 'QQ===', 'QU JD', 'QUJD!', 'QUJDQUJDQ']],
    [
      'run UUID',
      runUuid,
      ['00000000-0000-4000-8000-000000000000', '0f0e0d0c-0b0a-1909-a807-060504030201'],
      [
        '00000000-0000-0000-8000-000000000000',
        '00000000-0000-4000-c000-000000000000',
        '00000000-0000-4000-8000-00000000000A',
        'run-x',
      ],
    ],
  ] as const)('%s', (_name, check, good, bad) => {
    for (const v of good) expect(run(check, v)).toEqual({ ok: true, value: v });
    for (const v of bad) expect(run(check, v)).toEqual(refused);
  });
});
