import { errorCode, invalidProtocol } from '../bridge/errors';
import type { TargetRow } from '../bridge/validators';
import { messageRef, textRef } from '../i18n';
import { gatewayUrl } from '../state/gateway';
import { groupsOf } from '../state/overview';
import { KEYS, toggleFavorite } from '../state/storage';
import type { AppContext } from './context';
import { type KeyStore, pageKeys } from './workspace';

/**
 * The tools list's favourites and the overview's connect-all run and its
 * buttons that move to another view.
 */
export class TargetEffects {
  /**
   * `copy` puts text on the clipboard and fails when the web view refuses;
   * `reload` reloads the target list silently.
   */
  constructor(
    private readonly ctx: AppContext,
    private readonly copy: (text: string) => Promise<void>,
    private readonly reload: () => Promise<unknown>,
    private readonly keys: KeyStore = pageKeys,
  ) {}

  /** Copies the gateway address a target is configured with, and says whether it worked. */
  async copyBaseUrl(target: TargetRow): Promise<void> {
    const { store, record } = this.ctx;
    const account = store.state.auth.kind === 'signed_in' ? store.state.auth.account : null;
    const url = gatewayUrl(account?.api_base);
    const name = textRef(target.label_key);
    try {
      if (url === null) throw invalidProtocol();
      await this.copy(url);
      record('template.baseCopied', { name }, 'ok', target.id);
    } catch {
      record('template.copyFailed', { name }, 'bad', target.id);
    }
  }

  /** Removes a favourite, or puts it first; saved at once. */
  toggleFavorite(id: string): void {
    const favorites = toggleFavorite(this.ctx.store.state.favorites, id);
    this.keys.write(KEYS.favorites, JSON.stringify(favorites));
    this.ctx.store.dispatch({ type: 'favorites', favorites });
  }

  /** The tools view grouped by state, where the targets that need a step are. */
  showByState(): void {
    this.ctx.store.dispatch({ type: 'grouping', grouping: 'state' });
    this.ctx.store.dispatch({ type: 'view', view: 'tools' });
  }

  /** A failed target's card: closes the connect-all dialog and shows the target. */
  showTarget(id: string): void {
    const { store } = this.ctx;
    store.dispatch({ type: 'batch_close' });
    store.dispatch({ type: 'select', id });
    store.dispatch({ type: 'view', view: 'tools' });
  }

  /**
   * Connects every auto-connectable target, one after another, in list
   * order. A sign-out meanwhile stops the run without further changes.
   */
  async connectAll(): Promise<void> {
    const { store, session, record } = this.ctx;
    if (store.state.batch?.running) return;
    const targets = groupsOf(store.state).autoConnectable;
    if (targets.length === 0) return;
    const generation = session.generation;
    store.dispatch({ type: 'batch_start', ids: targets.map((x) => x.id) });
    for (const target of targets) {
      const name = textRef(target.label_key);
      store.dispatch({ type: 'batch_status', id: target.id, status: 'busy' });
      store.dispatch({ type: 'operation', id: target.id, state: { kind: 'configuring' } });
      let failure: string | null = null;
      try {
        await this.configure(target);
      } catch (err) {
        failure = errorCode(err);
      }
      if (!session.isCurrent(generation)) return;
      if (failure === null) {
        store.dispatch({ type: 'operation', id: target.id, state: { kind: 'ready' } });
        store.dispatch({ type: 'batch_status', id: target.id, status: 'ok' });
        record('operation.ready', { name }, 'ok', target.id);
      } else {
        store.dispatch({ type: 'operation', id: target.id, state: { kind: 'failed', code: failure } });
        store.dispatch({ type: 'batch_status', id: target.id, status: 'failed' });
        record('operation.failed', { name, reason: messageRef(failure) }, 'bad', target.id);
      }
    }
    store.dispatch({ type: 'batch_done' });
    // The list then shows what the run configured, not what it found before.
    void this.reload();
  }

  private configure(target: TargetRow): Promise<unknown> {
    const { bridge } = this.ctx;
    const action = target.action;
    switch (action?.kind) {
      case 'desktop_config':
        return bridge.desktopConfigure(action.client);
      case 'deep_link':
        return bridge.vscodeHandoffStart();
      case 'web_agent':
        return bridge.webAgentOpen(action.agent);
      default:
        return Promise.reject(invalidProtocol());
    }
  }

  closeBatch(): void {
    if (this.ctx.store.state.batch?.running) return;
    this.ctx.store.dispatch({ type: 'batch_close' });
  }
}
