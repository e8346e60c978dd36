// The three small pages in a real browser engine, under their policy, with a fake core.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { showsWhole, syntheticFrame, useHarness } from './harness.js';

const harness = useHarness();

const capture = {
  id: 'c1',
  path: '/tmp/c1.png',
  thumb: '/tmp/thumbs/c1.png',
  created: '2026-12-13T09:00:00+01:00',
  width: 800,
  height: 600,
  mode: 'zone',
  pinned: false,
  locked: false,
  hidden: false,
  bytes: 1000,
  rev: 0,
};

describe('overlay', () => {
  // frameScale: frame pixels per CSS pixel; the ratio unless the frame does not fit the canvas.
  async function openOverlay(deviceScaleFactor, width, height, frameScale = deviceScaleFactor) {
    const frame = syntheticFrame(Math.round(width * frameScale), Math.round(height * frameScale));
    harness.setAnswer((command) => (command === 'overlay_frame' ? frame : null));
    const page = await harness.open('overlay.html', { deviceScaleFactor, width, height });
    await page.sendEvent('overlay-start', { size: 120, zoom: 8 });
    await harness.waitForCall('overlay_ready');
    return page;
  }

  const canvasPixel = (page, x, y) =>
    page.evaluate(([px, py]) => {
      const c = document.getElementById('c');
      const [r, g, b] = c.getContext('2d').getImageData(px, py, 1, 1).data;
      return { w: c.width, h: c.height, r, g, b };
    }, [x, y]);

  // The frame that fits the canvas goes in as it is; the one twice as large is scaled down.
  for (const [ratio, frameScale, expected] of [
    [1, 1, { x: 100, y: 50, width: 201, height: 51 }],
    [1.5, 1.5, { x: 150, y: 75, width: 302, height: 77 }],
    [1, 2, { x: 200, y: 100, width: 402, height: 102 }],
  ]) {
    test(`draws the frame before it is ready and commits frame pixels at a ratio of ${ratio}, frame ×${frameScale}`, async () => {
      const page = await openOverlay(ratio, 640, 360, frameScale);
      const drawn = await canvasPixel(page, 40, 30);
      assert.equal(drawn.w, Math.round(640 * ratio));
      assert.equal(drawn.h, Math.round(360 * ratio));
      // Dimmed by .45: the blue channel of 200 drops to about 110, and the red one (the frame's
      // x) shows which frame pixel landed there.
      assert.ok(drawn.b > 95 && drawn.b < 125, JSON.stringify(drawn));
      const red = ((40 * frameScale) / ratio) * 0.55;
      assert.ok(Math.abs(drawn.r - red) <= 3, `red ${drawn.r}, expected about ${red}`);

      // The loupe, drawn from the decoded frame, shows it undimmed beside the pointer (its
      // centre is 84 px right of and below the pointer).
      await page.mouse.move(100, 50);
      await page.waitForFunction(([x, y]) => {
        const c = document.getElementById('c');
        return c.getContext('2d').getImageData(x, y, 1, 1).data[2] > 180;
      }, [Math.round(194 * ratio), Math.round(144 * ratio)]);

      await page.mouse.down();
      await page.mouse.move(200, 80);
      await page.mouse.move(301, 101);
      await page.mouse.up();
      const commit = await harness.waitForCall('overlay_commit');
      assert.deepEqual(commit.args, expected);
      assert.deepEqual(page.problems, []);
    });
  }

  test('a too small drag commits nothing; Escape and the right button cancel', async () => {
    const page = await openOverlay(1, 640, 360);
    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(200, 103);
    await page.mouse.up();
    assert.equal(await showsWhole(page.locator('#hint')), true);
    await page.keyboard.press('Escape');
    await harness.waitForCall('overlay_cancel');
    assert.equal(harness.calls.filter((c) => c.command === 'overlay_commit').length, 0);

    harness.calls.length = 0;
    await page.mouse.move(300, 200);
    await page.mouse.down();
    await page.mouse.move(400, 250);
    await page.mouse.down({ button: 'right' });
    await harness.waitForCall('overlay_cancel');
  });

  test('a refused frame makes the page cancel by itself', async () => {
    harness.setAnswer((command) => {
      if (command === 'overlay_frame') throw 'aucune sélection en cours';
      return null;
    });
    const page = await harness.open('overlay.html');
    await page.sendEvent('overlay-start', null);
    await harness.waitForCall('overlay_cancel');
    assert.equal(harness.calls.some((c) => c.command === 'overlay_ready'), false);
  });
});

describe('toast', () => {
  async function openToast(payload, reducedMotion = 'no-preference') {
    const page = await harness.open('toast.html', {
      width: 360,
      height: 112,
      reducedMotion,
      // A paused page clock: time moves only when the test says so.
      beforeLoad: async (p) => {
        await p.clock.install({ time: new Date('2026-12-13T09:00:00Z') });
        await p.clock.pauseAt(new Date('2026-12-13T09:00:01Z'));
      },
    });
    await page.sendEvent('toast-show', payload);
    await page.locator('.toast').waitFor();
    return page;
  }
  const hides = () => harness.calls.filter((c) => c.command === 'plugin:window|hide').length;

  test('shows the card texts and hides after 4000 ms', async () => {
    const page = await openToast({ capture, count: 1, copied: false });
    assert.equal(await page.locator('.toast b').textContent(), 'Capture ajoutée');
    assert.deepEqual(await page.locator('.sub').allTextContents(), [
      'Zone · 800 × 600',
      '1re capture dans la galerie',
    ]);
    assert.equal(await page.locator('.acts button').first().textContent(), ' Copier');
    const duration = await page.locator('.bar').evaluate((e) => getComputedStyle(e).animationDuration);
    assert.equal(duration, '4s');
    await page.clock.runFor(3990);
    assert.equal(hides(), 0);
    await page.clock.runFor(20);
    await harness.waitForCall('plugin:window|hide');
    assert.deepEqual(page.problems, []);
  });

  test('pauses under the pointer and leaves at least 1500 ms after it goes', async () => {
    const page = await openToast({ capture, count: 12, copied: true });
    assert.equal(await page.locator('.acts button.done').textContent(), ' Copiée');
    await page.clock.runFor(3000);
    await page.mouse.move(180, 56);
    assert.equal(await page.locator('.toast.paused').count(), 1);
    const state = await page.locator('.bar').evaluate((e) => getComputedStyle(e).animationPlayState);
    assert.equal(state, 'paused');
    await page.clock.runFor(200);
    await page.mouse.move(500, 500);
    await page.clock.runFor(1400);
    assert.equal(hides(), 0);
    await page.clock.runFor(200);
    await harness.waitForCall('plugin:window|hide');
  });

  test('with reduced motion nothing slides or shrinks, and the window still hides at 4000 ms', async () => {
    const page = await openToast({ capture: { ...capture, mode: 'other' }, count: 0, copied: false }, 'reduce');
    const names = await page.evaluate(() =>
      ['.toast', '.bar'].map((s) => getComputedStyle(document.querySelector(s)).animationName),
    );
    assert.deepEqual(names, ['none', 'none']);
    assert.deepEqual(await page.locator('.sub').allTextContents(), [
      ' · 800 × 600',
      '0e capture dans la galerie',
    ]);
    await page.clock.runFor(4000);
    await harness.waitForCall('plugin:window|hide');
  });

  test('copy, annotate and a click on the card call their commands', async () => {
    const page = await openToast({ capture, count: 2, copied: false });
    await page.locator('.acts button').first().click();
    await page.locator('.acts button.done').waitFor();
    await page.locator('.acts button').nth(1).click();
    await page.locator('.toast').click({ position: { x: 200, y: 20 } });
    const commands = () => harness.calls.map((c) => [c.command, c.args]).filter(([c]) => c !== 'get_settings');
    // The calls of the last clicks may still be on their way when click() returns.
    for (const until = Date.now() + 5000; commands().length < 5 && Date.now() < until; ) {
      await new Promise((r) => setTimeout(r, 10));
    }
    assert.deepEqual(commands(), [
      ['copy_capture', { id: 'c1' }],
      ['annotate_capture', { id: 'c1' }],
      ['plugin:window|hide', {}],
      ['show_gallery', {}],
      ['plugin:window|hide', {}],
    ]);
  });
});

describe('helper', () => {
  test('the wheel has six spokes at six distinct places and number keys choose', async () => {
    harness.setAnswer((command) => (command === 'get_settings' ? { theme: 'dark', helperStyle: 'palette' } : null));
    const page = await harness.open('helper.html', { width: 240, height: 240 });
    await page.locator('.palette').waitFor();
    await page.sendEvent('helper-show', 'wheel');
    await page.locator('.wheel').waitFor();
    const centres = await page.locator('.spoke').evaluateAll((spokes) =>
      spokes.map((s) => {
        const r = s.getBoundingClientRect();
        return `${Math.round(r.x + r.width / 2)},${Math.round(r.y + r.height / 2)}`;
      }),
    );
    assert.equal(new Set(centres).size, 6, centres.join(' '));
    assert.equal(await page.locator('.spoke.on').getAttribute('title'), '3. Zone');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('.center').textContent(), 'Répéter');
    await page.keyboard.press('4');
    const call = await harness.waitForCall('start_capture');
    assert.deepEqual(call.args, { mode: 'repeat' });
    assert.deepEqual(page.problems, []);
  });
});

describe('helper palette', () => {
  test('arrows, hover then Enter, Escape, and the zone item highlighted at every opening', async () => {
    harness.setAnswer((command) => (command === 'get_settings' ? { theme: 'dark', helperStyle: 'palette' } : null));
    const page = await harness.open('helper.html', { width: 320, height: 214 });
    await page.sendEvent('helper-show', 'palette');
    const on = () => page.locator('.opt.on').textContent();
    assert.equal(await on(), '3 Zone');
    await page.keyboard.press('ArrowDown');
    assert.equal(await on(), '6 Tous');
    await page.sendEvent('helper-show', 'palette');
    assert.equal(await on(), '3 Zone');
    await page.locator('.opt').nth(1).hover();
    assert.equal(await on(), '2 Fenêtre');
    await page.keyboard.press('Enter');
    assert.deepEqual((await harness.waitForCall('start_capture')).args, { mode: 'window' });
    assert.equal(harness.calls.filter((c) => c.command === 'start_capture').length, 1);
    await page.keyboard.press('Escape');
    await harness.waitForCall('plugin:window|hide');
    assert.equal(await page.locator('.ft').textContent(), 'Flèches + Entrée, ou touches 1 à 6');
  });
});

describe('theme', () => {
  const bg = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

  test('follows data-theme and the colour-scheme preference', async () => {
    let theme = 'system';
    harness.setAnswer((command) => (command === 'get_settings' ? { theme, helperStyle: 'palette' } : null));
    const page = await harness.open('helper.html', { colorScheme: 'light' });
    const root = () => page.evaluate(() => getComputedStyle(document.querySelector('.palette')).backgroundColor);
    await page.locator('.palette').waitFor();
    assert.equal(await root(), 'rgb(255, 255, 255)');
    theme = 'dark';
    await page.sendEvent('settings-changed', null);
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.equal(await root(), 'rgb(21, 26, 43)');
    await page.emulateMedia({ colorScheme: 'dark' });
    theme = 'light';
    await page.sendEvent('settings-changed', null);
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assert.equal(await root(), 'rgb(255, 255, 255)');
    theme = 'system';
    await page.sendEvent('settings-changed', null);
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));
    assert.equal(await root(), 'rgb(21, 26, 43)');
    // The body itself stays transparent in the popup windows.
    assert.equal(await bg(page), 'rgba(0, 0, 0, 0)');
  });
});
