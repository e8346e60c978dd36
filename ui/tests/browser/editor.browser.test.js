// The annotation editor of the gallery page in a real browser engine, with a fake core: the
// pixels of the flattened PNG, the exact bytes of a save, and the flows around saving,
// copying, reverting and leaving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { crc32, deflateSync } from 'node:zlib';
import { until, useHarness } from './harness.js';
import { capture } from '../gallery/fixtures.js';

const XSS = '<img src=x onerror="window.__xss=1">';
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// A PNG of W × H whose pixel (x, y) is `pixel(x, y)` → [r, g, b].
function png(W, H, pixel) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(W, 0);
  ihdr.writeUInt32BE(H, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const rows = Buffer.alloc(H * (1 + 3 * W));
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) rows.set(pixel(x, y), y * (1 + 3 * W) + 1 + 3 * x);
  }
  return Buffer.concat([Buffer.from(PNG_SIGNATURE), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const GREY = png(800, 600, () => [200, 200, 200]);
// Red follows x and green follows y, so neighbouring mosaic cells differ.
const GRADIENT = png(800, 600, (x, y) => [(x * 3) & 255, (y * 5) & 255, 90]);

const harness = useHarness();

const callsOf = (command) => harness.callsOf(command);

// The fake core serves `captures` and `image` (or `images[original]`); `on` overrides single
// commands (throw to fail them).
function fakeCore({ captures, image = GREY, original = image, on = {} }) {
  harness.setAnswer((command, args, call) => {
    if (on[command]) return on[command](args, call);
    switch (command) {
      case 'list_captures':
        return captures;
      case 'get_settings':
        return { theme: 'dark', checkUpdates: false };
      case 'shortcut_errors':
        return [];
      case 'undeleted_status':
        return { stuck: [], waiting: 0 };
      case 'capture_image':
        return new Uint8Array(args.original ? original : image);
      default:
        return null;
    }
  });
}

// Opens the gallery and the editor on `record` through "open-editor", and waits until the
// image is drawn (`W × H` in the header) or the load has failed.
async function openEditor(record, core, { width = 1100, height = 720, colorScheme = 'dark' } = {}) {
  fakeCore({ captures: [record], ...core });
  const page = await harness.open('index.html', { width, height, colorScheme });
  await until(() => callsOf('list_captures').length > 0, 'the list');
  await page.sendEvent('open-editor', record.id);
  await page.waitForSelector('.annot');
  await page.waitForFunction(() => /[1-9]\d* × \d+$/.test(document.querySelector('.annot-meta').textContent) || document.querySelector('.annot-error'));
  return page;
}

// Client position of an image pixel.
async function at(page, x, y) {
  const box = await page.locator('.annot canvas').boundingBox();
  const W = Number((await page.textContent('.annot-meta')).match(/(\d+) × \d+$/)[1]);
  const scale = box.width / W;
  return [box.x + x * scale, box.y + y * scale];
}

async function dragImage(page, from, to) {
  await page.mouse.move(...(await at(page, ...from)));
  await page.mouse.down();
  await page.mouse.move(...(await at(page, ...to)), { steps: 4 });
  await page.mouse.up();
}

const tool = (page, name) => page.click(`.annot-tools [data-tool="${name}"]`);
const status = (page) => page.textContent('.annot-foot');

// A save waits for the page to flatten and encode, which a busy machine may slow down a lot.
async function lastSave(timeout = 20000) {
  const call = await until(() => callsOf('save_annotated').at(-1), 'a save', timeout);
  const raw = call.raw;
  const n = raw.readUInt32LE(0);
  return { call, n, text: raw.subarray(4, 4 + n).toString('utf8'), png: raw.subarray(4 + n) };
}

// Pixels of a PNG, decoded by the browser: `points` [x, y] → [r, g, b, a].
async function pixelsOf(page, pngBytes, points) {
  return page.evaluate(
    async ([b64, pts]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      return { W: bitmap.width, H: bitmap.height, px: pts.map(([x, y]) => Array.from(data.slice((y * bitmap.width + x) * 4, (y * bitmap.width + x) * 4 + 4))) };
    },
    [Buffer.from(pngBytes).toString('base64'), points],
  );
}

const near = (a, b, eps = 2) => a.every((v, i) => Math.abs(v - b[i]) <= eps);

test('saving the empty document sends the exact body, the capture id, and shows the revert button', async () => {
  const page = await openEditor(capture('c-empty'), {});
  assert.equal(await page.textContent('.annot-meta'), 'Zone · 09:00 · 800 × 600');
  assert.equal(await page.isDisabled('.annot .btn.primary'), true);
  await page.keyboard.press('Control+s');
  const { call, n, text, png: image } = await lastSave();
  assert.deepEqual([...call.raw.subarray(0, 4)], [0x19, 0, 0, 0]);
  assert.equal(n, 25);
  assert.equal(text, '{"shapes":[],"crop":null}');
  assert.deepEqual([...image.subarray(0, 8)], PNG_SIGNATURE);
  assert.equal(call.headers['capture-id'], 'c-empty');
  await until(async () => (await status(page)).includes('Enregistré'), '« Enregistré »');
  assert.equal(await page.textContent('.annot-side .btn.wide'), "Revenir à l'original");
  const { W, H } = await pixelsOf(page, image, []);
  assert.deepEqual([W, H], [800, 600]);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('flattened pixels: highlighter multiplied at 0.45, a blur hiding an earlier arrow, the crop size', async () => {
  const doc = {
    shapes: [
      { t: 'mark', x: 10, y: 10, w: 100, h: 50, color: '#ffcc00' },
      { t: 'arrow', x1: 300, y1: 300, x2: 600, y2: 300, color: '#0a84ff', sw: 10 },
      { t: 'blur', x: 400, y: 250, w: 100, h: 100 },
    ],
    crop: null,
  };
  const page = await openEditor(capture('c-px', { original: '/o/c-px.png', annotations: doc }), {});
  await page.keyboard.press('Control+s');
  const { text, png: image } = await lastSave();
  assert.equal(text, JSON.stringify(doc));
  const { px } = await pixelsOf(page, image, [[50, 30], [350, 300], [450, 300], [5, 5]]);
  // 200 · 0.55 + 0.45 · 200 · c / 255 for the highlighter's channels 255, 204, 0.
  assert.ok(near(px[0], [200, 182, 110, 255]), `highlighter pixel ${px[0]}`);
  assert.ok(near(px[1], [0x0a, 0x84, 0xff, 255]), `arrow pixel ${px[1]}`);
  assert.ok(near(px[2], [200, 200, 200, 255]), `blurred arrow pixel ${px[2]}`);
  assert.ok(near(px[3], [200, 200, 200, 255]), `plain pixel ${px[3]}`);
  await page.context().close();

  harness.calls.length = 0;
  const cropped = await openEditor(
    capture('c-crop', { original: '/o/c-crop.png', annotations: { shapes: [], crop: { x: 10.4, y: 20, w: 100.3, h: 50.6 } } }),
    {},
  );
  await cropped.keyboard.press('Control+s');
  const size = await pixelsOf(cropped, (await lastSave()).png, []);
  assert.deepEqual([size.W, size.H], [100, 51]);
  await cropped.context().close();
});

test('the mosaic is constant per cell and anchored at the image origin, whatever the box', async () => {
  // 800 × 600: cells of 8 px. The box starts inside a cell.
  const doc = { shapes: [{ t: 'blur', x: 5, y: 5, w: 60, h: 40 }], crop: null };
  const page = await openEditor(capture('c-mosaic', { original: '/o/m.png', annotations: doc }), { image: GRADIENT, original: GRADIENT });
  await page.keyboard.press('Control+s');
  const points = [];
  for (let y = 5; y < 45; y++) for (let x = 5; x < 65; x++) points.push([x, y]);
  const { px } = await pixelsOf(page, (await lastSave()).png, points);
  const cells = new Map();
  points.forEach(([x, y], i) => {
    const key = `${Math.floor(x / 8)},${Math.floor(y / 8)}`;
    const seen = cells.get(key);
    if (!seen) cells.set(key, px[i]);
    else assert.deepEqual(px[i], seen, `pixel ${x},${y} differs within cell ${key}`);
  });
  assert.equal(new Set([...cells.values()].map(String)).size, cells.size, `neighbouring cells differ: ${[...cells.values()].slice(0, 5)}`);
  await page.context().close();
});

// Every kind of shape, in both colour families, over a picture whose neighbouring pixels
// differ, with a crop that cuts some shapes: the flattened PNG (what save and copy send) must
// keep every pixel of the reference made by the renderer as it first shipped. The view may
// draw however it likes; this picture may not change.
const EVERY_KIND = {
  shapes: [
    { t: 'mark', x: 30, y: 40, w: 220, h: 60, color: '#ffcc00' },
    { t: 'arrow', x1: 60.5, y1: 300.25, x2: 420.75, y2: 180.5, color: '#0a84ff', sw: 8 },
    { t: 'rect', x: 300, y: 60, w: 180, h: 120.5, color: '#ff3d86', sw: 4 },
    { t: 'ellipse', x: 500.5, y: 80, w: 200, h: 140, color: '#34c759', sw: 7 },
    { t: 'pen', pts: [100, 400, 130.5, 420, 170, 410.25, 220, 450, 260, 430], color: '#ff3b30', sw: 4 },
    { t: 'pen', pts: [640, 420], color: '#111111', sw: 14 },
    { t: 'blur', x: 380.5, y: 200, w: 150, h: 90.5 },
    { t: 'text', x: 40, y: 480, text: 'Café noté\nligne 2', color: '#ffcc00', size: 24 },
    { t: 'text', x: 420, y: 320, text: 'Texte', color: '#ff3d86', size: 36 },
    { t: 'num', x: 700, y: 500, n: 1, color: '#ffcc00', size: 24 },
    { t: 'num', x: 760.5, y: 540, n: 12, color: '#ff3d86', size: 16 },
    { t: 'mark', x: 600, y: 300, w: 150, h: 40, color: '#ffffff' },
    { t: 'blur', x: 2, y: 560, w: 60, h: 38 },
  ],
  crop: { x: 10.4, y: 20, w: 770.3, h: 570.6 },
};
const EVERY_KIND_REFERENCE = new URL('./editor-every-kind.png', import.meta.url);

// The RGBA pixels of PNG bytes, decoded by the page's engine.
async function rgbaOf(page, pngBytes) {
  const out = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { W: bitmap.width, H: bitmap.height, b64: btoa(text) };
  }, Buffer.from(pngBytes).toString('base64'));
  return { W: out.W, H: out.H, data: Buffer.from(out.b64, 'base64') };
}

test('the flattened PNG of every kind of shape keeps every pixel of the reference; copy sends the same', async () => {
  const page = await openEditor(capture('c-every', { original: '/o/every.png', annotations: EVERY_KIND }), { image: GRADIENT, original: GRADIENT });
  await page.keyboard.press('Control+s');
  const saved = (await lastSave()).png;
  const got = await rgbaOf(page, saved);
  // Made once with TILORA_MAKE_REFERENCE=1, from the renderer before the view learnt to reuse
  // its layers; remade only for a deliberate change of the pictures.
  if (process.env.TILORA_MAKE_REFERENCE) writeFileSync(EVERY_KIND_REFERENCE, saved);
  assert.ok(existsSync(EVERY_KIND_REFERENCE), 'the reference picture');
  const want = await rgbaOf(page, readFileSync(EVERY_KIND_REFERENCE));
  assert.deepEqual([got.W, got.H], [want.W, want.H]);
  let differing = 0;
  let first = -1;
  for (let i = 0; i < want.data.length; i += 4) {
    if (got.data.readUInt32LE(i) !== want.data.readUInt32LE(i)) {
      differing++;
      if (first < 0) first = i / 4;
    }
  }
  assert.equal(differing, 0, `${differing} pixels differ, the first at (${first % want.W}, ${Math.floor(first / want.W)})`);

  await page.keyboard.press('Control+c');
  const copy = await until(() => callsOf('copy_png')[0], 'the copy', 20000);
  assert.ok(Buffer.from(copy.raw).equals(Buffer.from(saved)), 'the copied PNG is the saved one');
  await page.context().close();
});

// The view's pixels, as the page's engine holds them.
async function viewPixels(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('.annot canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { W: canvas.width, H: canvas.height, b64: btoa(text) };
  });
}

test('a view redrawn piece by piece during drags shows what a whole first draw of the result shows', async () => {
  const page = await openEditor(capture('c-drag', { original: '/o/drag.png', annotations: EVERY_KIND }), { image: GRADIENT, original: GRADIENT });
  await page.keyboard.press('v');
  // The rectangle by its left edge, over the arrow, the blur and a text; then the highlighter.
  await dragImage(page, [300, 120], [420, 260]);
  await dragImage(page, [421, 200], [380, 330]);
  await dragImage(page, [40, 70], [120, 430]);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+s');
  const { text } = await lastSave();
  assert.notEqual(text, JSON.stringify(EVERY_KIND), 'the drags moved shapes');
  const drawn = await viewPixels(page);
  await page.context().close();

  const fresh = await openEditor(capture('c-drag', { original: '/o/drag.png', annotations: JSON.parse(text) }), { image: GRADIENT, original: GRADIENT });
  const whole = await viewPixels(fresh);
  assert.deepEqual([drawn.W, drawn.H], [whole.W, whole.H]);
  const a = Buffer.from(drawn.b64, 'base64');
  const b = Buffer.from(whole.b64, 'base64');
  let differing = 0;
  let worst = 0;
  const box = [Infinity, Infinity, -1, -1];
  for (let i = 0; i < a.length; i += 4) {
    if (a.readUInt32LE(i) === b.readUInt32LE(i)) continue;
    differing++;
    for (let c = 0; c < 4; c++) worst = Math.max(worst, Math.abs(a[i + c] - b[i + c]));
    const x = (i / 4) % drawn.W;
    const y = Math.floor(i / 4 / drawn.W);
    box[0] = Math.min(box[0], x);
    box[1] = Math.min(box[1], y);
    box[2] = Math.max(box[2], x);
    box[3] = Math.max(box[3], y);
  }
  assert.equal(differing, 0, `${differing} view pixels differ, within ${box}, by up to ${worst}`);
  await fresh.context().close();
});

// The engine repaints what a canvas operation may touch, not what it changed: a blur box draws
// the mosaic over the whole picture under its clip, the crop's veil fills the whole picture.
// During a drag across both, the canvas on screen gets only clears and copies of small boxes
// from the view's own layer.
test('during a drag over a blur box under the crop veil, the canvas on screen only gets copies of the changed boxes', async () => {
  const page = await openEditor(capture('c-copies', { original: '/o/copies.png', annotations: EVERY_KIND }), { image: GRADIENT, original: GRADIENT });
  await page.keyboard.press('v');
  await page.mouse.move(...(await at(page, 300, 120)));
  await page.mouse.down();
  const area = await page.evaluate(() => {
    const canvas = document.querySelector('.annot canvas');
    const ctx = canvas.getContext('2d');
    const ops = (window.__viewOps = []);
    for (const name of ['drawImage', 'fill', 'fillRect', 'stroke', 'strokeRect', 'fillText', 'strokeText', 'clearRect', 'putImageData']) {
      const real = ctx[name].bind(ctx);
      ctx[name] = (...args) => {
        const size = name === 'drawImage' ? args.slice(-2) : name === 'clearRect' ? args.slice(2, 4) : [];
        ops.push({ name, copy: name === 'drawImage' && args[0] instanceof HTMLCanvasElement, area: size.length === 2 ? size[0] * size[1] : Infinity });
        return real(...args);
      };
    }
    return canvas.width * canvas.height;
  });
  // The rectangle by its left edge, through the blur box and back out.
  for (const x of [340, 380, 420, 460, 500]) await page.mouse.move(...(await at(page, x, 240)));
  await page.mouse.up();
  const ops = await page.evaluate(() => window.__viewOps);
  assert.ok(ops.length > 0, 'the drag drew');
  const wrong = ops.filter((op) => !(op.name === 'clearRect' || op.copy) || op.area > area / 4);
  assert.deepEqual(wrong, [], 'only clears and copies of small boxes');
  await page.context().close();
});

test('a blur drawn over a capture that had none shows the mosaic of the picture', async () => {
  const page = await openEditor(capture('c-new-blur'), { image: GRADIENT });
  await tool(page, 'blur');
  await dragImage(page, [100, 100], [300, 260]);
  await page.keyboard.press('Control+s');
  const { text, png: image } = await lastSave();
  const b = JSON.parse(text).shapes[0];
  assert.equal(b.t, 'blur');
  // 800 × 600: cells of 8 px, the grid anchored at the origin.
  const points = [];
  for (let y = Math.ceil(b.y) + 1; y < b.y + b.h - 1; y += 3) for (let x = Math.ceil(b.x) + 1; x < b.x + b.w - 1; x += 3) points.push([x, y]);
  const { px } = await pixelsOf(page, image, points);
  const cells = new Map();
  points.forEach(([x, y], i) => {
    const key = `${Math.floor(x / 8)},${Math.floor(y / 8)}`;
    const seen = cells.get(key);
    if (!seen) cells.set(key, px[i]);
    else assert.deepEqual(px[i], seen, `pixel ${x},${y} differs within cell ${key}`);
  });
  assert.ok(cells.size > 100, `${cells.size} cells`);
  await page.context().close();
});

test('a drawn text with "é" is counted in bytes; keys typed in the text box stay in it', async () => {
  const page = await openEditor(capture('c-text'), {});
  await tool(page, 'text');
  await page.mouse.click(...(await at(page, 100, 100)));
  await page.waitForSelector('.annot-text');
  await until(() => page.evaluate(() => document.activeElement?.classList.contains('annot-text')), 'the focused text box');
  // A tool letter, Delete and Ctrl+Z act inside the box only.
  await page.keyboard.type('vé');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Control+z');
  assert.equal(await page.getAttribute('.annot-tools .on', 'data-tool'), 'text');
  await page.keyboard.type('Café');
  await page.keyboard.press('Enter');
  await until(async () => !(await page.$('.annot-text')), 'the box to close');
  await page.keyboard.press('Control+s');
  const { n, text } = await lastSave();
  const doc = JSON.parse(text);
  assert.equal(doc.shapes.length, 1);
  assert.equal(doc.shapes[0].t, 'text');
  assert.equal(n, Buffer.byteLength(text, 'utf8'));
  assert.equal(n, text.length + [...doc.shapes[0].text].filter((c) => c === 'é').length);
  await page.context().close();
});

test('leaving: the prompt, then a second Escape closes without saving', async () => {
  const page = await openEditor(capture('c-leave'), {});
  await tool(page, 'rect');
  await dragImage(page, [100, 100], [300, 250]);
  assert.equal(await status(page), 'Modifications non enregistrées');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.annot-status.warn');
  assert.equal(await status(page), 'Annotations non enregistrées.IgnorerEnregistrer et revenir');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.annot', { state: 'detached' });
  assert.equal(callsOf('save_annotated').length, 0);
  await page.context().close();
});

test('"Enregistrer et revenir" with a failing core stays open and shows the core\'s text as text', async () => {
  const page = await openEditor(capture('c-fail'), {
    on: {
      save_annotated: () => {
        throw `capture introuvable ${XSS}`;
      },
    },
  });
  await tool(page, 'ellipse');
  await dragImage(page, [100, 100], [300, 250]);
  await page.click('.annot-head .icon-btn[aria-label="Retour à la galerie"]');
  await page.click('text=Enregistrer et revenir');
  await until(async () => (await status(page)).includes('Erreur : capture introuvable'), 'the error');
  assert.ok((await status(page)).includes(XSS));
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.ok(await page.$('.annot'));
  await page.context().close();
});

test('reverting: "Non" changes nothing, "Oui" shows the plain image with an empty history', async () => {
  const doc = { shapes: [{ t: 'rect', x: 1, y: 1, w: 50, h: 50, color: '#ff3d86', sw: 4 }], crop: null };
  const page = await openEditor(capture('c-rev', { original: '/o/c-rev.png', annotations: doc }), {});
  assert.deepEqual(callsOf('capture_image').map((c) => c.args), [{ id: 'c-rev', original: true }]);
  await page.click("text=Revenir à l'original");
  assert.match(await page.textContent('.annot-side'), /Effacer toutes les annotations et revenir à l'image d'origine \?/);
  await page.click('.annot-pair >> text=Non');
  assert.ok(await page.$("text=Revenir à l'original"));
  assert.equal(callsOf('revert_capture').length, 0);
  await page.click("text=Revenir à l'original");
  await page.click('.annot-pair >> text=Oui');
  await until(async () => (await status(page)).includes("Image d'origine rétablie"), 'the revert');
  assert.deepEqual(callsOf('revert_capture').map((c) => c.args), [{ id: 'c-rev' }]);
  assert.deepEqual(callsOf('capture_image').at(-1).args, { id: 'c-rev', original: false });
  assert.equal(await page.isDisabled('.annot-head [title="Annuler (Ctrl+Z)"]'), true);
  assert.equal(await page.$("text=Revenir à l'original"), null);
  await page.context().close();
});

test('a locked capture: the badge, Ctrl+C does nothing, saving works', async () => {
  const page = await openEditor(capture('c-lock', { locked: true }), {});
  assert.equal((await page.textContent('.annot-locked')).trim(), 'Verrouillée');
  assert.equal(await page.$('.annot-head >> text=Copier'), null);
  await page.keyboard.press('Control+c');
  await page.keyboard.press('Control+s');
  await lastSave();
  assert.equal(callsOf('copy_png').length, 0);
  await page.context().close();
});

test('copying sends the PNG with the capture id and leaves the changes unsaved', async () => {
  const page = await openEditor(capture('c-copy'), {});
  await tool(page, 'num');
  await page.mouse.click(...(await at(page, 100, 100)));
  await page.keyboard.press('Control+c');
  // Like a save, a copy waits for the page to flatten and encode: Chromium runs the encoding
  // as an idle task, seconds later at times.
  const call = await until(() => callsOf('copy_png')[0], 'the copy', 20000);
  assert.deepEqual([...call.raw.subarray(0, 8)], PNG_SIGNATURE);
  assert.equal(call.headers['capture-id'], 'c-copy');
  await until(async () => (await status(page)).includes('Copié dans le presse-papier'), 'the copy status');
  assert.equal(await page.isDisabled('.annot .btn.primary'), false);
  await page.context().close();
});

test('a gesture the system cancels adds nothing', async () => {
  const page = await openEditor(capture('c-cancel'), {});
  await tool(page, 'rect');
  await page.mouse.move(...(await at(page, 100, 100)));
  await page.mouse.down();
  await page.mouse.move(...(await at(page, 300, 300)), { steps: 3 });
  await page.$eval('.annot canvas', (c) => c.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1, bubbles: true })));
  await page.mouse.up();
  assert.equal(await page.isDisabled('.annot-head [title="Annuler (Ctrl+Z)"]'), true);
  assert.equal(await status(page), 'Ctrl+Z annuler · Ctrl+S enregistrer · Ctrl+C copier');
  await page.context().close();
});

test('stored annotations of another form: the load error, and nothing is ever saved over them', async () => {
  const page = await openEditor(capture('c-bad', { original: '/o/b.png', annotations: { shapes: 'oops' } }), {});
  assert.equal(await page.textContent('.annot-error'), "Impossible d'ouvrir l'image : annotations illisibles");
  await page.keyboard.press('Control+s');
  await until(async () => (await status(page)).includes('Erreur : image non chargée'), 'the refused save');
  assert.equal(callsOf('save_annotated').length, 0);
  assert.equal(await page.isDisabled('.annot-head >> text=Copier'), true);
  // Back closes at once: nothing counts as changed.
  await page.keyboard.press('Escape');
  await page.waitForSelector('.annot', { state: 'detached' });
  await page.context().close();
});

test('an "open-editor" for another capture asks first, and "Ignorer" switches', async () => {
  const other = capture('c-other');
  fakeCore({ captures: [capture('c-first'), other] });
  const page = await openEditor(capture('c-first'), {});
  fakeCore({ captures: [capture('c-first'), other] });
  await tool(page, 'pen');
  await dragImage(page, [100, 100], [200, 150]);
  await page.sendEvent('open-editor', 'c-other');
  await page.waitForSelector('.annot-status.warn');
  assert.equal(await page.getAttribute('.annot', 'data-id'), 'c-first');
  await page.click('text=Ignorer');
  await page.waitForSelector('.annot[data-id="c-other"]');
  await page.context().close();
});

test('the side panel\'s buttons hold their labels inside their borders, in its 200 px', async () => {
  const record = capture('c-labels', { original: '/o/l.png', annotations: { shapes: [], crop: { x: 10, y: 20, w: 300, h: 200 } } });
  const page = await openEditor(record, {});
  await page.locator('.annot-side .btn', { hasText: 'Annuler le recadrage' }).waitFor();
  const seen = await page.locator('.annot-side .btn').evaluateAll((buttons) => {
    const side = document.querySelector('.annot-side');
    const sideBox = side.getBoundingClientRect();
    const sideStyle = getComputedStyle(side);
    const room = {
      left: sideBox.left + side.clientLeft + parseFloat(sideStyle.paddingLeft),
      right: sideBox.left + side.clientLeft + side.clientWidth - parseFloat(sideStyle.paddingRight),
    };
    return buttons.map((b) => {
      const style = getComputedStyle(b);
      const r = b.getBoundingClientRect();
      // Inside the border and the padding: where a label may stand.
      const inner = {
        left: r.left + b.clientLeft + parseFloat(style.paddingLeft),
        right: r.left + b.clientLeft + b.clientWidth - parseFloat(style.paddingRight),
        top: r.top + b.clientTop + parseFloat(style.paddingTop),
        bottom: r.top + b.clientTop + b.clientHeight - parseFloat(style.paddingBottom),
      };
      const range = document.createRange();
      range.selectNodeContents(b);
      const c = range.getBoundingClientRect();
      return { label: b.textContent, inner, content: { left: c.left, right: c.right, top: c.top, bottom: c.bottom }, button: { left: r.left, right: r.right }, room };
    });
  });
  assert.deepEqual(seen.map((s) => s.label), ['Annuler le recadrage', "Revenir à l'original"]);
  for (const s of seen) {
    const { inner, content, button, room } = s;
    const fits = content.left >= inner.left - 0.5 && content.right <= inner.right + 0.5 && content.top >= inner.top - 0.5 && content.bottom <= inner.bottom + 0.5;
    assert.ok(fits, `« ${s.label} » runs into its button's border: ${JSON.stringify(s)}`);
    assert.ok(button.left >= room.left - 0.5 && button.right <= room.right + 0.5, `« ${s.label} » leaves the panel: ${JSON.stringify(s)}`);
  }
  await page.context().close();
});
