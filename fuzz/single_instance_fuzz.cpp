// The message a later copy sends to the running one. A complete message must hold what its
// arguments encode to; any prefix of it must be incomplete.
#include "fuzz_support.h"
#include "platform/single_instance_message.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  const MessageParse parsed = parse_single_instance_message(fuzz::as_text(data, size), args);
  if (parsed != MessageParse::complete) return 0;
  auto encoded = encode_single_instance_message(args);
  TILORA_FUZZ_CHECK(encoded.ok(), "the arguments of a message cannot be sent again");
  TILORA_FUZZ_CHECK(*encoded == fuzz::as_text(data, size), "the message does not encode back to itself");
  std::vector<std::string> partial;
  TILORA_FUZZ_CHECK(size == 0 || parse_single_instance_message(fuzz::as_text(data, size - 1), partial) ==
                                     MessageParse::incomplete,
                    "a prefix of a complete message is not incomplete");
  return 0;
}
