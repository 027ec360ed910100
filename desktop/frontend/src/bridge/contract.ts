// The page's side of the bridge contract: every native command with the
// argument keys its wrapper sends and where its body runs ("ui" on the UI
// thread, "task" on the native side's pool), and every native event. A test
// compares this table with the native command table, so a command, key or
// event added or changed on one side only fails there; the wrappers in
// commands.ts can send only these keys.

export type Runs = 'ui' | 'task';

export interface CommandContract {
  readonly runs: Runs;
  readonly args: readonly string[];
  /** A command the page never calls: it has no wrapper. */
  readonly uncalled?: true;
}

export const COMMANDS = {
  auth_status: { runs: 'task', args: [] },
  auth_logout: { runs: 'task', args: [] },
  auth_login_start: { runs: 'task', args: ['apiBase'] },
  auth_login_cancel: { runs: 'ui', args: [] },
  account_avatar: { runs: 'task', args: [] },
  account_balance: { runs: 'task', args: [] },
  account_overview: { runs: 'task', args: [] },
  account_referral: { runs: 'task', args: [] },
  exchange_rates: { runs: 'task', args: ['apiBase'] },
  diagnostic_chat: { runs: 'task', args: ['request'], uncalled: true },
  diagnostic_chat_stream: { runs: 'task', args: ['request', 'onEvent'] },
  send_feedback: { runs: 'task', args: ['kind', 'content', 'contact', 'page'] },
  update_release_notes: { runs: 'task', args: ['version', 'language'] },
  vscode_handoff_start: { runs: 'task', args: [] },
  desktop_configure: { runs: 'task', args: ['client'] },
  desktop_client_install: { runs: 'task', args: ['installer'] },
  target_diagnostics: { runs: 'task', args: ['targetId', 'language'] },
  diagnose_target: { runs: 'task', args: ['targetId', 'terminalId'], uncalled: true },
  provider_import_open: { runs: 'task', args: ['client', 'consentToken'] },
  web_agent_open: { runs: 'task', args: ['agent'] },
  install_web_agent: { runs: 'task', args: ['agent', 'terminalId', 'language'] },
  pick_project_directory: { runs: 'task', args: ['defaultDirectory'] },
  install_cli_tool: { runs: 'task', args: ['tool', 'terminalId', 'language'] },
  configure_and_open_cli: { runs: 'task', args: ['tool', 'workingDirectory', 'terminalId', 'language'] },
  install_terminal: { runs: 'task', args: ['terminalId'] },
  benchmark_upload: { runs: 'task', args: ['runId'] },
  benchmark_catalog: { runs: 'task', args: [] },
  benchmark_run: { runs: 'task', args: ['request'] },
  list_targets: { runs: 'ui', args: [] },
  open_installed_target: { runs: 'ui', args: ['targetId'] },
  desktop_open: { runs: 'ui', args: ['client'] },
  provider_import_consent_create: { runs: 'ui', args: ['client'] },
  computer_use_permissions: { runs: 'ui', args: [], uncalled: true },
  list_terminals: { runs: 'ui', args: [] },
  benchmark_cancel: { runs: 'ui', args: [] },
  active_cli_sessions: { runs: 'ui', args: [] },
  menu_bar_spend_update: { runs: 'ui', args: ['days', 'balanceUsd', 'locale', 'currency'] },
  menu_bar_spend_snapshot: { runs: 'ui', args: [] },
  menu_bar_main_window_open: { runs: 'ui', args: [] },
  menu_bar_quit: { runs: 'ui', args: [] },
  relaunch_for_update: { runs: 'ui', args: [] },
  update_relaunch_notice: { runs: 'ui', args: [] },
} as const satisfies Record<string, CommandContract>;

export type CommandName = keyof typeof COMMANDS;

/** Exactly the argument keys of a command, each to be sent. */
export type ArgsOf<C extends CommandName> = { [K in (typeof COMMANDS)[C]['args'][number]]: unknown };

/** The native events a page listens to. */
export const EVENTS = {
  authEvent: 'auth://event',
  benchmarkProgress: 'benchmark://progress',
  menuBarSpend: 'menu-bar-spend',
  terminalRunEnded: 'launch://terminal-run-ended',
} as const;

export type EventName = (typeof EVENTS)[keyof typeof EVENTS];
