/*
 * Builds and applies the permission table for page calls. make_page_permissions expands a
 * per-service operation list into names "plugin:<service>|<operation>", each mapped to one shared
 * grant. check_page_call then routes each call, consulting is_local_page, the deny list and
 * matching_grants, which tests window and webview labels with glob_match.
 */
#include "manifest/page_grants.h"


#include "platform/web_bridge.h"

namespace tilora {

namespace {

struct ServiceOperations {
  std::string_view service;
  std::vector<std::string_view> operations;
};

// Every platform operation a page may call, by service. The pages themselves use only a few
// (event subscription, hiding the own window, the version, drag-out, the updater, restart);
// the rest are the services' read-only and default sets, granted alike to the four windows.
std::vector<ServiceOperations> granted_operations() {
  return {
      {"app",
       {"name", "version", "identifier", "framework_version", "bundle_type",
        "supports_multiple_windows", "register_listener", "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items",
        "get", "popup", "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu",
        "set_as_help_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "is_checked", "set_checked", "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
      {"window",
       {// read-only queries
        "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
        "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
        "is_visible", "is_enabled", "is_always_on_top", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "activity_name", "scene_identifier",
        // the toggle behind a drag area's double click (no page declares one)
        "toggle_maximize_from_drag_area",
        // the only changes a page may make to a window
        "show", "hide", "set_focus"}},
      {"drag", {"start_drag"}},
      // Restarting after an update; ending the process is not granted.
      {"process", {"restart"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
}

}  // namespace

PagePermissions make_page_permissions() {
  // The same grant for every operation: local pages of the four declared windows.
  GrantEntry entry;
  entry.local_only = true;
  // Exact labels used as glob patterns; with no wildcard, each matches only that label.
  entry.window_patterns = {"helper", "main", "overlay", "toast"};

  PagePermissions permissions;
  for (const ServiceOperations& group : granted_operations()) {
    for (std::string_view operation : group.operations) {
      // Service "window" and operation "hide" give "plugin:window|hide"; an operation in two
      // services, such as set_icon in menu and tray, stays two distinct names.
      std::string name = "plugin:" + std::string(group.service) + "|" + std::string(operation);
      permissions.grants[name] = {entry};
    }
  }
  return permissions;
}

bool is_local_page(std::string_view page_address) {
  std::string_view origin = kAppOrigin;
  // A prefix test alone would accept the origin followed by more host characters, so the next
  // character must be absent or start a path, query or fragment.
  if (!page_address.starts_with(origin)) return false;
  std::string_view rest = page_address.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_platform_operation(std::string_view name) { return name.starts_with("plugin:"); }

// '?' matches one character and '*' any run, including none; an empty pattern matches only empty
// text.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point for the last "*".
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;
  size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a '*', retry with that star taking one more character. For "ma*n"
      // against "main", the star first takes nothing, 'n' fails on 'i', the star takes 'i', and
      // 'n' then matches.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Returns pointers into permissions, valid only while that table is unchanged; an unknown name
// gives an empty list.
std::vector<const GrantEntry*> matching_grants(const PagePermissions& permissions,
                                               std::string_view name, bool local,
                                               std::string_view window_label,
                                               std::string_view webview_label) {
  std::vector<const GrantEntry*> out;
  auto it = permissions.grants.find(name);
  if (it == permissions.grants.end()) return out;
  auto any_match = [](const std::vector<std::string>& patterns, std::string_view label) {
    for (const std::string& pattern : patterns) {
      if (glob_match(pattern, label)) return true;
    }
    return false;
  };
  for (const GrantEntry& entry : it->second) {
    if (entry.local_only && !local) continue;
    // Either label list suffices; an entry with no webview patterns relies on its window patterns.
    if (any_match(entry.webview_patterns, webview_label) ||
        any_match(entry.window_patterns, window_label)) {
      out.push_back(&entry);
    }
  }
  return out;
}

std::string not_allowed_by_acl(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

PageCallCheck check_page_call(const PagePermissions& permissions, const PageCall& call) {
  PageCallCheck check;
  const bool local = is_local_page(call.page_address);
  // Local pages calling the app's own commands skip the table; only names with the platform prefix
  // are checked.
  if (local && !is_platform_operation(call.name)) {
    check.route = PageCallCheck::Route::own_command;
    return check;
  }
  // For a call not routed above, the channel operation is sent on before the deny list, whatever
  // the page's origin.
  if (call.name == kChannelFetchOperation) {
    check.route = PageCallCheck::Route::channel;
    return check;
  }
  bool denied = false;
  // An exact-name linear scan; a denied name is never looked up in the grants.
  for (const std::string& d : permissions.denied) denied = denied || d == call.name;
  if (!denied) {
    check.grants =
        matching_grants(permissions, call.name, local, call.window_label, call.webview_label);
  }
  // Refusal carries no grants and the same message whether the name was denied or simply had no
  // matching entry.
  if (denied || check.grants.empty()) {
    check.route = PageCallCheck::Route::refused;
    check.grants.clear();
    check.error = not_allowed_by_acl(call.name);
    return check;
  }
  check.route = PageCallCheck::Route::platform;
  return check;
}

}  // namespace tilora
