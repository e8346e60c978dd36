// The gallery's settings panel in a real browser engine, under the page policy, with a fake core:
// opening and tab requests, theme preview and restore, saves, the leave bar, the cleanup
// preview, the key recorder, the dimmed loupe group, the narrow layout and outside text.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { contentBox, showsWhole, until, useHarness } from './harness.js';

const XSS = '<img src=x onerror="window.__xss=1">';
const SETTINGS = {
  theme: 'system',
  helperStyle: 'palette',
  shortcuts: {
    gallery: 'Ctrl+Alt+G',
    helper: 'Ctrl+Alt+Space',
    repeat: 'Ctrl+Alt+R',
    screen: 'Ctrl+Alt+W',
    window: 'Ctrl+Alt+A',
    zone: 'Ctrl+Alt+S',
  },
  delaySeconds: 3,
  copyAfterCapture: false,
  notifyAfterCapture: true,
  launchAtStartup: false,
  capturesDir: null,
  checkUpdates: true,
  loupeSize: 120,
  loupeZoom: 8,
  cleanupDays: 0,
  defaultCapturesDir: '/home/ana/Images/Tilora',
  capturesDirAvailable: true,
  pendingCount: 0,
  captureCount: 1,
};
const TAKEN = { action: 'zone', keys: 'Ctrl+Alt+S', reason: 'taken', detail: 'refusé' };
const SAVED = { errors: [], shortcutErrors: [], moved: 0, cleaned: 0 };
const CAPTURE = {
  id: 'cap-1',
  path: '/home/ana/Images/Tilora/a.png',
  thumb: '/home/ana/.local/share/tilora/thumbs/a.png',
  created: '2026-03-10T01:40:00+01:00',
  width: 800,
  height: 600,
  mode: 'zone',
  pinned: false,
  locked: false,
  hidden: false,
  bytes: 1000,
  rev: 0,
};

const harness = useHarness();

// The core's replies live in the returned object; `on` overrides single commands (throw to
// fail one, return a promise to delay it).
function fakeCore({ settings = SETTINGS, shortcutErrors = [], on = {} } = {}) {
  const core = { settings: structuredClone(settings), shortcutErrors };
  harness.setAnswer((command, args) => {
    if (on[command]) return on[command](args);
    switch (command) {
      case 'list_captures':
        return [CAPTURE];
      case 'get_settings':
        return core.settings;
      case 'shortcut_errors':
        return core.shortcutErrors;
      case 'undeleted_status':
        return { stuck: [], waiting: 0 };
      case 'save_settings':
        return SAVED;
      case 'plugin:app|version':
        return '1.4.2';
      default:
        return null;
    }
  });
  return core;
}

const callsOf = (command) => harness.callsOf(command);

async function openGallery({ width = 1100, height = 720, colorScheme = 'dark' } = {}) {
  const page = await harness.open('index.html', { width, height, colorScheme });
  await page.locator('.app').waitFor();
  await harness.waitForCall('undeleted_status');
  await page.locator('.tile').first().waitFor();
  return page;
}

// Opens the panel from the header's button and waits for its content.
async function openPanel(page) {
  await page.locator('.tools').getByRole('button', { name: 'Réglages' }).click();
  await page.locator('.settings-panel .content').waitFor();
  return page.locator('.settings-panel');
}

const selectedTab = (page) => page.locator('.settings-panel [role="tab"][aria-selected="true"]').getAttribute('data-tab');
const footerText = (page) => page.locator('.settings-panel > footer').evaluate((e) => e.innerText.replace(/\s+/g, ' ').trim());
const theme = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const tab = (page, id) => page.locator(`.settings-panel [role="tab"][data-tab="${id}"]`);
const keyButton = (page, action) => page.locator(`.settings-panel .keys[data-action="${action}"]`);
const keyRow = (page, action) => page.locator('.settings-panel .keyrow', { has: page.locator(`.keys[data-action="${action}"]`) });
const saveButton = (page) => page.locator('.settings-panel > footer').getByRole('button', { name: /^Enregistr/ });

describe('opening and tabs', () => {
  test('opens on Général; on Raccourcis when a shortcut failed; a request for À propos stays there', async () => {
    fakeCore();
    let page = await openGallery();
    await openPanel(page);
    assert.equal(await selectedTab(page), 'general');
    assert.deepEqual(await page.locator('.settings-panel [role="tab"]').allTextContents(), [' Général ', ' Raccourcis ', ' Captures ', ' À propos ']);
    assert.ok(callsOf('plugin:app|version').length === 1, 'the version is read at opening');
    await page.close();

    fakeCore({ shortcutErrors: [TAKEN] });
    page = await openGallery();
    await openPanel(page);
    assert.equal(await selectedTab(page), 'shortcuts');
    assert.equal(await tab(page, 'shortcuts').locator('.badge').textContent(), '1');
    // A request for the About tab while the panel is open switches it; one on opening keeps it.
    await page.sendEvent('open-panel', 'about');
    await until(async () => (await selectedTab(page)) === 'about', 'the About tab');
    assert.equal(await page.locator('.settings-panel .content').getAttribute('class'), 'content wide');
    await page.keyboard.press('Escape');
    await page.locator('.settings-panel').waitFor({ state: 'detached' });
    await page.sendEvent('open-panel', 'about');
    await page.locator('.settings-panel .content').waitFor();
    assert.equal(await selectedTab(page), 'about');
    await page.sendEvent('open-panel', 'settings');
    await until(async () => (await selectedTab(page)) === 'general', 'a new request for Général');
    await page.close();
  });

  test('a request the core sent before the page listened opens the panel once', async () => {
    fakeCore();
    // The core may send its request as soon as the page's bridge is up, before the gallery has
    // drawn and subscribed: the request is then among the first things the page receives.
    const page = await harness.open('index.html', {
      width: 1100,
      height: 720,
      beforeLoad: (p) =>
        p.addInitScript(() => {
          const bridge = window.__TILORA__;
          const setReceiver = bridge.setReceiver;
          bridge.setReceiver = (receiver) => {
            setReceiver(receiver);
            receiver.event('open-panel', JSON.stringify('about'));
          };
        }),
    });
    await page.locator('.settings-panel .content').waitFor();
    assert.equal(await selectedTab(page), 'about');
    await page.keyboard.press('Escape');
    await page.locator('.settings-panel').waitFor({ state: 'detached' });
    // Once only: a later subscription or redraw does not bring it back.
    await page.sendEvent('captures-changed', null);
    await until(() => callsOf('list_captures').length >= 2, 'the reload');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.locator('.settings-panel').count(), 0);
    await page.close();
  });

  // The replies may come before the panel's first effects run (the web view draws no frame for
  // a while): a paused page clock holds those effects until the replies have switched the tab.
  test('with failed shortcuts every opening shows Raccourcis, from the button and from the banner', async () => {
    fakeCore({ shortcutErrors: [TAKEN, { ...TAKEN, action: 'window', keys: 'Ctrl+Alt+A' }] });
    const page = await openGallery();
    await page.locator('.banner').first().waitFor();
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    const openers = [
      ['the button', () => page.locator('.tools').getByRole('button', { name: 'Réglages' }).click()],
      ['the button, again', () => page.locator('.tools').getByRole('button', { name: 'Réglages' }).click()],
      ['the banner', () => page.getByRole('button', { name: 'Changer dans les réglages' }).click()],
      ['the banner, again', () => page.getByRole('button', { name: 'Changer dans les réglages' }).click()],
    ];
    for (const [how, open] of openers) {
      const asked = callsOf('shortcut_errors').length;
      await open();
      await until(() => callsOf('shortcut_errors').length > asked, `the shortcut errors, from ${how}`);
      await until(async () => (await selectedTab(page)) === 'shortcuts', `Raccourcis, from ${how}`);
      await page.clock.runFor(1000);
      assert.equal(await selectedTab(page), 'shortcuts', `opened from ${how}`);
      assert.equal(await tab(page, 'shortcuts').locator('.badge').textContent(), '2');
      await page.keyboard.press('Escape');
      await page.locator('.settings-panel').waitFor({ state: 'detached' });
    }
    await page.close();
  });

  test('the editor above the panel takes Escape and Ctrl+S alone; one Escape closes one layer', async () => {
    fakeCore();
    const page = await openGallery();
    await page.locator('.tile').first().dblclick();
    await page.locator('.annot').waitFor();
    // "Réglages…" from the tray while the editor is open: the panel opens beneath it.
    await page.sendEvent('open-panel', 'settings');
    await page.locator('.settings-panel .content').waitFor();
    const topmost = () =>
      page.evaluate(() => {
        const e = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
        return e.closest('.annot') ? 'editor' : e.closest('.settings-panel') ? 'panel' : 'gallery';
      });
    assert.equal(await topmost(), 'editor');
    await page.keyboard.press('Control+s');
    await page.keyboard.press('Escape');
    await page.locator('.annot').waitFor({ state: 'detached' });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.locator('.settings-panel').count(), 1, 'the panel is still open');
    assert.equal(await topmost(), 'panel');
    assert.equal(callsOf('save_settings').length, 0, 'the editor\'s Ctrl+S is not the panel\'s');
    assert.equal(await footerText(page), 'Enregistrer');
    await page.keyboard.press('Escape');
    await page.locator('.settings-panel').waitFor({ state: 'detached' });
    await page.close();
  });

  test('the body stays empty and saving impossible when the settings cannot be read', async () => {
    fakeCore({
      on: {
        get_settings: () => {
          throw 'illisible';
        },
      },
    });
    const page = await openGallery();
    await page.locator('.tools').getByRole('button', { name: 'Réglages' }).click();
    await page.locator('.settings-panel').waitFor();
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await page.locator('.settings-panel .panel-body').innerHTML(), '');
    assert.equal(await saveButton(page).isDisabled(), true);
    await page.keyboard.press('Control+s');
    await page.getByRole('button', { name: 'Retour à la galerie' }).click();
    await page.locator('.settings-panel').waitFor({ state: 'detached' });
    assert.equal(callsOf('save_settings').length, 0);
    await page.close();
  });
});

describe('theme preview', () => {
  test('a picked theme shows at once; Ignorer, a second Escape and the editor bring the saved one back', async () => {
    fakeCore({ settings: { ...SETTINGS, theme: 'light' } });
    const page = await openGallery();
    const pick = (label) => page.locator('.settings-panel [role="radiogroup"][aria-label="Thème"] label', { hasText: label }).click();

    await openPanel(page);
    assert.equal(await theme(page), 'light');
    await pick('Foncé');
    assert.equal(await theme(page), 'dark');
    await page.keyboard.press('Escape');
    assert.match(await footerText(page), /^Modifications non enregistrées\. Ignorer Enregistrer et revenir$/);
    await page.getByRole('button', { name: 'Ignorer' }).click();
    await page.locator('.settings-panel').waitFor({ state: 'detached' });
    assert.equal(await theme(page), 'light');

    await openPanel(page);
    await pick('Système');
    assert.equal(await theme(page), null);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.locator('.settings-panel').waitFor({ state: 'detached' });
    assert.equal(await theme(page), 'light');
    assert.equal(callsOf('save_settings').length, 0, 'leaving saves nothing');

    // The gallery removes the panel on its own to open the editor.
    await openPanel(page);
    await pick('Foncé');
    await page.sendEvent('open-editor', CAPTURE.id);
    await page.locator('.annot').waitFor();
    assert.equal(await page.locator('.settings-panel').count(), 0);
    assert.equal(await theme(page), 'light');
    await page.close();
  });
});

describe('saving', () => {
  test('changed and set back by hand: no unsaved change; Ctrl+S still saves', async () => {
    fakeCore();
    const page = await openGallery();
    await openPanel(page);
    const notify = page.getByText('Afficher une notification après chaque capture');
    await notify.click();
    assert.equal(await footerText(page), 'Modifications non enregistrées Enregistrer');
    assert.equal(await saveButton(page).isDisabled(), false);
    await notify.click();
    assert.equal(await footerText(page), 'Enregistrer');
    assert.equal(await saveButton(page).isDisabled(), true);
    await page.keyboard.press('Control+s');
    await until(async () => (await footerText(page)) === 'Réglages enregistrés Enregistrer', 'the status');
    assert.equal(callsOf('save_settings').length, 1);
    assert.deepEqual(callsOf('save_settings')[0].args, { settings: SETTINGS, moveCaptures: false });
    await page.close();
  });

  test('a new folder with its move checkbox, moved and cleaned counts, and the refreshed folder warning', async () => {
    const core = fakeCore({
      settings: { ...SETTINGS, captureCount: 1 },
      on: {
        pick_folder: () => '/mnt/usb/captures',
        cleanup_preview: ({ days }) => (days === 7 ? 3 : 0),
        save_settings: () => {
          // The new folder is not there yet: the fresh read after the save says so.
          core.settings = { ...core.settings, capturesDir: '/mnt/usb/captures', capturesDirAvailable: false, pendingCount: 2, cleanupDays: 7 };
          return { errors: [], shortcutErrors: [], moved: 1, cleaned: 3 };
        },
      },
    });
    const page = await openGallery();
    await openPanel(page);
    await tab(page, 'captures').click();
    assert.equal(await page.locator('.folder-box').textContent(), '/home/ana/Images/Tilora');
    assert.equal(await page.getByText('Revenir au dossier par défaut').count(), 0, 'the default folder is in effect');
    await page.getByRole('button', { name: 'Choisir…' }).click();
    await until(async () => (await page.locator('.folder-box').textContent()) === '/mnt/usb/captures', 'the chosen folder');
    assert.deepEqual(callsOf('pick_folder')[0].args, { start: '/home/ana/Images/Tilora' });
    const move = page.getByLabel('Déplacer aussi les 1 capture existante dans ce dossier');
    assert.equal(await move.isChecked(), true);
    await page.getByText('Revenir au dossier par défaut').click();
    assert.equal(await move.count(), 0, 'back on the default folder');
    await page.getByRole('button', { name: 'Choisir…' }).click();
    await move.waitFor();

    await page.locator('[aria-label="Nettoyage automatique"] label', { hasText: '7 jours' }).click();
    const warning = "À l'enregistrement, 3 captures de plus de 7 jours seront supprimées, fichiers compris.";
    await page.getByText(warning).waitFor();
    await saveButton(page).click();
    await until(async () => (await footerText(page)) === 'Réglages enregistrés · 1 capture déplacée · 3 anciennes captures supprimées Enregistrer', 'the status');
    const sent = callsOf('save_settings')[0].args;
    assert.equal(sent.moveCaptures, true);
    assert.equal(sent.settings.capturesDir, '/mnt/usb/captures');
    assert.equal(sent.settings.cleanupDays, 7);
    assert.equal(await page.getByText(warning).count(), 0, 'the warning goes with the save');
    // The folder warning now speaks of the new folder, and no false change appears.
    await page.getByText(/^Dossier introuvable pour l'instant .* \(2 en attente\)\.$/).waitFor();
    assert.equal(await saveButton(page).isDisabled(), true);
    assert.equal(await footerText(page), 'Réglages enregistrés · 1 capture déplacée · 3 anciennes captures supprimées Enregistrer');
    await page.close();
  });

  test('the move checkbox and the save count the captures taken while the panel is open', async () => {
    const core = fakeCore({
      settings: { ...SETTINGS, capturesDir: '/home/ana/Images/Tilora', captureCount: 7 },
      on: {
        pick_folder: () => '/mnt/usb/captures',
        save_settings: ({ moveCaptures }) => ({ ...SAVED, moved: moveCaptures ? core.settings.captureCount : 0 }),
      },
    });
    const page = await openGallery();
    await openPanel(page);
    await tab(page, 'captures').click();
    await page.getByRole('button', { name: 'Choisir…' }).click();
    await page.getByLabel('Déplacer aussi les 7 captures existantes dans ce dossier').waitFor();
    core.settings = { ...core.settings, captureCount: 8 };
    await page.sendEvent('capture-added', { ...CAPTURE, id: 'cap-2' });
    await page.getByLabel('Déplacer aussi les 8 captures existantes dans ce dossier').waitFor();
    // The new count is no edit of the user's: with the folder set back, nothing is unsaved.
    await page.getByText('Revenir au dossier par défaut').click();
    assert.equal(await footerText(page), 'Enregistrer');
    await page.getByRole('button', { name: 'Choisir…' }).click();
    await page.getByLabel('Déplacer aussi les 8 captures existantes dans ce dossier').waitFor();
    core.settings = { ...core.settings, captureCount: 6 };
    await page.sendEvent('captures-changed', null);
    await page.getByLabel('Déplacer aussi les 6 captures existantes dans ce dossier').waitFor();
    await saveButton(page).click();
    await until(async () => (await footerText(page)) === 'Réglages enregistrés · 6 captures déplacées Enregistrer', 'the status');
    await page.close();
  });

  test('a failed save shows the core text as text; messages of a save go in a list', async () => {
    let fail = true;
    fakeCore({
      on: {
        save_settings: () => {
          if (fail) throw `impossible d'écrire dans /tmp/${XSS} : refusé`;
          return { errors: [`Lancement au démarrage : ${XSS}`], shortcutErrors: [TAKEN], moved: 0, cleaned: 0 };
        },
      },
    });
    const page = await openGallery();
    await openPanel(page);
    await page.getByText("Lancer Tilora à l'ouverture de session").click();
    await saveButton(page).click();
    const box = page.locator('.settings-panel .errbox');
    await box.waitFor();
    assert.equal(await box.textContent(), `Les réglages n'ont pas été enregistrés : impossible d'écrire dans /tmp/${XSS} : refusé`);
    assert.equal(await footerText(page), 'Modifications non enregistrées Enregistrer', 'the edits stay');

    fail = false;
    await saveButton(page).click();
    await until(async () => (await page.locator('.settings-panel .errbox li').count()) === 1, 'the message list');
    assert.equal(await box.count(), 1, 'the failure box went when the save started');
    assert.equal(await page.locator('.settings-panel .errbox li').textContent(), `Lancement au démarrage : ${XSS}`);
    assert.equal(await tab(page, 'shortcuts').locator('.badge').textContent(), '1', 'the reply\'s shortcut errors');
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    await page.close();
  });

  test('Enregistrer et revenir: stays open after a failure, closes after a success', async () => {
    let fail = true;
    fakeCore({
      on: {
        save_settings: () => {
          if (fail) throw 'disque plein';
          return SAVED;
        },
      },
    });
    const page = await openGallery();
    await openPanel(page);
    await page.getByText('Roue').click();
    await page.getByRole('button', { name: 'Retour à la galerie' }).click();
    await page.getByRole('button', { name: 'Enregistrer et revenir' }).click();
    await page.getByText("Les réglages n'ont pas été enregistrés : disque plein").waitFor();
    assert.match(await footerText(page), /^Modifications non enregistrées\./, 'still the leave bar');
    fail = false;
    await page.getByRole('button', { name: 'Enregistrer et revenir' }).click();
    await page.locator('.settings-panel').waitFor({ state: 'detached' });
    assert.equal(callsOf('save_settings').at(-1).args.settings.helperStyle, 'wheel');
    await page.close();
  });

  test('an emptied delay field is sent as null; a number is sent as typed', async () => {
    fakeCore();
    const page = await openGallery();
    await openPanel(page);
    await tab(page, 'captures').click();
    const field = page.locator('.delay input');
    await field.fill('');
    await page.keyboard.press('Control+s');
    await harness.waitForCall('save_settings');
    assert.equal(callsOf('save_settings')[0].args.settings.delaySeconds, null);
    await field.fill('45');
    await page.keyboard.press('Control+s');
    await until(() => callsOf('save_settings').length === 2, 'the second save');
    assert.equal(callsOf('save_settings')[1].args.settings.delaySeconds, 45);
    await page.close();
  });
});

describe('captures tab', () => {
  test('a late cleanup preview for an earlier choice is dropped', async () => {
    let releaseSeven;
    fakeCore({
      settings: { ...SETTINGS, captureCount: 40 },
      on: {
        cleanup_preview: ({ days }) => (days === 7 ? new Promise((r) => (releaseSeven = () => r(30))) : 12),
      },
    });
    const page = await openGallery();
    await openPanel(page);
    await tab(page, 'captures').click();
    const choose = (label) => page.locator('[aria-label="Nettoyage automatique"] label', { hasText: label }).click();
    await choose('7 jours');
    await until(() => releaseSeven, 'the preview for 7 days');
    await choose('30 jours');
    const twelve = page.getByText("À l'enregistrement, 12 captures de plus de 30 jours seront supprimées, fichiers compris.");
    await twelve.waitFor();
    releaseSeven();
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await twelve.count(), 1);
    await choose('Jamais');
    assert.equal(await page.locator('.settings-panel p.warn').count(), 0);
    await page.close();
  });

  test('loupe size "Aucune" dims and disables the magnification and keeps its value', async () => {
    fakeCore();
    const page = await openGallery();
    await openPanel(page);
    await tab(page, 'captures').click();
    await page.locator('[aria-label="Taille de la loupe"] label', { hasText: 'Aucune' }).click();
    const zoom = page.locator('[aria-label="Grossissement de la loupe"]');
    assert.equal(await zoom.evaluate((e) => getComputedStyle(e).opacity), '0.45');
    assert.equal(await zoom.evaluate((e) => getComputedStyle(e).pointerEvents), 'none');
    assert.deepEqual(await zoom.locator('input').evaluateAll((inputs) => inputs.map((i) => i.disabled)), [true, true, true, true, true]);
    assert.equal(await zoom.locator('label.on').textContent(), '×8');
    await page.keyboard.press('Control+s');
    await harness.waitForCall('save_settings');
    assert.deepEqual([callsOf('save_settings')[0].args.settings.loupeSize, callsOf('save_settings')[0].args.settings.loupeZoom], [0, 8]);
    await page.close();
  });

  test('a long folder path keeps its order and is cut at its start', async () => {
    const long = `/home/ana/${'dossier-très-long/'.repeat(8)}fin`;
    fakeCore({ settings: { ...SETTINGS, capturesDir: long } });
    const page = await openGallery({ width: 700 });
    await openPanel(page);
    await tab(page, 'captures').click();
    const box = page.locator('.folder-box');
    assert.equal(await box.textContent(), long);
    assert.equal(await box.getAttribute('title'), long);
    // The end of the path is what stays in view: its last letters sit at the box's right edge.
    const ends = await box.evaluate((e) => {
      const range = document.createRange();
      const text = e.querySelector('bdi').firstChild;
      range.setStart(text, text.length - 3);
      range.setEnd(text, text.length);
      const end = range.getBoundingClientRect();
      range.setStart(text, 0);
      range.setEnd(text, 5);
      const start = range.getBoundingClientRect();
      const box = e.getBoundingClientRect();
      return { endInside: end.right <= box.right && end.left >= box.left, startCut: start.left < box.left };
    });
    assert.deepEqual(ends, { endInside: true, startCut: true });
    await page.close();
  });
});

describe('shortcuts tab and recorder', () => {
  test('recording: a combination, modifiers alone, Escape, Backspace, Ctrl+S recorded instead of saving', async () => {
    fakeCore({ shortcutErrors: [TAKEN, { action: 'delay', keys: 'ContextMenu', reason: 'invalid', detail: '' }] });
    const page = await openGallery();
    await openPanel(page);
    assert.equal(await selectedTab(page), 'shortcuts');
    const zoneRow = keyRow(page, 'zone');
    assert.equal(await zoneRow.getAttribute('class'), 'keyrow faulty');
    assert.equal(await zoneRow.getAttribute('title'), 'Déjà utilisé par une autre application');
    assert.equal(await zoneRow.locator('.warn').textContent(), ' Déjà pris par une autre app');
    assert.equal(await keyButton(page, 'all').textContent(), '—');
    assert.equal(await keyButton(page, 'delay').textContent(), '—', 'no entry: the error does not match');
    assert.equal(await tab(page, 'shortcuts').locator('.badge').textContent(), '1');

    await keyButton(page, 'zone').click();
    assert.equal(await keyButton(page, 'zone').textContent(), 'Tape…');
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
    assert.equal(await keyButton(page, 'zone').textContent(), 'Tape…', 'modifiers alone wait');
    await page.keyboard.press('Control+Alt+KeyZ');
    assert.equal(await keyButton(page, 'zone').textContent(), 'Ctrl+Alt+Z');
    assert.equal(await zoneRow.getAttribute('class'), 'keyrow', 'its error goes with its text');
    assert.equal(await tab(page, 'shortcuts').locator('.badge').count(), 0);
    assert.equal(await footerText(page), 'Modifications non enregistrées Enregistrer');

    await keyButton(page, 'helper').click();
    await page.keyboard.press('Escape');
    assert.equal(await keyButton(page, 'helper').textContent(), 'Ctrl+Alt+Space');
    assert.equal(await page.locator('.settings-panel').count(), 1, 'Escape did not leave');
    assert.match(await footerText(page), /^Modifications non enregistrées Enregistrer$/, 'nor asked to leave');

    await keyButton(page, 'window').click();
    await page.keyboard.press('Backspace');
    assert.equal(await keyButton(page, 'window').textContent(), '—');

    await keyButton(page, 'all').click();
    await page.keyboard.press('Control+KeyS');
    assert.equal(await keyButton(page, 'all').textContent(), 'Ctrl+S');
    await keyButton(page, 'repeat').click();
    await page.keyboard.press('Space');
    assert.equal(await keyButton(page, 'repeat').textContent(), 'Space', 'its release does not start a new recording');

    // A click elsewhere ends a recording with no change.
    await keyButton(page, 'gallery').click();
    await page.locator('.settings-panel h2').click();
    assert.equal(await keyButton(page, 'gallery').textContent(), 'Ctrl+Alt+G');
    assert.equal(callsOf('save_settings').length, 0);

    await page.keyboard.press('Control+s');
    await harness.waitForCall('save_settings');
    assert.deepEqual(callsOf('save_settings')[0].args.settings.shortcuts, {
      gallery: 'Ctrl+Alt+G',
      helper: 'Ctrl+Alt+Space',
      repeat: 'Space',
      screen: 'Ctrl+Alt+W',
      window: '',
      zone: 'Ctrl+Alt+Z',
      all: 'Ctrl+S',
    });
    await page.close();
  });

  test('an invalid text reported after a save turns its row faulty and counts in the badge', async () => {
    fakeCore({
      on: {
        save_settings: ({ settings }) => ({ ...SAVED, shortcutErrors: [{ action: 'delay', keys: settings.shortcuts.delay, reason: 'invalid', detail: '' }] }),
      },
    });
    const page = await openGallery();
    await openPanel(page);
    await tab(page, 'shortcuts').click();
    await keyButton(page, 'delay').click();
    await page.keyboard.press('ContextMenu');
    assert.equal(await keyButton(page, 'delay').textContent(), 'ContextMenu');
    await saveButton(page).click();
    const row = keyRow(page, 'delay');
    await until(async () => (await row.getAttribute('class')) === 'keyrow faulty', 'the faulty row');
    assert.equal(await row.getAttribute('title'), 'Combinaison non reconnue');
    assert.equal(await row.locator('.warn').textContent(), ' Combinaison non reconnue');
    assert.equal(await tab(page, 'shortcuts').locator('.badge').textContent(), '1');
    await page.close();
  });
});

describe('layout', () => {
  // A faulty row keeps its label block, warning and key button on one line, the key centred on
  // the row as in the plain rows, all inside the row and clear of each other: at the default
  // size, at the narrowest two columns and across the widths where the columns change, with a
  // long combination among the taken ones.
  test('a faulty row holds its label, warning and key button side by side at every width', async () => {
    const settings = { ...SETTINGS, shortcuts: { ...SETTINGS.shortcuts, repeat: 'Ctrl+Alt+Shift+R' } };
    const taken = ['helper', 'zone', 'window', 'repeat'].map((action) => ({ action, keys: settings.shortcuts[action], reason: 'taken', detail: 'refusé' }));
    fakeCore({ settings, shortcutErrors: taken });
    const page = await openGallery({ width: 1100, height: 720 });
    await openPanel(page);
    await tab(page, 'shortcuts').click();
    await page.locator('.settings-panel .keyrow.faulty').first().waitFor();
    const box = (locator) =>
      locator.evaluate((e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left + e.clientLeft, top: r.top + e.clientTop, right: r.left + e.clientLeft + e.clientWidth, bottom: r.top + e.clientTop + e.clientHeight };
      });
    const within = (inner, outer) =>
      inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const middle = (b) => (b.top + b.bottom) / 2;
    for (const [width, height] of [
      [1100, 720],
      [1000, 720],
      [920, 600],
      [900, 600],
      [880, 600],
      [800, 720],
      [761, 500],
      [760, 500],
      [640, 420],
    ]) {
      await page.setViewportSize({ width, height });
      // The row beside a faulty one is as high as it and keeps its key centred: nothing wraps.
      const plain = await box(keyRow(page, 'gallery'));
      const plainKey = await box(keyButton(page, 'gallery'));
      for (const { action } of taken) {
        const row = keyRow(page, action);
        await row.scrollIntoViewIfNeeded();
        const warning = row.locator('.warn');
        assert.equal(await warning.textContent(), ' Déjà pris par une autre app');
        const seen = {
          text: await contentBox(warning),
          label: await contentBox(row.locator('.lblk > span').first()),
          block: await box(row.locator('.lblk')),
          row: await box(row),
          key: await box(keyButton(page, action)),
          plain,
          plainKey,
        };
        const where = `${action} at ${width}×${height} px: ${JSON.stringify(seen)}`;
        assert.ok(within(seen.text, seen.block) && within(seen.label, seen.block), `the label or its warning leaves the label block, ${where}`);
        assert.ok(within(seen.block, seen.row) && within(seen.key, seen.row), `the row's content crosses its border, ${where}`);
        assert.ok(seen.key.left >= seen.block.right + 9.5, `the key button is not at the right of the label block, ${where}`);
        assert.ok(!meets(seen.text, seen.key) && !meets(seen.label, seen.key), `the label or the warning runs under the key button, ${where}`);
        assert.ok(Math.abs(middle(seen.key) - middle(seen.row)) <= 1, `the key button is not centred on its row, ${where}`);
        assert.ok((await showsWhole(keyButton(page, action))) && (await showsWhole(warning)), `the key button or the warning is cut off, ${where}`);
        assert.ok(seen.row.bottom - seen.row.top < 2 * (seen.key.bottom - seen.key.top), `the row is stretched, ${where}`);
      }
      assert.ok(Math.abs(middle(plainKey) - middle(plain)) <= 1, `a plain row's key is not centred, ${width} px`);
      assert.ok(plain.bottom - plain.top < 2 * (plainKey.bottom - plainKey.top), `a plain row is stretched at ${width} px: ${JSON.stringify({ plain, plainKey })}`);
    }
    await page.close();
  });

  for (const [width, height] of [
    [1100, 720],
    [640, 420],
  ]) {
    test(`at ${width}×${height} nothing is cut off or covered`, async () => {
      fakeCore({ shortcutErrors: [TAKEN] });
      const page = await openGallery({ width, height });
      await openPanel(page);
      const narrow = width <= 760;
      assert.equal(await showsWhole(page.locator('.settings-panel h1')), !narrow);
      const columns = await page.locator('.keygrid').evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
      assert.equal(columns, narrow ? 1 : 2);
      for (const id of ['general', 'shortcuts', 'captures']) {
        await tab(page, id).click();
        const overflow = await page.evaluate(() => {
          const out = [];
          const body = document.querySelector('.settings-panel .panel-body');
          if (body.scrollWidth > body.clientWidth) out.push('body scrolls sideways');
          const header = document.querySelector('.settings-panel > header');
          if (header.scrollWidth > header.clientWidth) out.push('header cut');
          for (const e of document.querySelectorAll('.settings-panel button, .settings-panel label')) {
            if (e.closest('.folder-box')) continue;
            if (e.scrollWidth > e.clientWidth + 1) out.push(`cut: ${e.textContent}`);
          }
          return out;
        });
        assert.deepEqual(overflow, [], id);
      }
      await page.close();
    });
  }
});
