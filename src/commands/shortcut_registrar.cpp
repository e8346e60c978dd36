/*
 * Serializes shortcut registration failures as a JSON array of objects with four string fields,
 * into a caller's writer or into a new compact string.
 */
#include "commands/shortcut_registrar.h"

namespace tilora {

// Writes only the array, so the settings reply can place it straight after its key.
void write_shortcut_errors(json::Writer& out, const std::vector<ShortcutError>& errors) {
  out.begin_array();
  for (const auto& e : errors) {
    out.begin_object();
    out.key("action");
    out.string(e.action);
    out.key("keys");
    out.string(e.keys);
    out.key("reason");
    out.string(e.reason);
    out.key("detail");
    out.string(e.detail);
    out.end_object();
  }
  out.end_array();
}

std::string shortcut_errors_to_json(const std::vector<ShortcutError>& errors) {
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  write_shortcut_errors(out, errors);
  return text;
}

}  // namespace tilora
