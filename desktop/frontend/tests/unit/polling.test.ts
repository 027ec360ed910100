import { describe, expect, it } from 'vitest';
import { PERIOD, Polling } from '../../src/app/polling';
import { t } from '../../src/i18n';
import { failureCard } from '../../src/state/accountFailure';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

/** A native failure with a cause beside its code. */
const failWith = (code: string, cause: string): Answer => ({ ok: false, value: { code, cause } });

const TARGET = {
  id: 'codex_cli',
  label_key: 'targets.codex_cli.name',
  platforms: ['linux'],
  support_state: 'supported',
  protocol_family: 'open_ai_responses',
  action: { kind: 'cli', tool: 'codex' },
  installed: true,
  configured: false,
  launchable: true,
  installs_itself: true,
  requires_install: true,
};
const OVERVIEW = {
  range_days: 30,
  generated_at: 1,
  balance_usd: 2,
  totals: { spend_usd: 1, requests: 3, tokens: 9 },
  trend: [],
  top_models: [],
  recent: [],
};

function setup(answers: Record<string, Answer | Answer[] | 'hold'> = {}, hidden = false) {
  const native = new FakeNative({
    list_targets: ok([TARGET]),
    account_balance: ok({ balance_usd: 2 }),
    account_overview: ok(OVERVIEW),
    active_cli_sessions: ok([]),
    exchange_rates: ok({}),
    ...answers,
  });
  const f = fakeContext(native);
  let signOuts = 0;
  let isHidden = hidden;
  const polling = new Polling(
    f.ctx,
    () => isHidden,
    () => signOuts++,
  );
  f.signIn();
  return { ...f, native, polling, signOuts: () => signOuts, hide: (h: boolean) => (isHidden = h) };
}

describe('rescan', () => {
  it('reports "refreshed" when every reload answered, then idle 1.6 s later', async () => {
    const p = setup();
    p.polling.rescan();
    expect(p.store.state.refresh).toBe('refreshing');
    await settle();
    expect(p.store.state.refresh).toBe('refreshed');
    expect([
      p.native.count('list_targets'),
      p.native.count('account_balance'),
      p.native.count('account_overview'),
    ]).toEqual([1, 1, 1]);
    await p.clock.advance(PERIOD.refreshed - 1);
    expect(p.store.state.refresh).toBe('refreshed');
    await p.clock.advance(1);
    expect(p.store.state.refresh).toBe('idle');
  });

  it.each([
    ['the target list', { list_targets: fail('sidecar_exit') }, 'failed', 'ready'],
    ['the balance', { account_balance: fail('unavailable') }, 'ready', 'unavailable'],
    ['the usage overview', { account_overview: fail('timeout') }, 'ready', 'ready'],
    ['an answer of the wrong shape', { account_balance: ok({ balance: 1 }) }, 'ready', 'unavailable'],
  ] as const)('says so when %s failed, and keeps saying it', async (_what, answers, targetLoad, balance) => {
    const p = setup(answers);
    p.polling.rescan();
    await settle();
    expect(p.store.state.refresh).toBe('failed');
    expect(p.store.state.targetLoad).toBe(targetLoad);
    expect(p.store.state.balance.kind).toBe(balance);
    await p.clock.advance(10 * PERIOD.refreshed);
    expect(p.store.state.refresh).toBe('failed');
  });

  it('a failed target list records the failure in the activity log', async () => {
    const p = setup({ list_targets: [fail('unavailable'), ok([TARGET])] });
    p.polling.rescan();
    await settle();
    expect(p.activity()).toEqual(['activity.scanFailed']);
    p.polling.rescan();
    await settle();
    expect(p.store.state.refresh).toBe('refreshed');
    expect(p.activity()).toEqual(['activity.scanned', 'activity.scanFailed']);
  });

  it('an expired session signs out once and fails the rescan', async () => {
    const p = setup({ account_balance: fail('session_expired') });
    p.polling.rescan();
    await settle();
    expect([p.store.state.refresh, p.store.state.balance.kind, p.signOuts()]).toEqual(['failed', 'expired', 1]);
  });
});

describe('target list loads', () => {
  const row = (id: string, patch: Record<string, unknown> = {}) => ({
    ...TARGET,
    id,
    label_key: `targets.${id}.name`,
    ...patch,
  });
  it.each<[string, Record<string, unknown>[], string]>([
    ['one installed tool among the catalogue', [row('codex_cli'), row('aider', { installed: false })], '1'],
    [
      'installed tools only, whatever their kind',
      [
        row('codex_cli'),
        row('claude_desktop', { action: { kind: 'desktop_config', client: 'claude', installer: null } }),
        row('chatbox', { installed: false, action: { kind: 'manual_provider', installer: 'chatbox' } }),
      ],
      '2',
    ],
    ['none of the rows never shown', [row('vscode'), row('open_webui'), row('continue'), row('aider')], '1'],
    ['no unsupported tool', [row('aider'), row('lobe_hub', { support_state: 'unsupported' })], '1'],
    ['nothing installed', [row('aider', { installed: false })], '0'],
  ])('a shown load counts %s', async (_name, list, count) => {
    const p = setup({ list_targets: ok(list) });
    await p.polling.loadTargets(false);
    expect(p.store.state.activity.map((e) => [e.key, e.values])).toEqual([['activity.scanned', { count }]]);
  });

  it('a load asked for during a shown load joins it', async () => {
    const p = setup({ list_targets: 'hold' });
    const a = p.polling.loadTargets(false);
    const b = p.polling.loadTargets(false);
    const c = p.polling.loadTargets(true);
    expect(p.native.count('list_targets')).toBe(1);
    await p.native.release('list_targets', ok([TARGET]));
    expect(await Promise.all([a, b, c])).toEqual([true, true, true]);
  });

  it('a shown load asked for during a silent one follows it, and only it says "loading"', async () => {
    const p = setup({ list_targets: 'hold' });
    void p.polling.loadTargets(true);
    expect(p.store.state.targetLoad).toBe('idle');
    const shown = p.polling.loadTargets(false);
    expect(p.native.count('list_targets')).toBe(1);
    await p.native.release('list_targets', fail('unavailable'));
    expect(p.native.count('list_targets')).toBe(2);
    expect(p.store.state.targetLoad).toBe('loading');
    await p.native.release('list_targets', ok([TARGET]));
    expect(await shown).toBe(true);
    expect(p.activity()).toEqual(['activity.scanned']);
  });
});

describe('signed-in refreshes', () => {
  it('the balance reloads on a wake only 30 s after the last start, and never while hidden', async () => {
    const p = setup();
    p.polling.startSignedIn();
    await settle();
    await p.clock.advance(10_000);
    p.polling.onWake(true);
    await settle();
    expect(p.native.count('account_balance')).toBe(1);
    await p.clock.advance(21_000);
    p.hide(true);
    p.polling.onWake(false);
    await settle();
    expect(p.native.count('account_balance')).toBe(1);
    p.hide(false);
    p.polling.onWake(false);
    await settle();
    expect([p.native.count('account_balance'), p.native.count('account_overview')]).toEqual([2, 2]);
    p.polling.stopSignedIn();
  });

  it('sessions poll every second with one request in flight, and sign-out drops the answer', async () => {
    const p = setup({ active_cli_sessions: 'hold' });
    p.polling.startSignedIn();
    await p.clock.advance(5 * PERIOD.sessions);
    expect(p.native.count('active_cli_sessions')).toBe(1);
    p.polling.dropForSignOut();
    await p.native.release('active_cli_sessions', ok([{ target_id: 'codex_cli', count: 2 }]));
    expect(p.store.state.sessions).toEqual([]);
    p.polling.stopSignedIn();
    await p.clock.advance(5 * PERIOD.sessions);
    expect(p.native.count('active_cli_sessions')).toBe(1);
  });

  it('an hour of unchanged answers draws the page only when something changed', async () => {
    const sessions = [{ target_id: 'codex_cli', count: 2 }];
    const p = setup({
      active_cli_sessions: [ok([]), ok(sessions), ok(sessions.map((x) => ({ ...x })))],
      account_balance: [ok({ balance_usd: 2 }), ok({ balance_usd: 2 }), ok({ balance_usd: 1.5 })],
    });
    p.polling.startSignedIn();
    await settle();
    let drawn = 0;
    p.store.subscribe(() => drawn++);
    await p.clock.advance(60 * 60 * 1000);
    await settle();
    expect(p.native.count('active_cli_sessions')).toBeGreaterThan(3000);
    // The sessions changed once (one more running) and the balance once.
    expect(drawn).toBe(2);
    expect(p.store.state.sessions).toEqual(sessions);
    expect(p.store.state.balance).toEqual({ kind: 'ready', dollars: 1.5 });
    p.polling.stopSignedIn();
  });

  it("rates load at sign-in and then hourly, for the account's API base", async () => {
    const p = setup({ exchange_rates: ok({ JPY: 150 }) });
    p.polling.onState(p.store.state);
    await settle();
    expect(p.store.state.rates).toEqual({ JPY: 150 });
    await p.clock.advance(PERIOD.rates);
    expect(p.native.calls.filter((c) => c.cmd === 'exchange_rates').map((c) => c.args)).toEqual([
      { apiBase: 'https://api.tollvane.test/' },
      { apiBase: 'https://api.tollvane.test/' },
    ]);
    p.polling.stopSignedIn();
  });
});

describe('a service that does not answer', () => {
  it('is down from a failed balance request, asked every ten seconds, and up again at its first answer', async () => {
    const p = setup({
      account_balance: [ok({ balance_usd: 2 }), fail('unavailable'), fail('unavailable'), ok({ balance_usd: 3 })],
    });
    p.polling.startSignedIn();
    await settle();
    expect(p.store.state.service).toEqual({ kind: 'ok' });
    await p.clock.advance(PERIOD.balance);
    expect([p.store.state.service, p.store.state.balance]).toEqual([
      { kind: 'down', cause: null, retrying: false },
      { kind: 'unavailable' },
    ]);
    await p.clock.advance(PERIOD.serviceRetry);
    expect(p.native.count('account_balance')).toBe(3);
    expect(p.store.state.service.kind).toBe('down');
    await p.clock.advance(PERIOD.serviceRetry);
    expect(p.native.count('account_balance')).toBe(4);
    expect([p.store.state.service, p.store.state.balance]).toEqual([{ kind: 'ok' }, { kind: 'ready', dollars: 3 }]);
    // Up again: the minute's poll alone, the next at two minutes.
    await p.clock.advance(2 * PERIOD.balance - 8 * PERIOD.serviceRetry - 1);
    expect(p.native.count('account_balance')).toBe(4);
    await p.clock.advance(1);
    expect(p.native.count('account_balance')).toBe(5);
    p.polling.stopSignedIn();
  });

  it('is not asked while the page is hidden', async () => {
    const p = setup({ account_balance: fail('unavailable') });
    p.polling.startSignedIn();
    await settle();
    expect(p.store.state.service.kind).toBe('down');
    p.hide(true);
    await p.clock.advance(5 * PERIOD.serviceRetry);
    expect(p.native.count('account_balance')).toBe(1);
    p.polling.stopSignedIn();
  });

  it('is asked again at once by Retry, which brings the balance back when it answers', async () => {
    const p = setup({ account_balance: fail('unavailable'), account_overview: [fail('unavailable'), ok(OVERVIEW)] });
    p.polling.startSignedIn();
    await settle();
    expect(p.store.state.service).toEqual({ kind: 'down', cause: null, retrying: false });
    p.native.answers.account_balance = 'hold';
    const retry = p.polling.retryService();
    expect(p.store.state.service).toEqual({ kind: 'down', cause: null, retrying: true });
    // A second press while the first runs asks nothing more.
    void p.polling.retryService();
    expect(p.native.count('account_balance')).toBe(2);
    p.native.release('account_balance', ok({ balance_usd: 5 }));
    await retry;
    expect([p.store.state.service, p.store.state.balance, p.store.state.usage.kind]).toEqual([
      { kind: 'ok' },
      { kind: 'ready', dollars: 5 },
      'ready',
    ]);
    p.polling.stopSignedIn();
  });

  it('stays down when Retry fails too; an expired session is no service fault', async () => {
    const p = setup({
      account_balance: [
        fail('unavailable'),
        failWith('unavailable', 'refused'),
        fail('sidecar_exit'),
        fail('session_expired'),
      ],
    });
    p.polling.startSignedIn();
    await settle();
    await p.polling.retryService();
    expect(p.store.state.service).toEqual({ kind: 'down', cause: 'refused', retrying: false });
    // The helper's own failure says nothing of the service: down stays down
    // until the service answers.
    await p.polling.retryService();
    expect(p.store.state.service).toEqual({ kind: 'down', cause: 'refused', retrying: false });
    await p.polling.retryService();
    expect(p.signOuts()).toBe(1);
    expect(p.store.state.service).toEqual({ kind: 'down', cause: 'refused', retrying: false });
    p.polling.stopSignedIn();
  });

  it('tells a failure on this computer as such, asked again every minute, with a Retry', async () => {
    const p = setup({
      account_balance: [
        failWith('unavailable', 'credentials_unreadable'),
        failWith('unavailable', 'credentials_locked'),
        ok({ balance_usd: 4 }),
      ],
    });
    p.polling.startSignedIn();
    await settle();
    expect([p.store.state.service, p.store.state.balance]).toEqual([
      { kind: 'local', what: 'credentials_unreadable', retrying: false },
      { kind: 'unavailable' },
    ]);
    // Not the service: no ten-second retries.
    await p.clock.advance(5 * PERIOD.serviceRetry);
    expect(p.native.count('account_balance')).toBe(1);
    await p.polling.retryService();
    expect(p.store.state.service).toEqual({ kind: 'local', what: 'credentials_locked', retrying: false });
    await p.polling.retryService();
    expect([p.store.state.service, p.store.state.balance]).toEqual([{ kind: 'ok' }, { kind: 'ready', dollars: 4 }]);
    p.polling.stopSignedIn();
  });
});

// What the overview shows for each way a balance request fails: the
// service's card naming the host and the cause as the command line does,
// this computer's card saying what failed there, or no card. The helper's
// record crosses the bridge as a code and a cause of a closed set (a cause
// outside it is dropped); "unavailable" without a cause is an older helper's
// and keeps the service's card it always had.
describe('the card of a failed balance', () => {
  const host = 'api.tollvane.test';
  const NONE = null;
  it.each<[string, Answer, string | null, string | null]>([
    [
      'refused',
      failWith('unavailable', 'refused'),
      'card-service',
      'Could not connect to the Tollvane service at api.tollvane.test: connection refused',
    ],
    [
      'not found',
      failWith('unavailable', 'host_not_found'),
      'card-service',
      'Could not connect to the Tollvane service at api.tollvane.test: host name not found',
    ],
    [
      'no route',
      failWith('unavailable', 'unreachable'),
      'card-service',
      'Could not connect to the Tollvane service at api.tollvane.test: network unreachable',
    ],
    [
      'timed out',
      failWith('unavailable', 'timeout'),
      'card-service',
      'The Tollvane service at api.tollvane.test did not answer in time',
    ],
    [
      'TLS',
      failWith('unavailable', 'tls'),
      'card-service',
      'Could not connect to the Tollvane service at api.tollvane.test: the secure connection failed',
    ],
    [
      'cut off',
      failWith('unavailable', 'lost'),
      'card-service',
      'The connection to the Tollvane service at api.tollvane.test broke off before its answer was complete',
    ],
    [
      'a web page',
      failWith('unavailable', 'web_page'),
      'card-service',
      "api.tollvane.test answered with a web page, not the service's JSON: a sign-in page of the network or a proxy?",
    ],
    [
      'nothing',
      failWith('unavailable', 'empty'),
      'card-service',
      "api.tollvane.test answered with an empty reply, not the service's JSON",
    ],
    [
      'JSON cut short',
      failWith('unavailable', 'cut_short'),
      'card-service',
      'api.tollvane.test answered with JSON that stops before its end: the answer was cut short',
    ],
    [
      'not JSON',
      failWith('unavailable', 'not_json'),
      'card-service',
      "api.tollvane.test answered with something other than the service's JSON",
    ],
    [
      'an error of the service',
      failWith('unavailable', 'service_error'),
      'card-service',
      'The Tollvane service at api.tollvane.test answered with an error',
    ],
    [
      "an older helper's record",
      fail('unavailable'),
      'card-service',
      'The Tollvane service at api.tollvane.test does not answer',
    ],
    [
      'a cause this page does not know',
      failWith('unavailable', 'moon_phase'),
      'card-service',
      'The Tollvane service at api.tollvane.test does not answer',
    ],
    [
      'an unreadable credentials file',
      failWith('unavailable', 'credentials_unreadable'),
      'card-local',
      'The app cannot read your sign-in file (credentials.json): sign in again to replace it',
    ],
    [
      'the lock held past the wait',
      failWith('unavailable', 'credentials_locked'),
      'card-local',
      'Another Tollvane process holds your sign-in file (a sign-in in a terminal?)',
    ],
    [
      'something else of the helper',
      failWith('unavailable', 'other'),
      'card-local',
      'The command-line helper could not read the balance',
    ],
    [
      'a helper that ended without its record',
      failWith('unavailable', 'helper_failed'),
      'card-local',
      "The app's command-line helper failed",
    ],
    [
      'a helper past the deadline',
      fail('timeout'),
      'card-local',
      "The app's command-line helper did not finish in time",
    ],
    [
      'a missing helper',
      fail('sidecar_missing'),
      'card-local',
      'The command-line helper is missing. Reinstall the app.',
    ],
    [
      'a helper that stopped',
      fail('sidecar_exit'),
      'card-local',
      'The command-line helper stopped unexpectedly. Try again.',
    ],
    [
      'an answer the app cannot use',
      fail('invalid_protocol'),
      'card-local',
      'The app received an answer it does not understand.',
    ],
    ['a failure with free text', { ok: false, value: 'refused: the text of a shell' }, NONE, NONE],
    ['a code of another kind', fail('invalid_request'), NONE, NONE],
  ])('%s', async (_what, answer, testid, title) => {
    const p = setup({ account_balance: answer });
    p.store.dispatch({
      type: 'auth',
      state: { kind: 'signed_in', account: { signed_in: true, api_base: `https://${host}` } },
    } as never);
    p.polling.startSignedIn();
    await settle();
    const card = failureCard(p.store.state.service, host, PERIOD.serviceRetry / 1000);
    expect(card?.testid ?? null).toBe(testid);
    expect(card ? t(card.title.key, card.title.values) : null).toBe(title);
    // The status bar says the service is unreachable for the service's card alone.
    expect(p.store.state.service.kind === 'down').toBe(testid === 'card-service');
    p.polling.stopSignedIn();
  });
});
