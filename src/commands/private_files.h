// File writes of the annotation commands that must never land somewhere unexpected: the file
// is created anew (a stale entry of that name is removed first, and links are never followed),
// so a link planted at the name cannot redirect the write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace tilora {

// Creates `path` exclusively with `mode` (narrowed by the umask), writes all of `bytes` and
// flushes them to disk. On failure the file, if created, is removed again.
// Error: the operating system's text. Any thread.
Status write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode);

}  // namespace tilora
