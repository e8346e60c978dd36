// The settings panel's "Général" tab: theme, helper style, start at login and notifications.
import { h } from 'preact';
import { THEME_CHOICES } from './settings-model.js';
import { Card, Check, Segmented } from './settings-controls.js';

const HELPER_STYLES = [
  ['palette', 'Palette', '6 boutons numérotés, facile à lire'],
  ['wheel', 'Roue', 'options en cercle autour du pointeur'],
];

function StylePreview({ style }) {
  if (style === 'palette') {
    return h('span', { class: 'pv palette', 'aria-hidden': 'true' }, [0, 1, 2, 3, 4, 5].map((i) => h('i', { key: i, class: i === 2 ? 'hi' : undefined })));
  }
  return h(
    'span',
    { class: 'pv wheel', 'aria-hidden': 'true' },
    [0, 1, 2, 3, 4, 5].map((i) => h('i', { key: i, class: i === 2 ? 'hi' : undefined, style: { transform: `rotate(${i * 60}deg) translate(13px)` } })),
  );
}

export function GeneralTab({ settings, edit }) {
  return [
    h(
      Card,
      { key: 'theme' },
      h(
        'div',
        { class: 'row' },
        h('div', null, h('h2', null, 'Thème'), h('p', { class: 'note' }, 'Système suit le réglage clair / foncé de l\'ordinateur.')),
        h(Segmented, { name: 'theme', label: 'Thème', choices: THEME_CHOICES, value: settings.theme, swatch: true, onPick: (theme) => edit({ theme }) }),
      ),
    ),
    h(
      Card,
      { key: 'helper' },
      h('h2', null, 'Style du helper'),
      h(
        'div',
        { class: 'styles', role: 'radiogroup', 'aria-label': 'Style du helper' },
        HELPER_STYLES.map(([style, title, text]) =>
          h(
            'label',
            { key: style, class: settings.helperStyle === style ? 'opt on' : 'opt' },
            h('input', { type: 'radio', name: 'helperStyle', checked: settings.helperStyle === style, onChange: () => edit({ helperStyle: style }) }),
            h(StylePreview, { style }),
            h('span', null, h('b', null, title), h('small', null, text)),
          ),
        ),
      ),
    ),
    h(
      Card,
      { key: 'behaviour' },
      h('h2', null, 'Comportement'),
      h(
        Check,
        { checked: settings.launchAtStartup, onToggle: (launchAtStartup) => edit({ launchAtStartup }), sub: 'Tilora attend dans la barre système, sans ouvrir la galerie.' },
        'Lancer Tilora à l\'ouverture de session',
      ),
      h(Check, { checked: settings.notifyAfterCapture, onToggle: (notifyAfterCapture) => edit({ notifyAfterCapture }) }, 'Afficher une notification après chaque capture'),
    ),
  ];
}
