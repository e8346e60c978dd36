/*
 * Store lookup that turns a missing or locked capture into its error text, plus the check an id
 * must pass before it becomes part of a file name.
 */
#include "commands/capture_lookup.h"

#include "store/store.h"

namespace tilora {

Result<Capture> unlocked_capture(Store& store, std::string_view id) {
  auto capture = store.get(id);
  if (!capture) return err(kCaptureNotFoundText);
  if (capture->locked) return err(kCaptureLockedText);
  return std::move(*capture);
}

bool id_usable_in_file_name(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

}  // namespace tilora
