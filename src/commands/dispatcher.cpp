/*
 * Maps each page command name to a body that reads its arguments with Arguments, calls the
 * matching command function and turns its Result or Status into a CommandReply. The table is built
 * on first use and never freed, and each entry says whether its body runs inline on the calling
 * thread or as a job on the runtime. Most bodies return their reply for run to send. pick_folder
 * and copy_capture_text move the reply handle into a shared pointer and answer from their
 * callback. make_command_handler wraps invoke_handler and answers unknown names itself.
 */
#include "commands/dispatcher.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "commands/arguments.h"
#include "commands/copy_commands.h"
#include "commands/image_commands.h"
#include "commands/library_commands.h"
#include "commands/settings_commands.h"
#include "commands/window_commands.h"
#include "common/json.h"
#include "flow/app.h"
#include "flow/overlay.h"

namespace tilora {
namespace {

// ---- replies ----

CommandReply reply_of(const Status& status) {
  // Success becomes a JSON null reply, failure the error text.
  return status.ok() ? CommandReply::null() : CommandReply::error(status.error());
}

CommandReply reply_of(Result<std::string> json_text) {
  // The text goes out unchanged as the JSON body, so it must already be JSON: a bare string has to
  // arrive quoted.
  return json_text.ok() ? CommandReply::json(std::move(*json_text)) : CommandReply::error(json_text.error());
}

CommandReply reply_of(const Result<uint64_t>& count) {
  // A count goes out as a JSON number: 3 becomes the text "3".
  return count.ok() ? CommandReply::json(std::to_string(*count)) : CommandReply::error(count.error());
}

CommandReply reply_of(Result<std::vector<uint8_t>> bytes) {
  // Bytes go out as a raw body, not as JSON.
  return bytes.ok() ? CommandReply::raw(std::move(*bytes)) : CommandReply::error(bytes.error());
}

CommandReply reply_of(const Result<Capture>& capture) {
  if (!capture) return CommandReply::error(capture.error());
  // A failure to serialise the capture becomes an error reply through the string overload.
  return reply_of(capture_to_compact_json(*capture));
}

CommandReply string_array(const std::vector<std::string>& texts) {
  // Each text becomes a JSON string element: {"a", "b"} gives ["a","b"].
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  out.begin_array();
  for (const auto& t : texts) out.string(t);
  out.end_array();
  return CommandReply::json(std::move(text));
}

// Reads one argument into `var`, or answers the argument error and leaves the command.
#define READ_ARG(var, expr)                                \
  auto var##_read = (expr);                                \
  if (!var##_read) return CommandReply::error(var##_read.error()); \
  auto var = std::move(*var##_read)

// ---- the command table ----

// A body that answers at once gives its reply; a body that answers later takes the reply
// handle out of the call and returns none.
using Body = std::function<std::optional<CommandReply>(const App&, CommandCall&)>;

struct Command {
  // True makes invoke_handler run the body as a job on the runtime instead of on the calling
  // thread.
  bool task;
  Body body;
};

template <class F>
Body now(F f) {
  // Adapts a body that always answers at once to Body by wrapping its CommandReply in an optional.
  return [f](const App& app, CommandCall& call) -> std::optional<CommandReply> { return f(app, call); };
}

const std::unordered_map<std::string_view, Command>& table() {
  using namespace commands;
  // Allocated once and never deleted, so the entries outlive every job that holds a reference to
  // one. Keys view string literals and stay valid. Thread-safe first initialisation follows from
  // the function-local static.
  static const auto* commands = new std::unordered_map<std::string_view, Command>{
      // ---- library ----
      {"list_captures", {false, now([](const App& app, CommandCall&) {
         return reply_of(list_captures(app.store()));
       })}},
      {"delete_captures", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         // Any failed read leaves the lambda with the argument error, and the command function is
         // not called.
         READ_ARG(ids, args.texts("ids"));
         return reply_of(delete_captures(app, app.store(), ids));
       })}},
      {"pin_captures", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(ids, args.texts("ids"));
         READ_ARG(pinned, args.boolean("pinned"));
         return reply_of(pin_captures(app, app.store(), ids, pinned));
       })}},
      {"set_capture_flags", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(ids, args.texts("ids"));
         // Each flag may be absent or null, which passes none to set_capture_flags.
         READ_ARG(locked, args.optional_boolean("locked"));
         READ_ARG(hidden, args.optional_boolean("hidden"));
         return reply_of(set_capture_flags(app, app.store(), ids, locked, hidden));
       })}},
      {"capture_paths", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(ids, args.texts("ids"));
         return string_array(capture_paths(app.store(), ids));
       })}},
      {"cleanup_preview", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(days, args.u32("days"));
         // Wrapped so that the count overload sends the plain number as JSON.
         return reply_of(Result<uint64_t>(cleanup_preview(app.store(), days)));
       })}},
      {"undeleted_status", {false, now([](const App& app, CommandCall&) {
         return reply_of(undeleted_status(app.store()));
       })}},
      {"reveal_undeleted", {false, now([](const App& app, CommandCall&) {
         return reply_of(reveal_undeleted(app, app.store()));
       })}},
      {"forget_undeleted", {false, now([](const App& app, CommandCall&) {
         // Nothing to report back: the page always gets null.
         forget_undeleted(app, app.store());
         return CommandReply::null();
       })}},
      {"open_capture", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(id, args.text("id"));
         return reply_of(open_capture(app, app.store(), id));
       })}},
      {"reveal_capture", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         // A missing or null id reads as none and is passed on as such.
         READ_ARG(id, args.optional_text("id"));
         return reply_of(reveal_capture(app, app.store(), id));
       })}},
      // ---- capture and windows ----
      {"start_capture", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(mode, args.mode("mode"));
         start_capture(app, mode);
         return CommandReply::null();
       })}},
      {"show_helper", {false, now([](const App& app, CommandCall&) {
         show_helper(app);
         return CommandReply::null();
       })}},
      {"show_gallery", {false, now([](const App& app, CommandCall&) {
         show_gallery(app);
         return CommandReply::null();
       })}},
      {"annotate_capture", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(id, args.text("id"));
         annotate_capture(app, id);
         return CommandReply::null();
       })}},
      {"open_download_page", {false, now([](const App& app, CommandCall&) {
         return reply_of(open_download_page(app));
       })}},
      // ---- settings ----
      {"get_settings", {false, now([](const App& app, CommandCall&) {
         return reply_of(get_settings(app, app.state(), app.store()));
       })}},
      {"save_settings", {true, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         // The settings object is read whole from one key; a failure anywhere in it is reported
         // under "settings".
         READ_ARG(settings, args.settings("settings"));
         READ_ARG(move, args.boolean("moveCaptures"));
         return reply_of(save_settings(app, app.state(), app.store(), std::move(settings), move));
       })}},
      {"shortcut_errors", {false, now([](const App& app, CommandCall&) {
         // The returned text is sent as the JSON body as it is, with no error case.
         return CommandReply::json(shortcut_errors(app.state()));
       })}},
      {"pick_folder", {true, [](const App& app, CommandCall& call) -> std::optional<CommandReply> {
         Arguments args(call);
         auto start = args.optional_text("start");
         if (!start) return CommandReply::error(start.error());
         // The reply leaves the call so that the callback, which may run after this body returns,
         // can send it; the body then returns none and run sends nothing.
         auto reply = std::make_shared<Reply>(std::move(call.reply));
         pick_folder(app, *start, [reply](std::optional<std::string> folder) {
           // No folder answers null.
           if (!folder) {
             reply->send(CommandReply::null());
             return;
           }
           std::string text;
           // The folder path is quoted as a JSON string, so the page receives a string value.
           json::append_quoted(text, *folder);
           reply->send(CommandReply::json(std::move(text)));
         });
         return std::nullopt;
       }}},
      // ---- region selection ----
      {"overlay_frame", {true, now([](const App& app, CommandCall&) {
         return reply_of(overlay_frame(app));
       })}},
      {"overlay_ready", {false, now([](const App& app, CommandCall&) {
         overlay_ready(app);
         return CommandReply::null();
       })}},
      {"overlay_commit", {false, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         // All four are read as signed 64-bit values; any range check is left to overlay_commit.
         READ_ARG(x, args.i64("x"));
         READ_ARG(y, args.i64("y"));
         READ_ARG(width, args.i64("width"));
         READ_ARG(height, args.i64("height"));
         return reply_of(overlay_commit(app, x, y, width, height));
       })}},
      {"overlay_cancel", {false, now([](const App& app, CommandCall&) {
         overlay_cancel(app);
         return CommandReply::null();
       })}},
      // ---- images and annotations ----
      {"capture_image", {true, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(id, args.text("id"));
         READ_ARG(original, args.boolean("original"));
         // With "original" true and a kept original on the record, its bytes are sent instead of
         // the current file.
         return reply_of(capture_image(app.store(), id, original));
       })}},
      {"save_annotated", {true, now([](const App& app, CommandCall& call) {
         // Reads the id header and raw body from the call itself, so no Arguments object is built.
         return reply_of(save_annotated(app, app.store(), call));
       })}},
      {"revert_capture", {true, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(id, args.text("id"));
         return reply_of(revert_capture(app, app.store(), id));
       })}},
      // ---- clipboard ----
      {"copy_capture", {true, now([](const App& app, CommandCall& call) -> CommandReply {
         Arguments args(call);
         READ_ARG(id, args.text("id"));
         return reply_of(copy_capture(app, app.store(), id));
       })}},
      {"copy_capture_text", {true, [](const App& app, CommandCall& call) -> std::optional<CommandReply> {
         Arguments args(call);
         auto id = args.text("id");
         if (!id) return CommandReply::error(id.error());
         auto reply = std::make_shared<Reply>(std::move(call.reply));
         // The callback may run later on a runtime worker; it sends the count of non-blank lines
         // or the error.
         copy_capture_text(app, app.store(), *id, [reply](Result<uint64_t> lines) {
           reply->send(reply_of(lines));
         });
         return std::nullopt;
       }}},
      {"copy_png", {true, now([](const App& app, CommandCall& call) {
         return reply_of(copy_png(app, app.store(), call));
       })}},
  };
  return *commands;
}

#undef READ_ARG

void run(const App& app, const Command& command, CommandCall& call) {
  // An empty optional means the body kept the reply handle and answers on its own.
  auto reply = command.body(app, call);
  if (reply) call.reply.send(std::move(*reply));
}

// Lists the same 30 names as table(), in the order command_names returns them.
constexpr std::array<std::string_view, 30> kNames{
    "list_captures",   "delete_captures",   "pin_captures",     "set_capture_flags", "capture_paths",
    "cleanup_preview", "undeleted_status",  "reveal_undeleted", "forget_undeleted",  "open_capture",
    "reveal_capture",  "start_capture",     "show_helper",      "show_gallery",      "annotate_capture",
    "open_download_page", "get_settings",   "save_settings",    "shortcut_errors",   "pick_folder",
    "overlay_frame",   "overlay_ready",     "overlay_commit",   "overlay_cancel",    "capture_image",
    "save_annotated",  "revert_capture",    "copy_capture",     "copy_capture_text", "copy_png",
};

}  // namespace

// A view into a constexpr array, valid for the whole program.
std::span<const std::string_view> command_names() { return kNames; }

bool is_task_command(std::string_view name) {
  auto it = table().find(name);
  // Unknown names count as not tasks.
  return it != table().end() && it->second.task;
}

bool invoke_handler(const App& app, CommandCall& call) {
  auto it = table().find(call.name);
  if (it == table().end()) return false;
  const Command& command = it->second;
  // Inline bodies run on the calling thread and have sent their reply, if any, before this
  // returns.
  if (!command.task) {
    run(app, command, call);
    return true;
  }
  // The runtime wants a copyable job; the call (with its one-shot reply) rides in a shared
  // pointer. Dropping the job unrun drops the reply, which still answers the page.
  auto moved = std::make_shared<CommandCall>(std::move(call));
  // The reference to the table entry stays valid because the map is never destroyed, and the app
  // is captured by copy.
  app.platform().runtime().spawn([app, &command, moved] { run(app, command, *moved); });
  return true;
}

WebBridge::CommandHandler make_command_handler(App app) {
  return [app](CommandCall call) {
    // On false the call is untouched, so its reply handle is still here to answer with.
    if (invoke_handler(app, call)) return;
    // For the name "foo" the page gets the error "Command foo not found".
    call.reply.send(CommandReply::error("Command " + call.name + " not found"));
  };
}

}  // namespace tilora
