import { useRef } from 'preact/hooks';
import { LANGUAGE_INFO, t } from '../i18n';
import { gatewayShown } from '../state/gateway';
import { overviewPending } from '../state/overview';
import { type AppState, VIEWS, type View } from '../state/state';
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
import { useParts } from './useParts';

// The page's frame (header, navigation, status bar) is drawn again only when
// what it shows changes: an answer for the views (the target list, a poll)
// redraws the views alone. Each part lists what it and its children read.

/** What the header and its account area and terminal picker show. */
export const headerParts = (s: AppState) =>
  [
    s.language,
    s.version,
    s.auth,
    s.view,
    s.theme,
    s.terminals,
    s.terminalId,
    s.terminalInstalling,
    s.terminalInstallFailed,
    s.balance,
    s.avatar,
    s.referral,
    s.rates,
  ] as const;

/** What the navigation shows: the view chosen and its marks. */
export const navParts = (s: AppState) => [s.language, s.view, overviewPending(s), s.benchmark.running] as const;

/** What the frame itself decides: signed in or not, the view, the kept benchmark view. */
const frameParts = (s: AppState) => [s.language, s.auth, s.view, s.benchmark.running] as const;

const everyChange = (s: AppState) => [s] as const;

function Header({ controller }: { controller: Controller }) {
  useParts(controller.store, headerParts);
  const state = controller.store.state;
  const signedIn = state.auth.kind === 'signed_in';
  const account = state.auth.kind === 'signed_in' ? state.auth.account : null;
  const address = account ? gatewayShown(account.api_base) : null;
  return (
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
  );
}

function Nav({ controller }: { controller: Controller }) {
  const [, current, pending, benchmarkRunning] = useParts(controller.store, navParts);
  // Choosing a view in the rail closes the AI chat; shortcuts and other views' buttons leave it open.
  const select = (view: View) => {
    controller.diagnose.closeChat();
    controller.store.dispatch({ type: 'view', view });
  };
  return (
    <nav class="rail" aria-label={t('nav.label')}>
      {VIEWS.map((view) => (
        <button
          key={view}
          type="button"
          data-testid={`nav-${view}`}
          aria-current={current === view ? 'page' : undefined}
          onClick={() => select(view)}
        >
          {t(`nav.${view}`)}
          {view === 'overview' && pending && <span class="pending-dot" aria-hidden="true" />}
          {view === 'benchmark' && benchmarkRunning && (
            <span class="pending-dot" aria-hidden="true" data-testid="benchmark-pending" />
          )}
        </button>
      ))}
    </nav>
  );
}

/** The views, drawn on every change of the state: each reads what it needs from the store. */
function Views({ controller, benchmarkKept }: { controller: Controller; benchmarkKept: boolean }) {
  useParts(controller.store, everyChange);
  const current = controller.store.state.view;
  return (
    <>
      {VIEWS.map((view) =>
        view === current || (view === 'benchmark' && benchmarkKept) ? (
          <ViewShell key={view} view={view} hidden={view !== current} controller={controller} />
        ) : null,
      )}
    </>
  );
}

/** The dialogs over the page, drawn on every change of the state. */
function Dialogs({ controller }: { controller: Controller }) {
  useParts(controller.store, everyChange);
  const state = controller.store.state;
  const signedIn = state.auth.kind === 'signed_in';
  return (
    <>
      {signedIn && state.feedbackOpen && <FeedbackDialog controller={controller} />}
      {signedIn && <ConnectAllDialog controller={controller} />}
      {signedIn && <TargetDialogs />}
      {state.updateOffer && <UpdateDialog controller={controller} />}
    </>
  );
}

export function App({ controller }: { controller: Controller }) {
  useParts(controller.store, frameParts);
  const state = controller.store.state;
  const signedIn = state.auth.kind === 'signed_in';
  // The benchmark view is built the first time it is shown (or a run is
  // going), not while another view draws its first screen; after that it
  // stays mounted while hidden so a running benchmark survives view changes.
  const benchmarkKept = useRef(false);
  benchmarkKept.current = signedIn && (benchmarkKept.current || state.view === 'benchmark' || state.benchmark.running);

  return (
    <div class="app" data-view={state.view}>
      <Header controller={controller} />
      {signedIn ? (
        <div class="body">
          <Nav controller={controller} />
          <Views controller={controller} benchmarkKept={benchmarkKept.current} />
        </div>
      ) : (
        <SignIn auth={state.auth} controller={controller} />
      )}
      <StatusBar controller={controller} />
      <Dialogs controller={controller} />
    </div>
  );
}
