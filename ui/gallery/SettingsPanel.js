// Where the settings panel is hosted. This stand-in takes the panel's three inputs and honours
// them (the tab to show, a new request switching to it again, closing), so the page's hosting
// works before the real panel exists.
import { h } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { AboutTab } from './AboutTab.js';
import { Icon } from '../shared/page.js';

export const PANEL_TABS = [
  ['general', 'Général', 'gear'],
  ['shortcuts', 'Raccourcis', 'key'],
  ['captures', 'Captures', 'folder'],
  ['about', 'À propos', 'info'],
];

// `updateChecker` is the gallery's one update state (null until update checks exist); the
// panel hands it to the About tab and reads its notice for the tab's badge.
export function SettingsPanel({ initialTab = 'general', request = 0, onclose, updateChecker = null }) {
  const [tab, setTab] = useState(initialTab);
  useEffect(() => setTab(initialTab), [request]);
  useEffect(() => {
    const onKey = (e) => {
      if (e.key === 'Escape') onclose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onclose]);
  return h(
    'div',
    { class: 'settings', 'data-tab': tab },
    h(
      'header',
      null,
      h('button', { type: 'button', class: 'back', title: 'Retour à la galerie (Échap)', 'aria-label': 'Retour à la galerie', onClick: onclose }, h(Icon, { name: 'back', size: 20 })),
      h('h1', null, 'Réglages'),
      h(
        'div',
        { role: 'tablist' },
        PANEL_TABS.map(([id, label, icon]) =>
          h(
            'button',
            { key: id, type: 'button', role: 'tab', 'aria-selected': id === tab ? 'true' : 'false', class: id === tab ? 'on' : undefined, onClick: () => setTab(id) },
            h(Icon, { name: icon, size: 16 }),
            ` ${label} `,
          ),
        ),
      ),
    ),
    h('div', { class: 'settings-body' }, tab === 'about' ? h(AboutTab, { settings: {}, version: '', onChange: () => {}, updateChecker }) : null),
    h('footer', null, h('button', { type: 'button', onClick: onclose }, 'Fermer')),
  );
}
