// The annotation document and its renderer, without a browser: sizes derived from the image,
// colours, shape geometry, hit testing, and what the drawing calls on a recording context.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  arrowHead,
  contrastColor,
  drawShape,
  emptyDocument,
  hitTest,
  isDocument,
  makeMosaic,
  markerRadius,
  markerRingWidth,
  mosaicCell,
  moveShape,
  normalizeRect,
  restyleShape,
  segmentDistance,
  shapeBounds,
  strokeUnit,
  textBounds,
  textOutlineColor,
} from '../../gallery/editor/annotation/document.js';

const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) < eps, `${a} ≠ ${b}`);

test('stroke unit, mosaic cell and mosaic layer by image size', () => {
  const cases = [
    // W, H, unit, cell, layer w, layer h
    [800, 600, 1, 8, 100, 75],
    [750, 750, 2, 8, 94, 94],
    [1920, 1080, 2, 12, 160, 90],
    [3840, 2160, 4, 24, 160, 90],
    [1, 1, 1, 8, 1, 1],
  ];
  for (const [W, H, unit, cell, lw, lh] of cases) {
    assert.equal(strokeUnit(W, H), unit, `unit of ${W}×${H}`);
    assert.equal(mosaicCell(W, H), cell, `cell of ${W}×${H}`);
    const drawn = [];
    const layer = makeMosaic('IMG', W, H, (w, h) => ({ w, h, getContext: () => ({ drawImage: (...a) => drawn.push(a) }) }));
    assert.deepEqual([layer.w, layer.h], [lw, lh], `layer of ${W}×${H}`);
    assert.deepEqual(drawn, [['IMG', 0, 0, lw, lh]]);
  }
});

test('contrast colours and the outlines and numbers that follow from them', () => {
  const cases = [
    ['#ffcc00', '#111'],
    ['#ffffff', '#111'],
    ['FFCC00', '#111'],
    ['#34c759', '#fff'],
    ['#ff3d86', '#fff'],
    ['#ff3b30', '#fff'],
    ['#0a84ff', '#fff'],
    ['#111111', '#fff'],
    ['#fff', '#000'],
    ['red', '#000'],
    ['#ffcc00 ', '#000'],
  ];
  for (const [color, expected] of cases) assert.equal(contrastColor(color), expected, color);
  assert.equal(textOutlineColor('#ffcc00'), '#111111');
  assert.equal(textOutlineColor('#ff3d86'), '#ffffff');
  assert.equal(textOutlineColor('red'), '#111111');
});

test('arrow head: 3.2·sw + 8 long, shaft ending 0.6 of it before the tip, half-angle 0.45', () => {
  const head = arrowHead({ t: 'arrow', x1: 0, y1: 0, x2: 100, y2: 0, color: '#ff3d86', sw: 4 });
  close(head.length, 20.8);
  close(100 - head.shaftEnd[0], 12.48);
  close(head.left[0], 100 - 20.8 * Math.cos(-0.45));
  close(head.left[1], -20.8 * Math.sin(-0.45));
  close(head.right[1], -20.8 * Math.sin(0.45));
});

test('marker radius and ring width', () => {
  close(markerRadius(24), 19.2);
  close(markerRingWidth(24), 2.4);
  close(markerRadius(16), 12.8);
  assert.equal(markerRingWidth(16), 2);
});

// A context that records what it is asked to do, with its state at each call.
function recorder() {
  const calls = [];
  const state = { font: '', fillStyle: '', strokeStyle: '', lineWidth: 1, globalAlpha: 1, globalCompositeOperation: 'source-over' };
  const ctx = new Proxy(state, {
    get(target, name) {
      if (name in target) return target[name];
      return (...args) => calls.push({ name, args, state: { ...target } });
    },
  });
  return { ctx, calls };
}

test('drawing: text outline under the fill, marker number colour, highlighter multiplied at 0.45', () => {
  const text = recorder();
  drawShape(text.ctx, { t: 'text', x: 10, y: 20, text: 'a\nb', color: '#ffcc00', size: 24 }, 100, 100, null);
  const textOps = text.calls.filter((c) => c.name === 'strokeText' || c.name === 'fillText');
  assert.deepEqual(
    textOps.map((c) => [c.name, ...c.args]),
    [
      ['strokeText', 'a', 10, 20],
      ['fillText', 'a', 10, 20],
      ['strokeText', 'b', 10, 50],
      ['fillText', 'b', 10, 50],
    ],
  );
  assert.equal(textOps[0].state.strokeStyle, '#111111');
  assert.equal(textOps[0].state.lineWidth, Math.max(2, 24 / 7));
  assert.match(textOps[0].state.font, /^600 24px 'Segoe UI'/);

  for (const [color, number] of [['#ffcc00', '#111'], ['#ff3d86', '#fff']]) {
    const num = recorder();
    drawShape(num.ctx, { t: 'num', x: 50, y: 50, n: 3, color, size: 24 }, 100, 100, null);
    const fill = num.calls.find((c) => c.name === 'fillText');
    assert.deepEqual(fill.args, ['3', 50, 50 + 0.05 * 24]);
    assert.equal(fill.state.fillStyle, number);
    const ring = num.calls.find((c) => c.name === 'stroke');
    assert.equal(ring.state.strokeStyle, '#fff');
    close(ring.state.lineWidth, 2.4);
  }

  const mark = recorder();
  drawShape(mark.ctx, { t: 'mark', x: 30, y: 30, w: -20, h: 10, color: '#ffcc00' }, 100, 100, null);
  const fill = mark.calls.find((c) => c.name === 'fillRect');
  assert.deepEqual(fill.args, [10, 30, 20, 10]);
  assert.equal(fill.state.globalCompositeOperation, 'multiply');
  assert.equal(fill.state.globalAlpha, 0.45);

  const pen = recorder();
  drawShape(pen.ctx, { t: 'pen', pts: [5, 6], color: '#ff3d86', sw: 4 }, 100, 100, null);
  assert.deepEqual(pen.calls.filter((c) => c.name === 'lineTo').map((c) => c.args), [[5.1, 6]]);

  // Every shape is drawn between a save and its restore.
  for (const r of [text, mark, pen]) {
    assert.equal(r.calls[0].name, 'save');
    assert.equal(r.calls.at(-1).name, 'restore');
  }
});

test('the 100 × 100 rectangle with sw 4 at tol 6', () => {
  const rect = { t: 'rect', x: 100, y: 100, w: 100, h: 100, color: '#ff3d86', sw: 4 };
  const cases = [
    ['centre', 150, 150, false],
    ['5 px outside the left edge', 95, 150, true],
    ['6 px outside (edge of the grown box)', 94, 150, true],
    ['7 px outside', 93, 150, false],
    ['on the left edge', 100, 150, true],
    ['9 px inside the left edge', 109, 150, true],
    ['10 px inside (not strictly inside the shrunk box)', 110, 150, true],
    ['11 px inside, halfway down', 111, 150, false],
    ['near the top edge', 150, 104, true],
  ];
  for (const [what, x, y, hit] of cases) assert.equal(hitTest(rect, x, y, 6), hit, what);
  // Stored unnormalised boxes hit the same.
  assert.equal(hitTest({ ...rect, x: 200, w: -100 }, 95, 150, 6), true);
});

test('hit testing by kind', () => {
  const cases = [
    ['ellipse box corner, outside the curve', { t: 'ellipse', x: 0, y: 0, w: 100, h: 60, color: '#000000', sw: 2 }, 2, 2, true],
    ['ellipse interior', { t: 'ellipse', x: 0, y: 0, w: 100, h: 60, color: '#000000', sw: 2 }, 50, 30, false],
    ['arrow within tol + sw', { t: 'arrow', x1: 0, y1: 0, x2: 100, y2: 0, color: '#000000', sw: 4 }, 50, 10, true],
    ['arrow beyond tol + sw', { t: 'arrow', x1: 0, y1: 0, x2: 100, y2: 0, color: '#000000', sw: 4 }, 50, 10.5, false],
    ['one-point pen, near', { t: 'pen', pts: [10, 10], color: '#000000', sw: 4 }, 19, 10, true],
    ['one-point pen, far', { t: 'pen', pts: [10, 10], color: '#000000', sw: 4 }, 21, 10, false],
    ['pen, second segment', { t: 'pen', pts: [0, 0, 10, 0, 10, 50], color: '#000000', sw: 2 }, 12, 40, true],
    ['pen, off the path', { t: 'pen', pts: [0, 0, 10, 0, 10, 50], color: '#000000', sw: 2 }, 40, 40, false],
    ['blur inside', { t: 'blur', x: 0, y: 0, w: 20, h: 20 }, 10, 10, true],
    ['mark just outside, within tol', { t: 'mark', x: 0, y: 0, w: 20, h: 20, color: '#ffcc00' }, 26, 10, true],
    ['marker square corner', { t: 'num', x: 50, y: 50, n: 1, color: '#ff3d86', size: 10 }, 42, 42, true],
    ['marker outside', { t: 'num', x: 50, y: 50, n: 1, color: '#ff3d86', size: 10 }, 35, 50, false],
  ];
  for (const [what, shape, x, y, hit] of cases) assert.equal(hitTest(shape, x, y, 6), hit, what);
});

test('segment distance, including a zero-length segment and the clamped ends', () => {
  close(segmentDistance(5, 5, 0, 0, 10, 0), 5);
  close(segmentDistance(13, 4, 0, 0, 10, 0), 5);
  close(segmentDistance(3, 4, 0, 0, 0, 0), 5);
  close(segmentDistance(-3, -4, 0, 0, 10, 0), 5);
});

test('bounds by kind, never including the stroke width', () => {
  assert.deepEqual(shapeBounds({ t: 'arrow', x1: 50, y1: 10, x2: 10, y2: 40, color: '#000000', sw: 9 }), { x: 10, y: 10, w: 40, h: 30 });
  assert.deepEqual(shapeBounds({ t: 'pen', pts: [5, 9, 1, 20, 7, 3], color: '#000000', sw: 9 }), { x: 1, y: 3, w: 6, h: 17 });
  const num = shapeBounds({ t: 'num', x: 50, y: 50, n: 1, color: '#000000', size: 24 });
  close(num.x, 50 - 19.2);
  close(num.w, 38.4);
  assert.deepEqual(shapeBounds({ t: 'blur', x: 10, y: 10, w: -5, h: -5 }), { x: 5, y: 5, w: 5, h: 5 });
  const text = textBounds({ t: 'text', x: 3, y: 4, text: 'a\nb\nc', color: '#000000', size: 24 });
  assert.equal(text.h, 90);
  assert.ok(text.w >= 24);
  assert.deepEqual([text.x, text.y], [3, 4]);
  assert.ok(textBounds({ t: 'text', x: 0, y: 0, text: 'a much longer line', size: 24 }).w > 24);
});

test('moving and restyling by kind keep the key order and leave the input alone', () => {
  const shapes = [
    { t: 'arrow', x1: 1, y1: 2, x2: 3, y2: 4, color: '#ff3d86', sw: 4 },
    { t: 'rect', x: 1, y: 2, w: 3, h: 4, color: '#ff3d86', sw: 4 },
    { t: 'ellipse', x: 1, y: 2, w: 3, h: 4, color: '#ff3d86', sw: 4 },
    { t: 'pen', pts: [1, 2, 3, 4, 5, 6], color: '#ff3d86', sw: 4 },
    { t: 'mark', x: 1, y: 2, w: 3, h: 4, color: '#ffcc00' },
    { t: 'blur', x: 1, y: 2, w: 3, h: 4 },
    { t: 'text', x: 1, y: 2, text: 'é', color: '#ff3d86', size: 24 },
    { t: 'num', x: 1, y: 2, n: 1, color: '#ff3d86', size: 24 },
  ];
  const moved = {
    arrow: { x1: 11, y1: -18, x2: 13, y2: -16 },
    pen: { pts: [11, -18, 13, -16, 15, -14] },
  };
  const restyled = {
    arrow: { color: '#ffffff', sw: 8 },
    rect: { color: '#ffffff', sw: 8 },
    ellipse: { color: '#ffffff', sw: 8 },
    pen: { color: '#ffffff', sw: 8 },
    mark: { color: '#ffffff' },
    blur: {},
    text: { color: '#ffffff', size: 48 },
    num: { color: '#ffffff', size: 48 },
  };
  for (const shape of shapes) {
    const before = JSON.stringify(shape);
    const m = moveShape(shape, 10, -20);
    assert.deepEqual(Object.keys(m), Object.keys(shape), shape.t);
    assert.deepEqual(m, { ...shape, ...(moved[shape.t] ?? { x: 11, y: -18 }) }, shape.t);
    const r = restyleShape(shape, '#ffffff', 8, 48);
    assert.deepEqual(Object.keys(r), Object.keys(shape), shape.t);
    assert.deepEqual(r, { ...shape, ...restyled[shape.t] }, shape.t);
    assert.equal(JSON.stringify(shape), before, `${shape.t} left unchanged`);
  }
  assert.equal(restyleShape(shapes[5], '#ffffff', 8, 48), shapes[5]);
});

test('the empty document and normalised boxes', () => {
  assert.equal(JSON.stringify(emptyDocument()), '{"shapes":[],"crop":null}');
  assert.notEqual(emptyDocument(), emptyDocument());
  assert.deepEqual(normalizeRect({ x: 10, y: 10, w: -4, h: 6 }), { x: 6, y: 10, w: 4, h: 6 });
});

test('only values of the document form are read as documents', () => {
  const cases = [
    [emptyDocument(), true],
    [{ shapes: [], crop: { x: 1, y: 1, w: 10, h: 10 } }, true],
    [{ shapes: [{ t: 'pen', pts: [1, 2], color: '#000000', sw: 2 }] }, true],
    [null, false],
    [[], false],
    ['{"shapes":[]}', false],
    [{ shapes: {} }, false],
    [{ crop: null }, false],
    [{ shapes: [], crop: 'all' }, false],
    [{ shapes: [null] }, false],
    [{ shapes: [{ t: 'star', x: 1, y: 1 }] }, false],
    [{ shapes: [{ t: 'rect', x: 1, y: 1, w: 'big', h: 1, color: '#000000', sw: 2 }] }, false],
    [{ shapes: [{ t: 'pen', pts: [], color: '#000000', sw: 2 }] }, false],
    [{ shapes: [{ t: 'pen', pts: [1, 2, 3], color: '#000000', sw: 2 }] }, false],
    [{ shapes: [{ t: 'text', x: 1, y: 1, text: 5, color: '#000000', size: 2 }] }, false],
  ];
  for (const [value, ok] of cases) assert.equal(isDocument(value), ok, JSON.stringify(value));
});
