// Chromium cases of the account area, the feedback dialog and the activity
// and settings views, registered into run.mjs's list.

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const REFERRAL = {
  signed_in: true,
  code: 'ADA42',
  invite_url: 'https://app.tollvane.test/r/ADA42',
  qr_mime: 'image/png',
  qr_data: PNG,
  invite_count: 3,
  pending_reward_usd: 1.5,
  inviter_reward_usd: 5,
  invitee_reward_usd: 2,
};

export function registerAccountCases({ test, open, signedIn, ok, fail, same, check, called, ACCOUNT, eachRow }) {
  const testid = (id) => `[data-testid=${id}]`;
  const text = async (p, id) => (await p.page.textContent(testid(id)))?.trim();
  const waitText = (p, id, expected) =>
    p.until(`${id} to read ${expected}`, ([sel, want]) => document.querySelector(sel)?.textContent.trim() === want, [
      testid(id),
      expected,
    ]);
  const signedInPage = async (browser, name, extra = {}, options = {}) => {
    const p = await open(browser, name, {
      ...options,
      config: { answers: signedIn(extra), ...(options.config ?? {}) },
    });
    await p.until('the account area', () => document.querySelector('[data-testid=account-area]'));
    return p;
  };
  const opened = (p) => p.page.evaluate(() => window.__fake.callsOf('plugin:opener|open_url').map((c) => c.args.url));
  const noClipboard = (p) =>
    p.page.evaluate(() =>
      Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true }),
    );
  const allowClipboard = (p) => p.context.grantPermissions(['clipboard-read', 'clipboard-write']);

  test('sign-in screen: copy the code, reopen the link, and a browser that cannot open', async (browser) => {
    const p = await open(browser, 'sign-in-waiting', {
      config: {
        answers: {
          ...signedIn({ auth_status: ok({ signed_in: false }) }),
          auth_login_start: ok(null),
          auth_login_cancel: ok(null),
          'plugin:opener|open_url': [fail('open_failed'), ok(null), ok(null)],
        },
      },
    });
    await allowClipboard(p);
    const auth = (e) => p.page.evaluate((ev) => window.__TOLLVANE__.event('auth://event', ev), e);
    await p.until('the signed-out screen', () =>
      document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
    );
    await p.page.click(testid('sign-in-button'));
    await auth({
      type: 'verification',
      verification_uri: 'https://app.tollvane.test/device?code=old&x=1',
      user_code: 'ABCD-EFGH',
    });
    await p.until('the opener failure note', () => document.querySelector('[data-testid=browser-failed]'));
    same(await opened(p), ['https://app.tollvane.test/device?code=ABCD-EFGH&x=1'], 'the link with the code');
    same(await p.page.textContent('h1'), 'Finish signing in in your browser', 'title');
    await p.page.click(testid('copy-code'));
    await waitText(p, 'copy-code', 'Copied');
    same(await p.page.evaluate(() => navigator.clipboard.readText()), 'ABCD-EFGH', 'clipboard');
    await p.page.click(testid('reopen'));
    await p.until('the second opening', () => window.__fake.callsOf('plugin:opener|open_url').length === 2);
    same((await opened(p)).at(-1), 'https://app.tollvane.test/device?code=ABCD-EFGH&x=1', 'reopened link');
    await p.shot();
    // A new code resets the copy label; a failed copy says so.
    await auth({ type: 'verification', verification_uri: 'https://app.tollvane.test/device', user_code: 'WXYZ-1234' });
    await waitText(p, 'user-code', 'WXYZ-1234');
    same(await text(p, 'copy-code'), 'Copy code', 'label for a new code');
    await noClipboard(p);
    await p.page.click(testid('copy-code'));
    await waitText(p, 'copy-failed', 'Copying failed. Select the code and copy it yourself.');
    await p.page.click(testid('cancel-sign-in'));
    await p.until('the signed-out screen', () =>
      document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
    );
    same(await p.count('auth_login_cancel'), 1, 'cancels');
    await p.finish();
  });

  test('account menu: name, balance, links, and closing', async (browser) => {
    const p = await signedInPage(browser, 'account-menu', { 'plugin:opener|open_url': ok(null) });
    await p.page.click(testid('account-button'));
    same(await text(p, 'account-name'), 'ada', 'name');
    await waitText(p, 'balance-line', '$12.50');
    same(await p.page.evaluate(() => document.activeElement?.textContent), 'Open console', 'focus in the opened menu');
    same(
      await p.page.$$eval('[role=menuitem]', (items) => items.map((i) => i.textContent)),
      ['Open console', 'Top up', 'Documentation', 'Send feedback', 'Sign out'],
      'menu items',
    );
    await p.shot();
    await p.page.click(testid('account-button'));
    for (const [item, link] of [
      ['Open console', 'https://app.tollvane.ai/console'],
      ['Top up', 'https://app.tollvane.ai/wallet'],
      ['Documentation', 'https://docs.tollvane.ai/'],
    ]) {
      await p.page.click(testid('account-button'));
      await p.page.click(`[role=menuitem]:text-is("${item}")`);
      same((await opened(p)).at(-1), link, `link of ${item}`);
      same(await p.page.locator(testid('account-menu')).count(), 0, `menu closed after ${item}`);
    }
    // Escape closes the open panel and gives the focus back to its button.
    await p.page.click(testid('support-button'));
    await p.page.keyboard.press('Escape');
    same(await p.page.locator(testid('support-panel')).count(), 0, 'support panel after Escape');
    same(await p.page.evaluate(() => document.activeElement?.dataset.testid), 'support-button', 'focus after Escape');
    // A press outside closes; at most one panel is open.
    await p.page.click(testid('account-button'));
    await p.page.click(testid('referral-button'));
    same(await p.page.locator('.account .panel').count(), 1, 'open panels');
    await p.page.mouse.click(500, 400);
    same(await p.page.locator('.account .panel').count(), 0, 'panels after a press outside');
    await p.finish();
  });

  test('account menu balance line by state', async (browser) => {
    await eachRow(
      [
        ['ready', { account_balance: ok({ balance_usd: 12.5 }) }, '$12.50'],
        ['no balance', { account_balance: ok({ balance_usd: null }) }, 'Balance unavailable'],
        ['failed', { account_balance: fail('unavailable') }, 'Balance unavailable'],
        ['loading', {}, 'Loading balance…'],
      ],
      async ([name, extra, expected]) => {
        const hold = name === 'loading' ? ['account_balance'] : [];
        const p = await signedInPage(browser, `balance-${name}`, extra, { config: { hold } });
        await p.until('the balance request', called, 'account_balance');
        await p.page.click(testid('account-button'));
        await waitText(p, 'balance-line', expected);
        await p.finish();
        await p.context.close();
      },
    );
  });

  test('avatar: picture, broken picture and initials', async (browser) => {
    await eachRow(
      [
        [
          'picture',
          { avatar_url: 'https://cdn.tollvane.test/a.png' },
          ok({ mime: 'image/png', data: PNG }),
          'image',
          null,
        ],
        [
          'broken',
          { avatar_url: 'https://cdn.tollvane.test/a.png' },
          ok({ mime: 'image/png', data: 'AAAA' }),
          'initial',
          'A',
        ],
        ['failed', { avatar_url: 'https://cdn.tollvane.test/a.png' }, fail('unavailable'), 'initial', 'A'],
        ['none', { username: '  ñandu' }, undefined, 'initial', 'Ñ'],
        ['symbol', { username: '*star' }, undefined, 'initial', '👤'],
      ],
      async ([name, account, avatar, kind, initial]) => {
        const extra = { auth_status: ok({ ...ACCOUNT, ...account }), ...(avatar ? { account_avatar: avatar } : {}) };
        const p = await signedInPage(browser, `avatar-${name}`, extra);
        if (avatar) await p.until('the avatar request', called, 'account_avatar');
        await p.until(`the ${kind}`, (id) => document.querySelector(`[data-testid=${id}]`), `avatar-${kind}`);
        if (initial !== null) same(await text(p, 'avatar-initial'), initial, `initial of ${name}`);
        if (!avatar) same(await p.count('account_avatar'), 0, 'avatar requests without an address');
        if (name === 'picture') await p.shot();
        await p.finish();
        await p.context.close();
      },
    );
  });

  test('referral panel: loading, data, copy, and a failed reload keeps the data', async (browser) => {
    const p = await signedInPage(
      browser,
      'referral',
      {
        account_referral: [ok(REFERRAL), fail('unavailable')],
        'plugin:opener|open_url': ok(null),
      },
      { config: { hold: ['account_referral'] } },
    );
    await allowClipboard(p);
    await p.page.click(testid('referral-button'));
    await waitText(p, 'referral-state', 'Loading your invitation…');
    // Opening again while the load runs starts no second one.
    await p.page.click(testid('referral-button'));
    await p.page.click(testid('referral-button'));
    same(await p.count('account_referral'), 1, 'loads while one runs');
    await p.page.evaluate((v) => window.__fake.releaseHeld('account_referral', { ok: true, value: v }), REFERRAL);
    await waitText(p, 'invite-reward', 'You get $5.00, your friend gets $2.00.');
    same(await text(p, 'invite-stats'), '3 invited · $1.50 pending', 'stats');
    same(await p.page.textContent(`${testid('invite-link')} span`), 'Copy invite link', 'link label');
    await p.page.click(testid('invite-link'));
    await p.until(
      'the copied label',
      () => document.querySelector('[data-testid=invite-link] span')?.textContent === 'Invite link copied',
    );
    same(await p.page.evaluate(() => navigator.clipboard.readText()), REFERRAL.invite_url, 'clipboard');
    await p.shot();
    await p.page.click('.account .panel button.link');
    same((await opened(p)).at(-1), 'https://app.tollvane.ai/referral', 'details link');
    // Reopened: a new load, which fails; the loaded data stays.
    await p.page.click(testid('referral-button'));
    await p.page.click(testid('referral-button'));
    await p.until('the second load', () => window.__fake.callsOf('account_referral').length === 2);
    await p.page.evaluate(() =>
      window.__fake.releaseHeld('account_referral', { ok: false, value: { code: 'unavailable' } }),
    );
    await p.until(
      'the panel after the failed reload',
      () =>
        document.querySelector('[data-testid=referral-panel]') &&
        !document.querySelector('[data-testid=referral-state]'),
    );
    check((await p.page.locator(testid('referral-qr')).count()) === 1, 'the loaded data stays');
    await p.finish();
  });

  test('referral panel: rewards, failures and a signed-out answer', async (browser) => {
    const data = (extra) => ok({ ...REFERRAL, ...extra });
    await eachRow(
      [
        [
          'inviter only',
          data({ invitee_reward_usd: 0, invite_count: 0, pending_reward_usd: 0 }),
          'invite-reward',
          'You get $5.00.',
          false,
        ],
        ['invitee only', data({ inviter_reward_usd: 0 }), 'invite-reward', 'Your friend gets $2.00.', false],
        [
          'no reward',
          data({ inviter_reward_usd: 0, invitee_reward_usd: 0, invite_count: 0, pending_reward_usd: 0 }),
          null,
          null,
          false,
        ],
        ['unavailable', fail('unavailable'), 'referral-state', 'The invitation is unavailable right now.', false],
        ['invalid', ok({ signed_in: true }), 'referral-state', 'The invitation is unavailable right now.', false],
        ['signed out', ok({ signed_in: false }), 'referral-state', 'Your session has expired. Sign in again.', false],
        ['expired', fail('session_expired'), null, null, true],
      ],
      async ([name, answer, id, expected, signsOut]) => {
        const p = await signedInPage(browser, `referral-${name.replace(' ', '-')}`, {
          account_referral: answer,
          auth_logout: ok({ signed_in: false }),
        });
        await p.page.click(testid('referral-button'));
        await p.until('the referral answer', called, 'account_referral');
        if (signsOut) {
          await p.until('the signed-out screen', () =>
            document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
          );
          same(await p.count('auth_logout'), 1, 'sign-outs');
        } else if (id === null) {
          await p.until('the loaded panel', () => document.querySelector('[data-testid=referral-qr]'));
          same(
            await p.page.locator('[data-testid=invite-reward], [data-testid=invite-stats]').count(),
            0,
            `lines of ${name}`,
          );
        } else {
          await waitText(p, id, expected);
          if (name === 'inviter only')
            same(await p.page.locator(testid('invite-stats')).count(), 0, 'stats without invites');
          same(await p.count('auth_logout'), 0, `sign-outs for ${name}`);
        }
        await p.finish();
        await p.context.close();
      },
    );
  });

  test('support panel shows the QR code and opens the support link', async (browser) => {
    const p = await signedInPage(browser, 'support', { 'plugin:opener|open_url': ok(null) });
    await p.page.click(testid('support-button'));
    await p.until('the QR image', () => document.querySelector('[data-testid=support-panel] img')?.complete);
    same(
      await p.page.$eval('[data-testid=support-panel] img', (img) => [img.naturalWidth, img.naturalHeight]),
      [444, 548],
      'QR image size',
    );
    await p.shot();
    await p.page.click('[data-testid=support-panel] img');
    same(await opened(p), ['https://t.me/tollvane_support'], 'opened links');
    await p.finish();
  });

  const openFeedback = async (p) => {
    await p.page.click(testid('account-button'));
    await p.page.click(testid('feedback-item'));
    await p.until('the dialog', () => document.querySelector('[data-testid=feedback-dialog]'));
  };

  test('feedback dialog: limits, sending and success', async (browser) => {
    const p = await signedInPage(
      browser,
      'feedback',
      { send_feedback: ok(null) },
      { path: '/?view=settings', config: { hold: ['send_feedback'] } },
    );
    await openFeedback(p);
    same(await p.page.evaluate(() => document.activeElement?.dataset.testid), 'feedback-details', 'focus');
    same(await p.page.getAttribute('[data-testid=feedback-kind-bug]', 'aria-checked'), 'true', 'default kind');
    const sendDisabled = () => p.page.isDisabled(testid('feedback-send'));
    check(await sendDisabled(), 'empty details cannot be sent');
    await p.page.fill(testid('feedback-details'), '   \n ');
    check(await sendDisabled(), 'blank details cannot be sent');
    await p.page.fill(testid('feedback-details'), '😀'.repeat(2001));
    same(await text(p, 'feedback-counter'), '2001 / 2000', 'counter over the limit');
    check(await sendDisabled(), '2001 code points cannot be sent');
    await p.page.fill(testid('feedback-details'), ` ${'😀'.repeat(1999)}x `);
    same(await text(p, 'feedback-counter'), '2000 / 2000', 'counter at the limit');
    check(!(await sendDisabled()), '2000 code points can be sent');
    same(await p.page.getAttribute(testid('feedback-contact'), 'maxlength'), '200', 'contact limit');
    await p.page.click(testid('feedback-kind-feature'));
    await p.page.fill(testid('feedback-contact'), '  ada@example.test ');
    await p.page.click(testid('feedback-send'));
    await waitText(p, 'feedback-send', 'Sending…');
    await p.shot();
    // Escape does not close the dialog while it sends.
    await p.page.keyboard.press('Escape');
    same(await p.page.locator(testid('feedback-dialog')).count(), 1, 'dialog after Escape while sending');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('send_feedback')[0].args),
      { kind: 'feature', content: `${'😀'.repeat(1999)}x`, contact: 'ada@example.test', page: 'settings' },
      'sent request',
    );
    await p.page.evaluate(() => window.__fake.releaseHeld('send_feedback', { ok: true, value: null }));
    await p.until('the closed dialog', () => !document.querySelector('[data-testid=feedback-dialog]'));
    await waitText(p, 'live-message', 'Thank you for your feedback.');
    // Opening again starts afresh.
    await openFeedback(p);
    same(await p.page.inputValue(testid('feedback-details')), '', 'details after reopening');
    same(await p.page.getAttribute('[data-testid=feedback-kind-bug]', 'aria-checked'), 'true', 'kind after reopening');
    await p.page.keyboard.press('Escape');
    // The close renders on the page's next turn, which a loaded machine may delay.
    await p.until('the dialog to close after Escape', () => !document.querySelector('[data-testid=feedback-dialog]'));
    await p.finish();
  });

  test('feedback dialog: the text for each failure code', async (browser) => {
    const codes = [
      ['rate_limited', 'Too much feedback in a short time. Try again later.'],
      ['unavailable', 'Feedback is unavailable right now.'],
      ['not_signed_in', 'Sign in to send feedback.'],
      ['content_too_long', 'The text is too long.'],
      ['contact_too_long', 'The text is too long.'],
      ['delivery_failed', 'The feedback could not be sent.'],
      ['content_empty', 'The feedback could not be sent.'],
      ['invalid_kind', 'The feedback could not be sent.'],
      ['feedback_failed', 'The feedback could not be sent.'],
      ['something_new', 'The feedback could not be sent.'],
    ];
    const p = await signedInPage(browser, 'feedback-codes', { send_feedback: codes.map(([code]) => fail(code)) });
    await openFeedback(p);
    await p.page.fill(testid('feedback-details'), 'It broke.');
    for (const [code, expected] of codes) {
      await p.page.click(testid('feedback-send'));
      await p.until(
        `the text for ${code}`,
        ([want, n]) =>
          window.__fake.callsOf('send_feedback').length === n &&
          document.querySelector('[data-testid=feedback-error]')?.textContent === want &&
          !document.querySelector('[data-testid=feedback-send]').disabled,
        [expected, codes.indexOf(codes.find((c) => c[0] === code)) + 1],
      );
    }
    same(await p.page.locator(testid('feedback-dialog')).count(), 1, 'the dialog stays open');
    await p.shot();
    await p.finish();
  });

  test('activity view: entries by day, filter, language, clear and empty', async (browser) => {
    const p = await signedInPage(
      browser,
      'activity',
      { send_feedback: [ok(null), fail('rate_limited')], auth_logout: ok({ signed_in: false }) },
      { path: '/?view=activity', clock: true },
    );
    await p.until('the scan entry', () => document.querySelectorAll('[data-testid=activity-entry]').length === 2);
    same(
      await p.page.$$eval('[data-testid=activity-message]', (e) => e.map((x) => x.textContent)),
      ['Found 1 installed tools.', 'Signed in as ada.'],
      'entries, newest first',
    );
    same(
      await p.page.$$eval('[data-testid=activity-entry]', (e) => e.map((x) => x.dataset.tone)),
      ['ok', 'ok'],
      'tones',
    );
    same(
      await p.page.$$eval('[data-testid=activity-app]', (e) => e.map((x) => x.textContent)),
      ['App', 'App'],
      'entries without a target',
    );
    same(
      await p.page.$$eval('[data-testid=activity-day] h2', (e) => e.map((x) => x.textContent)),
      ['Mar 7, 2026 2'],
      'day heading and count',
    );
    same(
      await p.page.$$eval('[data-testid=activity-entry] time', (e) => e.map((x) => x.textContent)),
      ['10:00 AM', '10:00 AM'],
      'clock times',
    );
    // Entries on another day form a second group.
    await p.page.clock.fastForward(86_400_000);
    await p.page.click(testid('theme-toggle'));
    await p.page.click(testid('account-button'));
    await p.page.click(testid('feedback-item'));
    await p.page.fill(testid('feedback-details'), 'Nice.');
    await p.page.click(testid('feedback-send'));
    await p.until('three entries', () => document.querySelectorAll('[data-testid=activity-entry]').length === 3);
    same(
      await p.page.$$eval('[data-testid=activity-day] h2', (e) => e.map((x) => x.textContent)),
      ['Mar 8, 2026 1', 'Mar 7, 2026 2'],
      'two days',
    );
    await p.page.click(testid('filter-bad'));
    await p.until('the empty filter', () => document.querySelector('[data-testid=activity-empty]'));
    // Things happened; none of them is a problem.
    same(await text(p, 'activity-empty'), 'No entry matches this filter.', 'empty text');
    same(await p.page.evaluate(() => location.search), '?view=activity&filter=bad', 'address');
    await p.page.click(testid('filter-ok'));
    same(await p.page.locator(testid('activity-entry')).count(), 3, 'ok entries');
    // A language switch re-translates the messages; the recorded name stays.
    await p.page.selectOption(testid('language-menu'), 'fr');
    await p.until(
      'French messages',
      () => document.querySelector('[data-testid=activity-message]')?.textContent !== 'Thank you for your feedback.',
    );
    const french = await p.page.$$eval('[data-testid=activity-message]', (e) => e.map((x) => x.textContent));
    check(french[2].includes('ada') && french[2] !== 'Signed in as ada.', `French sign-in entry: ${french[2]}`);
    await p.shot();
    await p.page.click(testid('activity-clear'));
    await p.until('the empty log', () => document.querySelector('[data-testid=activity-empty]'));
    same(await p.page.locator(testid('activity-clear')).count(), 0, 'clear button on an empty log');
    await p.finish();
  });

  test('settings: theme, gateway copy and the account section', async (browser) => {
    const p = await signedInPage(
      browser,
      'settings',
      { auth_logout: ok({ signed_in: false }) },
      { path: '/?view=settings' },
    );
    await allowClipboard(p);
    await p.page.click(testid('theme-light'));
    same(
      await p.page.evaluate(() => [
        document.documentElement.dataset.theme,
        localStorage.getItem('tollvane.connect.theme'),
      ]),
      ['light', 'light'],
      'theme',
    );
    same(await text(p, 'settings-gateway'), 'https://api.tollvane.test/v1', 'gateway');
    await p.page.click(testid('copy-gateway'));
    await waitText(p, 'live-message', 'Base URL copied.');
    same(await p.page.evaluate(() => navigator.clipboard.readText()), 'https://api.tollvane.test/v1', 'clipboard');
    await noClipboard(p);
    await p.page.click(testid('copy-gateway'));
    await waitText(p, 'live-message', 'Copying the base URL failed.');
    same(await p.page.textContent('[data-testid=settings-account] strong'), 'ada', 'account name');
    await p.shot();
    await p.page.click(testid('settings-sign-out'));
    await p.until('the signed-out screen', () =>
      document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
    );
    same(await p.count('auth_logout'), 1, 'sign-outs');
    await p.finish();
  });

  test('settings: project folders added, stored, read back and removed', async (browser) => {
    const stored = JSON.stringify([
      { path: '/work/old', name: 'old', isGit: true },
      { path: '/work/old', name: 'dup', isGit: false },
      { bad: 1 },
    ]);
    const p = await signedInPage(
      browser,
      'projects',
      {
        pick_project_directory: [
          ok({ path: '/work/new', name: 'new', is_git: false }),
          ok(null),
          fail('open_failed'),
          ok({ path: '/work/old', name: 'old', is_git: true }),
        ],
      },
      { path: '/?view=settings', config: { storage: { 'tollvane.connect.projects.v1': stored } } },
    );
    const rows = () => p.page.$$eval('[data-testid=project-row] strong', (e) => e.map((x) => x.textContent));
    same(await rows(), ['old'], 'stored rows');
    same(await p.page.locator(testid('not-git-hint')).count(), 0, 'no hint with git folders only');
    await p.page.click(testid('project-add'));
    await p.until('two rows', () => document.querySelectorAll('[data-testid=project-row]').length === 2);
    same(await rows(), ['new', 'old'], 'rows after adding');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('pick_project_directory')[0].args),
      { defaultDirectory: '/work/old' },
      'default folder',
    );
    same(
      await p.page.evaluate(() => JSON.parse(localStorage.getItem('tollvane.connect.projects.v1'))),
      [
        { path: '/work/new', name: 'new', isGit: false },
        { path: '/work/old', name: 'old', isGit: true },
      ],
      'stored list',
    );
    same(await text(p, 'not-git-hint'), 'Some folders are not git projects; tools work best in git projects.', 'hint');
    same(
      await p.page.$$eval('[data-testid=project-row] .badge', (e) => e.map((x) => x.textContent)),
      ['not git', 'Git'],
      'badges',
    );
    await p.page.click(testid('project-add'));
    await p.until('the cancelled pick', () => window.__fake.callsOf('pick_project_directory').length === 2);
    same(await rows(), ['new', 'old'], 'rows after a cancel');
    await p.page.click(testid('project-add'));
    await waitText(p, 'live-message', 'Adding the project failed: It could not be opened.');
    await p.page.click(testid('project-add'));
    await p.until('old first', () => document.querySelector('[data-testid=project-row] strong')?.textContent === 'old');
    same(await rows(), ['old', 'new'], 'a known folder moves to the front');
    await p.shot();
    await p.page.click('[aria-label="Remove new"]');
    same(await rows(), ['old'], 'rows after removing');
    await p.page.click('[aria-label="Remove old"]');
    same(await text(p, 'projects-empty'), 'No project folders yet.', 'empty text');
    same(
      await p.page.evaluate(() => localStorage.getItem('tollvane.connect.projects.v1')),
      '[]',
      'stored after removing',
    );
    await p.finish();
  });

  test('settings: terminal choice and installation', async (browser) => {
    const before = [
      { id: 'system_default', name: 'System default', installed: true, installable: false },
      { id: 'kitty', name: 'kitty', installed: false, installable: true },
      { id: 'alacritty', name: 'Alacritty', installed: false, installable: true },
    ];
    const after = before.map((x) => (x.id === 'kitty' ? { ...x, installed: true, installable: false } : x));
    const p = await signedInPage(
      browser,
      'terminals',
      {
        list_terminals: [ok(before), ok(after)],
        install_terminal: [ok(null), fail('install_timeout')],
      },
      {
        path: '/?view=settings',
        config: { storage: { 'tollvane.connect.terminal': 'gone' }, hold: ['install_terminal'] },
      },
    );
    await p.until('the picker', () => document.querySelector('[data-testid=settings-terminal]'));
    same(
      await p.page.evaluate(() => localStorage.getItem('tollvane.connect.terminal')),
      'system_default',
      'a stored terminal no longer installed is replaced',
    );
    same(
      await p.page.textContent('[data-testid=settings-terminal] > button'),
      '⌨ System default Default',
      'picker button',
    );
    await p.page.click('[data-testid=settings-terminal] > button');
    same(
      await p.page.$$eval('[data-testid=terminal-note]', (e) => e.map((x) => x.textContent)),
      ['Not installed', 'Not installed'],
      'notes',
    );
    await p.page.click('[data-testid=terminal-kitty] [data-testid=terminal-install]');
    await p.until(
      'the installing label',
      () =>
        document.querySelector('[data-testid=terminal-kitty] [data-testid=terminal-install]')?.textContent ===
        'Installing…',
    );
    check(
      await p.page.isDisabled('[data-testid=terminal-alacritty] [data-testid=terminal-install]'),
      'one installation at a time',
    );
    same(
      await p.page.evaluate(() => window.__fake.callsOf('install_terminal')[0].args),
      { terminalId: 'kitty' },
      'install request',
    );
    await p.page.evaluate(() => window.__fake.releaseHeld('install_terminal', { ok: true, value: null }));
    await p.until('kitty installed', () => document.querySelector('[data-testid=terminal-kitty] [role=option]'));
    same(await p.count('list_terminals'), 2, 'list reloads');
    await p.page.click('[data-testid=terminal-alacritty] [data-testid=terminal-install]');
    await p.page.evaluate(() =>
      window.__fake.releaseHeld('install_terminal', { ok: false, value: { code: 'install_timeout' } }),
    );
    await p.until(
      'the failed installation',
      () =>
        document.querySelector('[data-testid=terminal-alacritty] [data-testid=terminal-note]')?.textContent ===
        'Installation failed',
    );
    same(
      await p.page.textContent('[data-testid=terminal-alacritty] [data-testid=terminal-install]'),
      'Install',
      'install label after a failure',
    );
    await p.shot();
    await p.page.click('[data-testid=terminal-kitty] [role=option]');
    same(
      await p.page.evaluate(() => localStorage.getItem('tollvane.connect.terminal')),
      'kitty',
      'chosen terminal stored',
    );
    same(
      await p.page.textContent('[data-testid=settings-terminal] > button'),
      '⌨ kitty Default',
      'picker after choosing',
    );
    await p.page.keyboard.press('Escape');
    await p.finish();
  });

  test('settings: the manual update check', async (browser) => {
    const offer = { rid: 7, version: '0.29.0', currentVersion: '0.28.8', date: '', body: '' };
    const p = await signedInPage(
      browser,
      'update-check',
      {
        'plugin:updater|check': [
          ok(null),
          ok(null),
          { ok: false, value: 'Could not fetch a valid release JSON from the remote' },
          { ok: false, value: 'could not reach the release servers: http request: Could not resolve host' },
          { ok: false, value: 'network down' },
          ok(offer),
        ],
        update_release_notes: ok(null),
        'plugin:resources|close': ok(null),
      },
      { path: '/?view=settings', clock: true },
    );
    await waitText(p, 'check-update', 'Check for updates');
    same(await p.page.locator(testid('update-note')).count(), 0, 'no note before a check');
    for (const [note, button] of [
      ['You have the latest version.', 'Check again'],
      ['No release information is published yet.', 'Check again'],
      ['The update server could not be reached. Check your network connection.', 'Check again'],
      ['The update check failed.', 'Check again'],
      ['Version 0.29.0 is available.', 'Check again'],
    ]) {
      await p.page.click(testid('check-update'));
      same(
        [await text(p, 'check-update'), await p.page.isDisabled(testid('check-update'))],
        ['Checking…', true],
        'busy state',
      );
      // The busy state lasts 600 ms of the page's clock, however long the machine takes.
      await p.page.clock.runFor(599);
      same(await text(p, 'check-update'), 'Checking…', 'busy state at 599 ms');
      await p.page.clock.runFor(1);
      await waitText(p, 'update-note', note);
      same(await text(p, 'check-update'), button, `button after "${note}"`);
    }
    await p.shot();
    await p.finish();
  });
}
