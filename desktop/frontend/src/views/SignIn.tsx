import { useState } from 'preact/hooks';
import type { Controller } from '../app/controller';
import { messageFor, t } from '../i18n';
import type { AuthState } from '../state/state';
import { Mark } from './Mark';

type Waiting = Extract<AuthState, { kind: 'waiting' }>;

/** The result of copying one text; a new text starts afresh. */
function useCopy(controller: Controller, text: string): [ok: boolean | null, copy: () => void] {
  const [copy, setCopy] = useState<{ text: string; ok: boolean } | null>(null);
  const run = () =>
    controller.copyText(text).then(
      () => setCopy({ text, ok: true }),
      () => setCopy({ text, ok: false }),
    );
  return [copy?.text === text ? copy.ok : null, run];
}

/**
 * The verification link as text the user can select, with its own copy
 * button: without a browser that opens, it is the only way to the sign-in page.
 */
function VerificationLink({ link, controller }: { link: string; controller: Controller }) {
  const [copied, copy] = useCopy(controller, link);
  return (
    <div class="verification-link">
      <span class="dim" id="verification-link-label">
        {t('gate.linkLabel')}
      </span>
      <div class="row">
        {/* Shown whole, and selected whole by one click. */}
        <code data-testid="verification-link" aria-labelledby="verification-link-label">
          {link}
        </code>
        <button type="button" data-testid="copy-link" onClick={copy}>
          {t(copied === true ? 'gate.linkCopied' : 'gate.copyLink')}
        </button>
      </div>
      {copied === false && (
        <p class="note" data-testid="copy-link-failed">
          {t('gate.copyLinkFailed')}
        </p>
      )}
    </div>
  );
}

function CancelButton({ cancelling, controller }: { cancelling: boolean; controller: Controller }) {
  return (
    <button
      type="button"
      class="link"
      data-testid="cancel-sign-in"
      disabled={cancelling}
      onClick={() => controller.account.cancelSignIn()}
    >
      {t(cancelling ? 'auth.cancelling' : 'gate.cancelLink')}
    </button>
  );
}

function WaitingBody({ auth, controller }: { auth: Waiting; controller: Controller }) {
  const [copied, copyCode] = useCopy(controller, auth.userCode);
  return (
    <>
      <p>{t('gate.waitBody')}</p>
      <div class="user-code" data-testid="user-code" role="group" aria-label={t('auth.oneTimeCode')}>
        {auth.userCode}
      </div>
      <p class="busy">{t('gate.waitStatus')}</p>
      {auth.openerFailed && (
        <p class="note" data-testid="browser-failed">
          {t('auth.browserFailed')}
        </p>
      )}
      <div class="row">
        <button type="button" data-testid="copy-code" onClick={copyCode}>
          {t(copied === true ? 'gate.copied' : 'gate.copyCode')}
        </button>
        <button type="button" data-testid="reopen" onClick={() => controller.account.openVerification()}>
          {t('gate.reopen')}
        </button>
      </div>
      {copied === false && (
        <p class="note" data-testid="copy-failed">
          {t('gate.copyFailed')}
        </p>
      )}
      <VerificationLink link={auth.link} controller={controller} />
      <CancelButton cancelling={auth.cancelling} controller={controller} />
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
          {auth.notice === 'session_ended' && (
            <p class="note" role="status" data-testid="session-ended">
              {t('gate.sessionEnded')}
            </p>
          )}
          <p>{t('gate.body')}</p>
          <button
            type="button"
            class="primary"
            data-testid="sign-in-button"
            onClick={() => controller.account.signIn()}
          >
            {t('gate.signInLong')}
          </button>
          <ul class="chips">
            <li>{t('gate.feature1')}</li>
            <li>{t('gate.feature2')}</li>
            <li>{t('gate.feature3')}</li>
          </ul>
        </>
      )}
      {auth.kind === 'starting' && (
        <>
          <p class="busy">{t('gate.startingBody')}</p>
          {/* The start can take a while before the browser step; it can be given up from the first moment. */}
          <CancelButton cancelling={auth.cancelling} controller={controller} />
        </>
      )}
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
