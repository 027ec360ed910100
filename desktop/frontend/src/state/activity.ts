import type { ActivityEntry, ActivityFilter } from './state';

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
