// The settings panel's "Captures" tab: the captures folder with its move checkbox, the
// automatic cleanup with its warning, and the zone selection's loupe, copy and delay.
import { h } from 'preact';
import { Icon } from '../../shared/page.js';
import { CLEANUP_CHOICES, LOUPE_SIZES, LOUPE_ZOOMS, cleanupWarning, folderWarning, moveLabel } from './settings-model.js';
import { Card, Check, Segmented } from './settings-controls.js';

function Warning({ text }) {
  return h('p', { class: 'warn wrap' }, h(Icon, { name: 'warn', size: 13 }), h('span', null, text));
}

// `folder` holds the folder in effect and what the panel derived from it: changed, isDefault.
export function CapturesTab({ settings, edit, folder, moveCaptures, onMoveCaptures, onPickFolder, onOpenFolder, savedCleanupDays, previewCount }) {
  const warning = cleanupWarning(settings.cleanupDays, savedCleanupDays, previewCount);
  const noLoupe = settings.loupeSize === 0;
  return [
    h(
      Card,
      { key: 'folder' },
      h('h2', null, 'Dossier des captures'),
      h(
        'div',
        { class: 'folder-row' },
        // The path keeps its own order; only the box runs right to left, so the cut falls at
        // the start and the end of a long path stays visible.
        h('div', { class: 'folder-box', title: folder.path }, h('bdi', { dir: 'ltr' }, folder.path)),
        h('button', { type: 'button', onClick: onPickFolder }, h(Icon, { name: 'folder', size: 15 }), 'Choisir…'),
      ),
      settings.capturesDirAvailable === false && !folder.changed ? h(Warning, { text: folderWarning(settings.pendingCount) }) : null,
      h(
        'div',
        { class: 'links' },
        h('button', { type: 'button', class: 'link', onClick: onOpenFolder }, 'Ouvrir le dossier actuel'),
        folder.isDefault
          ? null
          : h('button', { type: 'button', class: 'link', onClick: () => edit({ capturesDir: settings.defaultCapturesDir }) }, 'Revenir au dossier par défaut'),
      ),
      folder.changed && settings.captureCount > 0
        ? h(Check, { class: 'move', checked: moveCaptures, onToggle: onMoveCaptures }, moveLabel(settings.captureCount))
        : null,
    ),
    h(
      Card,
      { key: 'cleanup' },
      h(
        'div',
        { class: 'row' },
        h('div', null, h('h2', null, 'Nettoyage automatique'), h('p', { class: 'note' }, 'Supprime les captures plus anciennes, sauf les épinglées et les verrouillées.')),
        h(Segmented, { name: 'cleanupDays', label: 'Nettoyage automatique', choices: CLEANUP_CHOICES, value: settings.cleanupDays, onPick: (cleanupDays) => edit({ cleanupDays }) }),
      ),
      warning ? h(Warning, { text: warning }) : null,
    ),
    h(
      Card,
      { key: 'zone' },
      h('h2', null, 'Sélection de zone et capture'),
      h(
        'div',
        { class: 'loupe-row' },
        h('span', { class: 'lbl' }, 'Loupe'),
        h(Segmented, { name: 'loupeSize', label: 'Taille de la loupe', choices: LOUPE_SIZES, value: settings.loupeSize, small: true, onPick: (loupeSize) => edit({ loupeSize }) }),
      ),
      h(
        'div',
        { class: 'loupe-row' },
        h('span', { class: 'lbl' }, 'Grossissement'),
        h(Segmented, { name: 'loupeZoom', label: 'Grossissement de la loupe', choices: LOUPE_ZOOMS, value: settings.loupeZoom, small: true, dim: noLoupe, onPick: (loupeZoom) => edit({ loupeZoom }) }),
      ),
      h(Check, { checked: settings.copyAfterCapture, onToggle: (copyAfterCapture) => edit({ copyAfterCapture }) }, 'Copier aussi chaque capture dans le presse-papier'),
      h(
        'label',
        { class: 'delay' },
        'Retardateur',
        h('input', {
          type: 'number',
          min: 1,
          max: 30,
          value: settings.delaySeconds ?? '',
          // Sent as typed: the core, not the field, decides what it accepts.
          onInput: (e) => edit({ delaySeconds: e.currentTarget.value === '' ? null : Number(e.currentTarget.value) }),
        }),
        'secondes avant la sélection',
      ),
    ),
  ];
}
