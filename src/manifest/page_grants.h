// Which calls a page may make. The program's own commands (names without a service prefix)
// are open to every local page; a platform operation ("plugin:<service>|<operation>") only
// when `PageGrants` lists it for the calling window. Built once, then read-only: any thread
// may read it without a lock.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tilora {

// One grant of an operation.
struct GrantEntry {
  bool local_only = true;                     // only pages of the app origin may call
  std::vector<std::string> window_patterns;   // glob patterns on the calling window's label
  std::vector<std::string> webview_patterns;  // glob patterns on the calling web view's label
  // No grant restricts its operation's arguments, so an entry carries no scope.
};

// The granted operations by full name; each has exactly one entry.
using PageGrants = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct PagePermissions {
  PageGrants grants;
  std::vector<std::string> denied;  // operations refused whatever the grants say: none
};

// The page permissions compiled into the program. Any thread.
PagePermissions make_page_permissions();

// The framework's fetch of data streamed to a page through a channel; it always passes.
inline constexpr std::string_view kChannelFetchOperation = "plugin:channel|fetch";

// One call from a page, as the check sees it.
struct PageCall {
  std::string_view name;           // the operation's full name as the page sent it
  std::string_view window_label;   // the window showing the page
  std::string_view webview_label;  // the page's web view (ours carry their window's label)
  std::string_view page_address;   // the calling page's address
};

struct PageCallCheck {
  enum class Route {
    own_command,  // hand to the own command dispatcher
    channel,      // the channel fetch
    platform,     // hand to the operation's service with `grants`
    refused,      // fail with `error`, run nothing
  };
  Route route = Route::refused;
  std::vector<const GrantEntry*> grants;  // the matching entries (route platform)
  std::string error;                      // the refusal text (route refused)
};

// True when the page was loaded from the app origin, that is from the embedded pages.
bool is_local_page(std::string_view page_address);

// True when `name` has the service prefix "plugin:", that is names a platform operation.
bool is_platform_operation(std::string_view name);

// The grant entries that let `name` be called from this window and web view, for a local or
// remote page; empty when the operation is not granted.
std::vector<const GrantEntry*> matching_grants(const PagePermissions& permissions,
                                               std::string_view name, bool local,
                                               std::string_view window_label,
                                               std::string_view webview_label);

// The permission check of every call from a page, in its order: own commands of a local
// page, the channel fetch, then the denied list and the grants. Pure; any thread.
PageCallCheck check_page_call(const PagePermissions& permissions, const PageCall& call);

// "Command {name} not allowed by ACL": the refusal of the check.
std::string not_allowed_by_acl(std::string_view name);
// "Command {name} not found": the own command dispatcher's answer to a name it does not know.
std::string command_not_found(std::string_view name);

// Glob match of a label: "*" any run of characters, "?" any one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tilora
