// Code shared by the gallery, notification and helper pages: the commands, the vocabulary, the
// icons and the theme switch. The overlay page loads none of it.
import { h } from 'preact';
import './theme.css';
import { invoke, invokeRaw } from './bridge/core.js';
import { listen } from './bridge/event.js';
import { makePageCommands } from './commands.js';
import { iconSvg } from './icons.js';
import { applyTheme, followThemeWith } from './theme-switch.js';

// Each operation returns the promise of the command's reply; a failure rejects with the core's
// own text, untouched.
export const PageCommands = makePageCommands(invoke, invokeRaw);

// The asset-scheme address of a local file, with "?v=" and the revision when it is not 0.
export { assetUrl } from './bridge/core.js';
export { captureModes, modeLabels, shortcutActions } from './vocabulary.js';
export { icons, iconSvg } from './icons.js';
export { applyTheme } from './theme-switch.js';

// The theme start-up step: pages call it once without waiting, then build themselves.
export function followTheme() {
  return followThemeWith(PageCommands.settings, listen, applyTheme);
}

// One icon of the set, in a span so it sits in the flow of the text around it.
export function Icon({ name, size = 18 }) {
  return h('span', { class: 'icon', 'aria-hidden': 'true', dangerouslySetInnerHTML: { __html: iconSvg(name, size) } });
}
