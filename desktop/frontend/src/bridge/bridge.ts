import * as commands from './commands';
import { openNamedLink, openTargetLink } from './links';
import type { Transport } from './transport';
import { releaseResource, updaterCheck, updaterDownloadAndInstall } from './updater';

// Every wrapper bound to one transport. The app's effects receive a Bridge
// and never reach for a transport of their own, so tests hand them a fake.

const WRAPPERS = {
  ...commands,
  openNamedLink,
  openTargetLink,
  updaterCheck,
  updaterDownloadAndInstall,
  releaseResource,
};
type Wrappers = typeof WRAPPERS;

type Bound<F> = F extends (t: Transport, ...args: infer A) => infer R ? (...args: A) => R : never;

export type Bridge = { readonly [K in keyof Wrappers]: Bound<Wrappers[K]> };

export function bindBridge(transport: Transport): Bridge {
  const bound: Record<string, unknown> = {};
  for (const [name, wrapper] of Object.entries(WRAPPERS)) {
    bound[name] = (...args: unknown[]) => (wrapper as (t: Transport, ...a: unknown[]) => unknown)(transport, ...args);
  }
  return bound as Bridge;
}
