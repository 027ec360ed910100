// The shared checks every answer from the native side goes through. Each
// check returns the accepted (possibly normalised) value or refuses; a
// refusal anywhere inside a validator turns the whole answer into
// "invalid_protocol", so nothing of a malformed answer reaches a view.

import type { Result } from './result';
import { isMember } from './sets';

export const INVALID_PROTOCOL = 'invalid_protocol';

export type Obj = Readonly<Record<string, unknown>>;

const REFUSAL: unique symbol = Symbol('refusal');

export function refuse(): never {
  throw REFUSAL;
}

export function ensure(condition: boolean): void {
  if (!condition) refuse();
}

/** Runs a check body and turns a refusal into the "invalid_protocol" result. */
export function guard<T>(body: () => T): Result<T> {
  try {
    return { ok: true, value: body() };
  } catch (e) {
    if (e === REFUSAL) return { ok: false, code: INVALID_PROTOCOL };
    throw e;
  }
}

export function obj(v: unknown): Obj {
  ensure(typeof v === 'object' && v !== null && !Array.isArray(v));
  return v as Obj;
}

/** An object whose keys all come from the allowed list. */
export function objWith(v: unknown, allowed: readonly string[]): Obj {
  const o = obj(v);
  for (const k of Object.keys(o)) ensure(allowed.includes(k));
  return o;
}

/** An own member of a JSON object; undefined means the key is missing. */
export function field(o: Obj, key: string): unknown {
  return Object.hasOwn(o, key) ? o[key] : undefined;
}

export function has(o: Obj, key: string): boolean {
  return Object.hasOwn(o, key);
}

export function optional<T>(v: unknown, check: (v: unknown) => T): T | undefined {
  return v === undefined ? undefined : check(v);
}

export function nullable<T>(v: unknown, check: (v: unknown) => T): T | null {
  return v === null ? null : check(v);
}

export function required<T>(v: unknown, check: (v: unknown) => T): T {
  ensure(v !== undefined);
  return check(v);
}

const SURROGATE = /[\ud800-\udfff]/;

export function codePointLength(s: string): number {
  // Without surrogates every unit is one code point; only the rest is walked.
  if (!SURROGATE.test(s)) return s.length;
  let n = 0;
  for (const _ of s) n++;
  return n;
}

// C0 controls and DEL.
const CONTROL = /[\u0000-\u001f\u007f]/;
const CONTROL_BUT_TAB = /[\u0000-\u0008\u000a-\u001f\u007f]/;

export function hasControl(s: string, allowTab: boolean): boolean {
  return (allowTab ? CONTROL_BUT_TAB : CONTROL).test(s);
}

/**
 * Free text: missing stays missing; otherwise at most 256 code points with no
 * control character but tab, trimmed, and empty after trimming counts as missing.
 */
export function text(v: unknown): string | undefined {
  if (v === undefined) return undefined;
  ensure(typeof v === 'string');
  const s = v as string;
  ensure(codePointLength(s) <= 256 && !hasControl(s, true));
  const t = s.trim();
  return t === '' ? undefined : t;
}

export function requiredText(v: unknown): string {
  const t = text(v);
  ensure(t !== undefined);
  return t as string;
}

const LOOPBACK_HOSTS = ['localhost', '127.0.0.1', '[::1]', '::1'];

/**
 * A web address the front end may show or open: https, or http on a loopback
 * host, absolute, without user information or fragment. Kept in its normalised
 * form. Control characters are refused outright rather than left to the URL
 * parser, which would silently drop tabs and line breaks and so open an
 * address other than the one that was checked.
 */
export function url(v: unknown): string {
  ensure(typeof v === 'string');
  const s = v as string;
  ensure(s.length >= 1 && s.length <= 2048 && !hasControl(s, false));
  let u: URL;
  try {
    u = new URL(s);
  } catch {
    return refuse();
  }
  ensure(u.username === '' && u.password === '');
  ensure(!u.href.includes('#'));
  const scheme = u.protocol;
  ensure(scheme === 'https:' || (scheme === 'http:' && LOOPBACK_HOSTS.includes(u.hostname)));
  return u.href;
}

export const IDENTIFIER = /^[a-z][a-z0-9_]{0,63}$/;

export function isIdentifier(v: unknown): v is string {
  return typeof v === 'string' && IDENTIFIER.test(v);
}

export function identifier(v: unknown): string {
  ensure(isIdentifier(v));
  return v as string;
}

// Terminal ids are the terminals' own program names, some of which hold "-"
// ("gnome-terminal", "x-terminal-emulator").
const TERMINAL_ID = /^[a-z][a-z0-9_-]{0,63}$/;

export function isTerminalId(v: unknown): v is string {
  return typeof v === 'string' && TERMINAL_ID.test(v);
}

export function terminalId(v: unknown): string {
  ensure(isTerminalId(v));
  return v as string;
}

function finite(v: unknown): number {
  ensure(typeof v === 'number' && Number.isFinite(v));
  return v as number;
}

/** A whole number from 0 to 1e15 that is exactly representable. */
export function count(v: unknown): number {
  const n = finite(v);
  ensure(Number.isSafeInteger(n) && n >= 0 && n <= 1e15);
  return n;
}

/** A money amount in dollars, 0 to 1e12. */
export function amount(v: unknown): number {
  const n = finite(v);
  ensure(n >= 0 && n <= 1e12);
  return n;
}

export function signedAmount(v: unknown): number {
  const n = finite(v);
  ensure(Math.abs(n) <= 1e12);
  return n;
}

/** A safe integer within [lo, hi]. */
export function intIn(v: unknown, lo: number, hi: number): number {
  const n = finite(v);
  ensure(Number.isSafeInteger(n) && n >= lo && n <= hi);
  return n;
}

/** A finite number within [lo, hi]. */
export function numberIn(v: unknown, lo: number, hi: number): number {
  const n = finite(v);
  ensure(n >= lo && n <= hi);
  return n;
}

/** An exchange rate: units of a currency per US dollar. */
export function isRate(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 && v <= 1e6;
}

export function rate(v: unknown): number {
  ensure(isRate(v));
  return v as number;
}

export function matching(v: unknown, pattern: RegExp): string {
  ensure(typeof v === 'string' && pattern.test(v));
  return v as string;
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;
const RUN_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

export function isDay(v: unknown): v is string {
  return typeof v === 'string' && DAY.test(v);
}

export function day(v: unknown): string {
  return matching(v, DAY);
}

export function isBase64(v: unknown): v is string {
  return typeof v === 'string' && BASE64.test(v);
}

/** Non-empty base64 of at most maxUnits UTF-16 code units. */
export function base64(v: unknown, maxUnits: number): string {
  ensure(isBase64(v) && (v as string).length <= maxUnits);
  return v as string;
}

export function isRunUuid(v: unknown): v is string {
  return typeof v === 'string' && RUN_UUID.test(v);
}

export function runUuid(v: unknown): string {
  return matching(v, RUN_UUID);
}

export function bool(v: unknown): boolean {
  ensure(typeof v === 'boolean');
  return v as boolean;
}

export function member<T extends string>(set: readonly T[]): (v: unknown) => T {
  return (v: unknown): T => {
    ensure(isMember(set, v));
    return v as T;
  };
}

export function exactly<T>(v: unknown, expected: T): T {
  ensure(v === expected);
  return expected;
}

/** An array of min to max elements, each passed through the row check. */
export function array<T>(v: unknown, min: number, max: number, row: (v: unknown) => T): T[] {
  ensure(Array.isArray(v));
  const a = v as unknown[];
  ensure(a.length >= min && a.length <= max);
  return a.map(row);
}

export function unique(values: readonly unknown[]): void {
  ensure(new Set(values).size === values.length);
}

/** A path from the native side: non-empty, at most 4096 units, no control character at all. */
export function isPath(v: unknown): v is string {
  return typeof v === 'string' && v.length >= 1 && v.length <= 4096 && !hasControl(v, false);
}

export function path(v: unknown): string {
  ensure(isPath(v));
  return v as string;
}
