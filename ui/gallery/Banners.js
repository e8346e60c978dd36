// The two warnings between the header and the body: shortcuts the core could not register and
// files of deleted captures it could not erase. Keys and action names come from the settings
// and the core and are rendered as text.
import { h } from 'preact';
import { Icon } from '../shared/page.js';
import { shortcutBanner, undeletedBanner } from './notices.js';

export function ShortcutBanner({ errors, onSettings }) {
  if (!errors || errors.length === 0) return null;
  const { entries, end } = shortcutBanner(errors);
  return h(
    'div',
    { class: 'banner' },
    h(Icon, { name: 'warn', size: 16 }),
    h(
      'span',
      { class: 'txt' },
      entries.map((e, i) => [e.before, h('kbd', { key: i }, e.keys), e.after]),
      end,
    ),
    h('button', { type: 'button', onClick: onSettings }, 'Changer dans les réglages'),
  );
}

export function UndeletedBanner({ stuck, onReveal, onForget }) {
  if (!stuck || stuck.length === 0) return null;
  return h(
    'div',
    { class: 'banner' },
    h(Icon, { name: 'warn', size: 16 }),
    h('span', { class: 'txt' }, undeletedBanner(stuck.length)),
    h('button', { type: 'button', onClick: onReveal }, 'Afficher le fichier'),
    h('button', { type: 'button', onClick: onForget }, 'Ne plus réessayer'),
  );
}
