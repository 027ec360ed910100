import type { Controller } from '../app/controller';
import { t } from '../i18n';
import { FILTERS, type View } from '../state/state';

// The five views' frames. Their content arrives with the views' own work;
// the rescan button, the tools search field and the activity filter are here
// because the shell's refresh, shortcuts and page address reach them.

function Tools({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  return (
    <>
      <input
        id="rail-search"
        type="search"
        placeholder={t('rail.search')}
        value={state.query}
        onInput={(e) => controller.store.dispatch({ type: 'query', query: (e.target as HTMLInputElement).value })}
      />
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
    </>
  );
}

function Activity({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const shown = state.activity.filter((e) => state.activityFilter === 'all' || e.tone === state.activityFilter);
  const labels = { all: 'activity.filterAll', ok: 'activity.filterOk', bad: 'activity.filterBad' } as const;
  return (
    <>
      <div class="filters" role="group">
        {FILTERS.map((filter) => (
          <button
            key={filter}
            type="button"
            data-testid={`filter-${filter}`}
            aria-pressed={state.activityFilter === filter}
            onClick={() => controller.store.dispatch({ type: 'activity_filter', filter })}
          >
            {t(labels[filter])}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p>{t('activity.empty')}</p>
      ) : (
        <ul class="activity">
          {shown.map((entry) => (
            <li key={entry.id} data-tone={entry.tone}>
              {t(entry.key, entry.values)}
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

function Overview({ controller }: { controller: Controller }) {
  const loading = controller.store.state.targetLoad === 'loading';
  const refresh = controller.side.refresh === 'idle' && loading ? 'refreshing' : controller.side.refresh;
  const label = { idle: 'overview.rescan', refreshing: 'overview.refreshing', refreshed: 'overview.refreshed' }[refresh];
  return (
    <button type="button" data-testid="rescan" data-state={refresh} onClick={() => controller.rescan()}>
      {t(label)}
    </button>
  );
}

export function ViewShell({ view, hidden, controller }: { view: View; hidden: boolean; controller: Controller }) {
  return (
    <section class="view" data-testid={`view-${view}`} hidden={hidden}>
      <h1>{t(`${view}.title`)}</h1>
      {view === 'overview' && <Overview controller={controller} />}
      {view === 'tools' && <Tools controller={controller} />}
      {view === 'activity' && <Activity controller={controller} />}
    </section>
  );
}
