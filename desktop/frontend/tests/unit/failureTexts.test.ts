import { describe, expect, it } from 'vitest';
import { signInFailure } from '../../src/app/account';
import { manualFailure } from '../../src/app/updates';
import { LANGUAGES } from '../../src/bridge/sets';
import { messageFor, translate } from '../../src/i18n';
import type { AuthState } from '../../src/state/state';

// What the page says for each failure it once misreported, from what the
// native side answers: each gets a text of its own that says what happened,
// and never the text it used to borrow.
const failed = (auth: AuthState): string => (auth.kind === 'failed' ? auth.code : `<${auth.kind}>`);
const UPDATE_NOTES: Record<string, string> = {
  offline: 'settings.checkOffline',
  unpublished: 'settings.noReleaseFeed',
  failed: 'settings.checkFailed',
};

describe('failure texts', () => {
  it.each<[string, () => string, string, string]>([
    [
      'an upload the service could not take',
      () => 'benchmark_service_unavailable',
      'The Tollvane service could not take the results right now. Try again later.',
      'There is no finished run to upload.',
    ],
    [
      'an update check without a network',
      () => UPDATE_NOTES[manualFailure('could not reach the release servers: http request: Connection refused')]!,
      'The update server could not be reached. Check your network connection.',
      'No release information is published yet.',
    ],
    [
      'a sign-in with the service down',
      () => failed(signInFailure('unavailable')),
      'The Tollvane service could not be reached or did not answer. Check your connection and try again.',
      'This is unavailable right now.',
    ],
    [
      'a sign-in whose helper was ended by a terminate signal',
      () => failed(signInFailure('interrupted')),
      'The command-line helper was stopped before the sign-in finished. Try again.',
      '<signed_out>',
    ],
  ])('%s', (_what, keyOrCode, text, wrong) => {
    const key = keyOrCode();
    const shown = key.startsWith('settings.') ? translate('en', key) : messageFor(key);
    expect(shown).toBe(text);
    expect(shown).not.toBe(wrong);
    expect(key).not.toBe(wrong);
    // Every language has a text of its own for it.
    for (const language of LANGUAGES) {
      const k = key.startsWith('settings.') ? key : `error.${key}`;
      expect({ language, text: translate(language, k) }).not.toEqual({ language, text: k });
    }
  });

  it('keeps the texts that were true', () => {
    expect(UPDATE_NOTES[manualFailure('could not fetch a valid release json from the remote: status 404')]).toBe(
      'settings.noReleaseFeed',
    );
    expect(signInFailure('cancelled')).toEqual({ kind: 'signed_out' });
    expect(messageFor('benchmark_upload_unavailable')).toBe('There is no finished run to upload.');
  });
});
