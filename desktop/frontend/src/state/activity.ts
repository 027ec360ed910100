import type { BenchmarkOutcome } from '../bridge/benchmark';
import type { CheckState } from '../bridge/sets';
import type { ActivityEntry, ActivityFilter, Tone } from './state';

// The log's one rule for where an entry is filed. A problem ("bad") is a
// failure of something the user asked for: an install, a launch, a scan, a
// diagnosis that could not run, a benchmark that could not run or upload, a
// tool that failed in its terminal. A success ("ok") is something the user
// asked for that happened. Everything else is neither ("info"): what was
// started and ends in an entry of its own, and what a finished request found
// (a diagnosis's warnings and failed checks, among them the command line's
// own state such as its standing sanitizer proxy, which the app never uses).

/** A diagnosis that ran did what was asked; what its checks found is in its report. */
export function diagnosisTone(status: CheckState): Tone {
  return status === 'ok' ? 'ok' : 'info';
}

/** What the log says of something: its message key, values, tone and, for a failure, its code. */
export interface LogLine {
  key: string;
  values: Record<string, string>;
  tone: Tone;
  /** The failure's code, given as the message's reason. */
  code?: string;
}

/**
 * How a benchmark run ended, for the log: a run that returned its results did
 * what was asked, whatever the combinations made of the task; one the user
 * stopped is neither; any other end is a problem.
 */
export function benchmarkRunEnd(outcome: BenchmarkOutcome | null, code: string | null, stopped: boolean): LogLine {
  if (stopped || code === 'cancelled') return { key: 'activity.benchmarkStopped', values: {}, tone: 'info' };
  if (outcome !== null)
    return { key: 'activity.benchmarkFinished', values: { count: String(outcome.results.length) }, tone: 'ok' };
  return { key: 'activity.benchmarkFailed', values: {}, tone: 'bad', code: code ?? 'unavailable' };
}

export interface DayGroup {
  day: string;
  entries: ActivityEntry[];
}

export function filterActivity(entries: readonly ActivityEntry[], filter: ActivityFilter): ActivityEntry[] {
  return filter === 'all' ? [...entries] : entries.filter((e) => e.tone === filter);
}

/**
 * Consecutive entries whose day text is the same form one group; a day that
 * comes back later (the clock was set back) starts a group of its own.
 */
export function groupByDay(entries: readonly ActivityEntry[], dayOf: (time: string) => string): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const entry of entries) {
    const day = dayOf(entry.time);
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.entries.push(entry);
    else groups.push({ day, entries: [entry] });
  }
  return groups;
}
