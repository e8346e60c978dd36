/*
 * Installs an update package over an installed copy in two phases, with a journal between them so
 * that a stop at any point can be completed. install_package first completes any earlier stopped
 * install, then reads the gzip tar with libarchive and unpacks each expected file beside its
 * target through unpack_beside; a Staging owns those files and deletes them on any early return.
 * Once all are unpacked, write_journal puts the list of renames in place, Staging lets go of the
 * files, and the renames run with the executable last. finish_interrupted_install replays a
 * journal left behind, then removes stray unpacked files.
 */
#include "updater/package_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace tilora::updater {
namespace {

namespace fs = std::filesystem;

std::string errno_text(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + " : " + std::strerror(errno);
}

// A new file being unpacked beside the one it replaces; removed unless handed over.
struct StagedFile {
  fs::path temp;
  fs::path target;
  // Set only for files[0], the executable, so the partition before the journal moves it to the end
  // of the renames.
  bool executable_last = false;
};

class Staging {
 public:
  // Runs on each return from install_package before the journal exists, deleting every unpacked
  // file so a refused package leaves only the old files.
  ~Staging() {
    for (const StagedFile& f : files_) unlink(f.temp.c_str());
  }
  std::vector<StagedFile>& files() { return files_; }
  // Called once the journal lists the files: emptying the list keeps the destructor from deleting
  // files the next start may still have to rename.
  void release() { files_.clear(); }

 private:
  std::vector<StagedFile> files_;
};

Status write_all(int fd, const char* data, size_t size, const fs::path& path) {
  // write may store fewer bytes than asked; the loop moves past what was stored until all of it is
  // written.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(errno_text("écriture de", path));
    data += n;
    size -= static_cast<size_t>(n);
  }
  return ok_status();
}

// Unpacks the current entry's data beside `target` into a file only we created.
Result<fs::path> unpack_beside(archive* reader, const fs::path& target, mode_t mode, uint64_t max_bytes) {
  // The pattern's prefix is the same text as kUnpackedPrefix, so a file left by a stop is found by
  // remove_unpacked_leftovers; the target's own folder keeps the later rename within one
  // filesystem.
  std::string pattern = (target.parent_path() / ".tilora-update-XXXXXX").string();
  // mkostemp fills in the X's and creates the file exclusively, failing rather than opening one
  // that already exists.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return err(errno_text("création d'un fichier dans", target.parent_path()));
  const fs::path temp = pattern;
  auto fail = [&](std::string text) -> Result<fs::path> {
    close(fd);
    unlink(temp.c_str());
    return err(std::move(text));
  };
  uint64_t written = 0;
  char buffer[1 << 16];
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n < 0) return fail(std::string("paquet de mise à jour illisible : ") + archive_error_string(reader));
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    // Counted before writing, so an entry over max_bytes fails at the first piece past the cap,
    // whatever size its header claims.
    if (written > max_bytes) return fail("un fichier du paquet de mise à jour est trop grand");
    if (Status w = write_all(fd, buffer, static_cast<size_t>(n), temp); !w) return fail(w.error());
  }
  // The mode comes from the expected PackageFile, never from the archive entry.
  if (fchmod(fd, mode) != 0) return fail(errno_text("droits de", temp));
  // Flushed before any journal can name this file, so a committed rename never points at data not
  // yet on disk.
  if (fsync(fd) != 0) return fail(errno_text("écriture de", temp));
  if (close(fd) != 0) {
    unlink(temp.c_str());
    return err(errno_text("écriture de", temp));
  }
  return temp;
}

std::string entry_path(const char* name) {
  std::string path = name ? name : "";
  while (path.starts_with("./")) path.erase(0, 2);
  return path;
}

void sync_folder(const fs::path& folder) {
  // Syncing the folder makes the creations and renames in it durable; a folder that cannot be
  // opened is passed over silently.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

fs::path journal_path(const fs::path& root, const std::vector<PackageFile>& files) {
  // Needs a non-empty list; the journal sits in the folder of files[0], the executable.
  return (root / files[0].relative_path).parent_path() / kJournalName;
}

// The journal: one line per rename still to do, in order, "<target>\t<unpacked name>", the
// target relative to the root and the unpacked file's name in the target's folder.
Status write_journal(const fs::path& journal, const std::vector<StagedFile>& staged, const fs::path& root) {
  std::string text;
  for (const StagedFile& f : staged) {
    // A line reads, for instance, "bin/tilora\t.tilora-update-ab12cd".
    text += f.target.lexically_relative(root).string() + "\t" + f.temp.filename().string() + "\n";
  }
  // The journal's temporary name carries the unpacked prefix, so one abandoned before its rename
  // is swept up as a leftover.
  std::string pattern = (journal.parent_path() / (std::string(kUnpackedPrefix) + "XXXXXX")).string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return err(errno_text("création d'un fichier dans", journal.parent_path()));
  const fs::path temp = pattern;
  Status written = write_all(fd, text.data(), text.size(), temp);
  if (written && fsync(fd) != 0) written = err(errno_text("écriture de", temp));
  if (close(fd) != 0 && written) written = err(errno_text("écriture de", temp));
  // Each step runs only while none failed, so the first error is the one reported; rename replaces
  // any old journal at once, so a reader sees no journal or a complete one.
  if (written && rename(temp.c_str(), journal.c_str()) != 0) written = err(errno_text("écriture de", journal));
  if (!written) {
    unlink(temp.c_str());
    return written;
  }
  sync_folder(journal.parent_path());
  return ok_status();
}

// Reads a regular file of at most a few kilobytes without following a link.
Result<std::string> read_small_file(const fs::path& path) {
  // O_NOFOLLOW makes a symlink in the journal's place fail to open instead of being read through.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err(errno_text("lecture de", path));
  struct stat st {};
  std::string text;
  // Checked on the opened descriptor, so the file checked is the one read: only a regular file of
  // at most 16 KiB passes.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 16 * 1024) {
    close(fd);
    return err("le journal d'installation " + path.string() + " est illisible");
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return err(errno_text("lecture de", path));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// Removes every file named like an unpacked one from the copy's folders; a folder that cannot
// be read is left as it is.
void remove_unpacked_leftovers(const fs::path& root, const std::vector<PackageFile>& files) {
  std::vector<fs::path> folders;
  for (const PackageFile& f : files) {
    const fs::path folder = (root / f.relative_path).parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const fs::path& folder : folders) {
    std::error_code error;
    std::vector<fs::path> leftovers;
    // Names are gathered during the scan and removed after it, so the folder does not change while
    // iterated; an error ends that folder's scan, and names already gathered are still removed.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with(kUnpackedPrefix)) leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers) unlink(leftover.c_str());
    if (!leftovers.empty()) sync_folder(folder);
  }
}

}  // namespace

Result<fs::path> installed_root(const fs::path& executable, const std::string& relative_path) {
  const fs::path relative = fs::path(relative_path);
  // The root is what remains of the executable's path once its install-relative part is taken off.
  fs::path root = executable;
  // One parent step per component of the relative path: "/opt/tilora/bin/tilora" with "bin/tilora"
  // gives "/opt/tilora".
  for (auto part = relative.begin(); part != relative.end(); ++part) root = root.parent_path();
  // Rejoining must give back the executable: "/usr/tilora" with "bin/tilora" gives the root "/",
  // and "/bin/tilora" differs, so it is refused.
  if (root.empty() || root / relative != executable) {
    return err("Tilora ne tourne pas depuis une copie installée (" + executable.string() +
               ") : télécharge la nouvelle version depuis le site");
  }
  return root;
}

Result<InstalledCopy> find_installed_copy(const fs::path& executable, std::vector<PackageFile> files) {
  if (files.empty()) return err("aucun fichier à mettre à jour");
  auto root = installed_root(executable, files[0].relative_path);
  if (!root) return std::move(root).take_error();
  for (const PackageFile& file : files) {
    const fs::path path = *root / file.relative_path;
    struct stat st {};
    // lstat does not follow links, so a symlink in a file's place counts as missing.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return err("Tilora ne tourne pas depuis une copie installée (" + path.string() +
                 " manque) : télécharge la nouvelle version depuis le site");
    }
    // Renaming into a folder needs write and search rights on it; the file itself need not be
    // writable.
    if (access(path.parent_path().c_str(), W_OK | X_OK) != 0) {
      return err("Tilora ne peut pas remplacer ses fichiers dans " + path.parent_path().string() +
                 " : installe la nouvelle version depuis le site");
    }
  }
  return InstalledCopy{std::move(*root), std::move(files)};
}

Result<std::vector<JournalEntry>> parse_install_journal(std::string_view text, const std::vector<PackageFile>& files) {
  std::vector<JournalEntry> entries;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Each line must end with "\n", so text cut inside its last line is refused whole; an empty
    // text gives no entries.
    if (nl == std::string_view::npos) return err("journal incomplet");
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return err("ligne de journal illisible");
    // Split at the first tab; the rest of the line, any further tab included, is the unpacked
    // name.
    JournalEntry entry{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
    const bool known = std::any_of(files.begin(), files.end(),
                                   [&](const PackageFile& f) { return f.relative_path == entry.target; });
    // The prefix plus at least one character and no "/" keeps the name a file in the target's own
    // folder.
    const bool named_as_unpacked = entry.unpacked.starts_with(kUnpackedPrefix) &&
                                   entry.unpacked.size() > std::string_view(kUnpackedPrefix).size() &&
                                   entry.unpacked.find('/') == std::string::npos;
    if (!known || !named_as_unpacked) {
      return err("fichier inattendu dans le journal");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<bool> finish_interrupted_install(const fs::path& root, const std::vector<PackageFile>& files) {
  if (files.empty()) return false;
  const fs::path journal = journal_path(root, files);
  bool executable_replaced = false;
  struct stat st {};
  // Without a journal nothing had committed: only the leftover removal below runs, and the result
  // is false.
  if (lstat(journal.c_str(), &st) == 0) {
    auto text = read_small_file(journal);
    if (!text) return std::move(text).take_error();
    // Every line is checked before the first rename: a journal that names anything but the
    // copy's own files and their unpacked neighbours is not ours to follow.
    auto entries = parse_install_journal(*text, files);
    if (!entries) return err("le journal d'installation " + journal.string() + " : " + entries.error());
    std::vector<std::pair<fs::path, fs::path>> renames;
    for (const JournalEntry& e : *entries) {
      renames.emplace_back((root / e.target).parent_path() / e.unpacked, root / e.target);
    }
    for (const auto& [from, to] : renames) {
      // A missing unpacked file means its rename was already done before the stop, so a journal
      // can be replayed more than once.
      if (lstat(from.c_str(), &st) != 0) continue;  // renamed before the interruption
      if (!S_ISREG(st.st_mode)) return err("le fichier déballé " + from.string() + " n'est pas un fichier");
      if (rename(from.c_str(), to.c_str()) != 0) return err(errno_text("remplacement de", to));
      sync_folder(to.parent_path());
      if (to == root / files[0].relative_path) executable_replaced = true;
    }
    // Removed only after every listed rename, so a stop during the replay leaves the journal to be
    // replayed again.
    if (unlink(journal.c_str()) != 0) return err(errno_text("suppression de", journal));
    sync_folder(journal.parent_path());
  }
  remove_unpacked_leftovers(root, files);
  return executable_replaced;
}

Status install_package(int fd, const InstalledCopy& copy, uint64_t max_file_bytes) {
  // A stopped install of an earlier run is finished first, so that its journal and files never
  // mix with this one's.
  if (auto finished = finish_interrupted_install(copy.root, copy.files); !finished) {
    return std::move(finished).take_error();
  }
  // Rewound so the archive is read from the package's start, whatever was read through this
  // descriptor before.
  if (lseek(fd, 0, SEEK_SET) != 0) return err(std::string("lecture du paquet : ") + std::strerror(errno));
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  if (!reader) return err("libarchive ne démarre pas");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK) {
    return err(std::string("paquet de mise à jour illisible : ") + archive_error_string(reader.get()));
  }

  std::map<std::string, const PackageFile*> wanted;
  for (const PackageFile& f : copy.files) wanted.emplace(f.relative_path, &f);
  Staging staging;
  std::map<std::string, bool> seen;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) {
      return err(std::string("paquet de mise à jour illisible : ") + archive_error_string(reader.get()));
    }
    const std::string name = entry_path(archive_entry_pathname(entry));
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) continue;
    auto file = wanted.find(name);
    // An unexpected name, any entry that is not a regular file, or a hard link refuses the whole
    // package; Staging then deletes what was already unpacked.
    if (file == wanted.end() || type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      return err("le paquet de mise à jour contient un élément inattendu : " + name);
    }
    // The same path twice is refused rather than letting the second copy win.
    if (!seen.emplace(name, true).second) return err("le paquet de mise à jour contient deux fois " + name);
    const fs::path target = copy.root / name;
    auto temp = unpack_beside(reader.get(), target, file->second->mode, max_file_bytes);
    if (!temp) return std::move(temp).take_error();
    staging.files().push_back({*temp, target, name == copy.files[0].relative_path});
  }
  for (const PackageFile& f : copy.files) {
    if (!seen.contains(f.relative_path)) return err("le paquet de mise à jour ne contient pas " + f.relative_path);
  }

  // The executable goes last: until its rename the old program is what starts, and it finishes
  // the renames from the journal before anything else.
  std::vector<StagedFile>& staged = staging.files();
  // Keeps the other files in archive order and moves the executable to the end.
  std::stable_partition(staged.begin(), staged.end(), [](const StagedFile& f) { return !f.executable_last; });
  const fs::path journal = journal_path(copy.root, copy.files);
  if (Status committed = write_journal(journal, staged, copy.root); !committed) return committed;
  // Committed: the unpacked files now belong to the journal, whatever happens next.
  const std::vector<StagedFile> renames = staged;
  staging.release();
  for (const StagedFile& f : renames) {
    // After the journal, a failed rename leaves the journal and the remaining unpacked files for
    // finish_interrupted_install at the next start.
    if (rename(f.temp.c_str(), f.target.c_str()) != 0) {
      return err(errno_text("remplacement de", f.target) + " (l'installation sera terminée au prochain démarrage)");
    }
    sync_folder(f.target.parent_path());
  }
  if (unlink(journal.c_str()) != 0) return err(errno_text("suppression de", journal));
  sync_folder(journal.parent_path());
  return ok_status();
}

}  // namespace tilora::updater
