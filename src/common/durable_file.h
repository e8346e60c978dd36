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

// Writes `bytes` to the temporary file "<file>.tmp", flushes it to disk, then renames it over
// the file. The file is `path` itself, or, when `path` is a symbolic link (as dotfile managers
// make), the file the chain of links finally names: the link stays and its target gets the new
// content. The temporary is created anew (a stale one is removed first) and never through a
// link. A failed write or rename leaves the file as it was and removes the temporary.
// Error: the operating system's text. Any thread.
Status replace_file_durably(const std::filesystem::path& path, std::string_view bytes,
                            std::optional<mode_t> mode = std::nullopt);

// The file a write to `path` should replace: `path` when it is not a symbolic link (or does
// not exist), else the end of its chain of links, each relative target read from its link's
// folder. Error: "Too many levels of symbolic links (os error 40)" for a loop, or the
// operating system's text when a link cannot be read. Any thread.
Result<std::filesystem::path> final_link_target(const std::filesystem::path& path);

// Flushes a folder's entries to disk, so that names made, renamed or removed in it last through a
// power cut. Error: the operating system's text. Any thread.
Status sync_folder(const std::filesystem::path& folder);

// Creates `path` for writing, failing when anything (a dangling link included) has that name,
// and never following a link. Result: the open descriptor, to close by the caller. `mode` is
// narrowed by the umask. Error: the operating system's text ("File exists (os error 17)").
// Any thread.
Result<int> create_exclusive(const std::filesystem::path& path, mode_t mode);

// Writes all of `bytes` to an open descriptor, retrying after interruptions. Error: the
// operating system's text. Any thread.
Status write_all_to(int fd, const void* bytes, size_t size);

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
