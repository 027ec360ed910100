import { type ActivityFilter, type AddressState, FILTERS, VIEWS, type View } from './state';

const TARGET = /^[a-z0-9_]{1,64}$/;

export function parseAddress(search: string): AddressState {
  const query = new URLSearchParams(search);
  const out: AddressState = {};
  const view = query.get('view');
  if (view !== null && (VIEWS as readonly string[]).includes(view)) out.view = view as View;
  const target = query.get('target');
  if (target !== null && TARGET.test(target)) out.target = target;
  const filter = query.get('filter');
  if (filter !== null && (FILTERS as readonly string[]).includes(filter)) out.filter = filter as ActivityFilter;
  return out;
}

/**
 * Whether the native side loaded this page again because the web process of
 * the one before ended ("reloaded=1"). The mark goes with the first rewrite
 * of the query, so a later reload of the page does not say it again.
 */
export function pageReloaded(search: string): boolean {
  return new URLSearchParams(search).get('reloaded') === '1';
}

export function buildQuery(view: View, selectedId: string | null, filter: ActivityFilter): string {
  const query = new URLSearchParams();
  query.set('view', view);
  if (selectedId !== null) query.set('target', selectedId);
  if (filter !== 'all') query.set('filter', filter);
  return query.toString();
}

export interface HistoryLike {
  replaceState(data: unknown, unused: string, url?: string | URL | null): void;
}

export interface LocationLike {
  readonly pathname: string;
  readonly search: string;
  readonly hash: string;
}

/** Keeps the page address's query in step with the view, selection and filter. */
export class AddressMirror {
  private stopped = false;

  constructor(
    private readonly location: LocationLike,
    private readonly history: HistoryLike,
  ) {}

  update(view: View, selectedId: string | null, filter: ActivityFilter): void {
    if (this.stopped) return;
    const query = buildQuery(view, selectedId, filter);
    if (query === this.location.search.replace(/^\?/, '')) return;
    try {
      this.history.replaceState(null, '', `${this.location.pathname}?${query}${this.location.hash}`);
    } catch {
      this.stopped = true;
      console.warn('This webview refuses history writes; the address will not track the view.');
    }
  }
}
