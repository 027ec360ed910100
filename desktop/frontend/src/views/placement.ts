// Where a list box's options open: below their button, or above it when the
// room below is too small and there is more above; never closer than 16 px to
// the window's edge.

export interface ButtonBox {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface Placement {
  top: number;
  left: number;
  width: number;
  height: number;
  above: boolean;
}

const EDGE = 16;
const GAP = 4;
const MAX_HEIGHT = 420;
const OPTION_HEIGHT = 40;
const PADDING = 10;
const MIN_ROOM = 32;

export function placeList(button: ButtonBox, options: number, viewport: { width: number; height: number }): Placement {
  const needed = Math.min(MAX_HEIGHT, OPTION_HEIGHT * options + PADDING);
  const below = Math.max(MIN_ROOM, viewport.height - EDGE - button.bottom - GAP);
  const aboveRoom = Math.max(MIN_ROOM, button.top - EDGE - GAP);
  const above = below < needed && aboveRoom > below;
  const height = Math.min(needed, above ? aboveRoom : below);
  const width = Math.max(0, Math.min(button.width, viewport.width - 2 * EDGE));
  const left = Math.max(EDGE, Math.min(button.left, viewport.width - EDGE - width));
  const top = above ? button.top - GAP - height : button.bottom + GAP;
  return { top, left, width, height, above };
}
