// The gallery's filters and the counts shown next to them.
process.env.TZ = 'Europe/Zurich';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { capture, localIso } from './fixtures.js';
import { deriveList, typeGroup } from '../../gallery/filters.js';

const NOW = new Date(2026, 4, 20, 15, 0).getTime();
const HOUR = 3_600_000;
const isoAt = (t) => {
  const d = new Date(t);
  return localIso(d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes());
};

// Newest first, as the core lists them.
const library = [
  capture('future', { created: localIso(2026, 5, 21, 8), mode: 'delay' }),
  capture('today-pinned', { created: localIso(2026, 5, 20, 10), mode: 'zone', pinned: true }),
  capture('today-locked', { created: localIso(2026, 5, 20, 0, 1), mode: 'window', locked: true }),
  capture('yesterday-hidden', { created: localIso(2026, 5, 19, 23, 59), mode: 'repeat', hidden: true, locked: true }),
  capture('6d23h', { created: isoAt(NOW - 6 * 24 * HOUR - 23 * HOUR), mode: 'screen' }),
  capture('8d', { created: isoAt(NOW - 8 * 24 * HOUR), mode: 'all', pinned: true, locked: true }),
];

const ids = (list) => list.map((c) => c.id);
const derive = (filters) => deriveList(library, { date: 'all', status: 'all', type: 'all', ...filters }, NOW);

test('every mode falls in its type group', () => {
  const cases = [
    ['screen', 'screen'],
    ['all', 'screen'],
    ['window', 'window'],
    ['zone', 'zone'],
    ['repeat', 'zone'],
    ['delay', 'zone'],
  ];
  for (const [mode, group] of cases) assert.equal(typeGroup(mode), group, mode);
});

test('the visible list follows the three filters, in list order', () => {
  const cases = [
    [{}, ['future', 'today-pinned', 'today-locked', '6d23h', '8d']],
    [{ status: 'hidden' }, ['yesterday-hidden']],
    [{ status: 'pinned' }, ['today-pinned', '8d']],
    [{ status: 'locked' }, ['today-locked', '8d']],
    [{ date: 'today' }, ['today-pinned', 'today-locked']],
    // Less than seven 24-hour days back, and the future too.
    [{ date: 'week' }, ['future', 'today-pinned', 'today-locked', '6d23h']],
    [{ type: 'zone' }, ['future', 'today-pinned']],
    [{ type: 'zone', status: 'hidden' }, ['yesterday-hidden']],
    [{ type: 'screen' }, ['6d23h', '8d']],
    [{ type: 'window' }, ['today-locked']],
    [{ type: 'window', date: 'week', status: 'pinned' }, []],
  ];
  for (const [filters, expected] of cases) {
    assert.deepEqual(ids(derive(filters).visible), expected, JSON.stringify(filters));
  }
});

test('chips count under the date filter, dates under the status filter, and neither under the type', () => {
  const cases = [
    [{ date: 'all' }, { all: 5, pinned: 2, locked: 2, hidden: 1 }],
    [{ date: 'today' }, { all: 2, pinned: 1, locked: 1, hidden: 0 }],
    [{ date: 'week' }, { all: 4, pinned: 1, locked: 1, hidden: 1 }],
  ];
  for (const [filters, chips] of cases) {
    for (const type of ['all', 'zone', 'window', 'screen']) {
      for (const status of ['all', 'hidden']) {
        assert.deepEqual(derive({ ...filters, type, status }).chipCounts, chips, `${filters.date} ${type} ${status}`);
      }
    }
  }
  const dateCases = [
    ['all', { all: 5, today: 2, week: 4 }],
    ['pinned', { all: 2, today: 1, week: 1 }],
    ['locked', { all: 2, today: 1, week: 1 }],
    ['hidden', { all: 1, today: 0, week: 1 }],
  ];
  for (const [status, dates] of dateCases) {
    for (const type of ['all', 'zone', 'screen']) {
      for (const date of ['all', 'today']) {
        assert.deepEqual(derive({ status, type, date }).dateCounts, dates, `${status} ${type} ${date}`);
      }
    }
  }
});

test('the header counts and sums the whole list whatever the filters', () => {
  const list = library.map((c, i) => ({ ...c, bytes: 10 ** i }));
  for (const filters of [{}, { status: 'hidden', date: 'today', type: 'window' }]) {
    const derived = deriveList(list, { date: 'all', status: 'all', type: 'all', ...filters }, NOW);
    assert.equal(derived.total, 6);
    assert.equal(derived.bytes, 111111);
  }
});

test('a library of hidden captures only: nothing under "Toutes", all of them under "Masquées"', () => {
  const hidden = [capture('h1', { hidden: true, locked: true }), capture('h2', { hidden: true, locked: true })];
  const derived = deriveList(hidden, { date: 'all', status: 'all', type: 'all' }, NOW);
  assert.deepEqual(derived.visible, []);
  assert.deepEqual(derived.chipCounts, { all: 0, pinned: 0, locked: 0, hidden: 2 });
  assert.equal(derived.total, 2);
});

test('an empty library counts nothing', () => {
  const derived = deriveList([], { date: 'today', status: 'pinned', type: 'zone' }, NOW);
  assert.deepEqual(derived, {
    visible: [],
    chipCounts: { all: 0, pinned: 0, locked: 0, hidden: 0 },
    dateCounts: { all: 0, today: 0, week: 0 },
    total: 0,
    bytes: 0,
  });
});
