// Tooltips of the page while a floating surface is open: the engine shows an element's title
// near the pointer after a short rest, over whatever lies there, the open context menu
// included. While it is open, the titles of the elements of `root` are put aside and given back
// when it closes (unless the element got a title of its own in the meantime).
export function muteTitles(root) {
  const muted = [];
  for (const element of root.querySelectorAll('[title]')) {
    muted.push([element, element.getAttribute('title')]);
    element.removeAttribute('title');
  }
  return () => {
    for (const [element, title] of muted) {
      if (!element.hasAttribute('title')) element.setAttribute('title', title);
    }
  };
}
