// The words the pages share: the capture modes as the helper offers them, the label of each
// mode on a capture, and the actions that can have a global shortcut.

// In the helper's order: the position (index + 1) is the number key that picks the mode.
export const captureModes = [
  { mode: 'screen', label: 'Écran', icon: 'screen' },
  { mode: 'window', label: 'Fenêtre', icon: 'window' },
  { mode: 'zone', label: 'Zone', icon: 'zone' },
  { mode: 'repeat', label: 'Répéter', icon: 'repeat' },
  { mode: 'delay', label: 'Délai', icon: 'timer' },
  { mode: 'all', label: 'Tous', icon: 'screens' },
];

// A mode outside this map has no label; callers show an empty text.
export const modeLabels = {
  screen: 'Écran',
  all: 'Tous les écrans',
  window: 'Fenêtre',
  zone: 'Zone',
  repeat: 'Zone répétée',
  delay: 'Retardateur',
};

// In the order of the settings panel's rows and of the help's list.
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
