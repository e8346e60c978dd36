// The context menu of a tile as data: which ids it acts on, where it opens, and its entries
// with their labels, icons, states and titles. The page draws the entries as they come.
import { every } from './selection.js';

// The menu is drawn at most 230 × 365 px; it keeps an 8 px margin from the window's right and
// bottom edges.
export const MENU_SPAN_X = 238;
export const MENU_SPAN_Y = 373;

export function menuPosition(x, y, innerWidth, innerHeight) {
  return { x: Math.min(x, innerWidth - MENU_SPAN_X), y: Math.min(y, innerHeight - MENU_SPAN_Y) };
}

// A right-click on a selected tile acts on the whole selection, on any other tile on that tile
// alone; the selection itself does not change.
export function menuIds(selection, id) {
  return selection.includes(id) ? [...selection] : [id];
}

const item = (key, label, icon, { disabled = false, title = '', danger = false } = {}) => ({
  kind: 'item',
  key,
  label,
  icon,
  disabled,
  title,
  danger,
});
const SEPARATOR = { kind: 'sep' };

// `target` is the right-clicked record, `records` the records of the menu's ids still in the
// list, `count` the number of the menu's ids. The copy, open and reveal entries follow the
// target alone; the others act on every id.
export function menuEntries(target, records, count) {
  const allPinned = every(records, (r) => r.pinned);
  const allLocked = every(records, (r) => r.locked);
  const allHidden = every(records, (r) => r.hidden);
  const someLocked = records.some((r) => r.locked);
  const someHidden = records.some((r) => r.hidden);
  const targetLocked = target.locked;
  const entries = [];
  if (count > 1) entries.push({ kind: 'head', text: `${count} captures sélectionnées` });
  entries.push(
    item('annotate', 'Annoter', 'pen'),
    item('copy', 'Copier', 'copy', { disabled: targetLocked }),
    item('text', 'Copier le texte', 'textscan', { disabled: targetLocked }),
    item('open', 'Ouvrir', 'open', { disabled: targetLocked }),
    item('reveal', 'Afficher le fichier', 'folder', { disabled: targetLocked }),
    SEPARATOR,
    item('pin', allPinned ? 'Désépingler' : 'Épingler', 'pin'),
    allLocked
      ? item('unlock', 'Déverrouiller', 'unlock', {
          disabled: someHidden,
          title: someHidden ? "Affiche d'abord la capture" : '',
        })
      : item('lock', 'Verrouiller', 'lock'),
    allHidden ? item('show', 'Ne plus masquer', 'eye') : item('hide', 'Masquer', 'eyeoff'),
    SEPARATOR,
    item('delete', someLocked && !allLocked ? 'Supprimer (sauf verrouillées)' : 'Supprimer', 'trash', {
      disabled: allLocked,
      title: allLocked ? 'Une capture verrouillée ne peut pas être supprimée' : '',
      danger: true,
    }),
  );
  return entries;
}
