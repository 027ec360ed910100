import { invalidProtocol } from './errors';
import { hasControl, isIdentifier, isPath, isRunUuid } from './checks';
import {
  ChatStreamCheck, validateAuthEvent, validateBenchmarkProgress, type AuthEvent, type BenchmarkProgress,
  type ChatDone,
} from './events';
import { EVENTS, type ArgsOf, type CommandName, type EventName } from './contract';
import { PLATFORM } from './platform';
import type { Result } from './result';
import { CLI_TOOLS, DESKTOP_CLIENTS, IMPORT_CLIENTS, INSTALLERS, isMember, WEB_AGENTS } from './sets';
import { transport, type Unlisten } from './transport';
import { accept } from './validate';
import * as v from './validators';
import type { DiagnosticCheck } from './validators';
import { CLI_LANGUAGES } from '../i18n/languages';

// One wrapper per command: fixed argument keys, a local argument check, and
// the answer accepted only through the command's validator.

function require(ok: boolean): void {
  if (!ok) throw invalidProtocol();
}

function identifier(value: unknown): string {
  require(isIdentifier(value));
  return value as string;
}

function optionalIdentifier(value: unknown): string | null {
  return value === null || value === undefined ? null : identifier(value);
}

function member<T extends string>(value: unknown, set: readonly T[]): T {
  require(isMember(set, value));
  return value as T;
}

function path(value: unknown): string {
  require(isPath(value));
  return value as string;
}

type ArgsParam<N extends CommandName> = [keyof ArgsOf<N>] extends [never] ? [] : [args: ArgsOf<N>];

/** Calls a command as the contract has it: by its name, with exactly its argument keys. */
function call<N extends CommandName>(cmd: N, ...args: ArgsParam<N>): Promise<unknown> {
  return transport().invoke(cmd, (args[0] ?? {}) as Record<string, unknown>);
}

/** An answer that must pass its validator. */
async function checked<T, C extends unknown[] = []>(
  answer: Promise<unknown>,
  validator: (raw: unknown, ...context: C) => Result<T>,
  ...context: C
): Promise<T> {
  const raw = await answer;
  return accept<T>(validator as (raw: unknown, ...context: unknown[]) => Result<unknown>, raw, ...context);
}

/** An answer that is not used. */
async function ignored(answer: Promise<unknown>): Promise<void> {
  await answer;
}

// Account and sign-in.
export const authStatus = async () => checked(call('auth_status'), v.validateAuthStatus);
export const authLogout = async () => checked(call('auth_logout'), v.validateAuthLogout);
export const authLoginStart = async () => ignored(call('auth_login_start', { apiBase: null }));
export const authLoginCancel = async () => ignored(call('auth_login_cancel'));
export const accountBalance = async () => checked(call('account_balance'), v.validateAccountBalance);
export const accountOverview = async () => checked(call('account_overview'), v.validateAccountOverview);
export const accountAvatar = async () => checked(call('account_avatar'), v.validateAccountAvatar);
export const accountReferral = async () => checked(call('account_referral'), v.validateAccountReferral);
export const sendFeedback = async (kind: string, content: string, contact: string, page: string) =>
  ignored(call('send_feedback', { kind, content, contact, page }));

/** Lenient: a refused shape gives no rates rather than a failure. */
export const exchangeRates = async (apiBase: string | null) =>
  checked(call('exchange_rates', { apiBase }), v.validateExchangeRates);

// Targets and launches.
export const listTargets = async () => checked(call('list_targets'), v.validateListTargets);
export const openInstalledTarget = async (targetId: string) =>
  ignored(call('open_installed_target', { targetId: identifier(targetId) }));
export const listTerminals = async () => checked(call('list_terminals'), v.validateListTerminals);
export const installTerminal = async (terminalId: string) =>
  ignored(call('install_terminal', { terminalId: identifier(terminalId) }));
export const activeCliSessions = async () => checked(call('active_cli_sessions'), v.validateActiveCliSessions);
export const pickProjectDirectory = async (defaultDirectory: string | null) =>
  checked(
    call('pick_project_directory', { defaultDirectory: defaultDirectory === null ? null : path(defaultDirectory) }),
    v.validatePickProjectDirectory,
  );
export const configureAndOpenCli = async (tool: string, workingDirectory: string | null, terminalId: string | null) => {
  require(workingDirectory === null || !/\t/.test(workingDirectory));
  return ignored(
    call('configure_and_open_cli', {
      tool: member(tool, CLI_TOOLS),
      workingDirectory: workingDirectory === null ? null : path(workingDirectory),
      terminalId: optionalIdentifier(terminalId),
    }),
  );
};
export const installCliTool = async (tool: string, terminalId: string | null) =>
  ignored(call('install_cli_tool', { tool: member(tool, CLI_TOOLS), terminalId: optionalIdentifier(terminalId) }));
export const installWebAgent = async (agent: string, terminalId: string | null) =>
  ignored(call('install_web_agent', { agent: member(agent, WEB_AGENTS), terminalId: optionalIdentifier(terminalId) }));
export const webAgentOpen = async (agent: string) => ignored(call('web_agent_open', { agent: member(agent, WEB_AGENTS) }));
export const desktopConfigure = async (client: string) =>
  ignored(call('desktop_configure', { client: member(client, DESKTOP_CLIENTS) }));
export const desktopOpen = async (client: string) => ignored(call('desktop_open', { client: member(client, DESKTOP_CLIENTS) }));
export const desktopClientInstall = async (installer: string) =>
  ignored(call('desktop_client_install', { installer: member(installer, INSTALLERS) }));
export const providerImportConsentCreate = async (client: string) =>
  checked(
    call('provider_import_consent_create', { client: member(client, IMPORT_CLIENTS) }),
    v.validateProviderImportConsentCreate,
  );
export const providerImportOpen = async (client: string, consentToken: string) => {
  require(v.CONSENT_TOKEN.test(consentToken));
  return ignored(call('provider_import_open', { client: member(client, IMPORT_CLIENTS), consentToken }));
};
export const vscodeHandoffStart = async () => checked(call('vscode_handoff_start'), v.validateVscodeHandoffStart);
export const targetDiagnostics = async (targetId: string, language: string) =>
  checked(
    call('target_diagnostics', { targetId: identifier(targetId), language: member(language, CLI_LANGUAGES) }),
    v.validateTargetDiagnostics,
  );
export const benchmarkCatalog = async () => checked(call('benchmark_catalog'), v.validateBenchmarkCatalog);
export const benchmarkRun = async (request: Record<string, unknown>) => checked(call('benchmark_run', { request }), v.validateBenchmarkRun);
export const benchmarkUpload = async (runId: string) => {
  require(isRunUuid(runId));
  return checked(call('benchmark_upload', { runId }), v.validateBenchmarkUpload, runId);
};
export const benchmarkCancel = async () => ignored(call('benchmark_cancel'));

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
  require(isIdentifier(targetId) && messages.length > 0 && messages.length <= 20);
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
    await call('diagnostic_chat_stream', { request, onEvent: channel });
  } finally {
    channel.close();
  }
  const outcome = stream.finish();
  if (!outcome.ok) throw invalidProtocol();
  return outcome.value;
}

// Shell commands.
export const menuBarSpendUpdate = async (snapshot: v.SpendSnapshot) =>
  ignored(
    call('menu_bar_spend_update', {
      days: snapshot.days,
      balanceUsd: snapshot.balanceUsd,
      locale: snapshot.locale,
      currency: snapshot.currency,
    }),
  );
export const menuBarSpendSnapshot = async () => checked(call('menu_bar_spend_snapshot'), v.validateMenuBarSpendSnapshot);
export const menuBarMainWindowOpen = async () => ignored(call('menu_bar_main_window_open'));
export const menuBarQuit = async () => ignored(call('menu_bar_quit'));
export const relaunchForUpdate = async () => ignored(call('relaunch_for_update'));

export const updateRelaunchNotice = async () => checked(call('update_relaunch_notice'), v.validateUpdateRelaunchNotice);
export const updateReleaseNotes = async (version: string, language: string) =>
  checked(call('update_release_notes', { version, language }), v.validateUpdateReleaseNotes);

// Platform components.
export async function appVersion(): Promise<string> {
  const raw = await transport().invoke(PLATFORM.appVersion);
  require(typeof raw === 'string' && raw.length > 0 && raw.length <= 64 && !hasControl(raw, false));
  return raw as string;
}

export const openUrl = async (url: string) => ignored(transport().invoke(PLATFORM.openUrl, { url }));

// Events.
function validatedListener<T>(
  event: EventName,
  validator: (raw: unknown) => Result<T>,
  onValue: (value: T) => void,
  onInvalid?: () => void,
) {
  return transport().listen(event, (payload) => {
    let value: T;
    try {
      value = accept<T>(validator, payload);
    } catch {
      onInvalid?.();
      return;
    }
    onValue(value);
  });
}

/** Sign-in steps; an off-shape payload arrives as a failed step with "invalid_protocol". */
export function listenAuthEvents(onEvent: (event: AuthEvent) => void): Promise<Unlisten> {
  return validatedListener<AuthEvent>(EVENTS.authEvent, validateAuthEvent, onEvent, () =>
    onEvent({ type: 'failed', error_code: 'invalid_protocol' }),
  );
}

/** Spend snapshots for the popover; an off-shape payload is not applied. */
export function listenMenuBarSpend(onSnapshot: (snapshot: v.SpendSnapshot) => void): Promise<Unlisten> {
  return validatedListener(EVENTS.menuBarSpend, v.validateMenuBarSpendSnapshot, onSnapshot);
}

/** Benchmark progress records; an off-shape record is dropped silently. */
export function listenBenchmarkProgress(onProgress: (record: BenchmarkProgress) => void): Promise<Unlisten> {
  return validatedListener(EVENTS.benchmarkProgress, validateBenchmarkProgress, onProgress);
}
