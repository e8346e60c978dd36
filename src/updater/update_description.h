// The update description the server publishes: a small JSON document.
//
//   {
//     "version": "0.2.0",                          semantic version of the release
//     "pub_date": "2026-03-05T09:00:00Z",          optional, shown as the publication date
//     "notes": "- Faster gallery\n- Fixes",        optional release notes, plain text
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://…/tilora-0.2.0-linux-x86_64.tar.gz",
//         "signature": "<base64 of the package's .minisig file>"
//       }
//     }
//   }
//
// Unknown members are ignored so that later releases can add some; a repeated member, a wrong
// type or a missing required member makes the whole description unreadable.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tilora::updater {

inline constexpr const char* kLinuxPlatform = "linux-x86_64";

struct PlatformPackage {
  std::string url;        // https address of the package
  std::string signature;  // base64 of its .minisig file
};

struct UpdateDescription {
  std::string version;
  std::string pub_date;  // empty when absent
  std::string notes;     // empty when absent
  std::map<std::string, PlatformPackage> platforms;
};

// Any thread. Error: a French text saying what is wrong.
Result<UpdateDescription> parse_update_description(std::string_view text);

}  // namespace tilora::updater
