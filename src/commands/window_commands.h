// The pages' ways into the capture flow and the windows: start a capture, the helper popup,
// the gallery, the editor, and the maker's download page. Main thread.
#pragma once

#include <string>

#include "common/result.h"
#include "store/capture.h"

namespace tilora {
class App;
}

namespace tilora::commands {

inline constexpr const char* kDownloadPageAddress = "https://tilora.ch/download/tilora/";

// Starts nothing while a capture is under way; the reply never tells.
void start_capture(const App& app, CaptureMode mode);
void show_helper(const App& app);
void show_gallery(const App& app);
// Shows the gallery and asks it to open the editor; the id is not checked.
void annotate_capture(const App& app, const std::string& id);
// Error: the opener's text.
Status open_download_page(const App& app);

}  // namespace tilora::commands
