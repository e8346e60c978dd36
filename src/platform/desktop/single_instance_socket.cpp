#include "platform/desktop/single_instance_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/os_error.h"
#include "common/user_dirs.h"
#include "platform/single_instance_message.h"

namespace tilora {
namespace {

constexpr uint8_t kAck = 1;
// A later copy sends its whole message at once: a client that has not finished it after this
// is idle (or hostile) and is dropped, so idle peers cannot hold the places for long.
constexpr unsigned int kClientTimeoutMs = 1000;
// Clients served at once. A new one beyond this takes the place of the oldest, preferring one
// that has sent nothing: a new client is never turned away unheard.
constexpr size_t kMaxClients = 16;
constexpr int kListenBacklog = 64;
// How long a later copy keeps trying while the first copy is still setting its socket up, is
// busy, or dropped its connection to make room.
constexpr auto kClaimPatience = std::chrono::seconds(5);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Creates `dir` and its missing parents 0700; existing ones keep their mode. Error when `dir`
// is not a folder in the end.
Status make_private_folders(const std::filesystem::path& dir) {
  std::filesystem::path made;
  for (const auto& part : dir) {
    made /= part;
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return errno_error();
  }
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) return errno_error();
  if (!S_ISDIR(info.st_mode)) return Error{os_error_text(ENOTDIR)};
  return ok_status();
}

// Creates `dir` 0700 if missing and accepts it only as a real folder of ours, closed to others.
Status check_private_folder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error();
  struct stat info;
  if (lstat(dir.c_str(), &info) != 0) return errno_error();
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return err("dossier d'exécution non sûr : " + dir);
  }
  return ok_status();
}

// Whoever can write in the folder of the lock and the socket decides whether we start: they
// can take both names first. $XDG_RUNTIME_DIR is meant to be a folder of the user's own,
// closed to others; one that is not (a link, another user's, open for writing to others) is
// passed over like a missing one.
bool is_own_closed_folder(const char* dir) {
  struct stat info;
  return dir != nullptr && dir[0] == '/' && lstat(dir, &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// $XDG_RUNTIME_DIR when it is the user's own and closed to others. Otherwise a private folder
// in the user's own cache folder: a name in a shared folder such as /tmp could be taken first
// by another user.
Result<std::string> runtime_dir(const std::string& identifier) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (is_own_closed_folder(xdg)) return std::string(xdg);

  Result<std::filesystem::path> cache = user_cache_dir();
  if (!cache) return std::move(cache).take_error();
  const std::filesystem::path app = *cache / identifier;
  TILORA_TRY(make_private_folders(app));
  const std::string dir = (app / "run").string();
  TILORA_TRY(check_private_folder(dir));
  return dir;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::optional<ucred> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials;
}

bool peer_is_same_user(int fd) {
  const std::optional<ucred> credentials = peer_credentials(fd);
  return credentials && credentials->uid == getuid();
}

// The library's lock, opened: -1 when `create` is false and there is none (no copy ever ran on
// this library, or it has no folder: none can run on it). Only a regular file is taken.
Result<int> open_library_lock(const std::filesystem::path& path, bool create) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (create ? O_CREAT : 0);
  Fd fd(open(path.c_str(), flags, 0600));
  if (fd.get() < 0) {
    if (!create && (errno == ENOENT || errno == ENOTDIR)) return -1;
    return err("verrou de la bibliothèque inutilisable : " + path.string() + " : " + os_error_text(errno));
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return err("verrou de la bibliothèque non sûr : " + path.string());
  }
  return fd.release();
}

// The record of the copy that holds the lock, or none while it does not listen yet.
std::optional<ListenerRecord> read_listener_record(int library_lock) {
  char buffer[256];
  ssize_t n;
  do {
    n = pread(library_lock, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  return parse_listener_record(std::string_view(buffer, static_cast<size_t>(n)));
}

}  // namespace

struct SocketSingleInstance::Client {
  SocketSingleInstance* owner = nullptr;
  int fd = -1;
  std::string buffer;
  unsigned int watch = 0;
  unsigned int timeout = 0;
  uint64_t accepted = 0;  // order of arrival
};

SocketSingleInstance::SocketSingleInstance(std::string identifier) : identifier_(std::move(identifier)) {}

SocketSingleInstance::~SocketSingleInstance() {
  while (!clients_.empty()) drop_client(clients_.begin()->first);
  if (listen_watch_) g_source_remove(listen_watch_);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    // We hold the lock, so the socket file is ours to remove.
    unlink(socket_path_.c_str());
  }
  // The lock files themselves stay: removing one would let two copies lock two different files.
  if (lock_fd_ >= 0) close(lock_fd_);
  if (library_lock_fd_ >= 0) close(library_lock_fd_);
}

void SocketSingleInstance::set_handler(std::function<void(std::vector<std::string>)> handler) {
  handler_ = std::move(handler);
}

Result<bool> SocketSingleInstance::claim_or_hand_over(const std::vector<std::string>& args) {
  if (listen_fd_ >= 0) return true;

  // The library first: the copy that owns it is the one to reach, whatever this copy's
  // environment says about the runtime folder.
  if (library_lock_fd_ < 0) {
    Result<std::filesystem::path> library = library_dir();
    // Without a library folder there is nothing to share, and setup will say why it cannot
    // load the library; only the socket's name is then claimed.
    if (library && make_private_folders(*library)) {
      library_lock_path_ = *library / kLibraryLockName;
      Result<int> opened = open_library_lock(library_lock_path_, true);
      if (!opened.ok()) return std::move(opened).take_error();
      library_lock_fd_ = *opened;
    }
  }
  if (library_lock_fd_ >= 0) {
    Result<LibraryOwner> owner = reach_library_owner(library_lock_fd_, args);
    if (!owner.ok()) return std::move(owner).take_error();
    if (*owner == LibraryOwner::TookArguments) return false;
    // Ours now. What a previous owner left there (killed before it could end) names a socket
    // no one listens on: cleared before anything else, so later copies wait for our own.
    if (ftruncate(library_lock_fd_, 0) != 0) return errno_error();
  }

  Result<std::string> dir = runtime_dir(identifier_);
  if (!dir.ok()) return std::move(dir).take_error();
  socket_path_ = *dir + "/" + identifier_ + ".sock";
  const std::string lock_path = *dir + "/" + identifier_ + ".lock";

  if (lock_fd_ < 0) {
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) return errno_error();
  }
  // The socket's name is held by a copy that runs on another library (or by a copy still
  // starting or ending): that copy takes the arguments, as it always has.
  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  while (true) {
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      TILORA_TRY(listen_on_socket());
      TILORA_TRY(publish_listener());
      return true;
    }
    if (errno != EWOULDBLOCK) return errno_error();
    Result<HandOver> sent = hand_over(socket_path_, 0, args, deadline);
    if (!sent.ok()) return std::move(sent).take_error();
    if (*sent == HandOver::Delivered) return false;
    if (*sent == HandOver::Silent) return err("la copie déjà lancée n'a pas répondu");
    if (std::chrono::steady_clock::now() >= deadline) {
      return err(*sent == HandOver::NoListener ? "la copie déjà lancée ne répond pas"
                                               : "la copie déjà lancée n'a pas répondu");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<bool> SocketSingleInstance::hand_over_to_running_copy(const std::vector<std::string>& args) {
  Result<std::filesystem::path> library = library_dir();
  if (!library.ok()) return false;  // no library: no copy can run on it
  library_lock_path_ = *library / kLibraryLockName;
  Result<int> opened = open_library_lock(library_lock_path_, false);
  if (!opened.ok()) return std::move(opened).take_error();
  if (*opened < 0) return false;
  const Fd lock(*opened);
  Result<LibraryOwner> owner = reach_library_owner(lock.get(), args);
  if (!owner.ok()) return std::move(owner).take_error();
  // No owner: closing the file lets the lock go again for the copy that claims it.
  return *owner == LibraryOwner::TookArguments;
}

Result<SocketSingleInstance::LibraryOwner> SocketSingleInstance::reach_library_owner(
    int library_lock, const std::vector<std::string>& args) {
  // The owner may hold the lock but not listen yet, or be ending: try again for a while.
  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  while (true) {
    if (flock(library_lock, LOCK_EX | LOCK_NB) == 0) return LibraryOwner::None;
    if (errno != EWOULDBLOCK) return errno_error();
    if (std::optional<ListenerRecord> record = read_listener_record(library_lock)) {
      Result<HandOver> sent = hand_over(record->socket_path, record->pid, args, deadline);
      if (!sent.ok()) return std::move(sent).take_error();
      if (*sent == HandOver::Delivered) return LibraryOwner::TookArguments;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return err("une copie de Tilora déjà lancée utilise la bibliothèque " +
                 library_lock_path_.parent_path().string() + " mais ne répond pas");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Status SocketSingleInstance::publish_listener() {
  if (library_lock_fd_ < 0) return ok_status();
  Result<std::string> record = encode_listener_record({getpid(), socket_path_});
  if (!record.ok()) return std::move(record).take_error();
  // Written in place: the lock is this file, which a rename would replace. Readers take only a
  // whole line, and only while the lock is held.
  ssize_t n;
  do {
    n = pwrite(library_lock_fd_, record->data(), record->size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(record->size())) {
    return err("verrou de la bibliothèque inutilisable : " + library_lock_path_.string() + " : " +
               os_error_text(n < 0 ? errno : ENOSPC));
  }
  return ok_status();
}

Status SocketSingleInstance::listen_on_socket() {
  const std::optional<sockaddr_un> address = socket_address(socket_path_);
  if (!address) return err("chemin de socket trop long : " + socket_path_);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return errno_error();
  // Whoever left this socket no longer holds the lock: it is stale.
  if (unlink(socket_path_.c_str()) != 0 && errno != ENOENT) return errno_error();
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return errno_error();
  }
  chmod(socket_path_.c_str(), 0600);
  if (listen(fd.get(), kListenBacklog) != 0) return errno_error();
  listen_fd_ = fd.release();
  listen_watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](int, GIOCondition, gpointer self) -> gboolean {
        static_cast<SocketSingleInstance*>(self)->accept_clients();
        return G_SOURCE_CONTINUE;
      },
      this);
  return ok_status();
}

Result<SocketSingleInstance::HandOver> SocketSingleInstance::hand_over(
    const std::string& path, pid_t owner, const std::vector<std::string>& args,
    std::chrono::steady_clock::time_point deadline) {
  Result<std::string> encoded = encode_single_instance_message(args);
  if (!encoded.ok()) return std::move(encoded).take_error();
  const std::string& message = *encoded;

  const std::optional<sockaddr_un> address = socket_address(path);
  if (!address) return err("chemin de socket trop long : " + path);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return errno_error();
  // Every wait, the connection's included (a full backlog), ends by the deadline. The answer
  // is awaited that long on one connection: asking again after an answer that was merely slow
  // would hand the same arguments over twice.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  const int64_t micros = std::max<int64_t>(left.count(), 10'000);
  const timeval timeout{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::NoListener;
    if (errno == EAGAIN || errno == EINTR) return HandOver::Refused;
    return errno_error();
  }
  const std::optional<ucred> peer = peer_credentials(fd.get());
  if (!peer || peer->uid != getuid()) return err("la copie déjà lancée appartient à un autre utilisateur");
  // A record left by a copy that was killed may name a socket that another copy, on another
  // library, listens on now: only the owner of the library takes the arguments.
  if (owner != 0 && peer->pid != owner) return HandOver::NoListener;

  size_t written = 0;
  while (written < message.size()) {
    const ssize_t n = send(fd.get(), message.data() + written, message.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return HandOver::Refused;  // dropped to make room, or too slow: ask again
    written += static_cast<size_t>(n);
  }
  uint8_t answer = 0;
  ssize_t n;
  do {
    n = recv(fd.get(), &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && answer == kAck) return HandOver::Delivered;
  // Closed unanswered: the running copy dropped us before it took the message; ask again.
  if (n == 0 || (n < 0 && errno == ECONNRESET)) return HandOver::Refused;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HandOver::Silent;
  return err("la copie déjà lancée n'a pas répondu");
}

void SocketSingleInstance::accept_clients() {
  while (true) {
    Fd fd(accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.get() < 0) return;  // EAGAIN: nothing more waiting; other errors: try at next wake-up
    if (!peer_is_same_user(fd.get())) continue;  // closed unanswered
    if (clients_.size() >= kMaxClients) drop_client(oldest_client());

    auto client = std::make_unique<Client>();
    client->accepted = ++accepted_;
    client->owner = this;
    client->fd = fd.release();
    Client* raw = client.get();
    client->watch = g_unix_fd_add(
        client->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int, GIOCondition, gpointer data) -> gboolean {
          auto* c = static_cast<Client*>(data);
          c->owner->read_client(c);
          return G_SOURCE_CONTINUE;  // read_client removes the source when it is done
        },
        raw);
    client->timeout = g_timeout_add(
        kClientTimeoutMs,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Client*>(data);
          c->timeout = 0;  // this source ends with the return below
          c->owner->drop_client(c);
          return G_SOURCE_REMOVE;
        },
        raw);
    clients_.emplace(raw, std::move(client));
  }
}

void SocketSingleInstance::read_client(Client* client) {
  char chunk[4096];
  const ssize_t n = read(client->fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    drop_client(client);
    return;
  }
  client->buffer.append(chunk, static_cast<size_t>(n));
  std::vector<std::string> args;
  switch (parse_single_instance_message(client->buffer, args)) {
    case MessageParse::incomplete:
      return;
    case MessageParse::invalid:
      drop_client(client);
      return;
    case MessageParse::complete: {
      const uint8_t ack = kAck;
      const bool heard = send(client->fd, &ack, 1, MSG_NOSIGNAL) == 1;
      drop_client(client);
      // A later copy that gave up waiting (we were stopped or busy) has told its user that
      // nothing was done: its arguments, still in the socket, are not acted on afterwards.
      if (!heard) return;
      // The handler may do anything, ending this object included: nothing of ours runs after.
      if (handler_) {
        auto handler = handler_;
        handler(std::move(args));
      }
      return;
    }
  }
}

SocketSingleInstance::Client* SocketSingleInstance::oldest_client() const {
  Client* oldest = nullptr;
  for (const auto& [raw, client] : clients_) {
    const bool idle = raw->buffer.empty();
    const bool oldest_idle = oldest && oldest->buffer.empty();
    if (!oldest || (idle && !oldest_idle) || (idle == oldest_idle && raw->accepted < oldest->accepted)) {
      oldest = raw;
    }
  }
  return oldest;
}

void SocketSingleInstance::drop_client(Client* client) {
  if (client->watch) g_source_remove(client->watch);
  if (client->timeout) g_source_remove(client->timeout);
  close(client->fd);
  clients_.erase(client);
}

}  // namespace tilora
