// Arguments checked before a command is sent: a value the native side could
// only refuse, or that names something this front end does not know, is
// refused locally with "invalid_protocol" and nothing is sent.

import type { Result } from "./result";
import {
  array, ensure, guard, identifier, isPath, matching, member, nullable, rate, runUuid, signedAmount,
} from "./checks";
import { spendDay } from "./validators";
import {
  CLI_TOOLS, CURRENCIES, DESKTOP_CLIENTS, IMPORT_CLIENTS, INSTALLERS, LANGUAGES, WEB_AGENTS,
  type CheckState, type CliTool, type Currency, type DesktopClient, type ImportClient,
  type Installer, type Language, type WebAgent,
} from "./sets";

const terminal = (v: unknown): string | null => nullable(v, identifier);

export function checkTargetIdArgs(targetId: unknown): Result<{ targetId: string }> {
  return guard(() => ({ targetId: identifier(targetId) }));
}

export function checkInstallTerminalArgs(terminalId: unknown): Result<{ terminalId: string }> {
  return guard(() => ({ terminalId: identifier(terminalId) }));
}

export type ConfigureAndOpenCliArgs = { tool: CliTool; workingDirectory: string; terminalId: string | null };

export function checkConfigureAndOpenCliArgs(
  tool: unknown, workingDirectory: unknown, terminalId: unknown,
): Result<ConfigureAndOpenCliArgs> {
  return guard(() => {
    ensure(isPath(workingDirectory));
    return { tool: member(CLI_TOOLS)(tool), workingDirectory: workingDirectory as string, terminalId: terminal(terminalId) };
  });
}

export function checkInstallCliToolArgs(tool: unknown, terminalId: unknown): Result<{ tool: CliTool; terminalId: string | null }> {
  return guard(() => ({ tool: member(CLI_TOOLS)(tool), terminalId: terminal(terminalId) }));
}

export function checkInstallWebAgentArgs(agent: unknown, terminalId: unknown): Result<{ agent: WebAgent; terminalId: string | null }> {
  return guard(() => ({ agent: member(WEB_AGENTS)(agent), terminalId: terminal(terminalId) }));
}

export function checkWebAgentOpenArgs(agent: unknown): Result<{ agent: WebAgent }> {
  return guard(() => ({ agent: member(WEB_AGENTS)(agent) }));
}

/** `desktop_configure` and `desktop_open`. */
export function checkDesktopClientArgs(client: unknown): Result<{ client: DesktopClient }> {
  return guard(() => ({ client: member(DESKTOP_CLIENTS)(client) }));
}

export function checkDesktopClientInstallArgs(installer: unknown): Result<{ installer: Installer }> {
  return guard(() => ({ installer: member(INSTALLERS)(installer) }));
}

export function checkProviderImportConsentCreateArgs(client: unknown): Result<{ client: ImportClient }> {
  return guard(() => ({ client: member(IMPORT_CLIENTS)(client) }));
}

export function checkProviderImportOpenArgs(
  client: unknown, consentToken: unknown,
): Result<{ client: ImportClient; consentToken: string }> {
  return guard(() => ({ client: member(IMPORT_CLIENTS)(client), consentToken: matching(consentToken, /^[a-f0-9]{32}$/) }));
}

export const CLI_LANGUAGES = ["en", "zh", "ja", "ko", "es", "fr"] as const;
export type CliLanguage = (typeof CLI_LANGUAGES)[number];

export function checkTargetDiagnosticsArgs(
  targetId: unknown, language: unknown,
): Result<{ targetId: string; language: CliLanguage }> {
  return guard(() => ({ targetId: identifier(targetId), language: member(CLI_LANGUAGES)(language) }));
}

export function checkBenchmarkUploadArgs(runId: unknown): Result<{ runId: string }> {
  return guard(() => ({ runId: runUuid(runId) }));
}

export type SpendUpdateArgs = {
  days: { date: string; spendUsd: number }[];
  balanceUsd: number | null;
  locale: Language;
  currency: { code: Currency; rate: number };
};

export function checkMenuBarSpendUpdateArgs(args: SpendUpdateArgs): Result<SpendUpdateArgs> {
  return guard(() => ({
    days: array(args.days, 0, 7, spendDay),
    balanceUsd: nullable(args.balanceUsd, signedAmount),
    locale: member(LANGUAGES)(args.locale),
    currency: { code: member(CURRENCIES)(args.currency.code), rate: rate(args.currency.rate) },
  }));
}

export type ChatMessage = { role: "user" | "assistant"; content: string };
export type ChatRequest = {
  target_id: string;
  messages: ChatMessage[];
  diagnostics: { section: string; name: string; status: CheckState }[];
};

/** The chat request: a known-form target id and 1 to 20 messages. */
export function checkDiagnosticChatRequest(request: ChatRequest): Result<ChatRequest> {
  return guard(() => {
    identifier(request.target_id);
    array(request.messages, 1, 20, (m) => m);
    return {
      target_id: request.target_id,
      messages: request.messages.map((m) => ({ role: m.role, content: m.content })),
      diagnostics: request.diagnostics.map((d) => ({ section: d.section, name: d.name, status: d.status })),
    };
  });
}
