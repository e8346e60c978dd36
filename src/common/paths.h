// Path comparisons shared by the library and the settings. Paths are compared the way a user
// means them: "a//b", "a/./b" and "a/b/" all name a/b, without asking the disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tilora {

// Equality component by component of the paths as written: repeated separators, a trailing
// separator and interior "." steps are ignored; ".." and links are not resolved. Any thread.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder part of a path (the path without its last component), or none when the path has
// no last component ("/" or ""). A bare file name gives an empty path. Any thread.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// True when both paths name the same place on disk: canonical forms (links followed) when
// both resolve, else the paths as written, each compared component by component. Any thread.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `path` is an existing folder (links followed). Any thread.
bool is_existing_folder(const std::filesystem::path& path);

// True when the file system can report the attributes of `path` (links followed). Any thread.
bool attributes_readable(const std::filesystem::path& path);

// True when the bytes are valid UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace tilora
