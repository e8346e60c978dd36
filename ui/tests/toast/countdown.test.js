// The notification's countdown arithmetic and its two text lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DISPLAY_MS,
  createCountdown,
  modeLine,
  ordinalSuffix,
  pause,
  resume,
  start,
} from '../../toast/countdown.js';

// Plays enter/leave times (ms after the card appeared) and gives when the window hides.
function hideTime(hovers) {
  let { state, delay } = start(createCountdown(), DISPLAY_MS, 0);
  let hideAt = delay;
  for (const [enter, leave] of hovers) {
    if (enter >= hideAt) break;
    state = pause(state, enter);
    ({ state, delay } = resume(state, leave));
    hideAt = leave + delay;
  }
  return hideAt;
}

test('the window hides after 4000 ms, pauses under the pointer, and waits at least 1500 ms after it leaves', () => {
  const cases = [
    ['no hover', [], 4000],
    ['over at 3000, out at 3200', [[3000, 3200]], 3200 + 1500],
    ['over at 500, out at 1000', [[500, 1000]], 1000 + 3500],
    ['over at 3999, out much later', [[3999, 9000]], 9000 + 1500],
    ['two hovers', [[1000, 2000], [3000, 3500]], 3500 + 2000],
    ['hover after the hide changes nothing', [[4500, 5000]], 4000],
  ];
  for (const [name, hovers, expected] of cases) assert.equal(hideTime(hovers), expected, name);
});

test('pause never leaves a negative remainder and marks the state paused', () => {
  const { state } = start(createCountdown(), DISPLAY_MS, 100);
  const paused = pause(state, 10_000);
  assert.equal(paused.remaining, 0);
  assert.equal(paused.paused, true);
  const resumed = resume(paused, 10_500);
  assert.equal(resumed.state.paused, false);
  assert.equal(resumed.delay, 1500);
  assert.equal(resumed.state.startedAt, 10_500);
});

test('a new card restarts the full 4000 ms', () => {
  let { state } = start(createCountdown(), DISPLAY_MS, 0);
  state = pause(state, 3000);
  const restarted = start({ ...state, paused: false }, DISPLAY_MS, 3100);
  assert.equal(restarted.delay, 4000);
  assert.equal(restarted.state.remaining, 4000);
});

test('mode line and count suffix', () => {
  const lines = [
    ['Zone', 800, 600, 'Zone · 800 × 600'],
    [undefined, 800, 600, ' · 800 × 600'],
    ['Écran', undefined, 600, 'Écran · '],
    ['Écran', 0, 0, 'Écran · 0 × 0'],
  ];
  for (const [label, w, h, expected] of lines) assert.equal(modeLine(label, w, h), expected);
  const suffixes = [[0, 'e'], [1, 're'], [2, 'e'], [12, 'e']];
  for (const [count, expected] of suffixes) assert.equal(ordinalSuffix(count), expected, String(count));
});
