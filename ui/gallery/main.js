// The gallery window's page: follows the theme, then builds the gallery into "app" with the
// page's one update checker, which lives as long as the page.
import { h, render } from 'preact';
import { followTheme } from '../shared/page.js';
import { tiloraUpdater } from '../shared/bridge/updater.js';
import { GalleryPage } from './GalleryPage.js';
import { createUpdateChecker } from './about/update-checker.js';
import { useUpdateChecker } from './about/use-update-checker.js';
import './main.css';

function pageStorage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const updateChecker = createUpdateChecker({ updater: tiloraUpdater, storage: pageStorage() });

// Redraws the gallery (its dot, the settings panel's badge) when the update state changes.
function Gallery() {
  useUpdateChecker(updateChecker);
  return h(GalleryPage, { updateChecker });
}

followTheme();
render(h(Gallery, null), document.getElementById('app'));
