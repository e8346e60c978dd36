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

// The rows of a day to build: those within [from, to) of the area's content, for a grid whose
// top is at `gridTop`. → { start, end } (tile indexes, end excluded) and the heights of the
// boxes standing for the rows before and after them (0 when none): a box spans the grid's
// width, and with the gap after it takes the room of its rows.
export function rowsToBuild(count, gridTop, sizes, from, to) {
  const columns = columnsFor(sizes.width);
  const rows = Math.ceil(count / columns);
  const step = sizes.tileHeight + TILE_GAP;
  const first = Math.min(rows, Math.max(0, Math.floor((from - gridTop) / step)));
  const last = Math.max(first, Math.min(rows, Math.ceil((to - gridTop) / step)));
  return {
    start: Math.min(count, first * columns),
    end: Math.min(count, last * columns),
    before: first > 0 ? first * step - TILE_GAP : 0,
    after: last < rows ? (rows - last) * step - TILE_GAP : 0,
  };
}

// Where each tile of a day lies, from the top left corner of its grid, built or not.
export function tileBox(index, sizes) {
  const columns = columnsFor(sizes.width);
  const width = (sizes.width - (columns - 1) * TILE_GAP) / columns;
  return {
    x: (index % columns) * (width + TILE_GAP),
    y: Math.floor(index / columns) * (sizes.tileHeight + TILE_GAP),
    width,
    height: sizes.tileHeight,
  };
}
