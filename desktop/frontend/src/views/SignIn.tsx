import type { Controller } from '../app/controller';
import { messageFor, t } from '../i18n';
import type { AuthState } from '../state/state';
import { Mark } from './Mark';

/** The sign-in screen shown in place of the rail and views until signed in. */
export function SignIn({ auth, controller }: { auth: AuthState; controller: Controller }) {
  return (
    <main class="gate" data-testid="sign-in" data-state={auth.kind}>
      <Mark />
      <h1>{t(auth.kind === 'waiting' ? 'gate.waitTitle' : 'gate.headline')}</h1>
      {auth.kind === 'checking' && <p class="busy">{t('auth.checking')}</p>}
      {auth.kind === 'signed_out' && (
        <>
          <button type="button" class="primary" onClick={() => controller.signIn()}>
            {t('gate.signInLong')}
          </button>
          <ul class="chips">
            <li>{t('gate.feature1')}</li>
            <li>{t('gate.feature2')}</li>
            <li>{t('gate.feature3')}</li>
          </ul>
        </>
      )}
      {auth.kind === 'starting' && <p class="busy">{t('gate.startingBody')}</p>}
      {auth.kind === 'waiting' && (
        <>
          <div class="user-code" aria-label={t('auth.oneTimeCode')}>
            {auth.userCode}
          </div>
          {auth.openerFailed && <p class="note">{t('auth.browserFailed')}</p>}
          <button type="button" disabled={auth.cancelling} onClick={() => controller.cancelSignIn()}>
            {t(auth.cancelling ? 'auth.cancelling' : 'gate.cancelLink')}
          </button>
        </>
      )}
      {(auth.kind === 'failed' || auth.kind === 'cleanup_failed') && (
        <>
          <p class="error" data-testid="sign-in-error">
            {messageFor(auth.code)}
          </p>
          {/* A failed sign-in is tried again; a failed sign-out is retried. */}
          <button
            type="button"
            onClick={() => (auth.kind === 'failed' ? controller.signIn() : controller.signOut(false))}
          >
            {t(auth.kind === 'failed' ? 'auth.retry' : 'action.retry')}
          </button>
        </>
      )}
      <p class="terms">{t('gate.terms')}</p>
    </main>
  );
}
