// The small popup windows (notification, helper) hide themselves and drop what they showed,
// so the next task starts from an empty page.
import { render } from 'preact';
import { hideSelf } from './bridge/window.js';

export async function hidePopup(root) {
  await hideSelf();
  render(null, root);
}
