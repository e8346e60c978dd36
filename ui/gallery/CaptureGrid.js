// The grid area: the day groups of tiles (or the empty state) and the lasso. It listens for the
// tiles' clicks, double-clicks, right-clicks and drags itself and hands each on with the record
// of the tile it happened on.
import { h } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { EmptyState } from './EmptyState.js';
import { TileRun } from './Tile.js';
import { columnsFor, gridHeight, rowsToBuild } from './day-sizes.js';
import { cutIntoRuns, runSignatures } from './tile-runs.js';
import { LassoBox, useLasso } from './use-lasso.js';

// Only the days near the screen have their tiles built; the others are an empty box of the
// same height. A library of ten thousand captures would otherwise keep ten thousand tiles in
// the page: the engine's rendering after each new capture and its garbage collections during a
// reload both grew with them, past 50 ms. Before the first measure, the days holding a screen
// of tiles and a row more count as near (at a tile height below any real one); without an area
// to measure, FIRST_TILES.
export const FIRST_TILES = 240;
const SMALLEST_TILE_HEIGHT = 120;

function firstScreenTiles(area) {
  if (!area || area.clientWidth === 0) return FIRST_TILES;
  const style = getComputedStyle(area);
  const width = area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return columnsFor(width) * (Math.ceil(area.clientHeight / SMALLEST_TILE_HEIGHT) + 1);
}

// The part of the grid to build: the scrolled position and the area's height, the position
// rounded down to a quarter of a screen so that scrolling redraws the grid a few times a screen,
// not at every frame; null before the area exists. Main thread.
function useScrollWindow(areaRef) {
  const [view, setView] = useState(null);
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return undefined;
    let frame = 0;
    const read = () => {
      frame = 0;
      const height = area.clientHeight;
      const step = Math.max(1, Math.round(height / 4));
      const top = Math.floor(area.scrollTop / step) * step;
      setView((v) => (v && v.top === top && v.height === height ? v : { top, height }));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    area.addEventListener('scroll', later, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later);
    resize?.observe(area);
    read();
    return () => {
      cancelAnimationFrame(frame);
      area.removeEventListener('scroll', later);
      resize?.disconnect();
    };
  }, []);
  return view;
}

// The area's top padding, the grid's width and its inset in its day, a tile's height and the
// height of a day's heading (the section's content above its grid), read from a built day on
// screen after the first draw and whenever the area changes size; null until a tile has been
// drawn. Main thread.
function useDaySizes(areaRef) {
  const [sizes, setSizes] = useState(null);
  const last = useRef(null);
  const measure = () => {
    const area = areaRef.current;
    if (!area) return;
    // A day on screen: one off screen is not laid out, and its sizes would be guesses.
    const view = area.getBoundingClientRect();
    const section = [...area.querySelectorAll('.group:not(.far)')].find((g) => {
      const r = g.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom && g.querySelector('.tile');
    });
    if (!section) return;
    const day = section.querySelector('.day');
    const tile = section.querySelector('.tile');
    const style = getComputedStyle(day);
    const grid = tile.parentElement.getBoundingClientRect();
    const next = {
      top: parseFloat(getComputedStyle(area).paddingTop),
      inset: grid.left - section.getBoundingClientRect().left,
      width: grid.width,
      tileHeight: tile.getBoundingClientRect().height,
      head: day.getBoundingClientRect().height + parseFloat(style.marginTop) + parseFloat(style.marginBottom),
    };
    const known = last.current;
    if (next.width > 0 && next.tileHeight > 0 && (!known || ['top', 'inset', 'width', 'tileHeight', 'head'].some((k) => known[k] !== next[k]))) {
      last.current = next;
      setSizes(next);
    }
  };
  useEffect(() => {
    const area = areaRef.current;
    if (!area || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, []);
  // Once a tile exists; later draws change no size unless the area does.
  useEffect(() => {
    if (!last.current) measure();
  });
  return sizes;
}

// `view`: { groups, positions (id → place in the selection), revealed, menuIds, fresh }.
// `on`: { click(record, event), check(record), double(record), menu(record, event),
// drag(record, event) }; `lasso`: the host of useLasso.
export function CaptureGrid({ byId, view, empty, on, lasso }) {
  const areaRef = useRef(null);
  const scroll = useScrollWindow(areaRef);
  const sizes = useDaySizes(areaRef);
  // The lasso places the tiles of a day from its records and the sizes: most are not built.
  const placed = useRef(null);
  const { onMouseDown, drawRef } = useLasso(areaRef, lasso, placed);

  const tileOf = (event) => {
    const tile = event.target.closest?.('.tile');
    return tile ? byId.get(tile.dataset.id) : undefined;
  };

  const onClick = (e) => {
    const record = tileOf(e);
    if (!record) return;
    if (e.target.closest('.ck')) {
      // The circle's click ends here: it neither reaches the tile nor closes the menu.
      e.stopPropagation();
      on.check(record);
      return;
    }
    on.click(record, e);
  };

  const onDblClick = (e) => {
    const record = tileOf(e);
    if (record) on.double(record);
  };

  const onContextMenu = (e) => {
    const record = tileOf(e);
    if (!record) return;
    e.preventDefault();
    e.stopPropagation();
    on.menu(record, e);
  };

  const onDragStart = (e) => {
    const record = tileOf(e);
    if (!record) return;
    // The web view's own drag would carry the tile's markup; the platform's drag carries files.
    e.preventDefault();
    on.drag(record, e);
  };

  const { groups, positions, revealed, menuIds, fresh } = view;
  const lastLayout = useRef(null);
  const layout = useMemo(() => (lastLayout.current = cutIntoRuns(groups, undefined, lastLayout.current)), [groups]);
  const signatures = runSignatures(layout, { positions, revealed, menuIds, fresh });
  placed.current = sizes ? { sizes, sections: layout.sections } : null;
  // Near: within a screen above or below the visible part, every day placed by its computed
  // height; of a near day, only the rows within that reach are built. Before the sizes are
  // known, the days holding the first screen of tiles, whole.
  const measured = sizes && scroll;
  const reach = measured ? { from: scroll.top - scroll.height, to: scroll.top + 2 * scroll.height } : null;
  const firstTiles = measured ? 0 : firstScreenTiles(areaRef.current);
  let tilesBefore = 0;
  let y = measured ? sizes.top : 0;
  const tileRun = (run, items) =>
    h(TileRun, { key: run.key, items, signature: signatures[run.index], positions, revealed, menuIds, fresh });
  const daySection = (section) => {
    const height = sizes ? gridHeight(section.count, sizes) : 0;
    const top = y;
    let near;
    if (measured) {
      y = top + sizes.head + height;
      near = y > reach.from && top < reach.to;
    } else {
      near = tilesBefore < firstTiles;
      tilesBefore += section.count;
    }
    let cells = null;
    if (near && !measured) {
      cells = section.runs.map((run) => tileRun(run, run.items));
    } else if (near) {
      const rows = rowsToBuild(section.count, top + sizes.head, sizes, reach.from, reach.to);
      cells = [];
      if (rows.before) cells.push(h('div', { key: 'before', class: 'rows-gap', style: { height: `${rows.before}px` } }));
      let end = 0;
      for (const run of section.runs) {
        const start = end;
        end += run.items.length;
        if (end <= rows.start || start >= rows.end) continue;
        // A run wholly within keeps its list, and with it its drawn tiles.
        const whole = start >= rows.start && end <= rows.end;
        cells.push(tileRun(run, whole ? run.items : run.items.slice(Math.max(0, rows.start - start), rows.end - start)));
      }
      if (rows.after) cells.push(h('div', { key: 'after', class: 'rows-gap', style: { height: `${rows.after}px` } }));
    }
    // A far day is its heading over an empty grid of the height it has when built.
    return h(
      'section',
      { key: section.key, class: near ? 'group' : 'group far', 'data-day': section.key },
      h('div', { class: 'day' }, section.label),
      h('div', { class: 'grid', style: !near && sizes ? { height: `${height}px` } : undefined }, cells),
    );
  };
  const content = empty ? h(EmptyState, empty) : layout.sections.map(daySection);

  return h(
    'div',
    { class: 'grid-wrap', role: 'presentation', ref: areaRef, onMouseDown, onClick, onDblClick, onContextMenu, onDragStart },
    content,
    h(LassoBox, { drawRef }),
  );
}
