#include "app/drag_out_call.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/capture_lookup.h"
#include "commands/library_commands.h"
#include "store/store.h"

namespace tilora {
namespace {

using commands::path_text_lossy;

// The path as the pages know it, compared as such: no normalisation, so "..", doubled slashes
// or a symbolic link never reach a capture's file by another name.
bool names(const std::filesystem::path& path, const std::string& text) {
  return path_text_lossy(path.native()) == text;
}

struct DragFiles {
  std::vector<std::string> paths;
  std::string image;
};

// Any thread; holds the capture-list lock while it looks.
Result<DragFiles> files_to_drag(Store& store, const std::vector<std::string>& items,
                                const std::string& image) {
  if (items.empty()) return err(kDragNoFileText);
  DragFiles files;
  auto captures = store.captures().lock();
  for (const std::string& item : items) {
    auto unlocked = std::find_if(captures->begin(), captures->end(),
                                 [&](const Capture& c) { return !c.locked && names(c.path, item); });
    if (unlocked != captures->end()) {
      files.paths.push_back(unlocked->path.native());
      continue;
    }
    const bool locked = std::any_of(captures->begin(), captures->end(),
                                    [&](const Capture& c) { return names(c.path, item); });
    if (locked) return err(kCaptureLockedText);
    return err("ce fichier n'est pas une capture de Tilora : " + item);
  }
  for (const Capture& c : *captures) {
    if (names(c.thumb, image)) {
      files.image = c.thumb.native();
      return files;
    }
    if (names(c.path, image)) {
      files.image = c.path.native();
      return files;
    }
  }
  return err("l'image du glisser n'est pas celle d'une capture : " + image);
}

}  // namespace

CommandReply start_drag_call(const App& app, const CommandCall& call) {
  Arguments args(call);
  auto items = args.texts("item");
  if (!items) return CommandReply::error(items.error());
  auto image = args.text("image");
  if (!image) return CommandReply::error(image.error());

  // The lock is gone before GTK runs: a drag's start emits signals into code of its own.
  auto files = files_to_drag(app.store(), *items, *image);
  if (!files) return CommandReply::error(files.error());
  Status started = app.platform().drag_out().start_drag(call.window_label, files->paths, files->image);
  return started ? CommandReply::null() : CommandReply::error(started.error());
}

}  // namespace tilora
