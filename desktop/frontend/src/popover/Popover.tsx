import { useLayoutEffect, useReducer } from 'preact/hooks';
import { currencyAt, formatMoney, setLanguage, t } from '../i18n';
import { Mark } from '../views/Mark';
import type { PopoverEffects } from './effects';
import { barHeight, chartColumns, dateLabel, summarise } from './spend';

/** The menu-bar popover: balance and the week's spend, from the native side's snapshot. */
export function Popover({ effects }: { effects: PopoverEffects }) {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  // Subscribed during the commit, so a snapshot that arrives right after the
  // first render is not missed.
  useLayoutEffect(() => effects.store.subscribe(() => rerender(0)), [effects]);
  const snapshot = effects.store.state.snapshot;

  setLanguage(snapshot.locale);
  const currency = currencyAt(snapshot.currency.code, snapshot.currency.rate);
  const money = (dollars: number) => formatMoney(dollars, currency);
  const week = summarise(snapshot.days);
  const columns = chartColumns(snapshot.days);

  return (
    <div class="menu-popover-shell" lang={snapshot.locale}>
      <div class="menu-popover-card">
        <header class="menu-popover-brand">
          <Mark />
          <strong>Tollvane Connect</strong>
          <span class="menu-popover-pulse" aria-hidden="true" />
          <span>{t('menuBar.live')}</span>
          <span aria-hidden="true">✦</span>
        </header>
        <section class="menu-popover-balance">
          <div class="menu-popover-section-title">{t('menuBar.balance', { currency: snapshot.currency.code })}</div>
          <div data-testid="menu-bar-balance">{snapshot.balanceUsd === null ? '—' : money(snapshot.balanceUsd)}</div>
        </section>
        <section class="menu-popover-week">
          <div class="menu-popover-section-title">{t('menuBar.week')}</div>
          <div data-testid="menu-bar-week">{money(week.total)}</div>
          <div>
            {t('menuBar.today')} <span data-testid="menu-bar-today">{money(week.today)}</span>
          </div>
          <div class="menu-popover-chart">
            {columns.map((day, i) => (
              <div class="menu-popover-chart-column" key={day ? day.date : `empty-${i}`}>
                <div
                  class="bar"
                  data-testid="menu-bar-spend-bar"
                  style={{ height: `${barHeight(day, week.peak)}%` }}
                  title={day ? `${dateLabel(day.date, snapshot.locale)} · ${money(day.spendUsd)}` : undefined}
                />
                <span>{day ? dateLabel(day.date, snapshot.locale) : ''}</span>
              </div>
            ))}
          </div>
        </section>
        <footer class="menu-popover-actions">
          <button type="button" onClick={() => effects.openMainWindow()}>
            {t('menuBar.open')} ›
          </button>
          <button type="button" onClick={() => effects.quit()}>
            {t('menuBar.quit')}
          </button>
        </footer>
      </div>
    </div>
  );
}
