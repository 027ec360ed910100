import type { ExchangeRates } from '../bridge/types';

const LANGUAGE_CURRENCY: Readonly<Record<string, string>> = {
  en: 'USD', 'zh-CN': 'CNY', ja: 'JPY', ko: 'KRW', es: 'EUR', fr: 'EUR', th: 'THB', ru: 'RUB', vi: 'VND',
};

export interface DisplayCurrency {
  code: string;
  rate: number;
}

/** The language's currency at the fetched rate, or US dollars when there is no usable rate. */
export function displayCurrency(language: string, rates: ExchangeRates): DisplayCurrency {
  const code = LANGUAGE_CURRENCY[language] ?? 'USD';
  const rate = rates[code];
  if (code === 'USD' || typeof rate !== 'number' || !Number.isFinite(rate) || rate <= 0) {
    return { code: 'USD', rate: 1 };
  }
  return { code, rate };
}

const CURRENCIES: Readonly<Record<string, { symbol: string; digits: number }>> = {
  USD: { symbol: '$', digits: 2 },
  CNY: { symbol: '¥', digits: 2 },
  EUR: { symbol: '€', digits: 2 },
  JPY: { symbol: 'JP¥', digits: 0 },
  KRW: { symbol: '₩', digits: 0 },
  THB: { symbol: '฿', digits: 2 },
  RUB: { symbol: '₽', digits: 2 },
  VND: { symbol: '₫', digits: 0 },
};

/** Dollars in the currency: symbol, "," thousands, the currency's fraction digits, half away from zero. */
export function formatMoney(dollars: number, currency: DisplayCurrency): string {
  const { symbol, digits } = CURRENCIES[currency.code] ?? CURRENCIES.USD!;
  const scale = 10 ** digits;
  const scaled = dollars * currency.rate * scale;
  // Half-way cases round away from zero; the small epsilon absorbs binary
  // representation error such as 2.675 stored as 2.67499…
  const units = Math.sign(scaled) * Math.round(Math.abs(scaled) * (1 + Number.EPSILON));
  const negative = units < 0;
  const abs = Math.abs(units);
  const whole = Math.floor(abs / scale).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const fraction = digits ? '.' + String(abs % scale).padStart(digits, '0') : '';
  return `${negative ? '-' : ''}${symbol}${whole}${fraction}`;
}
