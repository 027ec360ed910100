import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { LANGUAGE_INFO, t } from '../i18n';
import { gatewayShown } from '../state/gateway';
import { overviewPending } from '../state/overview';
import { VIEWS, type View } from '../state/state';
import { AccountArea } from '../views/AccountArea';
import { FeedbackDialog } from '../views/FeedbackDialog';
import { Mark } from '../views/Mark';
import { ConnectAllDialog } from '../views/Overview';
import { SignIn } from '../views/SignIn';
import { StatusBar } from '../views/StatusBar';
import { TargetDialogs } from '../views/TargetDialogs';
import { TerminalPicker } from '../views/TerminalPicker';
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
  // The benchmark view is built the first time it is shown (or a run is
  // going), not while another view draws its first screen; after that it
  // stays mounted while hidden so a running benchmark survives view changes.
  const benchmarkKept = useRef(false);
  benchmarkKept.current = signedIn && (benchmarkKept.current || state.view === 'benchmark' || state.benchmark.running);

  // Choosing a view in the rail closes the AI chat; shortcuts and other views' buttons leave it open.
  const select = (view: View) => {
    controller.diagnose.closeChat();
    controller.store.dispatch({ type: 'view', view });
  };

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
                {view === 'overview' && overviewPending(state) && <span class="pending-dot" aria-hidden="true" />}
                {view === 'benchmark' && state.benchmark.running && (
                  <span class="pending-dot" aria-hidden="true" data-testid="benchmark-pending" />
                )}
              </button>
            ))}
          </nav>
          {VIEWS.map((view) =>
            view === state.view || (view === 'benchmark' && benchmarkKept.current) ? (
              <ViewShell key={view} view={view} hidden={view !== state.view} controller={controller} />
            ) : null,
          )}
        </div>
      ) : (
        <SignIn auth={state.auth} controller={controller} />
      )}

      <StatusBar controller={controller} />
      {signedIn && state.feedbackOpen && <FeedbackDialog controller={controller} />}
      {signedIn && <ConnectAllDialog controller={controller} />}
      {signedIn && <TargetDialogs />}
      {state.updateOffer && <UpdateDialog controller={controller} />}
    </div>
  );
}
