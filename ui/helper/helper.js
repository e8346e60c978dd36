// The helper popup (window "helper"): the six capture modes as buttons.
import { h, render } from 'preact';
import { listen } from '../shared/bridge/event.js';
import { PageCommands, captureModes, followTheme } from '../shared/page.js';
import { hidePopup } from '../shared/popup-window.js';
import './helper.css';

const root = document.getElementById('app');

function Helper({ style }) {
  return h(
    'div',
    { class: `helper ${style}` },
    captureModes.map(({ mode, label }, index) =>
      h(
        'button',
        { key: mode, onClick: () => PageCommands.capture(mode).catch(() => {}) },
        h('span', { class: 'index' }, String(index + 1)),
        label,
      ),
    ),
  );
}

listen('helper-show', ({ payload: style }) => {
  render(h(Helper, { style: style === 'wheel' ? 'wheel' : 'palette' }), root);
  root.querySelector('button')?.focus();
});

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') hidePopup(root);
});

followTheme();
