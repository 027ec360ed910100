import { useEffect, useRef } from 'preact/hooks';
import { useController } from '../app/useController';
import type { TargetRow } from '../bridge/validators';
import { messageFor, t } from '../i18n';

/** Escape closes the dialog while `closable` says so. */
function useEscape(close: () => void, closable: boolean): void {
  const latest = useRef({ close, closable });
  latest.current = { close, closable };
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && latest.current.closable) {
        e.preventDefault();
        latest.current.close();
      }
    };
    document.addEventListener('keydown', key);
    return () => document.removeEventListener('keydown', key);
  }, []);
}

/** Where a command-line tool starts: one button per stored project location. */
function ProjectPicker({ target }: { target: TargetRow }) {
  const c = useController();
  const { projects, projectRefused: refused } = c.store.state;
  const close = () => c.actions.closePicker();
  useEscape(close, true);
  const name = t(target.label_key);
  const add = (
    <button type="button" data-testid="picker-add" onClick={() => void c.workspace.addProject()}>
      {t('project.add')}
    </button>
  );
  return (
    <div class="dialog-backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="picker-title" data-testid="project-picker">
        <h2 id="picker-title">{t('project.launchTitle', { name })}</h2>
        <p class="dim">{t('project.launchHint')}</p>
        {refused !== null && (
          <p class="error" role="alert" data-testid="picker-refused">
            {messageFor(refused)}
          </p>
        )}
        {projects.length === 0 ? (
          <div data-testid="picker-empty">
            <p>{t('project.empty')}</p>
            <p class="dim">{t('project.emptyHint')}</p>
          </div>
        ) : (
          <ul class="projects">
            {projects.map((p) => (
              <li key={p.path}>
                <button
                  type="button"
                  class="project-choice"
                  data-testid="picker-project"
                  data-path={p.path}
                  aria-label={t('project.startIn', { name: p.name })}
                  onClick={() => void c.actions.launchIn(target, p.path)}
                >
                  <strong>{p.name}</strong>
                  <span class="dim">{p.path}</span>
                  <span class="badge">{p.isGit ? 'Git' : t('project.notGitShort')}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <div class="dialog-actions">
          {add}
          <button type="button" data-testid="picker-cancel" onClick={close}>
            {t('consent.cancel')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The explicit consent before a relay credential goes to an importing client. */
function ImportConsent({ target }: { target: TargetRow }) {
  const c = useController();
  const opening = c.store.state.operations[target.id]?.kind === 'configuring';
  const close = () => c.actions.closeConsent();
  useEscape(close, !opening);
  const name = t(target.label_key);
  return (
    <div class="dialog-backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="consent-title" data-testid="consent-dialog">
        <h2 id="consent-title">{t('consent.title', { name })}</h2>
        <p>{t('consent.body', { name })}</p>
        <div class="dialog-actions">
          <button type="button" data-testid="consent-cancel" disabled={opening} onClick={close}>
            {t('consent.cancel')}
          </button>
          <button
            type="button"
            class="primary"
            data-testid="consent-confirm"
            disabled={opening}
            onClick={() => void c.actions.confirmConsent()}
          >
            {t(opening ? 'consent.opening' : 'consent.confirm', { name })}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The target dialogs that float above the views: the project picker and the import consent. */
export function TargetDialogs() {
  const c = useController();
  const { targets, projectPickerId, consentTargetId } = c.store.state;
  const picker = targets.find((x) => x.id === projectPickerId);
  const consent = targets.find((x) => x.id === consentTargetId);
  return (
    <>
      {picker && <ProjectPicker target={picker} />}
      {consent && <ImportConsent target={consent} />}
    </>
  );
}
