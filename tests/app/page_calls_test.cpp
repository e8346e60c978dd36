/*
 * Checks how the page-call handler answers calls by name, as a page's bridge hands them over:
 * unknown commands, commands outside the permission list, platform operations and the program's
 * own commands. Each call goes through PageCallTest::call, which waits for the reply off the main
 * thread, so both the reply kind and its text are compared. The calling window's label decides
 * some answers: updater work is only for "main", and hide acts on the caller's window.
 */
#include "app/page_calls.h"

#include <gmock/gmock.h>

#include "shell_fixture.h"

namespace tilora::testing {
namespace {

using PageCalls = PageCallTest;

// Each name is called with "{}" from "main". The version comes back as JSON text, a quoted string
// built from the manifest, while listen answers Null with empty text.
TEST_F(PageCalls, RefusalsAndAnswersOfThePlatformOperations) {
  struct Case {
    const char* name;
    CommandReply::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"no_such_command", CommandReply::Kind::Error, "Command no_such_command not found"},
      {"plugin:shell|execute", CommandReply::Kind::Error, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:process|exit", CommandReply::Kind::Error, "Command plugin:process|exit not allowed by ACL"},
      {"plugin:app|version", CommandReply::Kind::Json, "\"" + context_->manifest.version.text() + "\""},
      {"plugin:event|listen", CommandReply::Kind::Null, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandReply reply = call(c.name);
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.text, c.text);
  }
}

// The update work answers the gallery only; the other pages hear that it is not theirs. Calls
// that name no known offer fail without reaching the network.
TEST_F(PageCalls, UpdaterAnswersTheGalleryWindowOnly) {
  struct Case {
    const char* name;
    const char* args;
    const char* window;
    std::string text;
  };
  // Windows other than "main" get "not supported" whatever they send. From "main", a missing
  // channel or packageRid is reported even though offer 4 is unknown, so the arguments are checked
  // before the offer is looked up.
  const Case cases[] = {
      {"plugin:updater|check", "{}", "toast", "opération non prise en charge : plugin:updater|check"},
      {"plugin:process|restart", "{}", "helper", "opération non prise en charge : plugin:process|restart"},
      {"plugin:updater|download", R"({"rid":4,"onEvent":{"__channel__":1}})", "main", "mise à jour inconnue"},
      {"plugin:updater|download", R"({"rid":4})", "main", "canal de progression manquant"},
      {"plugin:updater|install", R"({"rid":4,"packageRid":5})", "main", "mise à jour inconnue"},
      {"plugin:updater|install", R"({"rid":4})", "main", "argument « packageRid » manquant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args + " from " + c.window);
    CommandReply reply = call(c.name, c.args, c.window);
    EXPECT_EQ(reply.kind, CommandReply::Kind::Error);
    EXPECT_EQ(reply.text, c.text);
  }
  // Closing resource 4, which names no known offer, still answers Null.
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":4})", "main").kind, CommandReply::Kind::Null);
}

TEST_F(PageCalls, HideActsOnTheCallersWindowOnly) {
  set_visible("toast", true);
  set_visible("main", true);
  // Both windows are visible, so the result shows that hide from "toast" leaves "main" as it was.
  CommandReply reply = call("plugin:window|hide", "{}", "toast");
  EXPECT_EQ(reply.kind, CommandReply::Kind::Null);
  EXPECT_FALSE(visible("toast"));
  EXPECT_TRUE(visible("main"));
}

TEST_F(PageCalls, OwnCommandsReachTheDispatcher) {
  // The fixture's store holds no captures, so the dispatcher's list comes back as the JSON text
  // "[]".
  CommandReply reply = call("list_captures");
  EXPECT_EQ(reply.kind, CommandReply::Kind::Json) << reply.text;
  EXPECT_EQ(reply.text, "[]");
}

}  // namespace
}  // namespace tilora::testing
