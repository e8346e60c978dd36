// A content security policy held as directives, so the page server can add sources to one
// directive and write the whole policy as a header value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tilora {

struct CspDirective {
  std::string name;                  // e.g. "default-src"
  std::vector<std::string> sources;  // e.g. "'self'", "data:"
};

class ContentSecurityPolicy {
 public:
  ContentSecurityPolicy() = default;
  explicit ContentSecurityPolicy(std::vector<CspDirective> directives)
      : directives_(std::move(directives)) {}

  const std::vector<CspDirective>& directives() const { return directives_; }

  // The directive named `name`, or nullptr.
  const CspDirective* find(std::string_view name) const;

  // The directive named `name`, appended empty when the policy has none.
  CspDirective& entry(std::string_view name);

  // The header value: each directive as its name, a space and its sources separated by
  // spaces; directives joined by "; ".
  std::string to_header() const;

 private:
  std::vector<CspDirective> directives_;
};

}  // namespace tilora
