// How long the gallery's settings panel takes to open over a library of 10,000 captures, in
// Chromium through the page tests' harness and fake core. Run from the repository after
// `cd ui && npm run build`:
//   node bench/settings_open.mjs [captures] [runs]
// Each run clicks "Réglages" in the page and times, inside the page, from the click to the
// frame after the one in which the first tab's content first appears: the settings and the
// shortcut errors have come back and the tab is drawn. Escape closes the panel between runs.
// The time is also split at the requests leaving and the replies arriving, since the replies
// come from the harness's server, not from the program's core.
import { startHarness } from '../ui/tests/browser/harness.js';

const count = Number(process.argv[2] ?? 10_000);
const runs = Number(process.argv[3] ?? 15);
const MODES = ['zone', 'window', 'screen', 'all', 'repeat', 'delay'];
const folder = '/home/bench/Images/Tilora';
const now = Date.now();
const captures = Array.from({ length: count }, (_, i) => {
  const id = `cap-${String(i).padStart(5, '0')}`;
  const hidden = i % 13 === 5;
  return {
    id,
    path: `${folder}/${id}.png`,
    thumb: `${folder}/thumbs/${id}.png`,
    created: new Date(now - 600_000 - i * 3_600_000).toISOString().replace('Z', '+00:00'),
    width: 1200,
    height: 1080,
    mode: MODES[i % 6],
    pinned: i % 7 === 3,
    locked: hidden || i % 11 === 6,
    hidden,
    bytes: 150_000,
    rev: 0,
  };
});
const settings = {
  theme: 'dark',
  helperStyle: 'palette',
  shortcuts: { gallery: 'Ctrl+Alt+G', helper: 'Ctrl+Alt+Space', repeat: 'Ctrl+Alt+R', screen: 'Ctrl+Alt+W', window: 'Ctrl+Alt+A', zone: 'Ctrl+Alt+S' },
  delaySeconds: 3,
  copyAfterCapture: false,
  notifyAfterCapture: true,
  launchAtStartup: false,
  capturesDir: null,
  checkUpdates: false,
  loupeSize: 120,
  loupeZoom: 8,
  cleanupDays: 0,
  defaultCapturesDir: folder,
  capturesDirAvailable: true,
  pendingCount: 0,
  captureCount: count,
};

const harness = await startHarness();
harness.setAnswer((command) => {
  switch (command) {
    case 'list_captures':
      return captures;
    case 'get_settings':
      return settings;
    case 'shortcut_errors':
      return [];
    case 'undeleted_status':
      return { stuck: [], waiting: 0 };
    default:
      return null;
  }
});
const page = await harness.open('index.html', { width: 1100, height: 720 });
await page.route(/^asset:/, (route) => route.fulfill({ status: 404 }));
await page.locator('.tile').first().waitFor({ timeout: 60_000 });
await page.waitForTimeout(3000);

// Per run, in ms from the click: both requests sent, both replies in, first tab drawn.
const runsOut = [];
for (let k = 0; k < runs; k++) {
  const run = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const realFetch = window.fetch;
        const marks = { sent: 0, replied: 0 };
        const start = performance.now();
        window.fetch = (input, init) => {
          const name = String(input).split('/').pop();
          const reply = realFetch(input, init);
          if (name === 'get_settings' || name === 'shortcut_errors') {
            marks.sent = Math.max(marks.sent, performance.now() - start);
            reply.then(() => (marks.replied = Math.max(marks.replied, performance.now() - start)));
          }
          return reply;
        };
        const button = [...document.querySelectorAll('.tools button')].find((b) => b.textContent.includes('Réglages'));
        button.click();
        const frame = () => {
          if (!document.querySelector('.settings-panel .content .card')) return requestAnimationFrame(frame);
          requestAnimationFrame(() => {
            window.fetch = realFetch;
            resolve({ ...marks, drawn: performance.now() - start });
          });
        };
        requestAnimationFrame(frame);
      }),
  );
  runsOut.push(run);
  await page.keyboard.press('Escape');
  await page.locator('.settings-panel').waitFor({ state: 'detached' });
  await page.waitForTimeout(300);
}
const version = page.context().browser().version();
await harness.close();
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const column = (key) => runsOut.map((r) => r[key]);
const drawn = column('drawn');
const own = runsOut.map((r) => r.sent + (r.drawn - r.replied));
console.log(`settings panel over ${count} captures, Chromium ${version}, ${runs} openings`);
console.log(`click → first tab drawn: median ${median(drawn).toFixed(0)} ms, best ${Math.min(...drawn).toFixed(0)} ms, worst ${Math.max(...drawn).toFixed(0)} ms (goal < 150 ms)`);
console.log(`  click → both requests sent: median ${median(column('sent')).toFixed(0)} ms`);
console.log(`  requests sent → both replies in (the test server): median ${median(runsOut.map((r) => r.replied - r.sent)).toFixed(0)} ms`);
console.log(`  replies in → first tab drawn: median ${median(runsOut.map((r) => r.drawn - r.replied)).toFixed(0)} ms`);
console.log(`  the page's own share (all but the wait for replies): median ${median(own).toFixed(0)} ms`);
console.log(`load average during the run: ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')}`);
