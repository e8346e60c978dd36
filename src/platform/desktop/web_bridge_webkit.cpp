/*
 * Connects the web views to the core both ways. One WebKit context, settings object and user
 * content manager are built on the first create_view and shared by every view, each tracked by
 * label in views_. The app scheme serves pages through the page server or, under the bridge path,
 * checks the caller and hands a command to the core, whose reply returns on the main thread as a
 * body or, for large byte replies, through a sealed memfd announced to the web-process extension.
 * Assets are read on GLib workers. Core messages queue per view until its page reports ready.
 */
#include "platform/desktop/web_bridge_webkit.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/app_identity.h"
#include "common/frame_buffers.h"
#include "common/user_dirs.h"
#include "platform/desktop/asset_scope.h"
#include "platform/desktop/bridge_key.h"
#include "platform/desktop/page_memory_release.h"
#include "platform/desktop/scheme_response.h"
#include "platform/desktop/shared_bytes_sender.h"
#include "platform/desktop/web_extension/shared_bytes_protocol.h"
#include "platform/desktop/web_process_environment.h"

namespace tilora {
namespace {

constexpr const char* kAppScheme = "tilora";
constexpr const char* kAssetScheme = "asset";

// XDG folder `variable`, else `fallback` under HOME. Kept private: the per-user folders of the
// library are the core's business; the web view only needs its own corner of them.
std::string xdg_folder(const char* variable, const char* fallback) {
  // Only absolute values count: a relative XDG value falls back like an unset one, to HOME, or
  // GLib's home folder when HOME is unset, plus the fallback.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : g_get_home_dir()) + "/" + fallback;
}

// Any thread. The folder of the web-process extension: beside an installed program, else in
// the build tree it was built in. Empty when neither holds it: large replies then travel in
// the response body, slower but whole.
std::string web_extension_folder() {
  std::error_code error;
  // When the program's own path cannot be read only the build-tree folder is tried; the first
  // folder holding the library wins and is returned normalised.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> candidates;
  if (!error) candidates.push_back(program.parent_path() / TILORA_WEB_EXTENSION_FROM_PROGRAM_DIR);
  candidates.emplace_back(TILORA_WEB_EXTENSION_BUILD_DIR);
  for (const auto& folder : candidates) {
    if (std::filesystem::is_regular_file(folder / shared_bytes::kLibraryName, error)) {
      return folder.lexically_normal().string();
    }
  }
  return {};
}

// Accepts the origin alone or followed by a slash; text that merely begins with the origin and
// continues with any other character is refused.
bool is_app_url(const char* uri) {
  if (!uri) return false;
  const std::string prefix = std::string(kAppOrigin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 || std::strcmp(uri, kAppOrigin) == 0;
}

// Any thread. Reads the whole request body (an in-memory stream of the page's ArrayBuffer).
std::vector<uint8_t> read_body(WebKitURISchemeRequest* request, size_t expected) {
  std::vector<uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  body.resize(expected > 0 ? expected : 64 * 1024);
  size_t filled = 0;
  for (;;) {
    if (filled == body.size()) body.resize(body.size() * 2);
    gssize n = g_input_stream_read(stream, body.data() + filled, body.size() - filled, nullptr,
                                   nullptr);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  body.resize(filled);
  g_object_unref(stream);
  return body;
}

// ASCII-only lowering, enough to compare HTTP header names without regard to case.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text;
}

// Every reply is no-store; Null becomes the JSON text null, and Error a 400 carrying the message
// as plain text.
void finish_reply(WebKitURISchemeRequest* request, CommandReply reply) {
  const std::map<std::string, std::string> headers{{"Cache-Control", "no-store"}};
  switch (reply.kind) {
    case CommandReply::Kind::Null:
      finish_scheme_request(request, 200, "application/json", headers, bytes_taking(std::string("null")));
      break;
    case CommandReply::Kind::Json:
      // A large JSON reply is the library's list, which the page reads as it arrives; a large
      // byte reply is an image the page waits for whole.
      finish_scheme_request(request, 200, "application/json", headers, bytes_taking(std::move(reply.text)),
                            BodyDelivery::paced_when_large);
      break;
    case CommandReply::Kind::Bytes:
      finish_scheme_request(request, 200, "application/octet-stream", headers,
                            bytes_taking(std::move(reply.bytes)));
      break;
    case CommandReply::Kind::Error:
      finish_scheme_request(request, 400, "text/plain; charset=utf-8", headers,
                            bytes_taking(std::move(reply.text)));
      break;
  }
}

// ---- signal handlers of every view (main thread) ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Links, scripts, dropped files and redirects all come here: only the app origin passes.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_app_url(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Whatever the engine cannot show would become a download: refuse it instead.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;  // the engine's menu (reload, inspect, back) has no place in our pages
}

}  // namespace

// The memory-release helper gets a function rather than a list, so it sees the views present
// whenever it asks.
WebKitBridge::WebKitBridge(MainThread& main)
    : main_(main),
      key_(make_bridge_key()),
      asset_scope_(std::make_shared<std::vector<std::string>>()),
      alive_(std::make_shared<bool>(true)),
      memory_release_(std::make_unique<PageMemoryRelease>([this] {
        std::vector<WebKitWebView*> views;
        for (auto& [label, view] : views_) {
          if (view.view) views.push_back(view.view);
        }
        return views;
      })) {
  // Built with the platform, before its workers start and long before the first view.
  prepare_web_process_environment();
}

// alive_ goes false first: reply tasks still queued hold their own copy of the flag and, seeing it
// false, only release their request instead of answering through a freed bridge.
WebKitBridge::~WebKitBridge() {
  *alive_ = false;
  if (content_) g_object_unref(content_);
  if (settings_) g_object_unref(settings_);
  if (context_) g_object_unref(context_);
}

std::string WebKitBridge::website_data_folder() const {
  // The core's data folder when it has one, else the XDG data folder under the app identifier.
  if (auto data = app_data_dir()) return (*data / "webview").string();
  return xdg_folder("XDG_DATA_HOME", ".local/share") + "/" + kAppIdentifier + "/webview";
}

void WebKitBridge::set_page_server(PageServer server) { page_server_ = std::move(server); }

// The list is built outside the lock and only the pointer swap is guarded; an asset read already
// under way keeps the list it copied.
void WebKitBridge::set_asset_scope(std::vector<std::string> folders) {
  auto scope = std::make_shared<std::vector<std::string>>(std::move(folders));
  std::lock_guard lock(scope_mutex_);
  asset_scope_ = std::move(scope);
}

void WebKitBridge::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
}

// Builds once, on the first create_view; every later view reuses it. Only the data folder is
// created here, readable by the owner alone.
void WebKitBridge::ensure_context() {
  if (context_) return;
  const std::string data = website_data_folder();
  const std::string cache =
      xdg_folder("XDG_CACHE_HOME", ".cache") + "/" + kAppIdentifier + "/webview";
  g_mkdir_with_parents(data.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Our pages come from memory; a big HTTP cache would only cost memory.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Before the first view starts the web process, which loads the extension once.
  if (const std::string folder = web_extension_folder(); !folder.empty()) {
    webkit_web_context_set_web_extensions_directory(context_, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context_, g_variant_new("(s)", kAppOrigin));
  } else {
    std::fprintf(stderr, "[tilora] extension du processus web introuvable (%s) ; les grandes réponses "
                         "passeront par le corps des réponses, plus lentement\n",
                 shared_bytes::kLibraryName);
  }
  // The bridge is handler data with no destroy function, so it must outlive the context; the
  // destructor releases the context last.
  webkit_web_context_register_uri_scheme(context_, kAppScheme, &WebKitBridge::on_app_request,
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme,
                                         &WebKitBridge::on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);

  // One settings object for every view: views that share a web process must agree exactly,
  // or loads hang. Software rendering saves the GL buffers of four mostly hidden views.
  settings_ = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "javascript-can-open-windows-automatically", FALSE,
      "enable-page-cache", FALSE,
      "enable-webgl", FALSE,
      "enable-developer-extras", FALSE,
      "enable-write-console-messages-to-stdout", std::getenv("TILORA_WEB_CONSOLE") != nullptr,
      nullptr);

  // The start script carries key_ and goes only into top frames of app-origin pages, at document
  // start, before the page's own scripts.
  content_ = webkit_user_content_manager_new();
  const std::string app_pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {app_pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      bridge_start_script(key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

WebKitWebView* WebKitBridge::create_view(const std::string& label, const std::string& page) {
  ensure_context();
  // The first live view becomes the related view, so every later view shares its web process and
  // context; only the first names context_ directly.
  WebKitWebView* relative = nullptr;
  for (auto& [name, v] : views_) {
    if (v.view) {
      relative = v.view;
      break;
    }
  }
  GObject* object =
      relative ? static_cast<GObject*>(g_object_new(
                     WEBKIT_TYPE_WEB_VIEW, "related-view", relative, "settings", settings_,
                     "user-content-manager", content_, nullptr))
               : static_cast<GObject*>(g_object_new(
                     WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings_,
                     "user-content-manager", content_, nullptr));
  auto* view = WEBKIT_WEB_VIEW(object);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // Covers reloads and later navigations as well as the first load; mark_ready sets the flag again
  // when the new page calls the ready command.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK((+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                     // A new document has no receiver yet: hold messages until it says ready.
                     if (event != WEBKIT_LOAD_STARTED) return;
                     auto* bridge = static_cast<WebKitBridge*>(self);
                     if (const std::string* l = bridge->label_of(v)) bridge->views_[*l].ready = false;
                   })),
                   this);
  // A stopped web process takes the page's receiver with it; messages queue while the view
  // reloads.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK((+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* bridge = static_cast<WebKitBridge*>(self);
                     const std::string* l = bridge->label_of(v);
                     std::fprintf(stderr, "[tilora] le processus web de la fenêtre « %s » s'est arrêté ; rechargement\n",
                                  l ? l->c_str() : "?");
                     if (l) bridge->views_[*l].ready = false;
                     webkit_web_view_reload(v);
                   })),
                   this);
  // Reusing a label replaces its entry with a fresh one, not ready and with nothing queued.
  View& entry = views_[label];
  entry = View{};
  entry.view = view;
  const std::string uri = std::string(kAppOrigin) + "/" + page;
  webkit_web_view_load_uri(view, uri.c_str());
  return view;
}

// Drops the entry and any queued messages; the view object itself is not touched here.
void WebKitBridge::forget_view(const std::string& label) { views_.erase(label); }

// Linear search; the pointer is to the key held in views_ and lasts only as long as that entry.
const std::string* WebKitBridge::label_of(WebKitWebView* view) const {
  for (const auto& [label, v] : views_) {
    if (v.view == view) return &label;
  }
  return nullptr;
}

// ---- the app scheme ----

void WebKitBridge::on_app_request(WebKitURISchemeRequest* request, void* self) {
  auto* bridge = static_cast<WebKitBridge*>(self);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path ? raw_path : "/";
  const std::string bridge_path = kBridgePath;
  if (path.compare(0, bridge_path.size(), bridge_path) == 0) {
    char* name = g_uri_unescape_string(path.c_str() + bridge_path.size(), nullptr);
    bridge->handle_call(request, name ? name : "");
    g_free(name);
    return;
  }
  bridge->serve_page(request);
}

void WebKitBridge::serve_page(WebKitURISchemeRequest* request) {
  PageRequest page;
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Path and query both come from the request: the query is everything after the first '?' up to
  // any '#', so index.html?tab=2#top gives tab=2.
  char* path = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
  page.path = path ? path : "";
  g_free(path);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (auto q = uri.find('?'); q != std::string::npos) {
    page.query = uri.substr(q + 1);
    if (auto hash = page.query.find('#'); hash != std::string::npos) page.query.resize(hash);
  }
  if (!page_server_) {
    finish_scheme_request(request, 404, "text/plain; charset=utf-8", {},
                          bytes_taking(std::string("page introuvable")));
    return;
  }
  // The page server's status, type, headers and body are passed on unchanged.
  PageResponse response = page_server_(page);
  finish_scheme_request(request, response.status, response.mime_type, response.headers,
                        bytes_taking(std::move(response.body)));
}

void WebKitBridge::handle_call(WebKitURISchemeRequest* request, const std::string& name) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const std::string* label = view ? label_of(view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, kKeyHeader) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // All four must hold: the request comes from a view we created, that view shows an app-origin
  // URL, the key header equals key_, and the method is POST.
  const bool local = label && is_app_url(webkit_web_view_get_uri(view));
  if (!local || !key || key_ != key || !method || std::strcmp(method, "POST") != 0) {
    // Failed at once like a network error, and released: the caller learns nothing, not even
    // that the endpoint exists, and a page that calls without end costs nothing that stays.
    // The log names the call but never a key.
    std::fprintf(stderr,
                 "[tilora] appel du pont refusé (clé absente ou fausse, ou page étrangère) : "
                 "commande « %s », fenêtre « %s »\n",
                 name.c_str(), label ? label->c_str() : "?");
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refusé");
    webkit_uri_scheme_request_finish_error(request, refused);
    g_error_free(refused);
    return;
  }

  // The ready call is answered before queued messages are flushed; the label is copied first
  // because it points into views_.
  if (name == kReadyCommand) {
    const std::string who = *label;
    finish_reply(request, CommandReply::null());
    mark_ready(who);
    return;
  }

  CommandCall call;
  call.name = name;
  call.window_label = *label;
  bool json = false;
  bool shared_ok = false;
  size_t length = 0;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, headers);
  const char* header_name = nullptr;
  const char* header_value = nullptr;
  // content-type and content-length steer the body but are still passed on; an unparsable length
  // reads as 0 and only changes the starting buffer size.
  while (soup_message_headers_iter_next(&it, &header_name, &header_value)) {
    std::string lowered = lower(header_name);
    if (lowered == lower(kKeyHeader)) continue;  // the core never needs to see the key
    if (lowered == shared_bytes::kHeader) {  // transport, not the command's business
      shared_ok = true;
      continue;
    }
    if (lowered == "content-type") json = g_str_has_prefix(header_value, "application/json");
    if (lowered == "content-length") length = std::strtoull(header_value, nullptr, 10);
    call.headers[std::move(lowered)] = header_value;
  }
  std::vector<uint8_t> body = read_body(request, length);
  // A JSON body becomes json_args, an empty one read as {}; any other body reaches the command as
  // raw bytes.
  if (json) {
    call.json_args = body.empty() ? std::string("{}") : std::string(body.begin(), body.end());
  } else {
    call.body = std::move(body);
  }

  // The request is kept until an answer goes out; the plain path releases it in its posted task,
  // the memfd path in the last step.
  g_object_ref(request);
  MainThread* main = &main_;
  std::shared_ptr<bool> alive = alive_;
  // The reply may be sent from any thread; WebKit is touched only in tasks posted to the main
  // thread, while the memfd is filled on the sending thread.
  call.reply = Reply([this, main, alive, request, shared_ok, who = *label](CommandReply reply) {
    // The memfd route needs all of: the page advertised support, a byte reply, at least kMinimum
    // bytes and a memfd that could be created; anything else goes in the body.
    if (shared_ok && reply.kind == CommandReply::Kind::Bytes && reply.bytes.size() >= shared_bytes::kMinimum) {
      if (auto shared = SharedBytes::create(reply.bytes.size())) {
        // The page's extension prepares its buffer while this thread fills the memfd.
        auto hand = std::make_shared<HandOver>();
        hand->request = request;
        hand->ticket = make_bridge_key();
        // Posted before the fill starts, so the page's extension readies its buffer while this
        // thread copies; with the bridge gone, the announcement side only counts itself done.
        main->run_or_post([this, alive, who, shared, hand] {
          if (*alive) {
            announce(who, *shared, hand);
          } else {
            step(*hand, false);
          }
        });
        const bool filled = shared->fill_and_seal(reply.bytes);
        // Records the fill result and keeps the reply, still needed if the body must carry it
        // after all; step answers only once both sides are in.
        main->run_or_post([alive, hand, filled, reply = std::move(reply)]() mutable {
          hand->filled = filled;
          hand->reply = std::move(reply);
          step(*hand, *alive);
        });
        return;
      }
    }
    main->run_or_post([alive, request, reply = std::move(reply)]() mutable {
      if (*alive) finish_reply(request, std::move(reply));
      g_object_unref(request);
    });
  });
  // Without a handler the caller still gets an answer, through the same reply path.
  if (!command_handler_) {
    call.reply.send(CommandReply::error("Command " + name + " not found"));
    return;
  }
  command_handler_(std::move(call));
}

// If the view has closed meanwhile, the announcement side counts itself done without the ticket
// being marked taken, so step falls back to the body.
void WebKitBridge::announce(const std::string& label, const SharedBytes& shared, std::shared_ptr<HandOver> hand) {
  auto it = views_.find(label);
  if (it == views_.end() || !it->second.view) {
    step(*hand, true);
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  announce_shared_bytes(it->second.view, shared, hand->ticket, [alive, hand](bool taken) {
    hand->taken = taken;
    step(*hand, *alive);
  });
}

// Called once by the announcement side and once after the fill; only the call that brings waiting
// to zero acts. The ticket alone is the body when the page took the announcement and the memfd was
// filled; otherwise the whole reply is. With the bridge gone nothing is answered, but the request
// is still released.
void WebKitBridge::step(HandOver& hand, bool alive) {
  if (--hand.waiting > 0) return;
  if (alive) {
    if (hand.taken && hand.filled) {
      finish_scheme_request(hand.request, 200, shared_bytes::kContentType, {{"Cache-Control", "no-store"}},
                            bytes_taking(std::move(hand.ticket)));
      // The page reads the memfd: the reply's own buffer serves the next frame.
      frame_buffers().keep(std::move(hand.reply.bytes));
    } else {
      finish_reply(hand.request, std::move(hand.reply));  // the bytes in the body after all
    }
  }
  g_object_unref(hand.request);
}

// ---- the asset scheme ----

namespace {

// Holds one reference to the request and, until handed on, to the data; freed with the task
// through its data destroy function.
struct AssetJob {
  std::string url;
  std::shared_ptr<std::vector<std::string>> scope;
  WebKitURISchemeRequest* request = nullptr;
  GBytes* data = nullptr;
  std::string mime;
  ~AssetJob() {
    if (data) g_bytes_unref(data);
    g_object_unref(request);
  }
};

// A worker of GLib's pool: the disk may be slow, the main loop must not wait for it.
void read_asset(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(task_data);
  auto path = asset_url_path(job->url);
  if (path) {
    auto real = resolve_in_asset_scope(*path, *job->scope);
    if (real) {
      gchar* contents = nullptr;
      gsize size = 0;
      if (g_file_get_contents(real->c_str(), &contents, &size, nullptr)) {
        job->data = g_bytes_new_take(contents, size);
        job->mime = asset_mime_type(*real);
      }
    }
  }
  g_task_return_boolean(task, TRUE);
}

// Runs back on the thread that made the task; data is cleared before finishing so the job's
// destructor does not release bytes handed to the response.
void asset_read(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
  // The allow-origin header lets app pages read asset responses from script.
  const std::map<std::string, std::string> headers{
      {"Access-Control-Allow-Origin", kAppOrigin}, {"Cache-Control", "no-cache"}};
  if (job->data) {
    GBytes* data = job->data;
    job->data = nullptr;
    finish_scheme_request(job->request, 200, job->mime, headers, data);
  } else {
    finish_scheme_request(job->request, 404, "text/plain; charset=utf-8", headers,
                          bytes_taking(std::string("fichier non disponible")));
  }
}

}  // namespace

// The scope is copied under the mutex so set_asset_scope may run meanwhile; the task's own
// reference is dropped at once, as GLib keeps the task alive while its thread runs.
void WebKitBridge::on_asset_request(WebKitURISchemeRequest* request, void* self) {
  auto* bridge = static_cast<WebKitBridge*>(self);
  auto* job = new AssetJob;
  job->url = webkit_uri_scheme_request_get_uri(request);
  {
    std::lock_guard lock(bridge->scope_mutex_);
    job->scope = bridge->asset_scope_;
  }
  job->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  GTask* task = g_task_new(nullptr, nullptr, asset_read, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<AssetJob*>(p); });
  g_task_run_in_thread(task, read_asset);
  g_object_unref(task);
}

// ---- core → page ----

Status WebKitBridge::emit(const std::string& event, const std::string& payload_json,
                          const std::optional<std::string>& target) {
  // On the main thread the result is real, such as an unknown target; from another thread the
  // message is posted and ok is returned whatever deliver later finds.
  Message message{false, event, 0, payload_json};
  if (main_.is_main_thread()) return deliver(target, std::move(message));
  main_.post([this, target, message = std::move(message)]() mutable {
    (void)deliver(target, std::move(message));
  });
  return ok_status();
}

Status WebKitBridge::send_to_channel(const std::string& window_label, uint32_t channel_id,
                                     const std::string& payload_json) {
  // Same threading as emit, but always aimed at one window and marked as a channel message.
  Message message{true, {}, channel_id, payload_json};
  if (main_.is_main_thread()) return deliver(window_label, std::move(message));
  main_.post([this, window_label, message = std::move(message)]() mutable {
    (void)deliver(window_label, std::move(message));
  });
  return ok_status();
}

void WebKitBridge::release_memory_when_quiet() { memory_release_->after_work(); }

// Without a target each view gets its own copy of the message; a named target missing from views_
// is an error.
Status WebKitBridge::deliver(const std::optional<std::string>& target, Message message) {
  if (target) {
    auto it = views_.find(*target);
    if (it == views_.end()) return err("fenêtre inconnue : " + *target);
    deliver_to(it->second, std::move(message));
    return ok_status();
  }
  for (auto& [label, view] : views_) deliver_to(view, message);
  return ok_status();
}

void WebKitBridge::deliver_to(View& view, Message message) {
  // Direct only when the page is ready and nothing waits, so a new message never overtakes queued
  // ones.
  if (view.ready && view.pending.empty()) {
    run_in_page(view, message);
    return;
  }
  // Once kMaxQueuedMessages wait, new messages are dropped rather than old ones, and the drop is
  // logged once until the page is ready again.
  if (view.pending.size() >= kMaxQueuedMessages) {
    if (!view.overflow_logged) {
      std::fprintf(stderr, "[tilora] page pas prête, messages en trop abandonnés\n");
      view.overflow_logged = true;
    }
    return;
  }
  view.pending.push_back(std::move(message));
}

// An unknown label is ignored; queued messages go out in arrival order.
void WebKitBridge::mark_ready(const std::string& label) {
  auto it = views_.find(label);
  if (it == views_.end()) return;
  View& view = it->second;
  view.ready = true;
  view.overflow_logged = false;
  // A page that speaks runs in the web process, which has read its environment.
  restore_user_environment();
  while (!view.pending.empty()) {
    Message message = std::move(view.pending.front());
    view.pending.pop_front();
    run_in_page(view, message);
  }
}

// Dictionary names become the function's arguments, id or name plus payload; length -1 marks a
// NUL-terminated body, and with no callback any result or error is discarded.
void WebKitBridge::run_in_page(View& view, const Message& message) {
  // The payload travels as a string argument, parsed by the page: never part of the source.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  const char* body = nullptr;
  if (message.channel) {
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_uint32(message.channel_id));
    body = "window.__TILORA__.channel(id, payload);";
  } else {
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(message.name.c_str()));
    body = "window.__TILORA__.deliver(name, payload);";
  }
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(message.payload.c_str()));
  webkit_web_view_call_async_javascript_function(view.view, body, -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tilora
