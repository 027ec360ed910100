import { describe, expect, it } from "vitest";
import * as a from "../../src/bridge/args";

const refused = { ok: false, code: "invalid_protocol" };

describe("arguments checked before sending", () => {
  it.each([
    ["configure_and_open_cli", () => a.checkConfigureAndOpenCliArgs("codex", "/home/u/p", null), true],
    ["configure_and_open_cli with a terminal", () => a.checkConfigureAndOpenCliArgs("aider", "C:\\p", "windows_terminal"), true],
    ["an unknown tool", () => a.checkConfigureAndOpenCliArgs("vim", "/p", null), false],
    ["a folder with a tab", () => a.checkConfigureAndOpenCliArgs("codex", "/p\tq", null), false],
    ["an empty folder", () => a.checkConfigureAndOpenCliArgs("codex", "", null), false],
    ["a folder of 4097 units", () => a.checkConfigureAndOpenCliArgs("codex", "p".repeat(4097), null), false],
    ["a terminal id that is no identifier", () => a.checkInstallCliToolArgs("codex", "wt.exe"), false],
    ["a web agent", () => a.checkInstallWebAgentArgs("pi_web", null), true],
    ["a tool as a web agent", () => a.checkWebAgentOpenArgs("codex"), false],
    ["a desktop client", () => a.checkDesktopClientArgs("continue"), true],
    ["an installer as a desktop client", () => a.checkDesktopClientArgs("lobe_hub"), false],
    ["an installer", () => a.checkDesktopClientInstallArgs("lobe_hub"), true],
    ["an import client", () => a.checkProviderImportConsentCreateArgs("cherry_studio"), true],
    ["a consent token", () => a.checkProviderImportOpenArgs("chatbox", "ab".repeat(16)), true],
    ["a short consent token", () => a.checkProviderImportOpenArgs("chatbox", "ab".repeat(15)), false],
    ["diagnostics in Chinese", () => a.checkTargetDiagnosticsArgs("codex_cli", "zh"), true],
    ["diagnostics with a front-end language code", () => a.checkTargetDiagnosticsArgs("codex_cli", "zh-CN"), false],
    ["an upload of a run UUID", () => a.checkBenchmarkUploadArgs("00000000-0000-4000-8000-000000000000"), true],
    ["an upload of a front-end run id", () => a.checkBenchmarkUploadArgs("run-x"), false],
    ["an installed target id", () => a.checkTargetIdArgs("Codex"), false],
  ])("%s: accepted %s", (_name, check, accepted) => {
    const r = check();
    expect(r.ok).toBe(accepted);
    if (!accepted) expect(r).toEqual(refused);
  });

  const spend: a.SpendUpdateArgs = {
    days: [{ date: "2026-01-02", spendUsd: 0.5 }],
    balanceUsd: null,
    locale: "ja",
    currency: { code: "JPY", rate: 150 },
  };
  it.each([
    ["a valid snapshot", spend, true],
    ["8 days", { ...spend, days: Array(8).fill(spend.days[0]) }, false],
    ["a negative spend", { ...spend, days: [{ date: "2026-01-02", spendUsd: -1 }] }, false],
    ["a bad date", { ...spend, days: [{ date: "2026-1-2", spendUsd: 1 }] }, false],
    ["a balance over 1e12", { ...spend, balanceUsd: 2e12 }, false],
    ["a negative balance", { ...spend, balanceUsd: -5 }, true],
    ["a rate of 0", { ...spend, currency: { code: "JPY", rate: 0 } }, false],
  ] as [string, a.SpendUpdateArgs, boolean][])("menu_bar_spend_update with %s: accepted %s", (_name, args, accepted) => {
    expect(a.checkMenuBarSpendUpdateArgs(args).ok).toBe(accepted);
  });

  const message = { role: "user" as const, content: "why?" };
  it.each([
    ["one message", { target_id: "codex_cli", messages: [message], diagnostics: [] }, true],
    ["20 messages", { target_id: "codex_cli", messages: Array(20).fill(message), diagnostics: [] }, true],
    ["21 messages", { target_id: "codex_cli", messages: Array(21).fill(message), diagnostics: [] }, false],
    ["no message", { target_id: "codex_cli", messages: [], diagnostics: [] }, false],
    ["a bad target id", { target_id: "Codex CLI", messages: [message], diagnostics: [] }, false],
  ] as [string, a.ChatRequest, boolean][])("chat request with %s: accepted %s", (_name, request, accepted) => {
    expect(a.checkDiagnosticChatRequest(request).ok).toBe(accepted);
  });

  it("sends the diagnostics reduced to section, name and status", () => {
    const check = { section: "s", name: "n", status: "fail" as const, detail: "d", hint: "h" };
    const r = a.checkDiagnosticChatRequest({ target_id: "aider", messages: [message], diagnostics: [check] });
    expect(r).toEqual({ ok: true, value: { target_id: "aider", messages: [message], diagnostics: [{ section: "s", name: "n", status: "fail" }] } });
  });
});
