// The annotation document and its renderer. A document lists the shapes drawn over a capture,
// in image pixels of the unannotated picture, and an optional crop. The editor's view and the
// export to PNG draw it with the same functions, so what is saved is what was seen.
//
// No DOM here: the drawing functions take a 2D context (whatever transform it holds is the
// caller's business), and the only canvases this module makes itself (the mosaic layer and the
// one text-measuring context) come from OffscreenCanvas or, failing that, the document. Every
// function returns new values and leaves its arguments as they were.

export const ANNOTATION_FONT = "'Segoe UI', system-ui, -apple-system, sans-serif";
const LINE_HEIGHT = 1.25;
const HEAD_HALF_ANGLE = 0.45;

export function emptyDocument() {
  return { shapes: [], crop: null };
}

export function normalizeRect({ x, y, w, h }) {
  return { x: Math.min(x, x + w), y: Math.min(y, y + h), w: Math.abs(w), h: Math.abs(h) };
}

// Math.round rounds halves up, as wanted (750 × 750 gives 1.5, hence 2).
export function strokeUnit(W, H) {
  return Math.max(1, Math.round(Math.min(W, H) / 500));
}

export function contrastColor(color) {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(String(color));
  if (!m) return '#000';
  const n = parseInt(m[1], 16);
  const luminance = 0.299 * (n >> 16) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255);
  return luminance > 150 ? '#111' : '#fff';
}

export function mosaicCell(W, H) {
  return Math.max(8, Math.round(Math.min(W, H) / 90));
}

export function mosaicSize(W, H) {
  const cell = mosaicCell(W, H);
  return { w: Math.max(1, Math.ceil(W / cell)), h: Math.max(1, Math.ceil(H / cell)) };
}

function newCanvas(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

// The picture scaled down with the canvas's own smoothing: blur boxes show this layer
// stretched back over the whole image, so its cells stay put whatever box shows them.
export function makeMosaic(image, W, H, makeCanvas = newCanvas) {
  const { w, h } = mosaicSize(W, H);
  const layer = makeCanvas(w, h);
  layer.getContext('2d').drawImage(image, 0, 0, w, h);
  return layer;
}

export function fontOf(weight, size) {
  return `${weight} ${size}px ${ANNOTATION_FONT}`;
}

export function arrowHead(shape) {
  const { x1, y1, x2, y2, sw } = shape;
  const a = Math.atan2(y2 - y1, x2 - x1);
  const L = 3.2 * sw + 8;
  return {
    length: L,
    shaftEnd: [x2 - 0.6 * L * Math.cos(a), y2 - 0.6 * L * Math.sin(a)],
    left: [x2 - L * Math.cos(a - HEAD_HALF_ANGLE), y2 - L * Math.sin(a - HEAD_HALF_ANGLE)],
    right: [x2 - L * Math.cos(a + HEAD_HALF_ANGLE), y2 - L * Math.sin(a + HEAD_HALF_ANGLE)],
  };
}

export function textOutlineColor(color) {
  return contrastColor(color) === '#fff' ? '#ffffff' : '#111111';
}

export function markerRadius(size) {
  return 0.8 * size;
}

export function markerRingWidth(size) {
  return Math.max(2, markerRadius(size) / 8);
}

export function drawShape(ctx, shape, W, H, mosaic) {
  ctx.save();
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  switch (shape.t) {
    case 'blur': {
      const b = normalizeRect(shape);
      ctx.beginPath();
      ctx.rect(b.x, b.y, b.w, b.h);
      ctx.clip();
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(mosaic, 0, 0, W, H);
      break;
    }
    case 'mark': {
      const b = normalizeRect(shape);
      ctx.globalCompositeOperation = 'multiply';
      ctx.globalAlpha = 0.45;
      ctx.fillStyle = shape.color;
      ctx.fillRect(b.x, b.y, b.w, b.h);
      break;
    }
    case 'rect': {
      const b = normalizeRect(shape);
      ctx.strokeStyle = shape.color;
      ctx.lineWidth = shape.sw;
      ctx.strokeRect(b.x, b.y, b.w, b.h);
      break;
    }
    case 'ellipse': {
      const b = normalizeRect(shape);
      ctx.strokeStyle = shape.color;
      ctx.lineWidth = shape.sw;
      ctx.beginPath();
      ctx.ellipse(b.x + b.w / 2, b.y + b.h / 2, b.w / 2, b.h / 2, 0, 0, Math.PI * 2);
      ctx.stroke();
      break;
    }
    case 'arrow': {
      const head = arrowHead(shape);
      ctx.strokeStyle = shape.color;
      ctx.fillStyle = shape.color;
      ctx.lineWidth = shape.sw;
      ctx.beginPath();
      ctx.moveTo(shape.x1, shape.y1);
      ctx.lineTo(head.shaftEnd[0], head.shaftEnd[1]);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(shape.x2, shape.y2);
      ctx.lineTo(head.left[0], head.left[1]);
      ctx.lineTo(head.right[0], head.right[1]);
      ctx.closePath();
      ctx.fill();
      break;
    }
    case 'pen': {
      const p = shape.pts;
      ctx.strokeStyle = shape.color;
      ctx.lineWidth = shape.sw;
      ctx.beginPath();
      ctx.moveTo(p[0], p[1]);
      if (p.length === 2) ctx.lineTo(p[0] + 0.1, p[1]);
      for (let i = 2; i + 1 < p.length; i += 2) ctx.lineTo(p[i], p[i + 1]);
      ctx.stroke();
      break;
    }
    case 'text': {
      const { size } = shape;
      ctx.font = fontOf(600, size);
      ctx.textBaseline = 'top';
      ctx.lineWidth = Math.max(2, size / 7);
      ctx.strokeStyle = textOutlineColor(shape.color);
      ctx.fillStyle = shape.color;
      const lines = shape.text.split('\n');
      for (let i = 0; i < lines.length; i++) {
        const y = shape.y + i * LINE_HEIGHT * size;
        ctx.strokeText(lines[i], shape.x, y);
        ctx.fillText(lines[i], shape.x, y);
      }
      break;
    }
    case 'num': {
      const r = markerRadius(shape.size);
      ctx.beginPath();
      ctx.arc(shape.x, shape.y, r, 0, Math.PI * 2);
      ctx.fillStyle = shape.color;
      ctx.fill();
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = markerRingWidth(shape.size);
      ctx.stroke();
      ctx.font = fontOf(700, shape.size);
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillStyle = contrastColor(shape.color);
      ctx.fillText(String(shape.n), shape.x, shape.y + 0.05 * shape.size);
      break;
    }
    default:
      break;
  }
  ctx.restore();
}

export function drawDocument(ctx, image, W, H, shapes, mosaic) {
  ctx.drawImage(image, 0, 0, W, H);
  for (const shape of shapes) drawShape(ctx, shape, W, H, mosaic);
}

// ---- geometry ----

// One measuring context for the page's life. Where no canvas exists at all (the logic's own
// tests), an average glyph width stands in; nothing the user sees is drawn there.
let measurer;
function measuringContext() {
  if (measurer === undefined) {
    try {
      measurer = newCanvas(1, 1).getContext('2d');
    } catch {
      measurer = null;
    }
  }
  return measurer;
}

function lineWidth(line, size) {
  const ctx = measuringContext();
  if (!ctx) return line.length * size * 0.55;
  ctx.font = fontOf(600, size);
  return ctx.measureText(line).width;
}

export function textBounds(shape) {
  const lines = shape.text.split('\n');
  let widest = 0;
  for (const line of lines) widest = Math.max(widest, lineWidth(line, shape.size));
  return { x: shape.x, y: shape.y, w: Math.max(widest, shape.size), h: lines.length * LINE_HEIGHT * shape.size };
}

export function shapeBounds(shape) {
  switch (shape.t) {
    case 'arrow':
      return normalizeRect({ x: shape.x1, y: shape.y1, w: shape.x2 - shape.x1, h: shape.y2 - shape.y1 });
    case 'pen': {
      const p = shape.pts;
      let x0 = Infinity;
      let y0 = Infinity;
      let x1 = -Infinity;
      let y1 = -Infinity;
      for (let i = 0; i + 1 < p.length; i += 2) {
        x0 = Math.min(x0, p[i]);
        x1 = Math.max(x1, p[i]);
        y0 = Math.min(y0, p[i + 1]);
        y1 = Math.max(y1, p[i + 1]);
      }
      return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
    }
    case 'text':
      return textBounds(shape);
    case 'num': {
      const r = markerRadius(shape.size);
      return { x: shape.x - r, y: shape.y - r, w: 2 * r, h: 2 * r };
    }
    default:
      return normalizeRect(shape);
  }
}

export function segmentDistance(px, py, x1, y1, x2, y2) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const q = dx * dx + dy * dy;
  const t = q === 0 ? 0 : Math.min(1, Math.max(0, ((px - x1) * dx + (py - y1) * dy) / q));
  return Math.hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

function inBox(b, x, y, grow) {
  return x >= b.x - grow && x <= b.x + b.w + grow && y >= b.y - grow && y <= b.y + b.h + grow;
}

export function hitTest(shape, x, y, tol) {
  switch (shape.t) {
    case 'arrow':
      return segmentDistance(x, y, shape.x1, shape.y1, shape.x2, shape.y2) <= tol + shape.sw;
    case 'pen': {
      const p = shape.pts;
      const reach = tol + shape.sw;
      if (p.length < 4) return segmentDistance(x, y, p[0], p[1], p[0], p[1]) <= reach;
      for (let i = 0; i + 3 < p.length; i += 2) {
        if (segmentDistance(x, y, p[i], p[i + 1], p[i + 2], p[i + 3]) <= reach) return true;
      }
      return false;
    }
    case 'rect':
    case 'ellipse': {
      const b = normalizeRect(shape);
      if (!inBox(b, x, y, tol)) return false;
      const s = tol + shape.sw;
      const strictlyInside = x > b.x + s && x < b.x + b.w - s && y > b.y + s && y < b.y + b.h - s;
      return !strictlyInside;
    }
    default:
      return inBox(shapeBounds(shape), x, y, tol);
  }
}

// Copies keep the shape's own key order: the history compares JSON texts.
export function moveShape(shape, dx, dy) {
  if (shape.t === 'arrow') return { ...shape, x1: shape.x1 + dx, y1: shape.y1 + dy, x2: shape.x2 + dx, y2: shape.y2 + dy };
  if (shape.t === 'pen') return { ...shape, pts: shape.pts.map((v, i) => v + (i % 2 === 0 ? dx : dy)) };
  return { ...shape, x: shape.x + dx, y: shape.y + dy };
}

export function restyleShape(shape, color, sw, size) {
  switch (shape.t) {
    case 'blur':
      return shape;
    case 'mark':
      return { ...shape, color };
    case 'text':
    case 'num':
      return { ...shape, color, size };
    default:
      return { ...shape, color, sw };
  }
}

// ---- reading a stored document ----

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const isText = (v) => typeof v === 'string';
const FIELDS = {
  arrow: { x1: isNum, y1: isNum, x2: isNum, y2: isNum, color: isText, sw: isNum },
  rect: { x: isNum, y: isNum, w: isNum, h: isNum, color: isText, sw: isNum },
  ellipse: { x: isNum, y: isNum, w: isNum, h: isNum, color: isText, sw: isNum },
  pen: { pts: (p) => Array.isArray(p) && p.length >= 2 && p.length % 2 === 0 && p.every(isNum), color: isText, sw: isNum },
  mark: { x: isNum, y: isNum, w: isNum, h: isNum, color: isText },
  blur: { x: isNum, y: isNum, w: isNum, h: isNum },
  text: { x: isNum, y: isNum, text: isText, color: isText, size: isNum },
  num: { x: isNum, y: isNum, n: isNum, color: isText, size: isNum },
};

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function drawable(shape) {
  if (!isObject(shape) || !Object.hasOwn(FIELDS, shape.t)) return false;
  for (const [key, ok] of Object.entries(FIELDS[shape.t])) if (!ok(shape[key])) return false;
  return true;
}

// Whether a stored value has the document's form, so that every shape in it can be drawn,
// hit and moved. The value itself is used unchanged when it has.
export function isDocument(value) {
  if (!isObject(value) || !Array.isArray(value.shapes)) return false;
  const crop = value.crop;
  if (crop != null && !(isObject(crop) && isNum(crop.x) && isNum(crop.y) && isNum(crop.w) && isNum(crop.h))) return false;
  return value.shapes.every(drawable);
}
