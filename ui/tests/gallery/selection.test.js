// The gallery's selection rules, gesture by gesture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LOCKED_CLICK } from '../../gallery/notices.js';
import {
  afterDelete,
  askDelete,
  clearSelection,
  clickTile,
  deleteFromMenu,
  dragSelection,
  dropIds,
  endLasso,
  initialSelection,
  keepListed,
  lassoSelection,
  selectAll,
  selectionPositions,
  toggleCheck,
} from '../../gallery/selection.js';

// Display order a..f; c is locked, so it is not in the order of unlocked tiles.
const ORDER = ['a', 'b', 'd', 'e', 'f'];
const state = (fields = {}) => ({ ...initialSelection(), ...fields });

test('a click on a tile, by the rules in their order', () => {
  const cases = [
    ['plain click: this tile alone', state({ selection: ['a', 'b'], anchor: 'a' }), { id: 'd' }, ['d'], 'd'],
    ['Ctrl adds at the end', state({ selection: ['e'], anchor: 'e' }), { id: 'a', ctrl: true }, ['e', 'a'], 'a'],
    ['Ctrl removes a selected tile', state({ selection: ['e', 'a', 'b'], anchor: 'b' }), { id: 'a', ctrl: true }, ['e', 'b'], 'a'],
    ['Shift appends the range, skipping the locked tile', state({ selection: ['f'], anchor: 'a' }), { id: 'e', shift: true }, ['f', 'a', 'b', 'd', 'e'], 'a'],
    ['Shift backwards appends in display order', state({ selection: ['e'], anchor: 'e' }), { id: 'b', shift: true }, ['e', 'b', 'd'], 'e'],
    ['Shift wins over Ctrl', state({ selection: [], anchor: 'b' }), { id: 'd', shift: true, ctrl: true }, ['b', 'd'], 'b'],
    ['Shift without an anchor is a plain click', state({ selection: ['a'] }), { id: 'd', shift: true }, ['d'], 'd'],
    ['Shift from a hidden anchor adds the tile and starts there', state({ selection: ['a'], anchor: 'zz' }), { id: 'd', shift: true }, ['a', 'd'], 'd'],
  ];
  for (const [name, before, click, selection, anchor] of cases) {
    const { state: after, notice } = clickTile({ ...before, confirming: true }, click, ORDER);
    assert.deepEqual(after.selection, selection, name);
    assert.equal(after.anchor, anchor, name);
    assert.equal(after.confirming, false, `${name}: the confirmation is withdrawn`);
    assert.equal(notice, null, name);
  }
});

test('a covered tile is uncovered and a locked one only says why', () => {
  const before = state({ selection: ['a'], anchor: 'a', confirming: true });
  const uncovered = clickTile(before, { id: 'h', covered: true, locked: true, ctrl: true }, ORDER);
  assert.deepEqual([...uncovered.state.revealed], ['h']);
  assert.deepEqual(uncovered.state.selection, ['a']);
  assert.equal(uncovered.state.anchor, 'a');
  assert.equal(uncovered.state.confirming, false);
  assert.equal(uncovered.notice, null);
  assert.equal(before.revealed.size, 0, 'the old state is left alone');

  const locked = clickTile(before, { id: 'c', locked: true, shift: true }, ORDER);
  assert.equal(locked.notice, LOCKED_CLICK);
  assert.deepEqual(locked.state.selection, ['a']);
  assert.equal(locked.state.anchor, 'a');
});

test('the Shift range is computed only when it is needed', () => {
  let asked = 0;
  const order = () => {
    asked += 1;
    return ORDER;
  };
  clickTile(state({ anchor: 'a' }), { id: 'b' }, order);
  clickTile(state({ anchor: 'a' }), { id: 'b', ctrl: true }, order);
  assert.equal(asked, 0);
  clickTile(state({ anchor: 'a' }), { id: 'b', shift: true }, order);
  assert.equal(asked, 1);
});

test('the check circle toggles and keeps the confirmation; a locked tile has none', () => {
  const before = state({ selection: ['a', 'b'], anchor: 'a', confirming: true });
  assert.deepEqual(toggleCheck(before, { id: 'd' }), { ...before, selection: ['a', 'b', 'd'], anchor: 'd' });
  assert.deepEqual(toggleCheck(before, { id: 'a' }), { ...before, selection: ['b'], anchor: 'a' });
  assert.equal(toggleCheck(before, { id: 'c', locked: true }), before);
});

test('keys: select all, clear, ask to delete', () => {
  assert.deepEqual(selectAll(state({ selection: ['x'] }), ORDER).selection, ORDER);
  assert.deepEqual(selectAll(state(), []).selection, []);
  const cleared = clearSelection(state({ selection: ['a'], confirming: true, anchor: 'a' }));
  assert.deepEqual([cleared.selection, cleared.confirming], [[], false]);
  const empty = state();
  assert.equal(askDelete(empty), empty);
  assert.equal(askDelete(state({ selection: ['a'] })).confirming, true);
});

test('a reload drops ids that left the list and keeps the order of the rest', () => {
  const before = state({ selection: ['e', 'gone', 'a'] });
  assert.deepEqual(keepListed(before, new Set(['a', 'b', 'e'])).selection, ['e', 'a']);
  assert.equal(keepListed(before, new Set(['a', 'e', 'gone'])), before);
});

test('locking takes ids out of the selection; hiding also covers them again', () => {
  const before = state({ selection: ['a', 'b', 'd'], revealed: new Set(['b', 'h']) });
  const locked = dropIds(before, ['b', 'x']);
  assert.deepEqual(locked.selection, ['a', 'd']);
  assert.deepEqual([...locked.revealed], ['b', 'h']);
  const hidden = dropIds(before, ['b', 'h'], { cover: true });
  assert.deepEqual(hidden.selection, ['a', 'd']);
  assert.deepEqual([...hidden.revealed], []);
});

test('the lasso adds to its base and ends by its own rules', () => {
  assert.deepEqual(lassoSelection(['e', 'a'], ['a', 'b', 'd']), ['e', 'a', 'b', 'd']);
  assert.deepEqual(lassoSelection([], []), []);

  const before = state({ selection: ['a', 'b'], anchor: 'e', confirming: true });
  const cases = [
    ['a click on empty space clears', { moved: false, baseEmpty: true }, [], 'e', false],
    ['a small move with a modifier changes nothing', { moved: false, baseEmpty: false }, ['a', 'b'], 'e', true],
    ['a drawn lasso anchors at its last id', { moved: true, baseEmpty: true }, ['a', 'b'], 'b', true],
  ];
  for (const [name, gesture, selection, anchor, confirming] of cases) {
    const after = endLasso(before, gesture);
    assert.deepEqual([after.selection, after.anchor, after.confirming], [selection, anchor, confirming], name);
  }
  const emptyLasso = state({ anchor: 'e' });
  assert.equal(endLasso(emptyLasso, { moved: true, baseEmpty: true }).anchor, 'e');
});

test("the menu's delete keeps the unlocked ids, in the menu's order, and asks to confirm", () => {
  const byId = new Map([
    ['a', { id: 'a', locked: false }],
    ['c', { id: 'c', locked: true }],
    ['d', { id: 'd', locked: false }],
  ]);
  const after = deleteFromMenu(state({ selection: ['x'] }), ['d', 'c', 'gone', 'a'], byId);
  assert.deepEqual(after.selection, ['d', 'gone', 'a']);
  assert.equal(after.confirming, true);
  assert.equal(deleteFromMenu(state(), ['c'], byId).confirming, false);

  const done = afterDelete(after);
  assert.deepEqual([done.selection, done.confirming], [[], false]);
});

test('dragging an unselected tile makes it the selection; the anchor stays', () => {
  const before = state({ selection: ['a', 'b'], anchor: 'a' });
  assert.equal(dragSelection(before, 'b'), before);
  assert.deepEqual(dragSelection(before, 'e'), { ...before, selection: ['e'] });
});

test('check circles count from 1 in selection order', () => {
  assert.deepEqual([...selectionPositions(['e', 'a'])], [['e', 1], ['a', 2]]);
});

test('no sequence of gestures puts a locked capture or a repeated id into the selection', () => {
  const tiles = 'abcdefgh'.split('');
  const locked = new Set(['c', 'g']);
  const order = tiles.filter((id) => !locked.has(id));
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  let s = initialSelection();
  for (let step = 0; step < 5000; step++) {
    const id = tiles[random(tiles.length)];
    const isLocked = locked.has(id);
    switch (random(6)) {
      case 0:
        s = clickTile(s, { id, locked: isLocked, shift: random(2) === 1, ctrl: random(2) === 1 }, order).state;
        break;
      case 1:
        s = toggleCheck(s, { id, locked: isLocked });
        break;
      case 2:
        s = selectAll(s, order.slice(random(order.length)));
        break;
      case 3:
        s = { ...s, selection: lassoSelection(random(2) ? s.selection : [], order.slice(random(order.length))) };
        break;
      case 4:
        s = dropIds(s, [id]);
        break;
      default:
        s = dragSelection(s, isLocked ? s.selection[0] ?? 'a' : id);
    }
    assert.ok(!s.selection.some((x) => locked.has(x)), `step ${step}: ${s.selection}`);
    assert.equal(new Set(s.selection).size, s.selection.length, `step ${step}: ${s.selection}`);
  }
});
