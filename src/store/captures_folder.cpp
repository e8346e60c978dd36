#include "store/captures_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "common/os_error.h"
#include "common/paths.h"
#include "store/dirs.h"
#include "store/store.h"

namespace tilora {
namespace {

// Copies the bytes and the permission bits of `source` into `destination`, which is created
// here and must not exist (a dangling link there counts as existing). Neither name is followed
// if it is a link. A source that is not a regular file is refused before anything is created.
// `created` tells whether the destination was made, so that a failed copy can remove it.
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

// Whether two names are one directory entry (one folder reached by two paths, a bind mount,
// and the same file name in it): removing one would remove the other.
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.filename() != b.filename()) return false;
  struct stat da, db;
  if (::stat(a.parent_path().c_str(), &da) != 0 || ::stat(b.parent_path().c_str(), &db) != 0) return false;
  return da.st_dev == db.st_dev && da.st_ino == db.st_ino;
}

// Whether `candidate` is another name of the file `source` (a link that an interrupted move
// left): neither is followed if it is a link.
bool same_file(const std::filesystem::path& candidate, const std::filesystem::path& source) {
  struct stat sc, ss;
  if (::lstat(candidate.c_str(), &sc) != 0 || ::lstat(source.c_str(), &ss) != 0) return false;
  return S_ISREG(sc.st_mode) && sc.st_dev == ss.st_dev && sc.st_ino == ss.st_ino;
}

// Gives the file `source` a second name in `folder`: `name`, or the first free name of
// unique_destination's sequence. A hard link where the volume allows one, else a copy into a
// file created exclusively (a failed copy is removed). A name that already is a link to the
// same file (left by a move that was killed) is taken as it is. None when the file cannot be
// placed; the source is never touched.
std::optional<std::filesystem::path> place_second_name(const std::filesystem::path& source,
                                                       const std::filesystem::path& folder, std::string_view name) {
  for (uint64_t n = 1;; ++n) {
    std::filesystem::path candidate = numbered_name(folder, name, n);
    if (name_taken(candidate)) {
      if (same_file(candidate, source)) return candidate;
      continue;
    }
    if (::link(source.c_str(), candidate.c_str()) == 0) return candidate;
    if (errno == EEXIST) continue;  // taken since the test: the next name
    if (errno == ENOENT) return std::nullopt;
    bool created = false;
    Status copied = copy_contents(source, candidate, created);
    if (copied) return candidate;
    if (created) ::unlink(candidate.c_str());
    if (!created && copied.error() == os_error_text(EEXIST)) continue;
    return std::nullopt;
  }
}

}  // namespace

RecordsMove relocate_captures(Store& store, std::vector<Capture>& captures,
                              const std::function<bool(const Capture&)>& selected,
                              const std::filesystem::path& target, bool save_when_none) {
  // A process killed at any moment must leave every record naming a file that exists: each
  // file first gets its new name as well, then the index naming the new places replaces the
  // old one in a single rename, and only then do the old names go.
  struct Placed {
    size_t record;
    std::filesystem::path source;
    std::filesystem::path destination;
  };
  std::vector<Placed> placed;
  for (size_t i = 0; i < captures.size(); ++i) {
    const Capture& capture = captures[i];
    if (!selected(capture)) continue;
    auto destination = place_second_name(capture.path, target, capture.path.filename().native());
    if (destination) placed.push_back({i, capture.path, std::move(*destination)});
  }
  RecordsMove result;
  if (placed.empty() && !save_when_none) return result;
  for (const Placed& p : placed) captures[p.record].path = p.destination;
  result.saved = store.save_index(captures);
  if (!result.saved) {
    // The index on disk still names the old places: the records go back to them and the new
    // names are dropped, so everything stays where it was.
    for (const Placed& p : placed) {
      captures[p.record].path = p.source;
      if (!same_entry(p.source, p.destination)) ::unlink(p.destination.c_str());
    }
    return result;
  }
  for (const Placed& p : placed) {
    // A source that resists (held by another program) stays behind without a record.
    if (!same_entry(p.source, p.destination)) ::unlink(p.source.c_str());
  }
  result.moved = placed.size();
  return result;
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

MoveOutcome move_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // A plain rename would silently replace whatever took the name since it was chosen, a link
  // planted by another user of a shared folder included.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return {errno_error(), false, true};
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without an exclusive rename (some network and FUSE ones): a hard link
    // never replaces either.
    if (::link(source.c_str(), destination.c_str()) == 0) {
      if (::unlink(source.c_str()) != 0) return {errno_error(), true};
      return {};
    }
    if (errno == EEXIST) return {errno_error(), false, true};
  }
  bool created = false;
  if (Status copied = copy_contents(source, destination, created); !copied) {
    // A half-written copy would take the name and look like a capture: remove what we made.
    if (created) ::unlink(destination.c_str());
    const bool taken = !created && copied.error() == os_error_text(EEXIST);
    return {std::move(copied), false, taken};
  }
  if (::unlink(source.c_str()) != 0) return {errno_error(), true};
  return {};
}

MovedInto move_into_folder(const std::filesystem::path& source, const std::filesystem::path& folder,
                           std::string_view name) {
  for (uint64_t n = 1;; ++n) {
    std::filesystem::path candidate = numbered_name(folder, name, n);
    if (name_taken(candidate)) continue;
    MoveOutcome outcome = move_file(source, candidate);
    // Taken between the test and the move: the next name, as if it had been taken before.
    if (outcome.name_taken) continue;
    return {std::move(outcome), std::move(candidate)};
  }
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
  // A failed index save moves nothing: the records and files stay pending for the next call.
  return relocate_captures(
             *this, *captures, [&](const Capture& capture) { return in_folder(capture.path, pending); }, target,
             /*save_when_none=*/false)
      .moved;
}

RecordsMove Store::move_captures(const std::filesystem::path& old_folder, const std::filesystem::path& target) {
  auto captures = captures_.lock();
  return relocate_captures(
      *this, *captures,
      [&](const Capture& capture) {
        auto folder = parent_folder(capture.path);
        return folder && !folder->empty() && same_path(*folder, old_folder);
      },
      target, /*save_when_none=*/true);
}

}  // namespace tilora
