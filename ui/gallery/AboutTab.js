// The settings panel's "À propos" tab. It takes the panel's edited settings (for
// `checkUpdates` and the shortcuts shown in the help), `onChange(next)` to edit them like every
// other control, the application's `version` text, and the gallery's `updateChecker` (null
// until update checks exist). This first form shows the product card only.
import { h } from 'preact';
import { AppLogo } from '../shared/app-logo.js';

export function AboutTab({ settings, version = '' }) {
  if (!settings) return null;
  return h('div', { class: 'about-card' }, h(AppLogo, { size: 64 }), h('b', null, 'Tilora'), version ? h('span', null, `Version ${version}`) : null);
}
