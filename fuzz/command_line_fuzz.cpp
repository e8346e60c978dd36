// The command line, the program's own or a later copy's (NUL separates the arguments).
#include <algorithm>

#include "app/command_line.h"
#include "fuzz_support.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"tilora"};
  std::string_view rest = fuzz::as_text(data, size);
  while (!rest.empty()) {
    const size_t cut = rest.find('\0');
    args.emplace_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const std::vector<CommandLineStep> steps = parse_command_line(args);
  // Only --hidden asks for nothing to be shown.
  TILORA_FUZZ_CHECK(!steps.empty() || std::find(args.begin(), args.end(), "--hidden") != args.end(),
                    "a command line that does nothing");
  TILORA_FUZZ_CHECK(steps.size() < args.size() + 1, "more steps than arguments");
  return 0;
}
