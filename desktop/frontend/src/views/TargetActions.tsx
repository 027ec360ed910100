import type { Controller } from '../app/controller';
import type { TargetRow } from '../bridge/validators';

/**
 * Where a target's actions are shown: the detail pane's action row, a
 * quick-launch row of the overview, or the open button of the official link.
 */
export type ActionPlace = 'detail' | 'quick' | 'official';

export interface TargetActionsProps {
  controller: Controller;
  target: TargetRow;
  place: ActionPlace;
}

/** The target's buttons; placeholder until the actions are built. */
export function TargetActions(_props: TargetActionsProps) {
  return null;
}
