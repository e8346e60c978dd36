// The grid's tiles cut into runs of a fixed size, so that a change of the selection redraws
// the few runs whose tiles changed instead of walking every tile of a large library. Each run
// gets a signature: a text that changes whenever something a tile of the run shows (beyond its
// record) changes. Pure; computed from the day groups and the selection.

export const RUN_SIZE = 120;

// groups: [{ key, label, items }] → { sections: [{ key, label, count, runs: [{ key, index, items }] }],
// runOf: { get(id) → run index }, runCount }. A run whose records are the very ones of the run of
// the same key in `previous` keeps that run's list, so that a reload redraws only the runs that
// changed.
export function cutIntoRuns(groups, size = RUN_SIZE, previous = null) {
  const before = new Map();
  if (previous) for (const section of previous.sections) for (const run of section.runs) before.set(run.key, run.items);
  let index = 0;
  const sections = groups.map((group) => {
    const runs = [];
    const all = group.items;
    for (let at = 0; at < all.length; at += size) {
      const key = `${group.key}/${at}`;
      let items = all.length <= size ? all : all.slice(at, at + size);
      const old = before.get(key);
      if (old && sameItems(old, items)) items = old;
      runs.push({ key, index, items });
      index += 1;
    }
    return { key: group.key, label: group.label, count: all.length, runs };
  });
  // Only marked tiles are looked up, and most reloads mark none: the index of every tile of a
  // large library is built at the first lookup, not at each reload.
  let byId = null;
  const runOf = {
    get(id) {
      if (!byId) {
        byId = new Map();
        for (const section of sections) for (const run of section.runs) for (const c of run.items) byId.set(c.id, run.index);
      }
      return byId.get(id);
    },
  };
  return { sections, runOf, runCount: index };
}

function sameItems(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

// Walks only the marked ids (selected, uncovered, under the menu, fresh), not the tiles.
export function runSignatures({ runOf, runCount }, { positions, revealed, menuIds, fresh }) {
  const signatures = new Array(runCount).fill('');
  const mark = (id, text) => {
    const run = runOf.get(id);
    if (run !== undefined) signatures[run] += text;
  };
  for (const [id, position] of positions) mark(id, `s${position}:${id}\n`);
  for (const id of revealed) mark(id, `r:${id}\n`);
  for (const id of menuIds) mark(id, `m:${id}\n`);
  if (fresh != null) mark(fresh, `f:${fresh}\n`);
  return signatures;
}
