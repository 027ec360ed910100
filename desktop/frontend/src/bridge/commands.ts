import { invalidProtocol } from './errors';
import { ChatStreamCheck, type ChatDone } from './events';
import type { DiagnosticCheck } from './validators';
import { PLATFORM } from './platform';
import { transport, type Unlisten } from './transport';
import { accept, findValidator, validatorName } from './validate';
import type {
  AccountBalance,
  AccountOverview,
  AuthEvent,
  AuthStatusView,
  CliSessionCount,
  ExchangeRates,
  SpendSnapshot,
  TargetRow,
  TerminalEntry,
} from './types';

// One wrapper per command: fixed argument keys, a local argument check, and
// the answer accepted only through the command's validator.

const IDENTIFIER = /^[a-z][a-z0-9_]{0,63}$/;
const TOKEN = /^[a-f0-9]{32}$/;
const RUN_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const CONTROL = /[\u0000-\u001f\u007f]/;

function require(ok: boolean): void {
  if (!ok) throw invalidProtocol();
}

function identifier(value: unknown): string {
  require(typeof value === 'string' && IDENTIFIER.test(value));
  return value as string;
}

function optionalIdentifier(value: unknown): string | null {
  return value === null || value === undefined ? null : identifier(value);
}

function member<T extends string>(value: unknown, set: readonly T[]): T {
  require(typeof value === 'string' && (set as readonly string[]).includes(value));
  return value as T;
}

function path(value: unknown): string {
  require(typeof value === 'string' && value.length > 0 && value.length <= 4096 && !CONTROL.test(value));
  return value as string;
}

/** Calls a command whose answer must pass its validator. */
async function checked<T>(cmd: string, args: Record<string, unknown> = {}, ...context: unknown[]): Promise<T> {
  const raw = await transport().invoke(cmd, args);
  return accept<T>(findValidator(validatorName(cmd)), raw, ...context);
}

/** Calls a command whose answer is not used. */
async function ignored(cmd: string, args: Record<string, unknown> = {}): Promise<void> {
  await transport().invoke(cmd, args);
}

export const WEB_AGENTS = ['deepseek_harness', 'pi_web'] as const;
export const IMPORT_CLIENTS = ['cherry_studio', 'chatbox'] as const;
export const INSTALLERS = ['chatbox', 'lobe_hub', 'claude_desktop', 'codex_desktop'] as const;
export const DESKTOP_CLIENTS = ['codex', 'claude', 'continue'] as const;
export const CLI_TOOLS = [
  'claude', 'codex', 'opencode', 'aider', 'goose', 'crush', 'cline', 'openclaw', 'continue', 'kilo', 'pi',
  'vibe', 'copilot', 'droid', 'openhands', 'forge', 'grok', 'qwen_code', 'kimi_code', 'hermes', 'librefang',
  'open_webui', 'pi_web',
] as const;

// Account and sign-in.
export const authStatus = async () => checked<AuthStatusView>('auth_status');
export const authLogout = async () => checked<AuthStatusView>('auth_logout');
export const authLoginStart = async () => ignored('auth_login_start', { apiBase: null });
export const authLoginCancel = async () => ignored('auth_login_cancel');
export const accountBalance = async () => checked<AccountBalance>('account_balance');
export const accountOverview = async () => checked<AccountOverview>('account_overview');
export const accountAvatar = async () => checked<unknown>('account_avatar');
export const accountReferral = async () => checked<unknown>('account_referral');
export const sendFeedback = async (kind: string, content: string, contact: string, page: string) =>
  ignored('send_feedback', { kind, content, contact, page });

/** Lenient: a refused shape gives no rates rather than a failure. */
export async function exchangeRates(apiBase: string | null): Promise<ExchangeRates> {
  const raw = await transport().invoke('exchange_rates', { apiBase });
  try {
    return accept<ExchangeRates>(findValidator('validateExchangeRates'), raw);
  } catch {
    return {};
  }
}

// Targets and launches.
export const listTargets = async () => checked<TargetRow[]>('list_targets');
export const openInstalledTarget = async (targetId: string) =>
  ignored('open_installed_target', { targetId: identifier(targetId) });
export const listTerminals = async () => checked<TerminalEntry[]>('list_terminals');
export const installTerminal = async (terminalId: string) =>
  ignored('install_terminal', { terminalId: identifier(terminalId) });
export const activeCliSessions = async () => checked<CliSessionCount[]>('active_cli_sessions');
export const pickProjectDirectory = async (defaultDirectory: string | null) =>
  checked<unknown>('pick_project_directory', {
    defaultDirectory: defaultDirectory === null ? null : path(defaultDirectory),
  });
export const configureAndOpenCli = async (tool: string, workingDirectory: string | null, terminalId: string | null) => {
  require(workingDirectory === null || !/\t/.test(workingDirectory));
  return ignored('configure_and_open_cli', {
    tool: member(tool, CLI_TOOLS),
    workingDirectory: workingDirectory === null ? null : path(workingDirectory),
    terminalId: optionalIdentifier(terminalId),
  });
};
export const installCliTool = async (tool: string, terminalId: string | null) =>
  ignored('install_cli_tool', { tool: member(tool, CLI_TOOLS), terminalId: optionalIdentifier(terminalId) });
export const installWebAgent = async (agent: string, terminalId: string | null) =>
  ignored('install_web_agent', { agent: member(agent, WEB_AGENTS), terminalId: optionalIdentifier(terminalId) });
export const webAgentOpen = async (agent: string) => ignored('web_agent_open', { agent: member(agent, WEB_AGENTS) });
export const desktopConfigure = async (client: string) =>
  ignored('desktop_configure', { client: member(client, DESKTOP_CLIENTS) });
export const desktopOpen = async (client: string) => ignored('desktop_open', { client: member(client, DESKTOP_CLIENTS) });
export const desktopClientInstall = async (installer: string) =>
  ignored('desktop_client_install', { installer: member(installer, INSTALLERS) });
export const providerImportConsentCreate = async (client: string) =>
  checked<unknown>('provider_import_consent_create', { client: member(client, IMPORT_CLIENTS) });
export const providerImportOpen = async (client: string, consentToken: string) => {
  require(TOKEN.test(consentToken));
  return ignored('provider_import_open', { client: member(client, IMPORT_CLIENTS), consentToken });
};
export const vscodeHandoffStart = async () => checked<unknown>('vscode_handoff_start');
export const targetDiagnostics = async (targetId: string, language: string) =>
  checked<unknown>('target_diagnostics', {
    targetId: identifier(targetId),
    language: member(language, ['en', 'zh', 'ja', 'ko', 'es', 'fr']),
  });
export const benchmarkCatalog = async () => checked<unknown>('benchmark_catalog');
export const benchmarkRun = async (request: Record<string, unknown>) => checked<unknown>('benchmark_run', { request });
export const benchmarkUpload = async (runId: string) => {
  require(RUN_UUID.test(runId));
  return checked<unknown>('benchmark_upload', { runId }, runId);
};
export const benchmarkCancel = async () => ignored('benchmark_cancel');

export interface ChatMessage {
  role: string;
  content: string;
}

/** `diagnostic_chat_stream`: deltas go to onDelta as they arrive; resolves with the done record. */
export async function diagnosticChatStream(
  targetId: string,
  messages: readonly ChatMessage[],
  checks: readonly DiagnosticCheck[],
  onDelta: (text: string) => void,
): Promise<ChatDone> {
  require(IDENTIFIER.test(targetId) && messages.length > 0 && messages.length <= 20);
  const stream = new ChatStreamCheck();
  const channel = transport().channel((message) => {
    const text = stream.message(message);
    if (text !== undefined) onDelta(text);
  });
  const request = {
    target_id: targetId,
    messages: messages.map(({ role, content }) => ({ role, content })),
    diagnostics: checks.map(({ section, name, status }) => ({ section, name, status })),
  };
  try {
    await transport().invoke('diagnostic_chat_stream', { request, onEvent: channel });
  } finally {
    channel.close();
  }
  const outcome = stream.finish();
  if (!outcome.ok) throw invalidProtocol();
  return outcome.value;
}

// Shell commands.
export const menuBarSpendUpdate = async (snapshot: SpendSnapshot) =>
  ignored('menu_bar_spend_update', {
    days: snapshot.days,
    balanceUsd: snapshot.balanceUsd,
    locale: snapshot.locale,
    currency: snapshot.currency,
  });
export const menuBarSpendSnapshot = async () => checked<SpendSnapshot>('menu_bar_spend_snapshot');
export const menuBarMainWindowOpen = async () => ignored('menu_bar_main_window_open');
export const menuBarQuit = async () => ignored('menu_bar_quit');
export const relaunchForUpdate = async () => ignored('relaunch_for_update');

/** True only for an answer that is exactly true. */
export async function updateRelaunchNotice(): Promise<boolean> {
  return (await transport().invoke('update_relaunch_notice')) === true;
}

/** Anything but a non-empty text after trimming means no notes. */
export async function updateReleaseNotes(version: string, language: string): Promise<string | null> {
  const raw = await transport().invoke('update_release_notes', { version, language });
  if (typeof raw !== 'string') return null;
  const notes = raw.trim();
  return notes === '' ? null : notes;
}

// Platform components.
export async function appVersion(): Promise<string> {
  const raw = await transport().invoke(PLATFORM.appVersion);
  require(typeof raw === 'string' && raw.length > 0 && raw.length <= 64 && !CONTROL.test(raw));
  return raw as string;
}

export const openUrl = async (url: string) => ignored(PLATFORM.openUrl, { url });

// Events.
function validatedListener<T>(event: string, validator: string, onValue: (value: T) => void, onInvalid?: () => void) {
  return transport().listen(event, (payload) => {
    let value: T;
    try {
      value = accept<T>(findValidator(validator), payload);
    } catch {
      onInvalid?.();
      return;
    }
    onValue(value);
  });
}

/** Sign-in steps; an off-shape payload arrives as a failed step with "invalid_protocol". */
export function listenAuthEvents(onEvent: (event: AuthEvent) => void): Promise<Unlisten> {
  return validatedListener<AuthEvent>('auth://event', 'validateAuthEvent', onEvent, () =>
    onEvent({ type: 'failed', error_code: 'invalid_protocol' }),
  );
}

/** Spend snapshots for the popover; an off-shape payload is not applied. */
export function listenMenuBarSpend(onSnapshot: (snapshot: SpendSnapshot) => void): Promise<Unlisten> {
  return validatedListener<SpendSnapshot>('menu-bar-spend', 'validateMenuBarSpendSnapshot', onSnapshot);
}

/** Benchmark progress records; an off-shape record is dropped silently. */
export function listenBenchmarkProgress(onProgress: (record: unknown) => void): Promise<Unlisten> {
  return validatedListener<unknown>('benchmark://progress', 'validateBenchmarkProgress', onProgress);
}
