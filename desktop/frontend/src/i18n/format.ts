// Number, duration and date texts of the views. Counts use a fixed US-English
// compact notation in every language; clock times and day headings follow the
// current language's locale.

// Building a formatter costs far more than using one, and a list formats
// each of its rows with the same one: each is built the first time it is
// needed (not while the page starts) and kept.
const formats = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat>();

/** The kept formatter of a key; one that cannot be built throws and is not kept. */
function kept<F extends Intl.NumberFormat | Intl.DateTimeFormat>(key: string, make: () => F): F {
  let f = formats.get(key) as F | undefined;
  if (!f) {
    f = make();
    formats.set(key, f);
  }
  return f;
}

/** Requests and tokens of the usage overview: 1234 → "1.2K", 3400000 → "3.4M". */
export function formatCompact(n: number): string {
  return kept(
    'compact',
    () => new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 }),
  ).format(n);
}

/** Below a second "N ms", else seconds with one decimal, "1.5 s". */
export function formatLatency(ms: number): string {
  return ms < 1000 ? `${ms} ms` : `${(ms / 1000).toFixed(1)} s`;
}

/** Whole seconds: "45s", or minutes and seconds "2m 5s". */
export function formatDuration(ms: number): string {
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

/** Token counts with the web view's default locale grouping. */
export function formatTokens(n: number): string {
  return kept('tokens', () => new Intl.NumberFormat()).format(n);
}

/** Two-digit hour and minute in the locale; the UTC "HH:MM" if the locale cannot format. */
export function formatClock(isoTime: string, locale: string): string {
  try {
    return kept(
      `clock ${locale}`,
      () => new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' }),
    ).format(new Date(isoTime));
  } catch {
    return isoTime.slice(11, 16);
  }
}

/** Day heading: numeric year, short month name and day in the locale; the ISO date on failure. */
export function formatDayHeading(isoTime: string, locale: string): string {
  try {
    return kept(
      `day ${locale}`,
      () => new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'short', day: 'numeric' }),
    ).format(new Date(isoTime));
  } catch {
    return isoTime.slice(0, 10);
  }
}

/** "2026-03-07" → "3/7". */
export function formatShortDate(day: string): string {
  const [, month, date] = day.split('-');
  return `${Number(month)}/${Number(date)}`;
}

// Where the web view has no list formatter: the separator each language
// writes between the items of a list.
const LIST_SEPARATORS: Readonly<Record<string, string>> = { 'zh-CN': '、', ja: '、', th: ' ' };

const lists = new Map<string, (names: readonly string[]) => string>();

/** A list of names as the language writes it: "A, B, and C", "A、B和C", "A, B и C". */
export function listFormat(locale: string): (names: readonly string[]) => string {
  let join = lists.get(locale);
  if (!join) {
    try {
      const f = new Intl.ListFormat(locale, { style: 'long', type: 'conjunction' });
      join = (names) => f.format(names);
    } catch {
      const separator = LIST_SEPARATORS[locale] ?? ', ';
      join = (names) => names.join(separator);
    }
    lists.set(locale, join);
  }
  return join;
}
