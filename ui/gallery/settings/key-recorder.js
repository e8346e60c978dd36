// What the shortcut recorder does with one key press, and the accelerator text it writes.
// Works on plain key event fields so the rules can be checked without a page.

// Keys that only ever modify another: pressing one alone keeps the recorder waiting.
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS', 'Super', 'Hyper']);

// What each key of the typing block types on a US keyboard without Shift; letters and digits
// are the rest of the block. The keyboard's layout decides what these keys type.
const US_TYPES = {
  Backquote: '`', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
  Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/',
  IntlBackslash: '', IntlRo: '', IntlYen: '',
};
const isTypingKey = (code) => /^Key[A-Z]$/.test(code) || Object.hasOwn(US_TYPES, code);

const LETTER = /^\p{L}$/u;
const LATIN_LETTER = /^(?=\p{L})\p{Script=Latin}$/u;

// The key's name as the core reads it. The core reads one character as the key that types it on
// the user's layout, and a name as a place on the keyboard (the W3C `code`):
// - a digit-row key is its digit, printed on it whatever it types without Shift;
// - a key typing a Latin letter is that letter, upper case ("A" for the French key at the US Q);
// - a key of the typing block typing another character without Shift or AltGr is named by
//   that character ("Ù"), unless it types what the US key at its place types ("Quote");
// - any other key, or one whose character the page cannot tell apart from Shift's (its own
//   is unknown then), by its place: "F5", "Space", "Numpad1", "Quote", "KeyM". A place of
//   the letters typing a letter of another script (Cyrillic, Greek) is its US letter.
export function keyName(event) {
  const code = event.code ?? '';
  const key = event.key ?? '';
  const typed = [...key].length === 1 ? key : '';
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (LATIN_LETTER.test(typed)) {
    const upper = typed.toUpperCase();
    return [...upper].length === 1 ? upper : typed;
  }
  if (!isTypingKey(code)) return code;
  const plain = !event.shiftKey && !event.getModifierState?.('AltGraph');
  if (plain && typed && !LETTER.test(typed) && !/\s/u.test(typed) && typed !== '+') {
    return US_TYPES[code] === typed ? code : typed;
  }
  if (code.startsWith('Key') && LETTER.test(typed)) return code.slice(3);
  return code;
}

export function acceleratorOf(event, userAgent = '') {
  const parts = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey) parts.push(userAgent.includes('Mac') ? 'Cmd' : 'Super');
  parts.push(keyName(event));
  return parts.join('+');
}

// One of: { kind: 'stop' } (recording ends, text unchanged), { kind: 'clear' } (the action
// loses its shortcut), { kind: 'wait' } (recording goes on), { kind: 'set', text }.
export function recordKey(event, userAgent = '') {
  const key = event.key ?? '';
  if (key === 'Escape') return { kind: 'stop' };
  if (key === 'Backspace' || key === 'Delete') return { kind: 'clear' };
  if (MODIFIER_KEYS.has(key)) return { kind: 'wait' };
  // A key the engine cannot place (no position, no letter) has no name to write.
  if (!keyName(event)) return { kind: 'wait' };
  return { kind: 'set', text: acceleratorOf(event, userAgent) };
}
