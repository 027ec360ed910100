import { useLayoutEffect, useRef } from 'preact/hooks';
import type { Controller } from '../app/controller';
import { t } from '../i18n';
import type { UpdateFailure } from '../state/updateDialog';

function failureText(error: UpdateFailure | null): string {
  if (!error) return '';
  return error.kind === 'volume' ? t('update.failedVolume') : error.text;
}

/** The enabled controls of the dialog, in tab order. */
function controls(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>('button, [href], input, textarea, select')].filter(
    (el) => !(el as HTMLButtonElement).disabled,
  );
}

/**
 * The offered update: its version and notes, the install's progress or
 * failure, "later" and "install". Modal: focus stays inside while it is open
 * and returns to where it was when it closes.
 */
export function UpdateDialog({ controller }: { controller: Controller }) {
  const state = controller.store.state;
  const offer = state.updateOffer;
  const { status, progress, error } = state.updateDialog;
  const downloading = status === 'downloading';
  const dialog = useRef<HTMLDivElement>(null);
  const later = useRef<HTMLButtonElement>(null);
  const downloadingRef = useRef(downloading);
  downloadingRef.current = downloading;

  // Focus moves in on opening and goes back on closing. Layout effects: they
  // take hold with the render, not after the next frame.
  useLayoutEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => before?.focus();
  }, []);
  useLayoutEffect(() => {
    if (downloading) dialog.current?.focus();
    else later.current?.focus();
  }, [downloading]);

  useLayoutEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        if (!downloadingRef.current) controller.updates.dismiss();
        return;
      }
      const box = dialog.current;
      if (e.key !== 'Tab' || !box) return;
      const list = controls(box);
      e.preventDefault();
      if (list.length === 0) {
        box.focus();
        return;
      }
      const at = list.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at < 0 || at === list.length - 1 ? 0 : at + 1;
      list[next]!.focus();
    };
    document.addEventListener('keydown', key);
    return () => document.removeEventListener('keydown', key);
  }, [controller]);

  if (!offer) return null;
  const installLabel = downloading ? 'update.installing' : status === 'failed' ? 'update.retry' : 'update.install';
  return (
    <div class="dialog-backdrop">
      <div
        ref={dialog}
        class="dialog update-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-title"
        aria-busy={downloading}
        tabIndex={-1}
        data-testid="update-dialog"
        data-status={status}
      >
        <h2 id="update-title">{t('update.title')}</h2>
        <p data-testid="update-summary">{t('update.summary', { version: offer.version })}</p>
        {offer.notes.trim() !== '' && (
          <p class="update-notes" data-testid="update-notes">
            {offer.notes}
          </p>
        )}
        {status === 'failed' && (
          <p class="error" role="alert" data-testid="update-error">
            {t('update.failed')} {failureText(error)}
          </p>
        )}
        {downloading && (
          <p class="dim" aria-live="polite" data-testid="update-downloading">
            <span class="spinner" aria-hidden="true" />
            {t('update.downloading')} {progress}%
          </p>
        )}
        {status !== 'available' && (
          <progress data-testid="update-progress" max={100} value={progress} aria-label={t('update.downloading')} />
        )}
        <div class="dialog-actions">
          <button
            ref={later}
            type="button"
            data-testid="update-later"
            disabled={downloading}
            onClick={() => controller.updates.dismiss()}
          >
            {t('update.later')}
          </button>
          <button
            type="button"
            class="primary"
            data-testid="update-install"
            disabled={downloading}
            onClick={() => void controller.updates.install()}
          >
            {t(installLabel)}
          </button>
        </div>
      </div>
    </div>
  );
}
