// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), which every desktop and most panels provide.
#pragma once

#include "platform/services.h"

namespace tilora {

class DbusNotifier final : public DesktopNotifier {
 public:
  // Any thread; cheap: the bus is reached at the first notification.
  DbusNotifier() = default;

  // Any thread but the main thread: waits at most a few seconds for the service's answer
  // (a service started on demand included). Error: "aucun service de notification : <D-Bus
  // error>" when no session bus or no service answers.
  Status notify(const std::string& title, const std::string& body) override;
};

}  // namespace tilora
