// One capture in the grid. Tiles carry no handlers of their own (the grid area listens for all
// of them) and redraw only when what they show changes, so a selection change in a library of
// ten thousand captures touches only the tiles whose state moved.
import { Component, h } from 'preact';
import { Icon, assetUrl, modeLabels } from '../shared/page.js';
import { createdTime, tileTime } from './days.js';
import { sizePart } from './format.js';
import { forgetThumb, watchThumb } from './thumbs.js';

export const TITLE_COVERED = "Capture masquée : clic pour l'afficher";
export const TITLE_LOCKED = 'Verrouillée : double-clic pour annoter · clic droit pour déverrouiller';
export const TITLE_PLAIN = 'Double-clic pour annoter · glisser vers une autre application · clic droit pour plus';

// Reloads bring new record objects; compare what a tile shows, not the object.
function sameCapture(a, b) {
  return (
    a === b ||
    (a.id === b.id &&
      a.rev === b.rev &&
      a.thumb === b.thumb &&
      a.created === b.created &&
      a.mode === b.mode &&
      a.width === b.width &&
      a.height === b.height &&
      a.pinned === b.pinned &&
      a.locked === b.locked &&
      a.hidden === b.hidden &&
      !a.original === !b.original)
  );
}

function Badges({ capture }) {
  if (!capture.original && !capture.pinned && !capture.locked) return null;
  return h(
    'div',
    { class: 'badges' },
    capture.original ? h('span', { title: 'Annotée' }, h(Icon, { name: 'pen', size: 14 })) : null,
    capture.pinned ? h('span', { title: 'Épinglée' }, h(Icon, { name: 'pin', size: 14 })) : null,
    capture.locked ? h('span', { class: 'lk', title: 'Verrouillée' }, h(Icon, { name: 'lock', size: 14 })) : null,
  );
}

const cover = () =>
  h(
    'div',
    { class: 'cover' },
    h(Icon, { name: 'eyeoff', size: 26 }),
    h('span', null, 'Masquée'),
    h('span', null, 'clic pour afficher'),
  );

// `position` is the tile's place in the selection (0 when not selected).
export class Tile extends Component {
  shouldComponentUpdate(next) {
    const p = this.props;
    return !(
      p.position === next.position &&
      p.covered === next.covered &&
      p.menuTarget === next.menuTarget &&
      p.fresh === next.fresh &&
      sameCapture(p.capture, next.capture)
    );
  }

  componentDidMount() {
    this.syncThumb();
  }

  componentDidUpdate() {
    this.syncThumb();
  }

  componentWillUnmount() {
    forgetThumb(this.watched);
  }

  // The image's address is handed out by the thumbnails' watch, not written in the markup.
  syncThumb() {
    const { capture: c, covered } = this.props;
    if (this.watched && this.watched !== this.image) forgetThumb(this.watched);
    this.watched = this.image;
    if (!this.image) return;
    if (!covered) watchThumb(this.image, assetUrl(c.thumb, c.rev));
    else forgetThumb(this.image);
  }

  render({ capture: c, position, covered, menuTarget, fresh }) {
    let cls = 'tile';
    if (position) cls += ' on';
    if (c.locked) cls += ' locked';
    if (covered) cls += ' covered';
    if (menuTarget) cls += ' menu-target';
    if (fresh) cls += ' fresh';
    const title = covered ? TITLE_COVERED : c.locked ? TITLE_LOCKED : TITLE_PLAIN;
    return h(
      'button',
      { type: 'button', class: cls, 'data-id': c.id, draggable: !c.locked, title },
      h(
        'div',
        { class: 'im' },
        covered
          ? cover()
          : h('img', { loading: 'lazy', decoding: 'async', alt: '', draggable: false, ref: (img) => (this.image = img) }),
      ),
      c.locked ? null : h('span', { class: 'ck' }, position ? String(position) : ''),
      h(Badges, { capture: c }),
      h(
        'div',
        { class: 'meta' },
        h('span', { class: 't' }, tileTime(createdTime(c))),
        h('span', { class: 'sz' }, h('span', { class: 'md' }, modeLabels[c.mode] ?? ''), h('span', { class: 'px' }, sizePart(c.width, c.height))),
      ),
    );
  }
}

// A run of consecutive tiles of one day, drawn straight into the day's grid. It redraws only
// when its records or its signature (what its tiles show beyond their records) change.
export class TileRun extends Component {
  shouldComponentUpdate(next) {
    return next.items !== this.props.items || next.signature !== this.props.signature;
  }

  render({ items, positions, revealed, menuIds, fresh }) {
    return items.map((c) =>
      h(Tile, {
        key: c.id,
        capture: c,
        position: positions.get(c.id) ?? 0,
        covered: c.hidden && !revealed.has(c.id),
        menuTarget: menuIds.has(c.id),
        fresh: fresh === c.id,
      }),
    );
  }
}
