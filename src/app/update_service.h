// The page calls of the updater ("plugin:updater|check", "|download", "|install"), the release
// of their handles ("plugin:resources|close") and the restart ("plugin:process|restart").
//
// Wire form (the page side is ui/shared/bridge/updater.js):
//   check {timeout}             → null, or {rid, version, date, body, installable}; installable
//                                 is false when this copy cannot replace its own files, and
//                                 the download then fails at once without a transfer
//   download {rid, onEvent}     → {rid} of the verified package; onEvent is a channel that gets
//                                 {"event":"Started","data":{"contentLength":n|null}},
//                                 {"event":"Progress","data":{"chunkLength":n}} …,
//                                 {"event":"Finished"}
//   install {rid, packageRid}   → null once the files are in place
//   resources|close {rid}       → null
//   process|restart             → no reply: the verified downloads are removed, then the
//                                 process is replaced
// Every failure is also written on standard error with its own reason: the page shows one
// text for all of them.
#pragma once

#include <memory>

#include "flow/app.h"
#include "platform/web_bridge.h"
#include "updater/updater.h"

namespace tilora {

class UpdateService {
 public:
  // Any thread. `files` are the installed files an update replaces, the executable first.
  UpdateService(updater::UpdaterConfig config, std::vector<updater::PackageFile> files);

  // The updater of the shipped program: the build-time endpoint and key, the version of the
  // manifest, and the install layout of this build.
  static std::shared_ptr<UpdateService> for_this_build(const std::string& version);

  // Main thread. True when the call is one of the operations above; it is then answered (the
  // work runs off the main thread, the reply comes from there).
  bool handle(const App& app, CommandCall& call);

  // The installed files an update replaces in this build, relative to the install prefix, the
  // executable first.
  static std::vector<updater::PackageFile> installed_files();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Main thread, at start-up, once this copy is the only one running and before anything of the
// installed copy is used: finishes or undoes an install an earlier run left stopped (and then
// runs the program again when its executable changed), and removes the downloads of earlier
// runs. Failures are written on standard error; the program goes on.
void settle_updates_at_start();

// Any thread, when the program ends: removes this run's downloads, verified or not.
void remove_downloads_at_exit();

}  // namespace tilora
