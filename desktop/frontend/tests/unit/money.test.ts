import { describe, expect, it } from 'vitest';
import { currencyAt, displayCurrency, formatMoney, USD } from '../../src/i18n';

describe('display currency', () => {
  it.each([
    ['English is always US dollars', 'en', { JPY: 150 }, 'USD', 1],
    ['no rates yet shows dollars', 'ja', {}, 'USD', 1],
    ["a rate for the language's currency", 'ja', { JPY: 150 }, 'JPY', 150],
    ['French uses euros', 'fr', { EUR: 0.9 }, 'EUR', 0.9],
    ['Vietnamese uses dong', 'vi', { VND: 25000 }, 'VND', 25000],
    ['a rate of 0 falls back to dollars', 'ko', { KRW: 0 }, 'USD', 1],
    ['a negative rate falls back to dollars', 'th', { THB: -35 }, 'USD', 1],
    ['a small negative rate falls back to dollars', 'ko', { KRW: -3 }, 'USD', 1],
    ["another currency's rate does not help", 'ru', { EUR: 0.9 }, 'USD', 1],
  ] as const)('%s', (_name, language, rates, code, rate) => {
    const c = displayCurrency(language, rates);
    expect([c.code, c.rate]).toEqual([code, rate]);
  });

  it('falls back to dollars for a rate that is not a finite number', () => {
    expect(currencyAt('CNY', Number.NaN)).toBe(USD);
    expect(currencyAt('CNY', Number.POSITIVE_INFINITY)).toBe(USD);
  });
});

describe('money formatting', () => {
  it.each([
    [1234.5, 'USD', 1, '$1,234.50'],
    [1234.5, 'JPY', 150, 'JP¥185,175'],
    [-0.004, 'USD', 1, '$0.00'],
    [-0.005, 'USD', 1, '-$0.01'],
    [0.005, 'USD', 1, '$0.01'],
    [1.005, 'USD', 1, '$1.01'],
    [2.675, 'USD', 1, '$2.68'],
    [-1234567.891, 'USD', 1, '-$1,234,567.89'],
    [0, 'USD', 1, '$0.00'],
    [1.5, 'KRW', 1400, '₩2,100'],
    [0.5, 'KRW', 1, '₩1'],
    [-0.5, 'KRW', 1, '-₩1'],
    [10, 'CNY', 7.1, '¥71.00'],
    [10, 'EUR', 0.9, '€9.00'],
    [10, 'THB', 35.5, '฿355.00'],
    [10, 'RUB', 90.25, '₽902.50'],
    [1, 'VND', 25000, '₫25,000'],
    [1e12, 'USD', 1, '$1,000,000,000,000.00'],
    [1e12, 'VND', 1e6, '₫1,000,000,000,000,000,000'],
    [1e-9, 'USD', 1, '$0.00'],
    [-2.5, 'EUR', 1, '-€2.50'],
    [0.125, 'USD', 1, '$0.13'],
    [1_000_000, 'VND', 25000, '₫25,000,000,000'],
  ] as const)('%s dollars in %s at %s is %s', (dollars, code, rate, text) => {
    expect(formatMoney(dollars, currencyAt(code, rate))).toBe(text);
  });

  it('shows a dash for a value that is not a number', () => {
    expect(formatMoney(Number.NaN, USD)).toBe('—');
  });
});
