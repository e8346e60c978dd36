// The strict JSON reader, and the writer's promise that what it writes reads back: the text of
// any value read is stable through a second write and read, in both styles.
#include "common/json.h"
#include "fuzz_support.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = json::parse(fuzz::as_text(data, size));
  if (!value) return 0;
  for (auto style : {json::Writer::Style::compact, json::Writer::Style::pretty}) {
    std::string first;
    json::Writer(first, style).value(*value);
    auto again = json::parse(first);
    TILORA_FUZZ_CHECK(again.ok(), "written text does not read back: %s", again.ok() ? "" : again.error().c_str());
    std::string second;
    json::Writer(second, style).value(*again);
    TILORA_FUZZ_CHECK(first == second, "text changed on the second write:\n%s\n%s", first.c_str(), second.c_str());
  }
  return 0;
}
