// One validator per native command answer. Each accepts the answer only in
// its exact shape and otherwise gives {ok:false, code:"invalid_protocol"}.
// Optional members mirror the wire: a key the native side left out stays
// undefined in the typed record.

import {
  amount,
  array,
  base64,
  bool,
  count,
  day,
  ensure,
  exactly,
  field,
  guard,
  has,
  IDENTIFIER,
  intIn,
  isRate,
  matching,
  member,
  nullable,
  type Obj,
  obj,
  objWith,
  optional,
  path,
  rate,
  required,
  requiredText,
  signedAmount,
  terminalId,
  text,
  unique,
  url,
} from './checks';
import type { Result } from './result';
import {
  AVATAR_TYPES,
  type AvatarType,
  CHECK_STATES,
  type CheckState,
  CLI_TOOLS,
  type CliTool,
  CURRENCIES,
  type Currency,
  DESKTOP_CLIENTS,
  type DesktopClient,
  GUIDE_SLUGS,
  type GuideSlug,
  HANDOFF_ADAPTERS,
  type HandoffAdapter,
  IMPORT_CLIENTS,
  type ImportClient,
  INSTALLERS,
  type Installer,
  isMember,
  LANGUAGES,
  type Language,
  PLATFORMS,
  type Platform,
  PROTOCOL_FAMILIES,
  type ProtocolFamily,
  SESSION_TARGETS,
  type SessionTarget,
  SUPPORT_STATES,
  type SupportState,
  UNSUPPORTED_REASONS,
  type UnsupportedReason,
  WEB_AGENTS,
  type WebAgent,
} from './sets';

/** Answers of commands whose result the front end does not use. */
export function validateIgnored(_raw: unknown): Result<void> {
  return { ok: true, value: undefined };
}

// ---------------------------------------------------------------- account

export type AuthStatus =
  | { signed_in: false }
  | {
      signed_in: true;
      username?: string | undefined;
      avatar_url?: string | undefined;
      api_base: string;
      expires_at?: string | undefined;
    };

export function validateAuthStatus(raw: unknown): Result<AuthStatus> {
  return guard(() => {
    const o = objWith(raw, ['signed_in', 'username', 'avatar_url', 'api_base', 'expires_at']);
    if (!required(field(o, 'signed_in'), bool)) {
      ensure(Object.keys(o).length === 1);
      return { signed_in: false };
    }
    return {
      signed_in: true,
      username: text(field(o, 'username')),
      avatar_url: optional(field(o, 'avatar_url'), url),
      api_base: required(field(o, 'api_base'), url),
      expires_at: text(field(o, 'expires_at')),
    };
  });
}

export const validateAuthLogout = validateAuthStatus;
export const validateAuthLoginStart = validateIgnored;
export const validateAuthLoginCancel = validateIgnored;
export const validateSendFeedback = validateIgnored;

export type AccountBalance = { balance_usd: number | null };

export function validateAccountBalance(raw: unknown): Result<AccountBalance> {
  return guard(() => {
    const o = objWith(raw, ['balance_usd']);
    return { balance_usd: required(field(o, 'balance_usd'), (v) => nullable(v, signedAmount)) };
  });
}

export type UsageFigures = {
  spend_usd?: number | undefined;
  requests?: number | undefined;
  tokens?: number | undefined;
};
export type TrendRow = UsageFigures & { date: string };
export type TopModelRow = UsageFigures & { name: string };
export type RecentCall = {
  created_at?: number | undefined;
  model: string;
  spend_usd?: number | undefined;
  prompt_tokens?: number | undefined;
  completion_tokens?: number | undefined;
  latency_ms?: number | undefined;
};
export type AccountOverview = {
  range_days: 30;
  generated_at?: number | undefined;
  balance_usd: number;
  totals?: UsageFigures | undefined;
  trend?: TrendRow[] | undefined;
  top_models?: TopModelRow[] | undefined;
  recent?: RecentCall[] | undefined;
};

const FIGURES = ['spend_usd', 'requests', 'tokens'];

function figures(o: Obj): UsageFigures {
  return {
    spend_usd: optional(field(o, 'spend_usd'), amount),
    requests: optional(field(o, 'requests'), count),
    tokens: optional(field(o, 'tokens'), count),
  };
}

export function validateAccountOverview(raw: unknown): Result<AccountOverview> {
  return guard(() => {
    const o = objWith(raw, ['range_days', 'generated_at', 'balance_usd', 'totals', 'trend', 'top_models', 'recent']);
    return {
      range_days: exactly(field(o, 'range_days'), 30 as const),
      generated_at: optional(field(o, 'generated_at'), count),
      balance_usd: required(field(o, 'balance_usd'), signedAmount),
      totals: optional(field(o, 'totals'), (v) => figures(objWith(v, FIGURES))),
      trend: optional(field(o, 'trend'), (v) =>
        array(v, 0, 30, (r) => {
          const row = objWith(r, ['date', ...FIGURES]);
          return { date: required(field(row, 'date'), day), ...figures(row) };
        }),
      ),
      top_models: optional(field(o, 'top_models'), (v) =>
        array(v, 0, 5, (r) => {
          const row = objWith(r, ['name', ...FIGURES]);
          return { name: requiredText(field(row, 'name')), ...figures(row) };
        }),
      ),
      recent: optional(field(o, 'recent'), (v) =>
        array(v, 0, 8, (r) => {
          const row = objWith(r, [
            'created_at',
            'model',
            'spend_usd',
            'prompt_tokens',
            'completion_tokens',
            'latency_ms',
          ]);
          return {
            created_at: optional(field(row, 'created_at'), count),
            model: requiredText(field(row, 'model')),
            spend_usd: optional(field(row, 'spend_usd'), amount),
            prompt_tokens: optional(field(row, 'prompt_tokens'), count),
            completion_tokens: optional(field(row, 'completion_tokens'), count),
            latency_ms: optional(field(row, 'latency_ms'), count),
          };
        }),
      ),
    };
  });
}

/** The avatar as a data URI, or null when the account has none. */
export function validateAccountAvatar(raw: unknown): Result<string | null> {
  return guard(() => {
    const o = objWith(raw, ['mime', 'data']);
    if (!has(o, 'mime') && !has(o, 'data')) return null;
    const mime: AvatarType = required(field(o, 'mime'), member(AVATAR_TYPES));
    const data = required(field(o, 'data'), (v) => base64(v, 557_056));
    return `data:${mime};base64,${data}`;
  });
}

export type AccountReferral =
  | { signed_in: false }
  | {
      signed_in: true;
      code: string;
      invite_url: string;
      qr_mime: 'image/png';
      qr_data: string;
      invite_count: number;
      pending_reward_usd: number;
      inviter_reward_usd: number;
      invitee_reward_usd: number;
    };

export function validateAccountReferral(raw: unknown): Result<AccountReferral> {
  return guard(() => {
    const o = objWith(raw, [
      'signed_in',
      'code',
      'invite_url',
      'qr_mime',
      'qr_data',
      'invite_count',
      'pending_reward_usd',
      'inviter_reward_usd',
      'invitee_reward_usd',
    ]);
    if (!required(field(o, 'signed_in'), bool)) {
      ensure(Object.keys(o).length === 1);
      return { signed_in: false };
    }
    const code = field(o, 'code');
    ensure(typeof code === 'string' && code.length >= 1 && code.length <= 256);
    return {
      signed_in: true,
      code: code as string,
      invite_url: required(field(o, 'invite_url'), url),
      qr_mime: exactly(field(o, 'qr_mime'), 'image/png' as const),
      qr_data: required(field(o, 'qr_data'), (v) => base64(v, 45_056)),
      invite_count: optional(field(o, 'invite_count'), count) ?? 0,
      pending_reward_usd: optional(field(o, 'pending_reward_usd'), amount) ?? 0,
      inviter_reward_usd: optional(field(o, 'inviter_reward_usd'), amount) ?? 0,
      invitee_reward_usd: optional(field(o, 'invitee_reward_usd'), amount) ?? 0,
    };
  });
}

export type ExchangeRates = Partial<Record<Currency, number>>;

/** Lenient: keeps only well-formed entries of known currencies; never fails. */
export function validateExchangeRates(raw: unknown): Result<ExchangeRates> {
  const rates: ExchangeRates = {};
  if (typeof raw === 'object' && raw !== null && !Array.isArray(raw)) {
    for (const code of CURRENCIES) {
      const v = field(raw as Obj, code);
      if (isRate(v)) rates[code] = v;
    }
  }
  return { ok: true, value: rates };
}

// ---------------------------------------------------------------- targets

export type TargetAction =
  | { kind: 'cli'; tool: CliTool }
  | { kind: 'web_agent'; agent: WebAgent }
  | { kind: 'desktop_config'; client: DesktopClient; installer: Installer | null }
  | { kind: 'deep_link'; adapter: HandoffAdapter }
  | { kind: 'provider_import'; client: ImportClient }
  | { kind: 'manual_provider'; installer: Installer }
  | { kind: 'template' }
  | { kind: 'guide'; slug: GuideSlug }
  | { kind: 'unsupported'; reason: UnsupportedReason };

// Each action kind's members, all required, with the set each comes from
// (`orNull`: null stands for none).
type ActionMember = { key: string; set: readonly string[]; orNull?: true };
const ACTION_MEMBERS: Readonly<Record<TargetAction['kind'], readonly ActionMember[]>> = {
  cli: [{ key: 'tool', set: CLI_TOOLS }],
  web_agent: [{ key: 'agent', set: WEB_AGENTS }],
  desktop_config: [
    { key: 'client', set: DESKTOP_CLIENTS },
    { key: 'installer', set: INSTALLERS, orNull: true },
  ],
  deep_link: [{ key: 'adapter', set: HANDOFF_ADAPTERS }],
  provider_import: [{ key: 'client', set: IMPORT_CLIENTS }],
  manual_provider: [{ key: 'installer', set: INSTALLERS }],
  template: [],
  guide: [{ key: 'slug', set: GUIDE_SLUGS }],
  unsupported: [{ key: 'reason', set: UNSUPPORTED_REASONS }],
};

/** An action: its kind and exactly that kind's members, each from its set. */
function targetAction(v: unknown): TargetAction {
  const o = obj(v);
  const kind = field(o, 'kind');
  ensure(typeof kind === 'string' && Object.hasOwn(ACTION_MEMBERS, kind));
  const members = ACTION_MEMBERS[kind as TargetAction['kind']];
  // The kind and every member present, and nothing else.
  ensure(Object.keys(o).length === members.length + 1);
  const action: Record<string, unknown> = { kind };
  for (const { key, set, orNull } of members) {
    const value = field(o, key);
    ensure((orNull === true && value === null) || isMember(set, value));
    action[key] = value;
  }
  return action as TargetAction;
}

export type TargetRow = {
  id: string;
  label_key: string;
  platforms?: Platform[] | undefined;
  support_state?: SupportState | undefined;
  protocol_family?: ProtocolFamily | undefined;
  action?: TargetAction | undefined;
  installed?: boolean | undefined;
  configured?: boolean | undefined;
  launchable?: boolean | undefined;
  installs_itself?: boolean | undefined;
  requires_install?: boolean | undefined;
};

const LABEL_KEY = /^targets\.[a-z][a-z0-9_]{0,63}\.name$/;
const TARGET_KEYS: ReadonlySet<string> = new Set([
  'id',
  'label_key',
  'platforms',
  'support_state',
  'protocol_family',
  'action',
  'installed',
  'configured',
  'launchable',
  'installs_itself',
  'requires_install',
]);

/**
 * Free text that must match a pattern once trimmed. Text that matches as it
 * is (the native side's own form) is taken without the free-text checks:
 * the patterns allow no space, control character or surrogate.
 */
function textMatching(v: unknown, pattern: RegExp): string {
  if (typeof v === 'string' && pattern.test(v)) return v;
  return matching(requiredText(v), pattern);
}

const optionalFlag = (v: unknown): boolean | undefined => (v === undefined ? undefined : bool(v));
const optionalMember = <T extends string>(v: unknown, set: readonly T[]): T | undefined => {
  if (v === undefined) return undefined;
  ensure(isMember(set, v));
  return v as T;
};

// The list is checked in one pass over its rows, with no check objects made
// per row: it arrives on every scan, right before the tools view draws it.
export function validateListTargets(raw: unknown): Result<TargetRow[]> {
  return guard(() => {
    ensure(Array.isArray(raw));
    const list = raw as unknown[];
    ensure(list.length <= 64);
    const ids = new Set<string>();
    const rows: TargetRow[] = [];
    for (const r of list) {
      const o = obj(r);
      for (const key of Object.keys(o)) ensure(TARGET_KEYS.has(key));
      const id = textMatching(field(o, 'id'), IDENTIFIER);
      ensure(!ids.has(id));
      ids.add(id);
      const platforms = field(o, 'platforms');
      if (platforms !== undefined) {
        ensure(Array.isArray(platforms) && platforms.length >= 1 && platforms.length <= 3);
        for (const p of platforms as unknown[]) ensure(isMember(PLATFORMS, p));
      }
      const action = field(o, 'action');
      rows.push({
        id,
        label_key: textMatching(field(o, 'label_key'), LABEL_KEY),
        platforms: platforms === undefined ? undefined : [...(platforms as Platform[])],
        support_state: optionalMember(field(o, 'support_state'), SUPPORT_STATES),
        protocol_family: optionalMember(field(o, 'protocol_family'), PROTOCOL_FAMILIES),
        action: action === undefined ? undefined : targetAction(action),
        installed: optionalFlag(field(o, 'installed')),
        configured: optionalFlag(field(o, 'configured')),
        launchable: optionalFlag(field(o, 'launchable')),
        installs_itself: optionalFlag(field(o, 'installs_itself')),
        requires_install: optionalFlag(field(o, 'requires_install')),
      });
    }
    return rows;
  });
}

export type Terminal = {
  id: string;
  name: string;
  installed?: boolean | undefined;
  installable?: boolean | undefined;
};

export function validateListTerminals(raw: unknown): Result<Terminal[]> {
  return guard(() => {
    const rows = array(raw, 0, 16, (r): Terminal => {
      const o = objWith(r, ['id', 'name', 'installed', 'installable']);
      const row = {
        id: terminalId(requiredText(field(o, 'id'))),
        name: requiredText(field(o, 'name')),
        installed: optional(field(o, 'installed'), bool),
        installable: optional(field(o, 'installable'), bool),
      };
      ensure(!(row.installed === true && row.installable === true));
      return row;
    });
    unique(rows.map((r) => r.id));
    return rows;
  });
}

export type ActiveSession = { target_id: SessionTarget; count: number };

export function validateActiveCliSessions(raw: unknown): Result<ActiveSession[]> {
  return guard(() => {
    const rows = array(raw, 0, 22, (r): ActiveSession => {
      const o = objWith(r, ['target_id', 'count']);
      return {
        target_id: required(field(o, 'target_id'), member(SESSION_TARGETS)),
        count: required(field(o, 'count'), (v) => intIn(v, 1, Number.MAX_SAFE_INTEGER)),
      };
    });
    unique(rows.map((r) => r.target_id));
    let sum = 0;
    for (const r of rows) {
      sum += r.count;
      ensure(sum <= 256);
    }
    return rows;
  });
}

export type ProjectDirectory = { path: string; name: string; is_git?: boolean | undefined };

/** null means the user cancelled the folder choice. */
export function validatePickProjectDirectory(raw: unknown): Result<ProjectDirectory | null> {
  return guard(() => {
    if (raw === null) return null;
    const o = objWith(raw, ['path', 'name', 'is_git']);
    return {
      path: required(field(o, 'path'), path),
      name: requiredText(field(o, 'name')),
      is_git: optional(field(o, 'is_git'), bool),
    };
  });
}

export const validateOpenInstalledTarget = validateIgnored;
export const validateInstallTerminal = validateIgnored;
export const validateConfigureAndOpenCli = validateIgnored;
export const validateInstallCliTool = validateIgnored;
export const validateInstallWebAgent = validateIgnored;
export const validateWebAgentOpen = validateIgnored;
export const validateDesktopConfigure = validateIgnored;
export const validateDesktopOpen = validateIgnored;
export const validateDesktopClientInstall = validateIgnored;
export const validateProviderImportOpen = validateIgnored;

export type ConsentGrant = { token: string; expires_in_seconds: number };

export const CONSENT_TOKEN = /^[a-f0-9]{32}$/;

export function validateProviderImportConsentCreate(raw: unknown): Result<ConsentGrant> {
  return guard(() => {
    const o = objWith(raw, ['token', 'expires_in_seconds']);
    return {
      token: matching(requiredText(field(o, 'token')), CONSENT_TOKEN),
      expires_in_seconds: required(field(o, 'expires_in_seconds'), (v) => intIn(v, 1, 60)),
    };
  });
}

export type HandoffStart = { expires_in_seconds: 60 };

export function validateVscodeHandoffStart(raw: unknown): Result<HandoffStart> {
  return guard(() => {
    const o = objWith(raw, ['expires_in_seconds']);
    return { expires_in_seconds: exactly(field(o, 'expires_in_seconds'), 60 as const) };
  });
}

export type DiagnosticCheck = {
  section: string;
  name: string;
  status: CheckState;
  detail?: string | undefined;
  hint?: string | undefined;
};
export type TargetDiagnostics = { version: 1; status: CheckState; checks: DiagnosticCheck[] };

const checkState = (v: unknown): CheckState => member(CHECK_STATES)(requiredText(v));

export function validateTargetDiagnostics(raw: unknown): Result<TargetDiagnostics> {
  return guard(() => {
    const o = objWith(raw, ['version', 'status', 'checks']);
    return {
      version: exactly(field(o, 'version'), 1 as const),
      status: checkState(field(o, 'status')),
      checks:
        optional(field(o, 'checks'), (v) =>
          array(v, 0, 128, (r): DiagnosticCheck => {
            const c = objWith(r, ['section', 'name', 'status', 'detail', 'hint']);
            return {
              section: requiredText(field(c, 'section')),
              name: requiredText(field(c, 'name')),
              status: checkState(field(c, 'status')),
              detail: text(field(c, 'detail')),
              hint: text(field(c, 'hint')),
            };
          }),
        ) ?? [],
    };
  });
}

export {
  type BenchmarkCatalog,
  type BenchmarkOutcome,
  type BenchmarkResult,
  type BenchmarkUpload,
  benchmarkResult,
  type CatalogHarness,
  validateBenchmarkCatalog,
  validateBenchmarkRun,
  validateBenchmarkUpload,
} from './benchmark';
export { type AuthEvent, type BenchmarkProgress, validateAuthEvent, validateBenchmarkProgress } from './events';

// ------------------------------------------------------------ shell's own

export type SpendDay = { date: string; spendUsd: number };
export type SpendSnapshot = {
  days: SpendDay[];
  balanceUsd: number | null;
  locale: Language;
  currency: { code: Currency; rate: number };
};

export function spendDay(v: unknown): SpendDay {
  const o = objWith(v, ['date', 'spendUsd']);
  return { date: required(field(o, 'date'), day), spendUsd: required(field(o, 'spendUsd'), amount) };
}

/**
 * The spend snapshot; a member left out reads as the popover's starting
 * value (no days, English, US dollars at rate 1).
 */
export function validateMenuBarSpendSnapshot(raw: unknown): Result<SpendSnapshot> {
  return guard(() => {
    const o = objWith(raw, ['days', 'balanceUsd', 'locale', 'currency']);
    return {
      days: optional(field(o, 'days'), (v) => array(v, 0, 7, spendDay)) ?? [],
      balanceUsd: required(field(o, 'balanceUsd'), (v) => nullable(v, signedAmount)),
      locale: optional(field(o, 'locale'), member(LANGUAGES)) ?? 'en',
      currency: optional(field(o, 'currency'), (v) => {
        const c = objWith(v, ['code', 'rate']);
        return { code: required(field(c, 'code'), member(CURRENCIES)), rate: required(field(c, 'rate'), rate) };
      }) ?? { code: 'USD', rate: 1 },
    };
  });
}

export const validateBenchmarkCancel = validateIgnored;
export const validateMenuBarSpendUpdate = validateIgnored;
export const validateMenuBarMainWindowOpen = validateIgnored;
export const validateMenuBarQuit = validateIgnored;
export const validateRelaunchForUpdate = validateIgnored;

/** True only when the answer is exactly true. */
export function validateUpdateRelaunchNotice(raw: unknown): Result<boolean> {
  return { ok: true, value: raw === true };
}

/** Release notes, or null when there are none. */
export function validateUpdateReleaseNotes(raw: unknown): Result<string | null> {
  const notes = typeof raw === 'string' ? raw.trim() : '';
  return { ok: true, value: notes === '' ? null : notes };
}
