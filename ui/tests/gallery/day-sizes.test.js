// The height of a day drawn as an empty box: it must match the CSS grid it stands for, or the
// days below it move when it is built.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { columnsFor, gridHeight, rowsToBuild, tileBox } from '../../gallery/day-sizes.js';

test('columns follow auto-fill at 190 px with 12 px gaps, never fewer than one', () => {
  const cases = [
    [100, 1],
    [190, 1],
    [391, 1],
    [392, 2],
    [728, 3],
    [808, 4],
    [3800, 18],
  ];
  for (const [width, columns] of cases) assert.equal(columnsFor(width), columns, `width ${width}`);
});

test('a day is as tall as its rows and the gaps between them', () => {
  const sizes = { width: 728, tileHeight: 180 };
  const cases = [
    [0, 0],
    [1, 180],
    [3, 180],
    [4, 2 * 180 + 12],
    [24, 8 * 180 + 7 * 12],
  ];
  for (const [count, height] of cases) assert.equal(gridHeight(count, sizes), height, `${count} tiles`);
});

test('the rows built are those the window crosses; the boxes around them keep the rest', () => {
  // Three columns, rows 192 px apart (180 + 12), 10 rows for 28 tiles, the grid at y = 100.
  const sizes = { width: 728, tileHeight: 180 };
  const full = gridHeight(28, sizes);
  const cases = [
    ['window above the day', 0, 50, { start: 0, end: 0, before: 0, after: full }],
    ['top rows', 0, 400, { start: 0, end: 6, before: 0, after: 8 * 192 - 12 }],
    ['middle', 100 + 2 * 192 + 5, 100 + 4 * 192, { start: 6, end: 12, before: 2 * 192 - 12, after: 6 * 192 - 12 }],
    ['last row, partly filled', 100 + 9 * 192, 5000, { start: 27, end: 28, before: 9 * 192 - 12, after: 0 }],
    ['window below the day', 5000, 6000, { start: 28, end: 28, before: full, after: 0 }],
  ];
  for (const [name, from, to, expected] of cases) {
    const got = rowsToBuild(28, 100, sizes, from, to);
    assert.deepEqual(got, expected, name);
    // Boxes, gaps and built rows always add up to the whole day.
    const rows = Math.ceil((got.end - got.start) / 3);
    const built = rows > 0 ? gridHeight(got.end - got.start, sizes) : 0;
    const gaps = [got.before, built, got.after].filter((h) => h > 0).length - 1;
    assert.equal(got.before + built + got.after + Math.max(0, gaps) * 12, full, name);
  }
});

test('a tile lies at its column and row of the grid', () => {
  const sizes = { width: 808, tileHeight: 150 };
  // Four columns of (808 - 36) / 4 = 193 px.
  assert.deepEqual(tileBox(0, sizes), { x: 0, y: 0, width: 193, height: 150 });
  assert.deepEqual(tileBox(5, sizes), { x: 205, y: 162, width: 193, height: 150 });
  assert.deepEqual(tileBox(11, sizes), { x: 615, y: 324, width: 193, height: 150 });
});
