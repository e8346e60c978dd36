/*
 * Keeps, for each folder that holds captures, the device, inode and mount point it had when last
 * seen, in a JSON file, so that a bare folder left at a share's mount point is not taken for the
 * folder itself. The parser and renderer convert between that file's text and FolderIdentity
 * values, while identity_now and is_mount_point read the live file system through stat.
 * CapturesFoldersMemory keeps the list under one mutex. load fills it from the file, remember and
 * keep_only change it and rewrite the file through save_locked, and away compares a folder's live
 * identity with the remembered one.
 */
#include "store/captures_folders_memory.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>

#include "common/durable_file.h"
#include "common/json.h"
#include "common/paths.h"

namespace tilora {
namespace {

// Each enumerator is both a bit position in the `seen` mask and an index into kFieldNames, so the
// two orders must match.
enum Field { kFolder, kDevice, kInode, kMount };
constexpr std::array<std::string_view, 4> kFieldNames = {"folder", "device", "inode", "mount"};

Result<FolderIdentity> identity_from_json(const json::Value& value) {
  if (!value.is_object()) return Error{json::invalid_type(value, "struct FolderIdentity")};
  FolderIdentity identity;
  // Bit i is set once kFieldNames[i] has been read; after "folder" and "inode", for example, the
  // mask is 0b101.
  uint32_t seen = 0;
  for (const json::Member& member : value.as_object()) {
    const auto known = std::find(kFieldNames.begin(), kFieldNames.end(), member.key);
    if (known == kFieldNames.end()) continue;
    const auto field = static_cast<Field>(known - kFieldNames.begin());
    const uint32_t bit = uint32_t{1} << field;
    // A known key that appears a second time fails the whole parse instead of overriding the first
    // value.
    if (seen & bit) return Error{json::duplicate_field(member.key)};
    seen |= bit;
    if (field == kFolder || field == kMount) {
      auto text = json::read_string(member.value, "path string");
      if (!text) return std::move(text).take_error();
      (field == kFolder ? identity.folder : identity.mount) = std::filesystem::path(std::move(*text));
    } else {
      auto n = json::read_u64(member.value);
      if (!n) return std::move(n).take_error();
      (field == kDevice ? identity.device : identity.inode) = *n;
    }
  }
  // All four fields are required, and the first missing one in kFieldNames order is the one
  // reported.
  for (size_t i = 0; i < kFieldNames.size(); ++i) {
    if (!(seen & (uint32_t{1} << i))) return Error{json::missing_field(kFieldNames[i])};
  }
  return identity;
}

bool is_root(const std::filesystem::path& path) { return path == path.root_path(); }

}  // namespace

// One malformed entry rejects the whole array, so a caller never gets a partial list.
Result<std::vector<FolderIdentity>> parse_folder_identities(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::move(document).take_error();
  if (!document->is_array()) return Error{json::invalid_type(*document, "a sequence")};
  std::vector<FolderIdentity> identities;
  for (const json::Value& item : document->as_array()) {
    auto identity = identity_from_json(item);
    if (!identity) return std::move(identity).take_error();
    identities.push_back(std::move(*identity));
  }
  return identities;
}

// A path the writer refuses fails the whole rendering, so no partial text is ever returned to be
// written.
Result<std::string> render_folder_identities(const std::vector<FolderIdentity>& identities) {
  std::string text;
  json::Writer out(text, json::Writer::Style::pretty);
  out.begin_array();
  for (const FolderIdentity& identity : identities) {
    out.begin_object();
    out.key("folder");
    TILORA_TRY(out.path(identity.folder));
    out.key("device");
    out.unsigned_integer(identity.device);
    out.key("inode");
    out.unsigned_integer(identity.inode);
    out.key("mount");
    TILORA_TRY(out.path(identity.mount));
    out.end_object();
  }
  out.end_array();
  return text;
}

std::optional<FolderIdentity> identity_now(const std::filesystem::path& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  // Up to the last folder still on the folder's device: its file system's mount point.
  std::filesystem::path mount = resolved;
  // Climbs while the parent is on the same device. For /mnt/share/caps on a share mounted at
  // /mnt/share, the climb stops at /mnt/share because /mnt has another st_dev. A parent that
  // cannot be stat'ed also stops it.
  while (!is_root(mount)) {
    struct stat above;
    if (::stat(mount.parent_path().c_str(), &above) != 0 || above.st_dev != st.st_dev) break;
    mount = mount.parent_path();
  }
  // The folder is stored as the caller wrote it, not resolved, because lookups match it against
  // callers' paths with same_components.
  return FolderIdentity{folder, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), mount};
}

bool is_mount_point(const std::filesystem::path& path) {
  struct stat st, above;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The root is a mount point without a device comparison, since its parent is itself.
  if (is_root(path)) return true;
  if (::stat(path.parent_path().c_str(), &above) != 0) return false;
  return st.st_dev != above.st_dev;
}

void CapturesFoldersMemory::load(std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
  known_.clear();
  // The library's own file, never a link.
  auto text = read_file(file_, FinalLink::refuse);
  // A missing or unreadable file leaves the memory empty, and so does a parse error, because
  // known_ was cleared above.
  if (!text) return;
  auto identities = parse_folder_identities(*text);
  if (identities) known_ = std::move(*identities);
}

bool CapturesFoldersMemory::away(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  const auto entry = std::find_if(known_.begin(), known_.end(),
                                  [&](const FolderIdentity& known) { return same_components(known.folder, folder); });
  // A folder that was never remembered never counts as away.
  if (entry == known_.end()) return false;
  struct stat st;
  // The same device and inode means the very folder that was remembered, so it is not away
  // whatever its mount point shows.
  if (::stat(folder.c_str(), &st) == 0 && st.st_dev == entry->device && st.st_ino == entry->inode) return false;
  // Another folder, or none, at that place: away only when the file system it was on is gone
  // from its mount point. A share mounted again under a new device number (FUSE, NFS), or a
  // folder deleted and made again on a file system that is there, is the same place.
  return !is_root(entry->mount) && !is_mount_point(entry->mount);
}

void CapturesFoldersMemory::remember(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  const auto entry = std::find_if(known_.begin(), known_.end(),
                                  [&](const FolderIdentity& known) { return same_components(known.folder, folder); });
  struct stat st;
  if (entry != known_.end() && ::stat(folder.c_str(), &st) == 0 && st.st_dev == entry->device &&
      st.st_ino == entry->inode) {
    return;  // the usual case, one stat per capture
  }
  auto now = identity_now(folder);
  if (!now) return;
  if (entry != known_.end()) {
    // Reached when stat failed or found another identity. If the fresh identity still equals the
    // stored one field by field, nothing is written.
    if (*entry == *now) return;
    *entry = std::move(*now);
  } else {
    known_.push_back(std::move(*now));
  }
  save_locked();
}

void CapturesFoldersMemory::keep_only(const std::vector<std::filesystem::path>& folders) {
  std::lock_guard lock(mutex_);
  const size_t before = known_.size();
  // Keeps only entries whose folder matches one of `folders` by components; an empty list forgets
  // everything.
  std::erase_if(known_, [&](const FolderIdentity& known) {
    return std::none_of(folders.begin(), folders.end(),
                        [&](const std::filesystem::path& f) { return same_components(known.folder, f); });
  });
  if (known_.size() != before) save_locked();
}

std::vector<FolderIdentity> CapturesFoldersMemory::known() {
  std::lock_guard lock(mutex_);
  return known_;
}

void CapturesFoldersMemory::save_locked() {
  // Before load sets file_, changes stay in memory only.
  if (file_.empty()) return;
  auto text = render_folder_identities(known_);
  // A path that cannot be rendered drops the write, but the in-memory list keeps the change.
  if (!text) return;
  (void)replace_file_durably(file_, *text, kPrivateFileMode);
}

}  // namespace tilora
