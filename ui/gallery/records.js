// Reloads bring the whole library as new objects. A record equal to the one already held keeps
// the old object, so that everything computed from it (its parsed date, the runs of tiles that
// hold it) stays as it is and a reload redraws only what changed.

// Records are flat: each field a text, a number, a flag or null. No arrays of keys are made:
// this runs for every record of a library of thousands at each reload.
function sameRecord(a, b) {
  for (const key in a) if (a[key] !== b[key]) return false;
  for (const key in b) if (!(key in a)) return false;
  return true;
}

// Resolves in a later task of the page's event loop, so that reading a large reply and
// drawing from it do not make one long task that holds the page.
export function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
}

// `held`: Map id → the record held so far.
export function keepSameRecords(list, held) {
  if (!Array.isArray(list) || held.size === 0) return list;
  return list.map((record) => {
    const old = held.get(record?.id);
    return old !== undefined && sameRecord(old, record) ? old : record;
  });
}
