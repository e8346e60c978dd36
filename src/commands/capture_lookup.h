// Finding the capture a command names, refusing locked ones, and deciding whether an id may
// become part of a file name.
#pragma once

#include <string_view>

#include "common/result.h"
#include "store/capture.h"

namespace tilora {

class Store;

inline constexpr const char* kCaptureNotFoundText = "capture introuvable";
inline constexpr const char* kCaptureLockedText = "cette capture est verrouillée";

// A copy of the capture with that id (byte for byte). Error: "capture introuvable" when no
// record has it, "cette capture est verrouillée" when it is locked. Any thread.
Result<Capture> unlocked_capture(Store& store, std::string_view id);

// Ids come from the index file and from pages; "originals/<id>.png" must stay inside
// "originals". False for "", ".", "..", and any id holding "/" or a NUL byte. Any thread.
bool id_usable_in_file_name(std::string_view id);

}  // namespace tilora
