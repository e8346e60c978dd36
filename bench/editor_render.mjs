// The annotation editor in Chromium, as a second figure next to the WebKitGTK one of
// bench/editor_render_bench.cpp: the same probe (bench/editor_probe.js) and document
// (bench/editor_document.json, 50 shapes of which 10 blur), the built pages under their policy
// with the page tests' fake core serving the 3840 × 2160 desktop picture that the build draws
// (build/fixtures, or the folder TILORA_FIXTURES names). Run from the repository after the
// build and `cd ui && npm run build`:
//   node bench/editor_render.mjs
// Also reports the history's size after 200 pen strokes of 100 points each, from the
// editor's own rules.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startHarness } from '../ui/tests/browser/harness.js';
import * as E from '../ui/gallery/editor/annotation/editor-state.js';

const probe = fileURLToPath(new URL('./editor_probe.js', import.meta.url));
const fixtures = process.env.TILORA_FIXTURES ?? fileURLToPath(new URL('../build/fixtures', import.meta.url));
const image = readFileSync(`${fixtures}/desktop-3840x2160.png`);
const doc = JSON.parse(readFileSync(new URL('./editor_document.json', import.meta.url), 'utf8'));
const record = {
  id: 'bench', path: '/tmp/bench.png', thumb: '/tmp/bench-thumb.png', created: '2026-05-20T09:00:00+02:00',
  width: 3840, height: 2160, mode: 'screen', pinned: false, locked: false, hidden: false, bytes: image.length,
  original: '/tmp/originals/bench.png', annotations: doc, rev: 1,
};

let report = null;
const harness = await startHarness();
harness.setAnswer((command, args) => {
  switch (command) {
    case 'list_captures':
      return [record];
    case 'get_settings':
      return { theme: 'dark', checkUpdates: false };
    case 'shortcut_errors':
      return [];
    case 'undeleted_status':
      return { stuck: [], waiting: 0 };
    case 'capture_image':
      return new Uint8Array(image);
    case 'bench_report':
      if (args.phase === 'editor') report = args;
      return null;
    default:
      return null;
  }
});
const page = await harness.open('index.html', { width: 1100, height: 720, beforeLoad: (p) => p.addInitScript({ path: probe }) });
if (process.env.BENCH_DEBUG) page.on('console', (m) => console.error(m.text()));
page.on('pageerror', (e) => console.error(String(e)));
await page.waitForSelector('.tile');
await page.sendEvent('open-editor', 'bench');
while (!report) await new Promise((r) => setTimeout(r, 20));
const f = (v) => v.toFixed(1);
console.log(`editor, 3840 × 2160, 50 shapes (10 blur), Chromium, view ${report.view.join(' × ')} at dpr ${report.dpr}`);
console.log(`open: mount → first painted frame ${f(report.open.total)} ms, of which capture_image ${f(report.open.imageRequest)} ms`);
for (const [name, s] of [['renderView per move', report.moves], ['same, with a 1-px read-back', report.movesReadBack]]) {
  console.log(`${name}: median ${f(s.median)} ms, p95 ${f(s.p95)} ms, max ${f(s.max)} ms`);
}
const s = report.save;
console.log(`save: Ctrl+S → reply ${f(s.total)} ms = flatten draw ${f(s.flattenDraw)} ms + PNG encode ${f(s.encode)} ms (${(s.pngBytes / 1e6).toFixed(2)} MB) + request ${f(s.request)} ms (fake core)`);
await harness.close();

// History after 200 pen strokes of 100 points, at the view scale of a 3840 × 2160 image in a
// 1100 × 720 window (fractional coordinates, as pointer positions divided by the scale give).
let st = E.resetHistory(E.imageLoaded(E.initialState({ id: 'b' }), 3840, 2160), { shapes: [], crop: null });
st = { ...st, tool: 'pen', viewScale: 0.2114583 };
for (let k = 0; k < 200; k++) {
  st = E.pointerDown(st, { x: (10 + k) / st.viewScale, y: 10 / st.viewScale }).state;
  for (let i = 1; i < 100; i++) st = E.pointerMove(st, { x: (10 + k + i * 1.3) / st.viewScale, y: (10 + i * 0.7 + k * 0.1) / st.viewScale });
  st = E.pointerUp(st);
}
const chars = st.history.reduce((n, t) => n + t.length, 0);
console.log(`history after 200 pen strokes of 100 points: ${st.history.length} entries, ${(chars / 1e6).toFixed(1)} M characters (about ${((chars * 2) / 1e6).toFixed(0)} MB as UTF-16 strings, ${(chars / 1e6).toFixed(0)} MB as one-byte strings); last entry ${(st.history.at(-1).length / 1e3).toFixed(0)} k characters`);
