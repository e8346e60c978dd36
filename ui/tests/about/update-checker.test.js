import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createUpdateChecker, readLastCheck, CHECK_AGE_MS, LAST_CHECK_KEY } from '../../gallery/about/update-checker.js';
import { downloadPercent, formatMegabytes, formatPublicationDate, noteLines } from '../../gallery/about/update-format.js';

const NOW = Date.UTC(2026, 2, 5, 12, 0, 0);

function memoryStorage(initial = {}, { failWrites = false } = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => {
      if (failWrites) throw new Error('quota');
      map.set(k, String(v));
    },
  };
}

// An updater whose answers the test gives: a check resolves with `next` (null, an offer, or
// an Error to reject with); download replays `events`; install and relaunch may fail.
function fakeUpdater() {
  const u = {
    checks: 0,
    relaunches: 0,
    next: null,
    events: [],
    downloadFails: false,
    installFails: false,
    relaunchFails: false,
    installs: 0,
    downloads: 0,
    async check({ timeout }) {
      u.checks++;
      u.lastTimeout = timeout;
      const next = u.next;
      if (next instanceof Error) throw next;
      if (!next) return null;
      return {
        ...next,
        async download(onEvent) {
          u.downloads++;
          for (const e of u.events) onEvent(e);
          if (u.downloadFails) throw 'signature invalide';
        },
        async install() {
          u.installs++;
          if (u.installFails) throw 'droits insuffisants';
        },
      };
    },
    async relaunch() {
      u.relaunches++;
      if (u.relaunchFails) throw 'exec';
    },
  };
  return u;
}

const offer = { version: '0.2.0', date: '2026-03-05', body: '- Plus rapide' };

function make({ stored, failWrites, clock = { now: NOW } } = {}) {
  const updater = fakeUpdater();
  const storage = memoryStorage(stored === undefined ? {} : { [LAST_CHECK_KEY]: stored }, { failWrites });
  const logged = [];
  const log = (text, reason) => logged.push([text, String(reason)]);
  const checker = createUpdateChecker({ updater, storage, now: () => clock.now, log });
  return { updater, storage, checker, clock, logged };
}

describe('stored time of the last check', () => {
  test('reads a decimal text, else 0', () => {
    const cases = [[undefined, 0], ['', 0], ['abc', 0], ['12x', 0], ['1700000000000', 1700000000000], ['-5', 0]];
    for (const [text, expected] of cases) {
      const storage = memoryStorage(text === undefined ? {} : { [LAST_CHECK_KEY]: text });
      assert.equal(readLastCheck(storage), expected, `stored ${text}`);
    }
    assert.equal(readLastCheck({ getItem: () => { throw new Error('denied'); } }), 0);
    assert.equal(readLastCheck(null), 0);
  });
});

describe('checkForUpdate', () => {
  test('an offer: available with its fields, time stored, 15 s limit', async () => {
    const { checker, updater, storage } = make();
    updater.next = offer;
    const seen = [];
    checker.subscribe(() => seen.push(checker.phase));
    await checker.checkForUpdate();
    assert.equal(checker.phase, 'available');
    assert.deepEqual([checker.version, checker.date, checker.notes], ['0.2.0', '2026-03-05', '- Plus rapide']);
    assert.equal(checker.lastCheck, NOW);
    assert.equal(storage.map.get(LAST_CHECK_KEY), String(NOW));
    assert.equal(updater.lastTimeout, 15000);
    assert.equal(seen[0], 'checking');
    assert.equal(checker.hasUpdateNotice, true);
  });

  test('no offer: uptodate; missing date and notes read as empty', async () => {
    const { checker, updater } = make();
    await checker.checkForUpdate();
    assert.equal(checker.phase, 'uptodate');
    updater.next = { version: '0.3.0', date: null, body: null };
    await checker.checkForUpdate();
    assert.deepEqual([checker.phase, checker.date, checker.notes], ['available', '', '']);
  });

  test('a failure: idle when silent, error when not; the time and the offer stay', async () => {
    const { checker, updater, storage } = make({ stored: '1000' });
    updater.next = offer;
    await checker.checkForUpdate();
    const stored = storage.map.get(LAST_CHECK_KEY);
    updater.next = new Error('réseau');
    await checker.checkForUpdate(true);
    assert.equal(checker.phase, 'idle');
    await checker.checkForUpdate(false);
    assert.equal(checker.phase, 'error');
    assert.equal(checker.version, '0.2.0');
    assert.equal(storage.map.get(LAST_CHECK_KEY), stored);
    // The kept offer can still be downloaded.
    await checker.downloadUpdate();
    assert.equal(checker.phase, 'ready');
  });

  test('a failing storage write is ignored', async () => {
    const { checker } = make({ failWrites: true });
    await checker.checkForUpdate();
    assert.equal(checker.phase, 'uptodate');
    assert.equal(checker.lastCheck, NOW);
  });

  for (const busy of ['checking', 'downloading', 'ready', 'installing']) {
    test(`ignored in ${busy}`, async () => {
      const never = () => new Promise(() => {});
      const updater = {
        checks: 0,
        async check() {
          updater.checks++;
          return { ...offer, download: busy === 'downloading' ? never : async () => {}, install: async () => {} };
        },
        relaunch: never,
      };
      const checker = createUpdateChecker({ updater, now: () => NOW });
      if (busy === 'checking') {
        const pending = updater.check;
        updater.check = () => pending().then(never);
        checker.checkForUpdate();
      } else {
        await checker.checkForUpdate();
        const downloading = checker.downloadUpdate();
        if (busy !== 'downloading') await downloading;
        if (busy === 'installing') checker.installUpdate();
      }
      assert.equal(checker.phase, busy);
      await checker.checkForUpdate();
      await checker.checkIfDue();
      assert.equal(checker.phase, busy);
      assert.equal(updater.checks, 1);
    });
  }
});

describe('checkIfDue', () => {
  const DAY = CHECK_AGE_MS;
  const cases = [
    ['never checked', undefined, true],
    ['exactly 24 h old', String(NOW - DAY), false],
    ['24 h and 1 ms old', String(NOW - DAY - 1), true],
    ['an hour old', String(NOW - 3600_000), false],
    ['ahead of the clock', String(NOW + 60_000), false],
    ['a day and a minute ahead of the clock', String(NOW + DAY + 60_000), false],
    ['unreadable', 'soon', true],
  ];
  for (const [name, stored, due] of cases) {
    test(`${name}: ${due ? 'checks silently' : 'does not check'}`, async () => {
      const { checker, updater } = make({ stored });
      updater.next = new Error('réseau');
      await checker.checkIfDue();
      assert.equal(updater.checks, due ? 1 : 0);
      assert.equal(checker.phase, 'idle');
    });
  }

  test('a time ahead of the clock waits until a day after it; a forced check stores the clock again', async () => {
    const { checker, updater, clock } = make({ stored: String(NOW + 3 * DAY) });
    await checker.checkIfDue();
    clock.now += 4 * DAY;
    await checker.checkIfDue();
    assert.equal(updater.checks, 0, 'exactly a day after the stored time');
    clock.now += 1;
    await checker.checkIfDue();
    assert.equal(updater.checks, 1);

    const again = make({ stored: String(NOW + 3 * DAY) });
    await again.checker.checkForUpdate();
    assert.equal(again.storage.getItem(LAST_CHECK_KEY), String(NOW));
    again.clock.now += DAY + 1;
    await again.checker.checkIfDue();
    assert.equal(again.updater.checks, 2);
  });

  test('a successful check makes the next one wait a day', async () => {
    const { checker, updater, clock } = make();
    await checker.checkIfDue();
    clock.now += DAY;
    await checker.checkIfDue();
    assert.equal(updater.checks, 1);
    clock.now += 1;
    await checker.checkIfDue();
    assert.equal(updater.checks, 2);
  });
});

describe('download and install', () => {
  test('progress counts the announced size and each piece', async () => {
    const { checker, updater } = make();
    updater.next = offer;
    await checker.checkForUpdate();
    updater.events = [
      { event: 'Started', data: { contentLength: 3_000_000 } },
      { event: 'Progress', data: { chunkLength: 1_000_000 } },
      { event: 'Progress', data: { chunkLength: 500_000 } },
      { event: 'Finished' },
    ];
    const during = [];
    checker.subscribe(() => during.push([checker.phase, checker.done, checker.total]));
    await checker.downloadUpdate();
    assert.deepEqual(during[0], ['downloading', 0, 0]);
    assert.deepEqual(during.at(-2), ['downloading', 1_500_000, 3_000_000]);
    assert.equal(checker.phase, 'ready');
    assert.equal(checker.hasUpdateNotice, true);
  });

  test('a start without a size leaves total at 0; a failing download ends in error', async () => {
    const { checker, updater } = make();
    updater.next = offer;
    await checker.checkForUpdate();
    updater.events = [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 10 } }];
    updater.downloadFails = true;
    await checker.downloadUpdate();
    assert.deepEqual([checker.phase, checker.total, checker.done], ['error', 0, 10]);
  });

  test('without an offer, download and install do nothing', async () => {
    const { checker } = make();
    await checker.checkForUpdate();
    await checker.downloadUpdate();
    await checker.installUpdate();
    assert.equal(checker.phase, 'uptodate');
  });

  test('install then restart; either failing ends in error', async () => {
    for (const failing of [null, 'installFails', 'relaunchFails']) {
      const { checker, updater } = make();
      updater.next = offer;
      await checker.checkForUpdate();
      await checker.downloadUpdate();
      if (failing) updater[failing] = true;
      await checker.installUpdate();
      assert.equal(updater.installs, 1);
      assert.equal(updater.relaunches, failing === 'installFails' ? 0 : 1);
      assert.equal(checker.phase, failing ? 'error' : 'installing', String(failing));
    }
  });
});

describe('failures and their reasons', () => {
  test('every failure is logged with its own reason, the views keeping one text', async () => {
    const cases = [
      ['check', (u) => { u.next = new Error('réseau coupé'); }, 'réseau coupé'],
      ['download', (u) => { u.downloadFails = true; }, 'signature invalide'],
      ['install', (u) => { u.installFails = true; }, 'droits insuffisants'],
      ['restart', (u) => { u.relaunchFails = true; }, 'exec'],
    ];
    for (const [step, breakIt, reason] of cases) {
      const { checker, updater, logged } = make();
      updater.next = offer;
      if (step !== 'check') await checker.checkForUpdate();
      breakIt(updater);
      if (step === 'check') await checker.checkForUpdate();
      else {
        await checker.downloadUpdate();
        if (step !== 'download') await checker.installUpdate();
      }
      assert.equal(checker.phase, 'error', step);
      assert.equal(checker.manual, false, step);
      assert.ok(logged.some(([, r]) => r.includes(reason)), `${step}: ${JSON.stringify(logged)}`);
    }
  });

  test('a failing storage write is logged too', async () => {
    const { checker, updater, logged } = make({ failWrites: true });
    updater.next = null;
    await checker.checkForUpdate();
    assert.equal(checker.phase, 'uptodate');
    assert.ok(logged.some(([, r]) => r.includes('quota')), JSON.stringify(logged));
  });

  test('a copy that cannot replace itself fails at once without downloading', async () => {
    const { checker, updater, logged } = make();
    updater.next = { ...offer, installable: false };
    await checker.checkForUpdate();
    assert.equal(checker.phase, 'available');
    await checker.downloadUpdate();
    assert.deepEqual([checker.phase, checker.manual, updater.downloads], ['error', true, 0]);
    assert.equal(logged.length, 1);
    // "Réessayer" checks again and the reason is forgotten until the next failure.
    await checker.checkForUpdate();
    assert.deepEqual([checker.phase, checker.manual], ['available', false]);
    await checker.downloadUpdate();
    assert.equal(updater.downloads, 0);
  });
});

describe('"Plus tard"', () => {
  test('hides the notice for the page\'s life, even for a later offer', async () => {
    const { checker, updater } = make();
    updater.next = offer;
    await checker.checkForUpdate();
    checker.dismissUpdate();
    assert.equal(checker.hasUpdateNotice, false);
    assert.equal(checker.phase, 'available');
    updater.next = { ...offer, version: '0.3.0' };
    await checker.checkForUpdate();
    assert.equal(checker.version, '0.3.0');
    assert.equal(checker.hasUpdateNotice, false);
    await checker.downloadUpdate();
    assert.equal(checker.hasUpdateNotice, false);
  });

  test('the notice shows only in available and ready', async () => {
    const { checker, updater } = make();
    assert.equal(checker.hasUpdateNotice, false);
    updater.next = new Error('x');
    await checker.checkForUpdate();
    assert.equal(checker.hasUpdateNotice, false);
  });
});

describe('formats', () => {
  test('megabytes of 1,048,576 bytes, at most one fraction digit', () => {
    const nbsp = /[\u202f\u00a0]/g;
    const cases = [[0, '0'], [2_097_152, '2'], [1_572_864, '1,5'], [1_000_000, '1'], [104_857, '0,1'], [2_147_483_648, '2 048']];
    for (const [bytes, text] of cases) assert.equal(formatMegabytes(bytes).replace(nbsp, ' '), text, `${bytes}`);
  });

  test('percent: 0 without a size, rounded, capped at 100', () => {
    const cases = [[0, 0, 0], [50, 0, 0], [1, 3, 33], [2, 3, 67], [3, 3, 100], [5, 3, 100]];
    for (const [done, total, pct] of cases) assert.equal(downloadPercent(done, total), pct, `${done}/${total}`);
  });

  test('publication dates', () => {
    const cases = [['2026-03-05', '5 mars 2026'], ['2026-03-05T09:00:00Z', '5 mars 2026'], ['', ''], ['demain', ''], [null, '']];
    for (const [text, shown] of cases) assert.equal(formatPublicationDate(text), shown, String(text));
  });

  test('notes lines', () => {
    const cases = [
      ['- Plus rapide\n* Corrections\n• Aide', ['Plus rapide', 'Corrections', 'Aide']],
      ['  -   indenté  \n\n\t*collé', ['indenté', 'collé']],
      ['- - deux marqueurs', ['- deux marqueurs']],
      ['-\n*\n  •  \n\n', []],
      ['<b>gras</b>\r\nligne', ['<b>gras</b>', 'ligne']],
      ['', []],
    ];
    for (const [notes, lines] of cases) assert.deepEqual(noteLines(notes), lines, JSON.stringify(notes));
  });
});
