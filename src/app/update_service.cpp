/*
 * Answers the updater's page calls by reading their arguments on the main thread, then running the
 * network and file work in spawn_blocking workers that send the reply themselves. A single State
 * is shared by the service and every worker through a shared_ptr. Under its mutex, one counter
 * numbers both the offers and the downloaded packages, so a check's rid names an offer and a
 * download's rid names a package. Install needs both rids, close drops either one, and restart
 * drops every package. Two free functions clear downloads at start and at exit; the start one also
 * resumes an interrupted install.
 */
#include "app/update_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "app/restart.h"
#include "app/update_channel.h"
#include "common/json.h"

namespace tilora {
namespace {

// A check with no usable timeout waits 15 s, and a timeout given by the page is capped at 120 s:
// {timeout: 500000} waits 120 s, while {timeout: 0} or a missing key waits 15 s.
constexpr auto kDefaultCheckLimit = std::chrono::milliseconds(15'000);
constexpr auto kMaxCheckLimit = std::chrono::milliseconds(120'000);
// Progress notices are gathered so a large package does not flood the page with messages.
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);

// The page shows one text for every failure; the reason goes to standard error.
void log_failure(std::string_view what, const std::string& reason) {
  // %.*s prints exactly what.size() bytes, because a string_view need not end in a null byte.
  std::fprintf(stderr, "[tilora] mise à jour, %.*s : %s\n", static_cast<int>(what.size()), what.data(), reason.c_str());
  std::fflush(stderr);
}

// An empty date or empty notes become JSON null rather than an empty string; rid is the handle the
// page sends back to download.
std::string offer_json(uint32_t rid, const updater::UpdateOffer& offer, bool installable) {
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  out.begin_object();
  out.key("rid");
  out.unsigned_integer(rid);
  out.key("version");
  out.string(offer.version);
  out.key("date");
  offer.date.empty() ? out.null() : out.string(offer.date);
  out.key("body");
  offer.notes.empty() ? out.null() : out.string(offer.notes);
  out.key("installable");
  out.boolean(installable);
  out.end_object();
  return text;
}

std::string rid_json(uint32_t rid) {
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  out.begin_object();
  out.key("rid");
  out.unsigned_integer(rid);
  out.end_object();
  return text;
}

// The call's JSON object of arguments; anything else reads as an empty object.
json::Value arguments_of(const CommandCall& call) {
  // A raw byte body, a parse failure and a non-object all yield an empty object, so every later
  // lookup reports its key as missing.
  if (!call.json_args) return json::Object{};
  auto parsed = json::parse(*call.json_args);
  return parsed.ok() && parsed->is_object() ? std::move(*parsed) : json::Value(json::Object{});
}

// A missing key gets a French message of its own; a value that is present but is not an unsigned
// 32-bit number gets read_u32's error.
Result<uint32_t> u32_of(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  if (!value) return err("argument « " + std::string(key) + " » manquant");
  return json::read_u32(*value);
}

// A channel travels as {"__channel__": id}.
Result<uint32_t> channel_of(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  const json::Value* id = value && value->is_object() ? value->find("__channel__") : nullptr;
  if (!id) return err("canal de progression manquant");
  return json::read_u32(*id);
}

}  // namespace

// Offers and packages draw from the same next_rid, so their keys never collide: after one check
// (rid 1) and one download (rid 2), close {rid: 2} removes only the package.
struct UpdateService::State {
  explicit State(updater::UpdaterConfig config, std::vector<updater::PackageFile> f)
      : updater(std::move(config)), files(std::move(f)) {}
  // The workers call updater and read files without taking the mutex; only next_rid and the two
  // maps are touched under it.
  const updater::Updater updater;
  const std::vector<updater::PackageFile> files;
  std::mutex mutex;
  uint32_t next_rid = 1;
  std::map<uint32_t, std::shared_ptr<const updater::UpdateOffer>> offers;
  std::map<uint32_t, std::shared_ptr<updater::DownloadedPackage>> packages;
};

UpdateService::UpdateService(updater::UpdaterConfig config, std::vector<updater::PackageFile> files)
    : state_(std::make_shared<State>(std::move(config), std::move(files))) {}

std::vector<updater::PackageFile> UpdateService::installed_files() {
  // The executable comes first because settle_updates_at_start finds the install root from
  // files[0].
  return {{TILORA_INSTALL_EXECUTABLE, 0755}, {TILORA_INSTALL_LAUNCHER, 0755}, {TILORA_INSTALL_WEB_EXTENSION, 0644}};
}

void settle_updates_at_start() {
  // Downloads left by earlier runs are removed before the install check, and the count is printed
  // only when it is positive.
  if (const int removed = updater::remove_stale_downloads(); removed > 0) {
    std::fprintf(stderr, "[tilora] %d téléchargement(s) de mise à jour d'une session précédente supprimé(s)\n", removed);
  }
  const std::vector<updater::PackageFile> files = UpdateService::installed_files();
  auto root = updater::installed_root(started_program(), files[0].relative_path);
  if (!root) return;  // a build tree: nothing is ever installed over it
  auto finished = updater::finish_interrupted_install(*root, files);
  if (!finished) {
    log_failure("reprise d'une installation interrompue", finished.error());
    return;
  }
  // A false result means no interrupted install needed finishing, so start-up goes on with this
  // executable.
  if (!*finished) return;
  std::fprintf(stderr, "[tilora] installation interrompue terminée : démarrage de la nouvelle version\n");
  Status again = run_again();
  log_failure("démarrage de la nouvelle version", again.error());
}

void remove_downloads_at_exit() { (void)updater::remove_stale_downloads(); }

std::shared_ptr<UpdateService> UpdateService::for_this_build(const std::string& version) {
  const UpdateChannel channel = update_channel();
  updater::UpdaterConfig config;
  // The endpoint is the channel's base URL followed by a fixed path.
  config.endpoint = channel.base_url + "/download/tilora/tilora.json";
  config.public_key_base64 = channel.public_key_base64;
  config.current_version = version;
  // When ca_file is empty, config.ca_file keeps its default.
  if (!channel.ca_file.empty()) config.ca_file = channel.ca_file;
  return std::make_shared<UpdateService>(std::move(config), installed_files());
}

bool UpdateService::handle(const App& app, CommandCall& call) {
  const std::string& name = call.name;
  // Each worker captures this copy of the shared_ptr, so State stays alive as long as any worker
  // still runs.
  std::shared_ptr<State> state = state_;
  const json::Value args = arguments_of(call);

  if (name == "plugin:updater|check") {
    auto limit = kDefaultCheckLimit;
    if (auto ms = u32_of(args, "timeout"); ms.ok() && *ms > 0) {
      limit = std::min(std::chrono::milliseconds(*ms), kMaxCheckLimit);
    }
    // The reply moves into the worker inside a shared_ptr; from here on the main thread never
    // answers this call itself.
    app.platform().runtime().spawn_blocking([state, limit, reply = std::make_shared<Reply>(std::move(call.reply))]() mutable {
      auto result = state->updater.check(limit);
      if (!result) {
        log_failure("vérification", result.error());
        reply->send(CommandReply::error(result.error()));
        return;
      }
      // An empty optional means there is no newer version, and the page receives null.
      if (!result->has_value()) {
        reply->send(CommandReply::null());
        return;
      }
      // Whether this copy can replace its files is known before any download: the page then
      // points to the download page at once instead of fetching a package it cannot install.
      auto copy = updater::find_installed_copy(started_program(), state->files);
      // A copy that cannot install itself is only logged at this point; the offer is still stored
      // and sent with installable set to false.
      if (!copy) log_failure("cette copie ne peut pas s'installer elle-même", copy.error());
      // The offer is stored under the lock before the reply goes out, so a download call made
      // after the reply finds it.
      std::lock_guard lock(state->mutex);
      const uint32_t rid = state->next_rid++;
      state->offers[rid] = std::make_shared<const updater::UpdateOffer>(std::move(**result));
      reply->send(CommandReply::json(offer_json(rid, *state->offers[rid], copy.ok())));
    });
    return true;
  }

  if (name == "plugin:updater|download") {
    auto rid = u32_of(args, "rid");
    auto channel = channel_of(args, "onEvent");
    // A bad argument is answered at once on the main thread; when both are bad, the rid's error is
    // the one reported.
    if (!rid || !channel) {
      call.reply.send(CommandReply::error(!rid ? rid.error() : channel.error()));
      return true;
    }
    std::shared_ptr<const updater::UpdateOffer> offer;
    {
      std::lock_guard lock(state->mutex);
      // The offer's shared_ptr is copied out under the lock, so a close that arrives during the
      // download cannot free the offer the worker is using.
      if (auto found = state->offers.find(*rid); found != state->offers.end()) offer = found->second;
    }
    if (!offer) {
      call.reply.send(CommandReply::error("mise à jour inconnue"));
      return true;
    }
    WebBridge* bridge = &app.platform().bridge();
    app.platform().runtime().spawn_blocking([state, offer, bridge, window = call.window_label, id = *channel,
                                             reply = std::make_shared<Reply>(std::move(call.reply))]() mutable {
      // The installed copy is checked again before any transfer, so a copy that cannot replace its
      // files fails without downloading anything.
      if (auto copy = updater::find_installed_copy(started_program(), state->files); !copy) {
        log_failure("téléchargement", copy.error());
        reply->send(CommandReply::error(copy.error()));
        return;
      }
      const auto send = [&](const std::string& payload) { (void)bridge->send_to_channel(window, id, payload); };
      // pending adds up the bytes of pieces not yet reported, and flush sends them as one Progress
      // message once 100 ms have passed since the last one: pieces of 16 KiB every 10 ms give
      // roughly one message of about 160 KiB per period.
      uint64_t pending = 0;
      auto last_sent = std::chrono::steady_clock::now();
      const auto flush = [&] {
        if (pending == 0) return;
        send(R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(pending) + "}}");
        pending = 0;
        last_sent = std::chrono::steady_clock::now();
      };
      updater::DownloadProgress progress;
      progress.on_start = [&](std::optional<uint64_t> total) {
        send(R"({"event":"Started","data":{"contentLength":)" + (total ? std::to_string(*total) : "null") + "}}");
      };
      progress.on_piece = [&](uint64_t piece) {
        pending += piece;
        if (std::chrono::steady_clock::now() - last_sent >= kProgressPeriod) flush();
      };
      // The remainder is flushed first, so the Progress totals are complete before Finished is
      // sent.
      progress.on_end = [&] {
        flush();
        send(R"({"event":"Finished"})");
      };
      auto package = state->updater.download(*offer, progress);
      if (!package) {
        log_failure("téléchargement", package.error());
        reply->send(CommandReply::error(package.error()));
        return;
      }
      // The package gets a rid of its own, different from the offer's; install needs both of them.
      std::lock_guard lock(state->mutex);
      const uint32_t package_rid = state->next_rid++;
      state->packages[package_rid] = std::move(*package);
      reply->send(CommandReply::json(rid_json(package_rid)));
    });
    return true;
  }

  if (name == "plugin:updater|install") {
    auto rid = u32_of(args, "rid");
    auto package_rid = u32_of(args, "packageRid");
    if (!rid || !package_rid) {
      call.reply.send(CommandReply::error(!rid ? rid.error() : package_rid.error()));
      return true;
    }
    std::shared_ptr<updater::DownloadedPackage> package;
    {
      std::lock_guard lock(state->mutex);
      // A package can be installed only while its offer is still held: once the offer's rid is
      // closed, install answers "mise à jour inconnue" even though the package remains.
      if (auto found = state->packages.find(*package_rid); found != state->packages.end() &&
                                                            state->offers.contains(*rid)) {
        package = found->second;
      }
    }
    if (!package) {
      call.reply.send(CommandReply::error("mise à jour inconnue"));
      return true;
    }
    app.platform().runtime().spawn_blocking([state, package, reply = std::make_shared<Reply>(std::move(call.reply))]() mutable {
      // The install writes into the copy found at this moment, not the one found during check or
      // download.
      auto copy = updater::find_installed_copy(started_program(), state->files);
      if (!copy) {
        log_failure("installation", copy.error());
        reply->send(CommandReply::error(copy.error()));
        return;
      }
      Status installed = state->updater.install(*package, *copy);
      if (!installed) log_failure("installation", installed.error());
      reply->send(installed ? CommandReply::null() : CommandReply::error(installed.error()));
    });
    return true;
  }

  if (name == "plugin:resources|close") {
    auto rid = u32_of(args, "rid");
    if (!rid) {
      call.reply.send(CommandReply::error(rid.error()));
      return true;
    }
    std::shared_ptr<updater::DownloadedPackage> released;
    {
      std::lock_guard lock(state->mutex);
      // The rid is erased from both maps because it names either an offer or a package; an unknown
      // rid is still answered with null.
      state->offers.erase(*rid);
      if (auto found = state->packages.find(*rid); found != state->packages.end()) {
        // The moved-out package lives until the function returns, so it is destroyed only after
        // the mutex has been released.
        released = std::move(found->second);
        state->packages.erase(found);
      }
    }
    call.reply.send(CommandReply::null());
    return true;
  }

  if (name == "plugin:process|restart") {
    // The new image runs no destructor of this one: the downloads go first.
    {
      std::lock_guard lock(state->mutex);
      state->packages.clear();
    }
    // If restart_process returns, its error is logged and sent as the reply.
    Status restarted = restart_process();
    log_failure("redémarrage", restarted.error());
    call.reply.send(CommandReply::error(restarted.error()));
    return true;
  }
  // Any other name is left unanswered here, and false reports that.
  return false;
}

}  // namespace tilora
