// Starts the operating system's drag of files out of the calling window, with an image under
// the pointer. The core accepts only the files of current, unlocked captures.
import { invoke } from './core.js';
export function startDrag(paths, imagePath) {
  return invoke('plugin:drag|start_drag', { item: paths, image: imagePath });
}
