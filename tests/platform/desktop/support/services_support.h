// Small helpers shared by the tests of the desktop plug-in services: driving the GLib main loop
// from a test, running a command while the loop keeps serving, and throw-away folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace tilora::services_test {

using namespace std::chrono_literals;

// Main thread. Iterates the default main context until `done` is true or `limit` has passed;
// returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);

// Main thread. Iterates the default main context for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Main thread. Runs `argv` (searched in PATH) while the main loop keeps running, so the
// command may talk back to this process; returns its exit status, or -1 when it could not
// start or did not end within 20 s. Its standard output goes to `output` when given.
int run_pumping(const std::vector<std::string>& argv, std::string* output = nullptr);

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Main thread. A stand-in D-Bus service on a session-bus connection of its own (so the code
// under test reaches it as another program): it owns `bus_name`, exports the one interface of
// `introspection_xml` at `object_path`, and hands each method call's parameters to `on_call`,
// answering it with no value. The main loop must run for calls to arrive.
class FakeBusService {
 public:
  using OnCall = std::function<void(const std::string& method, GVariant* parameters)>;
  FakeBusService(const std::string& bus_name, const std::string& object_path,
                 const std::string& introspection_xml, OnCall on_call);
  ~FakeBusService();
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

 private:
  OnCall on_call_;
  GDBusConnection* connection_ = nullptr;
  unsigned int registration_ = 0;
};

// Reads a whole file; empty when it is missing.
std::string slurp(const std::filesystem::path& path);

}  // namespace tilora::services_test
