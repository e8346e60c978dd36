// The overlay's arithmetic, kept free of the DOM so it can be checked without a browser.
// Positions are CSS pixels of the window; "frame pixels" are the frozen monitor's physical
// pixels. sx and sy convert the first into the second.

export const LOUPE_DEFAULTS = Object.freeze({ size: 120, zoom: 8 });
export const MIN_SELECTION = 4;
const LOUPE_GAP = 24;
const LABEL_ROOM = 26;
const HEADER_BYTES = 8;

// Halves go up (towards +infinity), which is exactly what Math.round does.
export const roundPx = (value) => Math.round(value);

// Reads the `overlay_frame` reply (an ArrayBuffer, or a view of one, depending on how the
// bridge delivers raw bytes): two little-endian u32 sides, then RGBA rows. Throws a text the
// page writes to its console; bytes beyond the image are ignored.
export function parseFrame(reply) {
  let buffer;
  let offset = 0;
  let size = 0;
  if (reply instanceof ArrayBuffer) {
    buffer = reply;
    size = reply.byteLength;
  } else if (ArrayBuffer.isView(reply)) {
    ({ buffer, byteOffset: offset, byteLength: size } = reply);
  } else {
    throw new Error('image figée : réponse non binaire');
  }
  if (size < HEADER_BYTES) throw new Error('image figée : en-tête incomplet');
  const view = new DataView(buffer, offset, HEADER_BYTES);
  const width = view.getUint32(0, true);
  const height = view.getUint32(4, true);
  if (width === 0 || height === 0) throw new Error(`image figée vide (${width} × ${height})`);
  const length = width * height * 4;
  if (size - HEADER_BYTES < length) throw new Error('image figée tronquée');
  return { width, height, pixels: new Uint8ClampedArray(buffer, offset + HEADER_BYTES, length) };
}

// Store size of the canvas for a window of innerW × innerH CSS pixels.
export function canvasSize(innerW, innerH, devicePixelRatio) {
  const ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  return { ratio, width: Math.round(innerW * ratio), height: Math.round(innerH * ratio) };
}

export function frameScale(frameW, frameH, innerW, innerH) {
  return { sx: innerW > 0 ? frameW / innerW : 0, sy: innerH > 0 ? frameH / innerH : 0 };
}

// The rectangle spanned by the drag start and the cursor, whichever way the drag went.
export function selectionOf(start, cursor) {
  if (!start) return null;
  return {
    x: Math.min(start.x, cursor.x),
    y: Math.min(start.y, cursor.y),
    w: Math.abs(cursor.x - start.x),
    h: Math.abs(cursor.y - start.y),
  };
}

export const isLargeEnough = (sel) => sel.w >= MIN_SELECTION && sel.h >= MIN_SELECTION;

// The `overlay_commit` arguments; the core clamps them to the frame, so the page does not.
export function commitRect(sel, sx, sy) {
  return {
    x: roundPx(sel.x * sx),
    y: roundPx(sel.y * sy),
    width: roundPx(sel.w * sx),
    height: roundPx(sel.h * sy),
  };
}

export const sizeLabelText = (sel, sx, sy) => `${roundPx(sel.w * sx)} × ${roundPx(sel.h * sy)}`;

// Above the selection when there is room for the 20 px box, else just under it.
export const sizeLabelTop = (sel) => (sel.y > LABEL_ROOM ? sel.y - 24 : sel.y + sel.h + 6);

// Top-left corner of the loupe of diameter n: below right of the pointer, flipped left or up
// when it would leave the window (leaving room for the coordinate label under it).
export function loupePlacement(cx, cy, n, W, H) {
  let left = cx + LOUPE_GAP;
  let top = cy + LOUPE_GAP;
  if (left + n > W) left = cx - n - LOUPE_GAP;
  if (top + n + LABEL_ROOM > H) top = cy - n - 50;
  return { left, top };
}

// The square of the frame shown magnified, centred on the pointer's frame position.
export function loupeSource(cx, cy, sx, sy, n, z) {
  const side = n / z;
  const fx = cx * sx;
  const fy = cy * sy;
  return { fx, fy, x: fx - side / 2, y: fy - side / 2, side };
}

export const coordLabelText = (fx, fy) => `${roundPx(fx)}, ${roundPx(fy)}`;

// The "overlay-start" payload replaces the loupe settings as a whole; none keeps them.
export const nextLoupeSettings = (current, payload) =>
  payload === null || payload === undefined ? current : { size: payload.size, zoom: payload.zoom };
