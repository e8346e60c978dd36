// Folder creation for the library and the captures folder.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tilora {

// Who may read what we create. The library's own folders and files hold screenshots, so they
// are the user's alone; the captures folder the user picked, and the captures in it, follow the
// user's umask like any file the user makes.
enum class FileAccess {
  owner_only,  // folders 0700, files 0600
  user_umask,  // folders 0777, files 0666, both narrowed by the umask
};

// Creates `dir` and every missing parent; a folder that already exists is success. Missing
// parents get the same access as `dir`. Existing folders keep their permissions.
// Error: the operating system's text, e.g. "File exists (os error 17)" when a file stands
// where the folder should be. Any thread.
Status ensure_dir(const std::filesystem::path& dir, FileAccess access = FileAccess::owner_only);

}  // namespace tilora
