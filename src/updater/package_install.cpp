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
  bool executable_last = false;
};

class Staging {
 public:
  ~Staging() {
    for (const StagedFile& f : files_) unlink(f.temp.c_str());
  }
  std::vector<StagedFile>& files() { return files_; }
  void release() { files_.clear(); }

 private:
  std::vector<StagedFile> files_;
};

Status write_all(int fd, const char* data, size_t size, const fs::path& path) {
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
  std::string pattern = (target.parent_path() / ".tilora-update-XXXXXX").string();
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
    if (written > max_bytes) return fail("un fichier du paquet de mise à jour est trop grand");
    if (Status w = write_all(fd, buffer, static_cast<size_t>(n), temp); !w) return fail(w.error());
  }
  if (fchmod(fd, mode) != 0) return fail(errno_text("droits de", temp));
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
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

Result<InstalledCopy> find_installed_copy(const fs::path& executable, std::vector<PackageFile> files) {
  if (files.empty()) return err("aucun fichier à mettre à jour");
  const fs::path relative = fs::path(files[0].relative_path);
  // The root is what remains of the executable's path once its install-relative part is taken off.
  fs::path root = executable;
  for (auto part = relative.begin(); part != relative.end(); ++part) root = root.parent_path();
  if (root.empty() || root / relative != executable) {
    return err("Tilora ne tourne pas depuis une copie installée (" + executable.string() +
               ") : télécharge la nouvelle version depuis le site");
  }
  for (const PackageFile& file : files) {
    const fs::path path = root / file.relative_path;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return err("Tilora ne tourne pas depuis une copie installée (" + path.string() +
                 " manque) : télécharge la nouvelle version depuis le site");
    }
    if (access(path.parent_path().c_str(), W_OK | X_OK) != 0) {
      return err("Tilora ne peut pas remplacer ses fichiers dans " + path.parent_path().string() +
                 " : installe la nouvelle version depuis le site");
    }
  }
  return InstalledCopy{std::move(root), std::move(files)};
}

Status install_package(int fd, const InstalledCopy& copy, uint64_t max_file_bytes) {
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
    if (file == wanted.end() || type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      return err("le paquet de mise à jour contient un élément inattendu : " + name);
    }
    if (!seen.emplace(name, true).second) return err("le paquet de mise à jour contient deux fois " + name);
    const fs::path target = copy.root / name;
    auto temp = unpack_beside(reader.get(), target, file->second->mode, max_file_bytes);
    if (!temp) return std::move(temp).take_error();
    staging.files().push_back({*temp, target, name == copy.files[0].relative_path});
  }
  for (const PackageFile& f : copy.files) {
    if (!seen.contains(f.relative_path)) return err("le paquet de mise à jour ne contient pas " + f.relative_path);
  }

  // The executable goes last, so an interrupted install still starts the old program.
  std::vector<StagedFile>& staged = staging.files();
  std::stable_partition(staged.begin(), staged.end(), [](const StagedFile& f) { return !f.executable_last; });
  for (size_t i = 0; i < staged.size(); ++i) {
    if (rename(staged[i].temp.c_str(), staged[i].target.c_str()) != 0) {
      const std::string text = errno_text("remplacement de", staged[i].target);
      // Those already renamed are in place; only the rest is left to remove.
      staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i));
      return err(text);
    }
    sync_folder(staged[i].target.parent_path());
  }
  staging.release();
  return ok_status();
}

}  // namespace tilora::updater
