// The region selection page (window "overlay"). It talks to the bridge only: no shared page
// code, no theme. Until the selection is drawn here, a start is answered with a cancel so the
// capture ends and the window hides.
import { invoke } from '../shared/bridge/core.js';
import { listen } from '../shared/bridge/event.js';

listen('overlay-start', () => invoke('overlay_cancel', {}).catch(() => {}));

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') invoke('overlay_cancel', {}).catch(() => {});
});
