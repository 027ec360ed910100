import type { Controller } from '../app/controller';
import { useParts } from '../app/useParts';
import { displayCurrency, formatMoney, formatShortDate, t } from '../i18n';
import { weekStrip } from '../state/overview';
import { type AppState, connectedCount } from '../state/state';
import { terminalName } from './TerminalPicker';

// The status bar's pieces are each drawn again only when what they show
// changes: the list's answer redraws the scan state, the latest message and
// the connected count, not the week strip.

/** What the week strip shows. */
export const stripParts = (s: AppState) => [s.language, s.usage, s.rates] as const;
/** What the scan state, the terminal line and the latest message show. */
export const lineParts = (s: AppState) => [s.language, scanState(s), s.terminals, s.terminalId, s.liveMessage] as const;
/** What the connected count shows. */
export const connectedParts = (s: AppState) => [s.language, connectedCount(s)] as const;
const signedInParts = (s: AppState) => [s.auth.kind === 'signed_in'] as const;

/** The seven days' spend as small bars, each titled with its date and amount. */
function WeekStrip({ controller }: { controller: Controller }) {
  const [language, usage, rates] = useParts(controller.store, stripParts);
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

/**
 * The first word of the bar: a scan that runs, else what failed (the service
 * that does not answer, the tool list that could not be read), else ready.
 */
function scanState(s: AppState): 'footer.scanning' | 'footer.serviceDown' | 'footer.scanFailed' | 'footer.ready' {
  if (s.targetLoad === 'loading') return 'footer.scanning';
  if (s.service.kind === 'down') return 'footer.serviceDown';
  if (s.targetLoad === 'failed') return 'footer.scanFailed';
  return 'footer.ready';
}

/** The scan state, the default terminal and the latest message. */
function StatusLine({ controller }: { controller: Controller }) {
  const [, scan, terminals, terminalId, liveMessage] = useParts(controller.store, lineParts);
  const terminal = terminals.find((x) => x.id === terminalId);
  return (
    <>
      <span
        data-testid="scan-state"
        data-tone={scan === 'footer.serviceDown' || scan === 'footer.scanFailed' ? 'bad' : undefined}
      >
        {t(scan)}
      </span>
      <span>{t('footer.terminalDefault', { name: terminal ? terminalName(terminal) : '—' })}</span>
      <span class="live" aria-live="polite" data-testid="live-message">
        {liveMessage && t(liveMessage.key, liveMessage.values)}
      </span>
    </>
  );
}

function Connected({ controller }: { controller: Controller }) {
  const [, count] = useParts(controller.store, connectedParts);
  return <span data-testid="connected">{t('footer.connected', { count: String(count) })}</span>;
}

/** The bottom line of every screen: scan state, terminal, latest message, spend and connections. */
export function StatusBar({ controller }: { controller: Controller }) {
  const [signedIn] = useParts(controller.store, signedInParts);
  return (
    <footer class="status-bar">
      <StatusLine controller={controller} />
      {signedIn && <WeekStrip controller={controller} />}
      {signedIn && <Connected controller={controller} />}
    </footer>
  );
}
