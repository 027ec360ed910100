import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Controller } from '../app/controller';
import supportQr from '../assets/support-telegram.png';
import { displayCurrency, formatMoney, t } from '../i18n';
import type { Account, AppState } from '../state/state';

type Panel = 'referral' | 'support' | 'menu';

/** The first letter or digit of the trimmed name in upper case, else none. */
export function initialOf(username: string | undefined): string | null {
  const first = [...(username ?? '').trim()][0];
  return first !== undefined && /[\p{L}\p{N}]/u.test(first) ? first.toUpperCase() : null;
}

function Avatar({ src, username }: { src: string | null; username: string | undefined }) {
  const [broken, setBroken] = useState<string | null>(null);
  if (src && broken !== src) {
    return <img class="avatar" data-testid="avatar-image" src={src} alt="" onError={() => setBroken(src)} />;
  }
  return (
    <span class="avatar" data-testid="avatar-initial" aria-hidden="true">
      {initialOf(username) ?? '👤'}
    </span>
  );
}

function ReferralPanel({ controller }: { controller: Controller }) {
  const { referral, language, rates } = controller.store.state;
  const [copied, setCopied] = useState(false);
  const money = (dollars: number) => formatMoney(dollars, displayCurrency(language, rates));
  let body;
  if (referral.data?.signed_in === false || referral.error === 'session_expired') {
    body = <p data-testid="referral-state">{t('auth.sessionExpiredAction')}</p>;
  } else if (referral.error !== null) {
    body = <p data-testid="referral-state">{t('auth.referralUnavailable')}</p>;
  } else if (referral.data === null) {
    body = (
      <p data-testid="referral-state" class="busy">
        {t('auth.referralLoading')}
      </p>
    );
  } else {
    const data = referral.data;
    const inviter = data.inviter_reward_usd;
    const invitee = data.invitee_reward_usd;
    const reward =
      inviter > 0 && invitee > 0
        ? t('auth.inviteReward', { inviter: money(inviter), invitee: money(invitee) })
        : inviter > 0
          ? t('auth.inviteRewardInviterOnly', { inviter: money(inviter) })
          : invitee > 0
            ? t('auth.inviteRewardInviteeOnly', { invitee: money(invitee) })
            : null;
    body = (
      <>
        <img class="qr" data-testid="referral-qr" src={`data:${data.qr_mime};base64,${data.qr_data}`} alt="" />
        <button
          type="button"
          class="invite-link"
          data-testid="invite-link"
          onClick={() =>
            controller.copyText(data.invite_url).then(
              () => setCopied(true),
              () => undefined,
            )
          }
        >
          <code>{data.invite_url}</code>
          <span>{t(copied ? 'auth.inviteLinkCopied' : 'auth.copyInviteLink')}</span>
        </button>
        {reward !== null && <p data-testid="invite-reward">{reward}</p>}
        {(data.invite_count > 0 || data.pending_reward_usd > 0) && (
          <p data-testid="invite-stats">
            {t('auth.inviteStats', { count: String(data.invite_count), pending: money(data.pending_reward_usd) })}
          </p>
        )}
      </>
    );
  }
  return (
    <div class="panel" role="dialog" data-testid="referral-panel" aria-label={t('auth.referral')}>
      <p>{t('auth.scanToInvite')}</p>
      {body}
      <button type="button" class="link" onClick={() => controller.openLink('referral')}>
        {t('auth.referralDetails')}
      </button>
    </div>
  );
}

/** The balance in the display currency, or what keeps it from showing. */
export function balanceText(state: AppState): string {
  const { balance, language, rates } = state;
  return balance.kind === 'ready'
    ? formatMoney(balance.dollars, displayCurrency(language, rates))
    : t(
        balance.kind === 'loading'
          ? 'auth.balanceLoading'
          : balance.kind === 'expired'
            ? 'auth.sessionExpired'
            : 'auth.balanceUnavailable',
      );
}

function BalanceLine({ controller }: { controller: Controller }) {
  return <p data-testid="balance-line">{balanceText(controller.store.state)}</p>;
}

/** The header's account area: referral, session-expired, support and account buttons with their panels. */
export function AccountArea({ controller, account }: { controller: Controller; account: Account }) {
  const [panel, setPanel] = useState<Panel | null>(null);
  const area = useRef<HTMLDivElement>(null);
  const openers = {
    referral: useRef<HTMLButtonElement>(null),
    support: useRef<HTMLButtonElement>(null),
    menu: useRef<HTMLButtonElement>(null),
  };

  useEffect(() => {
    if (panel === null) return;
    const press = (e: MouseEvent) => {
      if (area.current && !area.current.contains(e.target as Node)) setPanel(null);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      openers[panel].current?.focus();
      setPanel(null);
    };
    document.addEventListener('mousedown', press);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', press);
      document.removeEventListener('keydown', key);
    };
  }, [panel]);

  // An opened menu takes the focus on its first item, so it works from the
  // keyboard. It moves in the same commit that shows the menu: keys typed
  // right after the click must not reach the page behind it.
  useLayoutEffect(() => {
    if (panel === 'menu') area.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus();
  }, [panel]);

  const toggle = (which: Panel) => {
    const next = panel === which ? null : which;
    setPanel(next);
    if (next === 'referral') controller.account.loadReferral();
  };
  const item = (label: string, run: () => void, testid?: string) => (
    <li>
      <button
        type="button"
        role="menuitem"
        data-testid={testid}
        onClick={() => {
          setPanel(null);
          run();
        }}
      >
        {t(label)}
      </button>
    </li>
  );

  return (
    <div class="account" ref={area} data-testid="account-area">
      <button
        type="button"
        ref={openers.referral}
        data-testid="referral-button"
        aria-expanded={panel === 'referral'}
        onClick={() => toggle('referral')}
      >
        {t('auth.referral')}
      </button>
      {controller.store.state.balance.kind === 'expired' && (
        <button
          type="button"
          class="warn"
          data-testid="session-expired"
          onClick={() => controller.account.signOut(false)}
        >
          {t('auth.sessionExpired')}
        </button>
      )}
      <button
        type="button"
        ref={openers.support}
        data-testid="support-button"
        aria-expanded={panel === 'support'}
        onClick={() => toggle('support')}
      >
        {t('auth.support')}
      </button>
      <button
        type="button"
        class="account-button"
        ref={openers.menu}
        data-testid="account-button"
        aria-label={t('auth.account')}
        aria-haspopup="menu"
        aria-expanded={panel === 'menu'}
        onClick={() => toggle('menu')}
      >
        <Avatar src={controller.store.state.avatar} username={account.username} />
      </button>
      {panel === 'referral' && <ReferralPanel controller={controller} />}
      {panel === 'support' && (
        <div class="panel" role="dialog" data-testid="support-panel" aria-label={t('auth.support')}>
          <button type="button" class="qr-button" onClick={() => controller.openLink('telegram')}>
            <img class="qr" src={supportQr} width={222} height={274} alt={t('auth.scanWithTelegram')} />
          </button>
          <p>{t('auth.scanWithTelegram')}</p>
        </div>
      )}
      {panel === 'menu' && (
        <div class="panel account-menu" data-testid="account-menu">
          <strong data-testid="account-name">{account.username || t('auth.accountFallback')}</strong>
          <BalanceLine controller={controller} />
          <ul role="menu">
            {item('auth.openConsole', () => controller.openLink('console'))}
            {item('auth.recharge', () => controller.openLink('wallet'))}
            {item('auth.docs', () => controller.openLink('docs'))}
            {item('feedback.menuItem', () => controller.account.openFeedback(), 'feedback-item')}
            {item('auth.signOut', () => controller.account.signOut(false), 'sign-out')}
          </ul>
        </div>
      )}
    </div>
  );
}
