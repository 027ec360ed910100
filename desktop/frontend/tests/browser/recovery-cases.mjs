// Chromium cases of failures the user meets and gets out of: a rescan or a
// tool list that fails, a service that does not answer, a sign-in that hangs
// or whose browser does not open, and the text that says which part failed.

import { PLACES } from './fit-cases.mjs';
import { sidewaysFaults } from './layout-cases.mjs';

const OVERVIEW = {
  range_days: 30,
  balance_usd: 12.5,
  totals: { spend_usd: 3, requests: 10, tokens: 1000 },
  trend: [{ date: '2026-03-07', spend_usd: 2, requests: 5, tokens: 500 }],
  top_models: [],
  recent: [],
};

export function registerRecoveryCases({ test, open, answers, signedIn, ok, fail, same, check, called, eachRow }) {
  const testid = (id) => `[data-testid=${id}]`;
  const waitText = (p, id, expected) =>
    p.until(`${id} to read ${expected}`, ([sel, want]) => document.querySelector(sel)?.textContent.trim() === want, [
      testid(id),
      expected,
    ]);

  test('a rescan that fails says so until a rescan succeeds', async (browser) => {
    const p = await open(browser, 'rescan-failed', {
      clock: true,
      config: {
        answers: signedIn({
          account_overview: [ok(OVERVIEW), fail('unavailable'), ok(OVERVIEW)],
          list_targets: [ok([]), fail('sidecar_exit'), ok([])],
        }),
      },
    });
    await p.until('the idle rescan button', () => document.querySelector('[data-testid=rescan][data-state=idle]'));
    await p.page.click(testid('rescan'));
    await p.until('the failed rescan', () => document.querySelector('[data-testid=rescan][data-state=failed]'));
    same(
      await p.page.textContent(testid('rescan-failed')),
      'Some information could not be refreshed. Try again.',
      'failure text',
    );
    same(await p.page.textContent(testid('rescan')), 'Rescan', 'button after a failure');
    // Something failed: nothing says that all is clear or ready.
    same(await p.page.locator(testid('all-clear')).count(), 0, '"All clear" after a failure');
    same(await p.page.textContent(testid('scan-state')), 'Scan failed', 'status bar after a failure');
    await p.page.clock.runFor(5_000);
    same(await p.page.getAttribute(testid('rescan'), 'data-state'), 'failed', 'state 5 s later');
    await p.shot();
    await p.page.click(testid('rescan'));
    await p.until('the refreshed state', () => document.querySelector('[data-testid=rescan][data-state=refreshed]'));
    same(await p.page.locator(testid('rescan-failed')).count(), 0, 'failure text after a good rescan');
    same(
      [await p.page.locator(testid('all-clear')).count(), await p.page.textContent(testid('scan-state'))],
      [1, 'Ready'],
      'all clear after a good rescan',
    );
    await p.finish();
  });

  test('an unreachable service is said in words with a Retry that brings the balance back at once', async (browser) => {
    const words = {
      en: {
        card: 'The Tollvane service at api.tollvane.test does not answer',
        hint: 'The balance and usage could not be refreshed. Check your connection; the app asks again every 10 seconds.',
        retry: 'Retry',
        down: 'Service unreachable',
        ready: 'Ready',
        unavailable: 'Balance unavailable',
      },
      ru: {
        card: 'Сервис Tollvane по адресу api.tollvane.test не отвечает',
        hint: 'Не удалось обновить баланс и расход. Проверьте подключение; приложение повторяет запрос каждые 10 с.',
        retry: 'Повторить',
        down: 'Сервис недоступен',
        ready: 'Готово',
        unavailable: 'Баланс недоступен',
      },
    };
    await eachRow(PLACES, async ([code, viewport, place]) => {
      const w = words[code];
      const p = await open(browser, `service-down-${place}`, {
        viewport,
        clock: true,
        config: {
          answers: signedIn({
            list_targets: ok([]),
            account_balance: [fail('unavailable'), fail('unavailable'), ok({ balance_usd: 7 })],
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await p.until('the service card', () => document.querySelector('[data-testid=card-service]'));
      same(
        await p.page.$$eval('[data-testid=card-service] > *', (els) => els.map((e) => e.textContent.trim())),
        [w.card, w.hint, w.retry],
        `the card in ${place}`,
      );
      same(
        [
          await p.page.locator(testid('all-clear')).count(),
          await p.page.textContent(testid('scan-state')),
          await p.page.textContent(testid('figure-balance')),
          await p.page.textContent(testid('figure-pending')),
        ],
        [0, w.down, w.unavailable, '1'],
        `the overview while the service is down in ${place}`,
      );
      same(await p.page.evaluate(sidewaysFaults), [], `overview in ${place}`);
      await p.shot();
      // While it is down the service is asked every ten seconds.
      await p.page.clock.runFor(10_000);
      await p.until(
        'a second request',
        () => window.__fake.calls().filter((c) => c === 'account_balance').length === 2,
      );
      // Up again: Retry asks at once, and the balance is back without waiting for a poll.
      await p.page.click(testid('service-retry'));
      await p.until(
        'the balance',
        (text) => document.querySelector('[data-testid=figure-balance]')?.textContent !== text,
        w.unavailable,
      );
      same(await p.count('account_balance'), 3, `balance requests in ${place}`);
      if (code === 'en') same(await p.page.textContent(testid('figure-balance')), '$7.00', 'the balance');
      same(
        [
          await p.page.locator(testid('card-service')).count(),
          await p.page.locator(testid('all-clear')).count(),
          await p.page.textContent(testid('scan-state')),
        ],
        [0, 1, w.ready],
        `the overview once the service answers in ${place}`,
      );
      await p.finish();
      await p.context.close();
    });
  });

  test('tools view: a failed list says so and retries; an empty one says why', async (browser) => {
    const target = {
      id: 'aider',
      label_key: 'targets.aider.name',
      platforms: ['linux'],
      support_state: 'supported',
      protocol_family: 'open_ai_compatible',
      action: { kind: 'cli', tool: 'aider' },
      installed: true,
      configured: false,
      launchable: true,
      installs_itself: false,
      requires_install: true,
    };
    const p = await open(browser, 'tools-failed', {
      path: '/?view=tools',
      config: {
        answers: signedIn({ list_targets: [fail('sidecar_exit'), ok([]), ok([target])] }),
      },
    });
    await waitText(p, 'targets-failed', 'The tool list could not be loaded.Try again');
    same(await p.page.textContent('[data-testid=view-tools] h1'), 'Tools', 'heading');
    same(await p.page.getAttribute(testid('theme-toggle'), 'aria-label'), 'Toggle theme', 'theme button name');
    await p.shot();
    await p.page.click(testid('targets-retry'));
    await waitText(p, 'targets-empty', 'No tools found.Rescan after installing a tool.Rescan');
    await p.page.click(testid('targets-retry'));
    await p.until(
      'the listed target',
      () => document.querySelector('[data-testid=target-aider] .target-name')?.textContent === 'Aider',
    );
    same(await p.count('list_targets'), 3, 'loads');
    await p.finish();
  });

  test('sign-in: cancel while it starts; the link as text with its copy button', async (browser) => {
    const p = await open(browser, 'sign-in-link', {
      config: {
        answers: answers({
          auth_login_start: ok(null),
          auth_login_cancel: ok(null),
          'plugin:opener|open_url': fail('open_failed'),
        }),
        hold: ['auth_login_start'],
      },
    });
    await p.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const auth = (e) => p.page.evaluate((ev) => window.__TOLLVANE__.event('auth://event', ev), e);
    await p.until('the signed-out screen', () =>
      document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
    );
    await p.page.click(testid('sign-in-button'));
    await p.until('the starting screen', () => document.querySelector('[data-testid=sign-in][data-state=starting]'));
    await p.page.click(testid('cancel-sign-in'));
    await p.until('the signed-out screen', () =>
      document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
    );
    same(await p.count('auth_login_cancel'), 1, 'cancels');
    await p.page.click(testid('sign-in-button'));
    await auth({ type: 'verification', verification_uri: 'https://app.tollvane.test/device', user_code: 'ABCD-EFGH' });
    await p.until('the browser failure note', () => document.querySelector('[data-testid=browser-failed]'));
    const link = 'https://app.tollvane.test/device?code=ABCD-EFGH';
    same(await p.page.textContent(testid('verification-link')), link, 'link shown');
    // One click selects the whole link.
    await p.page.click(testid('verification-link'));
    same(await p.page.evaluate(() => window.getSelection().toString()), link, 'selection after a click');
    await p.page.click(testid('copy-link'));
    await waitText(p, 'copy-link', 'Link copied');
    same(await p.page.evaluate(() => navigator.clipboard.readText()), link, 'clipboard');
    await p.shot();
    await p.page.evaluate(() =>
      Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true }),
    );
    await auth({ type: 'verification', verification_uri: 'https://app.tollvane.test/device', user_code: 'WXYZ-1234' });
    await waitText(p, 'copy-link', 'Copy link');
    await p.page.click(testid('copy-link'));
    await waitText(p, 'copy-link-failed', 'Copying failed. Select the link and copy it yourself.');
    await p.finish();
  });

  test("a sign-in that fails says how; only the user's cancel goes back quietly", async (browser) => {
    await eachRow(
      [
        [
          'unavailable',
          'The Tollvane service could not be reached or did not answer. Check your connection and try again.',
        ],
        ['interrupted', 'The command-line helper was stopped before the sign-in finished. Try again.'],
        ['cancelled', null],
      ],
      async ([code, expected]) => {
        const p = await open(browser, `sign-in-failed-${code}`, {
          config: { answers: answers({ auth_login_start: ok(null), 'plugin:opener|open_url': ok(null) }) },
        });
        const auth = (e) => p.page.evaluate((ev) => window.__TOLLVANE__.event('auth://event', ev), e);
        await p.until('the signed-out screen', () =>
          document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
        );
        await p.page.click(testid('sign-in-button'));
        await auth({ type: 'verification', verification_uri: 'https://app.tollvane.test/device', user_code: 'AB-CD' });
        await p.until('the waiting screen', () => document.querySelector('[data-testid=sign-in][data-state=waiting]'));
        await auth({ type: 'failed', error_code: code });
        if (expected === null) {
          await p.until('the signed-out screen', () =>
            document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
          );
          same(await p.page.locator(testid('sign-in-error')).count(), 0, 'no error after a cancel');
        } else {
          await waitText(p, 'sign-in-error', expected);
        }
        await p.finish();
      },
    );
  });

  test('a failure says which part failed', async (browser) => {
    await eachRow(
      [
        ['unavailable', fail('unavailable'), 'This is unavailable right now.'],
        ['sidecar_exit', fail('sidecar_exit'), 'The command-line helper stopped unexpectedly. Try again.'],
        ['sidecar_io', fail('sidecar_io'), 'The app lost contact with the command-line helper. Try again.'],
        ['invalid_response', fail('invalid_response'), 'The Tollvane service sent an answer the app cannot read.'],
        ['garbage', ok({ signed_in: 'yes' }), 'The app received an answer it does not understand.'],
      ],
      async ([name, status, expected]) => {
        const p = await open(browser, `failure-${name}`, { config: { answers: answers({ auth_status: status }) } });
        await waitText(p, 'sign-in-error', expected);
        await p.finish();
        await p.context.close();
      },
    );
  });
}
