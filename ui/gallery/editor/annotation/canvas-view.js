// The canvas side of the editor: the view drawn at device resolution with its crop veil and
// selection frame, the flattening to PNG, and image decoding. Runs in the page only.
//
// The view keeps the picture already scaled to the canvas (the background layer, made once per
// picture and canvas size) and, on each change, redraws only the part of the canvas that the
// change touches: the old and new places of the shapes that changed, of the shape being drawn
// and of the selection frame. That part is restored from the background layer and every shape
// that reaches into it is drawn again in order, so the canvas shows exactly what a whole redraw
// would. The flattening never uses these layers: it draws the full-size picture as before.
//
// Once the view is on screen, that drawing is done in a copy of the view kept off screen (the
// drawn layer), and only the boxes that changed are copied to the canvas on screen. The engine
// repaints the part of the page that a canvas operation may have touched, which is not only the
// pixels it changed: a blur box draws the mosaic over the whole picture under its clip, and the
// crop's veil fills the whole picture around the crop, and each marks the whole canvas for
// repainting. A part also grows until every shape reaching into it lies wholly inside it, often
// to a third of the canvas in a busy document. On a 4K screen, in software, repainting that much
// took hundreds of milliseconds a move, while the copy of the changed boxes is repainted alone.
import { drawDocument, drawShape, makeMosaic, markerRadius, markerRingWidth, normalizeRect, shapeBounds } from './document.js';
import { exportRegion } from './editor-state.js';

// Decodes PNG bytes into a picture: { source, W, H } and the layers made from it later.
//
// WebKitGTK decodes a blob given to createImageBitmap on the page's own thread, which then
// neither draws nor answers for the whole decoding (seconds for a 4K capture on a busy
// machine); an image element's decode() runs on the engine's decoding thread. The view draws
// from the decoded element itself. The flattening draws from a bitmap made from it (a copy of
// its pixels, 33 MB for a 4K capture), made when the first flattening needs it: on the way to
// the first view, writing that much fresh memory took longer than the copy itself.
export async function decodeImage(bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
  const element = new Image();
  try {
    element.src = url;
    await element.decode();
  } finally {
    URL.revokeObjectURL(url);
  }
  return { source: element, W: element.naturalWidth, H: element.naturalHeight, bitmap: null, mosaic: null, viewMosaic: null };
}

// The full-size bitmap of `image` the flattening draws from (a promise), made once.
function bitmapOf(image) {
  if (!image.bitmap) image.bitmap = createImageBitmap(image.source);
  return image.bitmap;
}

// Lets go of what `image` holds beyond the decoded element.
export function releaseImage(image) {
  if (!image) return;
  image.bitmap?.then((bitmap) => bitmap.close?.(), () => {});
  image.bitmap = null;
  image.mosaic = null;
  image.viewMosaic = null;
}

// The mosaic layers of `image`, made the first time a blur box needs one and kept with the
// picture: the flattening's from its bitmap, the view's from the element it draws.
function mosaicOf(image, bitmap) {
  if (!image.mosaic) image.mosaic = makeMosaic(bitmap, image.W, image.H);
  return image.mosaic;
}
function viewMosaicOf(image) {
  if (!image.viewMosaic) image.viewMosaic = makeMosaic(image.source, image.W, image.H);
  return image.viewMosaic;
}

const hasBlur = (shapes) => shapes.some((shape) => shape.t === 'blur');

export function devicePixelRatio() {
  return window.devicePixelRatio || 1;
}

// Sizes the canvas for a view scale: CSS size in CSS pixels, backing store in device pixels.
export function sizeCanvas(canvas, W, H, viewScale) {
  const r = devicePixelRatio();
  canvas.style.width = `${W * viewScale}px`;
  canvas.style.height = `${H * viewScale}px`;
  const bw = Math.round(W * viewScale * r);
  const bh = Math.round(H * viewScale * r);
  if (canvas.width !== bw) canvas.width = bw;
  if (canvas.height !== bh) canvas.height = bh;
}

function layerCanvas(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

// How far, in image pixels, what a shape draws may reach beyond its bounds: half its stroke
// and the round caps, the arrow's head, a text's outline and accents, a marker's ring.
const reachCache = new WeakMap();
function shapeReach(shape) {
  let box = reachCache.get(shape);
  if (box) return box;
  const b = shapeBounds(shape);
  let grow;
  switch (shape.t) {
    case 'arrow':
      grow = shape.sw + 3.2 * shape.sw + 8;
      break;
    case 'rect':
    case 'ellipse':
    case 'pen':
      grow = shape.sw;
      break;
    case 'text':
      grow = Math.max(2, shape.size / 7) + shape.size * 0.5;
      break;
    case 'num':
      grow = markerRingWidth(shape.size) + markerRadius(shape.size) * 0.25;
      break;
    default:
      grow = 0;
  }
  box = { x: b.x - grow, y: b.y - grow, w: b.w + 2 * grow, h: b.h + 2 * grow };
  reachCache.set(shape, box);
  return box;
}

// The selection frame's box: the bounds grown by 6 CSS px, plus its line.
function frameReach(shape, vs) {
  const b = shapeBounds(shape);
  const m = 8 / vs;
  return { x: b.x - m, y: b.y - m, w: b.w + 2 * m, h: b.h + 2 * m };
}

// A box in image pixels as whole device pixels, one more on each side for the smoothing.
function deviceBox(b, k) {
  if (!Number.isFinite(b.x + b.y + b.w + b.h)) return null;
  const x0 = Math.floor(b.x * k) - 2;
  const y0 = Math.floor(b.y * k) - 2;
  return { x0, y0, x1: Math.ceil((b.x + b.w) * k) + 2, y1: Math.ceil((b.y + b.h) * k) + 2 };
}

const meets = (a, b) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;

// The state of a view between two draws: the background layer, the drawn layer (what the
// canvas shows, kept off screen; null until made) and what the canvas shows.
export function createView() {
  return { base: null, drawn: null, making: null, shown: null };
}

// What the canvas shows for state `s`, by reference: shapes are values, so a shape that is
// the same object is drawn the same.
function shownOf(canvas, image, s) {
  return {
    canvas: [canvas.width, canvas.height],
    k: s.viewScale * devicePixelRatio(),
    vs: s.viewScale,
    image,
    shapes: s.doc.shapes,
    draft: s.draft,
    crop: s.cropDraft ?? s.doc.crop,
    selected: s.selected !== null ? (s.doc.shapes[s.selected] ?? null) : null,
  };
}

// The boxes, in device pixels, that differ between what the canvas shows and `now`; null when
// the whole canvas must be drawn again.
function changedBoxes(was, now) {
  if (!was || was.canvas[0] !== now.canvas[0] || was.canvas[1] !== now.canvas[1]) return null;
  if (was.k !== now.k || was.image !== now.image) return null;
  // The veil darkens all but the crop: a crop that appears or goes changes the whole view.
  if (!was.crop !== !now.crop) return null;
  const boxes = [];
  const add = (b) => {
    if (!b) return true;
    const d = deviceBox(b, now.k);
    if (!d) return false;
    boxes.push(d);
    return true;
  };
  const a = was.shapes;
  const b = now.shapes;
  if (a !== b) {
    const n = Math.max(a.length, b.length);
    // A shape added or removed in the middle moves every later one: those are all changed.
    let changed = 0;
    for (let i = 0; i < n; i++) {
      if (a[i] === b[i]) continue;
      if (++changed > 4) return null;
      if (a[i] && !add(shapeReach(a[i]))) return null;
      if (b[i] && !add(shapeReach(b[i]))) return null;
    }
  }
  if (was.crop !== now.crop) {
    // Between two crops only what lies in either box changes, with the dashed line.
    const m = 3 / now.vs;
    for (const c of [was.crop, now.crop]) {
      const r = normalizeRect(c);
      if (!add({ x: r.x - m, y: r.y - m, w: r.w + 2 * m, h: r.h + 2 * m })) return null;
    }
  }
  if (was.draft !== now.draft) {
    if (was.draft && !add(shapeReach(was.draft))) return null;
    if (now.draft && !add(shapeReach(now.draft))) return null;
  }
  if (was.selected !== now.selected) {
    if (was.selected && !add(frameReach(was.selected, was.vs))) return null;
    if (now.selected && !add(frameReach(now.selected, now.vs))) return null;
  }
  return boxes;
}

// What the view draws for state `s` (the shapes in order, the shape being drawn, the selection
// frame), each with the box in device pixels that it may touch.
function drawnItems(s, k) {
  const items = s.doc.shapes.map((shape) => ({ shape, box: deviceBox(shapeReach(shape), k) }));
  if (s.draft) items.push({ shape: s.draft, box: deviceBox(shapeReach(s.draft), k) });
  const selected = s.selected !== null ? s.doc.shapes[s.selected] : null;
  if (selected) items.push({ frame: selected, box: deviceBox(frameReach(selected, s.viewScale), k) });
  return items;
}

// Grows `box` until every item that reaches into it lies inside it: such an item is then drawn
// whole, exactly as a whole redraw draws it (an item cut by a clip may be smoothed otherwise
// along its edges). Null when an item has no finite box.
function closeOver(box, items) {
  const b = { ...box };
  for (let grown = true; grown; ) {
    grown = false;
    for (const { box: d } of items) {
      if (!d) return null;
      if (!meets(d, b) || (d.x0 >= b.x0 && d.y0 >= b.y0 && d.x1 <= b.x1 && d.y1 <= b.y1)) continue;
      b.x0 = Math.min(b.x0, d.x0);
      b.y0 = Math.min(b.y0, d.y0);
      b.x1 = Math.max(b.x1, d.x1);
      b.y1 = Math.max(b.y1, d.y1);
      grown = true;
    }
  }
  return b;
}

function drawFrame(ctx, shape, vs) {
  const m = 6 / vs;
  const b = shapeBounds(shape);
  ctx.save();
  ctx.strokeStyle = '#0a84ff';
  ctx.lineWidth = 1.5 / vs;
  ctx.setLineDash([5 / vs, 4 / vs]);
  ctx.strokeRect(b.x - m, b.y - m, b.w + 2 * m, b.h + 2 * m);
  ctx.restore();
}

// The part `box` (device pixels) of the view, or all of it when `box` is null. Inside the box
// the background layer is put back and every item that reaches into it drawn again; closeOver
// made sure those lie wholly inside it, so nothing is cut and nothing outside is touched.
function drawPart(ctx, canvas, image, s, base, items, box) {
  const vs = s.viewScale;
  const k = vs * devicePixelRatio();
  const x0 = box ? Math.max(0, box.x0) : 0;
  const y0 = box ? Math.max(0, box.y0) : 0;
  const x1 = box ? Math.min(canvas.width, box.x1) : canvas.width;
  const y1 = box ? Math.min(canvas.height, box.y1) : canvas.height;
  if (x1 <= x0 || y1 <= y0) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
  if (base) {
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(base, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
    ctx.imageSmoothingEnabled = true;
  }
  ctx.setTransform(k, 0, 0, k, 0, 0);
  ctx.imageSmoothingQuality = 'high';
  // Without the background layer yet (a whole draw only), the picture is scaled right here.
  if (!base) ctx.drawImage(image.source, 0, 0, image.W, image.H);
  const shapes = s.doc.shapes;
  const mosaic = hasBlur(shapes) || s.draft?.t === 'blur' ? viewMosaicOf(image) : null;
  const frames = [];
  for (const item of items) {
    if (box && !meets(item.box, box)) continue;
    if (item.frame) frames.push(item.frame);
    else drawShape(ctx, item.shape, image.W, image.H, mosaic);
  }

  const crop = s.cropDraft ?? s.doc.crop;
  if (crop) {
    // The veil spans the whole picture: within a part it is cut to the part.
    const b = normalizeRect(crop);
    ctx.save();
    if (box) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      ctx.rect(x0, y0, x1 - x0, y1 - y0);
      ctx.clip();
      ctx.setTransform(k, 0, 0, k, 0, 0);
    }
    ctx.beginPath();
    ctx.rect(0, 0, image.W, image.H);
    ctx.rect(b.x, b.y, b.w, b.h);
    ctx.fillStyle = 'rgba(0,0,0,.55)';
    ctx.fill('evenodd');
    ctx.strokeStyle = '#fff';
    ctx.lineWidth = 1.5 / vs;
    ctx.setLineDash([6 / vs, 4 / vs]);
    ctx.strokeRect(b.x, b.y, b.w, b.h);
    ctx.restore();
  }
  for (const shape of frames) drawFrame(ctx, shape, vs);
  ctx.restore();
}

// Copies the box `d` (device pixels) of the drawn layer to the canvas on screen, pixel for
// pixel: what the engine repaints is that box alone.
function copyBox(ctx, layer, d, cw, ch) {
  const x0 = Math.max(0, d.x0);
  const y0 = Math.max(0, d.y0);
  const x1 = Math.min(cw, d.x1);
  const y1 = Math.min(ch, d.y1);
  if (x1 <= x0 || y1 <= y0) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = false;
  ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
  ctx.drawImage(layer, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
  ctx.restore();
}

// `image`: from decodeImage; `s`: the editor's state; `view`: from createView, kept by
// the editor for as long as its canvas.
export function renderView(canvas, image, s, view) {
  if (!canvas || !image || !s.W) return;
  const now = shownOf(canvas, image, s);
  const [cw, ch] = now.canvas;
  if (!cw || !ch) return;
  const fits = (b) => b && b.image === image && b.k === now.k && b.w === cw && b.h === ch;
  if (view.base && !fits(view.base)) {
    view.base = null;
    view.shown = null;
  }
  if (view.drawn && (view.drawn.layer.width !== cw || view.drawn.layer.height !== ch)) view.drawn = null;
  // The background layer: the picture scaled to the canvas once, as a whole draw scales it.
  const makeBase = () => {
    const layer = layerCanvas(cw, ch);
    const lctx = layer.getContext('2d');
    lctx.setTransform(now.k, 0, 0, now.k, 0, 0);
    lctx.imageSmoothingQuality = 'high';
    lctx.drawImage(image.source, 0, 0, image.W, image.H);
    return { layer, image, k: now.k, w: cw, h: ch };
  };
  // The drawn layer starts as a copy of what the canvas shows. It is a canvas element, as the
  // view is: an off-screen canvas may draw text and shapes with other smoothing.
  const makeDrawn = () => {
    const layer = document.createElement('canvas');
    layer.width = cw;
    layer.height = ch;
    const lctx = layer.getContext('2d');
    lctx.drawImage(canvas, 0, 0);
    return { layer, ctx: lctx };
  };
  const ctx = canvas.getContext('2d');
  // A canvas whose size was set again has lost its pixels, even at the same size.
  const boxes = view.canvasId === canvas && view.shown ? changedBoxes(view.shown, now) : null;
  view.canvasId = canvas;
  view.shown = now;
  if (boxes && boxes.length === 0) return;
  const items = drawnItems(s, now.k);
  const drawn = view.drawn;
  const whole = () => {
    if (!drawn) return drawPart(ctx, canvas, image, s, view.base?.layer ?? null, items, null);
    drawPart(drawn.ctx, drawn.layer, image, s, view.base?.layer ?? null, items, null);
    copyBox(ctx, drawn.layer, { x0: 0, y0: 0, x1: cw, y1: ch }, cw, ch);
  };
  if (!boxes) {
    whole();
    // The layers are made once the view is on screen, so that they are not on the way to the
    // first view: by the time a shape is dragged they are there. Each is a canvas-sized bitmap
    // of fresh memory, which costs its own time to write: one task each. A later whole draw
    // (the view fitted to its final size) starts again for what it shows: the earlier making
    // would find its canvas changed and stop.
    if (!view.base || !view.drawn) {
      const made = {};
      view.making = made;
      const current = () => view.making === made && canvas.isConnected && canvas.width === cw && canvas.height === ch && view.shown?.image === image && view.shown?.k === now.k;
      const later = (step) => setTimeout(step, 0);
      const second = () => {
        if (!current()) return;
        view.making = null;
        if (!view.drawn) view.drawn = makeDrawn();
      };
      const first = () => {
        if (!current()) return;
        if (!view.base) view.base = makeBase();
        later(second);
      };
      if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => later(first));
      else later(first);
    }
    return;
  }
  view.making = null;
  if (!view.base) view.base = makeBase();
  if (!view.drawn) view.drawn = makeDrawn();
  const base = view.base;
  const layer = view.drawn;
  const area = (d) => Math.max(0, Math.min(cw, d.x1) - Math.max(0, d.x0)) * Math.max(0, Math.min(ch, d.y1) - Math.max(0, d.y0));
  // One part around every change (the changes of one step lie close together), or each change
  // on its own when that one part would be most of the canvas.
  const all = boxes.reduce((u, d) => ({ x0: Math.min(u.x0, d.x0), y0: Math.min(u.y0, d.y0), x1: Math.max(u.x1, d.x1), y1: Math.max(u.y1, d.y1) }));
  let parts = [closeOver(all, items)];
  if (parts[0] && area(parts[0]) > 0.5 * cw * ch) parts = boxes.map((d) => closeOver(d, items));
  let partial = !parts.some((p) => !p) && parts.reduce((n, p) => n + area(p), 0) <= 0.5 * cw * ch;
  if (partial && parts.length > 1) {
    // Separate parts must not overlap, or an item in both would be drawn twice.
    for (let i = 0; i < parts.length; i++) for (let j = i + 1; j < parts.length; j++) if (meets(parts[i], parts[j])) partial = false;
  }
  if (partial) for (const p of parts) drawPart(layer.ctx, layer.layer, image, s, base.layer, items, p);
  else drawPart(layer.ctx, layer.layer, image, s, base.layer, items, null);
  // Outside the changed boxes the layer was drawn again as it was: only those boxes differ.
  if (area(all) <= 0.5 * cw * ch) copyBox(ctx, layer.layer, all, cw, ch);
  else for (const d of boxes) copyBox(ctx, layer.layer, d, cw, ch);
}

// The document drawn at one canvas pixel per image pixel, crop applied, as PNG bytes.
// Failures are Error values whose text form the status line shows.
export async function flattenDocument(image, doc) {
  if (!image || !image.W) throw new Error('image non chargée');
  const bitmap = await bitmapOf(image);
  const region = exportRegion(doc, image.W, image.H);
  const canvas = document.createElement('canvas');
  canvas.width = region.width;
  canvas.height = region.height;
  const ctx = canvas.getContext('2d');
  ctx.translate(-region.x, -region.y);
  drawDocument(ctx, bitmap, image.W, image.H, doc.shapes, hasBlur(doc.shapes) ? mosaicOf(image, bitmap) : null);
  const blob = await new Promise((resolve) => {
    try {
      canvas.toBlob(resolve, 'image/png');
    } catch {
      resolve(null);
    }
  });
  if (!blob) throw new Error('export impossible');
  return new Uint8Array(await blob.arrayBuffer());
}
