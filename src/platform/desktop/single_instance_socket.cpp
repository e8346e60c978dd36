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

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "common/os_error.h"
#include "platform/single_instance_message.h"

namespace tilora {
namespace {

constexpr uint8_t kAck = 1;
// A client that stays connected without finishing its message is dropped after this.
constexpr unsigned int kClientTimeoutSeconds = 5;
constexpr size_t kMaxClients = 16;
// How long a later copy keeps trying while the first copy is still setting its socket up.
constexpr auto kClaimPatience = std::chrono::seconds(5);
constexpr int kSendTimeoutSeconds = 5;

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

// $XDG_RUNTIME_DIR, which the session makes private to the user, else a private folder of ours
// in /tmp. The /tmp folder is refused unless it is a real folder, ours, closed to others.
Result<std::string> runtime_dir(const std::string& identifier) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (xdg && xdg[0] == '/' && stat(xdg, &info) == 0 && S_ISDIR(info.st_mode)) return std::string(xdg);

  const std::string dir = "/tmp/" + identifier + "-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error();
  if (lstat(dir.c_str(), &info) != 0) return errno_error();
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return err("dossier d'exécution non sûr : " + dir);
  }
  return dir;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == getuid();
}

}  // namespace

struct SocketSingleInstance::Client {
  SocketSingleInstance* owner = nullptr;
  int fd = -1;
  std::string buffer;
  unsigned int watch = 0;
  unsigned int timeout = 0;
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
  // The lock file itself stays: removing it would let two copies lock two different files.
  if (lock_fd_ >= 0) close(lock_fd_);
}

void SocketSingleInstance::set_handler(std::function<void(std::vector<std::string>)> handler) {
  handler_ = std::move(handler);
}

Result<bool> SocketSingleInstance::claim_or_hand_over(const std::vector<std::string>& args) {
  if (listen_fd_ >= 0) return true;
  Result<std::string> dir = runtime_dir(identifier_);
  if (!dir.ok()) return std::move(dir).take_error();
  socket_path_ = *dir + "/" + identifier_ + ".sock";
  const std::string lock_path = *dir + "/" + identifier_ + ".lock";

  if (lock_fd_ < 0) {
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) return errno_error();
  }
  // The first copy may hold the lock but not listen yet, or be ending: try again for a while.
  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  while (true) {
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      TILORA_TRY(listen_on_socket());
      return true;
    }
    if (errno != EWOULDBLOCK) return errno_error();
    Result<HandOver> sent = hand_over(args);
    if (!sent.ok()) return std::move(sent).take_error();
    if (*sent == HandOver::Delivered) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      return err("la copie déjà lancée ne répond pas");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<bool> SocketSingleInstance::hand_over_to_running_copy(const std::vector<std::string>& args) {
  Result<std::string> dir = runtime_dir(identifier_);
  if (!dir.ok()) return std::move(dir).take_error();
  socket_path_ = *dir + "/" + identifier_ + ".sock";
  const std::string lock_path = *dir + "/" + identifier_ + ".lock";
  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return errno_error();
  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  while (true) {
    // A free lock: no copy runs. Closing the file lets it go again for the one that claims it.
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return false;
    if (errno != EWOULDBLOCK) return errno_error();
    Result<HandOver> sent = hand_over(args);
    if (!sent.ok()) return std::move(sent).take_error();
    if (*sent == HandOver::Delivered) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      return err("la copie déjà lancée ne répond pas");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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
  if (listen(fd.get(), 8) != 0) return errno_error();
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
    const std::vector<std::string>& args) {
  Result<std::string> encoded = encode_single_instance_message(args);
  if (!encoded.ok()) return std::move(encoded).take_error();
  const std::string& message = *encoded;

  const std::optional<sockaddr_un> address = socket_address(socket_path_);
  if (!address) return err("chemin de socket trop long : " + socket_path_);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return errno_error();
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::NoListener;
    return errno_error();
  }
  if (!peer_is_same_user(fd.get())) return err("la copie déjà lancée appartient à un autre utilisateur");
  const timeval timeout{kSendTimeoutSeconds, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  size_t written = 0;
  while (written < message.size()) {
    const ssize_t n = send(fd.get(), message.data() + written, message.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return err("la copie déjà lancée n'a pas répondu");
    written += static_cast<size_t>(n);
  }
  uint8_t answer = 0;
  ssize_t n;
  do {
    n = recv(fd.get(), &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n != 1 || answer != kAck) return err("la copie déjà lancée n'a pas répondu");
  return HandOver::Delivered;
}

void SocketSingleInstance::accept_clients() {
  while (true) {
    Fd fd(accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.get() < 0) return;  // EAGAIN: nothing more waiting; other errors: try at next wake-up
    if (!peer_is_same_user(fd.get()) || clients_.size() >= kMaxClients) continue;  // closed, silently

    auto client = std::make_unique<Client>();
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
    client->timeout = g_timeout_add_seconds(
        kClientTimeoutSeconds,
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
      (void)!send(client->fd, &ack, 1, MSG_NOSIGNAL);
      drop_client(client);
      // The handler may do anything, ending this object included: nothing of ours runs after.
      if (handler_) {
        auto handler = handler_;
        handler(std::move(args));
      }
      return;
    }
  }
}

void SocketSingleInstance::drop_client(Client* client) {
  if (client->watch) g_source_remove(client->watch);
  if (client->timeout) g_source_remove(client->timeout);
  close(client->fd);
  clients_.erase(client);
}

}  // namespace tilora
