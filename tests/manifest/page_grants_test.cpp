/*
 * Checks the page permission table that make_page_permissions builds and the routing decision
 * check_page_call makes from it. Each platform command name maps to exactly one grant entry,
 * limited to local pages and four window labels, and the number of commands per service is pinned.
 * A table of calls then goes through check_page_call, which must sort them into own commands,
 * channel calls, granted platform calls and refusals, where refusals carry a fixed text and no
 * grants. Smaller tests cover the denied list, webview-label patterns, the two error texts, label
 * glob matching and the local-origin test.
 */
#include "manifest/page_grants.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tilora {
namespace {

TEST(PageGrants, OneEntryPerOperationForTheFourWindows) {
  PagePermissions permissions = make_page_permissions();
  // 101 is the sum of the per-service counts below (8+4+5+22+8+1+12+4+31+1+1+4), so adding or
  // removing a command means changing both.
  EXPECT_EQ(permissions.grants.size(), 101u);
  EXPECT_TRUE(permissions.denied.empty());

  std::map<std::string, int> per_service;
  for (const auto& [name, entries] : permissions.grants) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // The service is the text between the 7-character "plugin:" prefix and the '|': for
    // "plugin:window|hide", find gives 13 and substr(7, 6) gives "window".
    per_service[name.substr(7, name.find('|') - 7)]++;
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_TRUE(entries[0].local_only);
    // The vectors are compared element by element, so the labels must come in this sorted order,
    // not just as the same set.
    EXPECT_EQ(entries[0].window_patterns,
              (std::vector<std::string>{"helper", "main", "overlay", "toast"}));
    EXPECT_TRUE(entries[0].webview_patterns.empty());
  }
  std::map<std::string, int> expected = {
      {"app", 8},  {"event", 4}, {"image", 5},   {"menu", 22},    {"path", 8},    {"resources", 1},
      {"tray", 12}, {"webview", 4}, {"window", 31}, {"drag", 1}, {"process", 1}, {"updater", 4},
  };
  EXPECT_EQ(per_service, expected);
}

constexpr const char* kLocal = "tilora://localhost/toast.html";
constexpr const char* kRemote = "https://example.com/";

TEST(CheckPageCall, RoutesAndRefusesInOrder) {
  PagePermissions permissions = make_page_permissions();
  using Route = PageCallCheck::Route;
  // Every case uses the same label as both the window and the webview label, so either kind of
  // pattern could grant; route is what check_page_call must answer.
  struct Case {
    const char* name;
    const char* window;
    const char* address;
    Route route;
  } cases[] = {
      // What the pages use.
      {"plugin:window|hide", "toast", kLocal, Route::platform},
      {"plugin:window|hide", "helper", kLocal, Route::platform},
      {"plugin:event|listen", "overlay", kLocal, Route::platform},
      {"plugin:event|unlisten", "main", kLocal, Route::platform},
      {"plugin:app|version", "main", kLocal, Route::platform},
      {"plugin:drag|start_drag", "main", kLocal, Route::platform},
      {"plugin:updater|check", "main", kLocal, Route::platform},
      {"plugin:updater|download_and_install", "main", kLocal, Route::platform},
      {"plugin:resources|close", "main", kLocal, Route::platform},
      {"plugin:process|restart", "main", kLocal, Route::platform},
      {"plugin:window|show", "main", kLocal, Route::platform},
      {"plugin:window|set_focus", "main", kLocal, Route::platform},
      {"plugin:window|is_visible", "helper", kLocal, Route::platform},
      {"plugin:window|toggle_maximize_from_drag_area", "main", kLocal, Route::platform},
      // Own commands: any local page, whatever its window, even one we never declared.
      {"start_capture", "overlay", kLocal, Route::own_command},
      {"get_settings", "overlay", kLocal, Route::own_command},
      {"list_captures", "popup", kLocal, Route::own_command},
      {"no_such_command", "main", kLocal, Route::own_command},
      {"plugin:channel|fetch", "main", kLocal, Route::channel},
      // Window changes beyond show, hide and focus.
      {"plugin:window|set_position", "main", kLocal, Route::refused},
      {"plugin:window|set_size", "main", kLocal, Route::refused},
      {"plugin:window|close", "main", kLocal, Route::refused},
      {"plugin:window|minimize", "main", kLocal, Route::refused},
      {"plugin:window|maximize", "main", kLocal, Route::refused},
      {"plugin:window|unmaximize", "main", kLocal, Route::refused},
      {"plugin:window|toggle_maximize", "main", kLocal, Route::refused},
      {"plugin:window|set_title", "main", kLocal, Route::refused},
      // Services only the native side uses, and ending the process.
      {"plugin:process|exit", "main", kLocal, Route::refused},
      {"plugin:dialog|open", "main", kLocal, Route::refused},
      {"plugin:opener|open_url", "main", kLocal, Route::refused},
      {"plugin:global-shortcut|register", "main", kLocal, Route::refused},
      {"plugin:autostart|enable", "main", kLocal, Route::refused},
      // A window other than the four, and pages from elsewhere.
      {"plugin:window|hide", "popup", kLocal, Route::refused},
      {"plugin:window|hide", "mainx", kLocal, Route::refused},
      {"plugin:window|hide", "main", kRemote, Route::refused},
      {"list_captures", "main", kRemote, Route::refused},
      {"list_captures", "main", "tilora://localhost.evil/", Route::refused},
  };
  for (const Case& c : cases) {
    PageCallCheck check =
        check_page_call(permissions, {c.name, c.window, c.window, c.address});
    EXPECT_EQ(check.route, c.route) << c.name << " from " << c.window << " at " << c.address;
    // A refusal has a fixed text, the same as not_allowed_by_acl, and an empty grant list; a
    // platform route carries exactly the one matching entry; own-command and channel routes are
    // not checked for grants.
    if (c.route == Route::refused) {
      EXPECT_EQ(check.error, std::string("Command ") + c.name + " not allowed by ACL");
      EXPECT_TRUE(check.grants.empty());
    } else if (c.route == Route::platform) {
      EXPECT_EQ(check.grants.size(), 1u) << c.name;
    }
  }
}

TEST(CheckPageCall, DeniedListWinsOverGrants) {
  PagePermissions permissions = make_page_permissions();
  // The grant for "toast" is still in the table, yet the call is refused, so an entry in denied
  // overrides any grant for the same name.
  permissions.denied.push_back("plugin:window|hide");
  PageCallCheck check = check_page_call(permissions, {"plugin:window|hide", "toast", "toast", kLocal});
  EXPECT_EQ(check.route, PageCallCheck::Route::refused);
  EXPECT_EQ(check.error, "Command plugin:window|hide not allowed by ACL");
}

TEST(CheckPageCall, WebViewPatternsAlsoGrant) {
  PagePermissions permissions;
  // A default GrantEntry has no window patterns, so only the webview pattern can decide: "view-*"
  // takes the webview label "view-1" but not "pane", while the window label "other" matches
  // nothing.
  GrantEntry entry;
  entry.webview_patterns = {"view-*"};
  permissions.grants["plugin:event|listen"] = {entry};
  EXPECT_EQ(check_page_call(permissions, {"plugin:event|listen", "other", "view-1", kLocal}).route,
            PageCallCheck::Route::platform);
  EXPECT_EQ(check_page_call(permissions, {"plugin:event|listen", "other", "pane", kLocal}).route,
            PageCallCheck::Route::refused);
}

TEST(PermissionTexts, AsThePagesReceiveThem) {
  // These are the exact strings the pages receive as errors, so a page matching on them breaks if
  // they change.
  EXPECT_EQ(command_not_found("list_capture"), "Command list_capture not found");
  EXPECT_EQ(not_allowed_by_acl("plugin:window|close"),
            "Command plugin:window|close not allowed by ACL");
}

TEST(GlobMatch, PlainLabelsMatchExactly) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},   {"main", "main2", false}, {"main", "Main", false},
      {"m*", "main", true},     {"*n", "main", true},     {"m?in", "main", true},
      {"m?in", "mn", false},    {"*", "", true},          {"", "", true},
      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
  };
  // '*' matches any run, including an empty one ("*" matches ""), and '?' matches exactly one
  // character ("m?in" fails on "mn"). Matching is case-sensitive and covers the whole text, so
  // "main" does not match "main2", and "a*b*c" needs the text to end in c.
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(LocalPage, OnlyTheAppOrigin) {
  // Only the exact app origin counts: a longer host that starts with "localhost", another scheme,
  // and the asset scheme on the same host are all not local.
  EXPECT_TRUE(is_local_page("tilora://localhost"));
  EXPECT_TRUE(is_local_page("tilora://localhost/index.html"));
  EXPECT_FALSE(is_local_page("tilora://localhost.evil/index.html"));
  EXPECT_FALSE(is_local_page("http://localhost/index.html"));
  EXPECT_FALSE(is_local_page("asset://localhost/tmp/x.png"));
}

}  // namespace
}  // namespace tilora
