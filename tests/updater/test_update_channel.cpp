// The update channel of the end-to-end test's program: taken from its environment, so that a
// loopback server with a certificate and a key made at test time can serve it. Never part of
// the shipped program.
#include <cstdlib>

#include "app/update_channel.h"

namespace tilora {

UpdateChannel update_channel() {
  const auto read = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  return {read("TILORA_TEST_UPDATE_BASE_URL"), read("TILORA_TEST_UPDATE_PUBKEY"), read("TILORA_TEST_UPDATE_CA_FILE")};
}

}  // namespace tilora
