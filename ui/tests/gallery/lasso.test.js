// The lasso's rectangle, what it covers and the auto-scroll near the grid's edges.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { autoScrollStep, contentPoint, coveredIds, coveredIdsByGroup, lassoRect, overlaps, passedThreshold } from '../../gallery/lasso.js';

test('the pointer in content coordinates follows the scroll', () => {
  assert.deepEqual(contentPoint(150, 300, { left: 200, top: 100, scrollLeft: 0, scrollTop: 900 }), { x: -50, y: 1100 });
});

test('the rectangle spans start and pointer in any direction; it counts from 4 px', () => {
  assert.deepEqual(lassoRect({ x: 50, y: 80 }, { x: 20, y: 200 }), { x: 20, y: 80, width: 30, height: 120 });
  const cases = [
    [{ x: 3, y: 3 }, false],
    [{ x: -3.9, y: 3.9 }, false],
    [{ x: 4, y: 0 }, true],
    [{ x: 0, y: -4 }, true],
  ];
  for (const [point, passed] of cases) assert.equal(passedThreshold(lassoRect({ x: 0, y: 0 }, point)), passed, JSON.stringify(point));
});

test('overlap is strict: a box that only touches the rectangle is not covered', () => {
  const rect = { x: 100, y: 100, width: 50, height: 50 };
  const cases = [
    [{ x: 150, y: 100, width: 10, height: 10 }, false],
    [{ x: 90, y: 90, width: 10, height: 10 }, false],
    [{ x: 100, y: 150, width: 10, height: 10 }, false],
    [{ x: 149, y: 149, width: 10, height: 10 }, true],
    [{ x: 0, y: 0, width: 500, height: 500 }, true],
    [{ x: 120, y: 120, width: 1, height: 1 }, true],
  ];
  for (const [box, expected] of cases) assert.equal(overlaps(rect, box), expected, JSON.stringify(box));
});

test('covered ids come in the order of the boxes', () => {
  const boxes = [
    { id: 'a', x: 0, y: 0, width: 100, height: 100 },
    { id: 'b', x: 112, y: 0, width: 100, height: 100 },
    { id: 'c', x: 0, y: 112, width: 100, height: 100 },
    { id: 'd', x: 112, y: 112, width: 100, height: 100 },
  ];
  assert.deepEqual(coveredIds({ x: 90, y: 50, width: 30, height: 100 }, boxes), ['a', 'b', 'c', 'd']);
  assert.deepEqual(coveredIds({ x: 100, y: 100, width: 12, height: 12 }, boxes), []);
  assert.deepEqual(coveredIds({ x: 150, y: 150, width: 5, height: 5 }, boxes), ['d']);
});

test('only the day groups the rectangle reaches have their tiles measured', () => {
  const groups = [
    { x: 0, y: 0, width: 400, height: 200 },
    { x: 0, y: 230, width: 400, height: 200 },
    { x: 0, y: 460, width: 400, height: 200 },
  ];
  const tiles = [
    [{ id: 'a', x: 0, y: 30, width: 190, height: 160 }, { id: 'b', x: 202, y: 30, width: 190, height: 160 }],
    [{ id: 'c', x: 0, y: 260, width: 190, height: 160 }],
    [{ id: 'd', x: 0, y: 490, width: 190, height: 160 }],
  ];
  const asked = [];
  const tilesOf = (index, box) => {
    asked.push(index);
    assert.equal(box, groups[index]);
    return tiles[index];
  };
  assert.deepEqual(coveredIdsByGroup({ x: 100, y: 100, width: 200, height: 200 }, groups, tilesOf), ['a', 'b', 'c']);
  assert.deepEqual(asked, [0, 1]);
});

test('auto-scroll steps a third of the way past the 40 px bands, rounded up', () => {
  const cases = [
    [200, 0],
    [140, 0],
    [139, -1],
    [100, -14],
    [-60, -67],
    [660, 0],
    [661, 1],
    [700, 14],
  ];
  for (const [y, step] of cases) assert.equal(autoScrollStep(y, 100, 700), step, String(y));
});
