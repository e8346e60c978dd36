// The lasso gesture on the grid area: from a press on empty space to the release anywhere in
// the window, with auto-scroll near the area's edges. The rectangle is drawn by LassoBox, whose
// own state changes on every move, so the grid redraws only when the collected tiles change.
import { h } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { tileBox } from './day-sizes.js';
import { SCROLL_TICK_MS, autoScrollStep, contentPoint, coveredIdsByGroup, lassoRect, passedThreshold } from './lasso.js';
import { muteTitles } from './quiet-titles.js';
import { lassoSelection } from './selection.js';

function frameOf(area) {
  const r = area.getBoundingClientRect();
  return { left: r.left, top: r.top, bottom: r.bottom, scrollLeft: area.scrollLeft, scrollTop: area.scrollTop };
}

function contentBox(rect, frame) {
  return { x: rect.left - frame.left + frame.scrollLeft, y: rect.top - frame.top + frame.scrollTop, width: rect.width, height: rect.height };
}

// The lasso's view of the grid: the day groups' boxes, read again at each update (a group's
// size changes when it is first drawn), and the boxes of each group's collectable tiles
// relative to their group, worked out once per gesture. Most tiles are not built (only the
// rows near the screen are), so they are placed from the day's records and the grid's sizes
// (`placed`: { sizes, sections }); before the sizes are known, the few tiles built are measured.
function gridMeasure(area, placed) {
  const groups = [...area.querySelectorAll('.group')];
  const tilesCache = new Map();
  const groupBoxes = (frame) => groups.map((g) => contentBox(g.getBoundingClientRect(), frame));
  const byKey = placed ? new Map(placed.sections.map((s) => [s.key, s])) : null;
  const fromRecords = (section) => {
    const { sizes } = placed;
    const relative = [];
    let index = 0;
    for (const run of section.runs) {
      for (const c of run.items) {
        if (!c.locked) {
          const b = tileBox(index, sizes);
          relative.push({ id: c.id, dx: sizes.inset + b.x, dy: sizes.head + b.y, width: b.width, height: b.height });
        }
        index += 1;
      }
    }
    return relative;
  };
  const fromDocument = (group) => {
    const g = group.getBoundingClientRect();
    return [...group.querySelectorAll('.tile[data-id]:not(.locked)')].map((tile) => {
      const b = tile.getBoundingClientRect();
      return { id: tile.dataset.id, dx: b.left - g.left, dy: b.top - g.top, width: b.width, height: b.height };
    });
  };
  const tilesOf = (index, groupBox) => {
    let relative = tilesCache.get(index);
    if (!relative) {
      const section = byKey?.get(groups[index].dataset.day);
      relative = section ? fromRecords(section) : fromDocument(groups[index]);
      tilesCache.set(index, relative);
    }
    return relative.map((t) => ({ id: t.id, x: groupBox.x + t.dx, y: groupBox.y + t.dy, width: t.width, height: t.height }));
  };
  return { groupBoxes, tilesOf };
}

const sameIds = (a, b) => a !== null && a.length === b.length && a.every((id, i) => id === b[i]);

// `host`: { getSelection() → ids, setSelection(ids), end({ moved, baseEmpty }) }; `placedRef`:
// the grid's records and sizes (see gridMeasure), or null.
export function useLasso(areaRef, host, placedRef) {
  const hostRef = useRef(host);
  hostRef.current = host;
  const drawRef = useRef(null);

  const onMouseDown = (e) => {
    const area = areaRef.current;
    if (e.button !== 0 || !area || e.target.closest('.tile')) return;
    // A press on the area's own scroll bar scrolls; it starts nothing.
    if (e.clientX >= area.getBoundingClientRect().left + area.clientWidth) return;
    e.preventDefault();
    // The press keeps the focus where it was; a control keeping it would keep the page's keys.
    document.activeElement?.blur?.();
    // The tiles swept across show no tooltip.
    const restoreTitles = muteTitles(area);

    const gesture = {
      start: contentPoint(e.clientX, e.clientY, frameOf(area)),
      last: { x: e.clientX, y: e.clientY },
      base: e.ctrlKey || e.metaKey || e.shiftKey ? [...hostRef.current.getSelection()] : [],
      moved: false,
      grid: null,
      selection: null,
    };

    const update = () => {
      const frame = frameOf(area);
      const rect = lassoRect(gesture.start, contentPoint(gesture.last.x, gesture.last.y, frame));
      if (!gesture.moved) {
        if (!passedThreshold(rect)) return;
        gesture.moved = true;
        gesture.grid = gridMeasure(area, placedRef?.current ?? null);
      }
      drawRef.current?.(rect);
      const { groupBoxes, tilesOf } = gesture.grid;
      const next = lassoSelection(gesture.base, coveredIdsByGroup(rect, groupBoxes(frame), tilesOf));
      if (!sameIds(gesture.selection, next)) {
        gesture.selection = next;
        hostRef.current.setSelection(next);
      }
    };

    const onMove = (ev) => {
      gesture.last = { x: ev.clientX, y: ev.clientY };
      update();
    };

    const timer = setInterval(() => {
      if (!gesture.moved) return;
      const frame = frameOf(area);
      const step = autoScrollStep(gesture.last.y, frame.top, frame.bottom);
      if (step === 0) return;
      area.scrollTop += step;
      update();
    }, SCROLL_TICK_MS);

    const onUp = (ev) => {
      if (ev.button !== 0) return;
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      clearInterval(timer);
      restoreTitles();
      drawRef.current?.(null);
      hostRef.current.end({ moved: gesture.moved, baseEmpty: gesture.base.length === 0 });
    };

    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  };

  return { onMouseDown, drawRef };
}

export function LassoBox({ drawRef }) {
  const [rect, setRect] = useState(null);
  drawRef.current = setRect;
  if (!rect) return null;
  return h('div', {
    class: 'lasso',
    style: { left: `${rect.x}px`, top: `${rect.y}px`, width: `${rect.width}px`, height: `${rect.height}px` },
  });
}
