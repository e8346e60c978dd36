// The footer: the delete confirmation, the action bar of the selection, or the hint.
import { h } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { Icon } from '../shared/page.js';
import { deleteQuestion, selectedWord } from './format.js';

export const HINT = 'Clic pour sélectionner · Ctrl+clic ou Maj+clic pour plusieurs · Ctrl+A pour tout';
export const DRAG_HINT = 'Glisse les tuiles vers une autre app';
export const TEXT_TITLE = 'Reconnaît le texte de la capture et le copie (Ctrl+Maj+C)';

function button(icon, label, onClick, { cls, title } = {}) {
  return h('button', { key: label, type: 'button', class: cls, title, onClick }, h(Icon, { name: icon, size: 16 }), h('span', null, label));
}

// The notice stands above the footer, whose height changes as its content wraps: the footer
// publishes its height to the style sheets as --act-h.
function useHeightVariable(ref) {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const publish = () => root.style.setProperty('--act-h', `${ref.current.offsetHeight}px`);
    publish();
    const observer = new ResizeObserver(publish);
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, []);
}

// `count` is the selection's length; `allPinned` whether every selected record is pinned.
export function Footer({ count, confirming, allPinned, on }) {
  const ref = useRef(null);
  useHeightVariable(ref);
  let content;
  if (confirming) {
    content = [
      h('b', { key: 'q' }, deleteQuestion(count)),
      h('button', { key: 'yes', type: 'button', class: 'danger push', onClick: on.confirmDelete }, h(Icon, { name: 'trash', size: 16 }), h('span', null, 'Oui, supprimer')),
      h('button', { key: 'no', type: 'button', onClick: on.cancelDelete }, h('span', null, 'Annuler')),
    ];
  } else if (count > 0) {
    content = [
      h('span', { key: 'n', class: 'count' }, h('b', null, String(count)), ` ${selectedWord(count)}`),
      button('copy', 'Copier', on.copy),
      button('textscan', 'Copier le texte', on.copyText, { title: TEXT_TITLE }),
      button('pen', 'Annoter', on.annotate),
      button('open', 'Ouvrir', on.open),
      button('folder', 'Afficher le fichier', on.reveal),
      button('pin', allPinned ? 'Désépingler' : 'Épingler', on.pin),
      h('span', { key: 'hint', class: 'drag-room' }, h('span', { class: 'drag-hint' }, h(Icon, { name: 'drag', size: 16 }), h('span', null, DRAG_HINT))),
      button('trash', 'Supprimer', on.askDelete, { cls: 'danger push' }),
    ];
  } else {
    content = h('span', { class: 'hint' }, HINT);
  }
  return h('footer', { class: 'act', ref }, content);
}
