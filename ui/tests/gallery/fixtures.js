// Capture records for the gallery's tests, dated in the local time of the test process.

// RFC 3339 text of a local date and time, with the offset in force at that moment, as the core
// writes `created`.
export function localIso(year, month, day, hour = 12, minute = 0) {
  const d = new Date(year, month - 1, day, hour, minute);
  const pad = (n) => String(Math.abs(n)).padStart(2, '0');
  const offset = -d.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:00` +
    `${sign}${pad(Math.trunc(offset / 60))}:${pad(offset % 60)}`
  );
}

export function capture(id, fields = {}) {
  return {
    id,
    path: `/c/${id}.png`,
    thumb: `/c/thumbs/${id}.png`,
    created: localIso(2026, 5, 20, 9),
    width: 800,
    height: 600,
    mode: 'zone',
    pinned: false,
    locked: false,
    hidden: false,
    bytes: 1000,
    rev: 0,
    ...fields,
  };
}
