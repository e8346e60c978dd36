// The context menu's entries, where it opens and what it acts on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { menuEntries, menuIds, menuPosition } from '../../gallery/menu.js';

const rec = (id, fields = {}) => ({ id, pinned: false, locked: false, hidden: false, ...fields });

// The items as "key label [disabled] {title}", the heading and separators as they are.
function shape(target, records, count = records.length) {
  return menuEntries(target, records, count).map((e) => {
    if (e.kind === 'head') return `# ${e.text}`;
    if (e.kind === 'sep') return '--';
    return `${e.key} ${e.label}${e.disabled ? ' [off]' : ''}${e.title ? ` {${e.title}}` : ''}`;
  });
}

const PLAIN = ['annotate Annoter', 'copy Copier', 'text Copier le texte', 'open Ouvrir', 'reveal Afficher le fichier', '--'];
const LOCKED_TARGET = ['annotate Annoter', 'copy Copier [off]', 'text Copier le texte [off]', 'open Ouvrir [off]', 'reveal Afficher le fichier [off]', '--'];

test('one unlocked capture', () => {
  const a = rec('a');
  assert.deepEqual(shape(a, [a]), [...PLAIN, 'pin Épingler', 'lock Verrouiller', 'hide Masquer', '--', 'delete Supprimer']);
});

test('one locked capture: annotate only of the first block, unlock, and no delete', () => {
  const a = rec('a', { locked: true, pinned: true });
  assert.deepEqual(shape(a, [a]), [
    ...LOCKED_TARGET,
    'pin Désépingler',
    'unlock Déverrouiller',
    'hide Masquer',
    '--',
    'delete Supprimer [off] {Une capture verrouillée ne peut pas être supprimée}',
  ]);
});

test('one hidden capture: shown again first, then unlocked', () => {
  const a = rec('a', { locked: true, hidden: true });
  assert.deepEqual(shape(a, [a]).slice(6, 9), [
    'pin Épingler',
    'unlock Déverrouiller [off] {Affiche d\'abord la capture}',
    'show Ne plus masquer',
  ]);
});

test('several captures: a heading, and entries that look at every one of them', () => {
  const a = rec('a', { pinned: true });
  const b = rec('b', { pinned: true, locked: true });
  const c = rec('c', { locked: true, hidden: true });
  const cases = [
    // Mixed locks: lock them all; delete spares the locked ones.
    [a, [a, b], ['# 2 captures sélectionnées', ...PLAIN, 'pin Désépingler', 'lock Verrouiller', 'hide Masquer', '--', 'delete Supprimer (sauf verrouillées)']],
    // All locked, one hidden: unlocking waits for showing.
    [
      b,
      [b, c],
      ['# 2 captures sélectionnées', ...LOCKED_TARGET, 'pin Épingler', "unlock Déverrouiller [off] {Affiche d'abord la capture}", 'hide Masquer', '--', 'delete Supprimer [off] {Une capture verrouillée ne peut pas être supprimée}'],
    ],
  ];
  for (const [target, records, expected] of cases) assert.deepEqual(shape(target, records), expected);
});

test('the heading counts the ids, also those no longer in the list', () => {
  const a = rec('a');
  assert.deepEqual(shape(a, [a], 3)[0], '# 3 captures sélectionnées');
  assert.equal(shape(a, [a], 1)[0], 'annotate Annoter');
});

test('only the delete entry is in the danger colour', () => {
  const a = rec('a');
  const danger = menuEntries(a, [a], 1).filter((e) => e.danger).map((e) => e.key);
  assert.deepEqual(danger, ['delete']);
});

test('the menu acts on the selection only when the clicked tile is in it', () => {
  assert.deepEqual(menuIds(['b', 'a'], 'a'), ['b', 'a']);
  assert.deepEqual(menuIds(['b', 'a'], 'c'), ['c']);
  const selection = ['x'];
  assert.notEqual(menuIds(selection, 'x'), selection, 'a copy, not the live selection');
});

test('the menu opens at the pointer, moved in to keep 8 px from the right and bottom edges', () => {
  const cases = [
    [[100, 50, 1100, 720], { x: 100, y: 50 }],
    [[1000, 50, 1100, 720], { x: 862, y: 50 }],
    [[100, 700, 1100, 720], { x: 100, y: 347 }],
    [[862, 347, 1100, 720], { x: 862, y: 347 }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(menuPosition(...args), expected, String(args));
});
