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

// `held`: Map id → the record held so far. Resolves with the list and its index (Map id →
// record). A large library is matched in slices, `pause()` being awaited between two, so that
// the page's thread is never held for the whole of it.
export async function keepSameRecords(list, held, pause = null, slice = 2000) {
  if (!Array.isArray(list)) return { list, byId: new Map() };
  const out = held.size === 0 ? list : new Array(list.length);
  const byId = new Map();
  for (let at = 0; at < list.length; at += slice) {
    if (at > 0 && pause) await pause();
    const end = Math.min(list.length, at + slice);
    for (let i = at; i < end; i += 1) {
      const record = list[i];
      const old = held.get(record?.id);
      const kept = old !== undefined && sameRecord(old, record) ? old : record;
      out[i] = kept;
      byId.set(kept?.id, kept);
    }
  }
  return { list: out, byId };
}
