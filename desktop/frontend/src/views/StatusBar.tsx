import type { Controller } from '../app/controller';
import { displayCurrency, formatMoney, formatShortDate, t } from '../i18n';
import { weekStrip } from '../state/overview';
import { connectedCount } from '../state/state';
import { terminalName } from './TerminalPicker';

/** The seven days' spend as small bars, each titled with its date and amount. */
function WeekStrip({ controller }: { controller: Controller }) {
  const { usage, language, rates } = controller.store.state;
  const bars = weekStrip(usage);
  const known = bars.some((b) => b.date !== null);
  const currency = displayCurrency(language, rates);
  return (
    <span
      class="week-strip"
      data-testid="week-strip"
      title={t(known ? 'footer.weeklySpend' : 'footer.weeklySpendUnavailable')}
    >
      <span>7D</span>
      <span class="week-bars">
        {bars.map((bar, i) => (
          <span
            key={i}
            class="week-bar"
            data-testid="week-bar"
            style={{ height: `${bar.height}px` }}
            title={bar.date === null ? undefined : `${formatShortDate(bar.date)}: ${formatMoney(bar.spend, currency)}`}
          />
        ))}
      </span>
      <span class="visually-hidden">{t(known ? 'footer.weeklySpend' : 'footer.weeklySpendUnavailable')}</span>
    </span>
  );
}

/** The bottom line of every screen: scan state, terminal, latest message, spend and connections. */
export function StatusBar({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const signedIn = state.auth.kind === 'signed_in';
  const terminal = state.terminals.find((x) => x.id === state.terminalId);
  return (
    <footer class="status-bar">
      <span data-testid="scan-state">{t(state.targetLoad === 'loading' ? 'footer.scanning' : 'footer.ready')}</span>
      <span>{t('footer.terminalDefault', { name: terminal ? terminalName(terminal) : '—' })}</span>
      <span class="live" aria-live="polite" data-testid="live-message">
        {state.liveMessage && t(state.liveMessage.key, state.liveMessage.values)}
      </span>
      {signedIn && <WeekStrip controller={controller} />}
      {signedIn && (
        <span data-testid="connected">{t('footer.connected', { count: String(connectedCount(state)) })}</span>
      )}
    </footer>
  );
}
