import type { TargetRow } from '../bridge/validators';

/** The known targets and their categories; others are never shown. */
export const KNOWN_TARGETS: Readonly<Record<string, string>> = {
  aider: 'coding',
  chatbox: 'chat',
  cherry_studio: 'chat',
  claude_code: 'coding',
  claude_desktop: 'chat',
  cline_cli: 'coding',
  codex_cli: 'coding',
  codex_desktop: 'chat',
  continue: 'editor',
  continue_cli: 'coding',
  copilot_cli: 'coding',
  crush_cli: 'coding',
  deepseek_harness: 'agent',
  droid_cli: 'agent',
  forge_cli: 'coding',
  goose_cli: 'coding',
  grok_cli: 'coding',
  hermes_agent: 'agent',
  kilo_cli: 'coding',
  kimi_code: 'coding',
  librefang: 'agent',
  lobe_hub: 'chat',
  open_webui: 'workspace',
  openclaw: 'agent',
  opencode: 'coding',
  openhands_cli: 'agent',
  pi_cli: 'coding',
  pi_web: 'agent',
  qwen_code: 'coding',
  vibe_cli: 'coding',
  vscode: 'editor',
};

export function isDisplayable(target: TargetRow): boolean {
  const category = KNOWN_TARGETS[target.id];
  return category !== undefined && category !== 'editor' && category !== 'workspace';
}
