// The gallery's notice: one short message above the bottom edge of the window. Its text may
// carry the core's words, so it is rendered as text.
import { h } from 'preact';

export function Notice({ text }) {
  if (!text) return null;
  return h('div', { class: 'toast', role: 'status' }, text);
}
