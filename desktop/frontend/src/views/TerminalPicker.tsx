import { useEffect, useRef, useState } from 'preact/hooks';
import type { Controller } from '../app/controller';
import type { Terminal } from '../bridge/validators';
import { t } from '../i18n';

export function terminalName(terminal: Terminal): string {
  return terminal.id === 'system_default' ? t('terminal.systemDefault') : terminal.name;
}

/**
 * The chosen terminal and a list to choose another. In the settings the list
 * also holds the terminals that are not installed, with their installation.
 */
export function TerminalPicker({ controller, withInstall }: { controller: Controller; withInstall: boolean }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const { terminals, terminalId, terminalInstalling, terminalInstallFailed } = controller.store.state;

  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', press);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', press);
      document.removeEventListener('keydown', key);
    };
  }, [open]);

  const chosen = terminals.find((x) => x.id === terminalId);
  if (!chosen) return null;
  const shown = terminals.filter((x) => x.installed === true || withInstall);
  return (
    <div class="picker" ref={box} data-testid={withInstall ? 'settings-terminal' : 'header-terminal'}>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={t('terminal.choose')}
        onClick={() => setOpen(!open)}
      >
        <span class="picker-line">
          <span class="picker-name">
            <span class="icon" aria-hidden="true">
              ⌨
            </span>{' '}
            <span>{terminalName(chosen)}</span>
          </span>{' '}
          <span class="badge">{t('terminal.defaultBadge')}</span>
        </span>
      </button>
      {open && (
        <ul class="panel" role="listbox" aria-label={t('terminal.choose')}>
          {shown.map((x) => (
            <li key={x.id} data-testid={`terminal-${x.id}`}>
              {x.installed === true ? (
                <button
                  type="button"
                  role="option"
                  aria-selected={x.id === terminalId}
                  onClick={() => {
                    controller.workspace.chooseTerminal(x.id);
                    setOpen(false);
                  }}
                >
                  {terminalName(x)}
                </button>
              ) : (
                <>
                  <span>{terminalName(x)}</span>{' '}
                  <span class="dim" data-testid="terminal-note">
                    {t(terminalInstallFailed.includes(x.id) ? 'terminal.installFailed' : 'terminal.notInstalled')}
                  </span>
                  {x.installable === true && (
                    <button
                      type="button"
                      data-testid="terminal-install"
                      disabled={terminalInstalling !== null}
                      onClick={() => controller.workspace.installTerminal(x.id)}
                    >
                      {t(terminalInstalling === x.id ? 'terminal.installing' : 'terminal.install')}
                    </button>
                  )}
                </>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
