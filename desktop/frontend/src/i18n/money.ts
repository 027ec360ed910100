import type { Currency, Language } from '../bridge/sets';
import type { ExchangeRates } from '../bridge/validators';
import { languageInfo } from './languages';

export type CurrencyFormat = { readonly symbol: string; readonly fractionDigits: number };

export const CURRENCY_FORMATS: Readonly<Record<Currency, CurrencyFormat>> = {
  USD: { symbol: '$', fractionDigits: 2 },
  CNY: { symbol: '¥', fractionDigits: 2 },
  EUR: { symbol: '€', fractionDigits: 2 },
  JPY: { symbol: 'JP¥', fractionDigits: 0 },
  KRW: { symbol: '₩', fractionDigits: 0 },
  THB: { symbol: '฿', fractionDigits: 2 },
  RUB: { symbol: '₽', fractionDigits: 2 },
  VND: { symbol: '₫', fractionDigits: 0 },
};

export type DisplayCurrency = {
  readonly code: Currency;
  readonly symbol: string;
  readonly fractionDigits: number;
  /** Units of the currency per US dollar. */
  readonly rate: number;
};

export const USD: DisplayCurrency = { code: 'USD', ...CURRENCY_FORMATS.USD, rate: 1 };

/** A currency at a given rate; US dollars at rate 1 when the rate is unusable. */
export function currencyAt(code: Currency, rate: number | undefined): DisplayCurrency {
  if (code === 'USD' || rate === undefined || !Number.isFinite(rate) || rate <= 0) return USD;
  return { code, ...CURRENCY_FORMATS[code], rate };
}

/** The language's own currency when its rate is known, else US dollars. */
export function displayCurrency(language: Language, rates: ExchangeRates): DisplayCurrency {
  const code = languageInfo(language).currency;
  return currencyAt(code, rates[code]);
}

// Scales a number by 10^digits on its shortest decimal text, so that a value
// written as 1.005 is rounded as 1.005 and not as the binary 1.00499….
function shiftDecimal(x: number, digits: number): number {
  const [mantissa, exponent] = String(x).split('e');
  return Number(`${mantissa}e${Number(exponent ?? 0) + digits}`);
}

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/**
 * Dollars in the currency: converted, rounded to the currency's digits with
 * halves away from zero, "-" only when the rounded value is negative, the
 * symbol directly before the number, "," between thousands and "." before
 * the fraction.
 */
export function formatMoney(dollars: number, currency: DisplayCurrency): string {
  const value = dollars * currency.rate;
  if (!Number.isFinite(value)) return '—';
  const digits = currency.fractionDigits;
  const units = Math.round(shiftDecimal(Math.abs(value), digits));
  let text = BigInt(units)
    .toString()
    .padStart(digits + 1, '0');
  const whole = text.slice(0, text.length - digits);
  const fraction = text.slice(text.length - digits);
  text = groupThousands(whole) + (digits > 0 ? `.${fraction}` : '');
  return (value < 0 && units > 0 ? '-' : '') + currency.symbol + text;
}
