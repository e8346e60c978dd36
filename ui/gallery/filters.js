// The gallery's three filters and the numbers shown next to them. One pass over the list gives
// the visible captures, the chip counts, the date counts and the header's totals, so a library
// of ten thousand captures costs one walk per change of the list or of a filter.
import { createdTime, dayBounds, isToday } from './days.js';

export const WEEK_MS = 604_800_000;

export const STATUSES = ['all', 'pinned', 'locked', 'hidden'];
export const DATES = ['all', 'today', 'week'];
export const TYPES = ['all', 'zone', 'window', 'screen'];

// The type filter knows three groups: every screen mode, the window, and every rectangle mode.
export function typeGroup(mode) {
  if (mode === 'screen' || mode === 'all') return 'screen';
  if (mode === 'window') return 'window';
  return 'zone';
}

// Hidden captures show only under "hidden"; every other status needs a capture that is not.
export function passesStatus(capture, status) {
  if (status === 'hidden') return capture.hidden;
  if (capture.hidden) return false;
  if (status === 'pinned') return capture.pinned;
  if (status === 'locked') return capture.locked;
  return true;
}

// `days` is the result of dayBounds(now). A capture dated in the future passes "week".
export function passesDate(capture, date, now, days = dayBounds(now)) {
  if (date === 'today') return isToday(createdTime(capture), days);
  if (date === 'week') return now - createdTime(capture) < WEEK_MS;
  return true;
}

export function passesType(capture, type) {
  return type === 'all' || typeGroup(capture.mode) === type;
}

// Chips count under the current date filter, date buttons under the current status filter;
// the type filter changes neither. The header counts and sums the whole list.
export function deriveList(captures, { date, status, type }, now) {
  const days = dayBounds(now);
  const visible = [];
  const chipCounts = { all: 0, pinned: 0, locked: 0, hidden: 0 };
  const dateCounts = { all: 0, today: 0, week: 0 };
  let bytes = 0;
  // Written out rather than through the rule tables: this walk runs over the whole library at
  // every reload, and must not allocate per capture.
  for (const capture of captures) {
    bytes += capture.bytes || 0;
    const t = createdTime(capture);
    const today = isToday(t, days);
    const week = now - t < WEEK_MS;
    const dateOk = date === 'today' ? today : date === 'week' ? week : true;
    const hidden = Boolean(capture.hidden);
    if (dateOk) {
      if (hidden) chipCounts.hidden += 1;
      else {
        chipCounts.all += 1;
        if (capture.pinned) chipCounts.pinned += 1;
        if (capture.locked) chipCounts.locked += 1;
      }
    }
    if (passesStatus(capture, status)) {
      dateCounts.all += 1;
      if (today) dateCounts.today += 1;
      if (week) dateCounts.week += 1;
      if (dateOk && passesType(capture, type)) visible.push(capture);
    }
  }
  return { visible, chipCounts, dateCounts, total: captures.length, bytes };
}
