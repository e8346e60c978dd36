// The settings panel's rules that need no page: its tabs, the choices its controls offer, what
// it derives from the edited settings, and its French texts with their plurals.
import { shortcutActions } from '../../shared/vocabulary.js';

export const PANEL_TABS = [
  ['general', 'Général', 'gear'],
  ['shortcuts', 'Raccourcis', 'key'],
  ['captures', 'Captures', 'folder'],
  ['about', 'À propos', 'info'],
];

export const THEME_CHOICES = [
  ['system', 'Système'],
  ['light', 'Clair'],
  ['dark', 'Foncé'],
];
export const LOUPE_SIZES = [
  [0, 'Aucune'],
  [90, 'Petite'],
  [120, 'Moyenne'],
  [180, 'Grande'],
  [240, 'Très grande'],
];
export const LOUPE_ZOOMS = [2, 4, 8, 12, 16].map((z) => [z, `×${z}`]);
export const CLEANUP_CHOICES = [
  [0, 'Jamais'],
  [7, '7 jours'],
  [30, '30 jours'],
  [90, '90 jours'],
  [365, '1 an'],
];

// The keys that the core adds to its settings reply from the state of the disk and library;
// after a save they are read again so the folder warning speaks of the folder now in force.
export const DERIVED_KEYS = ['defaultCapturesDir', 'capturesDirAvailable', 'pendingCount', 'captureCount'];

const SEPARATOR = ' · ';

export function folderInEffect(settings) {
  if (!settings) return '';
  return settings.capturesDir ?? settings.defaultCapturesDir ?? '';
}

export function hasUnsavedChanges(edited, snapshot) {
  return edited != null && JSON.stringify(edited) !== snapshot;
}

// An error belongs to an action only while the action still holds the very text that failed:
// a new text makes the warning go before any save.
export function errorOfAction(errors, shortcuts, action) {
  const keys = shortcuts?.[action] ?? '';
  return errors.find((e) => e.action === action && e.keys === keys) ?? null;
}

export function shortcutErrorCount(errors, shortcuts) {
  return shortcutActions.filter(([action]) => errorOfAction(errors, shortcuts, action)).length;
}

export function shortcutWarning(reason) {
  return reason === 'taken' ? 'Déjà pris par une autre app' : 'Combinaison non reconnue';
}

export function shortcutTooltip(reason) {
  return reason === 'taken' ? 'Déjà utilisé par une autre application' : 'Combinaison non reconnue';
}

export function saveStatus({ moved = 0, cleaned = 0 } = {}) {
  let text = 'Réglages enregistrés';
  if (moved > 0) text += SEPARATOR + (moved > 1 ? `${moved} captures déplacées` : `${moved} capture déplacée`);
  if (cleaned > 0) {
    text += SEPARATOR + (cleaned > 1 ? `${cleaned} anciennes captures supprimées` : `${cleaned} ancienne capture supprimée`);
  }
  return text;
}

export function moveLabel(count) {
  return count > 1
    ? `Déplacer aussi les ${count} captures existantes dans ce dossier`
    : `Déplacer aussi les ${count} capture existante dans ce dossier`;
}

export function folderWarning(pendingCount) {
  const waiting = pendingCount > 0 ? ` (${pendingCount} en attente)` : '';
  return `Dossier introuvable pour l'instant (lecteur pas encore prêt ?). Les nouvelles captures attendent dans Tilora et y seront rangées dès qu'il sera accessible${waiting}.`;
}

// The warning before a save that will delete files, or null when none is due: only for a new
// non-zero choice that would remove something.
export function cleanupWarning(days, savedDays, previewCount) {
  if (!days || days === savedDays || !(previewCount > 0)) return null;
  const label = CLEANUP_CHOICES.find(([d]) => d === days)?.[1] ?? `${days} jours`;
  return previewCount > 1
    ? `À l'enregistrement, ${previewCount} captures de plus de ${label} seront supprimées, fichiers compris.`
    : `À l'enregistrement, ${previewCount} capture de plus de ${label} sera supprimée, fichiers compris.`;
}

export function saveFailure(error) {
  return `Les réglages n'ont pas été enregistrés : ${error}`;
}

// The snapshot's and the edited copy's derived keys after a save, from a fresh settings reply;
// the user's own edits stay as they are.
export function withDerivedKeys(settings, fresh) {
  const next = { ...settings };
  for (const key of DERIVED_KEYS) if (key in fresh) next[key] = fresh[key];
  return next;
}
