// Reading a command's arguments from the JSON object a page sent. Each reader looks one key up
// and fails with the argument error that names the key, the command and the reason; the
// dispatcher replies that error and skips the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "store/settings.h"
#include "platform/web_bridge.h"
#include "store/capture.h"

namespace tilora {

// "invalid args `<key>` for command `<command>`: <reason>". Any thread.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

class Arguments {
 public:
  // Parses the call's JSON arguments once; a raw body or unreadable JSON makes every reader
  // fail. The call must outlive the readers. Any thread.
  explicit Arguments(const CommandCall& call);

  Result<std::string> text(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // Missing or null: none.
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<uint32_t> u32(std::string_view key) const;
  Result<int64_t> i64(std::string_view key) const;
  Result<CaptureMode> mode(std::string_view key) const;
  Result<Settings> settings(std::string_view key) const;

 private:
  // The value under `key`, or the argument error for a missing key (null counts as present).
  Result<const json::Value*> find(std::string_view key) const;
  Error fail(std::string_view key, std::string_view reason) const;

  std::string command_;
  std::optional<std::string> unusable_;  // why no argument can be read at all
  json::Value object_;
};

}  // namespace tilora
