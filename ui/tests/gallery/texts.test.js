// The gallery's counted texts, sizes, notices and banners.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { captureCountText, deleteQuestion, headerLine, selectedWord, sizeLine, sizeText } from '../../gallery/format.js';
import {
  copiedNotice,
  captureFailed,
  deletedNotice,
  dragFailed,
  hiddenNotice,
  lockedNotice,
  shortcutBanner,
  textCopied,
  textFailed,
  undeletedBanner,
  unlockedNotice,
} from '../../gallery/notices.js';

test('sizes in decimal units: whole kilobytes up to a megabyte, then megabytes with a comma', () => {
  const cases = [
    [0, '0 ko'],
    [499, '0 ko'],
    [500, '1 ko'],
    [999_999, '1000 ko'],
    [1_000_000, '1000 ko'],
    [1_000_001, '1,0 Mo'],
    [1_049_999, '1,0 Mo'],
    [2_345_678, '2,3 Mo'],
    [1_048_576, '1,0 Mo'],
    [12_345_678_901, '12345,7 Mo'],
  ];
  for (const [bytes, expected] of cases) assert.equal(sizeText(bytes), expected, String(bytes));
});

test('counted words take the plural only above 1', () => {
  const cases = [
    [0, '0 capture', 'sélectionnée', '0 capture · 0 ko'],
    [1, '1 capture', 'sélectionnée', '1 capture · 0 ko'],
    [2, '2 captures', 'sélectionnées', '2 captures · 0 ko'],
  ];
  for (const [n, count, word, header] of cases) {
    assert.equal(captureCountText(n), count);
    assert.equal(selectedWord(n), word);
    assert.equal(headerLine(n, 0), header);
  }
  assert.equal(deleteQuestion(1), 'Supprimer 1 capture ? Les fichiers seront effacés.');
  assert.equal(deleteQuestion(3), 'Supprimer 3 captures ? Les fichiers seront effacés.');
});

test("the tile's size line uses U+00D7 without spaces and leaves an unknown mode empty", () => {
  assert.equal(sizeLine('Zone', 800, 600), 'Zone · 800\u00d7600');
  assert.equal(sizeLine(undefined, 1, 2), ' · 1\u00d72');
});

test('the deletion notice counts what went and what the lock spared', () => {
  const cases = [
    [1, 0, '1 capture supprimée'],
    [0, 0, '0 capture supprimée'],
    [3, 0, '3 captures supprimées'],
    [1, 1, '1 capture supprimée · 1 verrouillée épargnée'],
    [2, 3, '2 captures supprimées · 3 verrouillées épargnées'],
    [0, 2, '0 capture supprimée · 2 verrouillées épargnées'],
  ];
  for (const [d, k, expected] of cases) assert.equal(deletedNotice(d, k), expected);
});

test('notices of the menu and of the copies, one and several', () => {
  const cases = [
    [lockedNotice, 'Capture verrouillée', '3 captures verrouillées'],
    [unlockedNotice, 'Capture déverrouillée', '3 captures déverrouillées'],
    [hiddenNotice, 'Capture masquée (filtre « Masquées »)', '3 captures masquées (filtre « Masquées »)'],
    [copiedNotice, 'Capture copiée', 'Première capture copiée (une seule image à la fois dans le presse-papier)'],
  ];
  for (const [notice, one, three] of cases) {
    assert.equal(notice(1), one);
    assert.equal(notice(3), three);
  }
  assert.equal(textCopied(0), 'Aucun texte trouvé dans cette capture');
  assert.equal(textCopied(1), 'Texte copié (1 ligne)');
  assert.equal(textCopied(4), 'Texte copié (4 lignes)');
});

test("failure notices carry the core's text as it comes", () => {
  assert.equal(textFailed('reconnaissance de texte : x'), 'Copier le texte impossible : reconnaissance de texte : x');
  assert.equal(dragFailed('<b>non</b>'), 'Glisser-déposer impossible : <b>non</b>');
  assert.equal(captureFailed('aucune fenêtre active trouvée'), 'Capture impossible : aucune fenêtre active trouvée');
});

test('the shortcut banner names each failed shortcut with its action in lower case', () => {
  const flat = (errors) => {
    const { entries, end } = shortcutBanner(errors);
    return entries.map((e) => `${e.before}[${e.keys}]${e.after}`).join('') + end;
  };
  assert.equal(
    flat([{ action: 'zone', keys: 'Ctrl+Alt+S', reason: 'taken', detail: 'x' }]),
    '[Ctrl+Alt+S] (sélection (rectangle)) ne fonctionne pas : ce raccourci est déjà utilisé par une autre application.',
  );
  assert.equal(
    flat([
      { action: 'screen', keys: 'Ctrl+Alt+W', reason: 'invalid', detail: '' },
      { action: 'later', keys: 'F13', reason: 'taken', detail: '' },
    ]),
    "[Ctrl+Alt+W] (tout l'écran), [F13] (later) ne fonctionnent pas : ces raccourcis sont déjà utilisés par une autre application.",
  );
});

test('the banner of undeleted files, for one file and for several', () => {
  assert.equal(
    undeletedBanner(1),
    "Le fichier d'une capture supprimée n'a pas pu être effacé du dossier : bloqué, peut-être par Google Drive pendant la synchronisation. Tilora réessaie toutes les 5 secondes.",
  );
  assert.equal(
    undeletedBanner(4),
    "4 fichiers de captures supprimées n'ont pas pu être effacés du dossier : bloqués, peut-être par Google Drive pendant la synchronisation. Tilora réessaie toutes les 5 secondes.",
  );
});
