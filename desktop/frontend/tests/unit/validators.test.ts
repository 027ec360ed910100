import { describe, expect, it } from 'vitest';
import type { Result } from '../../src/bridge/result';
import * as v from '../../src/bridge/validators';
import { resultRow } from './fixtures';

const refused = { ok: false, code: 'invalid_protocol' };
const ok = <T>(r: Result<T>): T => {
  expect(r.ok).toBe(true);
  return (r as { ok: true; value: T }).value;
};
const clone = <T>(x: T): T => JSON.parse(JSON.stringify(x)) as T;
/** A copy of base with one change applied. */
const mutate = <T>(base: T, change: (x: Record<string, any>) => void): unknown => {
  const c = clone(base) as Record<string, any>;
  change(c);
  return c;
};

// Every validator refuses data of the wrong JSON kind.
const offShapeValues: unknown[] = [null, undefined, 1, 'x', true, [], {}, { unexpected: 1 }];

describe('every strict validator refuses off-shape data', () => {
  const strict: [string, (raw: unknown) => Result<unknown>][] = [
    ['auth_status', v.validateAuthStatus],
    ['auth_logout', v.validateAuthLogout],
    ['account_balance', v.validateAccountBalance],
    ['account_overview', v.validateAccountOverview],
    ['account_referral', v.validateAccountReferral],
    ['provider_import_consent_create', v.validateProviderImportConsentCreate],
    ['vscode_handoff_start', v.validateVscodeHandoffStart],
    ['target_diagnostics', v.validateTargetDiagnostics],
    ['benchmark_catalog', v.validateBenchmarkCatalog],
    ['benchmark_run', v.validateBenchmarkRun],
    ['benchmark_upload', (raw) => v.validateBenchmarkUpload(raw, '00000000-0000-4000-8000-000000000000')],
    ['menu_bar_spend_snapshot', v.validateMenuBarSpendSnapshot],
  ];
  it.each(strict)('%s', (_name, validate) => {
    for (const raw of offShapeValues) expect(validate(raw)).toEqual(refused);
  });

  const lists: [string, (raw: unknown) => Result<unknown>][] = [
    ['list_targets', v.validateListTargets],
    ['list_terminals', v.validateListTerminals],
    ['active_cli_sessions', v.validateActiveCliSessions],
  ];
  it.each(lists)('%s', (_name, validate) => {
    for (const raw of [null, 1, 'x', {}, [null], [1], [[]], [{ unexpected: 1 }]])
      expect(validate(raw)).toEqual(refused);
    expect(ok(validate([]))).toEqual([]);
  });

  it('pick_project_directory', () => {
    for (const raw of [undefined, 1, 'x', [], {}, { unexpected: 1 }])
      expect(v.validatePickProjectDirectory(raw)).toEqual(refused);
  });

  it('account_avatar', () => {
    for (const raw of [null, 1, 'x', [], { unexpected: 1 }]) expect(v.validateAccountAvatar(raw)).toEqual(refused);
  });
});

describe('auth_status', () => {
  const signedIn = {
    signed_in: true,
    username: 'alice',
    avatar_url: 'https://cdn.example.com/a.png',
    api_base: 'https://api.example.com',
    expires_at: '2026-12-31T00:00:00Z',
  };

  it('accepts a signed-in account with normalised addresses', () => {
    expect(ok(v.validateAuthStatus(signedIn))).toEqual({ ...signedIn, api_base: 'https://api.example.com/' });
  });

  it('accepts signed out alone', () => {
    expect(ok(v.validateAuthStatus({ signed_in: false }))).toEqual({ signed_in: false });
  });

  it.each([
    ['api_base on http and 127.0.0.1, any port', (x: any) => (x.api_base = 'http://127.0.0.1:39001')],
    ['username of 256 astral code points', (x: any) => (x.username = '😀'.repeat(256))],
    ['username with a tab', (x: any) => (x.username = 'a\tb')],
    ['no avatar', (x: any) => delete x.avatar_url],
    ['no username', (x: any) => delete x.username],
  ])('accepts %s', (_name, change) => {
    expect(v.validateAuthStatus(mutate(signedIn, change)).ok).toBe(true);
  });

  it('turns a blank username into a missing one', () => {
    expect(ok(v.validateAuthStatus({ ...signedIn, username: '   ' }))).not.toHaveProperty(
      'username',
      expect.anything(),
    );
  });

  it.each([
    ['signed out with a username', { signed_in: false, username: 'alice' }],
    ['signed out with a null api_base', { signed_in: false, api_base: null }],
    ['signed_in not a boolean', { ...signedIn, signed_in: 'true' }],
    ['signed_in missing', { api_base: 'https://api.example.com' }],
    ['api_base missing', { ...signedIn, api_base: undefined }],
    ['api_base on http elsewhere', { ...signedIn, api_base: 'http://api.example.com' }],
    ['api_base with a fragment', { ...signedIn, api_base: 'https://api.example.com/#x' }],
    ['api_base with user information', { ...signedIn, api_base: 'https://u:p@api.example.com' }],
    ['avatar_url null', { ...signedIn, avatar_url: null }],
    ['username of 257 code points', { ...signedIn, username: 'x'.repeat(257) }],
    ['username with a line feed', { ...signedIn, username: 'a\nb' }],
    ['unknown key', { ...signedIn, api_key: 'sk-x' }],
  ])('refuses %s', (_name, raw) => {
    expect(v.validateAuthStatus(JSON.parse(JSON.stringify(raw)))).toEqual(refused);
  });
});

describe('account_balance', () => {
  it.each([
    [{ balance_usd: 12.5 }, 12.5],
    [{ balance_usd: -3 }, -3],
    [{ balance_usd: null }, null],
  ])('accepts %j', (raw, balance) => {
    expect(ok(v.validateAccountBalance(raw))).toEqual({ balance_usd: balance });
  });
  it.each([{}, { balance_usd: '1' }, { balance_usd: 2e12 }, { balance_usd: 1, other: 1 }])('refuses %j', (raw) => {
    expect(v.validateAccountBalance(raw)).toEqual(refused);
  });
});

describe('account_overview', () => {
  const day = (i: number) => ({
    date: `2026-01-${String(i + 1).padStart(2, '0')}`,
    spend_usd: 1,
    requests: 2,
    tokens: 3,
  });
  const overview = {
    range_days: 30,
    generated_at: 1767225600,
    balance_usd: 10,
    totals: { spend_usd: 30, requests: 60, tokens: 90 },
    trend: Array.from({ length: 30 }, (_, i) => day(i % 28)),
    top_models: [{ name: 'gpt-5', spend_usd: 1, requests: 1, tokens: 1 }],
    recent: [
      { created_at: 1, model: 'gpt-5', spend_usd: 0.1, prompt_tokens: 1, completion_tokens: 2, latency_ms: 300 },
    ],
  };

  it('accepts a full record', () => {
    expect(ok(v.validateAccountOverview(overview))).toEqual(overview);
  });

  it.each([
    ['range_days 7', (x: any) => (x.range_days = 7)],
    ['range_days missing', (x: any) => delete x.range_days],
    ['balance missing', (x: any) => delete x.balance_usd],
    ['31 trend rows', (x: any) => x.trend.push(day(0))],
    ['6 top models', (x: any) => (x.top_models = Array(6).fill(x.top_models[0]))],
    ['9 recent calls', (x: any) => (x.recent = Array(9).fill(x.recent[0]))],
    ['a bad trend date', (x: any) => (x.trend[0].date = '1/2/2026')],
    ['a trend row without a date', (x: any) => delete x.trend[0].date],
    ['a negative spend', (x: any) => (x.totals.spend_usd = -1)],
    ['a fractional request count', (x: any) => (x.totals.requests = 1.5)],
    ['a top model without a name', (x: any) => (x.top_models[0].name = ' ')],
    ['a recent call without a model', (x: any) => delete x.recent[0].model],
    ['an unknown key in a row', (x: any) => (x.recent[0].key = 'x')],
  ])('refuses %s', (_name, change) => {
    expect(v.validateAccountOverview(mutate(overview, change))).toEqual(refused);
  });
});

describe('account_avatar', () => {
  it.each([
    [{}, null],
    [{ mime: 'image/png', data: 'iVBORw0KGgo=' }, 'data:image/png;base64,iVBORw0KGgo='],
    [{ mime: 'image/webp', data: 'A'.repeat(557_056) }, 'data:image/webp;base64,' + 'A'.repeat(557_056)],
  ])('accepts %#', (raw, uri) => {
    expect(ok(v.validateAccountAvatar(raw))).toBe(uri);
  });
  it.each([
    [{ mime: 'image/png' }],
    [{ data: 'AAAA' }],
    [{ mime: 'image/gif', data: 'AAAA' }],
    [{ mime: 'image/svg+xml', data: 'AAAA' }],
    [{ mime: 'image/png', data: '' }],
    [{ mime: 'image/png', data: 'AA AA' }],
    [{ mime: 'image/png', data: 'A'.repeat(557_057) }],
  ])('refuses %#', (raw) => {
    expect(v.validateAccountAvatar(raw)).toEqual(refused);
  });
});

describe('account_referral', () => {
  const referral = {
    signed_in: true,
    code: 'ABC123',
    invite_url: 'https://app.example.com/r/ABC123',
    qr_mime: 'image/png',
    qr_data: 'iVBORw0KGgo=',
  };

  it('fills missing counts and rewards with 0', () => {
    expect(ok(v.validateAccountReferral(referral))).toEqual({
      ...referral,
      invite_count: 0,
      pending_reward_usd: 0,
      inviter_reward_usd: 0,
      invitee_reward_usd: 0,
    });
  });

  it('accepts signed out alone', () => {
    expect(ok(v.validateAccountReferral({ signed_in: false }))).toEqual({ signed_in: false });
  });

  it.each([
    ['signed out with a code', { signed_in: false, code: 'x' }],
    ['an empty code', { ...referral, code: '' }],
    ['a code of 257 units', { ...referral, code: 'x'.repeat(257) }],
    ['a jpeg QR image', { ...referral, qr_mime: 'image/jpeg' }],
    ['a QR image over 45,056 units', { ...referral, qr_data: 'A'.repeat(45_060) }],
    ['an http invite link', { ...referral, invite_url: 'http://app.example.com/r' }],
    ['a negative reward', { ...referral, pending_reward_usd: -1 }],
    ['a fractional invite count', { ...referral, invite_count: 0.5 }],
  ])('refuses %s', (_name, raw) => {
    expect(v.validateAccountReferral(raw)).toEqual(refused);
  });
});

describe('exchange_rates (lenient)', () => {
  it.each([
    [null, {}],
    [[1, 2], {}],
    ['rates', {}],
    [
      { JPY: 150, EUR: 0.9 },
      { JPY: 150, EUR: 0.9 },
    ],
    [{ JPY: 0, EUR: -1, KRW: 1e6 + 1, THB: '35', RUB: 90, GBP: 0.8 }, { RUB: 90 }],
    [
      { VND: 1e6, USD: 1 },
      { VND: 1e6, USD: 1 },
    ],
  ])('%j keeps %j', (raw, rates) => {
    expect(ok(v.validateExchangeRates(raw))).toEqual(rates);
  });
});

describe('list_targets', () => {
  const row = {
    id: 'codex_cli',
    label_key: 'targets.codex_cli.name',
    platforms: ['windows', 'linux'],
    support_state: 'supported',
    protocol_family: 'open_ai_responses',
    action: { kind: 'cli', tool: 'codex' },
    installed: true,
    configured: false,
    launchable: true,
    installs_itself: true,
    requires_install: true,
  };

  it('accepts a full row', () => {
    expect(ok(v.validateListTargets([row]))).toEqual([row]);
  });

  it.each([
    { kind: 'cli', tool: 'claude' },
    { kind: 'web_agent', agent: 'pi_web' },
    { kind: 'desktop_config', client: 'claude', installer: null },
    { kind: 'desktop_config', client: 'codex', installer: 'codex_desktop' },
    { kind: 'deep_link', adapter: 'vscode' },
    { kind: 'provider_import', client: 'chatbox' },
    { kind: 'manual_provider', installer: 'lobe_hub' },
    { kind: 'template' },
    { kind: 'guide', slug: 'cherry-studio' },
    { kind: 'unsupported', reason: 'no_custom_model_endpoint' },
    { kind: 'unsupported', reason: 'other_platform' },
  ])('accepts the action %j', (action) => {
    expect(ok(v.validateListTargets([{ ...row, action }]))[0]?.action).toEqual(action);
  });

  it.each([
    { kind: 'cli', tool: 'vim' },
    { kind: 'cli' },
    { kind: 'cli', tool: 'codex', agent: 'pi_web' },
    { kind: 'web_agent', agent: 'codex' },
    { kind: 'desktop_config', client: 'claude' },
    { kind: 'desktop_config', client: 'cursor', installer: null },
    { kind: 'deep_link', adapter: 'zed' },
    { kind: 'provider_import', client: 'lobe_hub' },
    { kind: 'manual_provider', installer: null },
    { kind: 'template', slug: 'aider' },
    { kind: 'guide', slug: 'cherry_studio' },
    { kind: 'unsupported', reason: 'later' },
    { kind: 'shell', command: 'rm -rf /' },
    { kind: 'constructor' },
    { kind: 'toString' },
    { kind: 'desktop_config', client: 'claude', installer: null, extra: null },
    { tool: 'codex' },
    'cli',
    null,
  ])('refuses the action %j', (action) => {
    expect(v.validateListTargets([{ ...row, action }])).toEqual(refused);
  });

  it.each([
    ['64 rows', Array.from({ length: 64 }, (_, i) => ({ ...row, id: `t${i}` })), true],
    ['65 rows', Array.from({ length: 65 }, (_, i) => ({ ...row, id: `t${i}` })), false],
    ['a duplicate id', [row, row], false],
    ['an id with a capital', [{ ...row, id: 'Codex' }], false],
    ['a missing id', [{ ...row, id: undefined }], false],
    ['a label key outside targets', [{ ...row, label_key: 'error.codex.name' }], false],
    ['a label key without .name', [{ ...row, label_key: 'targets.codex_cli.description' }], false],
    ['no platforms', [{ ...row, platforms: [] }], false],
    ['four platforms', [{ ...row, platforms: ['windows', 'linux', 'macos', 'linux'] }], false],
    ['an unknown platform', [{ ...row, platforms: ['android'] }], false],
    ['an unknown support state', [{ ...row, support_state: 'beta' }], false],
    ['an unknown protocol family', [{ ...row, protocol_family: 'grpc' }], false],
    ['a flag as a string', [{ ...row, installed: 'yes' }], false],
    ['an unknown key', [{ ...row, api_key: 'sk-1' }], false],
    ['an id with a control character', [{ ...row, id: 'codex\u0000' }], false],
    ['a blank label key', [{ ...row, label_key: '  ' }], false],
    ['a platform of another type', [{ ...row, platforms: [1] }], false],
    ['platforms as a string', [{ ...row, platforms: 'linux' }], false],
    ['a null flag', [{ ...row, configured: null }], false],
    ['a duplicate id once trimmed', [row, { ...row, id: ' codex_cli' }], false],
  ])('%s: accepted %s', (_name, raw, accepted) => {
    expect(v.validateListTargets(JSON.parse(JSON.stringify(raw))).ok).toBe(accepted);
  });

  it('keeps an id and a label key as trimmed text, and the keys left out as missing', () => {
    const [target] = ok(v.validateListTargets([{ id: ' codex_cli\t', label_key: 'targets.codex_cli.name ' }]));
    expect(target).toStrictEqual({
      id: 'codex_cli',
      label_key: 'targets.codex_cli.name',
      platforms: undefined,
      support_state: undefined,
      protocol_family: undefined,
      action: undefined,
      installed: undefined,
      configured: undefined,
      launchable: undefined,
      installs_itself: undefined,
      requires_install: undefined,
    });
  });

  it('gives rows of its own, not those of the answer', () => {
    const raw = [clone(row)];
    const [target] = ok(v.validateListTargets(raw));
    expect(target?.platforms).not.toBe(raw[0]?.platforms);
    expect(target?.action).not.toBe(raw[0]?.action);
  });
});

describe('list_terminals', () => {
  const t = { id: 'system_default', name: 'Terminal', installed: true, installable: false };
  it.each([
    ['one row', [t], true],
    ['16 rows', Array.from({ length: 16 }, (_, i) => ({ ...t, id: `t${i}` })), true],
    ['17 rows', Array.from({ length: 17 }, (_, i) => ({ ...t, id: `t${i}` })), false],
    ['installed and installable', [{ ...t, installable: true }], false],
    ['a duplicate id', [t, { ...t, name: 'Other' }], false],
    ['a blank name', [{ ...t, name: '  ' }], false],
    ['an id that is no identifier', [{ ...t, id: 'wt.exe' }], false],
    [
      'the Linux terminals named with "-"',
      [
        { ...t, id: 'gnome-terminal' },
        { ...t, id: 'x-terminal-emulator', name: 'X' },
      ],
      true,
    ],
    ['an id in capitals', [{ ...t, id: 'Gnome-terminal' }], false],
  ])('%s: accepted %s', (_name, raw, accepted) => {
    expect(v.validateListTerminals(raw).ok).toBe(accepted);
  });
});

describe('active_cli_sessions', () => {
  it.each([
    [
      'counts adding up to 256',
      [
        { target_id: 'claude_code', count: 200 },
        { target_id: 'codex_cli', count: 56 },
      ],
      true,
    ],
    [
      'counts adding up to 257',
      [
        { target_id: 'claude_code', count: 200 },
        { target_id: 'codex_cli', count: 57 },
      ],
      false,
    ],
    ['a count of 0', [{ target_id: 'claude_code', count: 0 }], false],
    ['a fractional count', [{ target_id: 'claude_code', count: 1.5 }], false],
    ['a target that is no session target', [{ target_id: 'chatbox', count: 1 }], false],
    [
      'a duplicate target',
      [
        { target_id: 'aider', count: 1 },
        { target_id: 'aider', count: 1 },
      ],
      false,
    ],
    ['a missing count', [{ target_id: 'aider' }], false],
    ['23 rows', Array.from({ length: 23 }, () => ({ target_id: 'aider', count: 1 })), false],
  ])('%s: accepted %s', (_name, raw, accepted) => {
    expect(v.validateActiveCliSessions(raw).ok).toBe(accepted);
  });
});

describe('pick_project_directory', () => {
  it('null means cancelled', () => {
    expect(ok(v.validatePickProjectDirectory(null))).toBeNull();
  });
  it.each([
    [{ path: '/home/u/proj', name: 'proj', is_git: true }, true],
    [{ path: 'x'.repeat(4096), name: 'p' }, true],
    [{ path: 'x'.repeat(4097), name: 'p' }, false],
    [{ path: '', name: 'p' }, false],
    [{ path: '/a\tb', name: 'p' }, false],
    [{ path: '/a\nb', name: 'p' }, false],
    [{ path: '/a', name: ' ' }, false],
    [{ path: '/a', name: 'p', is_git: 'yes' }, false],
  ])('%j: accepted %s', (raw, accepted) => {
    expect(v.validatePickProjectDirectory(raw).ok).toBe(accepted);
  });
});

describe('small records', () => {
  const token = '0123456789abcdef0123456789abcdef';
  it.each([
    [v.validateProviderImportConsentCreate, { token, expires_in_seconds: 60 }, true],
    [v.validateProviderImportConsentCreate, { token, expires_in_seconds: 1 }, true],
    [v.validateProviderImportConsentCreate, { token, expires_in_seconds: 61 }, false],
    [v.validateProviderImportConsentCreate, { token, expires_in_seconds: 0 }, false],
    [v.validateProviderImportConsentCreate, { token: token.toUpperCase(), expires_in_seconds: 5 }, false],
    [v.validateProviderImportConsentCreate, { token: token + '0', expires_in_seconds: 5 }, false],
    [v.validateProviderImportConsentCreate, { expires_in_seconds: 5 }, false],
    [v.validateVscodeHandoffStart, { expires_in_seconds: 60 }, true],
    [v.validateVscodeHandoffStart, { expires_in_seconds: 59 }, false],
    [v.validateVscodeHandoffStart, {}, false],
  ] as const)('%#: accepted %s', (validate, raw, accepted) => {
    expect((validate as (r: unknown) => Result<unknown>)(raw).ok).toBe(accepted);
  });

  it('benchmark_upload must name the run that was sent and import 2 to 6 results', () => {
    const id = '00000000-0000-4000-8000-000000000000';
    expect(ok(v.validateBenchmarkUpload({ run_id: id, imported_results: 2 }, id))).toEqual({
      run_id: id,
      imported_results: 2,
    });
    expect(v.validateBenchmarkUpload({ run_id: id, imported_results: 1 }, id)).toEqual(refused);
    expect(v.validateBenchmarkUpload({ run_id: id, imported_results: 7 }, id)).toEqual(refused);
    expect(v.validateBenchmarkUpload({ run_id: id.replace('0000-4', '0000-5'), imported_results: 3 }, id)).toEqual(
      refused,
    );
  });

  it('update_relaunch_notice is true only for exactly true', () => {
    for (const raw of [true, 'true', 1, { value: true }, null]) {
      expect(ok(v.validateUpdateRelaunchNotice(raw))).toBe(raw === true);
    }
  });

  it.each([
    ['  Fixes.\n', 'Fixes.'],
    ['   ', null],
    [5, null],
    [null, null],
    [{ notes: 'x' }, null],
  ])('update_release_notes %j gives %j', (raw, notes) => {
    expect(ok(v.validateUpdateReleaseNotes(raw))).toBe(notes);
  });

  it('ignored results accept any answer', () => {
    for (const raw of [null, 1, 'x', { any: 'thing' }]) {
      expect(v.validateAuthLoginStart(raw)).toEqual({ ok: true, value: undefined });
      expect(v.validateDesktopConfigure(raw).ok).toBe(true);
    }
  });
});

describe('target_diagnostics', () => {
  const report = {
    version: 1,
    status: 'warn',
    checks: [{ section: 'install', name: 'binary', status: 'ok', detail: 'found', hint: 'none' }],
  };
  it('accepts a report, trimming the status', () => {
    expect(ok(v.validateTargetDiagnostics({ ...report, status: ' warn ' })).status).toBe('warn');
  });
  it.each([
    ['version 2', (x: any) => (x.version = 2)],
    ['an unknown status', (x: any) => (x.status = 'error')],
    ['a check without a name', (x: any) => delete x.checks[0].name],
    ['a check with a bad status', (x: any) => (x.checks[0].status = 'passed')],
    ['129 checks', (x: any) => (x.checks = Array(129).fill(x.checks[0]))],
    ['a detail with a line feed', (x: any) => (x.checks[0].detail = 'a\nb')],
  ])('refuses %s', (_name, change) => {
    expect(v.validateTargetDiagnostics(mutate(report, change))).toEqual(refused);
  });
});

describe('benchmark_catalog', () => {
  const catalog = { version: 1, harnesses: [{ harness: 'claude', models: ['claude-sonnet-4-5'], truncated: false }] };
  it('accepts a catalogue', () => {
    expect(ok(v.validateBenchmarkCatalog(catalog))).toEqual(catalog);
  });
  it.each([
    ['version 0', (x: any) => (x.version = 0)],
    ['a harness that is not one', (x: any) => (x.harnesses[0].harness = 'librefang')],
    ['a duplicate harness', (x: any) => x.harnesses.push(x.harnesses[0])],
    ['a duplicate model', (x: any) => x.harnesses[0].models.push('claude-sonnet-4-5')],
    ['a blank model', (x: any) => x.harnesses[0].models.push(' ')],
    ['65 models', (x: any) => (x.harnesses[0].models = Array.from({ length: 65 }, (_, i) => `m${i}`))],
  ])('refuses %s', (_name, change) => {
    expect(v.validateBenchmarkCatalog(mutate(catalog, change))).toEqual(refused);
  });
});

describe('benchmark_run outcome', () => {
  const outcome = {
    run_id: '00000000-0000-4000-8000-000000000000',
    revision: 'a'.repeat(40),
    grader: 'bun test',
    uploadable: true,
    results: [resultRow],
  };
  it('accepts an outcome', () => {
    expect(ok(v.validateBenchmarkRun(outcome))).toEqual(outcome);
  });
  it('accepts the last lines of a failed agent, up to six, and reads them left out as none', () => {
    const lines = ['Error: model not found', 'at\trun (agent.js:1)', 'x'.repeat(256), 'é', 'b', 'c'];
    const failed = { ...resultRow, status: 'agent_failed', score: 0, failure_lines: lines };
    expect(ok(v.validateBenchmarkRun({ ...outcome, results: [failed] })).results[0]?.failure_lines).toEqual(lines);
    const { failure_lines: _left, ...without } = resultRow;
    expect(ok(v.validateBenchmarkRun({ ...outcome, results: [without] })).results[0]?.failure_lines).toBeNull();
  });
  it.each([
    ['no results', (x: any) => (x.results = [])],
    ['7 results', (x: any) => (x.results = Array(7).fill(x.results[0]))],
    ['a short revision', (x: any) => (x.revision = 'abc')],
    ["the revision 'sample'", (x: any) => (x.revision = 'sample')],
    ['a run id with a prefix', (x: any) => (x.run_id = 'run-' + x.run_id)],
    ['a blank grader', (x: any) => (x.grader = '')],
    ['a score of 101', (x: any) => (x.results[0].score = 101)],
    ['a fractional score', (x: any) => (x.results[0].score = 50.5)],
    ['an unknown status', (x: any) => (x.results[0].status = 'ok')],
    ['an empty model', (x: any) => (x.results[0].model = '')],
    ['negative tokens', (x: any) => (x.results[0].input_tokens = -1)],
    ['a cost over 1e12', (x: any) => (x.results[0].cost_usd = 2e12)],
    ['seven failure lines', (x: any) => (x.results[0].failure_lines = Array(7).fill('e'))],
    ['no failure lines in a list', (x: any) => (x.results[0].failure_lines = [])],
    ['a blank failure line', (x: any) => (x.results[0].failure_lines = [' '])],
    ['a failure line with a line break', (x: any) => (x.results[0].failure_lines = ['a\nb'])],
    ['a failure line of 257 code points', (x: any) => (x.results[0].failure_lines = ['x'.repeat(257)])],
    ['failure lines that are not texts', (x: any) => (x.results[0].failure_lines = [4])],
    ['failure lines as one text', (x: any) => (x.results[0].failure_lines = 'Error')],
  ])('refuses %s', (_name, change) => {
    expect(v.validateBenchmarkRun(mutate(outcome, change))).toEqual(refused);
  });
});

describe('menu_bar_spend_snapshot', () => {
  const snapshot = {
    days: [{ date: '2026-01-01', spendUsd: 1.5 }],
    balanceUsd: 10,
    locale: 'ko',
    currency: { code: 'KRW', rate: 1400 },
  };
  it('accepts a snapshot', () => {
    expect(ok(v.validateMenuBarSpendSnapshot(snapshot))).toEqual(snapshot);
    expect(ok(v.validateMenuBarSpendSnapshot({ ...snapshot, balanceUsd: null })).balanceUsd).toBeNull();
  });
  it("reads left-out members as the popover's starting values", () => {
    expect(ok(v.validateMenuBarSpendSnapshot({ balanceUsd: null }))).toEqual({
      days: [],
      balanceUsd: null,
      locale: 'en',
      currency: { code: 'USD', rate: 1 },
    });
  });
  it.each([
    ['8 days', (x: any) => (x.days = Array(8).fill(x.days[0]))],
    ['a negative spend', (x: any) => (x.days[0].spendUsd = -1)],
    ['a bad date', (x: any) => (x.days[0].date = '01/01')],
    ['no balance key', (x: any) => delete x.balanceUsd],
    ['an unknown locale', (x: any) => (x.locale = 'de')],
    ['an unknown currency', (x: any) => (x.currency.code = 'GBP')],
    ['a rate of 0', (x: any) => (x.currency.rate = 0)],
    ['a rate over 1e6', (x: any) => (x.currency.rate = 1e6 + 1)],
    ['a currency without a rate', (x: any) => delete x.currency.rate],
    ['an extra currency key', (x: any) => (x.currency.symbol = '₩')],
  ])('refuses %s', (_name, change) => {
    expect(v.validateMenuBarSpendSnapshot(mutate(snapshot, change))).toEqual(refused);
  });
});
