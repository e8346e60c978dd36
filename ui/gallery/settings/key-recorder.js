// What the shortcut recorder does with one key press, and the accelerator text it writes.
// Works on plain key event fields so the rules can be checked without a page.

// Keys that only ever modify another: pressing one alone keeps the recorder waiting.
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS', 'Super', 'Hyper']);
const LATIN_LETTER = /^[A-Za-z]$/;

// The key's name as the core reads it. The core grabs a letter by the key that types it on the
// user's layout, so a letter is named by what the key types (the key labelled A on a French
// keyboard is "A", not its US position "Q"); every other key is named by its position.
export function keyName(event) {
  if (LATIN_LETTER.test(event.key ?? '')) return event.key.toUpperCase();
  const code = event.code ?? '';
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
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
  if (!LATIN_LETTER.test(key) && !event.code) return { kind: 'wait' };
  return { kind: 'set', text: acceleratorOf(event, userAgent) };
}
