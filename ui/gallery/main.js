// The gallery page (window "main"). For now it shows the logo and the capture count and follows
// the library's events; the capture list, editor and panels build on this.
import { h, render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { listen } from '../shared/bridge/event.js';
import { PageCommands, followTheme } from '../shared/page.js';
import logoUrl from '../shared/logo.png';
import './main.css';

export function AppLogo({ size = 64 }) {
  return h('img', { src: logoUrl, alt: 'Tilora', draggable: false, width: size, height: size });
}

function Gallery() {
  const [captures, setCaptures] = useState([]);

  useEffect(() => {
    const reload = () => PageCommands.list().then(setCaptures, () => {});
    reload();
    for (const event of ['capture-added', 'captures-changed', 'open-editor']) listen(event, reload);
  }, []);

  const count = captures.length;
  return h(
    'main',
    { class: 'gallery' },
    h(AppLogo, { size: 64 }),
    h('h1', null, 'Tilora'),
    h('p', { class: 'count' }, `${count} ${count > 1 ? 'captures' : 'capture'}`),
  );
}

followTheme();
render(h(Gallery, null), document.getElementById('app'));
