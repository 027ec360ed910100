import { describe, expect, it } from 'vitest';
import { headerParts, navParts } from '../../src/app/App';
import type { TargetRow } from '../../src/bridge/validators';
import { type Action, type AppState, initialState, reducer } from '../../src/state/state';
import { sameParts } from '../../src/state/store';
import { connectedParts, lineParts, stripParts } from '../../src/views/StatusBar';

const ACCOUNT = { signed_in: true as const, username: 'ada', api_base: 'https://api.tollvane.test/' };
const configured: TargetRow = {
  id: 'codex_desktop',
  label_key: 'targets.codex_desktop.name',
  support_state: 'supported',
  action: { kind: 'desktop_config', client: 'codex', installer: null },
  installed: true,
  configured: true,
};
// Installed and not configured: the overview has something to connect.
const connectable: TargetRow = {
  ...configured,
  id: 'claude_desktop',
  label_key: 'targets.claude_desktop.name',
  configured: false,
};

const PARTS = { header: headerParts, nav: navParts, line: lineParts, connected: connectedParts, strip: stripParts };
type Part = keyof typeof PARTS;

const signedIn = (): AppState => ({
  ...reducer(initialState({ view: 'tools' }), { type: 'auth', state: { kind: 'signed_in', account: ACCOUNT } }),
  targetLoad: 'loading',
});

describe('the page frame', () => {
  it.each([
    [[1, 'a', null], [1, 'a', null], true],
    [[Number.NaN], [Number.NaN], true],
    [[{}], [{}], false],
    [[1, 2], [1], false],
    [[true], [false], false],
  ])('sameParts(%j, %j) is %s', (a, b, same) => {
    expect(sameParts(a, b)).toBe(same);
  });

  // Which parts of the frame change with each action: those left out are not drawn again.
  it.each<[string, Action[], Part[]]>([
    [
      'the target list arrives and the scan is recorded',
      [
        { type: 'targets_ready', list: [configured, connectable] },
        { type: 'record', entry: { id: '1', time: '2026-01-01T00:00:00Z', key: 'activity.scanned', tone: 'ok' } },
      ],
      ['nav', 'line', 'connected'],
    ],
    ['a target is selected', [{ type: 'select', id: 'codex_desktop' }], []],
    ['the search changes', [{ type: 'query', query: 'co' }], []],
    ['the language changes', [{ type: 'language', language: 'fr' }], ['header', 'nav', 'line', 'connected', 'strip']],
    ['the view changes', [{ type: 'view', view: 'settings' }], ['header', 'nav']],
    ['the balance arrives', [{ type: 'balance', state: { kind: 'ready', dollars: 3 } }], ['header']],
    ['the avatar arrives', [{ type: 'avatar', avatar: 'data:image/png;base64,AA==' }], ['header']],
    ['the usage arrives', [{ type: 'usage', state: { kind: 'empty' } }], ['strip']],
    ['the rates arrive', [{ type: 'rates', rates: { EUR: 0.9 } }], ['header', 'strip']],
    ['the version is known', [{ type: 'version', version: '1.2.3' }], ['header']],
    ['the theme changes', [{ type: 'theme', theme: 'light' }], ['header']],
    [
      'the terminals are listed',
      [{ type: 'terminals', terminals: [{ id: 'system_default', name: 'Default' }], chosen: 'system_default' }],
      ['header', 'line'],
    ],
    [
      'a session of a listed tool runs',
      [
        { type: 'targets_ready', list: [{ ...configured, id: 'claude_code', label_key: 'targets.claude_code.name' }] },
        { type: 'sessions', sessions: [{ target_id: 'claude_code', count: 2 }] },
      ],
      ['line', 'connected'],
    ],
  ])('%s: redraws %j', (_what, actions, changed) => {
    const before = signedIn();
    const after = actions.reduce(reducer, before);
    const differing = (Object.keys(PARTS) as Part[]).filter((p) => !sameParts(PARTS[p](before), PARTS[p](after)));
    expect(differing).toEqual(changed);
  });
});
