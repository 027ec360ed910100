import { useLayoutEffect, useReducer } from 'preact/hooks';
import { LANGUAGE_INFO, t } from '../i18n';
import { gatewayShown } from '../state/gateway';
import { connectedCount, VIEWS, type View } from '../state/state';
import { AccountArea } from '../views/AccountArea';
import { FeedbackDialog } from '../views/FeedbackDialog';
import { Mark } from '../views/Mark';
import { SignIn } from '../views/SignIn';
import { TerminalPicker, terminalName } from '../views/TerminalPicker';
import { UpdateDialog } from '../views/UpdateDialog';
import { ViewShell } from '../views/ViewShell';
import type { Controller } from './controller';

export function App({ controller }: { controller: Controller }) {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  // Subscribed during the commit, not after paint, so that answers arriving
  // right after the first render are not missed.
  useLayoutEffect(() => {
    const unsubscribe = controller.store.subscribe(() => rerender(0));
    rerender(0);
    return () => {
      unsubscribe();
    };
  }, [controller]);

  const state = controller.store.state;
  const signedIn = state.auth.kind === 'signed_in';
  const account = state.auth.kind === 'signed_in' ? state.auth.account : null;
  const address = account ? gatewayShown(account.api_base) : null;
  const terminal = state.terminals.find((x) => x.id === state.terminalId);

  const select = (view: View) => controller.store.dispatch({ type: 'view', view });

  return (
    <div class="app" data-view={state.view}>
      <header class="header">
        <Mark />
        <strong class="wordmark">Tollvane Connect</strong>
        {state.version !== null && <span data-testid="app-version">v{state.version}</span>}
        {signedIn && address && (
          <span class="gateway" data-testid="gateway" title={address}>
            {address}
          </span>
        )}
        {state.view === 'tools' && signedIn && state.terminals.length > 1 && state.terminalId !== null && (
          <TerminalPicker controller={controller} withInstall={false} />
        )}
        <span class="spacer" />
        <select
          data-testid="language-menu"
          aria-label={t('app.language')}
          value={state.language}
          onChange={(e) => controller.setLanguage((e.target as HTMLSelectElement).value)}
        >
          {LANGUAGE_INFO.map(({ code, label }) => (
            <option key={code} value={code}>
              {label}
            </option>
          ))}
        </select>
        <button
          type="button"
          data-testid="theme-toggle"
          aria-label={t('app.themeToggle')}
          onClick={() => controller.setTheme(state.theme === 'dark' ? 'light' : 'dark')}
        >
          {state.theme === 'dark' ? '☾' : '☀'}
        </button>
        {account && <AccountArea controller={controller} account={account} />}
      </header>

      {signedIn ? (
        <div class="body">
          <nav class="rail" aria-label={t('nav.label')}>
            {VIEWS.map((view) => (
              <button
                key={view}
                type="button"
                data-testid={`nav-${view}`}
                aria-current={state.view === view ? 'page' : undefined}
                onClick={() => select(view)}
              >
                {t(`nav.${view}`)}
                {view === 'overview' && Object.values(state.operations).some((op) => op.kind === 'failed') && (
                  <span class="pending-dot" aria-hidden="true" />
                )}
              </button>
            ))}
          </nav>
          {VIEWS.map((view) =>
            // The benchmark view stays mounted while hidden so a running
            // benchmark survives view changes.
            view === state.view || view === 'benchmark' ? (
              <ViewShell key={view} view={view} hidden={view !== state.view} controller={controller} />
            ) : null,
          )}
        </div>
      ) : (
        <SignIn auth={state.auth} controller={controller} />
      )}

      <footer class="status-bar">
        <span data-testid="scan-state">{t(state.targetLoad === 'loading' ? 'footer.scanning' : 'footer.ready')}</span>
        <span>
          {t('footer.terminalDefault', {
            name: terminal ? terminalName(terminal) : '—',
          })}
        </span>
        <span class="live" aria-live="polite" data-testid="live-message">
          {state.liveMessage}
        </span>
        {signedIn && (
          <span data-testid="connected">{t('footer.connected', { count: String(connectedCount(state)) })}</span>
        )}
      </footer>
      {signedIn && state.feedbackOpen && <FeedbackDialog controller={controller} />}
      {state.updateOffer && <UpdateDialog controller={controller} />}
    </div>
  );
}
