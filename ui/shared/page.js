// Code shared by the gallery, notification and helper pages: the one place that names the
// core's commands, the vocabulary tables and the theme switch. The overlay page loads none of it.
import './theme.css';
import { invoke } from './bridge/core.js';
import { listen } from './bridge/event.js';

// Each operation sends one command and returns the promise of its reply; a failure rejects
// with the core's own text. Nothing here catches, retries or times out: the caller decides.
export const PageCommands = {
  list: () => invoke('list_captures', {}),
  remove: (ids) => invoke('delete_captures', { ids }),
  flags: (ids, change) =>
    invoke('set_capture_flags', {
      ids,
      locked: 'locked' in change ? change.locked : null,
      hidden: 'hidden' in change ? change.hidden : null,
    }),
  pin: (ids, pinned) => invoke('pin_captures', { ids, pinned }),
  paths: (ids) => invoke('capture_paths', { ids }),
  copy: (id) => invoke('copy_capture', { id }),
  copyText: (id) => invoke('copy_capture_text', { id }),
  undeleted: () => invoke('undeleted_status', {}),
  revealUndeleted: () => invoke('reveal_undeleted', {}),
  forgetUndeleted: () => invoke('forget_undeleted', {}),
  cleanupPreview: (days) => invoke('cleanup_preview', { days }),
  open: (id) => invoke('open_capture', { id }),
  reveal: (id) => invoke('reveal_capture', { id: id ?? null }),
  capture: (mode) => invoke('start_capture', { mode }),
  helper: () => invoke('show_helper', {}),
  annotate: (id) => invoke('annotate_capture', { id }),
  showGallery: () => invoke('show_gallery', {}),
  settings: () => invoke('get_settings', {}),
  saveSettings: (settings, moveCaptures) => invoke('save_settings', { settings, moveCaptures }),
  shortcutErrors: () => invoke('shortcut_errors', {}),
  pickFolder: (start) => invoke('pick_folder', { start: start ?? null }),
  openFolder: () => invoke('reveal_capture', { id: null }),
  openDownloadPage: () => invoke('open_download_page', {}),
};

// The address under which the asset scheme serves a local file (`rev` other than 0 gives a file
// rewritten under the same name a new address); the bridge client knows the scheme's origin.
export { assetUrl } from './bridge/core.js';

export const captureModes = [
  { mode: 'screen', label: 'Écran', icon: 'screen' },
  { mode: 'window', label: 'Fenêtre', icon: 'window' },
  { mode: 'zone', label: 'Zone', icon: 'zone' },
  { mode: 'repeat', label: 'Répéter', icon: 'repeat' },
  { mode: 'delay', label: 'Délai', icon: 'timer' },
  { mode: 'all', label: 'Tous', icon: 'screens' },
];

export const modeLabels = {
  screen: 'Écran',
  all: 'Tous les écrans',
  window: 'Fenêtre',
  zone: 'Zone',
  repeat: 'Zone répétée',
  delay: 'Retardateur',
};

export const shortcutActions = [
  ['helper', 'Ouvrir le helper'],
  ['zone', 'Sélection (rectangle)'],
  ['window', 'Fenêtre active'],
  ['screen', "Tout l'écran"],
  ['all', 'Tous les écrans'],
  ['repeat', 'Refaire la dernière zone'],
  ['delay', 'Retardateur puis sélection'],
  ['gallery', 'Ouvrir la galerie'],
];

// "system" leaves the choice to the colour-scheme preference; "light" and "dark" force it.
export function applyTheme(theme) {
  const root = document.documentElement;
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

// Follows the `theme` setting now and at every "settings-changed"; a failed read keeps the
// current theme.
export async function followTheme() {
  const refresh = async () => {
    try {
      const settings = await PageCommands.settings();
      applyTheme(settings.theme);
    } catch {
      // The page keeps its theme; nothing to show for a failed read.
    }
  };
  await refresh();
  await listen('settings-changed', refresh);
}
