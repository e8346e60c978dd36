// Opening files and addresses with the user's default applications through GIO, and showing a
// file in the file manager over org.freedesktop.FileManager1. Nothing goes through a shell.
#pragma once

#include <string>

#include "platform/services.h"

namespace tilora {

class GioOpener final : public Opener {
 public:
  // Any thread.
  GioOpener() = default;

  // Any thread. A relative path is taken from the working directory. Error: GIO's text (no
  // application for the type, a missing file ...).
  Status open_path(const std::string& path) override;
  // Any thread. Error when the text is not an absolute URI, or GIO's text.
  Status open_url(const std::string& url) override;
  // Any thread; waits up to a few seconds for the file manager's answer. Without a file manager
  // on the session bus, opens the folder that holds the file.
  Status reveal(const std::string& path) override;
};

}  // namespace tilora
