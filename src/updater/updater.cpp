/*
 * Checks the server's update description for a release newer than the running one, downloads that
 * release's package, verifies it, and installs it. check fetches the description over HTTPS within
 * one time limit, parses it and compares versions. It picks this platform's package and requires
 * that the package signature's trusted comment names exactly the offered version. download repeats
 * that proof before any transfer, streams the body into a new file inside a folder made by
 * mkdtemp, then verifies the whole file against the signature. The resulting DownloadedPackage
 * owns the descriptor, the file and the folder; install proves the version once more before
 * handing its descriptor to install_package.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <signal.h>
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

// The trusted comment must start with exactly this text, lower case with one space; for example
// "tilora 0.2.0" leaves "0.2.0".
constexpr std::string_view kCommentPrefix = "tilora ";

// An empty root means the system's temporary folder; any other root is returned as given, without
// checking that it exists.
Result<fs::path> download_root(const fs::path& root) {
  if (!root.empty()) return root;
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) return err("dossier temporaire introuvable : " + error.message());
  return base;
}

// A folder only we can enter, for one download, named after this process so that a later
// start can tell a stale one from a live one.
Result<fs::path> make_private_folder(const fs::path& root) {
  auto base = download_root(root);
  if (!base) return std::move(base).take_error();
  // With pid 4242 the pattern is "<base>/tilora-update-4242-XXXXXX". mkdtemp replaces the six X's
  // in place, so afterwards pattern holds the real name, and it creates the folder with mode 0700.
  std::string pattern =
      (*base / (std::string(kDownloadFolderPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return err("création du dossier de téléchargement impossible : " + std::string(std::strerror(errno)));
  }
  return fs::path(pattern);
}

// Both texts must parse. An equal or older version is an error; with current "0.2.0", both "0.2.0"
// and "0.2.0-beta.1" are refused.
Status strictly_newer(const std::string& version, const std::string& current_version) {
  auto current = parse_semantic_version(current_version);
  if (!current) return std::move(current).take_error();
  auto proven = parse_semantic_version(version);
  if (!proven) return std::move(proven).take_error();
  if (compare_versions(*proven, *current) != std::strong_ordering::greater) {
    return err("le paquet signé est celui de la version " + version + ", qui n'est pas plus récente que " +
               current_version);
  }
  return ok_status();
}

// The signature's own word on its release, checked against the description's offer.
Status signature_proves(const MinisignPublicKey& key, const MinisignSignature& signature,
                        const std::string& offered, const std::string& current_version) {
  // The comment is checked against the key first, so the version read from it is one the key
  // vouches for.
  if (Status comment = verify_trusted_comment(key, signature); !comment) return comment;
  auto proven = signed_release_version(signature.trusted_comment);
  if (!proven) return std::move(proven).take_error();
  // This is a text comparison, not a precedence one: "0.2.0+b1" against an offered "0.2.0" is
  // refused even though the two have equal precedence.
  if (*proven != offered) {
    return err("le paquet signé est celui de la version " + *proven + ", pas de la version " + offered +
               " annoncée");
  }
  return strictly_newer(*proven, current_version);
}

// A process id from a download folder's name; 0 when the name is not one of ours.
pid_t owner_of(const std::string& name) {
  // For "tilora-update-4242-a1B2c3", rest is "4242-a1B2c3", dash is 4 and the result is 4242.
  if (!name.starts_with(kDownloadFolderPrefix)) return 0;
  const std::string rest = name.substr(std::string_view(kDownloadFolderPrefix).size());
  const size_t dash = rest.find('-');
  // An empty number, a missing dash or more than nine digits gives 0. Nine digits keep pid * 10
  // below 2^31, so the loop cannot overflow.
  if (dash == 0 || dash == std::string::npos || dash > 9) return 0;
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

}  // namespace

// The returned text is the suffix unchanged, build part included. "Tilora 0.2.0", "tilora v0.2.0"
// and "tilora  0.2.0" are all refused.
Result<std::string> signed_release_version(std::string_view comment) {
  if (!comment.starts_with(kCommentPrefix)) {
    return err("la signature du paquet ne dit pas quelle version de Tilora il contient");
  }
  const std::string version(comment.substr(kCommentPrefix.size()));
  if (auto parsed = parse_semantic_version(version); !parsed) {
    return err("la signature du paquet ne dit pas quelle version de Tilora il contient : " + parsed.error());
  }
  return version;
}

// Returns 0 when the root cannot be resolved. Iteration stops at the first directory error and
// returns the count reached so far.
int remove_stale_downloads(const fs::path& root) {
  auto base = download_root(root);
  if (!base) return 0;
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(*base, error), end; !error && it != end; it.increment(error)) {
    const pid_t owner = owner_of(it->path().filename().string());
    if (owner == 0) continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link named like one of our folders is skipped
    // rather than having its target removed. Only directories owned by the effective user qualify.
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    // kill with signal 0 only probes. Success, or any error but ESRCH (such as EPERM), means a
    // process with that id exists, so its folder is kept. Folders named after this process are
    // removed too, so call this before this process starts a download.
    if (owner != getpid() && (kill(owner, 0) == 0 || errno != ESRCH)) continue;
    std::error_code gone;
    // A folder counts only when remove_all removed something and reported no error; a partly
    // removed folder is not counted.
    if (fs::remove_all(it->path(), gone) > 0 && !gone) ++removed;
  }
  return removed;
}

DownloadedPackage::DownloadedPackage(int fd, fs::path folder, fs::path file)
    : fd_(fd), folder_(std::move(folder)), file_(std::move(file)) {}

// The file is unlinked before rmdir, which succeeds only on an empty folder. Failures of all three
// calls are ignored.
DownloadedPackage::~DownloadedPackage() {
  if (fd_ >= 0) close(fd_);
  unlink(file_.c_str());
  rmdir(folder_.c_str());
}

// key_ is declared after config_, so it parses the key from the stored config. A bad key is kept
// as an error and reported only when check reaches a package, or when download starts.
Updater::Updater(UpdaterConfig config)
    : config_(std::move(config)), key_(parse_public_key_base64(config_.public_key_base64)) {}

Result<std::optional<UpdateOffer>> Updater::check(std::chrono::milliseconds limit) const {
  // The single limit bounds the whole transfer, a stall and the connection alike.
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
  // An older, equal or unparsable-free-but-not-newer offer yields an empty optional rather than an
  // error; so does a description with no package for this platform.
  if (compare_versions(*offered, *current) != std::strong_ordering::greater) return std::optional<UpdateOffer>();
  auto package = description->platforms.find(config_.platform);
  if (package == description->platforms.end()) return std::optional<UpdateOffer>();
  // The description is not signed: an offer stands only when the package's signature names the
  // same release, so a properly signed old package never passes for a new one.
  if (!key_) return err(key_.error());
  // Unlike a missing package, a malformed or unproven signature makes the whole check fail.
  auto signature = parse_signature_base64(package->second.signature);
  if (!signature) return std::move(signature).take_error();
  if (Status proven = signature_proves(*key_, *signature, description->version, config_.current_version); !proven) {
    return std::move(proven).take_error();
  }
  // The offer keeps the base64 signature so that download can repeat the proof from the offer's
  // own fields.
  return std::optional<UpdateOffer>(UpdateOffer{description->version, description->pub_date, description->notes,
                                                package->second.url, package->second.signature});
}

Result<std::unique_ptr<DownloadedPackage>> Updater::download(const UpdateOffer& offer,
                                                             const DownloadProgress& progress) const {
  // The proof is rebuilt from the offer alone, so download does not rely on check having run or on
  // the offer coming from it.
  if (!key_) return err(key_.error());
  auto signature = parse_signature_base64(offer.signature);
  if (!signature) return std::move(signature).take_error();
  if (Status proven = signature_proves(*key_, *signature, offer.version, config_.current_version); !proven) {
    return std::move(proven).take_error();
  }

  auto folder = make_private_folder(config_.temp_root);
  if (!folder) return std::move(folder).take_error();
  const fs::path file = *folder / "package.tar.gz";
  // O_EXCL together with O_NOFOLLOW makes the open fail if the name already exists or is a
  // symbolic link. Mode 0600 leaves the file readable by its owner only.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No package object owns the folder yet, so it is removed by hand here.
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
  // Both receivers capture progress and fd by reference.
  sink.on_start = [&](std::optional<uint64_t> total) {
    if (progress.on_start) progress.on_start(total);
  };
  // The loop retries on EINTR and after partial writes. on_piece receives the full piece size only
  // once every byte of the piece is written.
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
  // The signature is checked over the descriptor's content, bounded by max_package_bytes. If this
  // fails, the early return destroys the package and so removes the file.
  if (Status verified = verify_file(*key_, *signature, fd, config_.max_package_bytes); !verified) {
    return std::move(verified).take_error();
  }
  package->set_version(offer.version);
  // The version is stored only after verify_file succeeded, so version() is always the proven one.
  return package;
}

Status Updater::install(const DownloadedPackage& package, const InstalledCopy& copy) const {
  // With current "0.2.0", a package proven as "0.2.0" is refused here even though it passed
  // download.
  if (Status newer = strictly_newer(package.version(), config_.current_version); !newer) return newer;
  return install_package(package.fd(), copy, config_.max_package_bytes);
}

}  // namespace tilora::updater
