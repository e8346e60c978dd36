// The record in a library's lock file that tells a later copy where the running copy listens.
// A record that parses must write back to the same text; no prefix of it is a record.
#include "fuzz_support.h"
#include "platform/single_instance_message.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::optional<ListenerRecord> record = parse_listener_record(text);
  if (!record) return 0;
  TILORA_FUZZ_CHECK(record->pid > 0, "a record names no process");
  TILORA_FUZZ_CHECK(record->socket_path.size() <= kListenerRecordMaxPath && record->socket_path.front() == '/',
                    "a record names a path no socket can have");
  auto encoded = encode_listener_record(*record);
  TILORA_FUZZ_CHECK(encoded.ok(), "a record read cannot be written again");
  TILORA_FUZZ_CHECK(*encoded == text, "the record does not write back to itself");
  TILORA_FUZZ_CHECK(!parse_listener_record(text.substr(0, size - 1)), "a record cut short still reads");
  return 0;
}
