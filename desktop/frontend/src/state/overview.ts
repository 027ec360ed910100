import type { ActiveSession, TargetRow, TrendRow } from '../bridge/validators';
import type { AppState, OperationState, UsageState } from './state';
import { isConfigured, isLaunchType, isReadyToLaunch, isSupported, mechanism } from './targets';

// What the overview, the status bar and the navigation derive from the
// listed targets, their operations, the running sessions and the usage.

export interface OverviewGroups {
  /** Targets whose last operation failed, with its code and the exit status its text names. */
  failed: { target: TargetRow; code: string; status?: number }[];
  connected: TargetRow[];
  launchable: TargetRow[];
  /** Targets the connect-all run can connect without the user. */
  autoConnectable: TargetRow[];
  /** Targets that need a manual step. */
  guideOnly: TargetRow[];
}

export function overviewGroups(
  targets: readonly TargetRow[],
  operations: Readonly<Record<string, OperationState>>,
  sessions: readonly ActiveSession[],
): OverviewGroups {
  const running = new Set(sessions.map((s) => s.target_id as string));
  const failed = targets.flatMap((target) => {
    const op = operations[target.id];
    if (op?.kind !== 'failed') return [];
    return [{ target, code: op.code, ...(op.status === undefined ? {} : { status: op.status }) }];
  });
  const isConnected = (x: TargetRow) =>
    isSupported(x) && x.installed === true && (isConfigured(x) || (isLaunchType(x) && running.has(x.id)));
  const connected = targets.filter(isConnected);
  const launchable = targets.filter((x) => (x.installed === true && isLaunchType(x)) || isReadyToLaunch(x));
  // Supported targets not connected yet, leaving out those that must be
  // installed first.
  const open = targets.filter(
    (x) => !isConnected(x) && isSupported(x) && !(x.installed !== true && x.requires_install === true),
  );
  const kind = (x: TargetRow) => x.action?.kind;
  const autoConnectable = open.filter(
    (x) =>
      kind(x) !== 'provider_import' &&
      kind(x) !== 'manual_provider' &&
      !isLaunchType(x) &&
      (mechanism(x) === 'handoff' || mechanism(x) === 'desktop_config'),
  );
  const guideOnly = open.filter(
    (x) => kind(x) === 'provider_import' || kind(x) === 'manual_provider' || mechanism(x) === 'guide',
  );
  return { failed, connected, launchable, autoConnectable, guideOnly };
}

// The navigation, the status bar, the overview and its dialog all ask for the
// groups on each render; they change only with these three parts of the state.
let lastGroups: {
  targets: AppState['targets'];
  operations: AppState['operations'];
  sessions: AppState['sessions'];
  groups: OverviewGroups;
} | null = null;

export function groupsOf(state: AppState): OverviewGroups {
  const { targets, operations, sessions } = state;
  const last = lastGroups;
  if (last && last.targets === targets && last.operations === operations && last.sessions === sessions)
    return last.groups;
  const groups = overviewGroups(targets, operations, sessions);
  lastGroups = { targets, operations, sessions, groups };
  return groups;
}

/** The navigation's mark on the overview: something to connect, or something failed, the balance included. */
export function overviewPending(state: AppState): boolean {
  const groups = groupsOf(state);
  return groups.autoConnectable.length > 0 || groups.failed.length > 0 || state.service.kind !== 'ok';
}

/** One per pending card: the balance that failed, auto-connect, each failure, the update, the manual steps. */
export function pendingCount(groups: OverviewGroups, updateOffered: boolean, balanceFailed = false): number {
  return (
    (balanceFailed ? 1 : 0) +
    (groups.autoConnectable.length ? 1 : 0) +
    groups.failed.length +
    (updateOffered ? 1 : 0) +
    (groups.guideOnly.length ? 1 : 0)
  );
}

// ------------------------------------------------------------ spend trend chart

export const CHART = { width: 640, height: 126 } as const;

export interface TrendPoint {
  x: number;
  y: number;
  date: string;
  spend: number;
}

export interface TrendChart {
  points: TrendPoint[];
  peak: number;
  /** The first day with the largest spend. */
  peakIndex: number;
}

export function trendChart(trend: readonly TrendRow[]): TrendChart {
  const days = trend.slice(-30);
  const spends = days.map((d) => d.spend_usd ?? 0);
  let peakIndex = 0;
  spends.forEach((s, i) => {
    if (s > (spends[peakIndex] ?? 0)) peakIndex = i;
  });
  const peak = Math.max(0.01, ...spends);
  const n = days.length;
  const points = days.map((d, i) => ({
    x: 4 + (i * 632) / Math.max(1, n - 1),
    y: 122 - ((spends[i] ?? 0) / peak) * 118,
    date: d.date,
    spend: spends[i] ?? 0,
  }));
  return { points, peak, peakIndex };
}

// ------------------------------------------------------------ seven-day strip

export interface StripBar {
  /** Null for the empty bars shown without usage data. */
  date: string | null;
  spend: number;
  height: number;
}

export function weekStrip(usage: UsageState): StripBar[] {
  const trend = usage.kind === 'ready' ? (usage.overview.trend ?? []).slice(-7) : [];
  if (trend.length === 0) return Array.from({ length: 7 }, () => ({ date: null, spend: 0, height: 2 }));
  const spends = trend.map((d) => d.spend_usd ?? 0);
  const peak = Math.max(...spends);
  return trend.map((d, i) => {
    const spend = spends[i] ?? 0;
    return { date: d.date, spend, height: peak > 0 ? Math.max(2, (spend / peak) * 16) : 2 };
  });
}

/** A share bar's width in per cent. */
export function share(part: number, total: number): number {
  return total > 0 ? Math.min(100, (part / total) * 100) : 0;
}
