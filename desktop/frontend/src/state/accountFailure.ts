import {
  type AccountFailureCause,
  isMember,
  type LocalFailureCause,
  SERVICE_FAILURE_CAUSES,
  type ServiceFailureCause,
} from '../bridge/sets';
import type { ServiceState } from './state';

// What a failed balance request says: the service failed (and why, when the
// command-line helper's record says it), or something on this computer did.

/**
 * What failed on this computer: a cause the helper's record gave, or one of
 * the runner's own codes (the helper missing, not started, lost, ended
 * without an exit status, past the app's deadline, or its answer unusable).
 */
export type LocalFailure =
  | LocalFailureCause
  | 'helper_timeout'
  | 'sidecar_missing'
  | 'sidecar_start'
  | 'sidecar_io'
  | 'sidecar_exit'
  | 'invalid_protocol';

export type AccountFailure =
  | { side: 'service'; cause: ServiceFailureCause | null }
  | { side: 'local'; what: LocalFailure };

// The runner's codes. The helper ends its own service calls before the app's
// deadline, so a run the app had to end was the helper's failure, not the
// service's.
const HELPER_CODES: Readonly<Record<string, LocalFailure>> = {
  timeout: 'helper_timeout',
  sidecar_missing: 'sidecar_missing',
  sidecar_start: 'sidecar_start',
  sidecar_io: 'sidecar_io',
  sidecar_exit: 'sidecar_exit',
  invalid_protocol: 'invalid_protocol',
};

/**
 * The failure a balance request's code and cause tell, or null for one that
 * tells neither (an expired session, a code of another kind). "unavailable"
 * without a cause is an older helper's record: the service, as it always was.
 */
export function accountFailure(code: string, cause: AccountFailureCause | null): AccountFailure | null {
  if (code === 'unavailable') {
    if (cause === null || isMember(SERVICE_FAILURE_CAUSES, cause)) return { side: 'service', cause };
    return { side: 'local', what: cause as LocalFailureCause };
  }
  const helper = HELPER_CODES[code];
  return helper ? { side: 'local', what: helper } : null;
}

/** A text of the tables with its values. */
export interface CardText {
  key: string;
  values?: Record<string, string>;
}

/** What the overview's card says of a failed balance request. */
export interface FailureCard {
  /** "card-service" when the service failed, "card-local" when this computer did. */
  testid: 'card-service' | 'card-local';
  title: CardText;
  hint: CardText;
}

const LOCAL_TEXTS: ReadonlySet<LocalFailure> = new Set([
  'credentials_unreadable',
  'credentials_locked',
  'other',
  'helper_failed',
  'helper_timeout',
]);

/**
 * The card for the state, or null when nothing failed. The service's card
 * names the host and the cause as the command line does; without a cause (an
 * older helper) it says that the service does not answer. This computer's
 * card says what failed there; the runner's own codes have their error texts.
 */
export function failureCard(service: ServiceState, host: string | null, retrySeconds: number): FailureCard | null {
  if (service.kind === 'ok') return null;
  if (service.kind === 'down') {
    const hint = { key: 'overview.serviceDownHint', values: { seconds: String(retrySeconds) } };
    const cause = service.cause;
    if (host === null) return { testid: 'card-service', title: { key: 'overview.serviceDownAnyHost' }, hint };
    const title = cause === null ? 'overview.serviceDown' : `serviceFailure.${cause}`;
    return { testid: 'card-service', title: { key: title, values: { host } }, hint };
  }
  const what = service.what;
  const title = LOCAL_TEXTS.has(what) ? `serviceFailure.${what}` : `error.${what}`;
  return { testid: 'card-local', title: { key: title }, hint: { key: 'serviceFailure.localHint' } };
}
