// Alone in its file: a program that links its own update_channel() leaves this one out.
#include "app/update_channel.h"

#include "manifest/build_settings.h"

namespace tilora {

UpdateChannel update_channel() {
  return {build_settings::kUpdateBaseUrl, build_settings::kUpdatePubkey, build_settings::kUpdateCaFile};
}

}  // namespace tilora
