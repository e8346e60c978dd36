// Every text of the gallery's notice (the short message at the bottom of the window) and of its
// two banners. Texts from the core (error texts, accelerators) are inserted as they come; the
// page renders them as text.
import { shortcutActions } from '../shared/vocabulary.js';
import { plural } from './format.js';

export const NOTICE_MS = 3500;

export const LOCKED_CLICK = 'Capture verrouillée : clic droit › Déverrouiller pour la sélectionner';
export const LOCKED_DRAG = 'Capture verrouillée : elle ne peut pas sortir de Tilora';
export const READING_TEXT = 'Lecture du texte…';
export const SHOWN_AGAIN = 'Capture de nouveau visible (toujours verrouillée)';
export const ONE_COPIED = 'Capture copiée';
export const FIRST_COPIED = 'Première capture copiée (une seule image à la fois dans le presse-papier)';

const withError = (prefix) => (error) => `${prefix} : ${String(error)}`;
export const dragFailed = withError('Glisser-déposer impossible');
export const textFailed = withError('Copier le texte impossible');
export const captureFailed = withError('Capture impossible');

// Only one image fits on the clipboard: with several selected, the first selected one goes.
export function copiedNotice(selected) {
  return selected > 1 ? FIRST_COPIED : ONE_COPIED;
}

export function textCopied(lines) {
  if (lines === 0) return 'Aucun texte trouvé dans cette capture';
  return `Texte copié (${lines} ${plural(lines, 'ligne', 'lignes')})`;
}

export function lockedNotice(n) {
  return n > 1 ? `${n} captures verrouillées` : 'Capture verrouillée';
}

export function unlockedNotice(n) {
  return n > 1 ? `${n} captures déverrouillées` : 'Capture déverrouillée';
}

export function hiddenNotice(n) {
  return n > 1 ? `${n} captures masquées (filtre « Masquées »)` : 'Capture masquée (filtre « Masquées »)';
}

// d captures went, k were kept by the core because they are locked.
export function deletedNotice(d, k) {
  const gone = `${d} ${plural(d, 'capture supprimée', 'captures supprimées')}`;
  if (k <= 0) return gone;
  return `${gone} · ${k} ${plural(k, 'verrouillée épargnée', 'verrouillées épargnées')}`;
}

// ---- banners ----

const actionLabels = new Map(shortcutActions);

// The action as the banner names it: its label in lower case, or its own name when the table
// does not know it.
export function shortcutActionText(action) {
  const label = actionLabels.get(action);
  return label === undefined ? action : label.toLowerCase();
}

// The pieces of the shortcut banner: each failed shortcut's keys (shown as a key cap) with the
// text that follows them, then the closing sentence.
export function shortcutBanner(errors) {
  const entries = errors.map((error, i) => ({
    before: i === 0 ? '' : ', ',
    keys: error.keys,
    after: ` (${shortcutActionText(error.action)})`,
  }));
  const end =
    errors.length > 1
      ? ' ne fonctionnent pas : ces raccourcis sont déjà utilisés par une autre application.'
      : ' ne fonctionne pas : ce raccourci est déjà utilisé par une autre application.';
  return { entries, end };
}

export function undeletedBanner(n) {
  if (n > 1) {
    return `${n} fichiers de captures supprimées n'ont pas pu être effacés du dossier : bloqués, peut-être par Google Drive pendant la synchronisation. Tilora réessaie toutes les 5 secondes.`;
  }
  return "Le fichier d'une capture supprimée n'a pas pu être effacé du dossier : bloqué, peut-être par Google Drive pendant la synchronisation. Tilora réessaie toutes les 5 secondes.";
}
