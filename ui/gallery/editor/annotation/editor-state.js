// What the annotation editor does, as plain functions of its state: the tools, the pointer
// gestures with their thresholds, the text box, the selection, the history and the keys. The
// component holds one state value, hands it to these functions with the pointer in image
// pixels, and draws and shows whatever comes back. No DOM here, so every rule is testable
// in Node.
import { emptyDocument, hitTest, isDocument, moveShape, normalizeRect, restyleShape, strokeUnit } from './document.js';

export const TOOLS = [
  { tool: 'select', label: 'Sélection / déplacer', key: 'v', icon: 'select' },
  { tool: 'arrow', label: 'Flèche', key: 'a', icon: 'arrow' },
  { tool: 'rect', label: 'Rectangle', key: 'r', icon: 'rect' },
  { tool: 'ellipse', label: 'Ellipse', key: 'e', icon: 'ellipse' },
  { tool: 'pen', label: 'Crayon', key: 'p', icon: 'pen' },
  { tool: 'mark', label: 'Surligneur', key: 'h', icon: 'mark' },
  { tool: 'text', label: 'Texte', key: 't', icon: 'text' },
  { tool: 'blur', label: 'Flouter (masquer une info)', key: 'b', icon: 'blur' },
  { tool: 'num', label: 'Pastille numérotée', key: 'n', icon: 'num' },
  { tool: 'crop', label: 'Recadrer', key: 'c', icon: 'crop' },
];

export const PALETTE = ['#ff3d86', '#ff3b30', '#ffcc00', '#34c759', '#0a84ff', '#111111', '#ffffff'];

export const PRESETS = [
  { preset: 1, label: 'Fin', stroke: 2, text: 16 },
  { preset: 2, label: 'Moyen', stroke: 4, text: 24 },
  { preset: 3, label: 'Épais', stroke: 7, text: 36 },
];

const DRAW_HINT = 'Trace directement sur la capture.';
export const HINTS = {
  select:
    "Clique une forme pour la choisir, glisse pour la déplacer, Suppr pour l'effacer. Double-clic sur un texte pour le modifier.",
  text: 'Clique où écrire. Entrée valide, Maj+Entrée va à la ligne.',
  num: 'Chaque clic pose la pastille suivante : 1, 2, 3…',
  blur: "Trace un rectangle sur l'info à masquer.",
  crop: 'Trace la zone à garder.',
  arrow: DRAW_HINT,
  rect: DRAW_HINT,
  ellipse: DRAW_HINT,
  pen: DRAW_HINT,
  mark: DRAW_HINT,
};

export const STATUS_DIRTY = 'Modifications non enregistrées';
export const STATUS_IDLE = 'Ctrl+Z annuler · Ctrl+S enregistrer · Ctrl+C copier';
export const LOAD_ERROR_PREFIX = "Impossible d'ouvrir l'image : ";
export const UNREADABLE_ANNOTATIONS = 'annotations illisibles';

// In screen (CSS) pixels; divided by the view scale to get image pixels.
const HIT_TOLERANCE = 6;
const ARROW_MIN = 4;
const BOX_MIN = 3;
// In image pixels: a crop must be larger than this both ways.
const CROP_MIN = 8;

export function initialState(capture) {
  return {
    W: 0,
    H: 0,
    unit: 1,
    doc: emptyDocument(),
    history: [],
    historyIndex: 0,
    savedSnapshot: '',
    hasOriginal: Boolean(capture?.original),
    tool: 'arrow',
    color: PALETTE[0],
    preset: 2,
    selected: null,
    viewScale: 1,
    draft: null,
    cropDraft: null,
    moveDrag: null,
    textEdit: null,
    busy: false,
    statusMessage: null,
    leavePrompt: false,
    revertConfirm: false,
    loadError: null,
  };
}

const presetOf = (s) => PRESETS.find((p) => p.preset === s.preset) ?? PRESETS[1];
export const strokeWidthOf = (s) => presetOf(s).stroke * s.unit;
export const textSizeOf = (s) => presetOf(s).text * s.unit;

export function isDirty(s) {
  return s.history.length > 0 && s.history[s.historyIndex] !== s.savedSnapshot;
}

export function canUndo(s) {
  return s.historyIndex > 0;
}

export function canRedo(s) {
  return s.historyIndex < s.history.length - 1;
}

export function statusText(s) {
  if (s.statusMessage) return s.statusMessage;
  return isDirty(s) ? STATUS_DIRTY : STATUS_IDLE;
}

// An image of W × H is in place (at start, or after a revert).
export function imageLoaded(s, W, H) {
  return { ...s, W, H, unit: strokeUnit(W, H) };
}

// The history starts again from `doc`, which is what the core holds.
export function resetHistory(s, doc) {
  const text = JSON.stringify(doc);
  return { ...s, doc, history: [text], historyIndex: 0, savedSnapshot: text, selected: null };
}

// The capture's stored document, or the empty one. A stored value without the document's
// form is never taken: the load fails and nothing can be saved over it.
export function storedDocument(capture) {
  if (!capture || !Object.hasOwn(capture, 'annotations') || capture.annotations === undefined) return emptyDocument();
  if (!isDocument(capture.annotations)) throw new Error(UNREADABLE_ANNOTATIONS);
  return capture.annotations;
}

export function loadFailed(s, text) {
  return { ...s, loadError: text, history: [], historyIndex: 0 };
}

export function commitHistory(s) {
  const text = JSON.stringify(s.doc);
  if (text === s.history[s.historyIndex]) return s;
  const history = s.history.slice(0, s.historyIndex + 1);
  history.push(text);
  return { ...s, history, historyIndex: history.length - 1, statusMessage: null };
}

export function undo(s) {
  if (!canUndo(s)) return s;
  const historyIndex = s.historyIndex - 1;
  return { ...s, historyIndex, doc: JSON.parse(s.history[historyIndex]), selected: null };
}

export function redo(s) {
  if (!canRedo(s)) return s;
  const historyIndex = s.historyIndex + 1;
  return { ...s, historyIndex, doc: JSON.parse(s.history[historyIndex]), selected: null };
}

// ---- view ----

export function fitScale(stageW, stageH, W, H) {
  const s = Math.min((stageW - 32) / W, (stageH - 32) / H, 2);
  return Math.max(0.05, s);
}

export function clampCrop(box, W, H) {
  const b = normalizeRect(box);
  const x = Math.max(0, b.x);
  const y = Math.max(0, b.y);
  return { x, y, w: Math.min(W, b.x + b.w) - x, h: Math.min(H, b.y + b.h) - y };
}

export function nextMarkerNumber(shapes) {
  let n = 0;
  for (const shape of shapes) if (shape.t === 'num' && shape.n > n) n = shape.n;
  return n + 1;
}

// ---- pointer ----

const withShapes = (s, shapes) => ({ ...s, doc: { ...s.doc, shapes } });

function topmostHit(shapes, p, tol, kind) {
  for (let i = shapes.length - 1; i >= 0; i--) {
    if (kind && shapes[i].t !== kind) continue;
    if (hitTest(shapes[i], p.x, p.y, tol)) return i;
  }
  return null;
}

// New shapes, fields in the document's own order.
function newShape(s, p) {
  const color = s.color;
  const sw = strokeWidthOf(s);
  switch (s.tool) {
    case 'arrow':
      return { t: 'arrow', x1: p.x, y1: p.y, x2: p.x, y2: p.y, color, sw };
    case 'rect':
    case 'ellipse':
      return { t: s.tool, x: p.x, y: p.y, w: 0, h: 0, color, sw };
    case 'mark':
      return { t: 'mark', x: p.x, y: p.y, w: 0, h: 0, color: color === '#ffffff' ? '#ffcc00' : color };
    case 'blur':
      return { t: 'blur', x: p.x, y: p.y, w: 0, h: 0 };
    case 'pen':
      return { t: 'pen', pts: [p.x, p.y], color, sw };
    default:
      return null;
  }
}

// A press of the primary button at `p` (image pixels). Answers the new state and whether the
// pointer is to be captured (a gesture starts) and the text box focused.
export function pointerDown(s, p) {
  if (!s.W) return { state: s };
  if (s.textEdit) return { state: commitText(s) };
  const tol = HIT_TOLERANCE / s.viewScale;
  const shapes = s.doc.shapes;
  if (s.tool === 'select') {
    const hit = topmostHit(shapes, p, tol);
    if (hit === null) return { state: { ...s, selected: null }, capture: true };
    return { state: { ...s, selected: hit, moveDrag: { x: p.x, y: p.y, shape: shapes[hit] } }, capture: true };
  }
  const cleared = { ...s, selected: null };
  switch (s.tool) {
    case 'crop':
      return { state: { ...cleared, cropDraft: { x: p.x, y: p.y, w: 0, h: 0 } }, capture: true };
    case 'num': {
      const marker = { t: 'num', x: p.x, y: p.y, n: nextMarkerNumber(shapes), color: s.color, size: textSizeOf(s) };
      return { state: commitHistory(withShapes(cleared, [...shapes, marker])), capture: true };
    }
    case 'text': {
      const hit = topmostHit(shapes, p, tol, 'text');
      const textEdit =
        hit === null
          ? { x: p.x, y: p.y, value: '', index: null }
          : { x: shapes[hit].x, y: shapes[hit].y, value: shapes[hit].text, index: hit };
      return { state: { ...cleared, textEdit }, capture: true, focusText: true };
    }
    default:
      return { state: { ...cleared, draft: newShape(s, p) }, capture: true };
  }
}

// Answers the same state when the move changes nothing (then nothing is redrawn).
export function pointerMove(s, p) {
  if (!s.W) return s;
  if (s.moveDrag && s.selected !== null) {
    const md = s.moveDrag;
    const shapes = s.doc.shapes.slice();
    shapes[s.selected] = moveShape(md.shape, p.x - md.x, p.y - md.y);
    return withShapes(s, shapes);
  }
  if (s.cropDraft) {
    const c = s.cropDraft;
    return { ...s, cropDraft: { ...c, w: p.x - c.x, h: p.y - c.y } };
  }
  const d = s.draft;
  if (d) {
    if (d.t === 'arrow') return { ...s, draft: { ...d, x2: p.x, y2: p.y } };
    if (d.t === 'pen') return { ...s, draft: { ...d, pts: [...d.pts, p.x, p.y] } };
    return { ...s, draft: { ...d, w: p.x - d.x, h: p.y - d.y } };
  }
  return s;
}

function keepsDraft(d, scale) {
  if (d.t === 'pen') return true;
  if (d.t === 'arrow') return Math.hypot(d.x2 - d.x1, d.y2 - d.y1) > ARROW_MIN / scale;
  return Math.abs(d.w) > BOX_MIN / scale && Math.abs(d.h) > BOX_MIN / scale;
}

export function pointerUp(s) {
  if (s.moveDrag) return commitHistory({ ...s, moveDrag: null });
  if (s.cropDraft) {
    const b = clampCrop(s.cropDraft, s.W, s.H);
    const crop = b.w > CROP_MIN && b.h > CROP_MIN ? b : null;
    return commitHistory({ ...s, cropDraft: null, doc: { ...s.doc, crop } });
  }
  if (s.draft) {
    const d = s.draft;
    const next = { ...s, draft: null };
    if (!keepsDraft(d, s.viewScale)) return next;
    const kept = d.t === 'pen' || d.t === 'arrow' ? d : { ...d, ...normalizeRect(d) };
    return commitHistory(withShapes(next, [...s.doc.shapes, kept]));
  }
  return s;
}

// A gesture the system took away ends as if it had never started: the moved shape goes back,
// the drafts go, and the history is not touched.
export function pointerCancel(s) {
  if (s.moveDrag) {
    const shapes = s.doc.shapes.slice();
    if (s.selected !== null && s.selected < shapes.length) shapes[s.selected] = s.moveDrag.shape;
    return withShapes({ ...s, moveDrag: null }, shapes);
  }
  if (s.cropDraft || s.draft) return { ...s, cropDraft: null, draft: null };
  return s;
}

// Double click with the select tool on a selected text: the text box opens on it.
export function doubleClick(s) {
  if (s.tool !== 'select' || s.selected === null) return { state: s };
  const shape = s.doc.shapes[s.selected];
  if (!shape || shape.t !== 'text') return { state: s };
  return { state: { ...s, textEdit: { x: shape.x, y: shape.y, value: shape.text, index: s.selected } }, focusText: true };
}

// ---- text box ----

export function typeText(s, value) {
  return s.textEdit ? { ...s, textEdit: { ...s.textEdit, value } } : s;
}

export function cancelText(s) {
  return s.textEdit ? { ...s, textEdit: null } : s;
}

export function commitText(s) {
  const edit = s.textEdit;
  if (!edit) return s;
  const value = edit.value.replace(/\s+$/u, '');
  let next = { ...s, textEdit: null };
  if (edit.index === null) {
    if (value) {
      const shape = { t: 'text', x: edit.x, y: edit.y, text: value, color: s.color, size: textSizeOf(s) };
      next = withShapes(next, [...s.doc.shapes, shape]);
    }
  } else if (value) {
    const shapes = s.doc.shapes.slice();
    shapes[edit.index] = { ...shapes[edit.index], text: value };
    next = withShapes(next, shapes);
  } else {
    next = withShapes({ ...next, selected: null }, s.doc.shapes.filter((_, i) => i !== edit.index));
  }
  return commitHistory(next);
}

// What a key pressed in the text box does: 'commit', 'cancel' or nothing (the box types it).
// Nothing is committed while an input method is composing.
export function textBoxKey(event) {
  if (event.isComposing || event.keyCode === 229) return null;
  if (event.key === 'Escape') return 'cancel';
  if (event.key === 'Enter' && !event.shiftKey) return 'commit';
  return null;
}

// ---- side panel ----

function restyleSelected(s) {
  if (s.selected === null || !s.doc.shapes[s.selected]) return s;
  const shapes = s.doc.shapes.slice();
  shapes[s.selected] = restyleShape(shapes[s.selected], s.color, strokeWidthOf(s), textSizeOf(s));
  return commitHistory(withShapes(s, shapes));
}

export function pickColor(s, color) {
  return restyleSelected({ ...s, color });
}

export function pickPreset(s, preset) {
  return restyleSelected({ ...s, preset });
}

export function pickTool(s, tool) {
  return s.tool === tool ? s : { ...s, tool };
}

export function deleteSelected(s) {
  if (s.selected === null) return s;
  return commitHistory(withShapes({ ...s, selected: null }, s.doc.shapes.filter((_, i) => i !== s.selected)));
}

export function cancelCrop(s) {
  return commitHistory({ ...s, doc: { ...s.doc, crop: null } });
}

// ---- keys ----

const TOOL_OF_KEY = new Map(TOOLS.map((t) => [t.key, t.tool]));

// The editor's answer to a key press on the window: { action, tool?, prevent? } or null.
// Keys typed into the text box never get here as shortcuts.
export function editorKey(event, { textOpen, hasSelection, locked }) {
  if (textOpen) return null;
  const letter = event.key.length === 1 ? event.key.toLowerCase() : '';
  if (event.ctrlKey || event.metaKey) {
    if (letter === 'z' && !event.shiftKey) return { action: 'undo', prevent: true };
    if (letter === 'y' || (letter === 'z' && event.shiftKey)) return { action: 'redo', prevent: true };
    if (letter === 's') return { action: 'save', prevent: true };
    if (letter === 'c') return locked ? { action: 'none', prevent: true } : { action: 'copy', prevent: true };
    return null;
  }
  // Marked as handled: a layer beneath the editor (the settings panel) leaves it alone.
  if (event.key === 'Escape') return hasSelection ? { action: 'deselect', prevent: true } : { action: 'close', prevent: true };
  if (event.key === 'Delete' || event.key === 'Backspace') return hasSelection ? { action: 'delete' } : null;
  if (TOOL_OF_KEY.has(letter)) return { action: 'tool', tool: TOOL_OF_KEY.get(letter) };
  return null;
}

// ---- saving ----

// The raw body of a save: the document text's UTF-8 length as u32 little-endian, the text,
// then the PNG.
export function saveBody(docText, png) {
  const text = new TextEncoder().encode(docText);
  const image = png instanceof Uint8Array ? png : new Uint8Array(png);
  const body = new Uint8Array(4 + text.length + image.length);
  new DataView(body.buffer).setUint32(0, text.length, true);
  body.set(text, 4);
  body.set(image, 4 + text.length);
  return body;
}

// The part of the image the export keeps, in image pixels, and the PNG's size.
export function exportRegion(doc, W, H) {
  const region = doc.crop ? normalizeRect(doc.crop) : { x: 0, y: 0, w: W, h: H };
  return { ...region, width: Math.round(region.w), height: Math.round(region.h) };
}
