// The accelerator grammar. Whatever names it learns, an accepted accelerator written back from
// its parts (modifiers, then the key's canonical form) must read as the same hotkey.
#include "app/accelerator.h"
#include "fuzz_support.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto hotkey = parse_accelerator(fuzz::as_text(data, size));
  if (!hotkey) return 0;
  TILORA_FUZZ_CHECK(!hotkey->key.empty(), "accepted without a key");
  std::string text;
  if (hotkey->modifiers & kModShift) text += "Shift+";
  if (hotkey->modifiers & kModCtrl) text += "Ctrl+";
  if (hotkey->modifiers & kModAlt) text += "Alt+";
  if (hotkey->modifiers & kModSuper) text += "Super+";
  text += hotkey->key;
  auto again = parse_accelerator(text);
  TILORA_FUZZ_CHECK(again.ok(), "canonical form %s is refused: %s", text.c_str(), again.ok() ? "" : again.error().c_str());
  TILORA_FUZZ_CHECK(*again == *hotkey, "canonical form %s reads as another hotkey", text.c_str());
  return 0;
}
