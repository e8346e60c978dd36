// The gallery's header: name and totals, the status chips, the type filter, "Réglages" and
// "Capture".
import { h } from 'preact';
import { Icon } from '../shared/page.js';
import { HEADER_SEPARATOR, captureCountText, sizeText } from './format.js';

export const STATUS_CHIPS = [
  ['all', 'Toutes', null],
  ['pinned', 'Épinglées', 'pin'],
  ['locked', 'Verrouillées', 'lock'],
  ['hidden', 'Masquées', 'eyeoff'],
];

export const TYPE_OPTIONS = [
  ['all', 'Tous les types'],
  ['zone', 'Zone'],
  ['window', 'Fenêtre'],
  ['screen', 'Écran'],
];

export const UPDATE_DOT_TITLE = 'Une mise à jour de Tilora est disponible';

// Until the library's first list has come, `counted` is false and no count is shown: zeros
// would claim an empty library.
export function Header({ counted = true, total, bytes, chipCounts, status, type, hasUpdateNotice, onStatus, onType, onSettings, onCapture }) {
  return h(
    'header',
    { class: 'tools' },
    h(
      'div',
      { class: 'brand' },
      h('b', null, 'Tilora'),
      // One line in a wide window; in a narrower one the count and the size stand on lines of
      // their own, the separator hidden (see main.css).
      counted
        ? h('span', { class: 'sum' }, h('span', null, captureCountText(total)), h('span', { class: 'sep' }, HEADER_SEPARATOR), h('span', null, sizeText(bytes)))
        : null,
    ),
    h(
      'div',
      { class: 'chips', role: 'tablist', 'aria-label': 'Filtrer les captures' },
      STATUS_CHIPS.map(([value, label, icon]) =>
        h(
          'button',
          {
            key: value,
            type: 'button',
            role: 'tab',
            class: value === status ? 'chip on' : 'chip',
            'aria-selected': value === status ? 'true' : 'false',
            onClick: () => onStatus(value),
          },
          icon ? h(Icon, { name: icon, size: 14 }) : null,
          h('span', null, label),
          counted ? h('span', { class: 'cn' }, String(chipCounts[value])) : null,
        ),
      ),
    ),
    h(
      'select',
      { class: 'kind', 'aria-label': 'Type de capture', value: type, onChange: (e) => onType(e.currentTarget.value) },
      TYPE_OPTIONS.map(([value, label]) => h('option', { key: value, value }, label)),
    ),
    // The two buttons wrap together: "Capture" never leaves "Réglages" for a row of its own.
    h(
      'div',
      { class: 'end' },
      h(
        'button',
        { type: 'button', class: 'ghost', onClick: onSettings },
        h(Icon, { name: 'gear', size: 16 }),
        h('span', null, 'Réglages'),
        hasUpdateNotice ? h('span', { class: 'upd-dot', title: UPDATE_DOT_TITLE }) : null,
      ),
      h('button', { type: 'button', class: 'primary', onClick: onCapture }, h(Icon, { name: 'plus', size: 18 }), h('span', null, 'Capture')),
    ),
  );
}
