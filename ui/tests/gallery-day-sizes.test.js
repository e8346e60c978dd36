// The height of a day drawn as an empty box: it must match the CSS grid it stands for, or the
// days below it move when it is built.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { columnsFor, gridHeight } from '../gallery/day-sizes.js';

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
