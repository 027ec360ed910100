import { useEffect, useState } from 'preact/hooks';
import type { Controller } from '../app/controller';
import { PERIOD } from '../app/polling';
import type { AccountOverview, TargetRow } from '../bridge/validators';
import {
  displayCurrency,
  failureText,
  formatCompact,
  formatLatency,
  formatMoney,
  formatShortDate,
  joinNames,
  t,
} from '../i18n';
import { failureCard } from '../state/accountFailure';
import { serviceHost } from '../state/gateway';
import { CHART, groupsOf, pendingCount, share, trendChart } from '../state/overview';
import { type AppState, connectedCount } from '../state/state';
import { mechanism } from '../state/targets';
import { balanceText } from './AccountArea';
import { TargetActions } from './TargetActions';
import { terminalName } from './TerminalPicker';
import { TargetIcon } from './Tools';

// A failed target's "diagnose": the connect-all dialog closes, the tools view
// shows the target and its report is asked for.
function diagnoseFromCard(controller: Controller, id: string): void {
  controller.targets.showTarget(id);
  void controller.diagnose.diagnoseInTools(id);
}

const RESCAN_LABELS = {
  idle: 'overview.rescan',
  refreshing: 'overview.refreshing',
  refreshed: 'overview.refreshed',
  failed: 'overview.rescan',
} as const;

function moneyFormat(controller: Controller): (dollars: number) => string {
  const { language, rates } = controller.store.state;
  const currency = displayCurrency(language, rates);
  return (dollars) => formatMoney(dollars, currency);
}

function Icons({ targets }: { targets: readonly TargetRow[] }) {
  return (
    <span class="icons">
      {targets.map((x) => (
        <TargetIcon key={x.id} target={x} dot={false} />
      ))}
    </span>
  );
}

const names = (targets: readonly TargetRow[]) => joinNames(targets.map((x) => t(x.label_key)));

/**
 * A balance request that failed: the service's failure named with its host
 * and cause, or what failed on this computer; and a retry that asks again at
 * once.
 */
function ServiceCard({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const service = state.service;
  const account = state.auth.kind === 'signed_in' ? state.auth.account : null;
  const card = failureCard(service, serviceHost(account?.api_base), PERIOD.serviceRetry / 1000);
  if (card === null || service.kind === 'ok') return null;
  return (
    <div class="service-card" role="alert" data-testid={card.testid}>
      <strong>{t(card.title.key, card.title.values)}</strong>
      <p class="dim">{t(card.hint.key, card.hint.values)}</p>
      <button
        type="button"
        class="service-retry"
        data-testid="service-retry"
        disabled={service.retrying}
        onClick={() => void controller.polling.retryService()}
      >
        {service.retrying && <span class="spinner" aria-hidden="true" />}
        {t(service.retrying ? 'overview.retrying' : 'overview.retry')}
      </button>
    </div>
  );
}

/** Whether something the overview reports failed: then it does not say that all is clear. */
function somethingFailed(state: AppState): boolean {
  return state.service.kind !== 'ok' || state.refresh === 'failed' || state.targetLoad === 'failed';
}

function Pending({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const groups = groupsOf(state);
  const offer = state.updateOffer;
  const cards = [];
  if (groups.autoConnectable.length) {
    cards.push(
      <li class="card" key="auto" data-testid="card-auto">
        <Icons targets={groups.autoConnectable} />
        <strong>{t('overview.autoConfigurable', { count: groups.autoConnectable.length })}</strong>
        <p class="dim">{names(groups.autoConnectable)}</p>
        <button
          type="button"
          class="primary"
          data-testid="connect-all"
          disabled={state.batch?.running === true}
          onClick={() => void controller.targets.connectAll()}
        >
          {t('overview.connectAll')}
        </button>
      </li>,
    );
  }
  for (const failure of groups.failed) {
    const { target } = failure;
    cards.push(
      <li class="card" data-tone="bad" key={`failed-${target.id}`} data-testid={`card-failed-${target.id}`}>
        <TargetIcon target={target} dot={false} />
        <strong>{t('overview.lastFailed', { name: t(target.label_key) })}</strong>
        <p class="dim">{failureText(failure)}</p>
        <button type="button" onClick={() => diagnoseFromCard(controller, target.id)}>
          {t('action.diagnose')}
        </button>
      </li>,
    );
  }
  if (offer) {
    cards.push(
      <li class="card" key="update" data-testid="card-update">
        <strong>{t('overview.updateReady', { version: offer.version })}</strong>
        <p class="dim">{t('overview.updateReadyHint')}</p>
        <button
          type="button"
          onClick={() => {
            controller.store.dispatch({ type: 'view', view: 'settings' });
            void controller.updates.checkNow();
          }}
        >
          {t('overview.viewUpdate')}
        </button>
      </li>,
    );
  }
  if (groups.guideOnly.length) {
    cards.push(
      <li class="card" key="guide" data-testid="card-guide">
        <Icons targets={groups.guideOnly} />
        <strong>{t('overview.guideNeeded', { count: groups.guideOnly.length })}</strong>
        <p class="dim">{names(groups.guideOnly)}</p>
        <button type="button" onClick={() => controller.targets.showByState()}>
          {t('overview.handle')}
        </button>
      </li>,
    );
  }
  // With nothing to show but a failure said above, the section is left out
  // rather than saying that all is clear.
  if (!cards.length && somethingFailed(state)) return null;
  return (
    <section class="overview-section" data-testid="pending">
      <h2>{t('overview.pending')}</h2>
      {cards.length ? (
        <ul class="cards">{cards}</ul>
      ) : (
        <div class="notice" data-testid="all-clear">
          <strong>{t('overview.allClear')}</strong>
          <p class="dim">{t('overview.allClearHint')}</p>
        </div>
      )}
    </section>
  );
}

function QuickLaunch({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const { launchable } = groupsOf(state);
  const terminal = state.terminals.find((x) => x.id === state.terminalId);
  return (
    <section class="overview-section" data-testid="quick-launch">
      <h2>{t('overview.quickLaunch')}</h2>
      {launchable.length === 0 ? (
        <div class="notice" data-testid="quick-launch-empty">
          <strong>{t('overview.noConfigured')}</strong>
          <p class="dim">{t('overview.noConfiguredHint')}</p>
          <button type="button" onClick={() => controller.targets.showByState()}>
            {t('overview.handle')}
          </button>
        </div>
      ) : (
        <ul class="quick-list">
          {launchable.map((target) => (
            <li key={target.id} data-testid={`quick-${target.id}`}>
              <TargetIcon target={target} />
              <span>
                <strong>{t(target.label_key)}</strong>
                <span class="dim">
                  {mechanism(target) === 'cli'
                    ? t('overview.launchIn', { name: terminal ? terminalName(terminal) : '—' })
                    : t('overview.nativeApp')}
                </span>
              </span>
              <TargetActions controller={controller} target={target} place="quick" />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** The daily spend as a line and area, with a tooltip for the hovered or focused day. */
function TrendChart({ controller, overview }: { controller: Controller; overview: AccountOverview }) {
  const money = moneyFormat(controller);
  const chart = trendChart(overview.trend ?? []);
  const [selected, setSelected] = useState<number | null>(null);
  const { points } = chart;
  if (points.length === 0) return null;
  const first = points[0]!;
  const last = points[points.length - 1]!;
  const peakDay = points[chart.peakIndex]!;
  const line = points.map((p) => `${p.x},${p.y}`).join(' ');
  const area = `${first.x},122 ${line} ${last.x},122`;
  const summary = t('overview.spendTrendSummary', {
    start: formatShortDate(first.date),
    end: formatShortDate(last.date),
    amount: money(peakDay.spend),
    date: formatShortDate(peakDay.date),
  });
  const columnWidth = CHART.width / points.length;
  const shown = selected === null ? null : points[selected];
  const tip = shown ? `${formatShortDate(shown.date)} · ${money(shown.spend)}` : '';
  const tipWidth = 120;
  const tipX = shown ? Math.min(Math.max(shown.x - tipWidth / 2, 0), CHART.width - tipWidth) : 0;
  const tipY = shown ? (shown.y < 40 ? shown.y + 8 : shown.y - 34) : 0;
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const at = selected ?? points.length - 1;
    setSelected(Math.min(points.length - 1, Math.max(0, at + (e.key === 'ArrowLeft' ? -1 : 1))));
  };
  // The column under the pointer, in the drawing's own units.
  const onMove = (e: MouseEvent) => {
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    if (box.width <= 0) return;
    const x = ((e.clientX - box.left) / box.width) * CHART.width;
    setSelected(Math.min(points.length - 1, Math.max(0, Math.floor(x / columnWidth))));
  };
  return (
    <figure class="trend" data-testid="trend-chart">
      <div
        class="trend-plot"
        role="slider"
        tabIndex={0}
        aria-label={summary}
        aria-valuemin={0}
        aria-valuemax={points.length - 1}
        aria-valuenow={selected ?? points.length - 1}
        aria-valuetext={tip || undefined}
        onFocus={() => setSelected(points.length - 1)}
        onBlur={() => setSelected(null)}
        onKeyDown={onKey}
        onMouseMove={onMove}
        onMouseLeave={() => setSelected(null)}
      >
        <svg viewBox={`0 0 ${CHART.width} ${CHART.height}`} aria-hidden="true">
          <polygon class="trend-area" points={area} />
          <polyline class="trend-line" points={line} data-testid="trend-line" />
          {shown && (
            <g class="trend-tip" data-testid="trend-tip">
              <circle cx={shown.x} cy={shown.y} r={3} />
              <rect x={tipX} y={tipY} width={tipWidth} height={24} rx={6} />
              <text x={tipX + tipWidth / 2} y={tipY + 16} text-anchor="middle">
                {tip}
              </text>
            </g>
          )}
        </svg>
      </div>
      <span class="visually-hidden" aria-live="polite">
        {tip}
      </span>
      <figcaption class="trend-axis">
        <span>{formatShortDate(first.date)}</span>
        <span>{t('overview.spendTrendPeak', { amount: money(peakDay.spend) })}</span>
        <span>{formatShortDate(last.date)}</span>
      </figcaption>
    </figure>
  );
}

function Usage({ controller }: { controller: Controller }) {
  const usage = controller.store.state.usage;
  const money = moneyFormat(controller);
  let body: preact.ComponentChildren;
  if (usage.kind !== 'ready') {
    body = {
      loading: <div class="skeleton block" data-testid="usage-loading" />,
      expired: <p>{t('auth.sessionExpired')}</p>,
      unavailable: <p>{t('overview.usageUnavailable')}</p>,
      empty: <p data-testid="usage-empty">{t('overview.usageEmpty')}</p>,
    }[usage.kind];
  } else {
    const o = usage.overview;
    const total = o.totals?.spend_usd ?? 0;
    const models = o.top_models ?? [];
    const recent = o.recent ?? [];
    body = (
      <>
        <div class="figures" data-testid="usage-figures">
          <div class="figure">
            <span class="dim">{t('overview.spend')}</span>
            <strong>{money(total)}</strong>
          </div>
          <div class="figure">
            <span class="dim">{t('overview.requests')}</span>
            <strong>{formatCompact(o.totals?.requests ?? 0)}</strong>
          </div>
          <div class="figure">
            <span class="dim">{t('overview.tokens')}</span>
            <strong>{formatCompact(o.totals?.tokens ?? 0)}</strong>
          </div>
        </div>
        <h3>{t('overview.spendTrend')}</h3>
        <TrendChart controller={controller} overview={o} />
        <div class="usage-columns">
          <div>
            <h3>{t('overview.topModels')}</h3>
            {models.length === 0 ? (
              <p class="dim">{t('overview.noModelUsage')}</p>
            ) : (
              <ul class="models">
                {models.map((m) => (
                  <li key={m.name}>
                    <span>{m.name}</span>
                    <span>{money(m.spend_usd ?? 0)}</span>
                    <span class="share">
                      <span style={{ width: `${share(m.spend_usd ?? 0, total)}%` }} />
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </div>
          <div>
            <h3>{t('overview.recentCalls')}</h3>
            {recent.length === 0 ? (
              <p class="dim">{t('overview.noRecentCalls')}</p>
            ) : (
              <ul class="calls">
                {recent.map((c, i) => (
                  <li key={i}>
                    <span>{c.model}</span>
                    <span class="dim">
                      {c.created_at === undefined ? '' : new Date(c.created_at * 1000).toLocaleString()}
                    </span>
                    <span>
                      {formatCompact((c.prompt_tokens ?? 0) + (c.completion_tokens ?? 0))} {t('overview.tokensUnit')}
                    </span>
                    <span>{c.latency_ms === undefined ? '' : formatLatency(c.latency_ms)}</span>
                    <span>{money(c.spend_usd ?? 0)}</span>
                  </li>
                ))}
              </ul>
            )}
          </div>
        </div>
      </>
    );
  }
  return (
    <section class="overview-section" data-testid="usage">
      <h2>{t('overview.usage')}</h2>
      {body}
    </section>
  );
}

/** The connect-all run's dialog, open while a run exists. */
export function ConnectAllDialog({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const batch = state.batch;
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') controller.targets.closeBatch();
    };
    document.addEventListener('keydown', key);
    return () => document.removeEventListener('keydown', key);
  }, [controller]);
  if (!batch) return null;
  const listed = new Map(state.targets.map((x) => [x.id, x]));
  const rows = batch.ids.flatMap((id) => listed.get(id) ?? []);
  const failed = rows.filter((x) => batch.status[x.id] === 'failed');
  return (
    <div class="dialog-backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="batch-title" data-testid="batch-dialog">
        <h2 id="batch-title">{t('batch.title', { count: batch.ids.length })}</h2>
        <p class="dim">{t('batch.body')}</p>
        <ul class="batch-rows">
          {rows.map((x) => {
            const status = batch.status[x.id];
            return (
              <li key={x.id} data-testid={`batch-${x.id}`} data-status={status}>
                <TargetIcon target={x} dot={false} />
                <span>{t(x.label_key)}</span>
                <span class="batch-status">
                  {status === 'waiting' && t('batch.waiting')}
                  {status === 'busy' && <span class="spinner" aria-hidden="true" />}
                  {status === 'ok' && `✓ ${t('batch.connected')}`}
                  {status === 'failed' && `✕ ${t('batch.failed')}`}
                </span>
              </li>
            );
          })}
        </ul>
        {batch.running ? (
          <p data-testid="batch-running">{t('batch.running')}</p>
        ) : (
          failed.length > 0 && (
            <div class="error" data-testid="batch-failed">
              <p>{t('batch.failedSummary', { count: failed.length, names: names(failed) })}</p>
              <button type="button" onClick={() => diagnoseFromCard(controller, failed[0]!.id)}>
                {t('action.diagnose')}
              </button>
            </div>
          )
        )}
        <div class="dialog-actions">
          <button
            type="button"
            class="primary"
            data-testid="batch-done"
            disabled={batch.running}
            onClick={() => controller.targets.closeBatch()}
          >
            {t('batch.done')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The first view after sign-in: figures, what needs attention, usage and quick launch. */
export function Overview({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const refresh = state.refresh === 'idle' && state.targetLoad === 'loading' ? 'refreshing' : state.refresh;
  const groups = groupsOf(state);
  return (
    <>
      <div class="view-head">
        <p class="dim">{t('overview.subtitle')}</p>
        <button type="button" data-testid="rescan" data-state={refresh} onClick={() => controller.polling.rescan()}>
          {refresh === 'refreshing' && <span class="spinner" aria-hidden="true" />}
          {t(RESCAN_LABELS[refresh])}
        </button>
      </div>
      <ServiceCard controller={controller} />
      {/* The balance's card says more when the balance is what failed. */}
      {refresh === 'failed' && state.service.kind === 'ok' && (
        <p class="error" role="alert" data-testid="rescan-failed">
          {t('overview.refreshFailed')}
        </p>
      )}
      <div class="figures" data-testid="overview-figures">
        <div class="figure">
          <span class="dim">{t('overview.connections')}</span>
          <strong data-testid="figure-connections">
            {t('overview.connectionValue', { count: connectedCount(state) })}
          </strong>
        </div>
        <div class="figure">
          <span class="dim">{t('overview.balance')}</span>
          <strong data-testid="figure-balance">{balanceText(state)}</strong>
        </div>
        <div class="figure">
          <span class="dim">{t('overview.pending')}</span>
          <strong data-testid="figure-pending">
            {pendingCount(groups, state.updateOffer !== null, state.service.kind !== 'ok')}
          </strong>
        </div>
      </div>
      <Usage controller={controller} />
      <Pending controller={controller} />
      <QuickLaunch controller={controller} />
    </>
  );
}
