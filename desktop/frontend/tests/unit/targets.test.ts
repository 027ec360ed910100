import { describe, expect, it } from 'vitest';
import { targetLink } from '../../src/bridge/links';
import type { TargetRow } from '../../src/bridge/validators';
import { allTables, t } from '../../src/i18n';
import { initialState, reducer } from '../../src/state/state';
import {
  detailTarget,
  emphasis,
  groupTargets,
  isDisplayable,
  KNOWN_TARGETS,
  listedTargets,
  mechanism,
  stateLabelKey,
  targetMark,
  targetState,
} from '../../src/state/targets';

// Rows as the native side lists them; each test changes what it needs.
const base = (id: string, extra: Partial<TargetRow> = {}): TargetRow => ({
  id,
  label_key: `targets.${id}.name`,
  support_state: 'supported',
  protocol_family: 'open_ai_compatible',
  installed: true,
  configured: false,
  launchable: false,
  requires_install: false,
  ...extra,
});
const cli = (id: string, tool: string, extra: Partial<TargetRow> = {}) =>
  base(id, {
    action: { kind: 'cli', tool } as TargetRow['action'],
    launchable: true,
    requires_install: true,
    ...extra,
  });

const TARGETS: TargetRow[] = [
  cli('claude_code', 'claude', { protocol_family: 'anthropic' }),
  cli('codex_cli', 'codex', { installed: false }),
  base('claude_desktop', {
    action: { kind: 'desktop_config', client: 'claude', installer: 'claude_desktop' },
    configured: true,
  }),
  base('codex_desktop', { action: { kind: 'desktop_config', client: 'codex', installer: 'codex_desktop' } }),
  base('hermes_agent', { action: { kind: 'guide', slug: 'hermes-agent' }, installed: false }),
  base('deepseek_harness', {
    action: { kind: 'web_agent', agent: 'deepseek_harness' },
    installed: false,
    requires_install: true,
  }),
  base('lobe_hub', {
    support_state: 'unsupported',
    action: { kind: 'unsupported', reason: 'coming_soon' },
    installed: false,
  }),
];
const tr = (key: string) => t(key);

describe('derived target properties', () => {
  it('gives each action kind its mechanism', () => {
    const table: [TargetRow, string][] = [
      [cli('claude_code', 'claude'), 'cli'],
      [cli('copilot_cli', 'copilot', { protocol_family: 'official_integration' }), 'native'],
      [base('pi_web', { action: { kind: 'web_agent', agent: 'pi_web' } }), 'web_agent'],
      [base('x', { action: { kind: 'template' } }), 'template'],
      [
        base('claude_desktop', { action: { kind: 'desktop_config', client: 'claude', installer: null } }),
        'desktop_config',
      ],
      [base('vscode', { action: { kind: 'deep_link', adapter: 'vscode' } }), 'handoff'],
      [base('cherry_studio', { action: { kind: 'provider_import', client: 'cherry_studio' } }), 'deep_link'],
      [base('chatbox', { action: { kind: 'manual_provider', installer: 'chatbox' } }), 'manual'],
      [base('aider', { action: { kind: 'guide', slug: 'aider' } }), 'guide'],
      [
        base('y', { support_state: 'unsupported', action: { kind: 'unsupported', reason: 'coming_soon' } }),
        'coming_soon',
      ],
      [
        base('z', {
          support_state: 'unsupported',
          action: { kind: 'unsupported', reason: 'no_custom_model_endpoint' },
        }),
        'unsupported',
      ],
      // No build for this system: neither "not supported" nor anything to install.
      [
        base('claude_desktop', {
          support_state: 'unsupported',
          action: { kind: 'unsupported', reason: 'other_platform' },
        }),
        'other_platform',
      ],
    ];
    expect(table.map(([row]) => mechanism(row))).toEqual(table.map(([, m]) => m));
  });

  it('gives each combination of facts its state and label', () => {
    const table: [Partial<TargetRow>, string, string][] = [
      [
        { configured: true, action: { kind: 'desktop_config', client: 'codex', installer: null } },
        'configured',
        'status.configured',
      ],
      [{ action: { kind: 'desktop_config', client: 'codex', installer: null } }, 'unconfigured', 'status.unconfigured'],
      // A launch-type target is never "configured", even with the flag set.
      [{ configured: true, action: { kind: 'cli', tool: 'codex' } }, 'installed', 'status.installed'],
      [{ installed: false, requires_install: true }, 'missing', 'status.needsInstall'],
      [{ installed: false }, 'available', 'status.available'],
      [{ support_state: 'template' }, 'template', 'status.template'],
      [
        { support_state: 'unsupported', action: { kind: 'unsupported', reason: 'coming_soon' } },
        'coming_soon',
        'status.comingSoon',
      ],
      [{ support_state: 'unsupported' }, 'unsupported', 'status.unsupported'],
      [
        { support_state: 'unsupported', action: { kind: 'unsupported', reason: 'other_platform' } },
        'other_platform',
        'status.otherPlatform',
      ],
    ];
    for (const [extra, state, label] of table) {
      const s = targetState(base('codex_desktop', extra));
      expect([s, stateLabelKey(s)]).toEqual([state, label]);
    }
  });

  it('shows the 28 known targets that are neither editors nor workspaces', () => {
    const ids = Object.keys(KNOWN_TARGETS);
    expect(ids).toHaveLength(31);
    const shown = ids.filter((id) => isDisplayable(base(id)));
    expect(shown).toHaveLength(28);
    expect(ids.filter((id) => !shown.includes(id)).sort()).toEqual(['continue', 'open_webui', 'vscode']);
    expect(isDisplayable(base('unknown_tool'))).toBe(false);
    const s = reducer(initialState(), {
      type: 'targets_ready',
      list: [base('vscode'), base('open_webui'), base('aider')],
    });
    expect(s.targets.map((x) => x.id)).toEqual(['aider']);
  });
});

describe('tools list', () => {
  const ids = (groups: ReturnType<typeof groupTargets>) => groups.map((g) => [g.key, g.targets.map((x) => x.id)]);

  it('groups by category in category order and by state in state order, leaving out empty groups', () => {
    expect(ids(groupTargets(TARGETS, '', 'category', [], tr))).toEqual([
      ['coding', ['claude_code', 'codex_cli']],
      ['agent', ['hermes_agent', 'deepseek_harness']],
      ['chat', ['claude_desktop', 'codex_desktop', 'lobe_hub']],
    ]);
    expect(ids(groupTargets(TARGETS, '', 'state', [], tr))).toEqual([
      ['configured', ['claude_desktop']],
      ['unconfigured', ['codex_desktop']],
      ['installed', ['claude_code']],
      ['available', ['hermes_agent']],
      ['coming_soon', ['lobe_hub']],
      ['missing', ['codex_cli', 'deepseek_harness']],
    ]);
  });

  it('puts matching favourites first in favourite order and skips favourites not listed', () => {
    const groups = groupTargets(TARGETS, '', 'category', ['lobe_hub', 'gone_tool', 'claude_code'], tr);
    expect(ids(groups)[0]).toEqual(['favorite', ['lobe_hub', 'claude_code']]);
    expect(ids(groups).slice(1)).toEqual([
      ['coding', ['codex_cli']],
      ['agent', ['hermes_agent', 'deepseek_harness']],
      ['chat', ['claude_desktop', 'codex_desktop']],
    ]);
    // A favourite the search does not match is not shown.
    expect(ids(groupTargets(TARGETS, 'codex', 'state', ['lobe_hub', 'codex_cli'], tr))).toEqual([
      ['favorite', ['codex_cli']],
      ['unconfigured', ['codex_desktop']],
    ]);
  });

  it('searches translated names and descriptions, case-insensitively', () => {
    const found = (q: string) =>
      groupTargets(TARGETS, q, 'category', [], tr).flatMap((g) => g.targets.map((x) => x.id));
    expect(found('CLAUDE')).toEqual(['claude_code', 'claude_desktop']);
    // "Anthropic" is only in the descriptions.
    expect(found('anthropic')).toEqual(['claude_code', 'claude_desktop']);
    expect(emphasis(t('targets.claude_code.name'), 'anthropic')).toBeNull();
    expect(found('nothing like this')).toEqual([]);
  });

  it('emphasises the first occurrence of the query in the name', () => {
    expect(emphasis('Codex Desktop', 'DE')).toEqual(['Co', 'de', 'x Desktop']);
    expect(emphasis('Codex', '')).toBeNull();
  });

  it('details the selected target, else the first listed', () => {
    expect(detailTarget(TARGETS, 'lobe_hub')?.id).toBe('lobe_hub');
    expect(detailTarget(TARGETS, 'gone_tool')?.id).toBe('claude_code');
    expect(detailTarget([], null)).toBeNull();
    // A later load that drops the selected target falls back to the first.
    let s = reducer(initialState({ target: 'codex_cli' }), { type: 'targets_ready', list: TARGETS });
    expect(s.selectedId).toBe('codex_cli');
    s = reducer(s, { type: 'targets_ready', list: TARGETS.filter((x) => x.id !== 'codex_cli') });
    expect(detailTarget(s.targets, s.selectedId)?.id).toBe('claude_code');
  });

  it.each([
    ['a search that leaves out the selected target', 'codex', [], 'codex_cli'],
    ['a search that keeps it', 'claude', [], 'claude_desktop'],
    ['a search that leaves it out, a favourite listed first', 'codex', ['codex_desktop'], 'codex_desktop'],
    ['a search nothing matches', 'zzz', [], undefined],
  ])('details only what the list shows: %s', (_what, query, favorites, expected) => {
    const groups = groupTargets(TARGETS, query, 'category', favorites, tr);
    expect(detailTarget(listedTargets(groups), 'claude_desktop')?.id).toBe(expected);
  });
});

describe('target links', () => {
  // The detail pane shows the official link that its open button opens: both
  // read the one table, which must hold every known target.
  it('every known target has an official link', () => {
    const missing = Object.keys(KNOWN_TARGETS).filter((id) => targetLink('official', id) === undefined);
    expect(missing).toEqual([]);
  });
  it('guide pages are the service documentation of each guide slug', () => {
    expect(targetLink('guide', 'aider')).toBe('https://docs.tollvane.ai/integrations/aider');
    expect(targetLink('guide', 'no-such-guide')).toBeUndefined();
  });
});

describe('target icons', () => {
  it('gives every known target a mark of its own, in every language', () => {
    const ids = Object.keys(KNOWN_TARGETS);
    expect(ids).toHaveLength(31);
    for (const [language, table] of allTables()) {
      const marks = ids.map((id) => targetMark(id, table.get(`targets.${id}.name`) ?? id));
      expect(new Set(marks).size, language).toBe(ids.length);
      for (const mark of marks) expect(mark, language).toMatch(/^[A-Z]{2}$/);
    }
  });

  it.each([
    ['claude_code', 'CC'],
    ['codex_cli', 'CX'],
    ['cline_cli', 'CL'],
    ['continue_cli', 'CN'],
    ['claude_desktop', 'CD'],
    ['codex_desktop', 'XD'],
    ['made_up', 'MU'],
  ])('draws %s as %s', (id, mark) => {
    expect(targetMark(id, id === 'made_up' ? 'made up' : t(`targets.${id}.name`))).toBe(mark);
  });
});
