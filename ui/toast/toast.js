// The notification page (window "toast"): one card about the capture just saved, which hides
// its window after 4000 ms unless the pointer rests on it. The window never takes focus, so the
// page only answers the mouse.
import { h, render } from 'preact';
import { listen } from '../shared/bridge/event.js';
import { Icon, PageCommands, assetUrl, modeLabels } from '../shared/page.js';
import { hidePopup, startPopup } from '../shared/popup-window.js';
import { DISPLAY_MS, createCountdown, modeLine, ordinalSuffix, pause, resume, start } from './countdown.js';
import './toast.css';

const root = document.getElementById('app');

let capture = null;
let count = 0;
let copied = false;
let cardKey = 0;
let countdown = createCountdown();
let timer = 0;

function runTimer({ state, delay }) {
  clearTimeout(timer);
  countdown = state;
  timer = setTimeout(hide, delay);
}

function hide() {
  clearTimeout(timer);
  hidePopup();
}

function onEnter() {
  clearTimeout(timer);
  countdown = pause(countdown, Date.now());
  draw();
}

function onLeave() {
  runTimer(resume(countdown, Date.now()));
  draw();
}

function onCard() {
  PageCommands.showGallery().catch(() => {});
  hide();
}

async function onCopy(event) {
  event.stopPropagation();
  if (!capture) return;
  try {
    await PageCommands.copy(capture.id);
    copied = true;
    draw();
  } catch {
    // The button keeps its text; the card says nothing about a failed copy.
  }
}

function onAnnotate(event) {
  event.stopPropagation();
  if (capture) PageCommands.annotate(capture.id).catch(() => {});
  hide();
}

function onClose(event) {
  event.stopPropagation();
  hide();
}

function Card() {
  return h(
    'div',
    {
      class: countdown.paused ? 'toast paused' : 'toast',
      role: 'presentation',
      title: 'Ouvrir la galerie',
      onClick: onCard,
      onMouseEnter: onEnter,
      onMouseLeave: onLeave,
    },
    h('div', { class: 'th' }, h('img', { src: assetUrl(capture.thumb), alt: '' })),
    h(
      'div',
      { class: 'txt' },
      h('b', null, 'Capture ajoutée'),
      h('span', { class: 'sub' }, modeLine(modeLabels[capture.mode], capture.width, capture.height)),
      h('span', { class: 'sub' }, String(count), h('sup', null, ordinalSuffix(count)), ' capture dans la galerie'),
      h(
        'div',
        { class: 'acts' },
        h(
          'button',
          // An empty title: the card's own "Ouvrir la galerie" is not this button's tooltip.
          { type: 'button', class: copied ? 'done' : undefined, title: '', onClick: onCopy },
          h(Icon, { name: 'copy', size: 14 }),
          copied ? ' Copiée' : ' Copier',
        ),
        h('button', { type: 'button', title: '', onClick: onAnnotate }, h(Icon, { name: 'pen', size: 14 }), ' Annoter'),
      ),
    ),
    h('button', { type: 'button', class: 'x', title: 'Fermer', onClick: onClose }, h(Icon, { name: 'close', size: 14 })),
    // The policy of this page refuses style attributes in markup; a property set from script is allowed.
    h('div', { class: 'bar', style: { animationDuration: `${DISPLAY_MS}ms` } }),
  );
}

function draw() {
  render(capture ? h(Card, { key: cardKey }) : null, root);
}

listen('toast-show', ({ payload }) => {
  capture = payload.capture;
  count = payload.count;
  copied = payload.copied;
  countdown = { ...countdown, paused: false };
  cardKey += 1;
  runTimer(start(countdown, DISPLAY_MS, Date.now()));
  draw();
});

startPopup();
