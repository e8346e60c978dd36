// Whole-file writes. The library's and the settings' files are replaced through a temporary
// file that is flushed to disk before the rename, so a crash leaves either the old content or
// the new one, never a truncated file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace tilora {

// Mode of the files that hold the user's library and settings: readable by the user only.
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates or truncates `path` and writes all of `bytes`. With a mode, a new or existing file
// gets exactly that mode. Error: the operating system's text. Any thread.
Status write_file(const std::filesystem::path& path, std::string_view bytes,
                  std::optional<mode_t> mode = std::nullopt);

// Writes `bytes` to `temp_path` (created or truncated), flushes it to disk, then renames it over
// `path`. A failed write or rename leaves `path` as it was; after a failed rename the temporary
// file stays behind. Error: the operating system's text. Any thread.
Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                            std::string_view bytes, std::optional<mode_t> mode = std::nullopt);

// Whether reading a file follows a symbolic link at its own name. The library's own files are
// never links; a file the user names (the settings file, a capture) may be one.
enum class FinalLink { follow, refuse };

// Reads the whole file, which must be a regular file: it is opened without blocking, so a FIFO
// or a device at its name fails at once instead of hanging or reading forever.
// Error: the operating system's text ("Is a directory (os error 21)", "Too many levels of
// symbolic links (os error 40)" for a refused link), or "pas un fichier ordinaire" for a FIFO,
// a device or a socket. Any thread.
inline constexpr const char* kNotRegularFileText = "pas un fichier ordinaire";
Result<std::string> read_file(const std::filesystem::path& path, FinalLink link = FinalLink::follow);

}  // namespace tilora
