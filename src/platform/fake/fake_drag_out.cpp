/*
 * Checks and records drag requests. start_drag logs every call first, then refuses, in this order,
 * an empty path list, a window FakeWindows does not know or shows hidden, and a released button.
 * Only a drag that passes all of these is appended to drags_. Tests set the button's state through
 * set_button_held.
 */
#include "platform/fake/fake_drag_out.h"

namespace tilora {

Status FakeDragOut::start_drag(const std::string& window_label, const std::vector<std::string>& paths,
                               const std::string& image_path) {
  std::vector<std::string> args{window_label};
  args.insert(args.end(), paths.begin(), paths.end());
  args.push_back(image_path);
  TILORA_TRY(record_status("start_drag", std::move(args)));

  if (paths.empty()) return err(kDragNoFileText);
  const auto window = windows_.state(window_label);
  if (!window) return err("fenêtre inconnue : " + window_label);
  if (!window->visible) return err("la fenêtre « " + window_label + " » n'est pas affichée");
  std::lock_guard lock(mutex_);
  if (!button_held_) return err(kDragButtonReleasedText);
  drags_.push_back({window_label, paths, image_path});
  return ok_status();
}

void FakeDragOut::set_button_held(bool held) {
  std::lock_guard lock(mutex_);
  button_held_ = held;
}

std::vector<FakeDrag> FakeDragOut::drags() const {
  std::lock_guard lock(mutex_);
  return drags_;
}

}  // namespace tilora
