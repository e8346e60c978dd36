// The gallery's keys as data: what a key press does, given where it is aimed and what the page
// shows. The window's handler acts on the answer; null leaves the key to the web view.
//
// `target` describes the element the key is aimed at: { kind: 'tile', id, covered } for a
// tile, 'button' for any other button, 'select' for a drop-down list, 'field' for a text
// field, and 'page' for anything else.

const BUTTON_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio']);

// Element kinds, from the DOM element (kept here so the page and the tests agree on them).
export function targetKind(element) {
  if (!element || !element.tagName) return { kind: 'page' };
  const tag = element.tagName.toLowerCase();
  if (tag === 'button' && element.classList.contains('tile')) {
    return { kind: 'tile', id: element.dataset.id, covered: element.classList.contains('covered') };
  }
  if (tag === 'button') return { kind: 'button' };
  if (tag === 'select') return { kind: 'select' };
  if (tag === 'input') return { kind: BUTTON_INPUTS.has(String(element.type).toLowerCase()) ? 'button' : 'field' };
  if (tag === 'textarea' || element.isContentEditable) return { kind: 'field' };
  return { kind: 'page' };
}

const SELECT_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown', 'Enter', ' ']);

// Only the keys a control itself uses stay with it: everything typed in a text field, Enter
// and Space on a button, moving and typing to choose in a drop-down list. The gallery's own
// keys work whatever else has the focus.
function keptByControl(event, kind) {
  if (kind === 'field') return true;
  if (kind === 'button') return event.key === 'Enter' || event.key === ' ';
  if (kind === 'select') {
    const typed = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
    return SELECT_KEYS.has(event.key) || typed;
  }
  return false;
}

// `state`: { menuOpen, coveredByPanel (settings panel or editor open), selection }.
// Answers { action, id?, prevent? } in the order the rules are tried.
export function galleryKey(event, target, { menuOpen, coveredByPanel, selection }) {
  const key = event.key;
  if (menuOpen && key === 'Escape') return { action: 'close-menu' };
  if (coveredByPanel) return null;
  if (keptByControl(event, target.kind)) return null;
  const letter = key.length === 1 ? key.toLowerCase() : '';
  const ctrl = event.ctrlKey;
  if ((ctrl || event.metaKey) && letter === 'a') return { action: 'select-all', prevent: true };
  if (ctrl && event.shiftKey && letter === 'c') return selection.length ? { action: 'copy-text' } : null;
  if (ctrl && letter === 'c') return selection.length ? { action: 'copy' } : null;
  if (key === 'Escape') return { action: 'clear' };
  if (key === 'Delete' || key === 'Backspace') return selection.length ? { action: 'ask-delete' } : null;
  if (key === 'Enter') {
    // Enter opens the selection, whichever tile has the focus: the press must not also click a
    // focused tile, which would change the selection (Space still clicks it, as the mouse would).
    const prevent = target.kind === 'tile';
    if (!selection.length) return prevent ? { action: 'none', prevent } : null;
    return prevent ? { action: 'open', id: selection[0], prevent } : { action: 'open', id: selection[0] };
  }
  return null;
}
