// Runs the built pages in Debian's Chromium under the policy the program sends, with a fake core
// behind the bridge path: it records every command and answers from a table the test sets.
import { createHash, randomInt } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';

const ui = fileURLToPath(new URL('../..', import.meta.url));
const STYLE_PLACEHOLDER = '__TILORA_STYLE_NONCE__';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
const BROWSER_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--no-first-run',
  '--disable-component-update',
  '--disable-sync',
];

// The build of the test run (TILORA_PAGES_DIST), or a fresh one in a temporary folder.
function pagesDist() {
  const given = process.env.TILORA_PAGES_DIST;
  if (given && existsSync(join(given, 'index.html'))) return given;
  const out = mkdtempSync(join(tmpdir(), 'tilora-pages-'));
  execFileSync(process.execPath, [join(ui, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', out, '--emptyOutDir', '--logLevel', 'warn'], { cwd: ui });
  return out;
}

function scriptDigests(dist) {
  const assets = join(dist, 'assets');
  return readdirSync(assets)
    .filter((name) => name.endsWith('.js'))
    .map((name) => `'sha256-${createHash('sha256').update(readFileSync(join(assets, name))).digest('base64')}'`)
    .sort();
}

export async function startHarness() {
  // Debian's Chromium only: without it the page tests fail here, by name, rather than pass untried.
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install the chromium package (scripts/install-deps.sh --tests)`);
  const dist = pagesDist();
  const digests = scriptDigests(dist);
  const calls = [];
  let answer = () => null;

  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'POST' && url.pathname.startsWith('/__bridge/')) {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', async () => {
        const command = decodeURIComponent(url.pathname.slice('/__bridge/'.length));
        const body = Buffer.concat(chunks);
        const text = body.toString('utf8');
        if (command === '__bridge_ready') {
          res.writeHead(200, { 'Content-Type': 'application/json' }).end('null');
          return;
        }
        // A raw byte body is kept as it came, with the request's headers.
        const raw = (req.headers['content-type'] ?? '').startsWith('application/octet-stream');
        const args = raw || !text ? {} : JSON.parse(text);
        const call = raw ? { command, args, raw: body, headers: req.headers } : { command, args };
        calls.push(call);
        try {
          const reply = await answer(command, args, call);
          if (reply instanceof Uint8Array) {
            res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(Buffer.from(reply));
          } else {
            res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(reply ?? null));
          }
        } catch (error) {
          res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' }).end(String(error));
        }
      });
      return;
    }
    const path = url.pathname === '/' ? '/index.html' : url.pathname;
    const file = join(dist, path);
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end(`asset not found: ${path}`);
      return;
    }
    let body = readFileSync(file);
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) {
      const text = body.toString('utf8');
      const styleSources = ["'self'", "'unsafe-inline'"];
      const nonce = String(randomInt(1, 2 ** 47));
      if (text.includes(STYLE_PLACEHOLDER)) styleSources.push(`'nonce-${nonce}'`);
      body = Buffer.from(text.replaceAll(STYLE_PLACEHOLDER, nonce));
      headers['Content-Security-Policy'] = [
        "default-src 'self'",
        "img-src 'self' asset: data: blob:",
        `style-src ${styleSources.join(' ')}`,
        `script-src 'self' ${digests.join(' ')}`,
      ].join('; ');
    }
    res.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: BROWSER_FLAGS });

  return {
    calls,
    setAnswer(fn) {
      answer = fn;
    },
    // Opens one page with the bridge's start-up object in place, as the desktop program does.
    // `timezoneId` and `locale` pin the page's calendar and date formatting when a test needs them.
    async open(shell, { deviceScaleFactor = 1, width = 960, height = 540, colorScheme = 'dark', reducedMotion = 'no-preference', timezoneId, locale, beforeLoad } = {}) {
      const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor, colorScheme, reducedMotion, timezoneId, locale });
      const page = await context.newPage();
      const problems = [];
      page.on('console', (m) => {
        if (/Content Security Policy|Refused/i.test(m.text())) problems.push(m.text());
      });
      page.on('pageerror', (e) => problems.push(String(e)));
      await page.addInitScript(() => {
        window.__TILORA__ = { key: 'test-key', setReceiver: (r) => (window.__tiloraReceiver = r) };
      });
      if (beforeLoad) await beforeLoad(page);
      await page.goto(`${origin}/${shell}`);
      await page.waitForFunction(() => window.__tiloraReceiver !== undefined);
      page.problems = problems;
      page.sendEvent = (name, payload) =>
        page.evaluate(([n, p]) => window.__tiloraReceiver.event(n, JSON.stringify(p)), [name, payload]);
      return page;
    },
    callsOf(command) {
      return calls.filter((c) => c.command === command);
    },
    async waitForCall(command, timeout = 5000) {
      const until = Date.now() + timeout;
      for (;;) {
        const found = calls.find((c) => c.command === command);
        if (found) return found;
        if (Date.now() > until) throw new Error(`no call of ${command}; calls: ${calls.map((c) => c.command).join(', ')}`);
        await new Promise((r) => setTimeout(r, 10));
      }
    },
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// A frame in the `overlay_frame` format: each pixel's red and green hold its x and y (mod 256).
export function syntheticFrame(width, height) {
  const bytes = new Uint8Array(8 + width * height * 4);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = 8 + (y * width + x) * 4;
      bytes[at] = x & 255;
      bytes[at + 1] = y & 255;
      bytes[at + 2] = 200;
      bytes[at + 3] = 255;
    }
  }
  return bytes;
}

// One harness for a test file: started before its tests and closed after them; before each test
// its record of calls is emptied and every command answers null again. The object returned stands
// for the harness once it has started.
export function useHarness() {
  const harness = {};
  before(async () => {
    Object.assign(harness, await startHarness());
  });
  after(() => harness.close?.());
  beforeEach(() => {
    harness.calls.length = 0;
    harness.setAnswer(() => null);
  });
  return harness;
}

// Whether the element really shows, whole: it is rendered, not invisible, not inside a
// transparent ancestor, and its box lies inside the viewport and inside the padding box of every
// ancestor that clips its overflow in that direction (only those that clip it: a positioned
// element escapes the clipping of the boxes below its containing block). Playwright's isVisible
// only asks for a non-empty box, so a text wrapped out of sight under `overflow: hidden` passes it.
export function showsWhole(locator) {
  return locator.evaluate((element) => {
    const SLACK = 0.5;
    const style = getComputedStyle(element);
    if (element.getClientRects().length === 0 || style.visibility !== 'visible') return false;
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return false;
    const across = (clip) => box.left >= clip.left - SLACK && box.right <= clip.right + SLACK;
    const down = (clip) => box.top >= clip.top - SLACK && box.bottom <= clip.bottom + SLACK;
    const viewport = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    if (!across(viewport) || !down(viewport)) return false;
    let position = style.position;
    for (let e = element.parentElement; e && position !== 'fixed'; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.opacity === '0') return false;
      const containing = s.position !== 'static' || s.transform !== 'none';
      if (position === 'absolute' && !containing) continue;
      const r = e.getBoundingClientRect();
      const clip = {
        left: r.left + e.clientLeft,
        top: r.top + e.clientTop,
        right: r.left + e.clientLeft + e.clientWidth,
        bottom: r.top + e.clientTop + e.clientHeight,
      };
      if (s.overflowX !== 'visible' && !across(clip)) return false;
      if (s.overflowY !== 'visible' && !down(clip)) return false;
      position = s.position;
    }
    return true;
  });
}

// The box of an element's own content (its text and inline pieces), which may overflow the
// element itself, as { left, top, right, bottom }.
export function contentBox(locator) {
  return locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const r = range.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
}

// Polls `check` until it gives a true value, which it returns; fails naming `what` after `timeout`.
export async function until(check, what, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`still waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
