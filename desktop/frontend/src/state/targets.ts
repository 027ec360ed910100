import type { TargetRow } from '../bridge/validators';
import type { OperationState } from './state';

// What the front end derives from a target row: its category, how the app
// connects it (mechanism) and its state; the tools list's grouping, search
// and favourites; and the fixed facts the build keeps per known target.

export const CATEGORIES = ['coding', 'agent', 'chat', 'editor', 'workspace'] as const;
export type Category = (typeof CATEGORIES)[number];

/** The order of the category groups; "workspace" targets are never shown. */
export const CATEGORY_ORDER: readonly Category[] = ['coding', 'agent', 'chat', 'editor'];

export const MECHANISMS = [
  'cli',
  'native',
  'web_agent',
  'template',
  'desktop_config',
  'handoff',
  'deep_link',
  'manual',
  'guide',
  'coming_soon',
  'other_platform',
  'unsupported',
] as const;
export type Mechanism = (typeof MECHANISMS)[number];

/** Target states in the order of the state groups. */
export const STATE_ORDER = [
  'configured',
  'unconfigured',
  'installed',
  'available',
  'template',
  'coming_soon',
  'missing',
  'unsupported',
  'other_platform',
] as const;
export type TargetState = (typeof STATE_ORDER)[number];

export interface KnownTarget {
  category: Category;
  /** Whether the official link is the project's source or its download page. */
  official: 'source' | 'download';
  installGuide: boolean;
  /** The two letters of its icon, its own among the known targets in every language. */
  mark: string;
}

const known = (
  category: Category,
  official: 'source' | 'download',
  mark: string,
  installGuide = true,
): KnownTarget => ({ category, official, installGuide, mark });

/** The known targets; any other id is never shown. */
export const KNOWN_TARGETS: Readonly<Record<string, KnownTarget>> = {
  aider: known('coding', 'source', 'AI'),
  chatbox: known('chat', 'source', 'CB', false),
  cherry_studio: known('chat', 'source', 'CS'),
  claude_code: known('coding', 'download', 'CC'),
  claude_desktop: known('chat', 'download', 'CD'),
  cline_cli: known('coding', 'source', 'CL'),
  codex_cli: known('coding', 'source', 'CX'),
  codex_desktop: known('chat', 'download', 'XD'),
  continue: known('editor', 'source', 'CO', false),
  continue_cli: known('coding', 'source', 'CN'),
  copilot_cli: known('coding', 'download', 'GH'),
  crush_cli: known('coding', 'source', 'CR'),
  deepseek_harness: known('agent', 'source', 'DS'),
  droid_cli: known('agent', 'download', 'FD'),
  forge_cli: known('coding', 'source', 'FG'),
  goose_cli: known('coding', 'source', 'GO'),
  grok_cli: known('coding', 'source', 'GK'),
  hermes_agent: known('agent', 'source', 'HA'),
  kilo_cli: known('coding', 'source', 'KL'),
  kimi_code: known('coding', 'source', 'KM'),
  librefang: known('agent', 'source', 'LF'),
  lobe_hub: known('chat', 'source', 'LH', false),
  open_webui: known('workspace', 'source', 'OW'),
  openclaw: known('agent', 'source', 'CW'),
  opencode: known('coding', 'source', 'OC'),
  openhands_cli: known('agent', 'source', 'OH'),
  pi_cli: known('coding', 'source', 'PI'),
  pi_web: known('agent', 'source', 'PW'),
  qwen_code: known('coding', 'source', 'QW'),
  vibe_cli: known('coding', 'source', 'MV'),
  vscode: known('editor', 'download', 'VS'),
};

/** Targets that carry the "new" badge. */
export const NEW_TARGETS: readonly string[] = ['deepseek_harness', 'pi_web'];

/** The local address of each web agent. */
export const WEB_AGENT_ADDRESSES: Readonly<Record<string, string>> = {
  deepseek_harness: 'http://127.0.0.1:3080',
  pi_web: 'http://127.0.0.1:30141',
};

export function knownTarget(id: string): KnownTarget | undefined {
  return Object.hasOwn(KNOWN_TARGETS, id) ? KNOWN_TARGETS[id] : undefined;
}

/**
 * The letters of a target's icon: its own mark when it is known, else the
 * initials of its first two words.
 */
export function targetMark(id: string, name: string): string {
  const own = knownTarget(id)?.mark;
  if (own) return own;
  return name
    .split(/[\s-]+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => [...w][0] ?? '')
    .join('')
    .toUpperCase();
}

export function categoryKey(c: Category): string {
  return `category.${c}`;
}

export function category(target: TargetRow): Category {
  const known = knownTarget(target.id);
  if (known) return known.category;
  switch (target.action?.kind) {
    case 'cli':
      return 'coding';
    case 'desktop_config':
    case 'deep_link':
    case 'provider_import':
    case 'manual_provider':
    case 'template':
      return 'chat';
    default:
      return 'workspace';
  }
}

export function isDisplayable(target: TargetRow): boolean {
  const known = knownTarget(target.id);
  return known !== undefined && known.category !== 'editor' && known.category !== 'workspace';
}

export function isLaunchType(target: TargetRow): boolean {
  return target.action?.kind === 'cli' || target.action?.kind === 'web_agent';
}

export function isSupported(target: TargetRow): boolean {
  return target.support_state === 'supported';
}

export function isReadyToLaunch(target: TargetRow): boolean {
  return isSupported(target) && target.installed === true && target.launchable === true;
}

export function isConfigured(target: TargetRow): boolean {
  return isSupported(target) && target.installed === true && !isLaunchType(target) && target.configured === true;
}

/** Coming soon, no build for this system, or not supported at all. */
function unsupportedKind(target: TargetRow): 'coming_soon' | 'other_platform' | 'unsupported' {
  const reason = target.action?.kind === 'unsupported' ? target.action.reason : null;
  return reason === 'coming_soon' || reason === 'other_platform' ? reason : 'unsupported';
}

export function mechanism(target: TargetRow): Mechanism {
  if (target.support_state === 'unsupported') return unsupportedKind(target);
  const action = target.action;
  switch (action?.kind) {
    case 'cli':
      return target.protocol_family === 'official_integration' ? 'native' : 'cli';
    case 'web_agent':
      return 'web_agent';
    case 'template':
      return 'template';
    case 'desktop_config':
      return 'desktop_config';
    case 'deep_link':
      return action.adapter === 'vscode' ? 'handoff' : 'deep_link';
    case 'provider_import':
      return 'deep_link';
    case 'manual_provider':
      return 'manual';
    default:
      return 'guide';
  }
}

export function targetState(target: TargetRow): TargetState {
  if (target.support_state === 'unsupported') return unsupportedKind(target);
  if (target.support_state === 'template') return 'template';
  if (target.installed) {
    if (isConfigured(target)) return 'configured';
    return isLaunchType(target) ? 'installed' : 'unconfigured';
  }
  return target.requires_install ? 'missing' : 'available';
}

export function stateLabelKey(state: TargetState): string {
  if (state === 'missing') return 'status.needsInstall';
  if (state === 'coming_soon') return 'status.comingSoon';
  if (state === 'other_platform') return 'status.otherPlatform';
  return `status.${state}`;
}

/** A busy operation disables every button of its target. */
export function isBusy(operation: OperationState | undefined): boolean {
  const kind = operation?.kind;
  return kind === 'installing' || kind === 'configuring' || kind === 'diagnosing' || kind === 'opening';
}

/** The description key beside a target's name key. */
export function descriptionKey(target: TargetRow): string {
  return target.label_key.replace(/\.name$/, '.description');
}

/** The official link shown without its https scheme and trailing "/". */
export function shownLink(url: string): string {
  return url.replace(/^https:\/\//, '').replace(/\/+$/, '');
}

// ------------------------------------------------------------ search and groups

/** Translates a key; the list is built with the current language's texts. */
export type Translate = (key: string) => string;

export function matchesQuery(target: TargetRow, query: string, tr: Translate): boolean {
  if (query === '') return true;
  const q = query.toLowerCase();
  return tr(target.label_key).toLowerCase().includes(q) || tr(descriptionKey(target)).toLowerCase().includes(q);
}

/** The name split around the first case-insensitive occurrence of the query, or null. */
export function emphasis(name: string, query: string): [string, string, string] | null {
  if (query === '') return null;
  const at = name.toLowerCase().indexOf(query.toLowerCase());
  if (at < 0) return null;
  return [name.slice(0, at), name.slice(at, at + query.length), name.slice(at + query.length)];
}

export type Grouping = 'category' | 'state';

export interface TargetGroup {
  /** "favorite", a category or a state. */
  key: string;
  /** The heading's translation key. */
  heading: string;
  targets: TargetRow[];
}

/**
 * The tools list: the favourites that match the search, in favourite order,
 * then the other matching targets by category or by state; empty groups are
 * left out.
 */
export function groupTargets(
  targets: readonly TargetRow[],
  query: string,
  grouping: Grouping,
  favorites: readonly string[],
  tr: Translate,
): TargetGroup[] {
  const matching = targets.filter((x) => matchesQuery(x, query, tr));
  const byId = new Map(matching.map((x) => [x.id, x]));
  const favored = favorites.flatMap((id) => byId.get(id) ?? []);
  const rest = matching.filter((x) => !favorites.includes(x.id));
  const groups: TargetGroup[] = [];
  if (favored.length) groups.push({ key: 'favorite', heading: 'group.favorite', targets: favored });
  if (grouping === 'category') {
    for (const c of CATEGORY_ORDER) {
      const members = rest.filter((x) => category(x) === c);
      if (members.length) groups.push({ key: c, heading: categoryKey(c), targets: members });
    }
  } else {
    for (const state of STATE_ORDER) {
      const members = rest.filter((x) => targetState(x) === state);
      if (members.length) groups.push({ key: state, heading: `group.${state}`, targets: members });
    }
  }
  return groups;
}

/** The detail pane's target among the listed ones: the selected one, else the first listed. */
export function detailTarget(listed: readonly TargetRow[], selectedId: string | null): TargetRow | null {
  return listed.find((x) => x.id === selectedId) ?? listed[0] ?? null;
}

/** The targets the list shows, in its order: a search leaves the others out of the detail too. */
export function listedTargets(groups: readonly TargetGroup[]): TargetRow[] {
  return groups.flatMap((group) => group.targets);
}

/** The service's integration guide page of a guide target. */
