// The grid area: the day groups of tiles (or the empty state) and the lasso. It listens for the
// tiles' clicks, double-clicks, right-clicks and drags itself and hands each on with the record
// of the tile it happened on.
import { h } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { EmptyState } from './EmptyState.js';
import { TileRun } from './Tile.js';
import { cutIntoRuns, firstRuns, runSignatures } from './tile-runs.js';
import { LassoBox, useLasso } from './use-lasso.js';

// Tiles are built in slices: the first screen at once, the rest a slice per frame after it has
// been drawn, so that a library of ten thousand captures shows its newest tiles at once. A
// slice is small enough that building it never holds the page for long.
export const FIRST_SLICE = 240;
export const NEXT_SLICE = 240;

// How many tiles are built: back to the first slice when the filters change (`resetKey`),
// kept across reloads of the list, then grown frame by frame up to `total`.
function useBuiltCount(total, resetKey) {
  const [built, setBuilt] = useState(FIRST_SLICE);
  const lastKey = useRef(resetKey);
  let count = built;
  if (lastKey.current !== resetKey) {
    lastKey.current = resetKey;
    count = FIRST_SLICE;
    if (built !== FIRST_SLICE) setBuilt(FIRST_SLICE);
  }
  useEffect(() => {
    if (count >= total) return undefined;
    let timer = 0;
    // After the frame that shows what is built, not before it.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setBuilt((n) => Math.max(n, count) + NEXT_SLICE), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [count, total]);
  return count;
}

// The day sections near the screen (a screen's height above and below it), by key; null until
// the first measure. Only their tiles are handed to the thumbnails' watch (thumbs.js), which
// gives images their address: a watch on every tile, like the engine's own lazy loading of ten
// thousand images, cost 15 to 20 ms of each frame after a change, where a watch on the few
// hundred sections costs little. A day that moves away gives all its images up.
function useNearDays(areaRef) {
  const [near, setNear] = useState(null);
  const watch = useRef(null);
  useEffect(() => {
    const area = areaRef.current;
    if (!area || typeof IntersectionObserver === 'undefined') return undefined;
    const current = new Set();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const key = entry.target.dataset.day;
          if (entry.isIntersecting) current.add(key);
          else current.delete(key);
        }
        setNear(new Set(current));
      },
      { root: area, rootMargin: '100% 0px' },
    );
    watch.current = { observer, sections: new Set() };
    return () => observer.disconnect();
  }, []);
  // Sections come with the slices of tiles and go with the filters.
  useEffect(() => {
    const area = areaRef.current;
    if (!watch.current || !area) return;
    const { observer, sections } = watch.current;
    for (const section of sections) {
      if (!section.isConnected) {
        observer.unobserve(section);
        sections.delete(section);
      }
    }
    for (const section of area.children) {
      if (section.dataset.day !== undefined && !sections.has(section)) {
        sections.add(section);
        observer.observe(section);
      }
    }
  });
  return near;
}

// `view`: { groups, total (visible tiles), positions (id → place in the selection), revealed,
// menuIds, fresh }. `on`: { click(record, event), check(record), double(record),
// menu(record, event), drag(record, event) }; `lasso`: the host of useLasso; `resetKey`
// changes with the filters.
export function CaptureGrid({ byId, view, empty, on, lasso, resetKey }) {
  const areaRef = useRef(null);
  const { onMouseDown, drawRef } = useLasso(areaRef, lasso);
  const built = useBuiltCount(view.total, resetKey);
  const nearDays = useNearDays(areaRef);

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
  // Before the first measure, the days of the first slice count as near.
  let tilesBefore = 0;
  const daySection = (section) => {
    const near = nearDays ? nearDays.has(section.key) : tilesBefore < FIRST_SLICE;
    for (const run of section.runs) tilesBefore += run.items.length;
    return h(
      'section',
      { key: section.key, class: 'group', 'data-day': section.key },
      h('div', { class: 'day' }, section.label),
      h(
        'div',
        { class: 'grid' },
        section.runs.map((run) =>
          h(TileRun, {
            key: run.key,
            near,
            items: run.items,
            signature: signatures[run.index],
            positions,
            revealed,
            menuIds,
            fresh,
          }),
        ),
      ),
    );
  };
  const content = empty ? h(EmptyState, empty) : firstRuns(layout.sections, built).map(daySection);

  return h(
    'div',
    { class: 'grid-wrap', role: 'presentation', ref: areaRef, onMouseDown, onClick, onDblClick, onContextMenu, onDragStart },
    content,
    h(LassoBox, { drawRef }),
  );
}
