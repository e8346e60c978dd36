// Day headings, day groups and tile times, in Zurich's time zone with its two clock changes
// (2026-03-29: 02:00 becomes 03:00; 2026-10-25: 03:00 becomes 02:00).
process.env.TZ = 'Europe/Zurich';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { capture } from './fixtures.js';
import { dayBounds, dayLabel, groupByDay, tileTime } from '../../gallery/days.js';

const at = (text) => Date.parse(text);
const label = (created, now) => dayLabel(at(created), dayBounds(at(now)));

test('the process runs in Zurich time', () => {
  assert.equal(new Date(at('2026-03-29T12:00:00Z')).getTimezoneOffset(), -120);
  assert.equal(new Date(at('2026-03-28T12:00:00Z')).getTimezoneOffset(), -60);
});

test('today, yesterday, then the weekday, day and month without the year', () => {
  const now = '2026-05-20T15:00:00+02:00';
  const cases = [
    ['2026-05-20T00:00:00+02:00', "Aujourd'hui"],
    ['2026-05-20T23:59:59+02:00', "Aujourd'hui"],
    ['2026-05-19T23:59:00+02:00', 'Hier'],
    ['2026-05-19T00:00:00+02:00', 'Hier'],
    ['2026-05-18T23:59:59+02:00', 'lundi 18 mai'],
    ['2026-05-21T08:00:00+02:00', 'jeudi 21 mai'],
    ['2025-05-12T08:00:00+02:00', 'lundi 12 mai'],
    // Another offset in the text: the day is the local one.
    ['2026-05-19T22:30:00Z', "Aujourd'hui"],
  ];
  for (const [created, expected] of cases) assert.equal(label(created, now), expected, created);
});

test('"Hier" is the previous calendar day on both sides of a clock change', () => {
  const cases = [
    // The morning after the 23-hour day: 24 hours back is already two days back.
    ['2026-03-30T00:30:00+02:00', '2026-03-29T10:00:00+02:00', 'Hier'],
    ['2026-03-30T00:30:00+02:00', '2026-03-28T23:30:00+01:00', 'samedi 28 mars'],
    // The evening of the 25-hour day: 24 hours back is still the same day.
    ['2026-10-25T23:30:00+01:00', '2026-10-24T12:00:00+02:00', 'Hier'],
    ['2026-10-25T23:30:00+01:00', '2026-10-25T00:10:00+02:00', "Aujourd'hui"],
    ['2026-10-26T00:10:00+01:00', '2026-10-25T00:05:00+02:00', 'Hier'],
    // The short day itself is still one day, from its midnight to the next.
    ['2026-03-29T23:30:00+02:00', '2026-03-29T00:10:00+01:00', "Aujourd'hui"],
    ['2026-03-29T23:30:00+02:00', '2026-03-28T00:00:00+01:00', 'Hier'],
  ];
  for (const [now, created, expected] of cases) assert.equal(label(created, now), expected, `${created} at ${now}`);
});

test('groups are runs of one heading; a heading may come back as another group', () => {
  const now = at('2026-05-20T15:00:00+02:00');
  const list = [
    capture('a', { created: '2026-05-20T10:00:00+02:00' }),
    capture('b', { created: '2026-05-20T09:00:00+02:00' }),
    capture('c', { created: '2026-05-19T09:00:00+02:00' }),
    capture('d', { created: '2026-05-12T09:00:00+02:00' }),
    capture('e', { created: '2025-05-13T09:00:00+02:00' }),
    // Eleven years before "d": the same weekday, day and month.
    capture('f', { created: '2015-05-12T09:00:00+02:00' }),
  ];
  const groups = groupByDay(list, now);
  assert.deepEqual(
    groups.map((g) => [g.label, g.items.map((c) => c.id)]),
    [
      ["Aujourd'hui", ['a', 'b']],
      ['Hier', ['c']],
      ['mardi 12 mai', ['d']],
      ['mardi 13 mai', ['e']],
      ['mardi 12 mai', ['f']],
    ],
  );
  const keys = groups.map((g) => g.key);
  assert.equal(new Set(keys).size, keys.length, 'group keys are distinct');
  assert.deepEqual(groupByDay([], now), []);
});

test("a group's key stays when a newer capture joins it", () => {
  const now = at('2026-05-20T15:00:00+02:00');
  const older = [capture('b', { created: '2026-05-20T09:00:00+02:00' }), capture('c', { created: '2026-05-19T09:00:00+02:00' })];
  const newer = [capture('a', { created: '2026-05-20T14:00:00+02:00' }), ...older];
  assert.deepEqual(
    groupByDay(newer, now).map((g) => g.key),
    groupByDay(older, now).map((g) => g.key),
  );
});

test('tile times are local, with two-digit hours and minutes', () => {
  const cases = [
    ['2026-05-20T09:05:00+02:00', '09:05'],
    ['2026-05-20T07:05:00Z', '09:05'],
    ['2026-12-31T23:59:00+01:00', '23:59'],
    ['2026-10-25T02:30:00+01:00', '02:30'],
  ];
  for (const [created, expected] of cases) assert.equal(tileTime(at(created)), expected, created);
});
