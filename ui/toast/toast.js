// The notification page (window "toast"): a card about the capture just saved, which hides
// itself after a while.
import { h, render } from 'preact';
import { listen } from '../shared/bridge/event.js';
import { PageCommands, assetUrl, followTheme, modeLabels } from '../shared/page.js';
import { hidePopup } from '../shared/popup-window.js';
import './toast.css';

const HIDE_AFTER_MS = 4000;
const root = document.getElementById('app');
let hideTimer = 0;

function Card({ capture, count }) {
  return h(
    'div',
    { class: 'card' },
    capture.thumb ? h('img', { class: 'thumb', src: assetUrl(capture.thumb), alt: '' }) : null,
    h(
      'div',
      { class: 'text' },
      h('strong', null, modeLabels[capture.mode] ?? ''),
      h('span', null, `${count} ${count > 1 ? 'captures' : 'capture'}`),
    ),
    h('button', { onClick: () => PageCommands.showGallery().catch(() => {}) }, 'Galerie'),
  );
}

listen('toast-show', ({ payload }) => {
  clearTimeout(hideTimer);
  render(h(Card, payload), root);
  hideTimer = setTimeout(() => hidePopup(root), HIDE_AFTER_MS);
});

followTheme();
