// Chromium cases of the update dialog: an offer with its notes, the download's
// progress up to 99 and then finished, the relaunch, "later" against the
// hourly check, and the failure texts with a retry.

const INSTALL = 'plugin:updater|download_and_install';

export function registerUpdateCases({ test, open, answers, signedIn, ok, same, check, called }) {
  const testid = (id) => `[data-testid=${id}]`;
  const text = async (p, id) => (await p.page.textContent(testid(id)))?.trim();
  const offer = (rid, version = '0.29.0') => ok({ rid, version, currentVersion: '0.28.8', date: '', body: '' });
  const status = (p, want) =>
    p.until(`the dialog ${want}`, (s) => document.querySelector(`[data-testid=update-dialog][data-status=${s}]`), want);
  const send = (p, payload) => p.page.evaluate(([cmd, m]) => window.__fake.sendHeld(cmd, m), [INSTALL, payload]);
  const focused = (p) => p.page.evaluate(() => document.activeElement?.getAttribute('data-testid'));

  test('update dialog: the offer with its notes, progress to 99, finished, relaunch', async (browser) => {
    const p = await open(browser, 'update-dialog', {
      clock: true,
      config: {
        answers: answers({
          'plugin:updater|check': offer(4),
          update_release_notes: ok('Faster start-up.\nFewer surprises.'),
          'plugin:resources|close': ok(null),
          relaunch_for_update: ok(null),
        }),
        hold: [INSTALL],
      },
    });
    await status(p, 'available');
    await p.until('the notes', () => document.querySelector('[data-testid=update-notes]'));
    same(await text(p, 'update-summary'), 'Version 0.29.0 is ready to install.', 'summary');
    same(await text(p, 'update-notes'), 'Faster start-up.\nFewer surprises.', 'notes as plain text');
    same(await focused(p), 'update-later', 'focus on opening');
    await p.page.keyboard.press('Tab');
    same(await focused(p), 'update-install', 'focus after Tab');
    await p.page.keyboard.press('Tab');
    same(await focused(p), 'update-later', 'Tab cycles inside the dialog');
    await p.page.keyboard.press('Shift+Tab');
    same(await focused(p), 'update-install', 'Shift+Tab cycles back');

    await p.page.click(testid('update-install'));
    await status(p, 'downloading');
    await p.until('the download call', called, INSTALL);
    same(
      [await p.page.isDisabled(testid('update-later')), await p.page.isDisabled(testid('update-install'))],
      [true, true],
      'buttons while downloading',
    );
    same(await text(p, 'update-install'), 'Installing…', 'install button while downloading');
    // Escape does not dismiss a running installation.
    await p.page.keyboard.press('Escape');
    same(await p.page.locator(testid('update-dialog')).count(), 1, 'dialog after Escape');
    await send(p, { event: 'Started', data: { contentLength: 2000 } });
    await send(p, { event: 'Progress', data: { chunkLength: 1000 } });
    await p.until('50 %', () => document.querySelector('[data-testid=update-progress]')?.value === 50);
    same(await text(p, 'update-downloading'), 'Downloading… 50%', 'progress text');
    await p.shot();
    await send(p, { event: 'Progress', data: { chunkLength: 1000 } });
    await p.until(
      '99 % with the whole length',
      () => document.querySelector('[data-testid=update-progress]')?.value === 99,
    );
    same(await text(p, 'update-downloading'), 'Downloading… 99%', 'never 100 before finished');
    same(await p.count('relaunch_for_update'), 0, 'no relaunch before the install answers');
    await send(p, { event: 'Finished' });
    await p.until('100 %', () => document.querySelector('[data-testid=update-progress]')?.value === 100);
    await p.page.evaluate((cmd) => window.__fake.releaseHeld(cmd, { ok: true, value: null }), INSTALL);
    await p.until('the relaunch', called, 'relaunch_for_update');
    const order = (await p.calls()).filter((c) =>
      [INSTALL, 'plugin:resources|close', 'relaunch_for_update'].includes(c),
    );
    same(order, [INSTALL, 'plugin:resources|close', 'relaunch_for_update'], 'install, release, relaunch');
    same(
      await p.page.evaluate((cmd) => window.__fake.callsOf(cmd)[0].args.rid, INSTALL),
      4,
      'the offer handle is installed',
    );
    await p.finish();
  });

  test('update dialog: "later" hides the version from the hourly check, a manual check offers it', async (browser) => {
    const p = await open(browser, 'update-later', {
      path: '/?view=settings',
      clock: true,
      config: {
        answers: signedIn({
          'plugin:updater|check': [offer(1), offer(2), offer(3)],
          update_release_notes: ok(null),
          'plugin:resources|close': ok(null),
        }),
      },
    });
    await status(p, 'available');
    same(await p.page.locator(testid('update-notes')).count(), 0, 'no notes when there are none');
    await p.page.click(testid('update-later'));
    await p.until('the dialog closed', () => !document.querySelector('[data-testid=update-dialog]'));
    await p.page.clock.runFor(3_600_000);
    await p.until('the hourly check', () => window.__fake.callsOf('plugin:updater|check').length === 2);
    await p.until('the repeat released', () => window.__fake.callsOf('plugin:resources|close').length === 2);
    same(await p.page.locator(testid('update-dialog')).count(), 0, 'dismissed version after the hourly check');
    same(
      await p.page.evaluate(() => window.__fake.callsOf('plugin:resources|close').map((c) => c.args.rid)),
      [1, 2],
      'released handles',
    );
    await p.until('the settings view', () => document.querySelector('[data-testid=check-update]'));
    await p.page.click(testid('check-update'));
    same(await text(p, 'check-update'), 'Checking…', 'busy state');
    await p.page.clock.runFor(599);
    same(await text(p, 'check-update'), 'Checking…', 'busy state at 599 ms');
    await p.page.clock.runFor(1);
    await status(p, 'available');
    same(await text(p, 'update-summary'), 'Version 0.29.0 is ready to install.', 'offered again');
    // Escape dismisses an offer that is not being installed, and focus goes back.
    await p.page.keyboard.press('Escape');
    await p.until('the dialog closed again', () => !document.querySelector('[data-testid=update-dialog]'));
    await p.finish();
  });

  test('update dialog: each failure text, and a retry', async (browser) => {
    const failures = [
      [
        'Invalid cross-device link (os error 18)',
        'The update failed: The update must be installed on the same drive as the app. Move the app and try again.',
      ],
      [
        'The system cannot move the file to a different disk drive. (os error 17)',
        'The update failed: The update must be installed on the same drive as the app. Move the app and try again.',
      ],
      [
        'update: the signature is for another version than 0.29.0',
        'The update failed: update: the signature is for another version than 0.29.0',
      ],
      ['signature: verification failed', 'The update failed: signature: verification failed'],
    ];
    const p = await open(browser, 'update-failed', {
      config: {
        answers: answers({
          'plugin:updater|check': offer(9),
          update_release_notes: ok(null),
          'plugin:resources|close': ok(null),
          [INSTALL]: failures.map(([message]) => ({ ok: false, value: message })),
        }),
      },
    });
    await status(p, 'available');
    for (const [i, [, shown]] of failures.entries()) {
      await p.page.click(testid('update-install'));
      await p.until(
        `failure ${i + 1}`,
        (n) => window.__fake.callsOf('plugin:updater|download_and_install').length === n,
        i + 1,
      );
      await status(p, 'failed');
      same(await text(p, 'update-error'), shown, `failure text ${i + 1}`);
      same(await text(p, 'update-install'), 'Try again', 'retry button');
      check(!(await p.page.isDisabled(testid('update-install'))), 'retry enabled');
    }
    await p.shot();
    same(await p.count('relaunch_for_update'), 0, 'no relaunch after a failure');
    same(await p.count('plugin:resources|close'), 0, 'the handle is kept for a retry');
    await p.finish();
  });
}
