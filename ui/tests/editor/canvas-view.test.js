// The view's layers, with a stand-in for the canvas: which draws make them, and when.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as E from '../../gallery/editor/annotation/editor-state.js';

// Canvases that take every drawing call and draw nothing; tasks and frames run when asked.
function fakeCanvas(width, height) {
  const ctx = new Proxy({}, { get: (target, name) => (name in target ? target[name] : () => {}), set: (target, name, value) => ((target[name] = value), true) });
  return { width, height, isConnected: true, style: {}, getContext: () => ctx };
}
const queued = [];
globalThis.window = { devicePixelRatio: 1 };
globalThis.document = { createElement: () => fakeCanvas(0, 0) };
globalThis.OffscreenCanvas = class {
  constructor(width, height) {
    Object.assign(this, fakeCanvas(width, height));
  }
};
globalThis.requestAnimationFrame = (step) => queued.push(step);
globalThis.setTimeout = (step) => queued.push(step);
const runQueued = () => {
  while (queued.length) queued.shift()();
};
const { createView, renderView } = await import('../../gallery/editor/annotation/canvas-view.js');

test('layers are made for the size the view settled on, however soon it was drawn again', () => {
  const image = { source: {}, W: 1920, H: 1080 };
  const state = (viewScale) => ({ ...E.resetHistory(E.imageLoaded(E.initialState({ id: 'c1' }), 1920, 1080), { shapes: [], crop: null }), viewScale });
  const canvas = fakeCanvas(960, 540);
  const view = createView();
  renderView(canvas, image, state(0.5), view);
  // Fitted again before the first layer was made: the earlier making must give way.
  canvas.width = 1440;
  canvas.height = 810;
  renderView(canvas, image, state(0.75), view);
  runQueued();
  assert.ok(view.base && view.drawn, 'both layers made with no input');
  assert.deepEqual([view.base.w, view.base.h, view.drawn.layer.width, view.drawn.layer.height], [1440, 810, 1440, 810]);
});
