// The settings file: what reads must write, and the written file must read back as the same
// record, before and after the load's merge and clamping.
#include "fuzz_support.h"
#include "store/settings.h"

using namespace tilora;

namespace {

void check_round_trip(const Settings& settings) {
  for (auto style : {json::Writer::Style::compact, json::Writer::Style::pretty}) {
    std::string text;
    json::Writer writer(text, style);
    if (!write_settings_json(writer, settings)) return;  // a folder that is not UTF-8
    auto back = parse_settings(text);
    TILORA_FUZZ_CHECK(back.ok(), "written settings do not read back: %s\n%s", back.ok() ? "" : back.error().c_str(),
                      text.c_str());
    TILORA_FUZZ_CHECK(*back == settings, "written settings read back differently:\n%s", text.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto settings = parse_settings(fuzz::as_text(data, size));
  if (!settings) return 0;
  check_round_trip(*settings);
  merge_default_shortcuts(*settings);
  clamp_settings(*settings);
  check_round_trip(*settings);
  return 0;
}
