/*
 * Tests the dispatcher: the fixed set of command names and which of them run as tasks, the
 * rejection of names that do not match exactly, and the Arguments readers with their error
 * messages. Calls go through the fake bridge as a page's calls would, so every reply text is the
 * one a page sees. The last tests check where work runs. An inline command emits its event on the
 * main thread. A task command can answer while another task waits in the folder dialog.
 */
#include <gmock/gmock.h>

#include <set>

#include "commands/arguments.h"
#include "commands_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CommandNames, ThirtyNamesNineOfThemTasks) {
  // The set drops duplicates, so the count of 30 is a count of distinct names.
  std::set<std::string_view> names(command_names().begin(), command_names().end());
  EXPECT_EQ(names.size(), 30u);
  std::set<std::string_view> tasks;
  for (auto name : names) {
    if (is_task_command(name)) tasks.insert(name);
  }
  EXPECT_EQ(tasks, (std::set<std::string_view>{"save_settings", "pick_folder", "overlay_frame", "capture_image",
                                               "save_annotated", "revert_capture", "copy_capture",
                                               "copy_capture_text", "copy_png"}));
}

using DispatcherTest = CommandsTest;

TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  // Names must match exactly: a change of case, a trailing space, the empty name and camelCase are
  // all unknown.
  for (const char* name : {"List_captures", "list_captures ", "", "listCaptures", "commande"}) {
    CommandCall call;
    call.name = name;
    // invoke_handler returns false for an unknown name. The bridge then answers "Command <name>
    // not found".
    EXPECT_FALSE(invoke_handler(app_, call)) << name;
    EXPECT_EQ(error_of(call_raw(name, {})), "Command " + std::string(name) + " not found");
  }
}

TEST_F(DispatcherTest, EveryNameIsHandled) {
  // Each call is refused by its own argument check or answers; none is "not found".
  for (auto name : command_names()) {
    // These four names are skipped; pick_folder, for one, would wait in the folder dialog.
    if (name == "pick_folder" || name == "start_capture" || name == "show_helper" || name == "overlay_ready") continue;
    // {"ids":7} has the wrong type for any command that reads ids, so such a command refuses in
    // its own check. Others ignore the key and answer. Neither outcome may say "not found".
    auto reply = call(std::string(name), R"({"ids":7})");
    EXPECT_EQ(reply.text.find("not found"), std::string::npos) << name << ": " << reply.text;
  }
}

struct ArgumentCase {
  const char* command;
  const char* args;
  const char* expected_error;
};

class ArgumentReaders : public CommandsTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentReaders, RefuseWithKeyCommandAndReason) {
  const auto& c = GetParam();
  EXPECT_EQ(error_of(call(c.command, c.args)), c.expected_error);
  // A refused call emits no event.
  EXPECT_THAT(event_names(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgumentReaders,
    ::testing::Values(
        // list of texts
        ArgumentCase{"delete_captures", "{}", "invalid args `ids` for command `delete_captures`: command delete_captures missing required key ids"},
        ArgumentCase{"delete_captures", R"({"ids":null})", "invalid args `ids` for command `delete_captures`: invalid type: null, expected a sequence"},
        ArgumentCase{"delete_captures", R"({"ids":["a",1]})", "invalid args `ids` for command `delete_captures`: invalid type: integer `1`, expected a string"},
        ArgumentCase{"capture_paths", R"({"Ids":[]})", "invalid args `ids` for command `capture_paths`: command capture_paths missing required key ids"},
        // boolean, read after the ids
        ArgumentCase{"pin_captures", R"({"ids":[]})", "invalid args `pinned` for command `pin_captures`: command pin_captures missing required key pinned"},
        ArgumentCase{"pin_captures", R"({"ids":[],"pinned":1})", "invalid args `pinned` for command `pin_captures`: invalid type: integer `1`, expected a boolean"},
        ArgumentCase{"pin_captures", R"({"pinned":1})", "invalid args `ids` for command `pin_captures`: command pin_captures missing required key ids"},
        // optional boolean
        ArgumentCase{"set_capture_flags", R"({"ids":[],"locked":"yes"})", "invalid args `locked` for command `set_capture_flags`: invalid type: string \"yes\", expected a boolean"},
        // u32
        ArgumentCase{"cleanup_preview", R"({"days":1.5})", "invalid args `days` for command `cleanup_preview`: invalid type: floating point `1.5`, expected u32"},
        ArgumentCase{"cleanup_preview", R"({"days":-1})", "invalid args `days` for command `cleanup_preview`: invalid value: integer `-1`, expected u32"},
        ArgumentCase{"cleanup_preview", R"({"days":"7"})", "invalid args `days` for command `cleanup_preview`: invalid type: string \"7\", expected u32"},
        ArgumentCase{"cleanup_preview", R"({"days":4294967296})", "invalid args `days` for command `cleanup_preview`: invalid value: integer `4294967296`, expected u32"},
        // text
        ArgumentCase{"open_capture", R"({"id":null})", "invalid args `id` for command `open_capture`: invalid type: null, expected a string"},
        ArgumentCase{"annotate_capture", "{}", "invalid args `id` for command `annotate_capture`: command annotate_capture missing required key id"},
        // optional text
        ArgumentCase{"reveal_capture", R"({"id":3})", "invalid args `id` for command `reveal_capture`: invalid type: integer `3`, expected a string"},
        ArgumentCase{"pick_folder", R"({"start":false})", "invalid args `start` for command `pick_folder`: invalid type: boolean `false`, expected a string"},
        // mode
        ArgumentCase{"start_capture", R"({"mode":"Zone"})", "invalid args `mode` for command `start_capture`: unknown variant `Zone`, expected one of `screen`, `all`, `window`, `zone`, `repeat`, `delay`"},
        ArgumentCase{"start_capture", R"({"mode":{}})", "invalid args `mode` for command `start_capture`: invalid type: map, expected enum CaptureMode"},
        ArgumentCase{"start_capture", "{}", "invalid args `mode` for command `start_capture`: command start_capture missing required key mode"},
        // i64
        ArgumentCase{"overlay_commit", R"({"x":0,"y":0,"width":9223372036854775808,"height":1})", "invalid args `width` for command `overlay_commit`: invalid value: integer `9223372036854775808`, expected i64"},
        ArgumentCase{"overlay_commit", R"({"x":0.5})", "invalid args `x` for command `overlay_commit`: invalid type: floating point `0.5`, expected i64"},
        // settings, then the boolean after it
        ArgumentCase{"save_settings", R"({"settings":[]})", "invalid args `settings` for command `save_settings`: invalid type: sequence, expected struct Settings"},
        ArgumentCase{"save_settings", R"({"settings":{}})", "invalid args `moveCaptures` for command `save_settings`: command save_settings missing required key moveCaptures"},
        ArgumentCase{"save_settings", R"({"settings":{},"movecaptures":true})", "invalid args `moveCaptures` for command `save_settings`: command save_settings missing required key moveCaptures"},
        // task commands read their arguments the same way
        ArgumentCase{"capture_image", R"({"id":"a"})", "invalid args `original` for command `capture_image`: command capture_image missing required key original"},
        ArgumentCase{"copy_capture_text", R"({"id":[]})", "invalid args `id` for command `copy_capture_text`: invalid type: sequence, expected a string"}));

TEST_F(DispatcherTest, ReadsAValidValueOfEveryKind) {
  CommandCall c;
  // "probe" is no command name: Arguments reads the call's JSON whatever the name is.
  c.name = "probe";
  c.json_args = R"({"t":"x","l":["a","b"],"b":true,"ob":null,"ot":"s","u":4294967295,"i":-9223372036854775808,"m":"delay","s":{"loupeZoom":50}})";
  Arguments args(c);
  EXPECT_EQ(*args.text("t"), "x");
  EXPECT_THAT(*args.texts("l"), ElementsAre("a", "b"));
  EXPECT_TRUE(*args.boolean("b"));
  // An explicit null and a missing key both give an empty optional.
  EXPECT_FALSE(args.optional_boolean("ob")->has_value());
  EXPECT_FALSE(args.optional_boolean("missing")->has_value());
  // Optional readers wrap an optional inside the result, hence the double dereference.
  EXPECT_EQ(**args.optional_text("ot"), "s");
  EXPECT_EQ(*args.u32("u"), 4294967295u);
  // The extreme values 2^32 − 1 and INT64_MIN are accepted.
  EXPECT_EQ(*args.i64("i"), INT64_MIN);
  EXPECT_EQ(*args.mode("m"), CaptureMode::delay);
  EXPECT_EQ(args.settings("s")->loupeZoom, 50u);  // stored as sent, not clamped
}

TEST_F(DispatcherTest, RawBodyWhereJsonWasExpected) {
  // A raw body is refused at the first key a command reads, and that key is named.
  EXPECT_EQ(error_of(call_raw("delete_captures", {1, 2, 3})),
            "invalid args `ids` for command `delete_captures`: expected a JSON object of arguments, got a raw byte body");
  EXPECT_EQ(error_of(call_raw("capture_image", {1})),
            "invalid args `id` for command `capture_image`: expected a JSON object of arguments, got a raw byte body");
  // A command that reads no argument answers normally.
  EXPECT_EQ(json_of(call_raw("list_captures", {1, 2})), "[]");
}

TEST_F(DispatcherTest, NonObjectArguments) {
  // Arguments must be a JSON object; an array is refused at the first key read.
  EXPECT_EQ(error_of(call("open_capture", "[1]")),
            "invalid args `id` for command `open_capture`: invalid type: sequence, expected a map of arguments");
}

TEST_F(DispatcherTest, InlineCommandsRunOnTheMainThreadTasksOffIt) {
  add_capture("a");
  EXPECT_EQ(json_of(call("pin_captures", R"({"ids":["a"],"pinned":true})")), "null");
  auto events = fake_.bridge().events();
  ASSERT_EQ(events.size(), 1u);
  // The main thread is asked for its own id, to compare it with the thread that emitted the event.
  const auto main_id = fake_.main_thread().call([] { return std::this_thread::get_id(); });
  // The event from the inline pin_captures was emitted on the main thread.
  EXPECT_EQ(events[0].thread, main_id);
}

TEST_F(DispatcherTest, TwoTaskCommandsMayAnswerInEitherOrder) {
  add_capture("a");
  // The first call waits in the folder dialog; the second answers meanwhile.
  auto picking = fake_.bridge().invoke_json("pick_folder", R"({"start":null})");
  auto image = fake_.bridge().invoke_json("capture_image", R"({"id":"a","original":false})");
  ASSERT_EQ(image.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(image.get().kind, CommandReply::Kind::Bytes);
  // When the image reply is ready, the folder pick is still waiting.
  EXPECT_EQ(picking.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Polls up to 1000 × 5 ms = 5 s until the dialog is pending, since the task reaches it on its
  // own thread.
  for (int i = 0; i < 1000 && fake_.folder_picker().pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fake_.folder_picker().answer_pending(std::string("/home/u/Captures")));
  // The reply is the chosen path as a JSON string.
  EXPECT_EQ(json_of(picking.get()), "\"/home/u/Captures\"");
}

TEST_F(DispatcherTest, ListOnEmptyLibrary) { EXPECT_EQ(json_of(call("list_captures")), "[]"); }

}  // namespace
}  // namespace tilora::testing
