/*
 * Keeps directives in insertion order. find and entry search linearly for the first exact name,
 * and to_header writes in that order: default-src 'self' then img-src data: gives "default-src
 * 'self'; img-src data:".
 */
#include "manifest/content_security_policy.h"

#include <algorithm>

namespace tilora {

const CspDirective* ContentSecurityPolicy::find(std::string_view name) const {
  auto it = std::find_if(directives_.begin(), directives_.end(),
                         [&](const CspDirective& d) { return d.name == name; });
  return it == directives_.end() ? nullptr : &*it;
}

CspDirective& ContentSecurityPolicy::entry(std::string_view name) {
  auto it = std::find_if(directives_.begin(), directives_.end(),
                         [&](const CspDirective& d) { return d.name == name; });
  if (it != directives_.end()) return *it;
  // Appending may reallocate the vector, so pointers or references from earlier find or entry
  // calls can become invalid.
  return directives_.emplace_back(CspDirective{std::string(name), {}});
}

std::string ContentSecurityPolicy::to_header() const {
  std::string out;
  for (const CspDirective& directive : directives_) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

}  // namespace tilora
