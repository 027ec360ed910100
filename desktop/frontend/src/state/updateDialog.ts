// The update dialog's own slice of the store: where the offered update's
// installation stands. The offer itself is the record's `updateOffer`; a new
// offer starts this slice afresh.

/** Why an installation failed: the volume case has its own text, else the updater's message. */
export type UpdateFailure = { kind: 'volume' } | { kind: 'message'; text: string };

export interface UpdateDialogState {
  status: 'available' | 'downloading' | 'failed';
  /** 0 to 100; 100 only once the download has finished. */
  progress: number;
  error: UpdateFailure | null;
}

export type UpdateDialogAction =
  | { type: 'update_install_started' }
  | { type: 'update_progress'; progress: number }
  | { type: 'update_install_failed'; error: UpdateFailure };

export const UPDATE_DIALOG_START: UpdateDialogState = { status: 'available', progress: 0, error: null };

export function updateDialogReducer(state: UpdateDialogState, action: UpdateDialogAction): UpdateDialogState {
  switch (action.type) {
    case 'update_install_started':
      return { status: 'downloading', progress: 0, error: null };
    case 'update_progress':
      if (state.status !== 'downloading' || state.progress === action.progress) return state;
      return { ...state, progress: action.progress };
    case 'update_install_failed':
      return { ...state, status: 'failed', error: action.error };
  }
}

/**
 * Counts a download's progress messages: the total from "started", the
 * chunks after it. The bar stays below 100 until the download has finished,
 * and at 0 while the total is unknown.
 */
export class DownloadProgress {
  private total = 0;
  private count = 0;

  started(total: number): number {
    this.total = Math.max(0, total);
    this.count = 0;
    return 0;
  }

  chunk(length: number): number {
    this.count += length;
    if (this.total <= 0) return 0;
    return Math.min(99, Math.round((this.count / this.total) * 100));
  }

  finished(): number {
    return 100;
  }
}
