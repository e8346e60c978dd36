// The thumbnails' own lazy loading. An image gets its address while it is near the visible part
// of the grid (half a screen around it) and loses it again when it moves away, so that the
// engine can drop its decoded pixels: a gallery left open through a burst of captures would
// otherwise keep every thumbnail that ever passed the top of the screen (360 kB each, decoded).
// Only built tiles are watched, those of the rows near the screen (see the grid), never ten
// thousand.

// One watch per scrolling area; its margin is counted from the area, not from the window.
const watches = new WeakMap();
// Image → { address it gets when near, area it is watched in }. What is watched is the image's
// box, not the image: without an address and with an empty text, an image takes no room at
// all and would never be seen coming near again.
const watched = new WeakMap();
const imageIn = new WeakMap();

function watchOf(area) {
  let watch = watches.get(area);
  if (!watch) {
    watch = new IntersectionObserver(
      (entries) => {
        for (const { target, isIntersecting } of entries) {
          const img = imageIn.get(target);
          const address = img && watched.get(img)?.address;
          if (address === undefined) continue;
          if (!isIntersecting) img.removeAttribute('src');
          else if (img.getAttribute('src') !== address) img.src = address;
        }
      },
      { root: area, rootMargin: '50% 0px' },
    );
    watches.set(area, watch);
  }
  return watch;
}

// Main thread, with `img` in the document.
export function watchThumb(img, address) {
  const area = img.closest('.grid-wrap');
  const box = img.parentElement;
  if (!area || !box || typeof IntersectionObserver === 'undefined') {
    if (img.getAttribute('src') !== address) img.src = address;
    return;
  }
  const known = watched.get(img)?.address;
  watched.set(img, { address, area, box });
  if (known === undefined) {
    imageIn.set(box, img);
    watchOf(area).observe(box);
  }
  // A new revision of a capture that is on screen shows at once.
  else if (known !== address && img.hasAttribute('src')) img.src = address;
}

// Main thread; `img` may have left the document already.
export function forgetThumb(img) {
  const entry = img && watched.get(img);
  if (!entry) return;
  watched.delete(img);
  watches.get(entry.area)?.unobserve(entry.box);
  img.removeAttribute('src');
}
