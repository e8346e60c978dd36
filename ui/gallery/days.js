// Calendar days as the gallery shows them: the day headings, the grouping of the list into
// runs of one heading, and the time on a tile. Pure; "now" always comes from the caller.

export const TODAY = "Aujourd'hui";
export const YESTERDAY = 'Hier';

// Formatters are made on first use, not at load: they fix the time zone when they are built.
let dayFormat = null;
let timeFormat = null;

// The instant of a capture's `created` (RFC 3339 with its offset), in ms since the epoch.
// Records are parsed once per object; a reload brings new objects and so new parses.
const parsed = new WeakMap();
export function createdTime(capture) {
  let t = parsed.get(capture);
  if (t === undefined) {
    t = Date.parse(capture.created);
    parsed.set(capture, t);
  }
  return t;
}

// Local midnights around `now`. Days are counted on the calendar, not as 24-hour spans, so a
// day of 23 or 25 hours (clock changes) still has exactly one yesterday.
export function dayBounds(now) {
  const d = new Date(now);
  const y = d.getFullYear();
  const m = d.getMonth();
  const day = d.getDate();
  return {
    yesterday: new Date(y, m, day - 1).getTime(),
    today: new Date(y, m, day).getTime(),
    tomorrow: new Date(y, m, day + 1).getTime(),
  };
}

export function isToday(t, bounds) {
  return t >= bounds.today && t < bounds.tomorrow;
}

// A number that is the same for two instants exactly when they fall on the same local day.
function localDayKey(t) {
  const d = new Date(t);
  return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate();
}

// From the local midnight that starts the day of `t` to the next one (NaN for no date).
function localDaySpan(t) {
  const d = new Date(t);
  return [
    new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime(),
    new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime(),
  ];
}

export function fullDayText(t) {
  dayFormat ??= new Intl.DateTimeFormat('fr-CH', { weekday: 'long', day: 'numeric', month: 'long' });
  return dayFormat.format(t);
}

export function dayLabel(t, bounds) {
  if (Number.isNaN(t)) return '';
  if (isToday(t, bounds)) return TODAY;
  if (t >= bounds.yesterday && t < bounds.today) return YESTERDAY;
  return fullDayText(t);
}

export function tileTime(t) {
  if (Number.isNaN(t)) return '';
  timeFormat ??= new Intl.DateTimeFormat('fr-CH', { hour: '2-digit', minute: '2-digit' });
  return timeFormat.format(t);
}

// Cuts the list into runs of consecutive captures with the same heading. The same heading may
// come back later (the same date of another year, or a clock set back); each run is a group.
// Headings are formatted once per local day, not once per capture.
export function groupByDay(list, now) {
  const bounds = dayBounds(now);
  const labels = new Map();
  const groups = [];
  const seen = new Map();
  let current = null;
  // The local day of the last capture seen, as [start, end): a library is mostly in order, so
  // most captures fall in the day of the one before and need no calendar work at all.
  let start = NaN;
  let end = NaN;
  for (const capture of list) {
    const t = createdTime(capture);
    if (!(t >= start && t < end)) {
      const key = localDayKey(t);
      let label = labels.get(key);
      if (label === undefined) {
        label = dayLabel(t, bounds);
        labels.set(key, label);
      }
      [start, end] = localDaySpan(t);
      if (!current || current.label !== label) {
        // Keyed by heading and occurrence, so a new capture at the top keeps today's group.
        const n = seen.get(label) ?? 0;
        seen.set(label, n + 1);
        current = { key: `${label}#${n}`, label, items: [] };
        groups.push(current);
      }
    }
    current.items.push(capture);
  }
  return groups;
}

// The local day of `now`, to notice that the date changed while the window was away.
export function dayStamp(now) {
  return localDayKey(now);
}
