// The page calls of the updater ("plugin:updater|check", "|download", "|install"), the release
// of their handles ("plugin:resources|close") and the restart ("plugin:process|restart").
//
// Wire form (the page side is ui/shared/bridge/updater.js):
//   check {timeout}             → null, or {rid, version, date, body}
//   download {rid, onEvent}     → {rid} of the verified package; onEvent is a channel that gets
//                                 {"event":"Started","data":{"contentLength":n|null}},
//                                 {"event":"Progress","data":{"chunkLength":n}} …,
//                                 {"event":"Finished"}
//   install {rid, packageRid}   → null once the files are in place
//   resources|close {rid}       → null
//   process|restart             → no reply: the verified downloads are removed, then the
//                                 process is replaced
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

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tilora
