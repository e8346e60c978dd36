// One running copy per library: the first copy holds the library's lock and listens on a Unix
// socket; a later copy sends its arguments there and ends.
//
// The library's lock: <library>/.tilora.lock, in the capture library folder
// ($XDG_DATA_HOME/<identifier>/captures). The copy that holds it owns the library, and once it
// listens the file's text says where (a ListenerRecord, platform/single_instance_message.h). A
// later copy looks there first, so it reaches the running copy whatever its own environment
// says about the runtime folder (a cron job or an ssh shell often has none). When the lock is
// held but no one answers there within a few seconds, the later copy ends with an error and
// leaves the library alone.
// The socket: <dir>/<identifier>.sock, its name held by <dir>/<identifier>.lock, where <dir> is
// $XDG_RUNTIME_DIR when it is a folder (not a link) of the user's that neither group nor others
// can write in, else <user cache folder>/<identifier>/run (created 0700, refused unless it is
// ours and private).
// Message: as platform/single_instance_message.h writes and reads it. The first copy answers one
// byte 1 once it has taken the arguments.
// Connections from another user (SO_PEERCRED) and malformed messages are closed unanswered; a
// later copy talks only to the process the record names.
// A connection that has not delivered its message within a second is dropped, and a new one
// beyond the limit of clients takes the place of the oldest; a later copy whose connection was
// closed unanswered asks again until its few seconds are up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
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
  // The library's lock, inside the library folder.
  static constexpr const char* kLibraryLockName = ".tilora.lock";

  // Any thread; cheap: nothing is opened before the claim.
  explicit SocketSingleInstance(std::string identifier = kAppIdentifier);
  // Main thread. Stops listening and removes the socket; the locks go with the process.
  ~SocketSingleInstance() override;
  SocketSingleInstance(const SocketSingleInstance&) = delete;
  SocketSingleInstance& operator=(const SocketSingleInstance&) = delete;

  // Main thread. The arguments are sent as given. A later copy waits at most a few seconds for
  // the running copy's answer.
  Result<bool> claim_or_hand_over(const std::vector<std::string>& args) override;
  // Hands `args` to a running copy without claiming anything: true once the copy that owns the
  // library took them, false when none runs (the library's lock is free, and left free; nothing
  // is created). Waits like `claim_or_hand_over` for a copy that holds the lock but does not
  // listen yet. Used by the launcher before it loads the desktop; needs no main loop. Any
  // single thread.
  Result<bool> hand_over_to_running_copy(const std::vector<std::string>& args);
  // Main thread. The handler runs on the main thread, from the GLib main loop.
  void set_handler(std::function<void(std::vector<std::string> args)> handler) override;

 private:
  struct Client;
  // Refused: a running copy took the connection but closed it unanswered (it made room for
  // another client, or dropped us as too slow); worth asking again. Silent: the connection was
  // taken but no answer came before the deadline (a copy that hangs or is stopped).
  enum class HandOver { Delivered, NoListener, Refused, Silent };
  // What a start finds at the library's lock: no owner (the lock is now ours), or an owner that
  // took the arguments.
  enum class LibraryOwner { None, TookArguments };

  // All main thread.
  Result<LibraryOwner> reach_library_owner(int library_lock, const std::vector<std::string>& args);
  Status listen_on_socket();
  // Tells later copies where we listen, in the library's lock.
  Status publish_listener();
  // Sends `args` to the socket at `path`. `owner`: the process that must be listening there
  // (0: any process of the user's).
  Result<HandOver> hand_over(const std::string& path, pid_t owner, const std::vector<std::string>& args,
                             std::chrono::steady_clock::time_point deadline);
  void accept_clients();
  void read_client(Client* client);
  void drop_client(Client* client);
  // The client to drop for a new one: the oldest of those that sent nothing yet, else the oldest.
  Client* oldest_client() const;

  std::string identifier_;
  std::string socket_path_;
  std::filesystem::path library_lock_path_;
  int library_lock_fd_ = -1;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned int listen_watch_ = 0;  // GLib source id
  std::map<Client*, std::unique_ptr<Client>> clients_;
  uint64_t accepted_ = 0;
  std::function<void(std::vector<std::string>)> handler_;
};

}  // namespace tilora
