// The canvas side of the editor: the view drawn at device resolution with its crop veil and
// selection frame, the flattening to PNG, and image decoding. Runs in the page only.
import { drawDocument, drawShape, makeMosaic, normalizeRect, shapeBounds } from './document.js';
import { exportRegion } from './editor-state.js';

// Decodes PNG bytes into a bitmap with its mosaic layer.
export async function decodeImage(bytes) {
  const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  return { bitmap, W: bitmap.width, H: bitmap.height, mosaic: makeMosaic(bitmap, bitmap.width, bitmap.height) };
}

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

// `image`: { bitmap, W, H, mosaic }; `s`: the editor's state.
export function renderView(canvas, image, s) {
  if (!canvas || !image || !s.W) return;
  const ctx = canvas.getContext('2d');
  const vs = s.viewScale;
  const k = vs * devicePixelRatio();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(k, 0, 0, k, 0, 0);
  ctx.imageSmoothingQuality = 'high';
  drawDocument(ctx, image.bitmap, image.W, image.H, s.doc.shapes, image.mosaic);
  if (s.draft) drawShape(ctx, s.draft, image.W, image.H, image.mosaic);

  const crop = s.cropDraft ?? s.doc.crop;
  if (crop) {
    const b = normalizeRect(crop);
    ctx.save();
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

  const selected = s.selected !== null ? s.doc.shapes[s.selected] : null;
  if (selected) {
    const m = 6 / vs;
    const b = shapeBounds(selected);
    ctx.save();
    ctx.strokeStyle = '#0a84ff';
    ctx.lineWidth = 1.5 / vs;
    ctx.setLineDash([5 / vs, 4 / vs]);
    ctx.strokeRect(b.x - m, b.y - m, b.w + 2 * m, b.h + 2 * m);
    ctx.restore();
  }
}

// The document drawn at one canvas pixel per image pixel, crop applied, as PNG bytes.
// Failures are Error values whose text form the status line shows.
export async function flattenDocument(image, doc) {
  if (!image || !image.W) throw new Error('image non chargée');
  const region = exportRegion(doc, image.W, image.H);
  const canvas = document.createElement('canvas');
  canvas.width = region.width;
  canvas.height = region.height;
  const ctx = canvas.getContext('2d');
  ctx.translate(-region.x, -region.y);
  drawDocument(ctx, image.bitmap, image.W, image.H, doc.shapes, image.mosaic);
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
