import { describe, expect, it } from 'vitest';
import { AccountEffects } from '../../src/app/account';
import { messageFor } from '../../src/i18n';
import { ACCOUNT, type Answer, FakeNative, fail, fakeContext, ok, settle } from './support/fakes';

const VERIFY = {
  type: 'verification',
  verification_uri: 'https://app.tollvane.test/device?code=old',
  user_code: 'ABCD-EFGH',
};

async function setup(answers: Record<string, Answer | Answer[] | 'hold'> = {}) {
  const native = new FakeNative({ auth_status: ok({ signed_in: false }), 'plugin:opener|open_url': ok(), ...answers });
  const f = fakeContext(native);
  let dropped = 0;
  const account = new AccountEffects(f.ctx, () => dropped++);
  f.store.subscribe((state) => account.onState(state));
  await account.start();
  await settle();
  return { ...f, native, account, dropped: () => dropped };
}

describe('sign-in', () => {
  it('shows the link with the code and opens it; a browser that fails leaves the link on screen', async () => {
    const p = await setup({ auth_login_start: ok(), 'plugin:opener|open_url': fail('open_failed') });
    p.account.signIn();
    p.native.emit('auth://event', VERIFY);
    await settle();
    expect(p.store.state.auth).toEqual({
      kind: 'waiting',
      link: 'https://app.tollvane.test/device?code=ABCD-EFGH',
      userCode: 'ABCD-EFGH',
      openerFailed: true,
      cancelling: false,
    });
  });

  it('can be cancelled while it is still starting; the start failing afterwards and a late link change nothing', async () => {
    const p = await setup({ auth_login_start: 'hold', auth_login_cancel: ok() });
    p.account.signIn();
    expect(p.store.state.auth).toEqual({ kind: 'starting', cancelling: false });
    p.account.cancelSignIn();
    expect(p.store.state.auth).toEqual({ kind: 'starting', cancelling: true });
    p.account.cancelSignIn();
    await settle();
    expect(p.native.count('auth_login_cancel')).toBe(1);
    expect(p.store.state.auth.kind).toBe('signed_out');
    await p.native.release('auth_login_start', fail('cancelled'));
    p.native.emit('auth://event', VERIFY);
    await settle();
    expect(p.store.state.auth.kind).toBe('signed_out');
    expect(p.native.count('plugin:opener|open_url')).toBe(0);
  });

  it('a start that succeeds after its cancel is cancelled again, so no flow is left running', async () => {
    const p = await setup({ auth_login_start: 'hold', auth_login_cancel: ok() });
    p.account.signIn();
    p.account.cancelSignIn();
    await settle();
    await p.native.release('auth_login_start', ok());
    expect(p.native.count('auth_login_cancel')).toBe(2);
    expect(p.store.state.auth.kind).toBe('signed_out');
  });

  it('a failed cancel shows its code; a new sign-in after a cancel takes its link again', async () => {
    const p = await setup({ auth_login_start: ok(), auth_login_cancel: [fail('sidecar_io'), ok()] });
    p.account.signIn();
    p.account.cancelSignIn();
    await settle();
    expect(p.store.state.auth).toEqual({ kind: 'failed', code: 'sidecar_io' });
    p.account.signIn();
    p.native.emit('auth://event', VERIFY);
    await settle();
    expect(p.store.state.auth.kind).toBe('waiting');
  });

  it('a start that fails before any cancel shows the failure', async () => {
    const p = await setup({ auth_login_start: fail('sidecar_start') });
    p.account.signIn();
    await settle();
    expect(p.store.state.auth).toEqual({ kind: 'failed', code: 'sidecar_start' });
  });
});

describe('how a sign-in ends', () => {
  // Each failure is told as what it is; only the user's own cancel returns
  // to the start quietly.
  it.each([
    ['the user cancelled it', 'cancelled', { kind: 'signed_out' }, null],
    [
      'its helper was stopped from outside',
      'interrupted',
      { kind: 'failed', code: 'interrupted' },
      'The command-line helper was stopped before the sign-in finished. Try again.',
    ],
    [
      'the service was down',
      'unavailable',
      { kind: 'failed', code: 'sign_in_unreachable' },
      'The Tollvane service could not be reached or did not answer. Check your connection and try again.',
    ],
    ['the browser denied it', 'denied', { kind: 'failed', code: 'denied' }, 'The request was denied.'],
  ])('when %s', async (_what, code, state, text) => {
    const p = await setup({ auth_login_start: ok() });
    p.account.signIn();
    p.native.emit('auth://event', VERIFY);
    p.native.emit('auth://event', { type: 'failed', error_code: code });
    await settle();
    expect(p.store.state.auth).toEqual(state);
    const auth = p.store.state.auth;
    expect(auth.kind === 'failed' ? messageFor(auth.code) : null).toBe(text);
  });
});

describe('sign-out', () => {
  it('runs once for repeated automatic requests and records only a manual one', async () => {
    const p = await setup({ auth_status: ok(ACCOUNT), auth_logout: 'hold' });
    p.session.signedIn = true;
    p.account.signOut(true);
    p.account.signOut(true);
    p.account.signOut(false);
    expect([p.native.count('auth_logout'), p.dropped(), p.store.state.auth.kind]).toEqual([1, 1, 'checking']);
    await p.native.release('auth_logout', ok({ signed_in: false }));
    // Signed out without asking: the sign-in screen says the session ended.
    expect(p.store.state.auth).toEqual({ kind: 'signed_out', notice: 'session_ended' });
    expect(p.activity()).not.toContain('activity.signedOut');
    p.session.signedIn = false;
    p.account.signOut(true);
    expect(p.native.count('auth_logout')).toBe(1);
  });

  it('a failed clean-up is retried from its screen', async () => {
    const p = await setup({ auth_status: ok(ACCOUNT), auth_logout: [fail('unavailable'), ok({ signed_in: false })] });
    p.account.signOut(false);
    await settle();
    expect(p.store.state.auth).toEqual({ kind: 'cleanup_failed', code: 'unavailable' });
    p.account.signOut(false);
    await settle();
    expect(p.store.state.auth).toEqual({ kind: 'signed_out' });
    expect(p.activity()[0]).toBe('activity.signedOut');
  });
});

describe('referral', () => {
  it('an expired session signs out and then reports the expiry', async () => {
    const p = await setup({ auth_status: ok(ACCOUNT), account_referral: fail('session_expired'), auth_logout: 'hold' });
    p.session.signedIn = true;
    p.account.loadReferral();
    await settle();
    expect(p.native.count('auth_logout')).toBe(1);
    expect(p.store.state.referral).toEqual({ loading: false, data: null, error: 'session_expired' });
  });
});
