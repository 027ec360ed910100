import { describe, expect, it } from 'vitest';
import { barHeight, chartColumns, dateLabel, summarise } from '../../src/popover/spend';

const day = (date: string, spendUsd: number) => ({ date, spendUsd });

describe('spend popover', () => {
  it('a snapshot with two days shows five empty columns, then the days', () => {
    const cols = chartColumns([day('2026-03-01', 1), day('2026-03-02', 2)]);
    expect(cols.map((c) => c?.date ?? null)).toEqual([null, null, null, null, null, '2026-03-01', '2026-03-02']);
  });

  it.each([
    ['a quarter of the peak', day('d', 1), 4, 41],
    ['the peak', day('d', 4), 4, 82],
    ['a tiny spend', day('d', 0.0001), 4, 8],
    ['an empty column', null, 4, 4],
    ['any column when the peak is 0', day('d', 0), 0, 4],
  ])('bar height for %s', (_n, d, peak, height) => {
    expect(barHeight(d, peak)).toBeCloseTo(height, 10);
  });

  it('week total, today and peak', () => {
    expect(summarise([day('a', 1), day('b', 3), day('c', 0.5)])).toEqual({ total: 4.5, today: 0.5, peak: 3 });
    expect(summarise([])).toEqual({ total: 0, today: 0, peak: 0 });
  });

  it.each([
    ['zh-CN', '3月7日'],
    ['ja', '3月7日'],
    ['ko', '3월 7일'],
    ['en', '3/7'],
    ['fr', '3/7'],
  ])('date label in %s', (locale, label) => {
    expect(dateLabel('2026-03-07', locale)).toBe(label);
  });
});
