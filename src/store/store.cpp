#include "store/store.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include "common/durable_file.h"
#include "common/os_error.h"
#include "common/paths.h"
#include "common/user_dirs.h"
#include "store/captures_folder.h"
#include "store/dirs.h"

namespace tilora {
namespace {

// An unreadable list file would be overwritten by the next save of its list, losing the user's
// library for good: keep it aside under "<name>.bad-<local time>" beside it first, and say so
// once. `file` is what the save would replace: the end of a link, never the link.
void set_aside(const std::filesystem::path& file, const std::string& name, const std::string& why) {
  const time_t t = time(nullptr);
  struct tm local;
  localtime_r(&t, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::filesystem::path to =
      unique_destination(file.parent_path(), file.filename().native() + ".bad-" + stamp);
  if (::rename(file.c_str(), to.c_str()) == 0) {
    std::fprintf(stderr, "[tilora] %s illisible (%s) : mis de côté sous %s\n", name.c_str(), why.c_str(),
                 to.c_str());
  } else {
    std::fprintf(stderr, "[tilora] %s illisible (%s) ; mise de côté impossible : %s\n", name.c_str(), why.c_str(),
                 os_error_text(errno).c_str());
  }
}

// Reads one list file of the root. Missing: empty, silently. Unreadable: empty, set aside.
// A link at the list's name (a dotfile manager's) is read through, as its save writes through
// it: the file read is the one the save replaces.
template <class Record, class Parser>
std::vector<Record> read_list(const std::filesystem::path& root, const std::string& name, Parser parse) {
  const std::filesystem::path link = root / name;
  auto file = final_link_target(link);
  if (!file) {
    // A loop of links would fail every save as well: the link goes aside, the next save
    // writes a plain file.
    set_aside(link, name, file.error());
    return {};
  }
  struct stat st;
  if (::lstat(file->c_str(), &st) != 0) return {};
  // What a link leads to is the user's: only a regular file of the user's is ours to set
  // aside (and the save replaces only that). Anything else there (a folder, a FIFO, another
  // user's file) stays as it is, and the link goes aside: the next save writes a plain file.
  const bool ours = *file == link || (S_ISREG(st.st_mode) && st.st_uid == ::geteuid());
  const std::filesystem::path& aside = ours ? *file : link;
  // Only a regular file is read; anything else is as unreadable as broken JSON.
  auto text = read_file(*file, FinalLink::refuse);
  if (!text) {
    set_aside(aside, name, text.error());
    return {};
  }
  auto records = parse(*text);
  if (!records) {
    set_aside(aside, name, records.error());
    return {};
  }
  return std::move(*records);
}

}  // namespace

bool maybe_present(const std::filesystem::path& path) {
  if (attributes_readable(path)) return true;
  const auto folder = parent_folder(path);
  if (!folder) return true;
  return !is_existing_folder(*folder);
}

Store::Store(std::filesystem::path root, std::filesystem::path default_dir,
             std::optional<std::filesystem::path> configured_dir)
    : root_(std::move(root)), default_dir_(std::move(default_dir)), configured_dir_(std::move(configured_dir)) {}

Result<std::shared_ptr<Store>> Store::load(const std::optional<std::filesystem::path>& configured_dir) {
  return load_in(app_data_dir(), pictures_dir(), configured_dir);
}

Result<std::shared_ptr<Store>> Store::load_in(const Result<std::filesystem::path>& data_dir,
                                              const std::optional<std::filesystem::path>& pictures,
                                              const std::optional<std::filesystem::path>& configured_dir,
                                              MountSources mount_sources) {
  if (!data_dir) return Error{data_dir.error()};
  std::filesystem::path root = *data_dir / kLibraryFolderName;
  if (Status made = ensure_dir(root / "thumbs", FileAccess::owner_only); !made) {
    return Error{root.native() + ": " + made.error()};
  }

  std::vector<Capture> captures = read_list<Capture>(root, "index.json", parse_index);

  std::filesystem::path default_dir = pictures ? *pictures / "Tilora" : root;
  // A folder the settings file names but that cannot hold captures (edited by hand, or left
  // from an older version) counts as none rather than mixing captures into the library.
  std::optional<std::filesystem::path> configured;
  if (configured_dir && is_usable_captures_dir(*configured_dir, root) && !same_path(*configured_dir, default_dir)) {
    configured = configured_dir;
  }

  std::vector<Undeleted> undeleted = read_list<Undeleted>(root, "undeleted.json", parse_undeleted);

  auto store = std::make_shared<Store>(std::move(root), std::move(default_dir), std::move(configured));
  store->mounts_.set_sources(std::move(mount_sources));
  store->folders_.load(store->root_ / "folders.json");

  // Each folder that holds records, and whether any of their files is there: a folder where
  // one is, is the captures' own, and is remembered as it is now.
  std::map<std::filesystem::path, bool> folders;
  std::vector<bool> present(captures.size());
  for (size_t i = 0; i < captures.size(); ++i) {
    present[i] = attributes_readable(captures[i].path);
    const std::filesystem::path folder = parent_folder(captures[i].path).value_or(std::filesystem::path());
    folders[folder] = folders[folder] || present[i];
  }
  std::vector<std::filesystem::path> held;
  for (const auto& [folder, any_present] : folders) {
    held.push_back(folder);
    if (any_present && !folder.empty()) store->folders_.remember(folder);
  }
  if (auto folder = *store->configured_dir_.lock()) held.push_back(*folder);
  store->folders_.keep_only(held);

  // A folder that is there without the file: deleted by hand, unless the folder is not the one
  // that held the captures and the share it was on is away (or the bare mount point of an fstab
  // share not mounted now), where the file will be back with the share.
  std::map<std::filesystem::path, bool> offline_folders;
  std::vector<Capture> kept;
  kept.reserve(captures.size());
  for (size_t i = 0; i < captures.size(); ++i) {
    if (!present[i] && !maybe_present(captures[i].path)) {
      const std::filesystem::path folder = parent_folder(captures[i].path).value_or(std::filesystem::path());
      auto [it, inserted] = offline_folders.try_emplace(folder, false);
      if (inserted) it->second = store->folders_.away(folder) || store->mounts_.unmounted(folder);
      if (!it->second) continue;
    }
    kept.push_back(std::move(captures[i]));
  }
  *store->captures_.lock() = std::move(kept);
  *store->undeleted_.lock() = std::move(undeleted);
  // Seen now, the folder's mount is known should the share go away later in this run.
  if (auto folder = *store->configured_dir_.lock()) (void)store->mounts_.unmounted(*folder);
  return store;
}

std::optional<Capture> Store::get(std::string_view id) {
  auto captures = captures_.lock();
  for (const Capture& capture : *captures) {
    if (capture.id == id) return capture;
  }
  return std::nullopt;
}

std::vector<Capture> Store::list() {
  std::vector<Capture> copies;
  {
    auto captures = captures_.lock();
    copies = *captures;
  }
  // Sort an index permutation rather than the records themselves: one move per record
  // instead of a move per comparison step.
  std::vector<uint32_t> order(copies.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&copies](uint32_t a, uint32_t b) { return copies[a].created > copies[b].created; });
  std::vector<Capture> sorted;
  sorted.reserve(copies.size());
  for (uint32_t i : order) sorted.push_back(std::move(copies[i]));
  return sorted;
}

uint64_t Store::count() { return captures_.lock()->size(); }

Status Store::save_index(const std::vector<Capture>& captures) const {
  auto text = render_index(captures);
  if (!text) return std::move(text).take_error();
  return replace_file_durably(root_ / "index.json", *text, kPrivateFileMode);
}

void Store::save_undeleted(const std::vector<Undeleted>& entries) const {
  auto text = render_undeleted(entries);
  if (!text) return;
  (void)replace_file_durably(root_ / "undeleted.json", *text, kPrivateFileMode);
}

}  // namespace tilora
