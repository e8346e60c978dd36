// Dragging files out of one of our windows into another program, as if the user had picked
// them up in a file manager. The receiving program decides what to do with them; we neither
// learn nor report the outcome.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace tilora {

// The refusals every backend gives in the same words, so the page shows the same notice.
inline constexpr const char* kDragNoFileText = "aucun fichier à glisser";
inline constexpr const char* kDragButtonReleasedText = "le bouton de la souris n'est plus enfoncé";

class DragOut {
 public:
  virtual ~DragOut() = default;

  // Main thread, while the primary mouse button is still held from the gesture that asked for
  // the drag: the drag follows the pointer from there and ends when the button is released.
  // `paths` are the files offered (at least one); `image_path` is shown under the pointer (a
  // default image when it cannot be read). Fails with kDragNoFileText when there is no path,
  // kDragButtonReleasedText when the button is no longer held (the drag would otherwise stick
  // to the pointer until the next click), or another French text when the window
  // `window_label` does not exist or is not shown or the desktop refuses to start a drag.
  // Returns as soon as the drag has started.
  virtual Status start_drag(const std::string& window_label, const std::vector<std::string>& paths,
                            const std::string& image_path) = 0;
};

}  // namespace tilora
