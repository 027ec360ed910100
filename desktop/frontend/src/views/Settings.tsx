import type { Controller } from '../app/controller';
import { t } from '../i18n';
import { gatewayUrl } from '../state/gateway';
import type { Account } from '../state/state';
import { TerminalPicker } from './TerminalPicker';

function UpdateNote({ controller }: { controller: Controller }) {
  const manual = controller.store.state.manualCheck;
  const text =
    manual.kind === 'latest'
      ? t('settings.upToDate')
      : manual.kind === 'found'
        ? t('settings.updateFound', { version: manual.version })
        : manual.kind === 'unpublished'
          ? t('settings.noReleaseFeed')
          : manual.kind === 'offline'
            ? t('settings.checkOffline')
            : manual.kind === 'failed'
              ? t('settings.checkFailed')
              : null;
  return text === null ? null : <p data-testid="update-note">{text}</p>;
}

/** Theme, terminal, gateway address, project folders, updates and the account. */
export function Settings({ controller, account }: { controller: Controller; account: Account }) {
  const state = controller.store.state;
  const gateway = gatewayUrl(account.api_base) ?? '';
  const manual = state.manualCheck;
  const copyGateway = () =>
    controller.copyText(gateway).then(
      () => controller.record('template.baseCopied', {}, 'ok'),
      () => controller.record('template.copyFailed', {}, 'bad'),
    );
  return (
    <>
      <p class="dim">{t('settings.subtitle')}</p>

      <section class="settings-section" data-testid="settings-general">
        <h2>{t('settings.general')}</h2>
        <div class="row" role="group" aria-label={t('settings.theme')}>
          {(['dark', 'light'] as const).map((theme) => (
            <button
              key={theme}
              type="button"
              data-testid={`theme-${theme}`}
              aria-pressed={state.theme === theme}
              onClick={() => controller.setTheme(theme)}
            >
              {t(theme === 'dark' ? 'settings.themeDark' : 'settings.themeLight')}
            </button>
          ))}
        </div>
        {state.terminals.length > 0 && state.terminalId !== null && (
          <div class="row">
            <span>{t('settings.terminal')}</span>
            <TerminalPicker controller={controller} withInstall={true} />
            <p class="dim">{t('settings.terminalHint')}</p>
          </div>
        )}
      </section>

      <section class="settings-section" data-testid="settings-network">
        <h2>{t('settings.network')}</h2>
        <div class="row">
          <span>{t('settings.gateway')}</span>
          <code data-testid="settings-gateway">{gateway}</code>
          <button type="button" data-testid="copy-gateway" onClick={() => void copyGateway()}>
            {t('config.copy')}
          </button>
        </div>
      </section>

      <section class="settings-section" data-testid="settings-projects">
        <h2>{t('settings.projectLocations')}</h2>
        <button type="button" data-testid="project-add" onClick={() => void controller.workspace.addProject()}>
          {t('project.add')}
        </button>
        {state.projects.length === 0 ? (
          <>
            <p data-testid="projects-empty">{t('project.empty')}</p>
            <p class="dim">{t('project.emptyHint')}</p>
          </>
        ) : (
          <ul class="projects">
            {state.projects.map((project) => (
              <li key={project.path} data-testid="project-row">
                <strong>{project.name}</strong> <code>{project.path}</code>{' '}
                <span class="badge">{project.isGit ? 'Git' : t('project.notGitShort')}</span>
                <button
                  type="button"
                  data-testid="project-remove"
                  aria-label={t('project.remove', { name: project.name })}
                  onClick={() => controller.workspace.removeProject(project.path)}
                >
                  {t('project.removeAction')}
                </button>
              </li>
            ))}
          </ul>
        )}
        {state.projects.some((p) => !p.isGit) && (
          <p class="dim" data-testid="not-git-hint">
            {t('project.notGitHint')}
          </p>
        )}
      </section>

      <section class="settings-section" data-testid="settings-updates">
        <h2>{t('settings.updates')}</h2>
        <p>{t('settings.versionRow', { version: state.version ?? '—' })}</p>
        <UpdateNote controller={controller} />
        <button
          type="button"
          data-testid="check-update"
          disabled={manual.kind === 'checking'}
          onClick={() => void controller.updates.checkNow()}
        >
          {manual.kind === 'checking' && <span class="spinner" aria-hidden="true" />}
          {t(
            manual.kind === 'checking'
              ? 'settings.checking'
              : manual.kind === 'idle'
                ? 'settings.checkUpdate'
                : 'settings.checkAgain',
          )}
        </button>
      </section>

      <section class="settings-section" data-testid="settings-account">
        <h2>{t('settings.account')}</h2>
        <p>
          <strong>{account.username || t('auth.accountFallback')}</strong>{' '}
          <span class="dim">{t('settings.signedInAs')}</span>
        </p>
        <button type="button" data-testid="settings-sign-out" onClick={() => controller.account.signOut(false)}>
          {t('auth.signOut')}
        </button>
      </section>
    </>
  );
}
