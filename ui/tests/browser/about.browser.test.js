// The update checker's views, the "Réglages" dot and the About tab (layout, help) in a real
// browser engine with a fake core answering the updater's calls.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { until, useHarness } from './harness.js';

const ZONE = 'Europe/Zurich';
const MB = 1024 * 1024;
const SETTINGS = {
  theme: 'dark',
  helperStyle: 'palette',
  shortcuts: { helper: 'Ctrl+Alt+Space', zone: 'Ctrl+Alt+S', window: '', screen: '', all: '', repeat: '', delay: '', gallery: '' },
  delaySeconds: 3,
  copyAfterCapture: true,
  notifyAfterCapture: true,
  launchAtStartup: false,
  capturesDir: '/home/ana/Images/Tilora',
  checkUpdates: true,
  loupeSize: 120,
  loupeZoom: 8,
  cleanupDays: 0,
};
const OFFER = { rid: 7, version: '0.2.0', date: '2026-03-05', body: '- <b>Plus</b> rapide\n* Corrections\n\n-' };

const harness = useHarness();

// The fake core; `update` answers the updater's calls (a function may throw or hold).
function fakeCore({ settings = SETTINGS, check = () => OFFER, download, install = () => null } = {}) {
  harness.setAnswer((command, args) => {
    switch (command) {
      case 'list_captures':
        return [];
      case 'get_settings':
        return settings;
      case 'shortcut_errors':
        return [];
      case 'undeleted_status':
        return { stuck: [], waiting: 0 };
      case 'plugin:app|version':
        return '0.1.2';
      case 'plugin:updater|check':
        return check(args);
      case 'plugin:updater|download':
        return download(args);
      case 'plugin:updater|install':
        return install(args);
      case 'plugin:process|restart':
        return new Promise(() => {});
      default:
        return null;
    }
  });
}

async function openGallery({ width = 1100, height = 800 } = {}) {
  const page = await harness.open('index.html', { width, height, timezoneId: ZONE, locale: 'fr-CH' });
  await page.locator('.app').waitFor();
  await harness.waitForCall('undeleted_status');
  return page;
}

async function openAbout(page) {
  await page.locator('.side .about, button.about').first().click();
  await page.locator('.about-tab').waitFor();
}

const panelText = (page) => page.locator('.upd-panel').evaluate((e) => e.innerText.replace(/\s+/g, ' ').trim());
const phase = (page) => page.locator('.upd-panel').getAttribute('data-phase');

// The settings panel asks for a check when it shows the About tab; without that, the button.
async function checkNow(page) {
  try {
    await until(async () => ['error', 'uptodate', 'available'].includes(await phase(page)), 'a forced check', 1500);
  } catch {
    await page.getByRole('button', { name: 'Vérifier maintenant' }).click();
  }
}

describe('update notice', () => {
  test('a due check at start finds an offer: dot, available view, notes as text, "Plus tard"', async () => {
    fakeCore();
    const page = await openGallery();
    const dot = page.locator('.upd-dot');
    await dot.waitFor();
    assert.equal(await dot.getAttribute('title'), 'Une mise à jour de Tilora est disponible');
    assert.equal(harness.calls.filter((c) => c.command === 'plugin:updater|check').length, 1);
    assert.equal(harness.calls.find((c) => c.command === 'plugin:updater|check').args.timeout, 15000);

    await openAbout(page);
    await until(async () => (await phase(page)) === 'available', 'the offer');
    const text = await panelText(page);
    assert.match(text, /Tilora 0\.2\.0 est disponible\s*nouveau/);
    assert.match(text, /Publiée le 5 mars 2026/);
    const notes = await page.locator('.upd-notes li').allTextContents();
    assert.deepEqual(notes, ['<b>Plus</b> rapide', 'Corrections']);
    assert.equal(await page.locator('.upd-notes b').count(), 0);
    const buttons = await page.locator('.upd-actions button').allTextContents();
    assert.deepEqual(buttons, ['Installer la mise à jour', 'Page de téléchargement', 'Plus tard']);

    await page.getByRole('button', { name: 'Page de téléchargement' }).click();
    await harness.waitForCall('open_download_page');
    await page.getByRole('button', { name: 'Plus tard' }).click();
    assert.equal(await page.locator('.upd-actions button').count(), 2);
    await page.keyboard.press('Escape');
    await page.locator('.app').waitFor();
    assert.equal(await page.locator('.upd-dot').count(), 0);
    assert.equal(page.problems.length, 0, page.problems.join('\n'));
  });

  test('checkUpdates off: no check at start and no dot', async () => {
    fakeCore({ settings: { ...SETTINGS, checkUpdates: false } });
    const page = await openGallery();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(harness.calls.filter((c) => c.command === 'plugin:updater|check').length, 0);
    assert.equal(await page.locator('.upd-dot').count(), 0);
  });
});

describe('update panel views', () => {
  test('download with progress, ready, install and restart', async () => {
    let finish;
    fakeCore({ download: () => new Promise((resolve) => (finish = resolve)) });
    const page = await openGallery();
    await page.locator('.upd-dot').waitFor();
    await openAbout(page);
    await until(async () => (await phase(page)) === 'available', 'the offer');
    await page.getByRole('button', { name: 'Installer la mise à jour' }).click();
    const call = await harness.waitForCall('plugin:updater|download');
    assert.equal(call.args.rid, 7);
    const channel = call.args.onEvent.__channel__;
    const send = (payload) => page.evaluate(([id, p]) => window.__tiloraReceiver.channel(id, JSON.stringify(p)), [channel, payload]);
    const fill = () => page.locator('.upd-fill').evaluate((e) => e.style.width);

    await until(async () => (await phase(page)) === 'downloading', 'the download view');
    assert.equal(await fill(), '30%');
    assert.match(await panelText(page), /Téléchargement de Tilora 0\.2\.0… 0 Mo$/);
    await send({ event: 'Started', data: { contentLength: 3 * MB } });
    await send({ event: 'Progress', data: { chunkLength: MB } });
    await send({ event: 'Progress', data: { chunkLength: MB / 2 } });
    await until(async () => (await fill()) === '50%', 'the bar at 50 %');
    assert.match(await panelText(page), /1,5 \/ 3 Mo$/);
    await send({ event: 'Progress', data: { chunkLength: 2 * MB } });
    await until(async () => (await fill()) === '100%', 'the bar capped at 100 %');
    await send({ event: 'Finished' });
    finish({ rid: 8 });

    await until(async () => (await phase(page)) === 'ready', 'the ready view');
    assert.match(await panelText(page), /Tilora 0\.2\.0 est prête Signature vérifiée\. Tilora se ferme quelques secondes puis redémarre\./);
    await page.getByRole('button', { name: 'Redémarrer' }).click();
    const install = await harness.waitForCall('plugin:updater|install');
    assert.deepEqual(install.args, { rid: 7, packageRid: 8 });
    await harness.waitForCall('plugin:process|restart');
    const busy = page.getByRole('button', { name: 'Installation…' });
    assert.equal(await busy.isDisabled(), true);
  });

  test('a failing check shows the error view, "Réessayer" checks again and finds nothing', async () => {
    let fail = true;
    fakeCore({
      check: () => {
        if (fail) throw 'réseau';
        return null;
      },
    });
    const page = await openGallery();
    await harness.waitForCall('plugin:updater|check');
    await openAbout(page);
    await checkNow(page);
    await until(async () => (await phase(page)) === 'error', 'the error view');
    assert.match(await panelText(page), /^Impossible de vérifier ou d'installer la mise à jour/);
    fail = false;
    await page.getByRole('button', { name: 'Réessayer' }).click();
    await until(async () => (await phase(page)) === 'uptodate', 'the up-to-date view');
    assert.match(await panelText(page), /Tilora est à jour/);
    // The footer follows the last check's time.
    assert.match(await page.locator('.about-last-check').textContent(), /^Dernière vérification : \d\d\.\d\d\.\d\d \d\d:\d\d$/);
  });
});

describe('a copy that cannot replace itself', () => {
  test('"Installer la mise à jour" downloads nothing and points to the download page', async () => {
    fakeCore({ check: () => ({ ...OFFER, installable: false }), download: () => ({ rid: 8 }) });
    const page = await openGallery();
    await harness.waitForCall('plugin:updater|check');
    await openAbout(page);
    await checkNow(page);
    await until(async () => (await phase(page)) === 'available', 'the available view');
    await page.getByRole('button', { name: 'Installer la mise à jour' }).click();
    await until(async () => (await phase(page)) === 'error', 'the error view');
    assert.match(await panelText(page), /ne peut pas se remplacer elle-même : installe la nouvelle version depuis la page de téléchargement/);
    assert.equal(harness.callsOf('plugin:updater|download').length, 0);
    await page.locator('.upd-panel').getByRole('button', { name: 'Page de téléchargement' }).click();
    await harness.waitForCall('open_download_page');
  });
});

describe('About tab', () => {
  test('two columns when wide, one at 900 px; cards and product texts', async () => {
    fakeCore({ check: () => null });
    for (const [width, columns] of [[1100, 2], [900, 1]]) {
      const page = await openGallery({ width });
      await openAbout(page);
      const boxes = await page.locator('.about-col').evaluateAll((cols) => cols.map((c) => c.getBoundingClientRect().toJSON()));
      if (columns === 2) assert.ok(boxes[1].left >= boxes[0].right, `side by side at ${width}`);
      else assert.ok(boxes[1].top >= boxes[0].bottom, `stacked at ${width}`);
      const product = await page.locator('.about-product').evaluate((e) => e.innerText.replace(/\s+/g, ' ').trim());
      assert.match(product, /^Tilora Captures d'écran rapides, rangées en tuiles Version/);
      await page.context().close();
    }
  });

  test('help: the first section open, one open at a time, the open one may close', async () => {
    fakeCore({ check: () => null });
    const page = await openGallery();
    await openAbout(page);
    const open = () => page.locator('details.help-section').evaluateAll((all) => all.map((d) => d.open));
    const titles = await page.locator('details.help-section summary').allTextContents();
    assert.deepEqual(titles.map((t) => t.replace(/[+–]$/, '')), [
      'Faire une capture',
      'Sélectionner une zone',
      'La galerie',
      'Annoter',
      'Verrouiller et masquer',
      'Où sont mes captures ?',
    ]);
    assert.deepEqual(await open(), [true, false, false, false, false, false]);
    await page.locator('details.help-section summary').nth(3).click();
    await until(async () => JSON.stringify(await open()) === JSON.stringify([false, false, false, true, false, false]), 'section 4 alone');
    await page.locator('details.help-section summary').nth(3).click();
    await until(async () => (await open()).every((o) => !o), 'all closed');
    const caps = await page.locator('details.help-section').nth(3).locator('kbd').allTextContents();
    assert.deepEqual(caps, ['V', 'A', 'R', 'E', 'P', 'H', 'T', 'B', 'N', 'C', 'Ctrl+Z', 'Ctrl+Y', 'Ctrl+S']);
  });
});
