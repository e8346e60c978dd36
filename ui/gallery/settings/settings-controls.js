// The settings panel's small controls: the segmented radio group and the checkbox line.
import { h } from 'preact';

// A row of options backed by invisible radio buttons. When `value` is none of the choices
// (the stored bounds allow others), no option is marked until the user picks one.
export function Segmented({ name, label, choices, value, onPick, swatch = false, dim = false, small = false }) {
  return h(
    'div',
    { class: `seg${dim ? ' dim' : ''}${small ? ' small' : ''}`, role: 'radiogroup', 'aria-label': label, 'aria-disabled': dim ? 'true' : undefined },
    choices.map(([choice, text]) =>
      h(
        'label',
        { key: String(choice), class: choice === value ? 'on' : undefined },
        h('input', { type: 'radio', name, checked: choice === value, disabled: dim, onChange: () => onPick(choice) }),
        swatch ? h('span', { class: `swatch ${choice}`, 'aria-hidden': 'true' }) : null,
        text,
      ),
    ),
  );
}

export function Check({ checked, onToggle, children, sub, class: extra }) {
  return h(
    'label',
    { class: extra ? `check ${extra}` : 'check' },
    h('input', { type: 'checkbox', checked: Boolean(checked), onChange: (e) => onToggle(e.currentTarget.checked) }),
    h('span', null, children, sub ? h('span', { class: 'sub' }, sub) : null),
  );
}

export function Card({ children, class: extra }) {
  return h('section', { class: extra ? `card ${extra}` : 'card' }, children);
}
