// The gallery page at library scale in Chromium, as a second figure next to the WebKitGTK one
// of bench/gallery_render_bench.cpp: the same probe (bench/gallery_probe.js), the same library
// shape, the built pages under their policy with the page tests' fake core. Run from the
// repository after `cd ui && npm run build`:
//   node bench/gallery_render.mjs [captures]
// Thumbnails (asset: addresses, which Chromium cannot load) are answered with the logo PNG, so
// each one the page asks for is counted.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startHarness } from '../ui/tests/browser/harness.js';

const count = Number(process.argv[2] ?? 10_000);
const RELOADS = 10;
const probe = fileURLToPath(new URL('./gallery_probe.js', import.meta.url));
const thumbnail = readFileSync(new URL('../ui/shared/logo.png', import.meta.url));
const MODES = ['zone', 'window', 'screen', 'all', 'repeat', 'delay'];
const folder = '/home/bench/.local/share/tilora/captures';

function localRfc3339(ms) {
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  const offset = -d.getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}${sign}${pad(Math.floor(Math.abs(offset) / 60))}:${pad(Math.abs(offset) % 60)}`;
}

// The same records as the WebKitGTK bench: one an hour back from ten minutes ago, mixed flags.
function capture(id, created, i) {
  const hidden = i % 13 === 5;
  return {
    id,
    path: `${folder}/${id}.png`,
    thumb: `${folder}/thumbs/${id}.png`,
    created: localRfc3339(created),
    width: 1200 + (i % 700),
    height: 1080,
    mode: MODES[i % 6],
    pinned: i % 7 === 3,
    locked: hidden || i % 11 === 6,
    hidden,
    bytes: 150_000 + (i % 100) * 1000,
    rev: 0,
  };
}

const now = Date.now();
let captures = Array.from({ length: count }, (_, i) => capture(`cap-${String(i).padStart(5, '0')}`, now - 600_000 - i * 3_600_000, i));
const reports = [];
let thumbRequests = 0;

const harness = await startHarness();
harness.setAnswer((command, args) => {
  switch (command) {
    case 'list_captures':
      return captures;
    case 'get_settings':
      return { theme: 'dark', helperStyle: 'palette', shortcuts: {}, checkUpdates: false };
    case 'shortcut_errors':
      return [];
    case 'undeleted_status':
      return { stuck: [], waiting: 0 };
    case 'bench_report':
      // The probe waits for this answer before it scrolls: the count is the one of its stage.
      reports.push({ ...args, requests: thumbRequests });
      return null;
    default:
      return null;
  }
});

async function nextReport(phase) {
  for (;;) {
    const found = reports.find((r) => r.phase === phase && !r.taken);
    if (found) {
      found.taken = true;
      return found;
    }
    await new Promise((r) => setTimeout(r, 10));
  }
}

const page = await harness.open('index.html', {
  width: 1100,
  height: 720,
  beforeLoad: async (p) => {
    await p.addInitScript({ path: probe });
    await p.route(/^asset:/, (route) => {
      thumbRequests++;
      return route.fulfill({ status: 200, contentType: 'image/png', body: thumbnail });
    });
  },
});

const version = page.context().browser().version();
const cold = await nextReport('cold');
const thumbs = [await nextReport('thumbs'), await nextReport('thumbs'), await nextReport('thumbs')];
await nextReport('scroll');
const reloads = [];
for (let k = 0; k < RELOADS; k++) {
  captures = [capture(`new-${k}`, Date.now(), 0), ...captures];
  await page.sendEvent('captures-changed', null);
  reloads.push(await nextReport('reload'));
}
await harness.close();

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const fmt = (x) => x.toFixed(0);
console.log(`gallery, ${count} captures, Chromium ${version} (list reply ${(cold.bytes / 1e6).toFixed(1)} MB)`);
console.log(`cold start: reply headers → first screen drawn ${fmt(cold.drawnAt - cold.headersAt)} ms (goal < 500 ms)`);
console.log(`  body transfer ${fmt(cold.bodyAt - cold.headersAt)} ms, then parse, build and first frame ${fmt(cold.drawnAt - cold.bodyAt)} ms`);
const total = reloads.map((r) => r.drawnAt - r.headersAt);
const build = reloads.map((r) => r.drawnAt - r.bodyAt);
console.log(`reload after captures-changed (${RELOADS} runs): reply headers → new tile drawn median ${fmt(median(total))} ms, max ${fmt(Math.max(...total))} ms; parse, build and frame median ${fmt(median(build))} ms`);
// The gaps of over 12 ms of each reload ([start after the request, length] in ms), to see which
// step holds the thread.
if (process.env.TILORA_BENCH_VERBOSE) for (const r of reloads) console.log(`  ${JSON.stringify(r)}`);
const longest = reloads.map((r) => r.longestTask).sort((a, b) => a - b);
console.log(`  longest task on the page's thread during a reload (from its request to 1 s after its frame): median ${fmt(longest[longest.length >> 1])} ms, max ${fmt(longest.at(-1))} ms (goal < 50 ms)`);
console.log('thumbnails, at each stage: requested in all, loaded in the document, tiles on screen, tiles in the document');
for (const t of thumbs) console.log(`  ${t.stage}: ${t.requests} requested, ${t.loaded} loaded, ${t.onScreen} on screen, ${t.tiles} tiles`);
