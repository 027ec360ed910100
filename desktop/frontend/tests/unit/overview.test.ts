import { describe, expect, it } from 'vitest';
import type { AccountOverview, TargetRow } from '../../src/bridge/validators';
import { overviewGroups, overviewPending, pendingCount, share, trendChart, weekStrip } from '../../src/state/overview';
import { type AppState, connectedCount, initialState, reducer } from '../../src/state/state';

const row = (id: string, action: TargetRow['action'], extra: Partial<TargetRow> = {}): TargetRow => ({
  id,
  label_key: `targets.${id}.name`,
  support_state: 'supported',
  action,
  installed: true,
  configured: false,
  launchable: false,
  requires_install: false,
  ...extra,
});

const claudeCode = row('claude_code', { kind: 'cli', tool: 'claude' }, { launchable: true, requires_install: true });
const codexCli = row('codex_cli', { kind: 'cli', tool: 'codex' }, { installed: false, requires_install: true });
const claudeDesktop = row('claude_desktop', { kind: 'desktop_config', client: 'claude', installer: 'claude_desktop' });
const codexDesktop = row(
  'codex_desktop',
  { kind: 'desktop_config', client: 'codex', installer: 'codex_desktop' },
  { configured: true, launchable: true },
);
const lobeHub = row('lobe_hub', { kind: 'manual_provider', installer: 'lobe_hub' }, { installed: false });
const cherry = row('cherry_studio', { kind: 'provider_import', client: 'cherry_studio' });
const hermes = row('hermes_agent', { kind: 'guide', slug: 'hermes-agent' }, { installed: false });
// Must be installed first: neither auto-connectable nor a guide.
const missingDesktop = row(
  'chatbox',
  { kind: 'desktop_config', client: 'continue', installer: 'chatbox' },
  { installed: false, requires_install: true },
);
const unsupported = row('droid_cli', { kind: 'unsupported', reason: 'coming_soon' }, { support_state: 'unsupported' });

const TARGETS = [
  claudeCode,
  codexCli,
  claudeDesktop,
  codexDesktop,
  lobeHub,
  cherry,
  hermes,
  missingDesktop,
  unsupported,
];
const ids = (rows: readonly TargetRow[]) => rows.map((x) => x.id);

function signedInWith(targets: TargetRow[], extra: Partial<AppState> = {}): AppState {
  let s = reducer(initialState(), {
    type: 'auth',
    state: { kind: 'signed_in', account: { signed_in: true, username: 'ada', expires_at: '2030-01-01' } },
  });
  s = reducer(s, { type: 'targets_ready', list: targets });
  return { ...s, ...extra };
}

describe('overview groups', () => {
  it('sorts targets into connected, launchable, auto-connectable and guide-only', () => {
    const g = overviewGroups(TARGETS, {}, [{ target_id: 'claude_code', count: 2 }]);
    expect(ids(g.connected)).toEqual(['claude_code', 'codex_desktop']);
    expect(ids(g.launchable)).toEqual(['claude_code', 'codex_desktop']);
    expect(ids(g.autoConnectable)).toEqual(['claude_desktop']);
    expect(ids(g.guideOnly)).toEqual(['lobe_hub', 'cherry_studio', 'hermes_agent']);
    expect(g.failed).toEqual([]);
  });

  it('shows a failed auto-connectable target on both cards, and counts one card each', () => {
    const g = overviewGroups(TARGETS, { claude_desktop: { kind: 'failed', code: 'not_signed_in' } }, []);
    expect(g.failed.map((f) => [f.target.id, f.code])).toEqual([['claude_desktop', 'not_signed_in']]);
    expect(ids(g.autoConnectable)).toEqual(['claude_desktop']);
    expect(pendingCount(g, false)).toBe(3);
    // A pending update adds one.
    expect(pendingCount(g, true)).toBe(4);
    expect(pendingCount(overviewGroups([claudeCode], {}, []), false)).toBe(0);
  });

  it('counts sessions of listed, installed, supported targets and configured targets', () => {
    const s = signedInWith(TARGETS, {
      sessions: [
        { target_id: 'claude_code', count: 3 },
        // Not installed: its sessions do not count.
        { target_id: 'codex_cli', count: 1 },
        // Not listed.
        { target_id: 'aider', count: 5 },
      ],
    });
    expect(connectedCount(s)).toBe(4);
  });

  it('marks the overview in the navigation while something can be connected or has failed', () => {
    expect(overviewPending(signedInWith([claudeCode, codexDesktop]))).toBe(false);
    expect(overviewPending(signedInWith([claudeCode, claudeDesktop]))).toBe(true);
    const failed = signedInWith([claudeCode, codexDesktop], {
      operations: { claude_code: { kind: 'failed', code: 'launch_failed' } },
    });
    expect(overviewPending(failed)).toBe(true);
    // Guide-only targets need the user, not a mark.
    expect(overviewPending(signedInWith([hermes, lobeHub]))).toBe(false);
    // A balance that failed, on the service's side or this computer's, is
    // marked and counted as a card of its own.
    const down = signedInWith([claudeCode, codexDesktop], {
      service: { kind: 'down', cause: 'refused', retrying: false },
    });
    expect(overviewPending(down)).toBe(true);
    const local = signedInWith([claudeCode, codexDesktop], {
      service: { kind: 'local', what: 'credentials_unreadable', retrying: false },
    });
    expect(overviewPending(local)).toBe(true);
    expect(pendingCount(overviewGroups([claudeCode], {}, []), false, true)).toBe(1);
  });
});

describe('spend trend chart', () => {
  const day = (n: number, spend: number) => ({ date: `2026-03-${String(n).padStart(2, '0')}`, spend_usd: spend });

  it('spreads the days over 632 units and scales the spend to the peak', () => {
    const chart = trendChart([day(1, 1), day(2, 4), day(3, 2), day(4, 4), day(5, 0)]);
    expect(chart.points.map((p) => [p.x, p.y])).toEqual([
      [4, 92.5],
      [162, 4],
      [320, 63],
      [478, 4],
      [636, 122],
    ]);
    expect([chart.peak, chart.peakIndex]).toEqual([4, 1]);
  });

  it('draws one day at x = 4 and an all-zero trend on the base line', () => {
    expect(trendChart([day(7, 2)]).points.map((p) => [p.x, p.y])).toEqual([[4, 4]]);
    const flat = trendChart([day(1, 0), day(2, 0)]);
    expect(flat.peak).toBe(0.01);
    expect(flat.points.map((p) => p.y)).toEqual([122, 122]);
  });

  it('shares are capped at 100 per cent and 0 without spend', () => {
    expect([share(1, 4), share(5, 4), share(1, 0)]).toEqual([25, 100, 0]);
  });
});

describe('seven-day strip', () => {
  const overview = (spends: number[]): AccountOverview => ({
    range_days: 30,
    balance_usd: 1,
    trend: spends.map((spend_usd, i) => ({ date: `2026-03-${String(i + 1).padStart(2, '0')}`, spend_usd })),
  });

  it('shows the last seven days scaled to the week peak, at least 2 px', () => {
    const bars = weekStrip({ kind: 'ready', overview: overview([9, 9, 8, 0, 2, 4, 1, 0.1]) });
    expect(bars.map((b) => b.date)).toEqual([
      '2026-03-02',
      '2026-03-03',
      '2026-03-04',
      '2026-03-05',
      '2026-03-06',
      '2026-03-07',
      '2026-03-08',
    ]);
    expect(bars.map((b) => b.height)).toEqual([16, 128 / 9, 2, 32 / 9, 64 / 9, 2, 2]);
  });

  it('all-zero spend gives 2 px bars; no usage gives seven empty bars', () => {
    expect(weekStrip({ kind: 'ready', overview: overview([0, 0, 0]) }).map((b) => b.height)).toEqual([2, 2, 2]);
    const empty = weekStrip({ kind: 'unavailable' });
    expect(empty).toHaveLength(7);
    expect(empty.every((b) => b.date === null && b.height === 2)).toBe(true);
  });
});
