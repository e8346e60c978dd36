/*
 * Thin command wrappers that forward to the flow layer's capture and window functions, and to the
 * opener for the download page.
 */
#include "commands/window_commands.h"

#include "flow/app.h"
#include "flow/app_windows.h"
#include "flow/capture_worker.h"

namespace tilora::commands {

void start_capture(const App& app, CaptureMode mode) { tilora::start_capture(app, mode); }

void show_helper(const App& app) { tilora::show_helper(app); }

void show_gallery(const App& app) { tilora::show_gallery(app); }

void annotate_capture(const App& app, const std::string& id) {
  // The gallery is shown before the editor is asked for. open_editor's status is dropped, so the
  // command reports nothing.
  tilora::show_gallery(app);
  (void)open_editor(app, id);
}

Status open_download_page(const App& app) { return app.platform().opener().open_url(kDownloadPageAddress); }

}  // namespace tilora::commands
