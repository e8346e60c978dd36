// Tooltips of the page while something covers or grabs it. The engine shows an element's title
// near a resting pointer, over whatever lies there: the open context menu, the editor, the
// tiles a lasso sweeps across. While one of those is open, the titles of the elements of `root`
// are put aside (those of elements added meanwhile too) and given back when it closes, unless
// the element got a title of its own in the meantime.
export function muteTitles(root) {
  const muted = new Map();
  const mute = (element) => {
    muted.set(element, element.getAttribute('title'));
    element.removeAttribute('title');
  };
  for (const element of root.querySelectorAll('[title]')) mute(element);
  let observer = null;
  if (typeof MutationObserver === 'function') {
    observer = new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === 'attributes') {
          if (record.target.hasAttribute('title')) mute(record.target);
          continue;
        }
        for (const node of record.addedNodes) {
          if (node.nodeType !== 1) continue;
          if (node.hasAttribute('title')) mute(node);
          for (const element of node.querySelectorAll('[title]')) mute(element);
        }
      }
    });
    observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] });
  }
  return () => {
    observer?.disconnect();
    for (const [element, title] of muted) {
      if (!element.hasAttribute('title')) element.setAttribute('title', title);
    }
  };
}

// The engine reads the title under the pointer only when the pointer moves, so a view that
// opens or closes under a resting pointer would leave the tooltip of what was there before
// (the tile's over the editor, "Retour à la galerie" over the gallery). It looks again, as
// after a move, when the element it holds as hovered stops being drawn: that element (the
// innermost one matching :hover, which after a drag may be a container rather than what the
// tooltip belongs to) is taken out of the drawing for one style pass, within this task, so
// nothing of it shows. Call it after putting titles aside: the engine may look at once.
export function recheckPointer(doc = document) {
  const hovered = doc.querySelectorAll(':hover');
  const element = hovered[hovered.length - 1];
  if (!element?.style) return;
  const style = element.style;
  const value = style.getPropertyValue('display');
  const priority = style.getPropertyPriority('display');
  style.setProperty('display', 'none', 'important');
  void element.getBoundingClientRect();
  if (value) style.setProperty('display', value, priority);
  else style.removeProperty('display');
}
