import { useState } from 'preact/hooks';
import type { Controller } from '../app/controller';
import { messageFor, t } from '../i18n';
import type { AuthState } from '../state/state';
import { Mark } from './Mark';

type Waiting = Extract<AuthState, { kind: 'waiting' }>;

function WaitingBody({ auth, controller }: { auth: Waiting; controller: Controller }) {
  // The copy result belongs to one code; a new code starts afresh.
  const [copy, setCopy] = useState<{ code: string; ok: boolean } | null>(null);
  const copied = copy?.code === auth.userCode ? copy.ok : null;
  return (
    <>
      <p>{t('gate.waitBody')}</p>
      <div class="user-code" data-testid="user-code" role="group" aria-label={t('auth.oneTimeCode')}>
        {auth.userCode}
      </div>
      <p class="busy">{t('gate.waitStatus')}</p>
      {auth.openerFailed && <p class="note" data-testid="browser-failed">{t('auth.browserFailed')}</p>}
      <div class="row">
        <button
          type="button"
          data-testid="copy-code"
          onClick={() => {
            const code = auth.userCode;
            controller.copyText(code).then(
              () => setCopy({ code, ok: true }),
              () => setCopy({ code, ok: false }),
            );
          }}
        >
          {t(copied === true ? 'gate.copied' : 'gate.copyCode')}
        </button>
        <button type="button" data-testid="reopen" onClick={() => controller.account.openVerification()}>
          {t('gate.reopen')}
        </button>
      </div>
      {copied === false && <p class="note" data-testid="copy-failed">{t('gate.copyFailed')}</p>}
      <button type="button" class="link" data-testid="cancel-sign-in" disabled={auth.cancelling} onClick={() => controller.account.cancelSignIn()}>
        {t(auth.cancelling ? 'auth.cancelling' : 'gate.cancelLink')}
      </button>
    </>
  );
}

/** The sign-in screen shown in place of the rail and views until signed in. */
export function SignIn({ auth, controller }: { auth: AuthState; controller: Controller }) {
  return (
    <main class="gate" data-testid="sign-in" data-state={auth.kind}>
      <Mark />
      <h1>{t(auth.kind === 'waiting' ? 'gate.waitTitle' : 'gate.headline')}</h1>
      {auth.kind === 'checking' && <p class="busy">{t('auth.checking')}</p>}
      {auth.kind === 'signed_out' && (
        <>
          <p>{t('gate.body')}</p>
          <button type="button" class="primary" data-testid="sign-in-button" onClick={() => controller.account.signIn()}>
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
      {auth.kind === 'waiting' && <WaitingBody auth={auth} controller={controller} />}
      {(auth.kind === 'failed' || auth.kind === 'cleanup_failed') && (
        <>
          <p class="error" data-testid="sign-in-error">
            {messageFor(auth.code)}
          </p>
          {/* A failed sign-in is tried again; a failed sign-out is retried. */}
          <button
            type="button"
            data-testid="sign-in-retry"
            onClick={() => (auth.kind === 'failed' ? controller.account.signIn() : controller.account.signOut(false))}
          >
            {t(auth.kind === 'failed' ? 'auth.retry' : 'action.retry')}
          </button>
        </>
      )}
      <p class="terms">{t('gate.terms')}</p>
    </main>
  );
}
