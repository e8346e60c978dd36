// The settings panel's "À propos" tab: the product card, the update card (the update panel,
// the `checkUpdates` checkbox and the time of the last check) and the help. It takes the
// panel's edited settings and `onChange(next)` to edit them like every other control, the
// application's `version` text, and the gallery's `updateChecker`. The panel gives it the
// wide block; this tab lays out its two columns.
import { h } from 'preact';
import { AppLogo } from '../../shared/app-logo.js';
import { HelpPanel } from './HelpPanel.js';
import { UpdatePanel } from './UpdatePanel.js';
import { formatLastCheck } from './update-format.js';
import { useUpdateChecker } from './use-update-checker.js';
import './about.css';

export const ABOUT_TAGLINE = "Captures d'écran rapides, rangées en tuiles";
export const ABOUT_NOTE = 'Tes captures restent sur ton ordinateur, sans compte ni nuage.';

export function AboutTab({ settings, onChange = () => {}, version = '', updateChecker = null }) {
  useUpdateChecker(updateChecker);
  const edited = settings ?? {};
  const lastCheck = updateChecker?.lastCheck ?? 0;
  return h(
    'div',
    { class: 'about-tab' },
    h(
      'div',
      { class: 'about-col' },
      h(
        'section',
        { class: 'about-block about-product' },
        h(AppLogo, { size: 64 }),
        h('h2', { class: 'about-name' }, 'Tilora'),
        h('p', { class: 'about-tagline' }, ABOUT_TAGLINE),
        h('p', { class: 'about-version' }, `Version ${version}`),
        h('p', { class: 'about-note' }, ABOUT_NOTE),
      ),
      h(
        'section',
        { class: 'about-block about-update' },
        h(UpdatePanel, { current: version, checker: updateChecker }),
        h(
          'div',
          { class: 'about-update-footer' },
          h(
            'label',
            { class: 'about-check' },
            h('input', {
              type: 'checkbox',
              checked: Boolean(edited.checkUpdates),
              onChange: (e) => onChange({ ...edited, checkUpdates: e.currentTarget.checked }),
            }),
            ' Vérifier les mises à jour au démarrage',
          ),
          lastCheck ? h('span', { class: 'about-last-check' }, `Dernière vérification : ${formatLastCheck(lastCheck)}`) : null,
        ),
      ),
    ),
    h('div', { class: 'about-col' }, h('section', { class: 'about-block about-help' }, h('h2', null, 'Aide'), h(HelpPanel, { shortcuts: edited.shortcuts ?? {} }))),
  );
}
