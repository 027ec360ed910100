import { openUrl } from './commands';
import { invalidProtocol } from './errors';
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
