import type { SpendDay, SpendSnapshot } from '../bridge/validators';
import { formatShortDate } from '../i18n/format';

export const EMPTY_SNAPSHOT: SpendSnapshot = {
  days: [],
  balanceUsd: null,
  locale: 'en',
  currency: { code: 'USD', rate: 1 },
};

export interface WeekSummary {
  total: number;
  today: number;
  peak: number;
}

export function summarise(days: readonly SpendDay[]): WeekSummary {
  let total = 0;
  let peak = 0;
  for (const day of days) {
    total += day.spendUsd;
    peak = Math.max(peak, day.spendUsd);
  }
  return { total, today: days.length ? days[days.length - 1]!.spendUsd : 0, peak };
}

/** Seven columns: the missing days first as empty columns, then the days in order. */
export function chartColumns(days: readonly SpendDay[]): (SpendDay | null)[] {
  const shown = days.slice(-7);
  return [...Array<null>(7 - shown.length).fill(null), ...shown];
}

/** Bar height in per cent of the column. */
export function barHeight(day: SpendDay | null, peak: number): number {
  if (day === null || peak <= 0) return 4;
  return Math.max(8, Math.sqrt(day.spendUsd / peak) * 82);
}

/** "M/D", or the month and day with the language's own signs. */
export function dateLabel(date: string, locale: string): string {
  if (locale !== 'zh-CN' && locale !== 'ja' && locale !== 'ko') return formatShortDate(date);
  const [, m, d] = date.split('-');
  const month = Number(m);
  const day = Number(d);
  return locale === 'ko' ? `${month}월 ${day}일` : `${month}月${day}日`;
}
