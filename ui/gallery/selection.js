// The gallery's selection as values: every gesture is a function from the old state to the new
// one. The selection is an ordered list of ids without repeats (the first id is the one that
// single-capture actions use); no gesture ever puts a locked capture into it.
//
// State: { selection: string[], anchor: id | null, confirming: bool (the footer asks to
// confirm a deletion), revealed: Set of hidden ids uncovered by a click }.
import { LOCKED_CLICK } from './notices.js';

export function initialSelection() {
  return { selection: [], anchor: null, confirming: false, revealed: new Set() };
}

// The ids of the visible unlocked captures in display order; computed only when a gesture
// needs them, since it walks the whole visible list.
const idsOf = (order) => (typeof order === 'function' ? order() : order);

function toggled(selection, id) {
  return selection.includes(id) ? selection.filter((x) => x !== id) : [...selection, id];
}

// A click on a tile, by the rules in their order. `order` gives the visible unlocked ids for a
// Shift range. Returns the new state and the notice to show, if any.
export function clickTile(state, { id, covered, locked, shift = false, ctrl = false }, order) {
  const base = state.confirming ? { ...state, confirming: false } : state;
  if (covered) {
    const revealed = new Set(base.revealed);
    revealed.add(id);
    return { state: { ...base, revealed }, notice: null };
  }
  if (locked) return { state: base, notice: LOCKED_CLICK };
  if (shift && base.anchor !== null) {
    const ids = idsOf(order);
    const from = ids.indexOf(base.anchor);
    const to = ids.indexOf(id);
    // An anchor that the filters hide (or that is gone or locked) gives no range: the click
    // then adds its own tile and starts the next range there.
    if (from < 0 || to < 0) {
      const selection = base.selection.includes(id) ? base.selection : [...base.selection, id];
      return { state: { ...base, selection, anchor: id }, notice: null };
    }
    const chosen = new Set(base.selection);
    const added = ids.slice(Math.min(from, to), Math.max(from, to) + 1).filter((x) => !chosen.has(x));
    return { state: { ...base, selection: [...base.selection, ...added] }, notice: null };
  }
  if (ctrl) return { state: { ...base, selection: toggled(base.selection, id), anchor: id }, notice: null };
  return { state: { ...base, selection: [id], anchor: id }, notice: null };
}

// The check circle toggles without touching the rest of the selection or the confirmation.
export function toggleCheck(state, { id, locked }) {
  if (locked) return state;
  return { ...state, selection: toggled(state.selection, id), anchor: id };
}

export function selectAll(state, order) {
  return { ...state, selection: [...idsOf(order)] };
}

export function clearSelection(state) {
  return { ...state, selection: [], confirming: false };
}

export function askDelete(state) {
  return state.selection.length > 0 ? { ...state, confirming: true } : state;
}

export function withdrawConfirm(state) {
  return state.confirming ? { ...state, confirming: false } : state;
}

// After a reload: ids no longer in the list leave the selection, the others keep their order.
export function keepListed(state, listed) {
  const selection = state.selection.filter((id) => listed.has(id));
  return selection.length === state.selection.length ? state : { ...state, selection };
}

// Locking or hiding from the menu takes the ids out of the selection; hiding also covers them
// again.
export function dropIds(state, ids, { cover = false } = {}) {
  const gone = new Set(ids);
  const next = { ...state, selection: state.selection.filter((id) => !gone.has(id)) };
  if (cover) {
    next.revealed = new Set(state.revealed);
    for (const id of ids) next.revealed.delete(id);
  }
  return next;
}

// The lasso's selection: what was there when it started (with a modifier), then what the
// rectangle collects, in document order.
export function lassoSelection(base, collected) {
  const kept = new Set(base);
  return [...base, ...collected.filter((id) => !kept.has(id))];
}

export function endLasso(state, { moved, baseEmpty }) {
  if (!moved) return baseEmpty ? clearSelection(state) : state;
  if (state.selection.length === 0) return state;
  return { ...state, anchor: state.selection[state.selection.length - 1] };
}

// The menu's "delete": the menu's ids without the locked ones become the selection (ids no
// longer in the list stay, the core ignores them), and the footer asks to confirm.
export function deleteFromMenu(state, menuIds, byId) {
  const selection = menuIds.filter((id) => !byId.get(id)?.locked);
  return { ...state, selection, confirming: selection.length > 0 };
}

export function afterDelete(state) {
  return { ...state, selection: [], confirming: false };
}

// Dragging a tile that is not selected makes it the whole selection; the anchor stays.
export function dragSelection(state, id) {
  return state.selection.includes(id) ? state : { ...state, selection: [id] };
}

// Each selected id's position, counted from 1, for the check circles.
export function selectionPositions(selection) {
  const positions = new Map();
  selection.forEach((id, i) => positions.set(id, i + 1));
  return positions;
}

// The records of some ids, in their order, ids not in the list left out.
export function recordsOf(ids, byId) {
  const records = [];
  for (const id of ids) {
    const record = byId.get(id);
    if (record) records.push(record);
  }
  return records;
}

// "Every record" holds only when there is at least one.
export function every(records, test) {
  return records.length > 0 && records.every(test);
}
