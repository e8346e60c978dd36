// The folder chooser: GTK's native file chooser (the desktop portal's dialog when one is
// available) in folder mode, answered from its response signal, never from a nested loop.
#pragma once

#include "platform/main_thread.h"
#include "platform/services.h"

namespace tilora {

class GtkFolderPicker final : public FolderPicker {
 public:
  // Any thread; cheap.
  explicit GtkFolderPicker(MainThread& main);

  // Any thread; the chooser is opened on the main thread and this returns at once. `done` runs
  // once on the main thread: the chosen folder, or none when cancelled or closed. A start folder
  // that does not exist is ignored.
  void pick_folder(const std::string& title, const std::optional<std::string>& start,
                   std::function<void(std::optional<std::string>)> done) override;

 private:
  MainThread& main_;
};

}  // namespace tilora
