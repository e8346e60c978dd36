// The grid's runs of tiles: cut, built a screen at a time, and redrawn only where marked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cutIntoRuns, runSignatures } from '../../gallery/tile-runs.js';

const group = (key, n) => ({ key, label: key, items: Array.from({ length: n }, (_, i) => ({ id: `${key}${i}` })) });
const GROUPS = [group('x', 5), group('y', 2)];
const marks = (fields = {}) => ({ positions: new Map(), revealed: new Set(), menuIds: new Set(), fresh: null, ...fields });

test('runs cut each day group in order and know where every tile is', () => {
  const layout = cutIntoRuns(GROUPS, 2);
  assert.deepEqual(
    layout.sections.map((s) => s.runs.map((r) => [r.index, r.items.map((c) => c.id).join('')])),
    [
      [[0, 'x0x1'], [1, 'x2x3'], [2, 'x4']],
      [[3, 'y0y1']],
    ],
  );
  assert.equal(layout.runCount, 4);
  assert.equal(layout.runOf.get('x4'), 2);
  assert.equal(layout.runOf.get('y0'), 3);
});

test("a run's signature changes exactly when one of its tiles changes what it shows", () => {
  const layout = cutIntoRuns(GROUPS, 2);
  const base = runSignatures(layout, marks({ positions: new Map([['x0', 1]]) }));
  const cases = [
    ['another position', marks({ positions: new Map([['x0', 2]]) }), [0]],
    ['one more selected', marks({ positions: new Map([['x0', 1], ['y1', 2]]) }), [3]],
    ['uncovered', marks({ positions: new Map([['x0', 1]]), revealed: new Set(['x3']) }), [1]],
    ['under the menu', marks({ positions: new Map([['x0', 1]]), menuIds: new Set(['x4', 'x1']) }), [0, 2]],
    ['fresh', marks({ positions: new Map([['x0', 1]]), fresh: 'y0' }), [3]],
    ['an id not shown', marks({ positions: new Map([['x0', 1], ['gone', 2]]) }), []],
  ];
  for (const [name, state, changed] of cases) {
    const next = runSignatures(layout, state);
    const differ = next.map((s, i) => (s === base[i] ? -1 : i)).filter((i) => i >= 0);
    assert.deepEqual(differ, changed, name);
  }
});

test('a reload keeps the lists of the runs whose records did not change', async () => {
  const { keepSameRecords } = await import('../../gallery/records.js');
  const rec = (id, extra = {}) => ({ id, mode: 'zone', pinned: false, rev: 0, ...extra });
  const first = [rec('a'), rec('b'), rec('c'), rec('d')];
  const held = new Map(first.map((c) => [c.id, c]));
  // The same library read again, with "c" pinned since and a new capture in another day.
  // Slices of one record, so that the matching across pauses is what is checked.
  let pauses = 0;
  const pause = async () => (pauses += 1);
  const { list: again, byId } = await keepSameRecords([rec('a'), rec('b'), rec('c', { pinned: true }), rec('d')], held, pause, 1);
  assert.equal(pauses, 3);
  assert.equal(byId.get('c'), again[2]);
  assert.equal(again[0], first[0]);
  assert.equal(again[1], first[1]);
  assert.notEqual(again[2], first[2]);
  assert.equal(again[3], first[3]);
  assert.equal((await keepSameRecords([rec('a', { original: '/o.png' })], held)).list[0].original, '/o.png');

  const groups = (list) => [
    { key: 'x#0', label: 'x', items: list.slice(0, 2) },
    { key: 'y#0', label: 'y', items: list.slice(2) },
  ];
  const before = cutIntoRuns(groups(first), 1);
  const after = cutIntoRuns(groups(again), 1, before);
  const items = (layout) => layout.sections.flatMap((s) => s.runs.map((r) => r.items));
  assert.deepEqual(
    items(after).map((list, i) => list === items(before)[i]),
    [true, true, false, true],
  );
});
