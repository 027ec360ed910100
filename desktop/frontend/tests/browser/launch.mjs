// Starts Debian's chromium for the browser cases and the page benchmarks in a
// home of its own: left to the user's, chromium keeps its crash reports under
// $XDG_CONFIG_HOME/chromium and GLib its settings cache under
// $XDG_CACHE_HOME/dconf, which stay there after the tests. HOME itself moves
// too, so that nothing else the browser keeps lands in the user's home. The
// folder goes when the browser is closed.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

/** Launches chromium with `args`; closing the browser removes its home. */
export async function launchChromium(args) {
  const executablePath = process.env.TV_CHROMIUM ?? '/usr/bin/chromium';
  const home = mkdtempSync(join(tmpdir(), 'tv-chromium-home-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_DATA_HOME: join(home, '.local/share'),
  };
  let browser;
  try {
    browser = await chromium.launch({ executablePath, args, env });
  } catch (err) {
    rmSync(home, { recursive: true, force: true });
    throw err;
  }
  const close = browser.close.bind(browser);
  browser.close = async (...options) => {
    try {
      await close(...options);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  };
  return browser;
}
