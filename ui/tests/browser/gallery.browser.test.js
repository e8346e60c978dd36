// The gallery page in a real browser engine, under its policy, with a fake core: the list at
// library scale, selection by click, keys and lasso, the context menu, deletion, drag-out, the
// events that reload it, and text from outside the page that must stay text.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { showsWhole, until, useHarness } from './harness.js';

const ZONE = 'Europe/Zurich';
// A Tuesday at 01:50 in Zurich (winter time): "today" holds only the captures of the last two hours.
const NOW = Date.parse('2026-03-10T01:50:00+01:00');
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const MODES = ['zone', 'window', 'screen', 'all', 'repeat', 'delay'];
const XSS = '<img src=x onerror="window.__xss=1"><script>window.__xss=2</script>';
// A 1 × 1 PNG served for every thumbnail address.
const ONE_PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const HINT = 'Clic pour sélectionner · Ctrl+clic ou Maj+clic pour plusieurs · Ctrl+A pour tout';

const SETTINGS = {
  theme: 'dark',
  helperStyle: 'palette',
  shortcuts: {
    helper: 'Ctrl+Alt+Space',
    zone: 'Ctrl+Alt+S',
    window: 'Ctrl+Alt+A',
    screen: 'Ctrl+Alt+W',
    repeat: 'Ctrl+Alt+R',
    gallery: 'Ctrl+Alt+G',
  },
  delaySeconds: 3,
  copyAfterCapture: true,
  notifyAfterCapture: true,
  launchAtStartup: false,
  capturesDir: '/home/ana/Images/Tilora',
  checkUpdates: false,
  loupeSize: 120,
  loupeZoom: 8,
  cleanupDays: 0,
};

// `created` as the core writes it: local date and time in Zurich with its offset.
const localParts = new Intl.DateTimeFormat('en-CA', {
  timeZone: ZONE,
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
  timeZoneName: 'longOffset',
});
function rfc3339(ms) {
  const p = Object.fromEntries(localParts.formatToParts(new Date(ms)).map((x) => [x.type, x.value]));
  const offset = p.timeZoneName === 'GMT' ? '+00:00' : p.timeZoneName.slice(3);
  return `${p.year}-${p.month}-${p.day}T${p.hour}:${p.minute}:${p.second}${offset}`;
}

const thumbOf = (id) => `/home/ana/.local/share/tilora/captures/thumbs/${id}.png`;
const pathOf = (id) => `/home/ana/.local/share/tilora/captures/${id}.png`;

// `count` Capture records, newest first, one every `step` ms from `newest` back; `flags(i)` may
// set pinned, locked, hidden (which locks too), rev, annotated, mode or an exact `at` time.
function makeCaptures(count, { newest = NOW - 10 * MINUTE, step = HOUR, flags = () => ({}) } = {}) {
  return Array.from({ length: count }, (_, i) => {
    const f = flags(i) ?? {};
    const id = f.id ?? `cap-${String(i).padStart(5, '0')}`;
    const capture = {
      id,
      path: pathOf(id),
      thumb: thumbOf(id),
      created: rfc3339(f.at ?? newest - i * step),
      width: 800 + (i % 400),
      height: 600,
      mode: f.mode ?? MODES[i % MODES.length],
      pinned: Boolean(f.pinned),
      locked: Boolean(f.locked || f.hidden),
      hidden: Boolean(f.hidden),
      bytes: 150_000 + (i % 100) * 1000,
      rev: f.rev ?? 0,
    };
    if (f.annotated) capture.original = `/home/ana/.local/share/tilora/captures/originals/${id}.png`;
    return capture;
  });
}

const assetUrl = (path, rev = 0) => `asset://localhost/${encodeURIComponent(path)}${rev ? `?v=${rev}` : ''}`;

const harness = useHarness();

// The fake core: the library and the start-up replies live in the returned object, so a test
// changes them before it sends an event; `on` overrides single commands (throw to fail them).
function fakeCore({ captures = [], settings = SETTINGS, shortcutErrors = [], on = {} } = {}) {
  const core = { captures, settings, shortcutErrors, undeleted: { stuck: [], waiting: 0 } };
  harness.setAnswer((command, args) => {
    if (on[command]) return on[command](args);
    switch (command) {
      case 'list_captures':
        return core.captures;
      case 'get_settings':
        return core.settings;
      case 'shortcut_errors':
        return core.shortcutErrors;
      case 'undeleted_status':
        return core.undeleted;
      default:
        return null;
    }
  });
  return core;
}

const callsOf = (command) => harness.callsOf(command);

// Opens the gallery and waits until it shows the fake core's library (`count` captures).
async function openGallery(core, { width = 960, height = 720, beforeLoad } = {}) {
  const page = await harness.open('index.html', {
    width,
    height,
    timezoneId: ZONE,
    locale: 'fr-CH',
    beforeLoad: async (p) => {
      // Only the calendar is pinned: the page's own timers (notice, lasso scroll) run as usual.
      await p.clock.setFixedTime(new Date(NOW));
      if (beforeLoad) await beforeLoad(p);
    },
  });
  await page.locator('.app').waitFor();
  // The events are subscribed once the start-up calls have gone out.
  await harness.waitForCall('undeleted_status');
  const count = new RegExp(`(^|\\D)${core.captures.length} captures? · `);
  await until(async () => count.test(await page.locator('.tools').textContent()), 'the header count');
  return page;
}

const tile = (page, id) => page.locator(`.tile[data-id="${id}"]`);
const selectedIds = (page) => page.locator('.tile.on').evaluateAll((tiles) => tiles.map((t) => t.dataset.id));
const footer = (page) => page.locator('.act').evaluate((e) => e.textContent.replace(/\s+/g, ' ').trim());
const notice = (page) => page.locator('.toast');
const footerButton = (page, name) => page.locator('.act').getByRole('button', { name, exact: true });
async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}
const countElements = (page) =>
  page.evaluate(() => ({ img: document.querySelectorAll('img').length, script: document.querySelectorAll('script').length }));

describe('gallery at library scale', () => {
  const N = 10_000;
  const flags = (i) => ({ pinned: i % 7 === 3, locked: i % 11 === 6, hidden: i % 13 === 5, rev: i === 1 ? 3 : 0 });

  test('10,000 captures render: header, day headings, first screen, lazy thumbnails, last tile', async () => {
    const captures = makeCaptures(N, { flags });
    const core = fakeCore({ captures });
    const thumbRequests = [];
    const page = await openGallery(core, {
      beforeLoad: (p) =>
        // Chromium cannot load asset: addresses; answering them makes each thumbnail load countable.
        p.route(/^asset:/, (route) => {
          thumbRequests.push(route.request().url());
          return route.fulfill({ status: 200, contentType: 'image/png', body: ONE_PIXEL_PNG });
        }),
    });

    const total = captures.reduce((sum, c) => sum + c.bytes, 0);
    const header = await page.locator('.tools').textContent();
    assert.ok(header.includes(`${N} captures · ${(total / 1e6).toFixed(1).replace('.', ',')} Mo`), header);

    const visible = captures.filter((c) => !c.hidden);
    const shown = await page.evaluate(() => {
      const wrap = document.querySelector('.grid-wrap').getBoundingClientRect();
      const inView = (e) => {
        const r = e.getBoundingClientRect();
        return r.bottom > wrap.top && r.top < wrap.bottom && r.height > 0;
      };
      return {
        tiles: [...document.querySelectorAll('.tile')].filter(inView).map((t) => t.dataset.id),
        days: [...document.querySelectorAll('.day')].slice(0, 3).map((d) => d.textContent),
      };
    });
    assert.ok(shown.tiles.length >= 3, `first screen: ${shown.tiles.join(' ')}`);
    assert.deepEqual(shown.tiles, visible.slice(0, shown.tiles.length).map((c) => c.id));
    const longDate = new Intl.DateTimeFormat('fr-CH', { timeZone: ZONE, weekday: 'long', day: 'numeric', month: 'long' });
    assert.deepEqual(shown.days, ["Aujourd'hui", 'Hier', longDate.format(new Date(NOW - 2 * DAY))]);

    // Thumbnails: the file's asset address, the revision suffix only when rev is not 0, lazy.
    // The address is handed out once the tile is seen near the screen.
    const image = async (id) =>
      tile(page, id).locator('.im img').evaluate((i) => ({ src: i.getAttribute('src'), loading: i.loading, alt: i.alt, draggable: i.draggable }));
    await until(async () => (await image('cap-00001')).src !== null, 'the first addresses');
    assert.deepEqual(await image('cap-00000'), { src: assetUrl(thumbOf('cap-00000')), loading: 'lazy', alt: '', draggable: false });
    assert.equal((await image('cap-00001')).src, assetUrl(thumbOf('cap-00001'), 3));

    await until(() => thumbRequests.length > 0, 'the first thumbnails');
    const beforeScroll = thumbRequests.length;
    assert.ok(beforeScroll < 150, `${beforeScroll} thumbnails requested before any scrolling`);

    // Only the days near the screen have tiles; the others are boxes of the height they take
    // once built, so that jumping to the end lands on the last day and nothing moves under it.
    const last = visible[visible.length - 1];
    const layout = () =>
      page.locator('.grid-wrap').evaluate((w) => {
        const sections = w.querySelectorAll('.group');
        const end = sections[sections.length - 1];
        return { tiles: w.querySelectorAll('.tile').length, scrollHeight: w.scrollHeight, lastTop: end.offsetTop, lastHeight: end.offsetHeight, lastBuilt: !end.classList.contains('far') };
      });
    // The sizes are taken from the first tiles drawn.
    await until(async () => (await page.locator('.group.far .grid[style*="height"]').count()) > 0, 'the far days sized');
    const before = await layout();
    assert.ok(before.tiles < 300, `${before.tiles} tiles built at the top of ${visible.length}`);
    assert.equal(before.lastBuilt, false);
    await until(
      () =>
        page.locator('.grid-wrap').evaluate((w, id) => {
          w.scrollTop = w.scrollHeight;
          const r = w.querySelector(`.tile[data-id="${id}"]`)?.getBoundingClientRect();
          const area = w.getBoundingClientRect();
          return r !== undefined && r.top < area.bottom && r.bottom > area.top;
        }, last.id),
      'the last tile on screen',
    );
    const after = await layout();
    assert.equal(after.lastBuilt, true);
    assert.ok(after.tiles < 300, `${after.tiles} tiles built at the end`);
    assert.deepEqual(
      [after.scrollHeight, after.lastTop, after.lastHeight],
      [before.scrollHeight, before.lastTop, before.lastHeight],
      'a day built keeps the place and height it had as a box',
    );
    await until(() => thumbRequests.includes(assetUrl(last.thumb)), 'the last thumbnail');
    assert.ok(thumbRequests.length < 2 * beforeScroll + 50, `${thumbRequests.length} thumbnails requested after a jump to the end`);
    const lastDay = await page.locator('.day').last().textContent();
    assert.equal(lastDay, longDate.format(new Date(Date.parse(last.created))));
    // Far from the screen a day drops its tiles, images and all, and builds them again on the way back.
    assert.equal(await tile(page, 'cap-00000').count(), 0);
    await page.locator('.grid-wrap').evaluate((w) => (w.scrollTop = 0));
    await until(async () => (await image('cap-00000')).src === assetUrl(thumbOf('cap-00000')), 'the first thumbnail back');
    assert.deepEqual(page.problems, []);
  });
});

describe('a day of many captures', () => {
  test('builds only its rows near the screen, and a lasso scrolled past rows no longer built selects them', async () => {
    // 600 captures ten seconds apart: one day, none locked.
    const core = fakeCore({ captures: makeCaptures(600, { step: 10_000 }), on: { delete_captures: () => 0 } });
    const page = await openGallery(core);
    const grid = page.locator('.grid-wrap');
    await until(async () => (await page.locator('.rows-gap').count()) > 0, 'the rows far from the screen as boxes');
    const state = () =>
      grid.evaluate((w) => ({
        tiles: w.querySelectorAll('.tile').length,
        height: w.querySelector('.group').offsetHeight,
        columns: getComputedStyle(w.querySelector('.group .grid')).gridTemplateColumns.split(' ').length,
        screen: w.clientHeight,
        scrollTop: w.scrollTop,
      }));
    const top = await state();
    assert.ok(top.tiles < 150, `${top.tiles} tiles built of 600`);

    // Half-way down the day, a press in the gap under a tile, then up into the area's top band,
    // where the lasso scrolls the grid up by more than two screens.
    await grid.evaluate((w) => (w.scrollTop = w.scrollHeight / 2));
    const pressed = tile(page, 'cap-00301');
    await pressed.waitFor();
    const middle = await state();
    assert.equal(middle.height, top.height, 'the day keeps its height whichever rows are built');
    const below = await pressed.boundingBox();
    const area = await grid.boundingBox();
    const x = below.x + below.width / 2;
    const y = below.y + below.height + 6;
    assert.ok(y < area.y + area.height - 45, 'the press is above the bottom scrolling band');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, area.y + 5, { steps: 8 });
    await until(async () => middle.scrollTop - (await state()).scrollTop > 2.5 * middle.screen, 'the lasso scrolling up');
    await page.mouse.up();
    assert.equal(await pressed.count(), 0, 'the row of the press is no longer built');

    // The selection, as the deletion hands it to the core: one tile a row, in the press's
    // column, every row from the top of the lasso down to the press's.
    await page.keyboard.press('Delete');
    await footerButton(page, 'Oui, supprimer').click();
    const ids = (await harness.waitForCall('delete_captures')).args.ids.map((id) => Number(id.slice(4)));
    const column = 301 % middle.columns;
    assert.ok(ids.length > (2.5 * middle.screen) / (below.height + 12), `${ids.length} rows selected`);
    assert.equal(ids.at(-1), 301);
    assert.deepEqual(ids, ids.map((_, i) => 301 - (ids.length - 1 - i) * middle.columns), 'every row, in order');
    assert.ok(ids.every((i) => i % middle.columns === column));
  });
});

describe('filters and counts', () => {
  // Today: 0 (zone, pinned), 1 (window); yesterday: 2 (screen, locked); three days ago: 3
  // (zone, hidden); ten days ago: 4 (all, pinned and locked).
  const captures = makeCaptures(5, {
    flags: (i) =>
      [
        { at: NOW - 20 * MINUTE, mode: 'zone', pinned: true },
        { at: NOW - 40 * MINUTE, mode: 'window' },
        { at: NOW - 5 * HOUR, mode: 'screen', locked: true },
        { at: NOW - 3 * DAY, mode: 'zone', hidden: true },
        { at: NOW - 10 * DAY, mode: 'all', pinned: true, locked: true },
      ][i],
  });
  const cases = [
    // date, chip, type → chips (Toutes, Épinglées, Verrouillées, Masquées), dates (all, today, week), tiles
    { date: 'Toutes les dates', chip: 'Toutes', type: 'all', chips: [4, 2, 2, 1], dates: [4, 2, 3], tiles: ['cap-00000', 'cap-00001', 'cap-00002', 'cap-00004'] },
    { date: "Aujourd'hui", chip: 'Toutes', type: 'all', chips: [2, 1, 0, 0], dates: [4, 2, 3], tiles: ['cap-00000', 'cap-00001'] },
    { date: '7 derniers jours', chip: 'Verrouillées', type: 'all', chips: [3, 1, 1, 1], dates: [2, 0, 1], tiles: ['cap-00002'] },
    { date: 'Toutes les dates', chip: 'Masquées', type: 'all', chips: [4, 2, 2, 1], dates: [1, 0, 1], tiles: ['cap-00003'] },
    { date: 'Toutes les dates', chip: 'Toutes', type: 'screen', chips: [4, 2, 2, 1], dates: [4, 2, 3], tiles: ['cap-00002', 'cap-00004'] },
    { date: 'Toutes les dates', chip: 'Masquées', type: 'zone', chips: [4, 2, 2, 1], dates: [1, 0, 1], tiles: ['cap-00003'] },
  ];

  test('chip and date counts follow each other but never the type, and the tiles all three', async () => {
    const core = fakeCore({ captures });
    const page = await openGallery(core);
    assert.deepEqual(await page.locator('[role="tablist"]').getAttribute('aria-label'), 'Filtrer les captures');
    for (const c of cases) {
      await page.locator('.side button', { hasText: c.date }).click();
      await page.getByRole('tab', { name: new RegExp(`^${c.chip}`) }).click();
      await page.locator('select.kind').selectOption(c.type);
      const state = await page.evaluate(() => ({
        chips: [...document.querySelectorAll('[role="tab"]')].map((t) => [t.textContent.replace(/\d+$/, '').trim(), Number(t.querySelector('.cn').textContent), t.getAttribute('aria-selected')]),
        dates: [...document.querySelectorAll('.side button .n')].map((n) => Number(n.textContent)),
        tiles: [...document.querySelectorAll('.tile')].map((t) => t.dataset.id),
      }));
      const label = JSON.stringify([c.date, c.chip, c.type]);
      assert.deepEqual(state.chips.map((x) => x[0]), ['Toutes', 'Épinglées', 'Verrouillées', 'Masquées'], label);
      assert.deepEqual(state.chips.map((x) => x[1]), c.chips, label);
      assert.deepEqual(state.chips.map((x) => x[2] === 'true'), state.chips.map((x) => x[0] === c.chip), label);
      assert.deepEqual(state.dates, c.dates, label);
      assert.deepEqual(state.tiles, c.tiles, label);
    }
    const header = await page.locator('.tools').textContent();
    assert.ok(header.includes('5 captures · 760 ko'), header);
  });

  test('a chip empties the selection; a date or a type keeps it', async () => {
    const core = fakeCore({ captures });
    const page = await openGallery(core);
    await tile(page, 'cap-00001').click();
    await page.locator('select.kind').selectOption('zone');
    await page.locator('.side button', { hasText: "Aujourd'hui" }).click();
    assert.equal(await footer(page).then((t) => t.startsWith('1 sélectionnée')), true);
    await page.getByRole('tab', { name: /^Épinglées/ }).click();
    assert.equal(await footer(page), HINT);
  });

  test('the empty library: heading, header and the shortcuts as key caps', async () => {
    const core = fakeCore({ captures: [] });
    const page = await openGallery(core);
    assert.equal(await page.locator('.empty').getByText("Aucune capture pour l'instant").count(), 1);
    assert.ok((await page.locator('.tools').textContent()).includes('0 capture · 0 ko'));
    await until(async () => (await page.locator('.empty kbd').count()) === 4, 'the key caps');
    assert.deepEqual(await page.locator('.empty kbd').allTextContents(), ['Ctrl+Alt+Space', 'Ctrl+Alt+S', 'Ctrl+Alt+A', 'Ctrl+Alt+W']);
  });

  test('before the first list arrives: no empty state and no counts, whatever else has answered', async () => {
    let answerList;
    const listed = new Promise((resolve) => (answerList = resolve));
    const core = fakeCore({ captures: makeCaptures(3), on: { list_captures: () => listed } });
    const page = await harness.open('index.html', { width: 1100, height: 720 });
    await page.locator('.app').waitFor();
    await harness.waitForCall('undeleted_status');
    // The settings have answered: an empty state would now show its shortcut paragraph.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const shown = () =>
      page.evaluate(() => ({
        empty: document.querySelectorAll('.empty').length,
        header: document.querySelector('.tools .brand').textContent,
        counts: [...document.querySelectorAll('.tools .cn, .side .n')].map((e) => e.textContent),
        tiles: document.querySelectorAll('.tile').length,
      }));
    assert.deepEqual(await shown(), { empty: 0, header: 'Tilora', counts: [], tiles: 0 });
    answerList(core.captures);
    await page.locator('.tile').first().waitFor();
    const after = await shown();
    assert.ok(after.header.includes('3 captures · '), after.header);
    assert.equal(after.counts.length, 7);
    assert.equal(after.empty, 0);
  });
});

describe('tiles', () => {
  test('classes, titles, badges, cover and meta line follow the capture', async () => {
    const captures = makeCaptures(4, {
      step: MINUTE,
      flags: (i) => [{ annotated: true, pinned: true, mode: 'repeat' }, { locked: true, mode: 'delay' }, { hidden: true }, { mode: 'odd' }][i],
    });
    const core = fakeCore({ captures });
    const page = await openGallery(core);
    await page.getByRole('tab', { name: /^Masquées/ }).click();
    await tile(page, 'cap-00002').waitFor();
    const hidden = await tile(page, 'cap-00002').evaluate((t) => ({
      cls: [...t.classList].sort(),
      title: t.title,
      cover: t.querySelector('.cover')?.innerText.replace(/\s+/g, ' ').trim(),
      img: t.querySelectorAll('img').length,
    }));
    assert.deepEqual(hidden, { cls: ['covered', 'locked', 'tile'], title: "Capture masquée : clic pour l'afficher", cover: 'Masquée clic pour afficher', img: 0 });
    await tile(page, 'cap-00002').click();
    assert.equal(await tile(page, 'cap-00002').locator('.cover').count(), 0);
    assert.equal(await tile(page, 'cap-00002').getAttribute('title'), 'Verrouillée : double-clic pour annoter · clic droit pour déverrouiller');

    await page.getByRole('tab', { name: /^Toutes/ }).click();
    const read = (id) =>
      tile(page, id).evaluate((t) => ({
        locked: t.classList.contains('locked'),
        draggable: t.draggable,
        title: t.title,
        badges: [...t.querySelectorAll('.badges [title]')].map((b) => b.getAttribute('title')),
        check: t.querySelectorAll('.ck').length,
        meta: [...t.querySelector('.meta').childNodes].map((n) => n.textContent.trim()).filter(Boolean),
      }));
    const free = 'Double-clic pour annoter · glisser vers une autre application · clic droit pour plus';
    const locked = 'Verrouillée : double-clic pour annoter · clic droit pour déverrouiller';
    assert.deepEqual(await read('cap-00000'), { locked: false, draggable: true, title: free, badges: ['Annotée', 'Épinglée'], check: 1, meta: ['01:40', 'Zone répétée · 800×600'] });
    assert.deepEqual(await read('cap-00001'), { locked: true, draggable: false, title: locked, badges: ['Verrouillée'], check: 0, meta: ['01:39', 'Retardateur · 801×600'] });
    assert.deepEqual(await read('cap-00003'), { locked: false, draggable: true, title: free, badges: [], check: 1, meta: ['01:37', '· 803×600'] });
  });
});

describe('selection', () => {
  // Two rows of three tiles (the window is wide enough for three columns); cap-00004 is locked.
  const six = () => makeCaptures(6, { step: MINUTE, flags: (i) => ({ locked: i === 4 }) });
  const checkNumbers = (page) => page.locator('.tile.on .ck').allTextContents();

  test('click, Ctrl-click, Shift-click skipping the locked tile, and a click on a locked tile', async () => {
    const core = fakeCore({ captures: six() });
    const page = await openGallery(core);
    assert.equal(await footer(page), HINT);
    await tile(page, 'cap-00001').click();
    await tile(page, 'cap-00005').click({ modifiers: ['Shift'] });
    assert.deepEqual(await selectedIds(page), ['cap-00001', 'cap-00002', 'cap-00003', 'cap-00005']);
    assert.ok((await footer(page)).startsWith('4 sélectionnées'));
    await tile(page, 'cap-00002').click({ modifiers: ['Control'] });
    await tile(page, 'cap-00000').click({ modifiers: ['Control'] });
    assert.deepEqual(await selectedIds(page), ['cap-00000', 'cap-00001', 'cap-00003', 'cap-00005']);
    // The check circle shows the order of selection, not of display.
    assert.deepEqual(await checkNumbers(page), ['4', '1', '2', '3']);

    await tile(page, 'cap-00004').click();
    await notice(page).getByText('Capture verrouillée : clic droit › Déverrouiller pour la sélectionner').waitFor();
    assert.deepEqual(await selectedIds(page), ['cap-00000', 'cap-00001', 'cap-00003', 'cap-00005']);

    await tile(page, 'cap-00002').click();
    assert.deepEqual(await selectedIds(page), ['cap-00002']);
    // The check circle toggles without replacing the selection.
    await tile(page, 'cap-00000').locator('.ck').click();
    assert.deepEqual(await checkNumbers(page), ['2', '1']);
  });

  test('keys: Ctrl+A, Escape, Delete asks, Annuler withdraws, Enter and Delete with nothing selected', async () => {
    const core = fakeCore({ captures: six() });
    const page = await openGallery(core);
    await page.keyboard.press('Delete');
    await page.keyboard.press('Enter');
    assert.equal(await footer(page), HINT);
    await page.locator('.grid-wrap').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+a');
    assert.deepEqual(await selectedIds(page), ['cap-00000', 'cap-00001', 'cap-00002', 'cap-00003', 'cap-00005']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await selectedIds(page), []);
    await tile(page, 'cap-00003').click();
    await page.keyboard.press('Delete');
    assert.ok((await footer(page)).startsWith('Supprimer 1 capture ? Les fichiers seront effacés.'), await footer(page));
    await footerButton(page, 'Annuler').click();
    assert.ok((await footer(page)).startsWith('1 sélectionnée'));
    await page.keyboard.press('Control+c');
    assert.deepEqual((await harness.waitForCall('copy_capture')).args, { id: 'cap-00003' });
    await notice(page).getByText('Capture copiée', { exact: true }).waitFor();
    assert.equal(callsOf('delete_captures').length, 0);
  });

  test('Enter opens the first id of the selection whichever tile has the focus, and nothing when it is empty', async () => {
    const core = fakeCore({ captures: six() });
    const page = await openGallery(core);
    const focused = () => page.evaluate(() => document.activeElement?.dataset?.id ?? null);
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await tile(page, 'cap-00000').click();
    await tile(page, 'cap-00001').click({ modifiers: ['Control'] });
    assert.equal(await focused(), 'cap-00001');
    await page.keyboard.press('Enter');
    assert.equal((await harness.waitForCall('capture_image')).args.id, 'cap-00000');
    await page.locator('.annot-head').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.annot-head').waitFor({ state: 'detached' });

    harness.calls.length = 0;
    await tile(page, 'cap-00002').click();
    await page.keyboard.press('Escape');
    assert.deepEqual(await selectedIds(page), []);
    assert.equal(await focused(), 'cap-00002');
    await page.keyboard.press('Enter');
    await frames();
    assert.deepEqual(await selectedIds(page), [], 'the press did not click the focused tile');
    assert.equal(await page.locator('.annot-head').count(), 0);
    assert.equal(callsOf('capture_image').length, 0);
  });

  test('lasso: the tiles it sweeps over have no title while it runs, and get theirs back after', async () => {
    const core = fakeCore({ captures: six() });
    const page = await openGallery(core);
    const titles = () => page.locator('.tile').evaluateAll((tiles) => tiles.map((t) => t.getAttribute('title')));
    const before = await titles();
    assert.ok(before.every((t) => t), 'every tile has its title');
    const t1 = await centre(tile(page, 'cap-00001'));
    const t5 = await centre(tile(page, 'cap-00005'));
    const start = { x: t1.x, y: t5.box.y + t5.box.height + 30 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(t1.x, t1.y, { steps: 6 });
    assert.equal(await page.locator('.lasso').count(), 1);
    assert.deepEqual(await page.locator('.grid-wrap [title]').count(), 0);
    // A capture added while the lasso runs brings a tile with no title either.
    core.captures = [...makeCaptures(1, { newest: NOW - MINUTE, flags: () => ({ id: 'cap-new' }) }), ...core.captures];
    await page.sendEvent('captures-changed', null);
    await tile(page, 'cap-new').waitFor();
    assert.deepEqual(await page.locator('.grid-wrap [title]').count(), 0);
    await page.mouse.up();
    const after = await titles();
    assert.equal(after.length, before.length + 1);
    assert.ok(after.every((t) => t), 'every tile has its title again');
  });

  test('lasso: selects the unlocked tiles it crosses, Ctrl adds, a plain click on empty space clears', async () => {
    const core = fakeCore({ captures: six() });
    const page = await openGallery(core);
    const t1 = await centre(tile(page, 'cap-00001'));
    const t2 = await centre(tile(page, 'cap-00002'));
    const t5 = await centre(tile(page, 'cap-00005'));
    const wrap = await page.locator('.grid-wrap').boundingBox();
    // Empty grid space below the second row, under the third column.
    const start = { x: t2.x, y: t5.box.y + t5.box.height + 30 };
    assert.ok(start.y < wrap.y + wrap.height - 45, 'room below the tiles to start a lasso');

    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x - 2, start.y - 2);
    assert.equal(await page.locator('.lasso').count(), 0, 'no rectangle under 4 px');
    await page.mouse.move((start.x + t1.x) / 2, (start.y + t1.y) / 2, { steps: 4 });
    await page.mouse.move(t1.x, t1.y, { steps: 4 });
    assert.equal(await page.locator('.lasso').count(), 1);
    assert.deepEqual(await selectedIds(page), ['cap-00001', 'cap-00002', 'cap-00005']);
    await page.mouse.up();
    assert.equal(await page.locator('.lasso').count(), 0);
    assert.deepEqual(await page.locator('.tile.on .ck').allTextContents(), ['1', '2', '3']);
    assert.ok((await footer(page)).startsWith('3 sélectionnées'), await footer(page));

    // Ctrl keeps what was selected and adds the first column.
    const t0 = await centre(tile(page, 'cap-00000'));
    const t3 = await centre(tile(page, 'cap-00003'));
    await page.keyboard.down('Control');
    await page.mouse.move(t3.box.x - 8, start.y);
    await page.mouse.down();
    await page.mouse.move(t0.x, t0.y, { steps: 6 });
    await page.mouse.up();
    await page.keyboard.up('Control');
    assert.deepEqual(await selectedIds(page), ['cap-00000', 'cap-00001', 'cap-00002', 'cap-00003', 'cap-00005']);
    assert.deepEqual(await page.locator('.tile.on .ck').allTextContents(), ['4', '1', '2', '5', '3']);

    // A press that moves less than 4 px is a plain click on empty space.
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 3, start.y + 3);
    await page.mouse.up();
    assert.deepEqual(await selectedIds(page), []);
    assert.equal(await footer(page), HINT);
    assert.deepEqual(page.problems, []);
  });
});

describe('context menu', () => {
  const captures = () => makeCaptures(6, { step: MINUTE, flags: (i) => ({ locked: i === 3, hidden: i === 4 }) });
  const entries = (page) =>
    page.locator('.ctx [role="menuitem"]').evaluateAll((items) =>
      items.map((b) => [b.textContent.trim(), b.disabled || b.getAttribute('aria-disabled') === 'true', b.getAttribute('title') ?? '']),
    );
  // Titles are fixed only for the two entries that explain why they are off.
  const withTitles = (list) => list.map(([label, off, title]) => [label, off, /^(Déverrouiller|Supprimer)/.test(label) ? title : '']);

  const cases = [
    {
      name: 'a locked tile',
      chip: 'Toutes',
      id: 'cap-00003',
      menu: [
        ['Annoter', false, ''],
        ['Copier', true, ''],
        ['Copier le texte', true, ''],
        ['Ouvrir', true, ''],
        ['Afficher le fichier', true, ''],
        ['Épingler', false, ''],
        ['Déverrouiller', false, ''],
        ['Masquer', false, ''],
        ['Supprimer', true, 'Une capture verrouillée ne peut pas être supprimée'],
      ],
    },
    {
      name: 'a hidden tile',
      chip: 'Masquées',
      id: 'cap-00004',
      menu: [
        ['Annoter', false, ''],
        ['Copier', true, ''],
        ['Copier le texte', true, ''],
        ['Ouvrir', true, ''],
        ['Afficher le fichier', true, ''],
        ['Épingler', false, ''],
        ['Déverrouiller', true, "Affiche d'abord la capture"],
        ['Ne plus masquer', false, ''],
        ['Supprimer', true, 'Une capture verrouillée ne peut pas être supprimée'],
      ],
    },
    {
      name: 'an unlocked tile',
      chip: 'Toutes',
      id: 'cap-00000',
      menu: [
        ['Annoter', false, ''],
        ['Copier', false, ''],
        ['Copier le texte', false, ''],
        ['Ouvrir', false, ''],
        ['Afficher le fichier', false, ''],
        ['Épingler', false, ''],
        ['Verrouiller', false, ''],
        ['Masquer', false, ''],
        ['Supprimer', false, ''],
      ],
    },
  ];
  for (const c of cases) {
    test(`entries, states and titles on ${c.name}`, async () => {
      const core = fakeCore({ captures: captures() });
      const page = await openGallery(core);
      await page.getByRole('tab', { name: new RegExp(`^${c.chip}`) }).click();
      await tile(page, c.id).click({ button: 'right' });
      await page.getByRole('menu').waitFor();
      assert.deepEqual(withTitles(await entries(page)), c.menu);
      assert.equal(await page.locator('.ctx-head').count(), 0);
      assert.deepEqual(await page.locator('.tile.menu-target').evaluateAll((t) => t.map((e) => e.dataset.id)), [c.id]);
      if (c.menu.at(-1)[1]) {
        // A disabled entry does nothing and the menu stays.
        await page.getByRole('menuitem', { name: 'Supprimer', exact: true }).click({ force: true });
        assert.equal(await page.getByRole('menu').count(), 1);
        assert.ok(!(await footer(page)).startsWith('Supprimer'));
      }
      await page.keyboard.press('Escape');
      assert.equal(await page.getByRole('menu').count(), 0);
      assert.equal(await page.locator('.tile.menu-target').count(), 0);
    });
  }

  test('unlock and show call the flags and say so; the menu stays inside the window', async () => {
    const core = fakeCore({ captures: captures() });
    const page = await openGallery(core, { width: 960, height: 720 });
    // Near the bottom of the second row: the menu keeps the pointer's x and moves up into the window.
    const { box } = await centre(tile(page, 'cap-00003'));
    const pointer = { x: box.x + box.width - 5, y: box.y + box.height - 5 };
    assert.ok(pointer.y > 720 - 373, 'the pointer is low enough to push the menu up');
    await page.mouse.click(pointer.x, pointer.y, { button: 'right' });
    const menu = await page.getByRole('menu').boundingBox();
    assert.ok(Math.abs(menu.x - pointer.x) <= 1 && Math.abs(menu.y - (720 - 373)) <= 1, JSON.stringify({ menu, pointer }));
    await page.getByRole('menuitem', { name: 'Déverrouiller' }).click();
    assert.deepEqual((await harness.waitForCall('set_capture_flags')).args, { ids: ['cap-00003'], locked: false, hidden: null });
    await notice(page).getByText('Capture déverrouillée', { exact: true }).waitFor();
    assert.equal(await page.getByRole('menu').count(), 0);

    harness.calls.length = 0;
    await page.getByRole('tab', { name: /^Masquées/ }).click();
    await tile(page, 'cap-00004').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Ne plus masquer' }).click();
    assert.deepEqual((await harness.waitForCall('set_capture_flags')).args, { ids: ['cap-00004'], locked: null, hidden: false });
    await notice(page).getByText('Capture de nouveau visible (toujours verrouillée)').waitFor();
  });

  test('a selection that became partly locked: heading, "Supprimer (sauf verrouillées)" asks for the unlocked ones', async () => {
    const core = fakeCore({ captures: captures() });
    const page = await openGallery(core);
    await tile(page, 'cap-00000').click();
    await tile(page, 'cap-00001').click({ modifiers: ['Control'] });
    await tile(page, 'cap-00002').click({ modifiers: ['Control'] });
    // Another window locks cap-00001: it stays in the selection after the reload.
    core.captures = core.captures.map((c) => (c.id === 'cap-00001' ? { ...c, locked: true } : c));
    await page.sendEvent('captures-changed', null);
    await until(async () => (await tile(page, 'cap-00001').getAttribute('class')).includes('locked'), 'the reload');
    // A right-click on an unselected tile acts on that tile alone and keeps the selection.
    await tile(page, 'cap-00005').click({ button: 'right' });
    assert.equal(await page.locator('.ctx-head').count(), 0);
    await page.keyboard.press('Escape');
    await tile(page, 'cap-00000').click({ button: 'right' });
    assert.equal(await page.locator('.ctx-head').textContent(), '3 captures sélectionnées');
    const menu = withTitles(await entries(page));
    assert.deepEqual(menu.find(([l]) => /^(Verrouiller|Déverrouiller)$/.test(l)), ['Verrouiller', false, '']);
    assert.deepEqual(menu.at(-1), ['Supprimer (sauf verrouillées)', false, '']);
    await page.getByRole('menuitem', { name: 'Supprimer (sauf verrouillées)' }).click();
    assert.ok((await footer(page)).startsWith('Supprimer 2 captures ? Les fichiers seront effacés.'), await footer(page));
    await footerButton(page, 'Oui, supprimer').click();
    assert.deepEqual((await harness.waitForCall('delete_captures')).args, { ids: ['cap-00000', 'cap-00002'] });
  });
});

describe('deletion', () => {
  test('two selected, one of them locked since: the core keeps one and the notice says so', async () => {
    const core = fakeCore({ captures: makeCaptures(4, { step: MINUTE }), on: { delete_captures: () => 1 } });
    const page = await openGallery(core);
    await tile(page, 'cap-00001').click();
    await tile(page, 'cap-00002').click({ modifiers: ['Control'] });
    core.captures = core.captures.map((c) => (c.id === 'cap-00002' ? { ...c, locked: true } : c));
    await page.sendEvent('captures-changed', null);
    await until(async () => (await tile(page, 'cap-00002').getAttribute('class')).includes('locked'), 'the reload');
    await footerButton(page, 'Supprimer').click();
    assert.ok((await footer(page)).startsWith('Supprimer 2 captures ? Les fichiers seront effacés.'), await footer(page));
    await footerButton(page, 'Oui, supprimer').click();
    assert.deepEqual((await harness.waitForCall('delete_captures')).args, { ids: ['cap-00001', 'cap-00002'] });
    await notice(page).getByText('1 capture supprimée · 1 verrouillée épargnée', { exact: true }).waitFor();
    assert.equal(await footer(page), HINT);
  });

  test('a failed deletion leaves the selection and the confirmation', async () => {
    const core = fakeCore({
      captures: makeCaptures(3, { step: MINUTE }),
      on: {
        delete_captures: () => {
          throw 'index illisible';
        },
      },
    });
    const page = await openGallery(core);
    await tile(page, 'cap-00000').click();
    await page.keyboard.press('Delete');
    await footerButton(page, 'Oui, supprimer').click();
    await harness.waitForCall('delete_captures');
    // Give the failed reply time to come back; nothing may change once it has.
    await page.waitForTimeout(200);
    assert.ok((await footer(page)).startsWith('Supprimer 1 capture ?'), await footer(page));
    assert.equal(await notice(page).count(), 0);
  });
});

describe('drag-out', () => {
  test('drags the selection’s files with the first selected thumbnail; an unselected tile goes alone', async () => {
    let dragFailure = null;
    const core = fakeCore({
      captures: makeCaptures(4, { step: MINUTE, flags: (i) => ({ locked: i === 3 }) }),
      on: {
        capture_paths: ({ ids }) => ids.map(pathOf),
        'plugin:drag|start_drag': () => {
          if (dragFailure) throw dragFailure;
          return null;
        },
      },
    });
    const page = await openGallery(core);
    await tile(page, 'cap-00002').click();
    await tile(page, 'cap-00000').click({ modifiers: ['Control'] });
    const drag = async (id) => {
      const from = await centre(tile(page, id));
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + 40, from.y + 30, { steps: 5 });
      await page.mouse.up();
    };
    await drag('cap-00000');
    assert.deepEqual((await harness.waitForCall('capture_paths')).args, { ids: ['cap-00002', 'cap-00000'] });
    const start = await harness.waitForCall('plugin:drag|start_drag');
    assert.deepEqual(start.args, { item: [pathOf('cap-00002'), pathOf('cap-00000')], image: thumbOf('cap-00002') });

    harness.calls.length = 0;
    dragFailure = 'le bouton de la souris n’est plus enfoncé';
    await drag('cap-00001');
    assert.deepEqual((await harness.waitForCall('capture_paths')).args, { ids: ['cap-00001'] });
    await notice(page).getByText('Glisser-déposer impossible : le bouton de la souris n’est plus enfoncé').waitFor();
    assert.deepEqual(await selectedIds(page), ['cap-00001']);
    assert.equal(await tile(page, 'cap-00003').evaluate((t) => t.draggable), false);
  });
});

describe('events', () => {
  test('"captures-changed" and "capture-added" reload; the added tile pops, then loses its mark', async () => {
    const core = fakeCore({ captures: makeCaptures(3, { newest: NOW - 30 * MINUTE, step: MINUTE }) });
    const page = await openGallery(core);
    const lists = () => callsOf('list_captures').length;
    const first = lists();

    const [changed] = makeCaptures(1, { newest: NOW - 5 * MINUTE, flags: () => ({ id: 'changed-1' }) });
    core.captures = [changed, ...core.captures];
    await page.sendEvent('captures-changed', null);
    await tile(page, 'changed-1').waitFor();
    assert.equal(lists(), first + 1);
    assert.equal(await tile(page, 'changed-1').evaluate((t) => t.classList.contains('fresh')), false);

    const [added] = makeCaptures(1, { newest: NOW - MINUTE, flags: () => ({ id: 'added-1' }) });
    core.captures = [added, ...core.captures];
    await page.sendEvent('capture-added', added);
    await page.locator('.tile.fresh[data-id="added-1"]').waitFor();
    assert.equal(lists(), first + 2);
    assert.ok((await page.locator('.tools').textContent()).includes('5 captures'));
    await page.locator('.tile.fresh').waitFor({ state: 'detached', timeout: 5000 });
  });

  test('shortcut banner: two failures, then one, then none', async () => {
    const core = fakeCore({
      captures: makeCaptures(2),
      shortcutErrors: [
        { action: 'zone', keys: 'Ctrl+Alt+S', reason: 'taken', detail: '' },
        { action: 'mystery', keys: 'Ctrl+Alt+M', reason: 'invalid', detail: 'touche inconnue' },
      ],
    });
    const page = await openGallery(core);
    const banner = page.locator('.banner');
    await banner.waitFor();
    const text = () => banner.evaluate((b) => b.textContent.replace(/\s+/g, ' ').trim());
    assert.equal(
      await text(),
      'Ctrl+Alt+S (sélection (rectangle)), Ctrl+Alt+M (mystery) ne fonctionnent pas : ces raccourcis sont déjà utilisés par une autre application.Changer dans les réglages',
    );
    assert.deepEqual(await banner.locator('kbd').allTextContents(), ['Ctrl+Alt+S', 'Ctrl+Alt+M']);
    await page.sendEvent('shortcuts-status', [{ action: 'screen', keys: 'Print', reason: 'taken', detail: '' }]);
    await until(async () => (await text()).startsWith("Print (tout l'écran) ne fonctionne pas : ce raccourci est déjà utilisé par une autre application."), 'the single-failure text');
    await page.sendEvent('shortcuts-status', []);
    await banner.waitFor({ state: 'detached' });
  });
});

describe('text from outside the page stays text', () => {
  test('an error text in the capture-error notice and in a failed text copy', async () => {
    const core = fakeCore({
      captures: makeCaptures(2),
      on: {
        copy_capture_text: () => {
          throw XSS;
        },
      },
    });
    const page = await openGallery(core);
    const baseline = await countElements(page);
    await page.sendEvent('capture-error', XSS);
    await until(async () => (await notice(page).count()) === 1, 'the notice');
    assert.equal(await notice(page).textContent(), `Capture impossible : ${XSS}`);
    assert.deepEqual(await countElements(page), baseline);

    await tile(page, 'cap-00000').click();
    await footerButton(page, 'Copier le texte').click();
    await until(async () => (await notice(page).textContent()) === `Copier le texte impossible : ${XSS}`, 'the failure notice');
    assert.deepEqual(await countElements(page), baseline);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(page.problems, []);
  });

  test('accelerator texts in the empty state and in the shortcut banner', async () => {
    const core = fakeCore({ captures: [] });
    const plain = await openGallery(core);
    await until(async () => (await plain.locator('.empty kbd').count()) === 4, 'the key caps');
    const baseline = await countElements(plain);

    const evil = `Ctrl+${XSS}`;
    const evilCore = fakeCore({
      captures: [],
      settings: { ...SETTINGS, shortcuts: { ...SETTINGS.shortcuts, helper: evil, zone: XSS } },
      shortcutErrors: [{ action: XSS, keys: evil, reason: 'taken', detail: XSS }],
    });
    const page = await openGallery(evilCore);
    await until(async () => (await page.locator('.empty kbd').count()) === 4, 'the key caps');
    await page.locator('.banner').waitFor();
    assert.deepEqual(await page.locator('.empty kbd').allTextContents(), [evil, XSS, 'Ctrl+Alt+A', 'Ctrl+Alt+W']);
    assert.deepEqual(await page.locator('.banner kbd').allTextContents(), [evil]);
    assert.ok((await page.locator('.banner').textContent()).includes(`${evil} (${XSS}) ne fonctionne pas`));
    assert.deepEqual(await countElements(page), baseline);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(page.problems, []);
  });
});

// What a user sees at the default window size and at the smallest one, in Debian's default font.
describe('layout at 1100 × 720 and 640 × 420 in DejaVu Sans', () => {
  const SIZES = [
    { width: 1100, height: 720 },
    { width: 640, height: 420 },
  ];
  // Long mode labels and wide sizes, and counts of four digits beside the date labels.
  const library = () =>
    makeCaptures(1000, {
      step: 5 * MINUTE,
      flags: (i) => ({ mode: i % 2 ? 'all' : 'repeat', pinned: i === 1 }),
    }).map((c) => ({ ...c, width: 3840, height: 2160 }));

  // Buttons and lists outside the grid area: what a notice must never cover.
  const controlBoxes = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('.app button, .app select')]
        .filter((e) => !e.closest('.grid-wrap') && e.getClientRects().length > 0)
        .map((e) => {
          const r = e.getBoundingClientRect();
          return { name: e.textContent.trim() || e.className, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        }),
    );
  const boxOf = (page, selector) =>
    page.locator(selector).evaluate((e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, height: r.height };
    });
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  test('the page is set in DejaVu Sans, as on a Debian desktop', async () => {
    const core = fakeCore({ captures: makeCaptures(1) });
    const page = await openGallery(core, { width: 1100, height: 720 });
    const widths = await page.evaluate(() => {
      const width = (family) => {
        const s = document.createElement('span');
        s.textContent = 'Afficher le fichier · Glisse les tuiles vers une autre app';
        if (family) s.style.fontFamily = family;
        document.body.append(s);
        const w = s.getBoundingClientRect().width;
        s.remove();
        return w;
      };
      return { page: width(null), dejavu: width('"DejaVu Sans"'), mono: width('monospace') };
    });
    assert.notEqual(widths.dejavu, widths.mono, 'DejaVu Sans is not installed (Debian package fonts-dejavu-core)');
    assert.equal(widths.page, widths.dejavu, JSON.stringify(widths));
  });

  for (const size of SIZES) {
    test(`${size.width} × ${size.height}: notices above the footer, one line wide, over no control`, async () => {
      const core = fakeCore({ captures: library() });
      const page = await openGallery(core, size);
      await tile(page, 'cap-00000').click();
      await tile(page, 'cap-00002').click({ modifiers: ['Control'] });
      await footerButton(page, 'Copier').click();
      await notice(page).getByText('Première capture copiée (une seule image à la fois dans le presse-papier)').waitFor();
      const long = await boxOf(page, '.toast');
      const footerBox = await boxOf(page, '.act');
      assert.ok(long.bottom <= footerBox.top - 8, `the notice ${JSON.stringify(long)} sits on the footer ${JSON.stringify(footerBox)}`);
      for (const control of await controlBoxes(page)) {
        assert.ok(!meets(long, control), `the notice covers « ${control.name} »`);
      }
      if (size.width === 1100) {
        // One line: the notice may use the width beside the side bar before it wraps.
        const line = await page.locator('.toast').evaluate((e) => parseFloat(getComputedStyle(e).lineHeight));
        assert.ok(long.height < 2 * line + 20, `the notice wraps: ${long.height} px high`);
        // The action bar holds one row: every action stands on the same line.
        const tops = await page.locator('.act button').evaluateAll((b) => b.map((e) => Math.round(e.getBoundingClientRect().top)));
        assert.equal(new Set(tops).size, 1, `the actions stand on ${new Set(tops).size} rows`);
        // Two captures selected: the drag hint shows whole, inside the footer's clipping.
        assert.equal(await page.locator('.act .drag-hint').textContent(), 'Glisse les tuiles vers une autre app');
        assert.equal(await showsWhole(page.locator('.act .drag-hint')), true, 'the drag hint is out of sight');
      }
      // A second selection makes the footer change its height: the notice follows.
      await page.keyboard.press('Escape');
      await page.locator('.grid-wrap').evaluate((w) => w.scrollBy(0, 0));
      await tile(page, 'cap-00000').click();
      await footerButton(page, 'Supprimer').click();
      await page.sendEvent('capture-error', 'disque plein');
      await notice(page).getByText('Capture impossible : disque plein').waitFor();
      const short = await boxOf(page, '.toast');
      assert.ok(short.bottom <= (await boxOf(page, '.act')).top - 8, 'the notice sits on the confirmation');
      for (const control of await controlBoxes(page)) {
        assert.ok(!meets(short, control), `the notice covers « ${control.name} »`);
      }
    });

    test(`${size.width} × ${size.height}: no label is cut; the header and footer leave room for a row of tiles`, async () => {
      const core = fakeCore({ captures: library() });
      const page = await openGallery(core, size);
      await tile(page, 'cap-00001').click();
      const seen = await page.evaluate(() => {
        const cut = [];
        // Every box that clips its text, except the mode label of a tile, which is the one
        // allowed to give way.
        for (const e of document.querySelectorAll('.app *')) {
          if (e.closest('.grid-wrap') && !e.closest('.meta')) continue;
          if (e.classList.contains('md') || e.closest('.drag-room')) continue;
          if (e.getClientRects().length === 0) continue;
          if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible') cut.push(e.className || e.tagName);
        }
        // The side bar's labels stand on one line each; a tile's size shows whole inside it.
        const lines = [...document.querySelectorAll('.side .lbl > span:not(.icon)')]
          .filter((s) => s.getClientRects().length > 0)
          .filter((s) => s.getClientRects().length > 1 || s.getBoundingClientRect().height > 24)
          .map((s) => s.textContent);
        const sizes = [...document.querySelectorAll('.tile .meta')].slice(0, 12).map((m) => {
          const px = m.querySelector('.px').getBoundingClientRect();
          const box = m.getBoundingClientRect();
          return { text: m.querySelector('.px').textContent, inside: px.right <= box.right - 8 && px.left >= box.left };
        });
        const wrap = document.querySelector('.grid-wrap').getBoundingClientRect();
        const firstTile = document.querySelector('.tile').getBoundingClientRect();
        return {
          cut,
          lines,
          sizes,
          header: document.querySelector('.tools').getBoundingClientRect().height,
          footer: document.querySelector('.act').getBoundingClientRect().height,
          tileFits: firstTile.bottom <= wrap.bottom,
        };
      });
      assert.deepEqual(seen.cut, []);
      assert.deepEqual(seen.lines, []);
      assert.ok(seen.sizes.length > 0);
      for (const s of seen.sizes) assert.ok(s.inside && s.text === ' · 3840×2160', JSON.stringify(s));
      assert.ok(seen.tileFits, 'not one whole row of tiles shows');
      if (size.width === 1100) {
        // One row: as high as the name over its two lines of totals (68 px); a second row of
        // buttons would add some 40 px.
        assert.ok(seen.header < 80 && seen.footer < 52, `header ${seen.header} px, footer ${seen.footer} px: more than one row`);
      } else {
        // The header keeps its order: the name, then the filters, then the two buttons.
        assert.ok(seen.header < 140 && seen.footer < 90, `header ${seen.header} px, footer ${seen.footer} px: too many rows`);
      }
    });
  }

  for (const colorScheme of ['dark', 'light']) {
    test(`the type filter is drawn in the ${colorScheme} theme's tokens, as tall as the chips, with its arrow`, async () => {
      const core = fakeCore({ captures: makeCaptures(2), settings: { ...SETTINGS, theme: colorScheme } });
      const page = await openGallery(core, { width: 1100, height: 720, beforeLoad: (p) => p.emulateMedia({ colorScheme }) });
      const look = await page.evaluate(() => {
        const kind = document.querySelector('select.kind');
        const chip = document.querySelector('.chip');
        const style = getComputedStyle(kind);
        const probe = document.createElement('div');
        probe.style.color = 'var(--bg-deep)';
        document.body.append(probe);
        const deep = getComputedStyle(probe).color;
        probe.style.color = 'var(--input-line)';
        const line = getComputedStyle(probe).color;
        probe.remove();
        return {
          appearance: style.appearance,
          background: style.backgroundColor,
          border: style.borderTopColor,
          arrow: style.backgroundImage.includes('gradient'),
          deep,
          line,
          kindHeight: kind.getBoundingClientRect().height,
          chipHeight: chip.getBoundingClientRect().height,
        };
      });
      assert.equal(look.appearance, 'none');
      assert.equal(look.background, look.deep);
      assert.equal(look.border, look.line);
      assert.ok(look.arrow, 'no arrow drawn');
      assert.ok(Math.abs(look.kindHeight - look.chipHeight) <= 1, JSON.stringify(look));
    });
  }
});

// The header with a library of ten thousand captures: a five-digit total, every chip at four
// digits, and "3,9 Mo". What a user sees, read by geometry in Debian's default font.
describe('the header from 761 to 1100 px with 10,000 captures', () => {
  const library = () =>
    makeCaptures(10_000, {
      step: 20 * MINUTE,
      flags: (i) => ({ hidden: i % 8 === 3, pinned: i % 5 === 1, locked: i % 7 === 2 }),
    }).map((c) => ({ ...c, bytes: 1_352_630 }));
  const OFFER = { rid: 7, version: '0.2.0', date: '2026-03-05', body: '' };
  const PARTS = [
    ['name', '.tools > .brand'],
    ['chips', '.tools > .chips'],
    ['type', '.tools > .kind'],
    ['Réglages', '.tools .ghost'],
    ['Capture', '.tools .primary'],
  ];

  // The boxes of the header's parts, in reading order, and the header's content box.
  const geometry = (page) =>
    page.evaluate((parts) => {
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      };
      const header = document.querySelector('.tools');
      const style = getComputedStyle(header);
      const outer = box(header);
      const content = {
        left: outer.left + parseFloat(style.paddingLeft),
        right: outer.right - parseFloat(style.paddingRight),
        top: outer.top + parseFloat(style.paddingTop),
        bottom: outer.bottom - parseFloat(style.paddingBottom),
      };
      const chips = [...header.querySelectorAll('.chip')].map((c) => ({ text: c.textContent, box: box(c), counts: c.querySelector('.cn').textContent }));
      return { content, parts: parts.map(([name, selector]) => ({ name, ...box(document.querySelector(selector)) })), chips };
    }, PARTS);
  const sameRow = (a, b) => Math.max(a.top, b.top) < Math.min(a.bottom, b.bottom);

  // With an update on offer, so that the dot stands beside "Réglages" too.
  test('from 1100 down to 761 px: name, chips, type, then "Réglages" and "Capture" at the right end; one row at 1100', async () => {
    const core = fakeCore({ captures: library(), settings: { ...SETTINGS, checkUpdates: true }, on: { 'plugin:updater|check': () => OFFER } });
    const page = await openGallery(core, { width: 1100, height: 720 });
    await page.locator('.tools .upd-dot').waitFor();
    assert.equal(await page.locator('.tools .sum').textContent(), '10000 captures · 13526,3 Mo');
    for (const width of [1100, 1080, 1040, 1000, 960, 900, 850, 800, 780, 761]) {
      await page.setViewportSize({ width, height: 720 });
      const { content, parts, chips } = await geometry(page);
      const seen = `at ${width} px: ${JSON.stringify(parts)}`;
      for (const chip of chips) assert.match(chip.counts, /^\d{4}$/, chip.text);
      for (const part of parts) {
        const inside = part.left >= content.left - 0.5 && part.right <= content.right + 0.5;
        assert.ok(inside, `${part.name} leaves the header ${seen}`);
      }
      // Reading order: each part stands to the right of the one before on its row, or on a
      // row below it.
      for (let i = 1; i < parts.length; i++) {
        const [before, part] = [parts[i - 1], parts[i]];
        const after = sameRow(before, part) ? part.left >= before.right : part.top >= before.bottom;
        assert.ok(after, `${part.name} comes before ${before.name} ${seen}`);
      }
      const [settings, capture] = parts.slice(3);
      assert.ok(sameRow(settings, capture), `"Capture" leaves "Réglages" for a row of its own ${seen}`);
      assert.ok(Math.abs(capture.right - content.right) <= 1, `"Capture" is not at the right end ${seen}`);
      if (width === 1100) {
        for (const part of parts) assert.ok(sameRow(parts[0], part), `${part.name} is not on the first row ${seen}`);
        // Room to spare: the parts with their gaps leave at least 24 px of the row free, so that
        // a font a little wider than this one keeps the row.
        const gap = await page.locator('.tools').evaluate((e) => parseFloat(getComputedStyle(e).columnGap));
        const [settingsButton, captureButton] = parts.slice(3);
        const widths = parts.reduce((sum, part) => sum + part.right - part.left, 0);
        const used = widths + 3 * gap + (captureButton.left - settingsButton.right);
        assert.ok(content.right - content.left - used >= 24, `${content.right - content.left - used} px free ${seen}`);
      }
    }
  });
});

describe('keys while a control has the focus', () => {
  test('after a type is chosen and with a side-bar button focused, the gallery keys still work', async () => {
    const core = fakeCore({ captures: makeCaptures(4, { step: MINUTE }), on: { copy_capture_text: () => 2 } });
    const page = await openGallery(core);
    const kind = page.locator('select.kind');
    await kind.focus();
    await kind.selectOption('all');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'kind');
    // The list keeps its own keys: an arrow changes the type, Ctrl+A selects the tiles.
    await page.keyboard.press('ArrowDown');
    assert.equal(await kind.inputValue(), 'zone');
    await kind.selectOption('all');
    await page.keyboard.press('Control+a');
    assert.deepEqual(await selectedIds(page), ['cap-00000', 'cap-00001', 'cap-00002', 'cap-00003']);
    await page.keyboard.press('Control+c');
    assert.deepEqual((await harness.waitForCall('copy_capture')).args, { id: 'cap-00000' });
    await page.keyboard.press('Control+Shift+C');
    assert.deepEqual((await harness.waitForCall('copy_capture_text')).args, { id: 'cap-00000' });
    await page.keyboard.press('Delete');
    assert.ok((await footer(page)).startsWith('Supprimer 4 captures ?'), await footer(page));
    await page.keyboard.press('Escape');
    assert.equal(await footer(page), HINT);

    // Tab reaches a side-bar button: Enter presses it, the gallery keys still reach the gallery.
    const today = page.locator('.side button', { hasText: "Aujourd'hui" });
    await today.focus();
    await page.keyboard.press('Control+a');
    assert.equal((await selectedIds(page)).length, 4);
    await page.keyboard.press('Escape');
    assert.deepEqual(await selectedIds(page), []);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Enter');
    assert.equal(await today.getAttribute('class'), 'on');
    assert.equal(await page.locator('.annot').count(), 0);
    await page.keyboard.press('Delete');
    assert.ok((await footer(page)).startsWith('Supprimer 4 captures ?'), await footer(page));
  });
});
