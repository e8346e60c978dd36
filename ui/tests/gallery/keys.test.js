// The gallery's keys: what each press does, in the order the rules are tried.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { galleryKey, targetKind } from '../../gallery/keys.js';

const PAGE = { kind: 'page' };
const TILE = { kind: 'tile', id: 't', covered: false };
const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, ...mods });
const idle = (selection = ['s1', 's2']) => ({ menuOpen: false, coveredByPanel: false, selection });

test('keys on the page, with and without a selection', () => {
  const cases = [
    [key('a', { ctrlKey: true }), idle(), { action: 'select-all', prevent: true }],
    [key('A', { ctrlKey: true, shiftKey: true }), idle([]), { action: 'select-all', prevent: true }],
    [key('a', { metaKey: true }), idle(), { action: 'select-all', prevent: true }],
    [key('C', { ctrlKey: true, shiftKey: true }), idle(), { action: 'copy-text' }],
    // Ctrl+Shift+C never falls through to the image copy.
    [key('C', { ctrlKey: true, shiftKey: true }), idle([]), null],
    [key('c', { ctrlKey: true }), idle(), { action: 'copy' }],
    [key('c', { ctrlKey: true }), idle([]), null],
    [key('c'), idle(), null],
    [key('Escape'), idle([]), { action: 'clear' }],
    [key('Delete'), idle(), { action: 'ask-delete' }],
    [key('Backspace'), idle(), { action: 'ask-delete' }],
    [key('Delete'), idle([]), null],
    [key('Enter'), idle(), { action: 'open', id: 's1' }],
    [key('Enter'), idle([]), null],
    [key('a'), idle(), null],
  ];
  for (const [event, state, expected] of cases) {
    assert.deepEqual(galleryKey(event, PAGE, state), expected, JSON.stringify(event));
  }
});

test('Escape closes an open menu first, even over a panel or from a control', () => {
  const state = { ...idle(), menuOpen: true, coveredByPanel: true };
  assert.deepEqual(galleryKey(key('Escape'), { kind: 'field' }, state), { action: 'close-menu' });
  assert.deepEqual(galleryKey(key('Escape'), PAGE, { ...idle(), menuOpen: true }), { action: 'close-menu' });
  assert.deepEqual(galleryKey(key('c', { ctrlKey: true }), PAGE, { ...idle(), menuOpen: true }), { action: 'copy' });
});

test('with the settings panel or the editor open, the gallery takes no key', () => {
  const state = { ...idle(), coveredByPanel: true };
  for (const event of [key('a', { ctrlKey: true }), key('c', { ctrlKey: true }), key('Delete'), key('Enter'), key('Escape')]) {
    assert.equal(galleryKey(event, PAGE, state), null, event.key);
  }
});

test('a control keeps only the keys it uses itself; the gallery keys work from any other', () => {
  const BUTTON = { kind: 'button' };
  const SELECT = { kind: 'select' };
  const FIELD = { kind: 'field' };
  const cases = [
    // target, event → answer
    [BUTTON, key('Enter'), null],
    [BUTTON, key(' '), null],
    [BUTTON, key('a', { ctrlKey: true }), { action: 'select-all', prevent: true }],
    [BUTTON, key('c', { ctrlKey: true }), { action: 'copy' }],
    [BUTTON, key('C', { ctrlKey: true, shiftKey: true }), { action: 'copy-text' }],
    [BUTTON, key('Escape'), { action: 'clear' }],
    [BUTTON, key('Delete'), { action: 'ask-delete' }],
    [BUTTON, key('Backspace'), { action: 'ask-delete' }],
    [SELECT, key('ArrowDown'), null],
    [SELECT, key('ArrowUp'), null],
    [SELECT, key('z'), null],
    [SELECT, key('É'), null],
    [SELECT, key('Enter'), null],
    [SELECT, key(' '), null],
    [SELECT, key('a', { ctrlKey: true }), { action: 'select-all', prevent: true }],
    [SELECT, key('c', { ctrlKey: true }), { action: 'copy' }],
    [SELECT, key('C', { ctrlKey: true, shiftKey: true }), { action: 'copy-text' }],
    [SELECT, key('Escape'), { action: 'clear' }],
    [SELECT, key('Delete'), { action: 'ask-delete' }],
    [FIELD, key('a', { ctrlKey: true }), null],
    [FIELD, key('c', { ctrlKey: true }), null],
    [FIELD, key('Delete'), null],
    [FIELD, key('Backspace'), null],
    [FIELD, key('Escape'), null],
    [FIELD, key('Enter'), null],
  ];
  for (const [target, event, expected] of cases) {
    assert.deepEqual(galleryKey(event, target, idle()), expected, `${target.kind} ${JSON.stringify(event)}`);
  }
});

test('Enter on a focused tile opens the first id of the selection, and nothing when it is empty', () => {
  // The press never clicks the tile either: a click would change the selection.
  const cases = [
    [TILE, ['s1', 't'], { action: 'open', id: 's1', prevent: true }],
    [TILE, ['t'], { action: 'open', id: 't', prevent: true }],
    [TILE, [], { action: 'none', prevent: true }],
    [{ ...TILE, covered: true }, ['s1'], { action: 'open', id: 's1', prevent: true }],
    [{ ...TILE, covered: true }, [], { action: 'none', prevent: true }],
  ];
  for (const [target, selection, expected] of cases) {
    assert.deepEqual(galleryKey(key('Enter'), target, idle(selection)), expected, `${JSON.stringify(target)} ${selection}`);
  }
  assert.deepEqual(galleryKey(key('Delete'), TILE, idle()), { action: 'ask-delete' });
});

test('targets are told apart by element', () => {
  const element = (tagName, classes = [], id, extra = {}) => ({
    tagName,
    classList: { contains: (c) => classes.includes(c) },
    dataset: { id },
    ...extra,
  });
  const cases = [
    [element('BUTTON', ['tile'], 'x'), { kind: 'tile', id: 'x', covered: false }],
    [element('BUTTON', ['tile', 'covered'], 'y'), { kind: 'tile', id: 'y', covered: true }],
    [element('BUTTON', ['chip']), { kind: 'button' }],
    [element('SELECT'), { kind: 'select' }],
    [element('INPUT', [], undefined, { type: 'text' }), { kind: 'field' }],
    [element('INPUT', [], undefined, { type: 'checkbox' }), { kind: 'button' }],
    [element('TEXTAREA'), { kind: 'field' }],
    [element('DIV', [], undefined, { isContentEditable: true }), { kind: 'field' }],
    [element('DIV', ['grid-wrap']), PAGE],
    [element('BODY'), PAGE],
    [null, PAGE],
  ];
  for (const [el, expected] of cases) assert.deepEqual(targetKind(el), expected, el?.tagName);
});
