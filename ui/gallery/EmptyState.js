// What the grid area shows when no capture passes the filters.
import { h } from 'preact';
import { Icon } from '../shared/page.js';

export function emptyHeading(libraryEmpty, status) {
  if (libraryEmpty) return "Aucune capture pour l'instant";
  if (status === 'locked') return 'Aucune capture verrouillée';
  if (status === 'hidden') return 'Aucune capture masquée';
  return 'Rien ici';
}

// Accelerators are the user's own texts: they go in as text inside key caps.
function ShortcutLines({ shortcuts }) {
  const key = (action) => h('kbd', null, shortcuts?.[action] ?? '');
  return h(
    'p',
    null,
    key('helper'),
    ' ouvre le helper sous la souris.',
    h('br'),
    key('zone'),
    ' rectangle · ',
    key('window'),
    ' fenêtre active · ',
    key('screen'),
    " tout l'écran",
  );
}

export function EmptyState({ libraryEmpty, status, settings }) {
  let paragraph = null;
  if (status === 'locked') paragraph = h('p', null, 'Clic droit sur une vignette › Verrouiller.');
  else if (status === 'hidden') paragraph = h('p', null, 'Clic droit sur une vignette › Masquer.');
  else if (settings) paragraph = h(ShortcutLines, { shortcuts: settings.shortcuts });
  return h(
    'div',
    { class: 'empty' },
    h(Icon, { name: 'zone', size: 48 }),
    h('h2', null, emptyHeading(libraryEmpty, status)),
    paragraph,
  );
}
