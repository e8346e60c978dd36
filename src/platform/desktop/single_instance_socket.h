// One running copy per user: the first copy holds a lock file and listens on a Unix socket
// beside it; a later copy sends its arguments there and ends.
//
// Files: <dir>/<identifier>.lock and <dir>/<identifier>.sock, where <dir> is $XDG_RUNTIME_DIR
// when it is a folder (not a link) of the user's that neither group nor others can write in,
// else <user cache folder>/<identifier>/run (created 0700, refused unless it is ours and
// private).
// Message: as platform/single_instance_message.h writes and reads it. The first copy answers one
// byte 1 once it has taken the arguments.
// Connections from another user (SO_PEERCRED) and malformed messages are closed unanswered.
// A connection that has not delivered its message within a second is dropped, and a new one
// beyond the limit of clients takes the place of the oldest; a later copy whose connection was
// closed unanswered asks again until its few seconds are up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/app_identity.h"
#include "platform/services.h"
#include "platform/single_instance_message.h"

namespace tilora {

class SocketSingleInstance final : public SingleInstance {
 public:
  static constexpr size_t kMaxArgs = kSingleInstanceMaxArgs;
  static constexpr size_t kMaxArgBytes = kSingleInstanceMaxArgBytes;

  // Any thread; cheap: nothing is opened before the claim.
  explicit SocketSingleInstance(std::string identifier = kAppIdentifier);
  // Main thread. Stops listening and removes the socket; the lock goes with the process.
  ~SocketSingleInstance() override;
  SocketSingleInstance(const SocketSingleInstance&) = delete;
  SocketSingleInstance& operator=(const SocketSingleInstance&) = delete;

  // Main thread. The arguments are sent as given. A later copy waits at most a few seconds for
  // the running copy's answer.
  Result<bool> claim_or_hand_over(const std::vector<std::string>& args) override;
  // Hands `args` to a running copy without claiming anything: true once a running copy took
  // them, false when none runs (the lock is free, and left free). Waits like
  // `claim_or_hand_over` for a copy that holds the lock but does not listen yet. Used by the
  // launcher before it loads the desktop; needs no main loop. Any single thread.
  Result<bool> hand_over_to_running_copy(const std::vector<std::string>& args);
  // Main thread. The handler runs on the main thread, from the GLib main loop.
  void set_handler(std::function<void(std::vector<std::string> args)> handler) override;

 private:
  struct Client;
  // Refused: a running copy took the connection but closed it unanswered (it made room for
  // another client, or dropped us as too slow); worth asking again.
  enum class HandOver { Delivered, NoListener, Refused };

  // All main thread.
  Status listen_on_socket();
  Result<HandOver> hand_over(const std::vector<std::string>& args, std::chrono::steady_clock::time_point deadline);
  void accept_clients();
  void read_client(Client* client);
  void drop_client(Client* client);
  // The client to drop for a new one: the oldest of those that sent nothing yet, else the oldest.
  Client* oldest_client() const;

  std::string identifier_;
  std::string socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned int listen_watch_ = 0;  // GLib source id
  std::map<Client*, std::unique_ptr<Client>> clients_;
  uint64_t accepted_ = 0;
  std::function<void(std::vector<std::string>)> handler_;
};

}  // namespace tilora
