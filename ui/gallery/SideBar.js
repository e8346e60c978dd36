// The side bar: the date filters with their counts, the captures folder and the About link.
import { h } from 'preact';
import { Icon } from '../shared/page.js';

export const DATE_BUTTONS = [
  ['all', 'Toutes les dates', 'grid'],
  ['today', "Aujourd'hui", 'today'],
  ['week', '7 derniers jours', 'today'],
];

// `counted` is false until the library's first list has come: no counts before then.
export function SideBar({ counted = true, date, dateCounts, onDate, onFolder, onAbout }) {
  return h(
    'nav',
    { class: 'side' },
    DATE_BUTTONS.map(([value, label, icon]) =>
      h(
        'button',
        { key: value, type: 'button', class: value === date ? 'on' : undefined, onClick: () => onDate(value) },
        h('span', { class: 'lbl' }, h(Icon, { name: icon, size: 16 }), h('span', null, label)),
        counted ? h('span', { class: 'n' }, String(dateCounts[value])) : null,
      ),
    ),
    h('div', { class: 'sep' }),
    h('button', { type: 'button', onClick: onFolder }, h('span', { class: 'lbl' }, h(Icon, { name: 'folder', size: 16 }), h('span', null, 'Dossier des captures'))),
    h('button', { type: 'button', class: 'about', onClick: onAbout }, h('span', { class: 'lbl' }, h(Icon, { name: 'info', size: 16 }), h('span', null, 'À propos de Tilora'))),
  );
}
