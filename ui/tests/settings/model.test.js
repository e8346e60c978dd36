// The settings panel's derived values and texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cleanupWarning,
  errorOfAction,
  folderInEffect,
  folderWarning,
  hasUnsavedChanges,
  moveLabel,
  saveFailure,
  saveStatus,
  shortcutErrorCount,
  withDerivedKeys,
} from '../../gallery/settings/settings-model.js';

const LOADED = {
  theme: 'system',
  helperStyle: 'palette',
  shortcuts: { gallery: 'Ctrl+Alt+G', helper: 'Ctrl+Alt+Space', zone: 'Ctrl+Alt+S' },
  delaySeconds: 3,
  capturesDir: null,
  checkUpdates: true,
  cleanupDays: 0,
  defaultCapturesDir: '/home/ana/Images/Tilora',
  capturesDirAvailable: true,
  pendingCount: 0,
  captureCount: 4,
};
const SNAPSHOT = JSON.stringify(LOADED);

test('unsaved changes: an edit counts, an edit undone by hand does not, an added entry does', () => {
  assert.equal(hasUnsavedChanges(null, ''), false, 'nothing loaded');
  assert.equal(hasUnsavedChanges(LOADED, SNAPSHOT), false);
  const dark = { ...LOADED, theme: 'dark' };
  assert.equal(hasUnsavedChanges(dark, SNAPSHOT), true);
  assert.equal(hasUnsavedChanges({ ...dark, theme: 'system' }, SNAPSHOT), false, 'set back by hand');
  assert.equal(hasUnsavedChanges({ ...LOADED, checkUpdates: false }, SNAPSHOT), true, 'the About tab counts');
  const recorded = { ...LOADED, shortcuts: { ...LOADED.shortcuts, zone: 'Ctrl+Alt+Z' } };
  assert.equal(hasUnsavedChanges(recorded, SNAPSHOT), true);
  const back = { ...recorded, shortcuts: { ...recorded.shortcuts, zone: 'Ctrl+Alt+S' } };
  assert.equal(hasUnsavedChanges(back, SNAPSHOT), false, 'the same text again');
  const added = { ...LOADED, shortcuts: { ...LOADED.shortcuts, all: '' } };
  assert.equal(hasUnsavedChanges(added, SNAPSHOT), true, 'an empty entry for an action that had none');
  assert.equal(hasUnsavedChanges({ ...LOADED, delaySeconds: null }, SNAPSHOT), true, 'an emptied field');
});

test('the error of an action matches only the text that failed; the count covers the eight actions', () => {
  const errors = [
    { action: 'zone', keys: 'Ctrl+Alt+S', reason: 'taken', detail: '' },
    { action: 'zone', keys: 'Ctrl+Alt+S', reason: 'invalid', detail: 'second entry' },
    { action: 'delay', keys: 'ContextMenu', reason: 'invalid', detail: '' },
    { action: 'helper', keys: 'Ctrl+Alt+H', reason: 'taken', detail: 'old text' },
    { action: 'print', keys: 'F1', reason: 'taken', detail: 'not an action of the table' },
  ];
  const shortcuts = { ...LOADED.shortcuts, delay: 'ContextMenu', print: 'F1' };
  assert.equal(errorOfAction(errors, shortcuts, 'zone'), errors[0], 'the first entry');
  assert.equal(errorOfAction(errors, shortcuts, 'delay'), errors[2]);
  assert.equal(errorOfAction(errors, shortcuts, 'helper'), null, 'the text changed since');
  assert.equal(errorOfAction(errors, shortcuts, 'window'), null);
  assert.equal(shortcutErrorCount(errors, shortcuts), 2);
  assert.equal(shortcutErrorCount(errors, { ...shortcuts, zone: 'Ctrl+Alt+Z' }), 1, 'a new text drops its share at once');
  assert.equal(errorOfAction([{ action: 'all', keys: '', reason: 'invalid' }], {}, 'all')?.action, 'all', 'missing entry reads as empty');
});

test('the folder in effect is the configured one, else the default one', () => {
  assert.equal(folderInEffect(null), '');
  assert.equal(folderInEffect(LOADED), '/home/ana/Images/Tilora');
  assert.equal(folderInEffect({ ...LOADED, capturesDir: '/mnt/usb/captures' }), '/mnt/usb/captures');
  assert.equal(folderInEffect({ ...LOADED, capturesDir: '' }), '', 'an empty text is a folder text, not null');
});

test('save status with its counts and plurals', () => {
  const cases = [
    [{ moved: 0, cleaned: 0 }, 'Réglages enregistrés'],
    [{}, 'Réglages enregistrés'],
    [{ moved: 1, cleaned: 0 }, 'Réglages enregistrés · 1 capture déplacée'],
    [{ moved: 2, cleaned: 0 }, 'Réglages enregistrés · 2 captures déplacées'],
    [{ moved: 0, cleaned: 1 }, 'Réglages enregistrés · 1 ancienne capture supprimée'],
    [{ moved: 1, cleaned: 3 }, 'Réglages enregistrés · 1 capture déplacée · 3 anciennes captures supprimées'],
  ];
  for (const [reply, text] of cases) assert.equal(saveStatus(reply), text);
  assert.equal(saveFailure('<b>disque plein</b>'), "Les réglages n'ont pas été enregistrés : <b>disque plein</b>");
});

test('move checkbox and folder warning texts', () => {
  assert.equal(moveLabel(1), 'Déplacer aussi les 1 capture existante dans ce dossier');
  assert.equal(moveLabel(2), 'Déplacer aussi les 2 captures existantes dans ce dossier');
  const start = "Dossier introuvable pour l'instant (lecteur pas encore prêt ?). Les nouvelles captures attendent dans Tilora et y seront rangées dès qu'il sera accessible";
  assert.equal(folderWarning(0), `${start}.`);
  assert.equal(folderWarning(3), `${start} (3 en attente).`);
});

test('cleanup warning: only for a new non-zero choice that would delete something', () => {
  const cases = [
    [30, 0, 12, "À l'enregistrement, 12 captures de plus de 30 jours seront supprimées, fichiers compris."],
    [7, 0, 1, "À l'enregistrement, 1 capture de plus de 7 jours sera supprimée, fichiers compris."],
    [365, 30, 2, "À l'enregistrement, 2 captures de plus de 1 an seront supprimées, fichiers compris."],
    [0, 30, 5, null],
    [30, 30, 12, null],
    [90, 0, 0, null],
  ];
  for (const [days, saved, count, text] of cases) assert.equal(cleanupWarning(days, saved, count), text, `${days}/${saved}/${count}`);
});

test('after a save the derived keys are refreshed and the edits kept', () => {
  const edited = { ...LOADED, theme: 'dark', capturesDir: '/mnt/usb' };
  const fresh = { ...LOADED, theme: 'light', capturesDir: '/mnt/usb', capturesDirAvailable: false, pendingCount: 2, captureCount: 9 };
  const next = withDerivedKeys(edited, fresh);
  assert.equal(next.theme, 'dark');
  assert.deepEqual([next.capturesDirAvailable, next.pendingCount, next.captureCount], [false, 2, 9]);
  assert.deepEqual(Object.keys(next), Object.keys(edited), 'key order kept, so the snapshot compares alike');
});
