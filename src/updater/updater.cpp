#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updater/https_transfer.h"
#include "updater/update_description.h"
#include "updater/version_order.h"

namespace tilora::updater {
namespace {

namespace fs = std::filesystem;

// A folder only we can enter, for one download.
Result<fs::path> make_private_folder(const fs::path& root) {
  std::error_code error;
  const fs::path base = root.empty() ? fs::temp_directory_path(error) : root;
  if (error) return err("dossier temporaire introuvable : " + error.message());
  std::string pattern = (base / "tilora-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return err("création du dossier de téléchargement impossible : " + std::string(std::strerror(errno)));
  }
  return fs::path(pattern);
}

}  // namespace

DownloadedPackage::DownloadedPackage(int fd, fs::path folder, fs::path file)
    : fd_(fd), folder_(std::move(folder)), file_(std::move(file)) {}

DownloadedPackage::~DownloadedPackage() {
  if (fd_ >= 0) close(fd_);
  unlink(file_.c_str());
  rmdir(folder_.c_str());
}

Updater::Updater(UpdaterConfig config)
    : config_(std::move(config)), key_(parse_public_key_base64(config_.public_key_base64)) {}

Result<std::optional<UpdateOffer>> Updater::check(std::chrono::milliseconds limit) const {
  TransferLimits limits;
  limits.max_bytes = config_.max_description_bytes;
  limits.total = limit;
  limits.stall = limit;
  limits.connect = limit;
  limits.ca_file = config_.ca_file;
  auto text = https_get_text(config_.endpoint, limits);
  if (!text) return std::move(text).take_error();
  auto description = parse_update_description(*text);
  if (!description) return std::move(description).take_error();

  auto current = parse_semantic_version(config_.current_version);
  if (!current) return std::move(current).take_error();
  auto offered = parse_semantic_version(description->version);
  if (!offered) return std::move(offered).take_error();
  // Never a downgrade, even to an older release that was properly signed.
  if (compare_versions(*offered, *current) != std::strong_ordering::greater) return std::optional<UpdateOffer>();
  auto package = description->platforms.find(config_.platform);
  if (package == description->platforms.end()) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(UpdateOffer{description->version, description->pub_date, description->notes,
                                                package->second.url, package->second.signature});
}

Result<std::unique_ptr<DownloadedPackage>> Updater::download(const UpdateOffer& offer,
                                                             const DownloadProgress& progress) const {
  if (!key_) return err(key_.error());
  auto signature = parse_signature_base64(offer.signature);
  if (!signature) return std::move(signature).take_error();

  auto folder = make_private_folder(config_.temp_root);
  if (!folder) return std::move(folder).take_error();
  const fs::path file = *folder / "package.tar.gz";
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    rmdir(folder->c_str());
    return err("création du fichier de téléchargement impossible : " + std::string(std::strerror(errno)));
  }
  // From here on the package object owns the file: any early return removes it.
  auto package = std::make_unique<DownloadedPackage>(fd, *folder, file);

  TransferLimits limits;
  limits.max_bytes = config_.max_package_bytes;
  limits.stall = config_.download_stall;
  limits.ca_file = config_.ca_file;
  TransferSink sink;
  sink.on_start = [&](std::optional<uint64_t> total) {
    if (progress.on_start) progress.on_start(total);
  };
  sink.on_piece = [&](const char* data, size_t size) -> Status {
    size_t left = size;
    while (left > 0) {
      const ssize_t n = write(fd, data + (size - left), left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return err("écriture du téléchargement impossible : " + std::string(std::strerror(errno)));
      left -= static_cast<size_t>(n);
    }
    if (progress.on_piece) progress.on_piece(size);
    return ok_status();
  };
  if (Status got = https_get(offer.url, limits, sink); !got) return std::move(got).take_error();
  if (progress.on_end) progress.on_end();
  if (Status verified = verify_file(*key_, *signature, fd, config_.max_package_bytes); !verified) {
    return std::move(verified).take_error();
  }
  return package;
}

Status Updater::install(const DownloadedPackage& package, const InstalledCopy& copy) const {
  return install_package(package.fd(), copy, config_.max_package_bytes);
}

}  // namespace tilora::updater
