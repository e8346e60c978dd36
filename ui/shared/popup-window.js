// What the two small popup windows (notification, helper) share: they follow the theme from
// the start and hide their own window. A hidden popup keeps what it shows; the next event that
// gives it a task rebuilds it.
import { hideSelf } from './bridge/window.js';
import { followTheme } from './page.js';

// Runs the theme start-up step without waiting for it, so the page builds at once.
export function startPopup() {
  followTheme();
}

// Failures of the hide are not reported: the core hides these windows on its own occasions too.
export function hidePopup() {
  return hideSelf().catch(() => {});
}
