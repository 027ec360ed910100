// Chromium cases of the layout at the main window's minimum size and in the
// spend popover, in every language: no text of the header or of the
// popover's date labels breaks onto a second line, and nothing spills over.

const MAIN_MIN = { width: 848, height: 560 };
// The popover's card at the narrow end of what a menu-bar popover offers.
const POPOVER = { width: 320, height: 420 };
const WEEK = ['2026-12-25', '2026-12-26', '2026-12-27', '2026-12-28', '2026-12-29', '2026-12-30', '2026-12-31'];

// In the page: the text nodes under `selector` that take more than one line,
// and the elements whose content is wider than their box.
function layoutFaults(selector) {
  const faults = [];
  for (const root of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || !node.parentElement.offsetParent) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) faults.push(`"${node.textContent.trim()}" takes ${lines.size} lines`);
    }
    if (root.scrollWidth > root.clientWidth + 1)
      faults.push(`${selector} is ${root.scrollWidth} px wide in ${root.clientWidth} px`);
    const box = root.getBoundingClientRect();
    if (box.right > window.innerWidth + 1) faults.push(`${selector} ends at ${box.right} px of ${window.innerWidth}`);
  }
  return faults;
}

// In the page: labels of the chart that overlap their neighbour.
function overlappingLabels() {
  const spans = [...document.querySelectorAll('.menu-popover-chart-column span')].filter((s) => s.textContent);
  const faults = [];
  for (let i = 1; i < spans.length; i++) {
    const a = spans[i - 1].getBoundingClientRect();
    const b = spans[i].getBoundingClientRect();
    if (a.right > b.left + 0.5) faults.push(`"${spans[i - 1].textContent}" runs into "${spans[i].textContent}"`);
  }
  return faults;
}

export function registerLayoutCases({ test, open, signedIn, ok, same, ACCOUNT, eachRow, LANGUAGES }) {
  test('header keeps one line at the minimum window size in every language', async (browser) => {
    const terminals = ok([
      { id: 'system_default', name: 'System default', installed: true, installable: false },
      { id: 'windows_terminal', name: 'Windows Terminal', installed: true, installable: false },
    ]);
    await eachRow(LANGUAGES, async (code) => {
      const p = await open(browser, `min-size-${code}`, {
        path: '/?view=tools',
        viewport: MAIN_MIN,
        config: {
          answers: signedIn({
            list_terminals: terminals,
            auth_status: ok({ ...ACCOUNT, username: 'Александра Константинопольская' }),
          }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await p.until(
        'the signed-in header',
        () =>
          document.querySelector('[data-testid=account-area]') &&
          document.querySelector('[data-testid=header-terminal]') &&
          document.querySelector('[data-testid=app-version]'),
      );
      same(await p.page.evaluate(layoutFaults, '.header'), [], `header in ${code}`);
      same(await p.page.evaluate(layoutFaults, '.rail'), [], `rail in ${code}`);
      if (code === 'ru' || code === 'th') await p.shot();
      await p.finish();
      await p.context.close();
    });
  });

  test('sign-in screen keeps the header on one line at the minimum size in every language', async (browser) => {
    await eachRow(LANGUAGES, async (code) => {
      const p = await open(browser, `min-size-gate-${code}`, {
        viewport: MAIN_MIN,
        config: {
          answers: signedIn({ auth_status: ok({ signed_in: false }) }),
          storage: { 'tollvane.connect.language': code },
        },
      });
      await p.until('the signed-out screen', () =>
        document.querySelector('[data-testid=sign-in][data-state=signed_out]'),
      );
      same(await p.page.evaluate(layoutFaults, '.header'), [], `header in ${code}`);
      await p.finish();
      await p.context.close();
    });
  });

  test('popover date labels keep one line each in every language', async (browser) => {
    await eachRow(LANGUAGES, async (code) => {
      const snapshot = {
        days: WEEK.map((date, i) => ({ date, spendUsd: i + 1 })),
        balanceUsd: 1234.5,
        locale: code,
        currency: { code: 'USD', rate: 1 },
      };
      const p = await open(browser, `popover-${code}`, {
        path: '/#menu-bar',
        viewport: POPOVER,
        config: { answers: { menu_bar_spend_snapshot: ok(snapshot) } },
      });
      await p.until(
        'the week',
        () => document.querySelectorAll('.menu-popover-chart-column span:not(:empty)').length === 7,
      );
      same(await p.page.evaluate(layoutFaults, '.menu-popover-chart'), [], `chart in ${code}`);
      same(await p.page.evaluate(overlappingLabels), [], `labels in ${code}`);
      same(await p.page.evaluate(layoutFaults, '.menu-popover-card'), [], `card in ${code}`);
      if (code === 'ja') await p.shot();
      await p.finish();
      await p.context.close();
    });
  });
}
