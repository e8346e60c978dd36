// The page ↔ core bridge with real WebKit views under the headless display: command calls and
// their replies, the per-run key, the page policy, events, the navigation lock and the asset
// scheme. Pages load the real page library from ui/shared/bridge/.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/desktop/page_memory_release.h"
#include "platform/desktop/web_process_environment.h"
#include "support/bridge_support.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;
using bridge_support::DesktopHarness;
using bridge_support::js_string;

// One DesktopHarness serves every test in the suite: it is created before the first test and
// deleted after the last, so it and whatever it keeps outlive each test. Only the extra command
// handler is reset between tests.
class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness_ = new DesktopHarness(); }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  // Clearing the handler keeps one test's commands from being answered in the next.
  void TearDown() override { harness_->set_extra_handler({}); }

  DesktopHarness& h() { return *harness_; }

  // Loads a one-module page in a new window and returns its first report.
  std::optional<std::string> load_and_report(const std::string& label, const std::string& script) {
    // The page and its module are registered under "/t/<label>", and the window is opened at the
    // matching path relative to the app origin.
    h().add_module_page("/t/" + label + ".html", "/t/" + label + ".js", script);
    std::optional<std::string> report;
    h().run([&] {
      h().open_window(label, "t/" + label + ".html");
      // Waits for the page's first "report" call; the optional stays empty if none is read, which
      // fails the comparisons that follow.
      report = h().next_report(label);
    });
    return report;
  }

  static DesktopHarness* harness_;
};
DesktopHarness* BridgeTest::harness_ = nullptr;

TEST_F(BridgeTest, JsonArgumentsAndRepliesRoundTripExactly) {
  // Returning true claims the call; returning false leaves it to the harness, which is how
  // "no_such" gets its "not found" reply in the errors test.
  h().set_extra_handler([](CommandCall& call) {
    if (call.name == "echo_json") {
      // The JSON text is sent back unchanged, so the page's stringify comparison checks that
      // escapes, non-ASCII text, null, booleans and floats survive both directions.
      call.reply.send(CommandReply::json(*call.json_args));
    } else if (call.name == "nothing") {
      call.reply.send(CommandReply::null());
    } else {
      return false;
    }
    return true;
  });
  auto report = load_and_report("json", R"JS(
    import { invoke } from "/bridge/core.js";
    const sent = { a: 1, text: "é\u2603\"\\", list: [1, 2.5, null, true], nested: { k: [] } };
    const back = await invoke("echo_json", sent);
    const none = await invoke("nothing");
    await invoke("report", { same: JSON.stringify(back) === JSON.stringify(sent), none });
  )JS");
  EXPECT_EQ(report, R"({"same":true,"none":null})");
}

// A large JSON reply (the library's list) reaches the page a window at a time: it must come
// whole and in order, and the page's timers must run while it arrives.
TEST_F(BridgeTest, ALargeJsonReplyArrivesWholeWhileThePageRuns) {
  // Each entry is about 85 bytes, so 12000 entries exceed 1 MB, which the assertion below makes
  // sure of before relying on it.
  std::string list = "[";
  for (int i = 0; i < 12000; ++i) {
    if (i > 0) list += ',';
    list += R"({"id":"cap-)" + std::to_string(i) + R"(","path":"/home/user/Images/Tilora/capture-)" +
            std::to_string(i) + R"(.png","mode":"zone","n":)" + std::to_string(i) + "}";
  }
  list += "]";
  ASSERT_GT(list.size(), 1'000'000u);
  h().set_extra_handler([&](CommandCall& call) {
    if (call.name != "big_list") return false;
    call.reply.send(CommandReply::json(list));
    return true;
  });
  // The page counts zero-delay timer ticks while it waits for the reply; at least 5 ticks shows
  // that the page kept running while the reply arrived in parts.
  auto report = load_and_report("big", R"JS(
    import { invoke } from "/bridge/core.js";
    let ticks = 0;
    let running = true;
    const tick = () => { ticks += 1; if (running) setTimeout(tick, 0); };
    setTimeout(tick, 0);
    const list = await invoke("big_list");
    running = false;
    const inOrder = list.every((c, i) => c.n === i && c.id === "cap-" + i);
    await invoke("report", { count: list.length, inOrder, ran: ticks >= 5 });
  )JS");
  EXPECT_EQ(report, R"({"count":12000,"inOrder":true,"ran":true})");
}

TEST_F(BridgeTest, RawBodiesOf16MiBRoundTripByteExactWithHeaders) {
  // 16 << 20 is 16777216 bytes.
  constexpr size_t kSize = 16u << 20;
  std::atomic<bool> body_ok{false};
  std::string width_header;
  h().set_extra_handler([&](CommandCall& call) {
    if (call.name != "echo_raw") return false;
    // A raw call has no JSON arguments; the byte pattern i*31+7, truncated to 8 bits, is the same
    // one the page builds with "& 255".
    bool ok = !call.json_args && call.body.size() == kSize;
    for (size_t i = 0; ok && i < kSize; ++i) ok = call.body[i] == static_cast<uint8_t>(i * 31 + 7);
    body_ok = ok;
    // Header names reach the core in lower case: the page sent "X-Frame-Width".
    width_header = call.headers["x-frame-width"];
    call.reply.send(CommandReply::raw(std::move(call.body)));
    return true;
  });
  auto report = load_and_report("raw", R"JS(
    import { invokeRaw } from "/bridge/core.js";
    const size = 16 * 1024 * 1024;
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 31 + 7) & 255;
    const back = await invokeRaw("echo_raw", bytes, { "X-Frame-Width": "4096" });
    const view = new Uint8Array(back);
    let same = back instanceof ArrayBuffer && view.length === size;
    for (let i = 0; same && i < size; i++) same = view[i] === bytes[i];
    let blob = "accepted";
    try { await invokeRaw("echo_raw", new Blob([bytes])); } catch (e) { blob = typeof e; }
    const { invoke } = await import("/bridge/core.js");
    await invoke("report", { same, blob });
  )JS");
  // A Blob is not accepted as a raw body: invokeRaw rejects with a string error, which the page
  // reports as its type.
  EXPECT_EQ(report, R"({"same":true,"blob":"string"})");
  EXPECT_TRUE(body_ok);
  EXPECT_EQ(width_header, "4096");
}

// A 3840 × 2160 frame with its 8-byte header: large replies skip the response body and reach
// the page through shared memory and the program's web-process extension; small ones do not.
TEST_F(BridgeTest, LargeRawRepliesComeThroughSharedMemoryByteExact) {
  h().set_extra_handler([](CommandCall& call) {
    if (call.name != "bytes") return false;
    // The large reply is 8 + 3840*2160*4 = 33177608 bytes; the small one is 1000 bytes.
    const size_t size = call.json_args->find("big") != std::string::npos ? 8 + 3840 * 2160 * 4 : 1000;
    std::vector<uint8_t> bytes(size);
    // The i/4096 term changes the pattern from one 4096-byte block to the next, so a block that is
    // lost, repeated or swapped would fail the page's comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 4096);
    call.reply.send(CommandReply::raw(std::move(bytes)));
    return true;
  });
  auto report = load_and_report("shared", R"JS(
    import { invoke } from "/bridge/core.js";
    const types = [];
    const realFetch = window.fetch;
    window.fetch = async (...args) => {
      const response = await realFetch(...args);
      types.push(response.headers.get("Content-Type"));
      return response;
    };
    const exact = (buffer, size) => {
      const view = new Uint8Array(buffer);
      let same = buffer instanceof ArrayBuffer && view.length === size;
      for (let i = 0; same && i < size; i++) same = view[i] === ((i * 13 + Math.floor(i / 4096)) & 255);
      return same;
    };
    const big = exact(await invoke("bytes", { which: "big" }), 8 + 3840 * 2160 * 4);
    const again = exact(await invoke("bytes", { which: "big" }), 8 + 3840 * 2160 * 4);
    const small = exact(await invoke("bytes", { which: "small" }), 1000);
    window.fetch = realFetch;

    // A ticket is good once, in this page only; the global cannot be replaced.
    const shared = window.__TILORA_SHARED_BYTES__;
    const response = await fetch("/__bridge/bytes", {
      method: "POST", body: JSON.stringify({ which: "big" }),
      headers: { "Content-Type": "application/json", "X-Tilora-Key": window.__TILORA__.key,
                 "X-Tilora-Shared-Bytes": "1" },
    });
    const ticket = await response.text();
    const first = shared.take(ticket) instanceof ArrayBuffer;
    const second = typeof shared.take(ticket);
    const bogus = typeof shared.take("0".repeat(64));
    const global = Object.getOwnPropertyDescriptor(window, "__TILORA_SHARED_BYTES__");
    await invoke("report", { big, again, small, types, first, second, bogus,
                             writable: global.writable, configurable: global.configurable });
  )JS");
  // Both large replies come as shared-bytes tickets and the small one as a plain octet stream. A
  // ticket gives its bytes once, and an unknown ticket gives nothing. The global the page uses to
  // take them cannot be rewritten or removed.
  EXPECT_EQ(report,
            R"({"big":true,"again":true,"small":true,"types":["application/vnd.tilora.shared-bytes",)"
            R"("application/vnd.tilora.shared-bytes","application/octet-stream"],"first":true,)"
            R"("second":"undefined","bogus":"undefined","writable":false,"configurable":false})");
}

TEST_F(BridgeTest, RequestHeadersReachTheCoreWithoutTheKey) {
  std::map<std::string, std::string> headers;
  h().set_extra_handler([&](CommandCall& call) {
    if (call.name != "headers") return false;
    headers = call.headers;
    call.reply.send(CommandReply::null());
    return true;
  });
  auto report = load_and_report("headers", R"JS(
    import { invoke, invokeRaw } from "/bridge/core.js";
    await invokeRaw("headers", new Uint8Array([1, 2, 3]).subarray(1), { "X-One": "un", "X-Two": "deux deux" });
    await invoke("report", {});
  )JS");
  EXPECT_EQ(report, "{}");
  EXPECT_EQ(headers["x-one"], "un");
  EXPECT_EQ(headers["x-two"], "deux deux");
  // The header carrying the key is used to check the call and is then removed before the headers
  // reach the command handler.
  EXPECT_EQ(headers.count("x-tilora-key"), 0u);
}

TEST_F(BridgeTest, ErrorsReachThePageAsThePlainText) {
  h().set_extra_handler([](CommandCall& call) {
    if (call.name == "fail") {
      call.reply.send(CommandReply::error("Échec « voulu » : \"x\""));
    } else if (call.name == "later") {
      // Replies may come from any thread, after the handler returned.
      std::thread([reply = std::move(call.reply)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply.send(CommandReply::json("\"tard\""));
      }).detach();
    } else if (call.name == "dropped") {
      // The handler forgets to answer: the page still gets an answer.
    } else {
      return false;
    }
    return true;
  });
  auto report = load_and_report("errors", R"JS(
    import { invoke } from "/bridge/core.js";
    const outcome = async (cmd) => {
      try { return ["ok", await invoke(cmd)]; } catch (e) { return [typeof e, e]; }
    };
    await invoke("report", {
      fail: await outcome("fail"),
      unknown: await outcome("no_such"),
      later: await outcome("later"),
      dropped: await outcome("dropped"),
    });
  )JS");
  // Error texts arrive as plain strings, exactly as written. An unknown command gets the "not
  // found" text. A reply left unsent when the handler returns still gives the page a fixed error
  // string.
  EXPECT_EQ(report,
            R"({"fail":["string","Échec « voulu » : \"x\""],)"
            R"("unknown":["string","Command no_such not found"],"later":["ok","tard"],)"
            R"("dropped":["string","la commande n'a pas répondu"]})");
}

// A refused call fails at once like a network error (the page learns nothing about the
// endpoint) and is released: a page that calls without end must not pile requests up in
// either process.
TEST_F(BridgeTest, CallsWithAForgedOrMissingKeyFailAtOnceAndAreReleased) {
  // stderr is captured so the test can check what the refusal wrote to the log.
  testing::internal::CaptureStderr();
  // Each attempt races its fetch against a 2-second timer, so a call left hanging shows up as
  // "pending". All 400 calls without a key must end as "failed".
  auto report = load_and_report("forged", R"JS(
    import { invoke } from "/bridge/core.js";
    const attempt = (headers) => Promise.race([
      fetch("/__bridge/forged", { method: "POST", body: "{}", headers }).then(() => "answered", () => "failed"),
      new Promise((resolve) => setTimeout(() => resolve("pending"), 2000)),
    ]);
    const forged = await attempt({ "Content-Type": "application/json", "X-Tilora-Key": "0".repeat(64) });
    const missing = await attempt({ "Content-Type": "application/json" });
    const many = await Promise.all(Array.from({ length: 400 }, () => attempt({ "Content-Type": "application/json" })));
    const settled = many.filter((outcome) => outcome === "failed").length;
    await invoke("report", { forged, missing, settled });
  )JS");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report, R"({"forged":"failed","missing":"failed","settled":400})");
  // The forged call must never reach any command handler.
  for (const auto& name : h().seen_commands()) EXPECT_NE(name, "forged");
  EXPECT_NE(log.find("[tilora] appel du pont refusé"), std::string::npos) << log;
  // The log names the call but never a key, neither the expected one nor the forged one.
  EXPECT_FALSE(std::regex_search(log, std::regex("[0-9a-f]{64}")));
}

TEST_F(BridgeTest, PolicyFromTheResponseHeaderIsEnforced) {
  const std::string allowed = "window.allowed = 1;";
  const std::string refused = "window.refused = 1;";
  // SHA-256 gives 32 bytes, and their base64 goes into the policy. Only the first inline script's
  // hash is listed, so the second one is blocked. With no 'unsafe-eval', eval throws as well.
  gsize length = 32;
  guint8 digest[32];
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(allowed.data()), allowed.size());
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* hash = g_base64_encode(digest, length);
  const std::string policy = std::string("default-src 'self'; script-src 'self' 'sha256-") + hash + "'";
  g_free(hash);
  // The policy comes only from this response header, not from a meta tag, so the test shows that
  // the header form is enforced.
  h().add_file("/t/csp.html",
               "<!doctype html><script>" + allowed + "</script><script>" + refused +
                   "</script><script type=\"module\" src=\"/t/csp.js\"></script>",
               "text/html", {{"Content-Security-Policy", policy}});
  h().add_file("/t/csp.js", R"JS(
    import { invoke } from "/bridge/core.js";
    let evaluated = "no";
    try { eval("1"); evaluated = "yes"; } catch { }
    await invoke("report", { allowed: window.allowed ?? 0, refused: window.refused ?? 0, evaluated });
  )JS",
               "text/javascript");
  std::optional<std::string> report;
  h().run([&] {
    h().open_window("csp", "t/csp.html");
    report = h().next_report("csp");
  });
  EXPECT_EQ(report, R"({"allowed":1,"refused":0,"evaluated":"no"})");
}

// The first report is sent only after all three listeners are registered, so the test can wait for
// it before emitting anything; "done" then reports everything seen, in arrival order.
const char* kEventPage = R"JS(
  import { invoke } from "/bridge/core.js";
  import { listen, once } from "/bridge/event.js";
  const seen = [];
  await listen("tick", (e) => seen.push("t" + e.payload.n));
  await listen("solo", (e) => seen.push("s" + e.payload.n));
  await once("done", () => invoke("report", { seen: seen.join(",") }));
  await invoke("report", { listening: true });
)JS";

TEST_F(BridgeTest, EventsReachEveryPageOrOneLabelInOrder) {
  h().add_module_page("/t/events.html", "/t/events.js", kEventPage);
  std::optional<std::string> first_a, first_b, last_a, last_b;
  std::string expected_a, expected_b;
  h().run([&] {
    h().open_window("events-a", "t/events.html");
    h().open_window("events-b", "t/events.html");
    // Waiting for both first reports ensures the listeners exist in both pages before the first
    // event is sent.
    first_a = h().next_report("events-a");
    first_b = h().next_report("events-b");
    // From this worker thread, as a core task would.
    auto& bridge = h().platform().bridge();
    // 60 "tick" events go to every page, and "solo" goes only to "events-a" after ticks 20, 40 and
    // 60. Page a must see the two kinds interleaved in send order, "…,t20,s20,t21,…", and page b
    // only the ticks.
    for (int n = 1; n <= 60; ++n) {
      ASSERT_TRUE(bridge.emit("tick", "{\"n\":" + std::to_string(n) + "}").ok());
      expected_a += (n > 1 ? ",t" : "t") + std::to_string(n);
      expected_b += (n > 1 ? ",t" : "t") + std::to_string(n);
      if (n % 20 == 0) {
        ASSERT_TRUE(bridge.emit("solo", "{\"n\":" + std::to_string(n) + "}", "events-a").ok());
        expected_a += ",s" + std::to_string(n);
      }
    }
    // "done" goes to every page and fires each page's once-listener, which sends the final report.
    ASSERT_TRUE(bridge.emit("done", "null").ok());
    last_a = h().next_report("events-a");
    last_b = h().next_report("events-b");
  });
  EXPECT_EQ(first_a, R"({"listening":true})");
  EXPECT_EQ(first_b, R"({"listening":true})");
  EXPECT_EQ(last_a, "{\"seen\":\"" + expected_a + "\"}");
  EXPECT_EQ(last_b, "{\"seen\":\"" + expected_b + "\"}");
}

TEST_F(BridgeTest, EventsSentBeforeThePageIsReadyAreDeliveredInOrder) {
  h().add_module_page("/t/early.html", "/t/early.js", R"JS(
    import { invoke } from "/bridge/core.js";
    import { listen } from "/bridge/event.js";
    const seen = [];
    await listen("early", (e) => {
      seen.push(e.payload);
      if (seen.length === 3) invoke("report", { seen });
    });
  )JS");
  std::optional<std::string> report;
  Status wrong_target;
  h().run([&] {
    // The callback emits as soon as the window is opened, before the page has a listener, and the
    // page must still receive the events in order, whether they target its label or every page.
    h().open_window("early", "t/early.html", [&] {
      auto& bridge = h().platform().bridge();
      (void)bridge.emit("early", "1", "early");
      (void)bridge.emit("early", "{\"two\":[2]}");
      (void)bridge.emit("early", "\"trois\"", "early");
      // An unknown label returns an error status; the page reports after three payloads, so that
      // event must not count among them.
      wrong_target = bridge.emit("early", "0", "no-such-window");
    });
    report = h().next_report("early");
  });
  EXPECT_EQ(report, R"({"seen":[1,{"two":[2]},"trois"]})");
  EXPECT_FALSE(wrong_target.ok());
}

// After a burst, the engine is asked once to release its memory, a quiet period after the last
// request: all it can while no window is on screen, only its caches while one is. The page goes
// on working and keeps what it shows (a canvas and its bitmap).
TEST_F(BridgeTest, TheEngineReleasesMemoryOnceAfterAQuietPeriodAndThePageKeepsItsPicture) {
  constexpr auto kQuiet = std::chrono::milliseconds(300);
  // The reply to "wait_for_release" is held so that the page stays blocked until the release
  // checks are done. It is shared under a mutex because the handler and the sending worker run on
  // different threads.
  auto held = std::make_shared<std::optional<Reply>>();
  std::mutex held_mutex;
  h().set_extra_handler([&](CommandCall& call) {
    if (call.name != "wait_for_release") return false;
    std::lock_guard lock(held_mutex);
    *held = std::move(call.reply);
    return true;
  });
  h().add_module_page("/t/release.html", "/t/release.js", R"JS(
    import { invoke } from "/bridge/core.js";
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 64;
    document.body.append(canvas);
    const ctx = canvas.getContext("2d");
    const pixels = new ImageData(64, 64);
    for (let i = 0; i < pixels.data.length; i += 4) pixels.data.set([10, 200, 30, 255], i);
    const bitmap = await createImageBitmap(pixels);
    ctx.drawImage(bitmap, 0, 0);
    let garbage = new ArrayBuffer(16 << 20);
    garbage = null;
    await invoke("report", { drawn: true });
    await invoke("wait_for_release");
    const again = document.createElement("canvas").getContext("2d");
    again.drawImage(bitmap, 0, 0);
    await invoke("report", {
      canvas: Array.from(ctx.getImageData(5, 5, 1, 1).data),
      bitmap: Array.from(again.getImageData(60, 60, 1, 1).data),
    });
  )JS");
  std::optional<std::string> drawn, after;
  int released_early = -1, released = -1, released_later = -1, released_shown = -1;
  bool critical_hidden = false, critical_shown = true;
  std::chrono::steady_clock::time_point before_last_request, sent;
  h().run([&] {
    MainThread& main = h().platform().main_thread();
    PageMemoryRelease& release = h().platform().webkit_bridge().memory_release();
    // PageMemoryRelease is only used through main.call, which runs the function on the main thread
    // and returns its result to this worker.
    main.call([&] { release.set_quiet(kQuiet); return true; });
    // Counts are taken relative to this starting value, because the shared harness may have
    // released memory earlier.
    const int at_start = main.call([&] { return release.released(); });
    h().open_window("release", "t/release.html");
    drawn = h().next_report("release");
    // A burst of three, from this worker thread as from a capture's.
    for (int i = 0; i < 3; ++i) {
      // Requests are kQuiet/3 = 100 ms apart, so each one restarts the quiet period, and no
      // release may happen before 300 ms after the third; its time is recorded just before it is
      // sent.
      if (i == 2) before_last_request = std::chrono::steady_clock::now();
      h().platform().bridge().release_memory_when_quiet();
      if (i < 2) std::this_thread::sleep_for(kQuiet / 3);
    }
    // Right after the burst, no release may have happened yet.
    released_early = main.call([&] { return release.released(); }) - at_start;
    // Polls every 20 ms for the first release, for at most 30 seconds, counted from here; the
    // later wait uses the same deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (main.call([&] { return release.released(); }) == at_start && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    released = main.call([&] { return release.released(); }) - at_start;
    sent = main.call([&] { return release.last_sent(); });
    // Waiting two more quiet periods and still seeing a single release shows one release per
    // burst, not one per request.
    std::this_thread::sleep_for(kQuiet * 2);
    released_later = main.call([&] { return release.released(); }) - at_start;
    critical_hidden = main.call([&] { return release.last_critical(); });

    (void)h().platform().windows().show("release");
    h().platform().bridge().release_memory_when_quiet();
    while (main.call([&] { return release.released(); }) == at_start + 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    released_shown = main.call([&] { return release.released(); }) - at_start;
    critical_shown = main.call([&] { return release.last_critical(); });
    {
      std::lock_guard lock(held_mutex);
      // Sending the held reply lets the page go on and read back its canvas and bitmap.
      if (*held) (*held)->send(CommandReply::null());
    }
    after = h().next_report("release");
    // Restores a 30-second quiet period on the shared harness before leaving.
    main.call([&] { release.set_quiet(std::chrono::seconds(30)); return true; });
  });
  EXPECT_EQ(drawn, R"({"drawn":true})");
  EXPECT_EQ(released_early, 0);
  EXPECT_EQ(released, 1) << "the engine never confirmed a release";
  EXPECT_GE(sent - before_last_request, kQuiet);
  EXPECT_EQ(released_later, 1);
  EXPECT_TRUE(critical_hidden) << "nothing on screen: decoded images and compiled code go too";
  EXPECT_EQ(released_shown, 2);
  EXPECT_FALSE(critical_shown) << "a window on screen keeps what it shows";
  EXPECT_EQ(after, R"({"canvas":[10,200,30,255],"bitmap":[10,200,30,255]})");
}

TEST_F(BridgeTest, ChannelMessagesReachTheirPage) {
  h().set_extra_handler([&](CommandCall& call) {
    if (call.name != "stream") return false;
    // The page passes {"channel":{"__channel__":N}}; N is small, read it plainly.
    const std::string& args = *call.json_args;
    // For {"channel":{"__channel__":7}}, find locates "__channel__", then the ':' after it, and
    // stoul reads 7, stopping at the closing brace.
    const uint32_t id = std::stoul(args.substr(args.find(':', args.find("__channel__")) + 1));
    auto& bridge = harness_->platform().bridge();
    for (int i = 1; i <= 3; ++i) {
      (void)bridge.send_to_channel(call.window_label, id, "{\"chunk\":" + std::to_string(i) + "}");
    }
    call.reply.send(CommandReply::null());
    return true;
  });
  auto report = load_and_report("channel", R"JS(
    import { invoke, Channel } from "/bridge/core.js";
    const got = [];
    const channel = new Channel((m) => {
      got.push(m.chunk);
      if (got.length === 3) invoke("report", { got });
    });
    await invoke("stream", { channel });
  )JS");
  EXPECT_EQ(report, R"({"got":[1,2,3]})");
}

TEST_F(BridgeTest, NavigationAwayFromTheAppOriginIsRefused) {
  // window.open must return null, and neither the file link nor the change of location may take
  // effect: 800 ms later the href is unchanged.
  auto report = load_and_report("navigation", R"JS(
    import { invoke } from "/bridge/core.js";
    const before = location.href;
    const opened = window.open("tilora://localhost/t/navigation.html");
    const link = document.createElement("a");
    link.href = "file:///etc/hostname";
    document.body.append(link);
    link.click();
    location.href = "https://example.com/";
    await new Promise((resolve) => setTimeout(resolve, 800));
    await invoke("report", { stayed: location.href === before, opened: opened === null });
  )JS");
  EXPECT_EQ(report, R"({"stayed":true,"opened":true})");
}

void write_png(const fs::path& path) {
  // A 2×2 RGB image with 8 bits per sample and no alpha, filled with one colour and saved as PNG.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
}

TEST_F(BridgeTest, AssetSchemeServesOnlyRegularFilesInsideTheScope) {
  const fs::path root = h().temp() / "assets";
  const fs::path scope = root / "captures";
  fs::create_directories(scope / "thumbs");
  fs::create_directories(root / "outside");
  write_png(scope / "thumbs" / "in é.png");
  write_png(root / "outside" / "out.png");
  // Its path begins with the scope's path as a string, so refusing it shows that the scope is
  // checked by path components, not by string prefix.
  write_png(root / "captures-sibling.png");  // shares the scope's name as a prefix
  // Links are judged by their target: the one pointing outside the scope is refused, and the one
  // pointing inside is served.
  fs::create_symlink(root / "outside" / "out.png", scope / "link-out.png");
  fs::create_symlink(scope / "thumbs" / "in é.png", scope / "link-in.png");
  // A folder with a ".png" name is refused, because only regular files are served.
  fs::create_directories(scope / "folder.png");

  struct Case {
    std::string name;
    fs::path path;
    bool served;
  };
  const std::vector<Case> cases = {
      {"inside", scope / "thumbs" / "in é.png", true},
      {"link_inside", scope / "link-in.png", true},
      {"outside", root / "outside" / "out.png", false},
      {"dotdot", scope / "thumbs" / ".." / ".." / "outside" / "out.png", false},
      {"prefix", root / "captures-sibling.png", false},
      {"link_out", scope / "link-out.png", false},
      {"folder", scope / "folder.png", false},
      {"missing", scope / "none.png", false},
  };
  std::string list = "[";
  std::string expected = "{";
  for (const auto& c : cases) {
    // Builds a JS array literal of [name, path] pairs with js_string, next to the expected report
    // mapping each name to "load" or "error".
    list += "[" + js_string(c.name) + "," + js_string(c.path.string()) + "],";
    expected += "\"" + c.name + "\":" + (c.served ? "\"load\"" : "\"error\"") + ",";
  }
  // The list of cases is not empty, so each string ends in a comma, which becomes the closing
  // bracket or brace.
  list.back() = ']';
  expected.back() = '}';

  std::optional<std::string> report;
  // The case list is spliced into the module's source text, and each image reports whether it
  // loaded through assetUrl.
  h().add_module_page("/t/assets.html", "/t/assets.js", R"JS(
    import { invoke, assetUrl } from "/bridge/core.js";
    const load = (url) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve("load");
      img.onerror = () => resolve("error");
      img.src = url;
    });
    const result = {};
    for (const [name, path] of )JS" + list + R"JS() result[name] = await load(assetUrl(path, 2));
    await invoke("report", result);
  )JS");
  h().run([&] {
    // The scope is set on the main thread before the window opens, so it applies to every load the
    // page makes.
    h().platform().main_thread().call([&] {
      h().platform().bridge().set_asset_scope({scope.string()});
      return true;
    });
    h().open_window("assets", "t/assets.html");
    report = h().next_report("assets");
  });
  EXPECT_EQ(report, expected);
}

// The environment a process was started with, as NAME=value lines.
std::vector<std::string> environment_of(int pid) {
  // The environment file is a series of NUL-terminated entries. The loop splits it at each NUL,
  // and a final NUL adds no empty entry, since start then equals the size.
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> entries;
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    entries.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

std::vector<int> web_processes() {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The command name in stat is cut to 15 characters, so "WebKitWebProces" matches WebKit's web
    // process; only children of this test process count.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

// The web process starts with the engine's allocations handed to glibc, large blocks in huge
// pages; once it runs, this process's environment is the user's again, for the programs it opens.
TEST_F(BridgeTest, TheWebProcessAloneStartsWithTheAllocatorSettings) {
  auto report = load_and_report("environment", R"JS(
    import { invoke } from "/bridge/core.js";
    window.kept = new Uint8Array(16 << 20).fill(1);
    await invoke("report", { ok: true });
  )JS");
  ASSERT_TRUE(report);
  const std::vector<int> pages = web_processes();
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<std::string> seen = environment_of(pages[0]);
  // "Malloc=1" is in the web process's environment but not in this process's, so it was set for
  // that child only.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Malloc=1"), seen.end());
  EXPECT_EQ(std::getenv("Malloc"), nullptr);
  // The loader rewrites GLIBC_TUNABLES in the process's own copy of its environment once read:
  // what the tunables did shows in the page's 16 MiB block, a mapping asked in huge pages.
  std::ifstream maps("/proc/" + std::to_string(pages[0]) + "/smaps");
  unsigned long size = 0;
  bool large_in_huge_pages = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long low = 0;
    unsigned long high = 0;
    // A mapping header starts with "low-high "; its size is remembered for the VmFlags line that
    // closes the same block.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2 && line.find('-') < line.find(' ')) {
      size = high - low;
    } else if (line.starts_with("VmFlags:") && size >= (16ul << 20)) {
      // A space is appended so that a flag at the end of the line also matches " hg ", the flag of
      // a mapping advised for huge pages; only mappings of at least 16 MiB count.
      large_in_huge_pages = large_in_huge_pages || (line + " ").find(" hg ") != std::string::npos;
    }
  }
  EXPECT_TRUE(large_in_huge_pages);
}

// A value the user set stays: theirs goes to the web process, and comes back whole.
TEST_F(BridgeTest, OnlyTheWebProcessLoadsTheGlDriversAndNeitherSeesOurSettingsForThem) {
  auto report = load_and_report("drivers", R"JS(
    import { invoke } from "/bridge/core.js";
    const ctx = document.body.appendChild(document.createElement("canvas")).getContext("2d");
    ctx.fillStyle = "rgb(200, 10, 30)";
    ctx.fillRect(0, 0, 10, 10);
    await invoke("report", { pixel: Array.from(ctx.getImageData(5, 5, 1, 1).data) });
  )JS");
  EXPECT_EQ(report, R"({"pixel":[200,10,30,255]})");
  // A mapped DRI driver or LLVM library is taken as the sign that GL drivers are loaded.
  const auto gl_driver_mapped = [](const std::string& maps_path) {
    std::ifstream maps(maps_path);
    for (std::string line; std::getline(maps, line);) {
      if (line.find("/dri/") != std::string::npos || line.find("libLLVM") != std::string::npos) return true;
    }
    return false;
  };
  const std::vector<int> pages = web_processes();
  ASSERT_EQ(pages.size(), 1u);
  // The web process must have a driver mapped, which also shows the check can see one, and this
  // test process must have none.
  EXPECT_TRUE(gl_driver_mapped("/proc/" + std::to_string(pages[0]) + "/maps")) << "the check sees a driver";
  EXPECT_FALSE(gl_driver_mapped("/proc/self/maps"));
  // Neither the web process nor this process may carry GDK_GL or the EGL vendor file variable.
  for (const std::string& variable : environment_of(pages[0])) {
    EXPECT_FALSE(variable.starts_with("GDK_GL=") || variable.starts_with("__EGL_VENDOR_LIBRARY_FILENAMES=")) << variable;
  }
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
  EXPECT_EQ(std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), nullptr);
}

TEST(WebProcessEnvironment, KeepsTheUsersOwnTunablesAndPutsThemBack) {
  struct Case {
    const char* user;
    const char* engine;
  };
  // The user's tunables come first and are kept. The engine's hugetlb and mmap_threshold entries
  // are added only for keys the user has not set, so the last case is left exactly as given.
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=1048576"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=1048576"},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=1048576"},
      {"glibc.malloc.mmap_threshold=65536:glibc.malloc.hugetlb=2", "glibc.malloc.mmap_threshold=65536:glibc.malloc.hugetlb=2"},
  };
  // Starts from the user's environment, so prepare sees only the values set by each case.
  restore_user_environment();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? c.user : "(unset)");
    if (c.user) ::setenv("GLIBC_TUNABLES", c.user, 1); else ::unsetenv("GLIBC_TUNABLES");
    ::setenv("Malloc", "user", 1);
    // A user's own "Malloc" value is kept by prepare and by restore; when it is unset, prepare
    // sets "1" and restore removes it again.
    prepare_web_process_environment();
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), c.engine);
    EXPECT_STREQ(std::getenv("Malloc"), "user");
    restore_user_environment();
    if (c.user) EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), c.user); else EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
    EXPECT_STREQ(std::getenv("Malloc"), "user");
    ::unsetenv("Malloc");
    prepare_web_process_environment();
    EXPECT_STREQ(std::getenv("Malloc"), "1");
    restore_user_environment();
    EXPECT_EQ(std::getenv("Malloc"), nullptr);
  }
  ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace
}  // namespace tilora
