// The shortcut recorder: which text a key press writes on the layouts the program is used with,
// and which presses stop, clear or leave the recording waiting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { recordKey } from '../../gallery/settings/key-recorder.js';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)';

// Modifier letters: c Ctrl, a Alt, s Shift, m Meta, g AltGr.
const press = (key, code, mods = '') => ({
  key,
  code,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('m'),
  getModifierState: (name) => name === 'AltGraph' && mods.includes('g'),
});

test('a key with modifiers writes the modifiers in fixed order, then the key', () => {
  const cases = [
    // US layout
    ['US Ctrl+Alt+S', press('s', 'KeyS', 'ca'), 'Ctrl+Alt+S'],
    ['US modifiers pressed in any order', press('F9', 'F9', 'msac'), 'Ctrl+Alt+Shift+Super+F9'],
    ['US Ctrl+Shift+F5', press('F5', 'F5', 'cs'), 'Ctrl+Shift+F5'],
    ['US Shift gives an upper-case key', press('S', 'KeyS', 'cs'), 'Ctrl+Shift+S'],
    ['US Alt+Space', press(' ', 'Space', 'a'), 'Alt+Space'],
    ['US a digit', press('1', 'Digit1', 'c'), 'Ctrl+1'],
    ['US numpad keeps its own name', press('1', 'Numpad1', 'c'), 'Ctrl+Numpad1'],
    ['US punctuation by position', press('-', 'Minus', 'ca'), 'Ctrl+Alt+Minus'],
    ['US bracket', press('[', 'BracketLeft', 'c'), 'Ctrl+BracketLeft'],
    ['no modifier at all', press('F9', 'F9'), 'F9'],
    ['print screen', press('PrintScreen', 'PrintScreen'), 'PrintScreen'],
    ['arrow', press('ArrowUp', 'ArrowUp', 'a'), 'Alt+ArrowUp'],
    ['US punctuation with Shift by position', press('_', 'Minus', 'cs'), 'Ctrl+Shift+Minus'],
    ['US Shift+Comma types < that another key types unshifted', press('<', 'Comma', 'cs'), 'Ctrl+Shift+Comma'],
    // French AZERTY: letters and other characters by what the key types, the rest by position
    ['AZERTY key labelled A sits where US has Q', press('a', 'KeyQ', 'ca'), 'Ctrl+Alt+A'],
    ['AZERTY key labelled Q sits where US has A', press('q', 'KeyA', 'ca'), 'Ctrl+Alt+Q'],
    ['AZERTY key labelled Z sits where US has W', press('z', 'KeyW', 'ca'), 'Ctrl+Alt+Z'],
    ['AZERTY key labelled M sits where US has ;', press('m', 'Semicolon', 'c'), 'Ctrl+M'],
    ['AZERTY key labelled ù sits where US has \'', press('ù', 'Quote', 'ca'), 'Ctrl+Alt+Ù'],
    ['AZERTY , sits where US has M', press(',', 'KeyM', 'ca'), 'Ctrl+Alt+,'],
    ['AZERTY ; sits where US has ,', press(';', 'Comma', 'c'), 'Ctrl+;'],
    ['AZERTY ² sits where US has `', press('²', 'Backquote', 'ca'), 'Ctrl+Alt+²'],
    ['AZERTY = is where US has it', press('=', 'Equal', 'ca'), 'Ctrl+Alt+Equal'],
    ['AZERTY < on the ISO key', press('<', 'IntlBackslash', 'ca'), 'Ctrl+Alt+<'],
    ['AZERTY ù with Shift types %: by position', press('%', 'Quote', 'cs'), 'Ctrl+Shift+Quote'],
    ['AZERTY , with Shift types ?: by position', press('?', 'KeyM', 'cs'), 'Ctrl+Shift+KeyM'],
    ['AZERTY AltGr+à types @: by position', press('@', 'Digit0', 'cg'), 'Ctrl+0'],
    ['AZERTY AltGr+) types ]: by position', press(']', 'Minus', 'cg'), 'Ctrl+Minus'],
    ['AZERTY digit row types & unshifted', press('&', 'Digit1', 'ca'), 'Ctrl+Alt+1'],
    ['AZERTY digit row types é unshifted', press('é', 'Digit2', 'c'), 'Ctrl+2'],
    ['AZERTY digit row types \' unshifted', press("'", 'Digit4', 'ca'), 'Ctrl+Alt+4'],
    ['AZERTY digit row shifted', press('1', 'Digit1', 'cs'), 'Ctrl+Shift+1'],
    ['AZERTY dead circumflex', press('Dead', 'BracketLeft', 'c'), 'Ctrl+BracketLeft'],
    // German and Swiss QWERTZ
    ['QWERTZ key labelled Z sits where US has Y', press('z', 'KeyY', 'ca'), 'Ctrl+Alt+Z'],
    ['QWERTZ key labelled Y sits where US has Z', press('y', 'KeyZ', 'ca'), 'Ctrl+Alt+Y'],
    ['QWERTZ ö', press('ö', 'Semicolon', 'c'), 'Ctrl+Ö'],
    ['QWERTZ ö with Shift stays a letter', press('Ö', 'Semicolon', 'cs'), 'Ctrl+Shift+Ö'],
    ['German ß has no single upper case', press('ß', 'Minus', 'ca'), 'Ctrl+Alt+ß'],
    ['German - sits where US has /', press('-', 'Slash', 'ca'), 'Ctrl+Alt+-'],
    ['German + cannot stand in the text: by position', press('+', 'BracketRight', 'ca'), 'Ctrl+Alt+BracketRight'],
    ['German dead circumflex', press('Dead', 'Backquote', 'ca'), 'Ctrl+Alt+Backquote'],
    ['Swiss é', press('é', 'Semicolon', 'c'), 'Ctrl+É'],
    // Letters of other scripts name the US letter of their place, or the place
    ['Russian letter by position', press('ы', 'KeyS', 'ca'), 'Ctrl+Alt+S'],
    ['Greek letter by position', press('σ', 'KeyS', 'c'), 'Ctrl+S'],
    ['Russian letter off the US letters', press('ж', 'Semicolon', 'c'), 'Ctrl+Semicolon'],
  ];
  for (const [what, event, text] of cases) assert.deepEqual(recordKey(event, LINUX), { kind: 'set', text }, what);
});

test('the Meta key is Super, or Cmd on a Mac', () => {
  assert.deepEqual(recordKey(press('s', 'KeyS', 'm'), LINUX), { kind: 'set', text: 'Super+S' });
  assert.deepEqual(recordKey(press('s', 'KeyS', 'cm'), MAC), { kind: 'set', text: 'Ctrl+Cmd+S' });
});

test('Ctrl+S is recorded like any other combination', () => {
  assert.deepEqual(recordKey(press('s', 'KeyS', 'c'), LINUX), { kind: 'set', text: 'Ctrl+S' });
});

test('keys the core does not know are written as they are, for the core to report', () => {
  const cases = [
    [press('ContextMenu', 'ContextMenu'), 'ContextMenu'],
    [press('>', 'IntlBackslash', 'cs'), 'Ctrl+Shift+IntlBackslash'],
    [press('BrowserBack', 'BrowserBack', 'a'), 'Alt+BrowserBack'],
    [press('LaunchMail', 'LaunchMail'), 'LaunchMail'],
    [press('F25', 'F25'), 'F25'],
  ];
  for (const [event, text] of cases) assert.deepEqual(recordKey(event, LINUX), { kind: 'set', text });
});

test('modifiers alone wait, Escape stops, Backspace and Delete clear', () => {
  const cases = [
    [press('Control', 'ControlLeft', 'c'), 'wait'],
    [press('Alt', 'AltLeft', 'ca'), 'wait'],
    [press('Shift', 'ShiftRight', 's'), 'wait'],
    [press('Meta', 'MetaLeft', 'm'), 'wait'],
    [press('AltGraph', 'AltRight'), 'wait'],
    [press('Unidentified', ''), 'wait'],
    [press('Escape', 'Escape'), 'stop'],
    [press('Escape', 'Escape', 'c'), 'stop'],
    [press('Backspace', 'Backspace'), 'clear'],
    [press('Delete', 'Delete', 'c'), 'clear'],
  ];
  for (const [event, kind] of cases) assert.deepEqual(recordKey(event, LINUX), { kind }, event.key);
});
