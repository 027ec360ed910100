import { describe, expect, it } from 'vitest';
import { PERIOD, Polling } from '../../src/app/polling';
import { type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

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
      { kind: 'down', code: 'unavailable', retrying: false },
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
    expect(p.store.state.service).toEqual({ kind: 'down', code: 'unavailable', retrying: false });
    p.native.answers.account_balance = 'hold';
    const retry = p.polling.retryService();
    expect(p.store.state.service).toEqual({ kind: 'down', code: 'unavailable', retrying: true });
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
    const p = setup({ account_balance: [fail('timeout'), fail('unavailable'), fail('session_expired')] });
    p.polling.startSignedIn();
    await settle();
    await p.polling.retryService();
    expect(p.store.state.service).toEqual({ kind: 'down', code: 'unavailable', retrying: false });
    await p.polling.retryService();
    expect(p.signOuts()).toBe(1);
    expect(p.store.state.service).toEqual({ kind: 'down', code: 'unavailable', retrying: false });
    p.polling.stopSignedIn();
  });

  it.each(['sidecar_missing', 'sidecar_exit', 'invalid_protocol'])(
    "takes the app's own failure %s for no failure of the service",
    async (code) => {
      const p = setup({ account_balance: [fail(code), fail('unavailable'), fail(code)] });
      p.polling.startSignedIn();
      await settle();
      expect([p.store.state.service, p.store.state.balance]).toEqual([{ kind: 'ok' }, { kind: 'unavailable' }]);
      await p.clock.advance(PERIOD.balance);
      expect(p.store.state.service).toEqual({ kind: 'down', code: 'unavailable', retrying: false });
      // Down stays down until the service answers.
      await p.polling.retryService();
      expect(p.store.state.service).toEqual({ kind: 'down', code: 'unavailable', retrying: false });
      p.polling.stopSignedIn();
    },
  );
});
