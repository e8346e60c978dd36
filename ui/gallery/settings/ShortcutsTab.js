// The settings panel's "Raccourcis" tab: the eight actions with their accelerator, the core's
// verdict on each, and the recorder that writes a new combination from the keyboard.
import { h } from 'preact';
import { useRef } from 'preact/hooks';
import { Icon, shortcutActions } from '../../shared/page.js';
import { recordKey } from './key-recorder.js';
import { errorOfAction, shortcutTooltip, shortcutWarning } from './settings-model.js';
import { Card } from './settings-controls.js';

function KeyButton({ action, text, recording, onStart, onStop, onKey }) {
  // Space and Enter would click the button again on their release and restart the recording
  // that they just ended.
  const swallowRelease = useRef(false);
  return h(
    'button',
    {
      type: 'button',
      class: recording ? 'keys rec' : 'keys',
      'data-action': action,
      onClick: (e) => {
        e.currentTarget.focus();
        onStart(action);
      },
      onBlur: () => recording && onStop(),
      onKeyDown: (e) => {
        if (!recording) return;
        e.preventDefault();
        e.stopPropagation();
        swallowRelease.current = true;
        onKey(action, e);
      },
      onKeyUp: (e) => {
        if (!swallowRelease.current) return;
        swallowRelease.current = false;
        e.preventDefault();
        e.stopPropagation();
      },
    },
    recording ? 'Tape…' : text || '—',
  );
}

export function ShortcutsTab({ settings, errors, recording, setRecording, setShortcut }) {
  const shortcuts = settings.shortcuts ?? {};
  const onKey = (action, event) => {
    const answer = recordKey(event, navigator.userAgent);
    if (answer.kind === 'wait') return;
    if (answer.kind === 'clear') setShortcut(action, '');
    else if (answer.kind === 'set') setShortcut(action, answer.text);
    setRecording(null);
  };
  return h(
    Card,
    null,
    h('h2', null, 'Raccourcis clavier'),
    h('p', { class: 'note' }, 'Clique sur un raccourci puis tape la combinaison. Retour arrière pour l\'effacer. Ils marchent même quand Tilora est en arrière-plan.'),
    h(
      'div',
      { class: 'keygrid' },
      shortcutActions.map(([action, label]) => {
        const error = errorOfAction(errors, shortcuts, action);
        return h(
          'div',
          { key: action, class: error ? 'keyrow faulty' : 'keyrow', title: error ? shortcutTooltip(error.reason) : '' },
          h(
            'div',
            { class: 'lblk' },
            h('span', null, `${label} `),
            error ? h('span', { class: 'warn' }, h(Icon, { name: 'warn', size: 12 }), ` ${shortcutWarning(error.reason)}`) : null,
          ),
          h(KeyButton, {
            action,
            text: shortcuts[action] ?? '',
            recording: recording === action,
            onStart: setRecording,
            onStop: () => setRecording(null),
            onKey,
          }),
        );
      }),
    ),
  );
}
