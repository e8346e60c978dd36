// How long the gallery's settings panel takes to open over a library of 10,000 captures, in
// Chromium through the page tests' harness and fake core. Run from the repository after
// `cd ui && npm run build`:
//   node bench/settings_open.mjs [captures] [runs]
// Each run clicks "Réglages" in the page and times, inside the page, from the click to the
// frame after the one in which the first tab's content first appears: the settings and the
// shortcut errors have come back and the tab is drawn. Escape closes the panel between runs.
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

const times = [];
for (let k = 0; k < runs; k++) {
  const ms = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const button = [...document.querySelectorAll('.tools button')].find((b) => b.textContent.includes('Réglages'));
        const start = performance.now();
        button.click();
        const frame = () => {
          if (!document.querySelector('.settings-panel .content .card')) return requestAnimationFrame(frame);
          requestAnimationFrame(() => resolve(performance.now() - start));
        };
        requestAnimationFrame(frame);
      }),
  );
  times.push(ms);
  await page.keyboard.press('Escape');
  await page.locator('.settings-panel').waitFor({ state: 'detached' });
  await page.waitForTimeout(300);
}
const version = page.context().browser().version();
await harness.close();
const sorted = [...times].sort((a, b) => a - b);
console.log(`settings panel over ${count} captures, Chromium ${version}, ${runs} openings`);
console.log(`click → first tab drawn: median ${sorted[runs >> 1].toFixed(0)} ms, best ${sorted[0].toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms (goal < 150 ms)`);
