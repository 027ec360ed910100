// Chromium cases of the page the app loads again after the window's web
// process ended: the address carries the mark "reloaded=1", and the status
// bar says the window was reloaded once the start's own lines are in.

// What a signed-in start records, newest first.
const START_LINES = ['Found 1 installed tools.', 'Signed in as ada.'];

export function registerPageReloadCases({ test, open, answers, signedIn, same, eachRow }) {
  const liveMessage = () => document.querySelector('[data-testid=live-message]')?.textContent ?? '';
  const messages = () => [...document.querySelectorAll('[data-testid=activity-message]')].map((e) => e.textContent);

  test('a page loaded again after its web process ended says so in the status bar', async (browser) => {
    const rows = [
      // Signed in: the notice comes after the start's own lines, which
      // would otherwise take its place at once.
      {
        name: 'page-reloaded-signed-in',
        locale: 'en-US',
        answers: signedIn(),
        notice: 'The window stopped working and was reloaded.',
        log: ['The window stopped working and was reloaded.', ...START_LINES],
        address: '?view=activity',
      },
      {
        name: 'page-reloaded-signed-out-ru',
        locale: 'ru-RU',
        answers: answers(),
        notice: 'Окно перестало работать и было перезагружено.',
        log: [],
        // Signed out, the page shows the sign-in screen and its address the overview.
        address: '?view=overview',
      },
    ];
    await eachRow(rows, async (row) => {
      const p = await open(browser, row.name, {
        path: '/?view=activity&reloaded=1',
        locale: row.locale,
        clock: true,
        config: { answers: row.answers },
      });
      await p.until(
        'the reload notice',
        (want) => document.querySelector('[data-testid=live-message]')?.textContent === want,
        row.notice,
      );
      // The mark goes with the first rewrite of the address: a later reload
      // of the page does not say it again.
      same(await p.page.evaluate(() => window.location.search), row.address, `${row.name}: the address`);
      if (row.log.length) same(await p.page.evaluate(messages), row.log, `${row.name}: the activity log`);
      await p.shot();
      // A status-bar message like any other: gone after its ten seconds.
      await p.page.clock.runFor(10_000);
      same(await p.page.evaluate(liveMessage), '', `${row.name}: the status bar ten seconds later`);
      await p.finish();
      await p.context.close();
    });
  });

  test('a page loaded by the user does not say it was reloaded', async (browser) => {
    await eachRow(['/?view=activity', '/?view=activity&reloaded=0', '/?view=activity&reloaded'], async (path) => {
      const p = await open(browser, `page-not-reloaded-${path.length}`, {
        path,
        clock: true,
        config: { answers: signedIn() },
      });
      // The start's own lines, and nothing after them.
      await p.until('the first scan in the activity log', () =>
        [...document.querySelectorAll('[data-testid=activity-message]')].some((e) =>
          e.textContent.startsWith('Found '),
        ),
      );
      same(await p.page.evaluate(messages), START_LINES, `${path}: the activity log`);
      await p.finish();
      await p.context.close();
    });
  });
}
