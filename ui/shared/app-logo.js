// The application's logo as a component; the gallery's About tab shows it at 64 px.
import { h } from 'preact';
import logoUrl from './logo.png';

export function AppLogo({ size = 64 }) {
  return h('img', { src: logoUrl, alt: 'Tilora', draggable: 'false', width: size, height: size });
}
