// The height of a day's grid of tiles, worked out without drawing it: days far from the screen
// are drawn as an empty box of that height, so that the scroll bar and the days around stay
// where they would be. The grid's columns follow its CSS (auto-fill, 190 px at least, 12 px
// apart); every tile has the same height, read once from a drawn tile. Pure.

export const TILE_MIN_WIDTH = 190;
export const TILE_GAP = 12;

export function columnsFor(width) {
  return Math.max(1, Math.floor((width + TILE_GAP) / (TILE_MIN_WIDTH + TILE_GAP)));
}

// `sizes`: { width (of the grid), tileHeight }.
export function gridHeight(count, { width, tileHeight }) {
  const rows = Math.ceil(count / columnsFor(width));
  return rows > 0 ? rows * tileHeight + (rows - 1) * TILE_GAP : 0;
}
