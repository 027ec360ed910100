import type { Controller } from '../app/controller';
import { t } from '../i18n';
import type { View } from '../state/state';
import { Activity } from './Activity';
import { Settings } from './Settings';

// The five views' frames. The overview and tools content arrives with their
// own work; the rescan button and the tools search field are here because the
// shell's refresh and shortcuts reach them.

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
      {view === 'settings' && controller.store.state.auth.kind === 'signed_in' && (
        <Settings controller={controller} account={controller.store.state.auth.account} />
      )}
    </section>
  );
}
