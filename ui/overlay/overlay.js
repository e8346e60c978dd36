// The region selection page (window "overlay"): the frozen monitor image, dimmed, with a
// rectangle drawn by the mouse, guides, a size label and a magnifying loupe. It reports the
// rectangle in frame pixels or cancels. Plain script on purpose: no shared page code, no theme,
// fixed dark colours, so it loads fast and never depends on the settings.
import { invoke } from '../shared/bridge/core.js';
import { listen } from '../shared/bridge/event.js';
import {
  LOUPE_DEFAULTS,
  canvasSize,
  commitRect,
  coordLabelText,
  frameScale,
  isLargeEnough,
  loupePlacement,
  loupeSource,
  nextLoupeSettings,
  parseFrame,
  selectionOf,
  sizeLabelText,
  sizeLabelTop,
} from './geometry.js';

const ACCENT = '#ff3d86';
const DIM = 'rgba(0,0,0,.45)';
const GUIDE = 'rgba(255,61,134,.7)';
const SIZE_FONT = "600 12px 'Segoe UI', system-ui, sans-serif";
const COORD_FONT = "12px 'Segoe UI', system-ui, sans-serif";
const LABEL_BG = '#151a2bee';
const LABEL_TEXT = '#e6e9f4';

const canvas = document.getElementById('c');
const hint = document.getElementById('hint');
const ctx = canvas.getContext('2d');

let frame = null; // decoded bitmap of the frozen monitor
let starts = 0; // selections started, so that a decoding overtaken by a newer one is dropped
let frameW = 0;
let frameH = 0;
let dragStart = null;
let cursor = { x: -1, y: -1 };
let redrawPending = false;
let loupe = LOUPE_DEFAULTS;

const scale = () => frameScale(frameW, frameH, window.innerWidth, window.innerHeight);

function reset() {
  dragStart = null;
  cursor = { x: -1, y: -1 };
  hint.hidden = false;
}

// The core hides the window and ends the capture before it can refuse a cancel or a commit,
// so a refusal has nothing left to show.
const ignore = () => {};

function cancel() {
  reset();
  invoke('overlay_cancel', {}).catch(ignore);
}

function roundedBox(x, y, w, h, r, fill) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
  ctx.fillStyle = fill;
  ctx.fill();
}

function drawSelection(sel, sx, sy) {
  ctx.drawImage(frame, sel.x * sx, sel.y * sy, sel.w * sx, sel.h * sy, sel.x, sel.y, sel.w, sel.h);
  ctx.strokeStyle = ACCENT;
  ctx.lineWidth = 2;
  ctx.strokeRect(sel.x + 0.5, sel.y + 0.5, sel.w, sel.h);

  const text = sizeLabelText(sel, sx, sy);
  ctx.font = SIZE_FONT;
  const top = sizeLabelTop(sel);
  roundedBox(sel.x, top, ctx.measureText(text).width + 12, 20, 4, ACCENT);
  ctx.fillStyle = '#fff';
  ctx.textBaseline = 'alphabetic';
  ctx.fillText(text, sel.x + 6, top + 14);
}

function drawGuides(W, H) {
  ctx.beginPath();
  ctx.moveTo(0, cursor.y + 0.5);
  ctx.lineTo(W, cursor.y + 0.5);
  ctx.moveTo(cursor.x + 0.5, 0);
  ctx.lineTo(cursor.x + 0.5, H);
  ctx.strokeStyle = GUIDE;
  ctx.lineWidth = 1;
  ctx.stroke();
}

function drawLoupe(W, H, sx, sy) {
  const n = loupe.size;
  const z = loupe.zoom;
  const src = loupeSource(cursor.x, cursor.y, sx, sy, n, z);
  const { left, top } = loupePlacement(cursor.x, cursor.y, n, W, H);
  const cx = left + n / 2;
  const cy = top + n / 2;

  ctx.save();
  ctx.beginPath();
  ctx.arc(cx, cy, n / 2, 0, Math.PI * 2);
  ctx.clip();
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(frame, src.x, src.y, src.side, src.side, left, top, n, n);
  ctx.strokeStyle = ACCENT;
  ctx.lineWidth = 1;
  ctx.strokeRect(cx - z / 2, cy - z / 2, z, z);
  ctx.restore();

  ctx.beginPath();
  ctx.arc(cx, cy, n / 2, 0, Math.PI * 2);
  ctx.strokeStyle = '#fff';
  ctx.lineWidth = 2;
  ctx.stroke();

  const text = coordLabelText(src.fx, src.fy);
  ctx.font = COORD_FONT;
  const g = ctx.measureText(text).width + 12;
  const boxLeft = cx - g / 2;
  roundedBox(boxLeft, top + n + 6, g, 20, 4, LABEL_BG);
  ctx.fillStyle = LABEL_TEXT;
  ctx.textBaseline = 'alphabetic';
  ctx.fillText(text, boxLeft + 6, top + n + 20);
}

function draw() {
  redrawPending = false;
  const W = window.innerWidth;
  const H = window.innerHeight;
  ctx.clearRect(0, 0, W, H);
  if (!frame) return;
  const { sx, sy } = scale();
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(frame, 0, 0, W, H);
  ctx.fillStyle = DIM;
  ctx.fillRect(0, 0, W, H);

  const sel = selectionOf(dragStart, cursor);
  if (sel && sel.w > 0 && sel.h > 0) drawSelection(sel, sx, sy);
  else if (cursor.x >= 0) drawGuides(W, H);
  if (cursor.x >= 0 && loupe.size > 0) drawLoupe(W, H, sx, sy);
}

function requestDraw() {
  if (redrawPending) return;
  redrawPending = true;
  requestAnimationFrame(draw);
}

// Draws at once, not on an animation frame: the window is still hidden at the first sizing,
// and a hidden window gets no animation frames.
function sizeCanvas() {
  const size = canvasSize(window.innerWidth, window.innerHeight, window.devicePixelRatio);
  // Assigning a side, even the same one, replaces the canvas's store (33 MB at 4K, some 10 ms),
  // and every selection starts with a sizing while the size is mostly unchanged.
  if (canvas.width !== size.width) canvas.width = size.width;
  if (canvas.height !== size.height) canvas.height = size.height;
  ctx.setTransform(size.ratio, 0, 0, size.ratio, 0, 0);
  draw();
}

async function start(payload) {
  loupe = nextLoupeSettings(loupe, payload);
  reset();
  const started = ++starts;
  try {
    const parsed = parseFrame(await invoke('overlay_frame', {}));
    if (started !== starts) return;
    if (frame) frame.close();
    frame = null;
    const bitmap = await createImageBitmap(new ImageData(parsed.pixels, parsed.width, parsed.height));
    if (started !== starts) {
      bitmap.close();
      return;
    }
    frame = bitmap;
    frameW = parsed.width;
    frameH = parsed.height;
    // The window stays hidden until the frame is drawn: the core shows it on `overlay_ready`,
    // so it never shows before its picture. (Putting the undecoded pixels in first and decoding
    // while the window shows was measured slower on a busy machine.)
    sizeCanvas();
    await invoke('overlay_ready', {});
  } catch (error) {
    console.error('sélection de zone : démarrage impossible :', error);
    cancel();
  }
}

listen('overlay-start', ({ payload }) => start(payload));

window.addEventListener('resize', sizeCanvas);

window.addEventListener('mousedown', (event) => {
  if (event.button === 2) {
    cancel();
  } else if (event.button === 0) {
    dragStart = { x: event.clientX, y: event.clientY };
    cursor = { x: event.clientX, y: event.clientY };
    hint.hidden = true;
    requestDraw();
  }
});

window.addEventListener('mousemove', (event) => {
  cursor = { x: event.clientX, y: event.clientY };
  requestDraw();
});

window.addEventListener('mouseup', (event) => {
  if (event.button !== 0 || !dragStart) return;
  cursor = { x: event.clientX, y: event.clientY };
  const sel = selectionOf(dragStart, cursor);
  dragStart = null;
  if (!isLargeEnough(sel)) {
    hint.hidden = false;
    requestDraw();
    return;
  }
  const { sx, sy } = scale();
  const rect = commitRect(sel, sx, sy);
  reset();
  invoke('overlay_commit', rect).catch(ignore);
});

window.addEventListener('contextmenu', (event) => event.preventDefault());

window.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  // Marked as handled: WebKitGTK hands an unhandled key back to the window, and when that window
  // is already hidden (the cancel hides it) the engine swallows the next key press of this view
  // instead, so the Escape of the following selection would do nothing.
  event.preventDefault();
  cancel();
});
