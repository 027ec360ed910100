import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import * as cmd from '../../src/bridge/commands';
import { COMMANDS, EVENTS } from '../../src/bridge/contract';
import { BRIDGE_SETS, WEB_AGENTS } from '../../src/bridge/sets';
import type { Transport } from '../../src/bridge/transport';
import type { SpendSnapshot } from '../../src/bridge/validators';
import {
  contractDifferences,
  type NativeContract,
  pageAsNative,
  type SentCall,
  wrapperDifferences,
} from './contractCheck';
import { outcome } from './outcome';

// The native table as the build writes it; CTest names the file, a build in
// the worktree's build/ folder is found without.
function nativeContract(): NativeContract {
  const file =
    process.env.TOLLVANE_BRIDGE_CONTRACT ?? resolve(__dirname, '../../../../build/desktop/bridge-contract.json');
  if (!existsSync(file)) throw new Error(`no native command table at ${file}: build the bridge_contract target first`);
  return JSON.parse(readFileSync(file, 'utf8')) as NativeContract;
}

const pageEvents = Object.values(EVENTS);

// Records every call and listen, and answers each call with null.
function recording(): { t: Transport; sent: SentCall[]; listened: string[] } {
  const sent: SentCall[] = [];
  const listened: string[] = [];
  const t: Transport = {
    invoke: async (name, args = {}) => {
      sent.push({ cmd: name, args });
      return null;
    },
    listen: async (event) => {
      listened.push(event);
      return async () => undefined;
    },
    channel: () => ({ id: 1, toJSON: () => '__CHANNEL__:1', close: () => undefined }),
  };
  return { t, sent, listened };
}

const token = 'a'.repeat(32);
const runId = '0b0f6a3e-1c2d-4e5f-8a9b-0c1d2e3f4a5b';
const snapshot: SpendSnapshot = { days: [], balanceUsd: null, locale: 'en', currency: { code: 'USD', rate: 1 } };

// Each wrapper once with arguments it accepts.
const wrapperCalls: Record<string, (t: Transport) => Promise<unknown>> = {
  authStatus: (t) => cmd.authStatus(t),
  authLogout: (t) => cmd.authLogout(t),
  authLoginStart: (t) => cmd.authLoginStart(t),
  authLoginCancel: (t) => cmd.authLoginCancel(t),
  accountBalance: (t) => cmd.accountBalance(t),
  accountOverview: (t) => cmd.accountOverview(t),
  accountAvatar: (t) => cmd.accountAvatar(t),
  accountReferral: (t) => cmd.accountReferral(t),
  sendFeedback: (t) => cmd.sendFeedback(t, 'bug', 'text', '', 'overview'),
  exchangeRates: (t) => cmd.exchangeRates(t, null),
  listTargets: (t) => cmd.listTargets(t),
  openInstalledTarget: (t) => cmd.openInstalledTarget(t, 'chatbox'),
  listTerminals: (t) => cmd.listTerminals(t),
  installTerminal: (t) => cmd.installTerminal(t, 'wt'),
  activeCliSessions: (t) => cmd.activeCliSessions(t),
  pickProjectDirectory: (t) => cmd.pickProjectDirectory(t, null),
  configureAndOpenCli: (t) => cmd.configureAndOpenCli(t, 'claude', '/home/u/p', null, 'en'),
  installCliTool: (t) => cmd.installCliTool(t, 'codex', null, 'en'),
  installWebAgent: (t) => cmd.installWebAgent(t, 'pi_web', null, 'en'),
  webAgentOpen: (t) => cmd.webAgentOpen(t, 'pi_web'),
  desktopConfigure: (t) => cmd.desktopConfigure(t, 'codex'),
  desktopOpen: (t) => cmd.desktopOpen(t, 'claude'),
  desktopClientInstall: (t) => cmd.desktopClientInstall(t, 'chatbox'),
  providerImportConsentCreate: (t) => cmd.providerImportConsentCreate(t, 'chatbox'),
  providerImportOpen: (t) => cmd.providerImportOpen(t, 'chatbox', token),
  vscodeHandoffStart: (t) => cmd.vscodeHandoffStart(t),
  targetDiagnostics: (t) => cmd.targetDiagnostics(t, 'aider', 'en'),
  benchmarkCatalog: (t) => cmd.benchmarkCatalog(t),
  benchmarkRun: (t) =>
    cmd.benchmarkRun(t, {
      run_id: 'run-1',
      repository: '/home/u/p',
      task: 'fix',
      candidates: [
        { harness: 'codex', model: 'm' },
        { harness: 'claude', model: 'm' },
      ],
      timeout_seconds: 1800,
    }),
  benchmarkUpload: (t) => cmd.benchmarkUpload(t, runId),
  benchmarkCancel: (t) => cmd.benchmarkCancel(t),
  diagnosticChatStream: (t) =>
    cmd.diagnosticChatStream(t, 'aider', [{ role: 'user', content: 'hi' }], [], () => undefined),
  menuBarSpendUpdate: (t) => cmd.menuBarSpendUpdate(t, snapshot),
  menuBarSpendSnapshot: (t) => cmd.menuBarSpendSnapshot(t),
  menuBarMainWindowOpen: (t) => cmd.menuBarMainWindowOpen(t),
  menuBarQuit: (t) => cmd.menuBarQuit(t),
  relaunchForUpdate: (t) => cmd.relaunchForUpdate(t),
  updateRelaunchNotice: (t) => cmd.updateRelaunchNotice(t),
  updateReleaseNotes: (t) => cmd.updateReleaseNotes(t, '0.29.0', 'en'),
  appVersion: (t) => cmd.appVersion(t),
  openUrl: (t) => cmd.openUrl(t, 'https://tollvane.ai/'),
};

const listeners: Record<string, (t: Transport) => Promise<unknown>> = {
  listenAuthEvents: (t) => cmd.listenAuthEvents(t, () => undefined),
  listenMenuBarSpend: (t) => cmd.listenMenuBarSpend(t, () => undefined),
  listenBenchmarkProgress: (t) => cmd.listenBenchmarkProgress(t, () => undefined),
  listenTerminalRunEnded: (t) => cmd.listenTerminalRunEnded(t, () => undefined),
};

// What every wrapper sends and every listener subscribes to.
async function sentByTheWrappers() {
  const rec = recording();
  for (const call of Object.values(wrapperCalls)) await outcome(call(rec.t));
  for (const listen of Object.values(listeners)) await listen(rec.t);
  return rec;
}

describe('bridge contract', () => {
  it('the page table has the native commands, argument keys, kinds and events', () => {
    expect(contractDifferences(nativeContract(), COMMANDS, pageEvents, BRIDGE_SETS)).toEqual([]);
  });

  it('every command the page calls has a wrapper sending exactly its keys, and every event a listener', async () => {
    // A wrapper exported without a row here would go unchecked.
    expect(Object.keys(cmd).sort()).toEqual([...Object.keys(wrapperCalls), ...Object.keys(listeners)].sort());
    const { sent, listened } = await sentByTheWrappers();
    expect(wrapperDifferences(COMMANDS, sent)).toEqual([]);
    expect(new Set(listened)).toEqual(new Set(pageEvents));
  });

  // Deliberate mismatches in fixtures: each must be reported.
  const native = () => pageAsNative(COMMANDS, pageEvents, BRIDGE_SETS);
  it.each<[string, (n: NativeContract) => void, string[]]>([
    [
      'a command added natively only',
      (n) => n.commands.push({ name: 'target_rename', runs: 'task', args: ['targetId', 'name'], windows: ['main'] }),
      ['target_rename: in the native table only'],
    ],
    [
      'a different argument key',
      (n) => {
        n.commands.find((c) => c.name === 'install_terminal')!.args = ['terminalID'];
      },
      ["install_terminal: argument keys [terminalID] natively, [terminalId] in the page's table"],
    ],
    [
      'an argument more',
      (n) => n.commands.find((c) => c.name === 'exchange_rates')!.args.push('currency'),
      ["exchange_rates: argument keys [apiBase, currency] natively, [apiBase] in the page's table"],
    ],
    [
      'a body moved to the UI thread',
      (n) => {
        n.commands.find((c) => c.name === 'send_feedback')!.runs = 'ui';
      },
      ["send_feedback: runs as ui natively, as task in the page's table"],
    ],
    [
      'a command dropped natively',
      (n) => {
        n.commands = n.commands.filter((c) => c.name !== 'benchmark_cancel');
      },
      ["benchmark_cancel: in the page's table only"],
    ],
    [
      'an event renamed',
      (n) => {
        n.events[0]!.name = 'auth://events';
      },
      ['event auth://events: native only', "event auth://event: in the page's table only"],
    ],
    [
      'a command-line tool added natively only',
      (n) => n.vocabularies.CliTool!.push('llxprt'),
      ['set CliTool: "llxprt" native only'],
    ],
    [
      'a harness dropped natively',
      (n) => {
        n.vocabularies.BenchmarkHarness = n.vocabularies.BenchmarkHarness!.filter((h) => h !== 'hermes');
      },
      ['set BenchmarkHarness: "hermes" in the page\'s set only'],
    ],
    [
      'a value renamed natively',
      (n) => {
        n.vocabularies.DesktopInstaller = n.vocabularies.DesktopInstaller!.map((i) =>
          i === 'lobe_hub' ? 'lobehub' : i,
        );
      },
      ['set DesktopInstaller: "lobehub" native only', 'set DesktopInstaller: "lobe_hub" in the page\'s set only'],
    ],
    [
      'a set added natively only',
      (n) => {
        n.vocabularies.TerminalStyle = ['wt'];
      },
      ['set TerminalStyle: native only'],
    ],
    [
      'a set the native side no longer names',
      (n) => {
        delete n.vocabularies.SpendLocale;
      },
      ["set SpendLocale: in the page's sets only"],
    ],
  ])('reports %s', (_n, change, expected) => {
    const fixture = native();
    change(fixture);
    expect(contractDifferences(fixture, COMMANDS, pageEvents, BRIDGE_SETS)).toEqual(expected);
  });

  it('reports a page set that drifted from the native list', () => {
    const fixture = native();
    const drifted = { ...BRIDGE_SETS, WebAgent: [...WEB_AGENTS, 'open_webui'] };
    expect(contractDifferences(fixture, COMMANDS, pageEvents, drifted)).toEqual([
      'set WebAgent: "open_webui" in the page\'s set only',
    ]);
  });

  it('reports a command added to the table without a wrapper, and a wrapper sending other keys', async () => {
    const { sent } = await sentByTheWrappers();
    const withNewRow = { ...COMMANDS, target_rename: { runs: 'task', args: ['targetId'] } } as const;
    expect(wrapperDifferences(withNewRow, sent)).toEqual(['target_rename: no wrapper sends it']);
    const otherKey = sent.map((c) => (c.cmd === 'install_terminal' ? { cmd: c.cmd, args: { terminalID: 'wt' } } : c));
    expect(wrapperDifferences(COMMANDS, otherKey)).toEqual([
      'install_terminal: sent with [terminalID], the table has [terminalId]',
    ]);
    const uncalled = [...sent, { cmd: 'computer_use_permissions', args: {} }];
    expect(wrapperDifferences(COMMANDS, uncalled)).toEqual([
      'computer_use_permissions: sent by a wrapper, marked as never called',
    ]);
  });
});
