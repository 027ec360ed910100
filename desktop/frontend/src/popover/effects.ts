import type { Bridge } from '../bridge/bridge';
import type { Unlisten } from '../bridge/transport';
import type { SpendSnapshot } from '../bridge/validators';
import { Store } from '../state/store';
import { EMPTY_SNAPSHOT } from './spend';

// The popover's record: the last snapshot, and whether an event brought one.
// An event always wins; the one snapshot read at opening counts only while no
// event has arrived.

export interface PopoverState {
  snapshot: SpendSnapshot;
  eventSeen: boolean;
}

export type PopoverAction =
  | { type: 'spend_event'; snapshot: SpendSnapshot }
  | { type: 'spend_read'; snapshot: SpendSnapshot };

export function popoverReducer(state: PopoverState, action: PopoverAction): PopoverState {
  switch (action.type) {
    case 'spend_event':
      return { snapshot: action.snapshot, eventSeen: true };
    case 'spend_read':
      return state.eventSeen ? state : { ...state, snapshot: action.snapshot };
  }
}

export type PopoverStore = Store<PopoverState, PopoverAction>;

/** The popover's effects: the spend subscription and its two buttons. */
export class PopoverEffects {
  readonly store: PopoverStore = new Store<PopoverState, PopoverAction>(
    { snapshot: EMPTY_SNAPSHOT, eventSeen: false },
    popoverReducer,
  );
  private closed = false;
  private unlisten: Unlisten | null = null;

  constructor(
    private readonly bridge: Pick<
      Bridge,
      'listenMenuBarSpend' | 'menuBarSpendSnapshot' | 'menuBarMainWindowOpen' | 'menuBarQuit'
    >,
  ) {}

  /** Subscribes to new snapshots, then reads the current one once; failures keep the empty card. */
  async start(): Promise<void> {
    try {
      const unlisten = await this.bridge.listenMenuBarSpend((snapshot) => {
        if (!this.closed) this.store.dispatch({ type: 'spend_event', snapshot });
      });
      if (this.closed) void unlisten().catch(() => undefined);
      else this.unlisten = unlisten;
    } catch {
      // Without events the one snapshot read still fills the card.
    }
    try {
      const snapshot = await this.bridge.menuBarSpendSnapshot();
      if (!this.closed) this.store.dispatch({ type: 'spend_read', snapshot });
    } catch {
      // The initial state stays.
    }
  }

  stop(): void {
    this.closed = true;
    void this.unlisten?.().catch(() => undefined);
    this.unlisten = null;
  }

  openMainWindow(): void {
    this.bridge.menuBarMainWindowOpen().catch(() => undefined);
  }

  quit(): void {
    this.bridge.menuBarQuit().catch(() => undefined);
  }
}
