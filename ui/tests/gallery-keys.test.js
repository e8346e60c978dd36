// The gallery's keys: what each press does, in the order the rules are tried.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { galleryKey, targetKind } from '../gallery/keys.js';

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
  assert.deepEqual(galleryKey(key('Escape'), { kind: 'control' }, state), { action: 'close-menu' });
  assert.deepEqual(galleryKey(key('Escape'), PAGE, { ...idle(), menuOpen: true }), { action: 'close-menu' });
  assert.deepEqual(galleryKey(key('c', { ctrlKey: true }), PAGE, { ...idle(), menuOpen: true }), { action: 'copy' });
});

test('with the settings panel or the editor open, the gallery takes no key', () => {
  const state = { ...idle(), coveredByPanel: true };
  for (const event of [key('a', { ctrlKey: true }), key('c', { ctrlKey: true }), key('Delete'), key('Enter'), key('Escape')]) {
    assert.equal(galleryKey(event, PAGE, state), null, event.key);
  }
});

test('keys aimed at a control other than a tile are left to it', () => {
  for (const event of [key('a', { ctrlKey: true }), key('c', { ctrlKey: true }), key('Delete'), key('Backspace'), key('Enter'), key('Escape')]) {
    assert.equal(galleryKey(event, { kind: 'control' }, idle()), null, event.key);
  }
});

test("Enter on a focused tile opens that tile's capture; on a covered tile it uncovers it", () => {
  assert.deepEqual(galleryKey(key('Enter'), TILE, idle([])), { action: 'open', id: 't', prevent: true });
  assert.deepEqual(galleryKey(key('Enter'), TILE, idle(['s1'])), { action: 'open', id: 't', prevent: true });
  assert.equal(galleryKey(key('Enter'), { ...TILE, covered: true }, idle(['s1'])), null);
  assert.deepEqual(galleryKey(key('Delete'), TILE, idle()), { action: 'ask-delete' });
});

test('targets are told apart by element', () => {
  const element = (tagName, classes = [], id) => ({
    tagName,
    classList: { contains: (c) => classes.includes(c) },
    dataset: { id },
  });
  const cases = [
    [element('BUTTON', ['tile'], 'x'), { kind: 'tile', id: 'x', covered: false }],
    [element('BUTTON', ['tile', 'covered'], 'y'), { kind: 'tile', id: 'y', covered: true }],
    [element('BUTTON', ['chip']), { kind: 'control' }],
    [element('SELECT'), { kind: 'control' }],
    [element('INPUT'), { kind: 'control' }],
    [element('TEXTAREA'), { kind: 'control' }],
    [element('DIV', ['grid-wrap']), PAGE],
    [element('BODY'), PAGE],
    [null, PAGE],
  ];
  for (const [el, expected] of cases) assert.deepEqual(targetKind(el), expected, el?.tagName);
});
