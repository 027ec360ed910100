// The closed vocabularies the native side may answer with. A value outside
// its set means the answer is not one this front end understands.

export const PLATFORMS = ['windows', 'macos', 'linux'] as const;
export type Platform = (typeof PLATFORMS)[number];

export const SUPPORT_STATES = ['supported', 'template', 'unsupported'] as const;
export type SupportState = (typeof SUPPORT_STATES)[number];

export const PROTOCOL_FAMILIES = [
  'anthropic',
  'open_ai_responses',
  'open_ai_compatible',
  'cherry_studio_import',
  'vscode_extension',
  'official_integration',
  'closed_vendor',
] as const;
export type ProtocolFamily = (typeof PROTOCOL_FAMILIES)[number];

export const BENCHMARK_HARNESSES = [
  'claude',
  'codex',
  'opencode',
  'aider',
  'goose',
  'crush',
  'cline',
  'openclaw',
  'continue',
  'kilo',
  'pi',
  'vibe',
  'copilot',
  'droid',
  'openhands',
  'forge',
  'grok',
  'qwen_code',
  'kimi_code',
  'hermes',
] as const;
export type BenchmarkHarness = (typeof BENCHMARK_HARNESSES)[number];

// Every harness is a command-line tool; these four are tools only.
export const CLI_TOOLS = [...BENCHMARK_HARNESSES, 'librefang', 'open_webui', 'pi_web', 'deepseek_harness'] as const;
export type CliTool = (typeof CLI_TOOLS)[number];

export const WEB_AGENTS = ['deepseek_harness', 'pi_web'] as const;
export type WebAgent = (typeof WEB_AGENTS)[number];

export const HANDOFF_ADAPTERS = ['vscode'] as const;
export type HandoffAdapter = (typeof HANDOFF_ADAPTERS)[number];

export const IMPORT_CLIENTS = ['cherry_studio', 'chatbox'] as const;
export type ImportClient = (typeof IMPORT_CLIENTS)[number];

export const INSTALLERS = ['chatbox', 'lobe_hub', 'claude_desktop', 'codex_desktop'] as const;
export type Installer = (typeof INSTALLERS)[number];

/** Why a target is not supported; "other_platform": it has no build for the running system. */
export const UNSUPPORTED_REASONS = ['no_custom_model_endpoint', 'coming_soon', 'other_platform'] as const;
export type UnsupportedReason = (typeof UNSUPPORTED_REASONS)[number];

export const DESKTOP_CLIENTS = ['codex', 'claude', 'continue'] as const;
export type DesktopClient = (typeof DESKTOP_CLIENTS)[number];

export const GUIDE_SLUGS = [
  'aider',
  'chatbox',
  'cherry-studio',
  'claude-code',
  'cline',
  'codex-cli',
  'continue',
  'hermes-agent',
  'librefang',
  'open-webui',
  'openclaw',
] as const;
export type GuideSlug = (typeof GUIDE_SLUGS)[number];

export const SESSION_TARGETS = [
  'claude_code',
  'codex_cli',
  'opencode',
  'aider',
  'goose_cli',
  'crush_cli',
  'cline_cli',
  'openclaw',
  'continue_cli',
  'kilo_cli',
  'pi_cli',
  'vibe_cli',
  'copilot_cli',
  'droid_cli',
  'openhands_cli',
  'forge_cli',
  'grok_cli',
  'qwen_code',
  'kimi_code',
  'hermes_agent',
  'librefang',
  'open_webui',
] as const;
export type SessionTarget = (typeof SESSION_TARGETS)[number];

export const BENCHMARK_RESULT_STATUSES = [
  'passed',
  'tests_failed',
  'agent_failed',
  'timed_out',
  'cancelled',
  'no_grader',
  'no_changes',
  'diff_unavailable',
] as const;
export type BenchmarkResultStatus = (typeof BENCHMARK_RESULT_STATUSES)[number];

export const BENCHMARK_PHASES = ['preparing', 'agent', 'grader_setup', 'grader_test', 'completed'] as const;
export type BenchmarkPhase = (typeof BENCHMARK_PHASES)[number];

export const ACTIVITY_KINDS = ['analysis', 'read', 'search', 'edit', 'command', 'tool'] as const;
export type ActivityKind = (typeof ACTIVITY_KINDS)[number];

export const ACTIVITY_STATES = ['running', 'completed', 'failed'] as const;
export type ActivityState = (typeof ACTIVITY_STATES)[number];

export const CHECK_STATES = ['ok', 'warn', 'fail'] as const;
export type CheckState = (typeof CHECK_STATES)[number];

export const CURRENCIES = ['USD', 'CNY', 'EUR', 'JPY', 'KRW', 'THB', 'RUB', 'VND'] as const;
export type Currency = (typeof CURRENCIES)[number];

export const AVATAR_TYPES = ['image/png', 'image/jpeg', 'image/webp'] as const;
export type AvatarType = (typeof AVATAR_TYPES)[number];

export const LANGUAGES = ['en', 'zh-CN', 'ja', 'ko', 'es', 'fr', 'th', 'ru', 'vi'] as const;
export type Language = (typeof LANGUAGES)[number];

/** Why an account record failed: the service's failures. */
export const SERVICE_FAILURE_CAUSES = [
  'refused',
  'host_not_found',
  'unreachable',
  'timeout',
  'tls',
  'lost',
  'web_page',
  'empty',
  'cut_short',
  'not_json',
  'service_error',
] as const;
export type ServiceFailureCause = (typeof SERVICE_FAILURE_CAUSES)[number];

/** Why an account record failed: this computer's failures. */
export const LOCAL_FAILURE_CAUSES = ['credentials_unreadable', 'credentials_locked', 'other', 'helper_failed'] as const;
export type LocalFailureCause = (typeof LOCAL_FAILURE_CAUSES)[number];

/** The "cause" a failed account_balance, account_overview or account_referral carries beside its code. */
export const ACCOUNT_FAILURE_CAUSES = [...SERVICE_FAILURE_CAUSES, ...LOCAL_FAILURE_CAUSES] as const;
export type AccountFailureCause = (typeof ACCOUNT_FAILURE_CAUSES)[number];

/**
 * The sets that cross the bridge, under the names the bridge contract gives
 * them: those the native side checks arguments against and those its answers
 * are made of. The contract test holds each to the native list.
 */
export const BRIDGE_SETS: Readonly<Record<string, readonly string[]>> = {
  DesktopClient: DESKTOP_CLIENTS,
  DesktopInstaller: INSTALLERS,
  ProviderImportClient: IMPORT_CLIENTS,
  WebAgent: WEB_AGENTS,
  CliTool: CLI_TOOLS,
  BenchmarkHarness: BENCHMARK_HARNESSES,
  SpendCurrency: CURRENCIES,
  SpendLocale: LANGUAGES,
  TargetPlatform: PLATFORMS,
  SupportState: SUPPORT_STATES,
  ProtocolFamily: PROTOCOL_FAMILIES,
  UnsupportedReason: UNSUPPORTED_REASONS,
  SessionTarget: SESSION_TARGETS,
  AccountFailureCause: ACCOUNT_FAILURE_CAUSES,
};

export function isMember<T extends string>(set: readonly T[], v: unknown): v is T {
  return typeof v === 'string' && (set as readonly string[]).includes(v);
}
