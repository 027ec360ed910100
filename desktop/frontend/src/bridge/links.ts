import { openUrl } from './commands';
import { invalidProtocol } from './errors';
import { GUIDE_SLUGS } from './sets';
import type { Transport } from './transport';

// The service's pages the account area links to; nothing else is opened by name.
export const NAMED_LINKS = {
  console: 'https://app.tollvane.ai/console',
  wallet: 'https://app.tollvane.ai/wallet',
  docs: 'https://docs.tollvane.ai/',
  telegram: 'https://t.me/tollvane_support',
  referral: 'https://app.tollvane.ai/referral',
} as const;

export type LinkName = keyof typeof NAMED_LINKS;

export async function openNamedLink(t: Transport, name: string): Promise<void> {
  if (!Object.hasOwn(NAMED_LINKS, name)) throw invalidProtocol();
  await openUrl(t, NAMED_LINKS[name as LinkName]);
}

// The pages a target's actions open. Each table is fixed at build time; a
// key missing from its table is refused before anything opens.

/** The service's integration guide page for a guide slug. */
export const INTEGRATION_GUIDES: Readonly<Record<string, string>> = Object.fromEntries(
  GUIDE_SLUGS.map((slug) => [slug, `${NAMED_LINKS.docs}integrations/${slug}`]),
);

/** The vendor's home page for a guide slug. */
export const VENDOR_HOMES: Readonly<Record<string, string>> = {
  aider: 'https://aider.chat/',
  chatbox: 'https://chatboxai.app/',
  'cherry-studio': 'https://www.cherry-ai.com/',
  'claude-code': 'https://www.anthropic.com/claude-code',
  cline: 'https://cline.bot/',
  'codex-cli': 'https://openai.com/codex/',
  continue: 'https://www.continue.dev/',
  'hermes-agent': 'https://hermes-agent.nousresearch.com/',
  librefang: 'https://librefang.ai/',
  'open-webui': 'https://openwebui.com/',
  openclaw: 'https://openclaw.ai/',
};

/** A target's install guide; "chatbox", "continue" and "lobe_hub" have none. */
export const INSTALL_GUIDES: Readonly<Record<string, string>> = {
  aider: 'https://aider.chat/docs/install.html',
  cherry_studio: 'https://docs.cherry-ai.com/pre-basic/installation',
  claude_code: 'https://docs.anthropic.com/en/docs/claude-code/setup',
  claude_desktop: 'https://claude.ai/download',
  cline_cli: 'https://docs.cline.bot/cline-cli/installation',
  codex_cli: 'https://github.com/openai/codex#installing-and-running-codex-cli',
  codex_desktop: 'https://openai.com/codex/',
  continue_cli: 'https://docs.continue.dev/guides/cli',
  copilot_cli: 'https://docs.github.com/copilot/how-tos/set-up/install-copilot-cli',
  crush_cli: 'https://github.com/charmbracelet/crush#installation',
  deepseek_harness: 'https://github.com/deepseek-ai/deepseek-harness#installation',
  droid_cli: 'https://docs.factory.ai/cli/getting-started/quickstart',
  forge_cli: 'https://forgecode.dev/docs/installation/',
  goose_cli: 'https://block.github.io/goose/docs/getting-started/installation',
  grok_cli: 'https://docs.x.ai/docs/grok-build',
  hermes_agent: 'https://github.com/NousResearch/hermes-agent#installation',
  kilo_cli: 'https://kilo.ai/docs/cli',
  kimi_code: 'https://github.com/MoonshotAI/kimi-cli#installation',
  librefang: 'https://github.com/librefang/librefang#installation',
  open_webui: 'https://docs.openwebui.com/getting-started/quick-start',
  openclaw: 'https://docs.openclaw.ai/install',
  opencode: 'https://opencode.ai/docs/#install',
  openhands_cli: 'https://docs.all-hands.dev/usage/how-to/cli-mode',
  pi_cli: 'https://github.com/badlogic/pi-mono#installation',
  pi_web: 'https://github.com/badlogic/pi-mono#installation',
  qwen_code: 'https://github.com/QwenLM/qwen-code#installation',
  vibe_cli: 'https://github.com/mistralai/mistral-vibe#installation',
  vscode: 'https://code.visualstudio.com/download',
};

/** A target's official source or download page (the detail pane's kind of link). */
export const OFFICIAL_LINKS: Readonly<Record<string, string>> = {
  aider: 'https://github.com/Aider-AI/aider',
  chatbox: 'https://github.com/chatboxai/chatbox',
  cherry_studio: 'https://github.com/CherryHQ/cherry-studio',
  claude_code: 'https://claude.com/product/claude-code',
  claude_desktop: 'https://claude.ai/download',
  cline_cli: 'https://github.com/cline/cline',
  codex_cli: 'https://github.com/openai/codex',
  codex_desktop: 'https://openai.com/codex/',
  continue: 'https://github.com/continuedev/continue',
  continue_cli: 'https://github.com/continuedev/continue',
  copilot_cli: 'https://github.com/features/copilot/cli',
  crush_cli: 'https://github.com/charmbracelet/crush',
  deepseek_harness: 'https://github.com/deepseek-ai/deepseek-harness',
  droid_cli: 'https://factory.ai/',
  forge_cli: 'https://github.com/antinomyhq/forge',
  goose_cli: 'https://github.com/block/goose',
  grok_cli: 'https://github.com/xai-org/grok-build',
  hermes_agent: 'https://github.com/NousResearch/hermes-agent',
  kilo_cli: 'https://github.com/Kilo-Org/kilocode',
  kimi_code: 'https://github.com/MoonshotAI/kimi-cli',
  librefang: 'https://github.com/librefang/librefang',
  lobe_hub: 'https://github.com/lobehub/lobe-chat',
  open_webui: 'https://github.com/open-webui/open-webui',
  openclaw: 'https://github.com/openclaw/openclaw',
  opencode: 'https://github.com/sst/opencode',
  openhands_cli: 'https://github.com/All-Hands-AI/OpenHands',
  pi_cli: 'https://github.com/badlogic/pi-mono',
  pi_web: 'https://github.com/badlogic/pi-mono',
  qwen_code: 'https://github.com/QwenLM/qwen-code',
  vibe_cli: 'https://github.com/mistralai/mistral-vibe',
  vscode: 'https://code.visualstudio.com/download',
};

const TARGET_LINKS = {
  guide: INTEGRATION_GUIDES,
  vendor: VENDOR_HOMES,
  install: INSTALL_GUIDES,
  official: OFFICIAL_LINKS,
} as const;

export type TargetLinkKind = keyof typeof TARGET_LINKS;

/** The address of one of a target's pages, or undefined when the table has none. */
export function targetLink(kind: TargetLinkKind, key: string): string | undefined {
  const table = TARGET_LINKS[kind];
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

/** Opens a guide page (by slug) or a target's page (by target id). */
export async function openTargetLink(t: Transport, kind: TargetLinkKind, key: string): Promise<void> {
  const url = targetLink(kind, key);
  if (url === undefined) throw invalidProtocol();
  await openUrl(t, url);
}
