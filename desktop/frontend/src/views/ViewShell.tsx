import type { Controller } from '../app/controller';
import { t } from '../i18n';
import type { View } from '../state/state';
import { Activity } from './Activity';
import { Benchmark } from './Benchmark';
import { Settings } from './Settings';

// The five views' frames. The overview and tools content arrives with their
// own work; the rescan button and the tools search field are here because the
// shell's refresh and shortcuts reach them.

// Each view's heading.
const TITLES: Readonly<Record<View, string>> = {
  overview: 'overview.title',
  tools: 'rail.label',
  benchmark: 'benchmark.title',
  activity: 'activity.title',
  settings: 'settings.title',
};

function TargetList({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const reload = () => void controller.polling.loadTargets(false);
  if (state.targetLoad === 'failed') {
    return (
      <div class="notice" role="alert" data-testid="targets-failed">
        <p>{t('app.targetsFailed')}</p>
        <button type="button" data-testid="targets-retry" onClick={reload}>
          {t('app.retry')}
        </button>
      </div>
    );
  }
  if (state.targetLoad === 'ready' && state.targets.length === 0) {
    return (
      <div class="notice" data-testid="targets-empty">
        <p>{t('rail.emptyCatalog')}</p>
        <p class="dim">{t('rail.emptyCatalogHint')}</p>
        <button type="button" data-testid="targets-retry" onClick={reload}>
          {t('rail.refresh')}
        </button>
      </div>
    );
  }
  return (
    <ul class="targets" data-testid="target-list">
      {state.targets.map((target) => (
        <li key={target.id}>
          <button
            type="button"
            aria-pressed={state.selectedId === target.id}
            onClick={() => controller.store.dispatch({ type: 'select', id: target.id })}
          >
            {t(target.label_key)}
          </button>
        </li>
      ))}
    </ul>
  );
}

function Tools({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const loading = state.targetLoad === 'loading';
  return (
    <>
      <div class="row">
        <input
          id="rail-search"
          type="search"
          placeholder={t('rail.search')}
          value={state.query}
          onInput={(e) => controller.store.dispatch({ type: 'query', query: (e.target as HTMLInputElement).value })}
        />
        <button
          type="button"
          data-testid="targets-refresh"
          disabled={loading}
          onClick={() => void controller.polling.loadTargets(false)}
        >
          {loading && <span class="spinner" aria-hidden="true" />}
          {t('rail.refresh')}
        </button>
      </div>
      <TargetList controller={controller} />
    </>
  );
}

const RESCAN_LABELS = {
  idle: 'overview.rescan',
  refreshing: 'overview.refreshing',
  refreshed: 'overview.refreshed',
  failed: 'overview.rescan',
} as const;

function Overview({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const refresh = state.refresh === 'idle' && state.targetLoad === 'loading' ? 'refreshing' : state.refresh;
  return (
    <>
      <button type="button" data-testid="rescan" data-state={refresh} onClick={() => controller.polling.rescan()}>
        {refresh === 'refreshing' && <span class="spinner" aria-hidden="true" />}
        {t(RESCAN_LABELS[refresh])}
      </button>
      {refresh === 'failed' && (
        <p class="error" role="alert" data-testid="rescan-failed">
          {t('overview.refreshFailed')}
        </p>
      )}
    </>
  );
}

export function ViewShell({ view, hidden, controller }: { view: View; hidden: boolean; controller: Controller }) {
  return (
    <section class="view" data-testid={`view-${view}`} hidden={hidden}>
      <h1>{t(TITLES[view])}</h1>
      {view === 'overview' && <Overview controller={controller} />}
      {view === 'tools' && <Tools controller={controller} />}
      {view === 'benchmark' && <Benchmark controller={controller} />}
      {view === 'activity' && <Activity controller={controller} />}
      {view === 'settings' && controller.store.state.auth.kind === 'signed_in' && (
        <Settings controller={controller} account={controller.store.state.auth.account} />
      )}
    </section>
  );
}
