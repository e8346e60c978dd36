// The helper popup (window "helper"): the six capture modes as a palette or a wheel, picked by
// click, number key, or arrows and Enter. The core places, shows and hides the window; the page
// hides it itself only on Escape.
import { h, render } from 'preact';
import { listen } from '../shared/bridge/event.js';
import { Icon, PageCommands, captureModes } from '../shared/page.js';
import { hidePopup, startPopup } from '../shared/popup-window.js';
import { ZONE_INDEX, helperKey, spokePosition } from './keys.js';
import './helper.css';

const root = document.getElementById('app');

// Unknown until the settings or the first opening say it. The view lays each update of its
// transparent window over what it drew before, so a palette drawn and then replaced by the
// wheel would leave its corners around the ring: nothing is drawn before the style is known.
let style = null;
let highlighted = ZONE_INDEX;

// A refused start (a capture already running) is not reported; the popup simply stays.
function choose(index) {
  PageCommands.capture(captureModes[index].mode).catch(() => {});
}

function highlight(index) {
  highlighted = index;
  draw();
}

function itemProps(index, className) {
  return {
    key: captureModes[index].mode,
    type: 'button',
    tabIndex: -1,
    class: index === highlighted ? `${className} on` : className,
    onMouseEnter: () => highlight(index),
    onClick: () => choose(index),
  };
}

function Palette() {
  return h(
    'div',
    { class: 'palette' },
    h('div', { class: 'hd' }, h('b', null, 'Tilora'), h('span', null, 'Échap pour fermer')),
    h(
      'div',
      { class: 'grid' },
      captureModes.map((item, index) =>
        h(
          'button',
          itemProps(index, 'opt'),
          h('small', null, String(index + 1)),
          h(Icon, { name: item.icon, size: 24 }),
          ` ${item.label}`,
        ),
      ),
    ),
    h('div', { class: 'ft' }, 'Flèches + Entrée, ou touches 1 à 6'),
  );
}

function Wheel() {
  return h(
    'div',
    { class: 'wheel' },
    h('div', { class: 'ring' }),
    captureModes.map((item, index) => {
      const at = spokePosition(index);
      return h(
        'button',
        {
          ...itemProps(index, 'spoke'),
          title: `${index + 1}. ${item.label}`,
          // Set from script: this page's policy refuses style attributes written in markup.
          style: { left: `${at.left}%`, top: `${at.top}%` },
        },
        h(Icon, { name: item.icon, size: 24 }),
      );
    }),
    h('div', { class: 'center' }, captureModes[highlighted].label),
  );
}

function draw() {
  if (style === null) return;
  render(
    h('div', { class: 'root', tabIndex: 0 }, style === 'palette' ? h(Palette, null) : h(Wheel, null)),
    root,
  );
}

function focusRoot() {
  root.querySelector('.root')?.focus();
}

window.addEventListener('keydown', (event) => {
  const action = helperKey(event, style, highlighted);
  if (!action) return;
  // Enter on a button the mouse focused would also click it: one choice per key press.
  if ('choose' in action) {
    event.preventDefault();
    choose(action.choose);
  }
  else if (action.hide) {
    // Marked as handled, as in the overlay: WebKitGTK hands an unhandled key back to the
    // window, and once that window is hidden the view swallows its next key press instead.
    event.preventDefault();
    hidePopup();
  } else {
    event.preventDefault();
    highlight(action.highlight);
  }
});

startPopup();
PageCommands.settings().then(
  (settings) => {
    style = settings.helperStyle;
    draw();
  },
  () => {
    style ??= 'palette';
    draw();
  },
);
listen('helper-show', ({ payload }) => {
  style = payload;
  highlighted = ZONE_INDEX;
  draw();
  focusRoot();
});
