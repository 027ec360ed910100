// Shapes of the validated answers that the shell itself reads. The views of
// later issues read more fields through the same validators.

export interface AuthStatusView {
  signed_in: boolean;
  username?: string;
  avatar_url?: string;
  api_base?: string;
  expires_at?: string;
}

export interface TerminalEntry {
  id: string;
  name: string;
  installed?: boolean;
  installable?: boolean;
}

export interface CliSessionCount {
  target_id: string;
  count: number;
}

export interface TargetAction {
  kind: string;
  [member: string]: unknown;
}

export interface TargetRow {
  id: string;
  label_key: string;
  platforms?: string[];
  support_state?: string;
  protocol_family?: string;
  action?: TargetAction;
  installed?: boolean;
  configured?: boolean;
  launchable?: boolean;
  installs_itself?: boolean;
  requires_install?: boolean;
}

export interface SpendDay {
  date: string;
  spendUsd: number;
}

export interface SpendSnapshot {
  days: SpendDay[];
  balanceUsd: number | null;
  locale: string;
  currency: { code: string; rate: number };
}

export interface AccountBalance {
  balance_usd: number | null;
}

export interface UsageDay {
  date: string;
  spend_usd?: number;
  requests?: number;
  tokens?: number;
}

export interface AccountOverview {
  range_days: number;
  balance_usd: number;
  totals?: { spend_usd?: number; requests?: number; tokens?: number };
  trend?: UsageDay[];
  recent?: unknown[];
  top_models?: unknown[];
  generated_at?: number;
}

export type AuthEvent =
  | { type: 'verification'; verification_uri: string; user_code: string }
  | { type: 'authorized'; username?: string }
  | { type: 'failed'; error_code: string };

export type ExchangeRates = Record<string, number>;

export interface ChatDone {
  model: string;
  remaining_today: number;
}
