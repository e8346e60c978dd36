// Where the annotation editor is hosted. This stand-in covers the window like the editor and
// takes its inputs: the capture, `onclose`, and `guard`, a ref the editor fills with
// { confirmLeave() → Promise<bool> } so the page can ask before switching to another capture.
// With nothing to lose it always lets go.
import { h } from 'preact';
import { useEffect } from 'preact/hooks';
import { modeLabels } from '../shared/page.js';

export function AnnotationEditor({ capture, onclose, guard }) {
  useEffect(() => {
    if (!guard) return undefined;
    guard.current = { confirmLeave: () => Promise.resolve(true) };
    return () => {
      guard.current = null;
    };
  }, [guard]);
  return h(
    'div',
    { class: 'editor', 'data-id': capture.id },
    h('header', null, h('b', null, modeLabels[capture.mode] ?? ''), h('span', null, ` ${capture.width}×${capture.height}`)),
    h('footer', null, h('button', { type: 'button', onClick: onclose }, 'Fermer')),
  );
}
