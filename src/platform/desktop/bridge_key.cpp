#include "platform/desktop/bridge_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "common/fatal.h"

namespace tilora {

std::string make_bridge_key() {
  uint8_t raw[32];
  size_t filled = 0;
  while (filled < sizeof raw) {
    ssize_t n = ::getrandom(raw + filled, sizeof raw - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a key any page could drive the core: do not run without one.
      fatal("getrandom a échoué pour la clé du pont");
    }
    filled += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string key;
  for (uint8_t b : raw) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

std::string bridge_start_script(const std::string& key) {
  // The key is hex digits only, so splicing it into the source is safe. Messages that arrive
  // before the page library installed its receiver are kept (bounded) and handed over then.
  return R"JS((() => {
  const early = [];
  let receiver = null;
  const pass = (kind, a, b) => {
    if (receiver) receiver[kind](a, b);
    else if (early.length < 1024) early.push([kind, a, b]);
  };
  const bridge = Object.freeze({
    key: ")JS" + key + R"JS(",
    deliver: (name, payload) => pass("event", name, payload),
    channel: (id, payload) => pass("channel", id, payload),
    setReceiver(r) {
      if (receiver) return false;
      receiver = r;
      for (const [kind, a, b] of early.splice(0)) receiver[kind](a, b);
      return true;
    },
  });
  Object.defineProperty(window, "__TILORA__", { value: bridge });
})();
)JS";
}

}  // namespace tilora
