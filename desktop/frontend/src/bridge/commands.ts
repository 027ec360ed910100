import { CLI_LANGUAGES } from '../i18n/languages';
import { hasControl, isIdentifier, isPath, isRunUuid, isTerminalId } from './checks';
import { type ArgsOf, type CommandName, EVENTS, type EventName } from './contract';
import { invalidProtocol } from './errors';
import {
  type AuthEvent,
  type BenchmarkProgress,
  type ChatDone,
  ChatStreamCheck,
  type TerminalRunEnded,
  validateAuthEvent,
  validateBenchmarkProgress,
  validateTerminalRunEnded,
} from './events';
import { PLATFORM } from './platform';
import type { Result } from './result';
import {
  BENCHMARK_HARNESSES,
  CLI_TOOLS,
  DESKTOP_CLIENTS,
  IMPORT_CLIENTS,
  INSTALLERS,
  isMember,
  WEB_AGENTS,
} from './sets';
import type { Transport, Unlisten } from './transport';
import { accept } from './validate';
import type { DiagnosticCheck } from './validators';
import * as v from './validators';

// One wrapper per command: fixed argument keys, a local argument check, and
// the answer accepted only through the command's validator. Each takes the
// transport first; bridge.ts binds them to the page's one transport.

function require(ok: boolean): void {
  if (!ok) throw invalidProtocol();
}

function identifier(value: unknown): string {
  require(isIdentifier(value));
  return value as string;
}

function terminal(value: unknown): string {
  require(isTerminalId(value));
  return value as string;
}

function optionalTerminal(value: unknown): string | null {
  return value === null || value === undefined ? null : terminal(value);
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
function call<N extends CommandName>(t: Transport, cmd: N, ...args: ArgsParam<N>): Promise<unknown> {
  return t.invoke(cmd, (args[0] ?? {}) as Record<string, unknown>);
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
export const authStatus = async (t: Transport) => checked(call(t, 'auth_status'), v.validateAuthStatus);
export const authLogout = async (t: Transport) => checked(call(t, 'auth_logout'), v.validateAuthLogout);
export const authLoginStart = async (t: Transport) => ignored(call(t, 'auth_login_start', { apiBase: null }));
export const authLoginCancel = async (t: Transport) => ignored(call(t, 'auth_login_cancel'));
export const accountBalance = async (t: Transport) => checked(call(t, 'account_balance'), v.validateAccountBalance);
export const accountOverview = async (t: Transport) => checked(call(t, 'account_overview'), v.validateAccountOverview);
export const accountAvatar = async (t: Transport) => checked(call(t, 'account_avatar'), v.validateAccountAvatar);
export const accountReferral = async (t: Transport) => checked(call(t, 'account_referral'), v.validateAccountReferral);
export const sendFeedback = async (t: Transport, kind: string, content: string, contact: string, page: string) =>
  ignored(call(t, 'send_feedback', { kind, content, contact, page }));

/** Lenient: a refused shape gives no rates rather than a failure. */
export const exchangeRates = async (t: Transport, apiBase: string | null) =>
  checked(call(t, 'exchange_rates', { apiBase }), v.validateExchangeRates);

// Targets and launches.
export const listTargets = async (t: Transport) => checked(call(t, 'list_targets'), v.validateListTargets);
export const openInstalledTarget = async (t: Transport, targetId: string) =>
  ignored(call(t, 'open_installed_target', { targetId: identifier(targetId) }));
export const listTerminals = async (t: Transport) => checked(call(t, 'list_terminals'), v.validateListTerminals);
export const installTerminal = async (t: Transport, terminalId: string) =>
  ignored(call(t, 'install_terminal', { terminalId: terminal(terminalId) }));
export const activeCliSessions = async (t: Transport) =>
  checked(call(t, 'active_cli_sessions'), v.validateActiveCliSessions);
export const pickProjectDirectory = async (t: Transport, defaultDirectory: string | null) =>
  checked(
    call(t, 'pick_project_directory', { defaultDirectory: defaultDirectory === null ? null : path(defaultDirectory) }),
    v.validatePickProjectDirectory,
  );
// The terminal runs get the page's language (as the command-line client names it).
export const configureAndOpenCli = async (
  t: Transport,
  tool: string,
  workingDirectory: string | null,
  terminalId: string | null,
  language: string,
) => {
  require(workingDirectory === null || !/\t/.test(workingDirectory));
  return ignored(
    call(t, 'configure_and_open_cli', {
      tool: member(tool, CLI_TOOLS),
      workingDirectory: workingDirectory === null ? null : path(workingDirectory),
      terminalId: optionalTerminal(terminalId),
      language: member(language, CLI_LANGUAGES),
    }),
  );
};
export const installCliTool = async (t: Transport, tool: string, terminalId: string | null, language: string) =>
  ignored(
    call(t, 'install_cli_tool', {
      tool: member(tool, CLI_TOOLS),
      terminalId: optionalTerminal(terminalId),
      language: member(language, CLI_LANGUAGES),
    }),
  );
export const installWebAgent = async (t: Transport, agent: string, terminalId: string | null, language: string) =>
  ignored(
    call(t, 'install_web_agent', {
      agent: member(agent, WEB_AGENTS),
      terminalId: optionalTerminal(terminalId),
      language: member(language, CLI_LANGUAGES),
    }),
  );
export const webAgentOpen = async (t: Transport, agent: string) =>
  ignored(call(t, 'web_agent_open', { agent: member(agent, WEB_AGENTS) }));
export const desktopConfigure = async (t: Transport, client: string) =>
  ignored(call(t, 'desktop_configure', { client: member(client, DESKTOP_CLIENTS) }));
export const desktopOpen = async (t: Transport, client: string) =>
  ignored(call(t, 'desktop_open', { client: member(client, DESKTOP_CLIENTS) }));
export const desktopClientInstall = async (t: Transport, installer: string) =>
  ignored(call(t, 'desktop_client_install', { installer: member(installer, INSTALLERS) }));
export const providerImportConsentCreate = async (t: Transport, client: string) =>
  checked(
    call(t, 'provider_import_consent_create', { client: member(client, IMPORT_CLIENTS) }),
    v.validateProviderImportConsentCreate,
  );
export const providerImportOpen = async (t: Transport, client: string, consentToken: string) => {
  require(v.CONSENT_TOKEN.test(consentToken));
  return ignored(call(t, 'provider_import_open', { client: member(client, IMPORT_CLIENTS), consentToken }));
};
export const vscodeHandoffStart = async (t: Transport) =>
  checked(call(t, 'vscode_handoff_start'), v.validateVscodeHandoffStart);
export const targetDiagnostics = async (t: Transport, targetId: string, language: string) =>
  checked(
    call(t, 'target_diagnostics', { targetId: identifier(targetId), language: member(language, CLI_LANGUAGES) }),
    v.validateTargetDiagnostics,
  );
export const benchmarkCatalog = async (t: Transport) =>
  checked(call(t, 'benchmark_catalog'), v.validateBenchmarkCatalog);
export interface BenchmarkRequest {
  run_id: string;
  repository: string;
  task: string;
  candidates: { harness: string; model: string }[];
  timeout_seconds: number;
}

// The native reader refuses any key beyond these and a timeout with a
// fraction, so the request is rebuilt from exactly its members. The limits on
// the values are the native side's to check; its "benchmark_invalid" names
// them better than a local refusal would.
function benchmarkRequest(r: BenchmarkRequest): BenchmarkRequest {
  require(/^[A-Za-z0-9_-]{1,64}$/.test(r.run_id));
  require(typeof r.repository === 'string' && typeof r.task === 'string');
  require(Array.isArray(r.candidates) && r.candidates.length <= 6);
  require(Number.isSafeInteger(r.timeout_seconds) && r.timeout_seconds >= 0);
  return {
    run_id: r.run_id,
    repository: r.repository,
    task: r.task,
    candidates: r.candidates.map((c) => {
      require(typeof c.model === 'string');
      return { harness: member(c.harness, BENCHMARK_HARNESSES), model: c.model };
    }),
    timeout_seconds: r.timeout_seconds,
  };
}

export const benchmarkRun = async (t: Transport, request: BenchmarkRequest) =>
  checked(call(t, 'benchmark_run', { request: benchmarkRequest(request) }), v.validateBenchmarkRun);
export const benchmarkUpload = async (t: Transport, runId: string) => {
  require(isRunUuid(runId));
  return checked(call(t, 'benchmark_upload', { runId }), v.validateBenchmarkUpload, runId);
};
export const benchmarkCancel = async (t: Transport) => ignored(call(t, 'benchmark_cancel'));

export interface ChatMessage {
  role: string;
  content: string;
}

/** `diagnostic_chat_stream`: deltas go to onDelta as they arrive; resolves with the done record. */
export async function diagnosticChatStream(
  t: Transport,
  targetId: string,
  messages: readonly ChatMessage[],
  checks: readonly DiagnosticCheck[],
  onDelta: (text: string) => void,
): Promise<ChatDone> {
  require(isIdentifier(targetId) && messages.length > 0 && messages.length <= 20);
  const stream = new ChatStreamCheck();
  const channel = t.channel((message) => {
    const text = stream.message(message);
    if (text !== undefined) onDelta(text);
  });
  const request = {
    target_id: targetId,
    messages: messages.map(({ role, content }) => ({ role, content })),
    diagnostics: checks.map(({ section, name, status }) => ({ section, name, status })),
  };
  try {
    await call(t, 'diagnostic_chat_stream', { request, onEvent: channel });
  } finally {
    channel.close();
  }
  const outcome = stream.finish();
  if (!outcome.ok) throw invalidProtocol();
  return outcome.value;
}

// Shell commands.
export const menuBarSpendUpdate = async (t: Transport, snapshot: v.SpendSnapshot) =>
  ignored(
    call(t, 'menu_bar_spend_update', {
      days: snapshot.days,
      balanceUsd: snapshot.balanceUsd,
      locale: snapshot.locale,
      currency: snapshot.currency,
    }),
  );
export const menuBarSpendSnapshot = async (t: Transport) =>
  checked(call(t, 'menu_bar_spend_snapshot'), v.validateMenuBarSpendSnapshot);
export const menuBarMainWindowOpen = async (t: Transport) => ignored(call(t, 'menu_bar_main_window_open'));
export const menuBarQuit = async (t: Transport) => ignored(call(t, 'menu_bar_quit'));
export const relaunchForUpdate = async (t: Transport) => ignored(call(t, 'relaunch_for_update'));

export const updateRelaunchNotice = async (t: Transport) =>
  checked(call(t, 'update_relaunch_notice'), v.validateUpdateRelaunchNotice);
export const updateReleaseNotes = async (t: Transport, version: string, language: string) =>
  checked(call(t, 'update_release_notes', { version, language }), v.validateUpdateReleaseNotes);

// Platform components.
export async function appVersion(t: Transport): Promise<string> {
  const raw = await t.invoke(PLATFORM.appVersion);
  require(typeof raw === 'string' && raw.length > 0 && raw.length <= 64 && !hasControl(raw, false));
  return raw as string;
}

export const openUrl = async (t: Transport, url: string) => ignored(t.invoke(PLATFORM.openUrl, { url }));

// Events.
function validatedListener<T>(
  t: Transport,
  event: EventName,
  validator: (raw: unknown) => Result<T>,
  onValue: (value: T) => void,
  onInvalid?: () => void,
) {
  return t.listen(event, (payload) => {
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
export function listenAuthEvents(t: Transport, onEvent: (event: AuthEvent) => void): Promise<Unlisten> {
  return validatedListener<AuthEvent>(t, EVENTS.authEvent, validateAuthEvent, onEvent, () =>
    onEvent({ type: 'failed', error_code: 'invalid_protocol' }),
  );
}

/** Spend snapshots for the popover; an off-shape payload is not applied. */
export function listenMenuBarSpend(t: Transport, onSnapshot: (snapshot: v.SpendSnapshot) => void): Promise<Unlisten> {
  return validatedListener(t, EVENTS.menuBarSpend, v.validateMenuBarSpendSnapshot, onSnapshot);
}

/** How a tool's installation or run in a terminal ended; an off-shape payload is dropped. */
export function listenTerminalRunEnded(t: Transport, onEnd: (end: TerminalRunEnded) => void): Promise<Unlisten> {
  return validatedListener(t, EVENTS.terminalRunEnded, validateTerminalRunEnded, onEnd);
}

/** Benchmark progress records; an off-shape record is dropped silently. */
export function listenBenchmarkProgress(
  t: Transport,
  onProgress: (record: BenchmarkProgress) => void,
): Promise<Unlisten> {
  return validatedListener(t, EVENTS.benchmarkProgress, validateBenchmarkProgress, onProgress);
}
