// The updater the gallery page drives: check the server's description for a newer release,
// download its package with progress into a private file and verify its minisign signature,
// then install it over the running copy. Every operation blocks: call them off the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/minisign.h"
#include "updater/package_install.h"

namespace tilora::updater {

struct UpdaterConfig {
  std::string endpoint;           // https address of the update description
  std::string public_key_base64;  // base64 of the minisign public-key file
  std::string current_version;    // the running program's version
  std::string platform = "linux-x86_64";
  std::optional<std::filesystem::path> ca_file;  // tests trust their own server only
  uint64_t max_description_bytes = 256 * 1024;
  uint64_t max_package_bytes = 512ull * 1024 * 1024;
  std::chrono::milliseconds download_stall{30'000};
  std::filesystem::path temp_root;  // the private download folder is made in it; empty = the system's
};

struct UpdateOffer {
  std::string version;
  std::string date;   // empty when the description gives none
  std::string notes;  // empty when the description gives none
  std::string url;
  std::string signature;  // base64 of the .minisig file
};

// The release a signature vouches for. The trusted comment, which the global signature covers,
// must read exactly "tilora <version>" with a semantic version: the description is not signed,
// so only this proves which release a package is. Any thread. Error: a French text.
Result<std::string> signed_release_version(std::string_view trusted_comment);

// The prefix of every private download folder, in the temporary folder: "<prefix><pid>-XXXXXX".
inline constexpr const char* kDownloadFolderPrefix = "tilora-update-";

// Any thread. Removes the download folders that `root` (empty = the system's temporary folder)
// holds from an earlier run of this user: those named after a process that no longer runs, or
// after this very process (a restart keeps the process id). Returns how many went.
int remove_stale_downloads(const std::filesystem::path& root = {});

// A downloaded package whose signature verified, with the release version that signature
// proves. It lives, readable by its owner only, in a private folder of its own, and is removed
// with this object.
class DownloadedPackage {
 public:
  DownloadedPackage(int fd, std::filesystem::path folder, std::filesystem::path file);
  ~DownloadedPackage();
  DownloadedPackage(const DownloadedPackage&) = delete;
  DownloadedPackage& operator=(const DownloadedPackage&) = delete;
  int fd() const { return fd_; }
  const std::filesystem::path& file() const { return file_; }
  const std::string& version() const { return version_; }
  void set_version(std::string version) { version_ = std::move(version); }

 private:
  int fd_;
  std::string version_;
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

// Progress of a download; every receiver may be empty. Called on the downloading thread.
struct DownloadProgress {
  std::function<void(std::optional<uint64_t> total)> on_start;
  std::function<void(uint64_t piece)> on_piece;
  std::function<void()> on_end;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // Off the main thread. An offer only for a version strictly newer than the running one that
  // the description provides a package for on this platform; none otherwise. `limit` bounds
  // the whole fetch. A package signature that does not prove the offered version (see
  // signed_release_version) makes the check fail.
  Result<std::optional<UpdateOffer>> check(std::chrono::milliseconds limit) const;

  // Off the main thread. Refuses at once, before any transfer, a signature whose trusted
  // comment does not prove exactly the offered version or whose version is not strictly newer
  // than the running one; then streams the package to a private file and verifies it. Any
  // failure removes the file.
  Result<std::unique_ptr<DownloadedPackage>> download(const UpdateOffer& offer, const DownloadProgress& progress) const;

  // Off the main thread. Installs a verified package over the given copy, once more only when
  // its proven version is strictly newer than the running one.
  Status install(const DownloadedPackage& package, const InstalledCopy& copy) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  Result<MinisignPublicKey> key_;
};

}  // namespace tilora::updater
