// The overlay's selection, rounding, loupe placement and frame parsing, checked as tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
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
} from '../../overlay/geometry.js';

function frameBytes(width, height, extra = 0, pixelBytes = width * height * 4) {
  const buffer = new ArrayBuffer(8 + pixelBytes + extra);
  const view = new DataView(buffer);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  new Uint8Array(buffer, 8).fill(7);
  return buffer;
}

test('a drag gives the same rectangle in either direction', () => {
  const cases = [
    [{ x: 10, y: 20 }, { x: 110, y: 70 }],
    [{ x: 110, y: 70 }, { x: 10, y: 20 }],
    [{ x: 110, y: 20 }, { x: 10, y: 70 }],
    [{ x: 10, y: 70 }, { x: 110, y: 20 }],
  ];
  for (const [start, cursor] of cases) {
    assert.deepEqual(selectionOf(start, cursor), { x: 10, y: 20, w: 100, h: 50 });
  }
  assert.equal(selectionOf(null, { x: 1, y: 1 }), null);
});

test('the smallest selection that commits is 4 × 4 CSS pixels', () => {
  const cases = [
    [{ w: 4, h: 4 }, true],
    [{ w: 100, h: 3 }, false],
    [{ w: 3, h: 100 }, false],
    [{ w: 3.99, h: 4 }, false],
    [{ w: 0, h: 0 }, false],
  ];
  for (const [sel, expected] of cases) assert.equal(isLargeEnough(sel), expected, JSON.stringify(sel));
});

test('the committed rectangle is in frame pixels, halves rounded up', () => {
  const cases = [
    // 2880 × 1620 frame in a 1920 × 1080 window
    [{ x: 100, y: 200, w: 201, h: 51 }, 2880, 1620, 1920, 1080, { x: 150, y: 300, width: 302, height: 77 }],
    [{ x: 0, y: 0, w: 10, h: 10 }, 1920, 1080, 1920, 1080, { x: 0, y: 0, width: 10, height: 10 }],
    [{ x: 1, y: 3, w: 5, h: 7 }, 1000, 1000, 2000, 2000, { x: 1, y: 2, width: 3, height: 4 }],
    [{ x: -3, y: 0, w: 5, h: 5 }, 1000, 1000, 2000, 2000, { x: -1, y: 0, width: 3, height: 3 }],
  ];
  for (const [sel, fw, fh, iw, ih, expected] of cases) {
    const { sx, sy } = frameScale(fw, fh, iw, ih);
    assert.deepEqual(commitRect(sel, sx, sy), expected);
  }
});

test('size label text and position', () => {
  const { sx, sy } = frameScale(2880, 1620, 1920, 1080);
  assert.equal(sizeLabelText({ x: 100, y: 200, w: 201, h: 51 }, sx, sy), '302 × 77');
  const cases = [
    [{ x: 0, y: 200, w: 10, h: 10 }, 176],
    [{ x: 0, y: 27, w: 10, h: 10 }, 3],
    [{ x: 0, y: 26, w: 10, h: 10 }, 42],
    [{ x: 0, y: 0, w: 10, h: 30 }, 36],
  ];
  for (const [sel, top] of cases) assert.equal(sizeLabelTop(sel), top, JSON.stringify(sel));
});

test('the loupe sits below right of the pointer and flips near the edges', () => {
  const W = 1920;
  const H = 1080;
  const n = 120;
  const cases = [
    ['middle', 500, 500, { left: 524, top: 524 }],
    ['right edge', 1800, 500, { left: 1656, top: 524 }],
    ['bottom edge', 500, 1000, { left: 524, top: 830 }],
    ['bottom right corner', 1900, 1060, { left: 1756, top: 890 }],
    ['just fits', W - n - 24, H - n - 26 - 24, { left: W - n, top: H - n - 26 }],
  ];
  for (const [name, cx, cy, expected] of cases) {
    assert.deepEqual(loupePlacement(cx, cy, n, W, H), expected, name);
  }
  // Above the pointer, the coordinate label (6 px gap + 20 px box) ends 24 px above it.
  const { top } = loupePlacement(500, 1000, n, W, H);
  assert.equal(top + n + 6 + 20, 1000 - 24);
});

test('the loupe magnifies a square of n / zoom frame pixels centred on the pointer', () => {
  const src = loupeSource(100, 50, 1.5, 1.5, 120, 8);
  assert.deepEqual(src, { fx: 150, fy: 75, x: 142.5, y: 67.5, side: 15 });
  assert.equal(coordLabelText(812.5, 344.4), '813, 344');
});

test('the canvas store follows the device pixel ratio', () => {
  const cases = [
    [1920, 1080, 1, { ratio: 1, width: 1920, height: 1080 }],
    [1280, 720, 1.5, { ratio: 1.5, width: 1920, height: 1080 }],
    [1001, 333, 1.25, { ratio: 1.25, width: 1251, height: 416 }],
    [800, 600, 0, { ratio: 1, width: 800, height: 600 }],
    [800, 600, undefined, { ratio: 1, width: 800, height: 600 }],
  ];
  for (const [w, h, dpr, expected] of cases) assert.deepEqual(canvasSize(w, h, dpr), expected);
});

test('an overlay-start payload replaces the loupe settings, none keeps them', () => {
  const current = { size: 200, zoom: 4 };
  assert.deepEqual(nextLoupeSettings(current, { size: 0, zoom: 10 }), { size: 0, zoom: 10 });
  assert.equal(nextLoupeSettings(current, null), current);
  assert.equal(nextLoupeSettings(current, undefined), current);
});

test('frame parsing takes exactly width × height × 4 bytes and refuses short or empty frames', () => {
  const ok = parseFrame(frameBytes(3, 2, 5));
  assert.equal(ok.width, 3);
  assert.equal(ok.height, 2);
  assert.equal(ok.pixels.length, 24);
  // The same frame handed over as a view into a larger buffer.
  const outer = new Uint8Array(4 + 8 + 24);
  outer.set(new Uint8Array(frameBytes(3, 2)), 4);
  const viewed = parseFrame(new Uint8Array(outer.buffer, 4, 32));
  assert.deepEqual([viewed.width, viewed.height, viewed.pixels.length, viewed.pixels[0]], [3, 2, 24, 7]);
  const failures = [
    ['short body', frameBytes(3, 2, 0, 23)],
    ['zero width', frameBytes(0, 2)],
    ['zero height', frameBytes(2, 0)],
    ['header cut', new ArrayBuffer(7)],
    ['not bytes', null],
  ];
  for (const [name, body] of failures) assert.throws(() => parseFrame(body), Error, name);
});
