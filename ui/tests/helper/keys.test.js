// The helper's keys and wheel positions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { helperKey, spokePosition } from '../../helper/keys.js';

test('number keys choose their mode whatever is highlighted; other digits do nothing', () => {
  const cases = [
    [{ key: '1', code: 'Digit1' }, { choose: 0 }],
    [{ key: '4', code: 'Numpad4' }, { choose: 3 }],
    [{ key: '6', code: 'Digit6' }, { choose: 5 }],
    // AZERTY: the digit row types symbols without Shift
    [{ key: '&', code: 'Digit1' }, { choose: 0 }],
    [{ key: "'", code: 'Digit4' }, { choose: 3 }],
    [{ key: '§', code: 'Digit6' }, { choose: 5 }],
    [{ key: '0', code: 'Digit0' }, null],
    [{ key: '7', code: 'Digit7' }, null],
    [{ key: '9', code: 'Digit9' }, null],
    [{ key: 'à', code: 'Digit0' }, null],
    [{ key: 'a', code: 'KeyA' }, null],
  ];
  for (const style of ['palette', 'wheel']) {
    for (const [event, expected] of cases) {
      assert.deepEqual(helperKey(event, style, 1), expected, `${style} ${event.key}`);
    }
  }
});

test('Escape hides and Enter chooses the highlighted item', () => {
  assert.deepEqual(helperKey({ key: 'Escape', code: 'Escape' }, 'palette', 2), { hide: true });
  assert.deepEqual(helperKey({ key: 'Enter', code: 'Enter' }, 'wheel', 4), { choose: 4 });
  assert.deepEqual(helperKey({ key: 'Enter', code: 'NumpadEnter' }, 'palette', 0), { choose: 0 });
});

test('arrows move the highlight by the style of the popup, wrapping around six items', () => {
  const cases = [
    ['palette', 'ArrowDown', 2, 5],
    ['palette', 'ArrowDown', 5, 2],
    ['palette', 'ArrowUp', 0, 3],
    ['palette', 'ArrowRight', 5, 0],
    ['palette', 'ArrowLeft', 0, 5],
    ['wheel', 'ArrowDown', 2, 3],
    ['wheel', 'ArrowUp', 0, 5],
    ['wheel', 'ArrowRight', 5, 0],
    ['wheel', 'ArrowLeft', 3, 2],
    ['anything else is the wheel', 'ArrowDown', 2, 3],
  ];
  for (const [style, key, from, to] of cases) {
    assert.deepEqual(helperKey({ key, code: key }, style, from), { highlight: to }, `${style} ${key} ${from}`);
  }
});

test('the six spokes sit every 60° clockwise from the top', () => {
  const expected = [
    { left: 50, top: 14 },
    { left: 81.18, top: 32 },
    { left: 81.18, top: 68 },
    { left: 50, top: 86 },
    { left: 18.82, top: 68 },
    { left: 18.82, top: 32 },
  ];
  expected.forEach((position, index) => assert.deepEqual(spokePosition(index), position, String(index)));
});
