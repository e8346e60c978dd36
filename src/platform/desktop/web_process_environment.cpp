/*
 * Saves the user's `Malloc` and `GLIBC_TUNABLES` in `saved` before setting ours, and restores from
 * that copy: while `saved` is set, a second prepare does nothing, and restore without a prepare
 * does nothing.
 */
#include "platform/desktop/web_process_environment.h"

#include <stdlib.h>

#include <optional>
#include <string>

namespace tilora {

namespace {

constexpr const char* kEngineAllocator = "Malloc";
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kOurTunables[] = {"glibc.malloc.hugetlb=1", "glibc.malloc.mmap_threshold=1048576"};

// An empty optional records an unset variable, so `put_back` unsets it rather than setting an
// empty string.
struct Saved {
  std::optional<std::string> engine_allocator;
  std::optional<std::string> tunables;
};
// Set while ours are in force.
std::optional<Saved> saved;

std::optional<std::string> read(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void put_back(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

void prepare_web_process_environment() {
  if (saved) return;
  saved = Saved{read(kEngineAllocator), read(kTunables)};
  // Any value routes bmalloc to the system allocator.
  if (!saved->engine_allocator) ::setenv(kEngineAllocator, "1", 1);
  std::string tunables = saved->tunables.value_or("");
  for (const char* ours : kOurTunables) {
    // Example: a user's "glibc.malloc.hugetlb=0" keeps its value, and only the threshold is
    // appended: "glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=1048576".
    const std::string name = std::string(ours).substr(0, std::string(ours).find('='));
    if (tunables.find(name + "=") != std::string::npos) continue;  // the user's own value
    if (!tunables.empty()) tunables += ':';
    tunables += ours;
  }
  ::setenv(kTunables, tunables.c_str(), 1);
}

void restore_user_environment() {
  if (!saved) return;
  put_back(kEngineAllocator, saved->engine_allocator);
  put_back(kTunables, saved->tunables);
  saved.reset();
}

}  // namespace tilora
