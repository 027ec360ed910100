// The gateway address the signed-in account's tools send requests to.

/** The service's own API base, shown when the account record carries none. */
export const DEFAULT_API_BASE = 'https://api.tollvane.ai';

/** The full gateway URL: the API base with "/v1". */
export function gatewayUrl(apiBase: string | undefined): string | null {
  try {
    return new URL(`${(apiBase || DEFAULT_API_BASE).replace(/\/+$/, '')}/v1`).toString();
  } catch {
    return null;
  }
}

/** Host and path of the gateway address, without a trailing "/". */
export function gatewayShown(apiBase: string | undefined): string | null {
  const full = gatewayUrl(apiBase);
  if (full === null) return null;
  const url = new URL(full);
  return `${url.host}${url.pathname}`.replace(/\/+$/, '');
}

/** The host the account's requests go to, as the user knows it. */
export function serviceHost(apiBase: string | undefined): string | null {
  const full = gatewayUrl(apiBase);
  return full === null ? null : new URL(full).host;
}
