// The commands that put a capture's image, a page's image or a capture's recognised text on
// the clipboard. Runtime worker threads; text recognition on the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/web_bridge.h"

namespace tilora {
class App;
class Store;
}  // namespace tilora

namespace tilora::commands {

// Locked captures are refused. Error: the lookup's, the codec's or the clipboard's text.
Status copy_capture(const App& app, Store& store, const std::string& id);

// Copies the image the page sent; the optional "capture-id" header only guards against
// copying a locked capture.
Status copy_png(const App& app, Store& store, const CommandCall& call);

// Recognises the capture's text on the blocking pool, then (back on a runtime worker) copies
// it when it has a non-blank line; `done` gets the count of non-blank lines. Returns at once.
void copy_capture_text(const App& app, Store& store, const std::string& id,
                       std::function<void(Result<uint64_t>)> done);

// Lines split at "\n" (one trailing "\r" dropped each, no empty last piece after a final
// "\n") that hold something besides Unicode white space. Any thread.
uint64_t count_non_blank_lines(std::string_view text);

}  // namespace tilora::commands
