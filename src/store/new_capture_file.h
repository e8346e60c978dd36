// A new capture file comes into the captures folder only whole: its bytes are written under a
// temporary name first, then it takes its own name in one step that never replaces anything. A
// process killed during the write leaves only the temporary, which the next start removes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tilora {

struct NewCaptureFile {
  std::string id;
  std::filesystem::path path;  // <folder>/<id>.png
};

// Writes `png` into `folder` under the first free id of the sequence `base`, `base`-2,
// `base`-3 and so on: an id is free when nothing in the folder has its name and `id_taken` says
// no. The bytes go to a temporary created exclusively (never through a link), are flushed to
// disk, and then the temporary becomes <id>.png through a rename that refuses to replace (a
// hard link where the file system has no such rename); a name taken meanwhile moves on to the
// next id. A failed write removes the temporary and leaves no file. The file follows the
// user's umask. Error: the operating system's text. Any thread off the main thread.
Result<NewCaptureFile> write_new_capture_file(const std::filesystem::path& folder, const std::string& base,
                                              std::span<const uint8_t> png,
                                              const std::function<bool(const std::string& id)>& id_taken);

// True for the name of a temporary that write_new_capture_file makes. Any thread.
bool is_capture_write_temporary(std::string_view file_name);

// Removes from `folder` the temporaries that interrupted writes left (regular files only, links
// and folders of such names are left alone). Failures are dropped. Any thread; only while no
// capture is being written into `folder` by this process, so at start.
void remove_interrupted_capture_writes(const std::filesystem::path& folder);

}  // namespace tilora
