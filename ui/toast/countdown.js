// The notification's countdown, free of timers and the DOM: each step takes the clock time and
// says how long the pending hide should wait, so the arithmetic can be checked on its own.

export const DISPLAY_MS = 4000;
export const MIN_AFTER_LEAVE_MS = 1500;

export function createCountdown() {
  return { remaining: DISPLAY_MS, startedAt: 0, paused: false };
}

// Starts (or restarts) the countdown with t ms; the caller sets a timer of `delay` ms.
export function start(state, t, now) {
  return { state: { ...state, remaining: t, startedAt: now }, delay: t };
}

// The pointer entered the card: the timer is cancelled and the time already spent is taken off.
export function pause(state, now) {
  return {
    ...state,
    paused: true,
    remaining: Math.max(0, state.remaining - (now - state.startedAt)),
  };
}

// The pointer left the card: the countdown runs again, for at least 1500 ms.
export function resume(state, now) {
  return start({ ...state, paused: false }, Math.max(state.remaining, MIN_AFTER_LEAVE_MS), now);
}

// The line under the title: mode label, middle dot, size; unknown pieces stay empty.
export function modeLine(label, width, height) {
  const size = width == null || height == null ? '' : `${width} × ${height}`;
  return `${label ?? ''} · ${size}`;
}

// "1re", "2e": the ordinal suffix written raised after the count.
export const ordinalSuffix = (count) => (count === 1 ? 're' : 'e');
