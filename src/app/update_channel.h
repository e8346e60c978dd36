// The update channel a program trusts: the address of the update server, the key its packages
// are signed with and, in test builds only, the certificates it trusts instead of the system's.
#pragma once

#include <string>

namespace tilora {

struct UpdateChannel {
  std::string base_url;           // scheme and host, no trailing "/"
  std::string public_key_base64;  // base64 of a minisign public-key file
  std::string ca_file;            // empty: the system's certificates
};

// Any thread. The shipped program's is fixed when it is built (update_channel.cpp); the
// end-to-end test's program links a definition of its own in its place, so the program
// under test is the shipped one in everything else.
UpdateChannel update_channel();

}  // namespace tilora
