// The context menu of a tile. Its clicks stay inside it, so they do not close it through the
// page's click-anywhere rule; its entries close it themselves before acting.
import { h } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { Icon } from '../shared/page.js';
import { muteTitles, recheckPointer } from './quiet-titles.js';

export function ContextMenu({ x, y, entries, onPick }) {
  // No tooltip of the page under it may cover the menu: the gallery's titles rest while it is
  // open, and the one shown when it opened goes.
  useLayoutEffect(() => {
    const app = document.querySelector('.app');
    const restore = app ? muteTitles(app) : undefined;
    recheckPointer();
    return restore;
  }, []);
  return h(
    'div',
    {
      class: 'ctx',
      role: 'menu',
      style: { left: `${x}px`, top: `${y}px` },
      onClick: (e) => e.stopPropagation(),
    },
    entries.map((entry, i) => {
      if (entry.kind === 'head') return h('div', { key: 'head', class: 'ctx-head' }, entry.text);
      if (entry.kind === 'sep') return h('div', { key: `sep${i}`, class: 'ctx-sep', role: 'separator' });
      return h(
        'button',
        {
          key: entry.key,
          type: 'button',
          role: 'menuitem',
          class: entry.danger ? 'danger' : undefined,
          disabled: entry.disabled,
          title: entry.title,
          onClick: () => onPick(entry),
        },
        h(Icon, { name: entry.icon, size: 16 }),
        h('span', null, entry.label),
      );
    }),
  );
}
