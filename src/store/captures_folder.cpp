#include "store/captures_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "common/durable_file.h"
#include "common/os_error.h"
#include "common/paths.h"
#include "store/dirs.h"
#include "store/move_journal.h"
#include "store/store.h"

namespace tilora {
namespace {

// Copies the bytes and the permission bits of `source` into `destination`, which is created
// here and must not exist (a dangling link there counts as existing), and flushes the copy to
// disk. Neither name is followed if it is a link. A source that is not a regular file is refused
// before anything is created. `created` tells whether the destination was made, so that a
// failed copy can remove it.
Status copy_contents(const std::filesystem::path& source, const std::filesystem::path& destination,
                     bool& created) {
  created = false;
  const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno_error();
  struct stat st;
  if (::fstat(in, &st) != 0) {
    Error error = errno_error();
    ::close(in);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return Error{"the source path is neither a regular file nor a symlink to a regular file"};
  }
  const int out =
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    Error error = errno_error();
    ::close(in);
    return error;
  }
  created = true;
  Status status;
  static constexpr size_t kChunk = size_t{1} << 17;
  std::string buffer(kChunk, '\0');
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), kChunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      status = errno_error();
      break;
    }
    const char* p = buffer.data();
    while (n > 0) {
      const ssize_t written = ::write(out, p, static_cast<size_t>(n));
      if (written < 0) {
        if (errno == EINTR) continue;
        status = errno_error();
        break;
      }
      p += written;
      n -= written;
    }
    if (!status) break;
  }
  if (status && ::fchmod(out, st.st_mode & 07777) != 0) status = errno_error();
  if (status && ::fsync(out) != 0) status = errno_error();
  if (::close(out) != 0 && status) status = errno_error();
  ::close(in);
  return status;
}

bool in_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto parent = parent_folder(path);
  return parent && same_components(*parent, folder);
}

// True when `path` is `folder` or lies inside it, both taken as written.
bool lexically_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// As lexically_inside, and also once links and dot segments are resolved.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (lexically_inside(path, folder)) return true;
  std::error_code e1, e2;
  const std::filesystem::path resolved_path = std::filesystem::weakly_canonical(path, e1);
  const std::filesystem::path resolved_folder = std::filesystem::weakly_canonical(folder, e2);
  return !e1 && !e2 && lexically_inside(resolved_path, resolved_folder);
}

std::filesystem::path numbered_name(const std::filesystem::path& folder, std::string_view name, uint64_t n) {
  if (n < 2) return folder / name;
  const std::filesystem::path as_path(name);
  return folder / (as_path.stem().native() + "-" + std::to_string(n) + as_path.extension().native());
}

// The name itself is asked, not what a link there names: a dangling link takes the name too.
bool name_taken(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Gives the file `from` the name `to` by way of `temp`: a hard link where the volume allows one,
// else a copy flushed to disk; the final name is taken only whole, by a rename that never
// replaces anything. Nothing is left at `temp`. False when `to` was not made.
bool place(const std::filesystem::path& from, const std::filesystem::path& temp, const std::filesystem::path& to) {
  if (::link(from.c_str(), temp.c_str()) != 0) {
    if (errno == ENOENT || errno == EEXIST) return false;
    bool created = false;
    if (!copy_contents(from, temp, created)) {
      if (created) ::unlink(temp.c_str());
      return false;
    }
  }
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // A file system without an exclusive rename (some network and FUSE ones): a hard link never
  // replaces either.
  if ((errno == EINVAL || errno == ENOSYS) && ::link(temp.c_str(), to.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  ::unlink(temp.c_str());
  return false;
}

std::string random_tag() {
  std::random_device device;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

}  // namespace

RecordsMove Store::relocate(std::vector<Capture>& captures, const std::function<bool(const Capture&)>& selected,
                            const std::filesystem::path& target, bool save_when_none,
                            const std::optional<std::optional<std::filesystem::path>>& settings_folder) {
  RecordsMove result;
  if (!settle_earlier_move(captures)) return result;

  MoveJournal journal;
  journal.target = target;
  journal.tag = random_tag();
  if (settings_folder) {
    journal.names_settings_folder = true;
    journal.settings_folder = *settings_folder;
  }
  std::vector<size_t> records;  // the record of each entry
  std::set<std::filesystem::path> planned;
  for (size_t i = 0; i < captures.size(); ++i) {
    const Capture& capture = captures[i];
    if (!selected(capture)) continue;
    const std::string name = capture.path.filename().native();
    for (uint64_t n = 1;; ++n) {
      std::filesystem::path candidate = numbered_name(target, name, n);
      if (name_taken(candidate) || planned.contains(candidate)) continue;
      planned.insert(candidate);
      journal.entries.push_back({capture.path, std::move(candidate)});
      records.push_back(i);
      break;
    }
  }
  if (journal.entries.empty()) {
    if (save_when_none) result.saved = save_index(captures);
    return result;
  }
  if (result.saved = write_move_journal(root_, journal); !result.saved) return result;

  std::vector<size_t> placed;
  for (size_t e = 0; e < journal.entries.size(); ++e) {
    if (place(journal.entries[e].from, journal.temp_of(e), journal.entries[e].to)) placed.push_back(e);
  }
  // The new names are on disk before the index names them, and the index before the old names go.
  result.saved = sync_folder(target);
  if (result.saved && (!placed.empty() || save_when_none)) {
    for (size_t e : placed) captures[records[e]].path = journal.entries[e].to;
    result.saved = save_index(captures);
    if (!result.saved) {
      for (size_t e : placed) captures[records[e]].path = journal.entries[e].from;
    } else {
      result.moved = placed.size();
      // Until the new index is surely on disk, the old names stay: the journal settles them
      // later, from whichever index a start finds.
      if (!sync_folder(index_folder())) return result;
    }
  }
  const bool settled = settle_move(journal, captures, CopiesKnown::trusted, folder_reachable());
  if (settled && (!journal.names_settings_folder || result.moved == 0)) remove_move_journal(root_);
  return result;
}

bool Store::settle_earlier_move(const std::vector<Capture>& captures) {
  auto journal = read_move_journal(root_);
  if (!journal) {
    // Unreadable: nothing can be settled from it, and it must not block every later move.
    set_aside_move_journal(root_, journal.error());
    return true;
  }
  if (!*journal) return true;
  // A move of the captures folder waits for the settings to name it (finish_settings_move).
  if ((*journal)->names_settings_folder) return false;
  if (!settle_move(**journal, captures, CopiesKnown::compared, folder_reachable())) return false;
  remove_move_journal(root_);
  return true;
}

void Store::finish_settings_move() {
  auto captures = captures_.lock();
  auto journal = read_move_journal(root_);
  if (!journal || !*journal || !(*journal)->names_settings_folder) return;
  MoveJournal& left = **journal;
  if (settle_move(left, *captures, CopiesKnown::trusted, folder_reachable())) {
    remove_move_journal(root_);
    return;
  }
  left.names_settings_folder = false;
  left.settings_folder.reset();
  (void)write_move_journal(root_, left);
}

FolderReachable Store::folder_reachable() {
  return [this](const std::filesystem::path& folder) {
    return is_existing_folder(folder) && !mounts_.unmounted(folder) && !folders_.away(folder);
  };
}

std::filesystem::path Store::index_folder() const {
  auto file = final_link_target(root_ / "index.json");
  return file ? file->parent_path() : root_;
}

std::filesystem::path unique_destination(const std::filesystem::path& folder, std::string_view name) {
  for (uint64_t n = 1;; ++n) {
    std::filesystem::path candidate = numbered_name(folder, name, n);
    if (!name_taken(candidate)) return candidate;
  }
}

bool is_usable_captures_dir(const std::filesystem::path& dir, const std::filesystem::path& library_root) {
  if (!dir.is_absolute()) return false;
  for (const char* own : {"thumbs", "originals", "pending"}) {
    if (inside(dir, library_root / own)) return false;
  }
  return true;
}

std::filesystem::path Store::capture_dir() {
  auto configured = configured_dir_.lock();
  if (!*configured) return default_dir_;
  // The user's own folder follows the user's umask; the pending folder is the library's. On a
  // share that is away, the folder would be made on the bare mount point: unavailable.
  if (!mounts_.unmounted(**configured) && !folders_.away(**configured) &&
      ensure_dir(**configured, FileAccess::user_umask)) {
    folders_.remember(**configured);
    return **configured;
  }
  (void)ensure_dir(pending_dir(), FileAccess::owner_only);
  return pending_dir();
}

std::filesystem::path Store::capture_dir_made() {
  std::filesystem::path folder = capture_dir();
  (void)ensure_dir(folder, FileAccess::user_umask);
  return folder;
}

std::filesystem::path Store::current_captures_dir() {
  auto configured = configured_dir_.lock();
  return *configured ? **configured : default_dir_;
}

uint64_t Store::pending_count() {
  const std::filesystem::path pending = pending_dir();
  auto captures = captures_.lock();
  uint64_t count = 0;
  for (const Capture& capture : *captures) count += in_folder(capture.path, pending) ? 1 : 0;
  return count;
}

uint64_t Store::flush_pending() {
  if (pending_count() == 0) return 0;
  const std::filesystem::path target = capture_dir();
  const std::filesystem::path pending = pending_dir();
  if (same_components(target, pending)) return 0;

  auto captures = captures_.lock();
  // A failed write moves nothing: the records and files stay pending for the next call.
  return relocate(
             *captures, [&](const Capture& capture) { return in_folder(capture.path, pending); }, target,
             /*save_when_none=*/false, std::nullopt)
      .moved;
}

RecordsMove Store::move_captures(const std::filesystem::path& old_folder, const std::filesystem::path& target,
                                 const std::optional<std::filesystem::path>& settings_folder) {
  auto captures = captures_.lock();
  return relocate(
      *captures,
      [&](const Capture& capture) {
        auto folder = parent_folder(capture.path);
        return folder && !folder->empty() && same_path(*folder, old_folder);
      },
      target, /*save_when_none=*/true, settings_folder);
}

}  // namespace tilora
