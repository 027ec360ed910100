import { Component } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { Controller } from '../app/controller';
import { targetLink } from '../bridge/links';
import type { Language, ProtocolFamily } from '../bridge/sets';
import type { TargetRow } from '../bridge/validators';
import { formatClock, language, messageFor, t } from '../i18n';
import { gatewayUrl } from '../state/gateway';
import type { AppState } from '../state/state';
import {
  type Category,
  category,
  categoryKey,
  descriptionKey,
  detailTarget,
  emphasis,
  groupTargets,
  isConfigured,
  knownTarget,
  listedTargets,
  type Mechanism,
  mechanism,
  NEW_TARGETS,
  shownLink,
  stateLabelKey,
  type TargetState,
  targetMark,
  targetState,
  WEB_AGENT_ADDRESSES,
} from '../state/targets';
import { DiagnosticsReport } from './Diagnose';
import { TargetActions } from './TargetActions';
import { terminalName } from './TerminalPicker';

/**
 * A target's icon: its mark, with a dot in the colour of its state when one is
 * given. A plain function, so that the list's rows build it without a
 * component of its own each.
 */
function iconOf(target: TargetRow, name: string, state?: TargetState) {
  return (
    <span class="target-icon" data-category={category(target)} data-state={state} aria-hidden="true">
      {targetMark(target.id, name)}
    </span>
  );
}

/** A target's icon: its mark, with a dot in the colour of its state. */
export function TargetIcon({ target, dot = true }: { target: TargetRow; dot?: boolean }) {
  return iconOf(target, t(target.label_key), dot ? targetState(target) : undefined);
}

interface RowProps {
  target: TargetRow;
  /** Whether the short category label shows. */
  short: boolean;
  /** Whether the detail pane shows this target. */
  shown: boolean;
  favorite: boolean;
  query: string;
  /** The language of the texts: a row is drawn again when it changes. */
  language: Language;
}

/**
 * One target of the list. A row is drawn again only when what it shows
 * changes, so that a change elsewhere on the page (a poll's answer, the
 * selection, one favourite) does not rebuild the whole list. Its buttons have
 * no handlers of their own: the list's one click handler finds the row.
 */
class Row extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const now = this.props;
    return (
      next.target !== now.target ||
      next.short !== now.short ||
      next.shown !== now.shown ||
      next.favorite !== now.favorite ||
      next.query !== now.query ||
      next.language !== now.language
    );
  }

  override render({ target, short, shown, favorite, query }: RowProps) {
    const name = t(target.label_key);
    const state = targetState(target);
    const comingSoon = state === 'coming_soon';
    const parts = emphasis(name, query);
    const favoriteLabel = t(favorite ? 'rail.favorite.remove' : 'rail.favorite.add', { name });
    return (
      <li class="target-row" data-testid={`target-${target.id}`} data-id={target.id} aria-current={shown}>
        <button type="button" class="target-select">
          {iconOf(target, name, state)}
          {parts ? (
            <span class="target-name">
              {parts[0]}
              <mark>{parts[1]}</mark>
              {parts[2]}
            </span>
          ) : (
            <span class="target-name">{name}</span>
          )}
          {NEW_TARGETS.includes(target.id) && <span class="badge new">{t('targets.newBadge')}</span>}
          {comingSoon && <span class="pill">{t('status.comingSoon')}</span>}
          {short && !comingSoon && <span class="dim short">{t(shortCategoryKey(category(target)))}</span>}
        </button>
        <button
          type="button"
          class="favorite"
          data-testid={`favorite-${target.id}`}
          aria-pressed={favorite}
          aria-label={favoriteLabel}
          title={favoriteLabel}
        >
          {favorite ? '★' : '☆'}
        </button>
      </li>
    );
  }
}

/** A click on a row's name selects its target; one on its star marks or unmarks it as a favourite. */
function clickInList(controller: Controller, event: MouseEvent): void {
  const button = (event.target as Element).closest('button');
  const id = button?.closest<HTMLElement>('.target-row')?.dataset.id;
  if (!button || id === undefined) return;
  if (button.classList.contains('favorite')) controller.targets.toggleFavorite(id);
  else controller.store.dispatch({ type: 'select', id });
}

const SKELETON_GROUPS = [6, 4, 4];

/**
 * Invisible text in each type style of the rows and the detail that the page
 * has not drawn yet (sizes, weights, the monospace face, the star glyphs):
 * the browser looks their fonts up while the list is on its way instead of in
 * the first layout after it arrives.
 */
function TypePrimer() {
  return (
    <div class="type-primer" aria-hidden="true">
      <div class="target-group">
        <h3>A</h3>
      </div>
      <div class="detail-header">
        <h2>A</h2>
      </div>
      <div class="detail-section">
        <h3>A</h3>
      </div>
      <span class="target-icon">A</span>
      <span class="pill">A</span>
      <span class="chip">A</span>
      <code>A</code>
      <span>★☆</span>
    </div>
  );
}

function Skeleton() {
  return (
    <div data-testid="target-skeleton" aria-busy="true">
      <TypePrimer />
      {SKELETON_GROUPS.map((n, g) => (
        <div class="target-group" key={g}>
          <div class="skeleton skeleton-heading" />
          {Array.from({ length: n }, (_, i) => (
            <div class="skeleton skeleton-row" key={i} />
          ))}
        </div>
      ))}
    </div>
  );
}

/** The list's groups: the targets that match the search, grouped as chosen. */
function shownGroups(state: AppState) {
  return groupTargets(state.targets, state.query, state.grouping, state.favorites, (key) => t(key));
}

function TargetList({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  if (state.targets.length === 0) {
    if (state.targetLoad !== 'ready') return <Skeleton />;
    return (
      <div class="notice" data-testid="targets-empty">
        <p>{t('rail.emptyCatalog')}</p>
        <p class="dim">{t('rail.emptyCatalogHint')}</p>
        <button type="button" data-testid="targets-retry" onClick={() => void controller.polling.loadTargets(false)}>
          {t('rail.refresh')}
        </button>
      </div>
    );
  }
  const groups = shownGroups(state);
  const shownId = detailTarget(listedTargets(groups), state.selectedId)?.id;
  if (groups.length === 0) {
    return (
      <div class="notice" data-testid="targets-no-match">
        <p>{t('rail.noMatch', { query: state.query })}</p>
        <button type="button" onClick={() => controller.store.dispatch({ type: 'query', query: '' })}>
          {t('rail.searchClear')}
        </button>
      </div>
    );
  }
  return (
    // biome-ignore lint/a11y/noStaticElementInteractions: the rows' own buttons take the clicks and keys; the list only hears them
    // biome-ignore lint/a11y/useKeyWithClickEvents: a button's Enter and Space reach the list as its click
    <div data-testid="target-list" onClick={(e) => clickInList(controller, e)}>
      {groups.map((group) => (
        <section class="target-group" key={group.key} data-testid={`group-${group.key}`}>
          <h3>
            {t(group.heading)} <span class="dim">{group.targets.length}</span>
          </h3>
          <ul>
            {group.targets.map((target) => (
              <Row
                key={target.id}
                target={target}
                short={state.grouping === 'state' || group.key === 'favorite'}
                shown={target.id === shownId}
                favorite={state.favorites.includes(target.id)}
                query={state.query}
                language={state.language}
              />
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

function Rail({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const loading = state.targetLoad === 'loading';
  const grouping = (value: 'category' | 'state') => controller.store.dispatch({ type: 'grouping', grouping: value });
  return (
    <div class="tool-rail">
      <div class="row">
        <input
          id="rail-search"
          type="search"
          placeholder={t('rail.search')}
          aria-label={t('rail.search')}
          value={state.query}
          onInput={(e) => controller.store.dispatch({ type: 'query', query: (e.target as HTMLInputElement).value })}
        />
        <button
          type="button"
          data-testid="targets-refresh"
          disabled={loading}
          aria-label={t('rail.refresh')}
          onClick={() => void controller.polling.loadTargets(false)}
        >
          {loading ? <span class="spinner" aria-hidden="true" /> : '↻'}
        </button>
      </div>
      <div class="switch" role="group">
        <button
          type="button"
          data-testid="group-by-category"
          aria-pressed={state.grouping === 'category'}
          onClick={() => grouping('category')}
        >
          {t('rail.groupByCategory')}
        </button>
        <button
          type="button"
          data-testid="group-by-state"
          aria-pressed={state.grouping === 'state'}
          onClick={() => grouping('state')}
        >
          {t('rail.groupByState')}
        </button>
      </div>
      <TargetList controller={controller} />
    </div>
  );
}

function ConfigRow({ label, children }: { label: string; children: preact.ComponentChildren }) {
  return (
    <div class="config-row">
      <dt>{t(label)}</dt>
      <dd>{children}</dd>
    </div>
  );
}

function Configuration({ controller, target }: { controller: Controller; target: TargetRow }) {
  const state = controller.store.state;
  const m = mechanism(target);
  const action = target.action;
  const known = knownTarget(target.id);
  const account = state.auth.kind === 'signed_in' ? state.auth.account : null;
  const terminal = state.terminals.find((x) => x.id === state.terminalId);
  return (
    <section class="detail-section" data-testid="detail-configuration">
      <h3>{t('detail.configuration')}</h3>
      <dl>
        {m === 'cli' && (
          <>
            <ConfigRow label="config.terminal">
              {terminal ? terminalName(terminal) : messageFor('terminal_missing')}
            </ConfigRow>
            <ConfigRow label="config.credentials">{t('config.credentialsCli')}</ConfigRow>
          </>
        )}
        {m === 'web_agent' && action?.kind === 'web_agent' && (
          <>
            <ConfigRow label="config.webAddress">
              <code>{WEB_AGENT_ADDRESSES[action.agent]}</code>
            </ConfigRow>
            <ConfigRow label="config.credentials">{t('config.credentialsWebAgent')}</ConfigRow>
          </>
        )}
        {m === 'handoff' && (
          <>
            <ConfigRow label="config.handoffAddress">{t('config.handoffAddressValue')}</ConfigRow>
            <ConfigRow label="config.handoffGrant">{t('config.handoffGrantValue')}</ConfigRow>
            <ConfigRow label="config.handoffStore">{t('config.handoffStoreVscode')}</ConfigRow>
          </>
        )}
        {m === 'deep_link' && (
          <>
            <ConfigRow label="config.importScheme">
              <code>
                {action?.kind === 'provider_import' && action.client === 'chatbox'
                  ? 'chatbox://provider/import'
                  : t('config.importSchemeValue')}
              </code>
            </ConfigRow>
            <ConfigRow label="config.grantLifetime">{t('config.grantLifetimeValue')}</ConfigRow>
          </>
        )}
        {m === 'guide' && action?.kind === 'guide' && (
          <ConfigRow label="config.guide">
            <code>{(targetLink('guide', action.slug) ?? '').replace(/^https:\/\//, '')}</code>
          </ConfigRow>
        )}
        {known && (
          <ConfigRow label={known.official === 'source' ? 'config.officialSource' : 'config.officialDownload'}>
            <code data-testid="official-link">{shownLink(targetLink('official', target.id) ?? '')}</code>
            <TargetActions controller={controller} target={target} place="official" />
          </ConfigRow>
        )}
        {m !== 'handoff' && m !== 'deep_link' && (
          <ConfigRow label="config.baseUrl">
            <code data-testid="base-url">{gatewayUrl(account?.api_base) ?? '—'}</code>
            <button
              type="button"
              data-testid="copy-base-url"
              onClick={() => void controller.targets.copyBaseUrl(target)}
            >
              {t('config.copy')}
            </button>
          </ConfigRow>
        )}
        {target.protocol_family && (
          <ConfigRow label="config.protocol">{t(protocolKey(target.protocol_family))}</ConfigRow>
        )}
      </dl>
    </section>
  );
}

const flowKeys = (m: Mechanism) => [`flow.${m}.1`, `flow.${m}.2`, `flow.${m}.3`];
const shortCategoryKey = (c: Category) => `categoryShort.${c}`;
const protocolKey = (family: ProtocolFamily) => `protocol.${family}`;

function Detail({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const target = detailTarget(listedTargets(shownGroups(state)), state.selectedId);
  const pane = useRef<HTMLElement>(null);
  // The pane scrolls on its own: another target's detail shows from its top.
  // A pane just put in place is at its top already; setting its scroll would
  // lay the page out in the middle of the commit that shows the list.
  const shown = useRef<{ pane: HTMLElement | null; id?: string }>({ pane: null });
  const shownId = target?.id;
  useLayoutEffect(() => {
    const el = pane.current;
    if (el && el === shown.current.pane && shownId !== shown.current.id) el.scrollTop = 0;
    shown.current = { pane: el, id: shownId };
  }, [shownId]);
  if (!target) {
    if (state.targetLoad !== 'ready') return <div class="detail skeleton-detail" data-testid="detail-placeholder" />;
    return (
      <div class="detail notice" data-testid="detail-empty">
        {t(state.targets.length === 0 ? 'detail.emptyCatalog' : 'detail.empty')}
      </div>
    );
  }
  const m = mechanism(target);
  const s = targetState(target);
  const configured = isConfigured(target);
  const locale = language();
  const entries = state.activity.filter((e) => e.targetId === target.id);
  return (
    <article class="detail" ref={pane} data-testid="target-detail" data-target={target.id}>
      <header class="detail-header">
        <TargetIcon target={target} dot={false} />
        <div>
          <h2>{t(target.label_key)}</h2>
          <p class="dim">{t(descriptionKey(target))}</p>
          <ul class="chips">
            <li class="chip">{t(categoryKey(category(target)))}</li>
            <li class="chip" data-testid="detail-mechanism">
              {t(`detail.mechanism.${m}`)}
            </li>
          </ul>
        </div>
        <span class="badge" data-state={s} data-testid="detail-state">
          {t(stateLabelKey(s))}
        </span>
      </header>
      <TargetActions controller={controller} target={target} place="detail" />
      <DiagnosticsReport target={target} controller={controller} />
      <section class="detail-section">
        <h3>{t('detail.method')}</h3>
        <ol class="steps" data-configured={configured}>
          {flowKeys(m).map((key, i) => (
            <li key={key}>
              <span class="step-number">0{i + 1}</span>
              {t(key)}
            </li>
          ))}
        </ol>
      </section>
      {m !== 'unsupported' && m !== 'coming_soon' && m !== 'other_platform' && (
        <Configuration controller={controller} target={target} />
      )}
      <section class="detail-section" data-testid="detail-activity">
        <h3>{t('detail.activity')}</h3>
        {entries.length === 0 ? (
          <p class="dim">{t('detail.noActivity')}</p>
        ) : (
          <ul class="activity">
            {entries.map((e) => (
              <li key={e.id} data-tone={e.tone}>
                <time>{formatClock(e.time, locale)}</time> {t(e.key, e.values)}
              </li>
            ))}
          </ul>
        )}
      </section>
    </article>
  );
}

/** The tools view: the searchable, grouped list and the selected target's detail. */
export function Tools({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  if (state.targetLoad === 'failed') {
    return (
      <div class="notice" role="alert" data-testid="targets-failed">
        <p>{t('app.targetsFailed')}</p>
        <button type="button" data-testid="targets-retry" onClick={() => void controller.polling.loadTargets(false)}>
          {t('app.retry')}
        </button>
      </div>
    );
  }
  return (
    <div class="tools">
      <Rail controller={controller} />
      <Detail controller={controller} />
    </div>
  );
}
