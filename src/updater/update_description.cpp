/*
 * Parses the update description's JSON into an UpdateDescription, refusing it whole at the first
 * problem. members_of turns each object into a key map that refuses repeated keys, and text_member
 * reads text members from it; the keys are views into the parsed document, so the maps are used
 * only while root lives. The version must be a semantic version, pub_date and notes may be absent,
 * and every platform needs an https url and a signature.
 */
#include "updater/update_description.h"

#include <set>

#include "common/json.h"
#include "updater/https_transfer.h"
#include "updater/version_order.h"

namespace tilora::updater {
namespace {

std::string unreadable(std::string_view why) {
  return "description de mise à jour illisible : " + std::string(why);
}

// The members of an object by key, refusing repeats.
Result<std::map<std::string_view, const json::Value*>> members_of(const json::Value& value, std::string_view what) {
  if (!value.is_object()) return err(unreadable(std::string(what) + " n'est pas un objet"));
  std::map<std::string_view, const json::Value*> members;
  for (const json::Member& m : value.as_object()) {
    if (!members.emplace(m.key, &m.value).second) return err(unreadable("membre répété « " + m.key + " »"));
  }
  return members;
}

Result<std::string> text_member(const std::map<std::string_view, const json::Value*>& members, std::string_view key,
                                bool required) {
  auto found = members.find(key);
  if (found == members.end()) {
    if (required) return err(unreadable("membre « " + std::string(key) + " » manquant"));
    // An absent optional member reads as empty text, while one present with another type is still
    // an error.
    return std::string();
  }
  if (!found->second->is_string()) return err(unreadable("« " + std::string(key) + " » n'est pas un texte"));
  return found->second->as_string();
}

}  // namespace

Result<UpdateDescription> parse_update_description(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return err(unreadable(root.error()));
  auto top = members_of(*root, "le document");
  if (!top) return std::move(top).take_error();

  UpdateDescription description;
  auto version = text_member(*top, "version", true);
  if (!version) return std::move(version).take_error();
  // Only checked: the version is stored as written, not in parsed form.
  if (auto parsed = parse_semantic_version(*version); !parsed) return err(unreadable(parsed.error()));
  description.version = *version;
  auto date = text_member(*top, "pub_date", false);
  if (!date) return std::move(date).take_error();
  description.pub_date = *date;
  auto notes = text_member(*top, "notes", false);
  if (!notes) return std::move(notes).take_error();
  description.notes = *notes;

  auto platforms_value = top->find("platforms");
  if (platforms_value == top->end()) return err(unreadable("membre « platforms » manquant"));
  auto platforms = members_of(*platforms_value->second, "« platforms »");
  if (!platforms) return std::move(platforms).take_error();
  // An empty platforms object is accepted and yields no packages.
  for (const auto& [name, value] : *platforms) {
    auto entry = members_of(*value, "« " + std::string(name) + " »");
    if (!entry) return std::move(entry).take_error();
    auto url = text_member(*entry, "url", true);
    if (!url) return std::move(url).take_error();
    // Refused here so a description naming a non-https package fails before any download starts.
    if (!is_https_url(*url)) return err(unreadable("l'adresse du paquet n'est pas en https"));
    auto signature = text_member(*entry, "signature", true);
    if (!signature) return std::move(signature).take_error();
    description.platforms.emplace(std::string(name), PlatformPackage{*url, *signature});
  }
  return description;
}

}  // namespace tilora::updater
