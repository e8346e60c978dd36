// Dragging files out of a page window with GTK's drag and drop (XDND on X11): the window's web
// view is the drag source, the files travel as "text/uri-list", and the receiving program
// copies them.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop/windows_gtk.h"
#include "platform/drag_out.h"

namespace tilora {

class GtkDragOut final : public DragOut {
 public:
  // Any thread; cheap.
  explicit GtkDragOut(GtkWindows& windows) : windows_(windows) {}

  // Main thread. Needs no current input event: page calls arrive from the bridge, outside any
  // event handler, so the drag starts from the pointer's current position and takes over the
  // pointer grab that the pressed button holds. What a drag needs (its file addresses, its
  // image) lives until GTK reports the drag's end.
  Status start_drag(const std::string& window_label, const std::vector<std::string>& paths,
                    const std::string& image_path) override;

  // The longest side of the image under the pointer, in logical pixels.
  static constexpr int kIconSize = 128;

 private:
  GtkWindows& windows_;
};

}  // namespace tilora
