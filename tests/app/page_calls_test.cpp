#include "app/page_calls.h"

#include <gmock/gmock.h>

#include "shell_fixture.h"

namespace tilora::testing {
namespace {

using PageCalls = PageCallTest;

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
      {"plugin:updater|check", CommandReply::Kind::Error, "opération non prise en charge : plugin:updater|check"},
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

TEST_F(PageCalls, HideActsOnTheCallersWindowOnly) {
  set_visible("toast", true);
  set_visible("main", true);
  CommandReply reply = call("plugin:window|hide", "{}", "toast");
  EXPECT_EQ(reply.kind, CommandReply::Kind::Null);
  EXPECT_FALSE(visible("toast"));
  EXPECT_TRUE(visible("main"));
}

TEST_F(PageCalls, OwnCommandsReachTheDispatcher) {
  CommandReply reply = call("list_captures");
  EXPECT_EQ(reply.kind, CommandReply::Kind::Json) << reply.text;
  EXPECT_EQ(reply.text, "[]");
}

}  // namespace
}  // namespace tilora::testing
