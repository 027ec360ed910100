import type { Controller } from '../app/controller';
import { useController } from '../app/useController';
import type { TargetRow } from '../bridge/validators';
import { failureText, t } from '../i18n';
import {
  hasPrimaryAction,
  isBusy,
  isConfigured,
  isMissing,
  isReadyToLaunch,
  missingHint,
  primaryLabel,
} from '../state/actions';

/**
 * A target's action row: open, the primary action, diagnose, and the lines
 * that say what is pending or what failed. Every button is disabled while
 * an operation of the target runs.
 */
/**
 * Where a target's actions are shown: the detail pane's action row, a
 * quick-launch row of the overview, or the open button of the official link.
 */
export type ActionPlace = 'detail' | 'quick' | 'official';

export function TargetActions({
  target,
  controller,
  place = 'detail',
}: {
  target: TargetRow;
  controller?: Controller;
  place?: ActionPlace;
}) {
  if (place === 'official') return <OfficialLinkButton target={target} controller={controller} />;
  if (place === 'quick') return <QuickAction target={target} controller={controller} />;
  return <ActionRow target={target} controller={controller} />;
}

/** A quick-launch row's one button: open when ready, else the primary action. */
function QuickAction({ target, controller }: { target: TargetRow; controller?: Controller }) {
  const c = useController(controller);
  const op = c.store.state.operations[target.id];
  const busy = isBusy(op);
  if (isReadyToLaunch(target)) {
    return (
      <button type="button" data-testid="quick-open" disabled={busy} onClick={() => void c.actions.open(target)}>
        {t(op?.kind === 'opening' ? 'action.opening' : 'action.open')}
      </button>
    );
  }
  if (!hasPrimaryAction(target)) return null;
  return (
    <button type="button" data-testid="quick-primary" disabled={busy} onClick={() => void c.actions.primary(target)}>
      {busy && <span class="spinner" aria-hidden="true" />}
      {t(primaryLabel(target, op))}
    </button>
  );
}

function ActionRow({ target, controller }: { target: TargetRow; controller?: Controller }) {
  const c = useController(controller);
  const state = c.store.state;
  const op = state.operations[target.id];
  const busy = isBusy(op);
  const ready = isReadyToLaunch(target);
  const configured = isConfigured(target);
  const supported = target.support_state === 'supported';
  const missing = isMissing(target);
  const installing = op?.kind === 'installing';
  const loading = state.targetLoad === 'loading';

  let unavailable: string | null = null;
  if (!hasPrimaryAction(target) && !ready && !configured) {
    const reason = target.action?.kind === 'unsupported' ? target.action.reason : null;
    if (target.support_state !== 'unsupported') unavailable = 'template.body';
    else if (reason === 'coming_soon') unavailable = 'action.comingSoon';
    else if (reason === 'other_platform') unavailable = 'action.otherPlatform';
    else unavailable = 'action.unsupported';
  }

  return (
    <div class="target-actions" data-testid="target-actions" data-target={target.id} data-op={op?.kind ?? 'idle'}>
      <div class="row">
        {ready && (
          <button type="button" data-testid="action-open" disabled={busy} onClick={() => void c.actions.open(target)}>
            {t(op?.kind === 'opening' ? 'action.opening' : 'action.open')}
          </button>
        )}
        {hasPrimaryAction(target) && (
          <button
            type="button"
            class="primary"
            data-testid="action-primary"
            disabled={busy}
            onClick={() => void c.actions.primary(target)}
          >
            {busy && <span class="spinner" aria-hidden="true" />}
            {t(primaryLabel(target, op))}
          </button>
        )}
        {supported && target.installed === true && (
          <button
            type="button"
            data-testid="action-diagnose"
            disabled={busy}
            onClick={() => void c.diagnose.diagnose(target.id)}
          >
            {t(op?.kind === 'diagnosing' ? 'action.diagnosing' : 'action.diagnose')}
          </button>
        )}
      </div>
      {unavailable !== null && (
        <p class="dim" data-testid="action-unavailable">
          {t(unavailable)}
        </p>
      )}
      {target.action?.kind === 'cli' && state.projects.length === 0 && !busy && (
        <p class="dim" data-testid="action-project-hint">
          {t('project.addBeforeLaunch')}
        </p>
      )}
      {op?.kind === 'failed' ? (
        <p class="error" role="alert" data-testid="action-failure">
          {failureText(op)}
        </p>
      ) : (
        missing && (
          <div class="row" data-testid="action-missing">
            <span class="dim">{t(missingHint(target, installing, state.installsStarted.includes(target.id)))}</span>
            {installing ? (
              <button
                type="button"
                data-testid="action-cancel-wait"
                onClick={() => c.actions.cancelInstallWait(target.id)}
              >
                {t('action.cancelInstallWait')}
              </button>
            ) : (
              <button
                type="button"
                data-testid="action-rescan"
                disabled={busy || loading}
                onClick={() => void c.polling.loadTargets(false)}
              >
                {t(loading ? 'app.refreshing' : 'overview.rescan')}
              </button>
            )}
          </div>
        )
      )}
    </div>
  );
}

/** The open button beside a target's official link. */
export function OfficialLinkButton({ target, controller }: { target: TargetRow; controller?: Controller }) {
  const c = useController(controller);
  return (
    <button type="button" data-testid="action-official" onClick={() => void c.actions.openOfficial(target)}>
      {t('action.openOfficial')}
    </button>
  );
}
