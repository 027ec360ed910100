import type { Controller } from '../app/controller';
import { t } from '../i18n';
import type { View } from '../state/state';
import { Activity } from './Activity';
import { ChatPanel } from './Diagnose';
import { Deferred, LazyComponent } from './lazy';
import { Overview } from './Overview';
import { Settings } from './Settings';
import { Tools } from './Tools';

// The benchmark view's code (its form, tables and styles) is fetched when the
// view is first shown.
const BENCHMARK = new LazyComponent(() => import('./Benchmark').then((m) => m.Benchmark));

// The five views' frames: each view's heading above its content.
const TITLES: Readonly<Record<View, string>> = {
  overview: 'overview.title',
  tools: 'rail.label',
  benchmark: 'benchmark.title',
  activity: 'activity.title',
  settings: 'settings.title',
};

export function ViewShell({ view, hidden, controller }: { view: View; hidden: boolean; controller: Controller }) {
  return (
    <section class={`view view-${view}`} data-testid={`view-${view}`} hidden={hidden}>
      <h1>{t(TITLES[view])}</h1>
      {view === 'overview' && <Overview controller={controller} />}
      {view === 'tools' && (controller.store.state.diagnosis.chat ? <ChatPanel /> : <Tools controller={controller} />)}
      {view === 'benchmark' && <Deferred code={BENCHMARK} props={{ controller }} />}
      {view === 'activity' && <Activity controller={controller} />}
      {view === 'settings' && controller.store.state.auth.kind === 'signed_in' && (
        <Settings controller={controller} account={controller.store.state.auth.account} />
      )}
    </section>
  );
}
