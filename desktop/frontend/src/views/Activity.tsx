import type { Controller } from '../app/controller';
import { formatClock, formatDayHeading, language, t } from '../i18n';
import { filterActivity, groupByDay } from '../state/activity';
import { FILTERS } from '../state/state';
import { targetMark } from '../state/targets';

const FILTER_LABELS = { all: 'activity.filterAll', ok: 'activity.filterOk', bad: 'activity.filterBad' } as const;

/** The session's journal, newest first, grouped into days. */
export function Activity({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const locale = language();
  const groups = groupByDay(filterActivity(state.activity, state.activityFilter), (time) =>
    formatDayHeading(time, locale),
  );
  const listed = new Map(state.targets.map((x) => [x.id, x]));
  const openTarget = (id: string) => {
    controller.store.dispatch({ type: 'select', id });
    controller.store.dispatch({ type: 'view', view: 'tools' });
  };
  return (
    <>
      <p class="dim">{t('activity.subtitle')}</p>
      <div class="toolbar">
        <div class="filters" role="group" aria-label={t('activity.filter')}>
          {FILTERS.map((filter) => (
            <button
              key={filter}
              type="button"
              data-testid={`filter-${filter}`}
              aria-pressed={state.activityFilter === filter}
              onClick={() => controller.store.dispatch({ type: 'activity_filter', filter })}
            >
              {t(FILTER_LABELS[filter])}
            </button>
          ))}
        </div>
        {state.activity.length > 0 && (
          <button
            type="button"
            data-testid="activity-clear"
            onClick={() => controller.store.dispatch({ type: 'activity_clear' })}
          >
            {t('activity.clear')}
          </button>
        )}
      </div>
      {groups.length === 0 ? (
        <p data-testid="activity-empty">{t(state.activity.length > 0 ? 'activity.noMatch' : 'activity.empty')}</p>
      ) : (
        groups.map((group, i) => (
          <section key={`${i}-${group.day}`} class="day" data-testid="activity-day">
            <h2>
              <span data-testid="day-heading">{group.day}</span> <span class="count">{group.entries.length}</span>
            </h2>
            <ul class="activity">
              {group.entries.map((entry) => {
                const target = entry.targetId === undefined ? undefined : listed.get(entry.targetId);
                const name = target ? t(target.label_key) : '';
                return (
                  <li key={entry.id} data-tone={entry.tone} data-testid="activity-entry">
                    <time dateTime={entry.time}>{formatClock(entry.time, locale)}</time>
                    {target ? (
                      <button
                        type="button"
                        class="target-chip"
                        data-testid="activity-target"
                        aria-label={t('activity.openTarget', { name })}
                        onClick={() => openTarget(target.id)}
                      >
                        <span class="icon" aria-hidden="true">
                          {targetMark(target.id, name)}
                        </span>{' '}
                        {name}
                      </button>
                    ) : (
                      <span class="target-chip" data-testid="activity-app">
                        {t('activity.app')}
                      </span>
                    )}
                    <span data-testid="activity-message">{t(entry.key, entry.values)}</span>
                  </li>
                );
              })}
            </ul>
          </section>
        ))
      )}
    </>
  );
}
