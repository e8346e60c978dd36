// The lasso's geometry, in the grid area's content coordinates (window position minus the
// area's corner plus its scroll offsets), so that scrolling does not move what it covers.

// A gesture becomes a lasso once it spans this much in either direction.
export const LASSO_THRESHOLD = 4;
// The auto-scroll band inside the area's top and bottom edges, and the step's divisor.
export const SCROLL_BAND = 40;
export const SCROLL_TICK_MS = 16;

export function contentPoint(clientX, clientY, area) {
  return { x: clientX - area.left + area.scrollLeft, y: clientY - area.top + area.scrollTop };
}

export function lassoRect(start, point) {
  return {
    x: Math.min(start.x, point.x),
    y: Math.min(start.y, point.y),
    width: Math.abs(point.x - start.x),
    height: Math.abs(point.y - start.y),
  };
}

export function passedThreshold(rect) {
  return rect.width >= LASSO_THRESHOLD || rect.height >= LASSO_THRESHOLD;
}

// Strict: boxes that only touch the rectangle's edge are not covered.
export function overlaps(rect, box) {
  return (
    box.x < rect.x + rect.width &&
    box.x + box.width > rect.x &&
    box.y < rect.y + rect.height &&
    box.y + box.height > rect.y
  );
}

// The ids of the boxes the rectangle covers, in the boxes' (document) order.
export function coveredIds(rect, boxes) {
  const ids = [];
  for (const box of boxes) if (overlaps(rect, box)) ids.push(box.id);
  return ids;
}

// The same over day groups: a tile lies inside its group's box, so only the groups the
// rectangle overlaps have their tiles asked for (`tilesOf(index)`), which lets the page measure
// a group's tiles once, when the lasso first reaches it, instead of every tile of a large
// library when the gesture starts.
export function coveredIdsByGroup(rect, groupBoxes, tilesOf) {
  const ids = [];
  groupBoxes.forEach((box, index) => {
    if (overlaps(rect, box)) ids.push(...coveredIds(rect, tilesOf(index, box)));
  });
  return ids;
}

// Pixels to scroll for a pointer at y near the area's edges (`top` and `bottom` in window
// coordinates): faster the further it goes past the band, 0 inside.
export function autoScrollStep(y, top, bottom) {
  if (y < top + SCROLL_BAND) return -Math.ceil((top + SCROLL_BAND - y) / 3);
  if (y > bottom - SCROLL_BAND) return Math.ceil((y - (bottom - SCROLL_BAND)) / 3);
  return 0;
}
