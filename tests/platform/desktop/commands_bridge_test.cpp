// The page commands through the real bridge: a real WebKit page calls the core's command
// handler over a library in a temporary data folder and reads the replies as a page would
// (JSON, bytes, error text). Also prints how long a 4K image takes to go each way.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "commands/dispatcher.h"
#include "common/json.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "store/png_writer.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/bridge_support.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;
using bridge_support::DesktopHarness;
using bridge_support::js_string;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class CommandsBridgeTest : public ::testing::Test {
 protected:
  // The library and shared state as the application's setup registers them, in the
  // harness's temporary XDG_DATA_HOME.
  static void SetUpTestSuite() {
    harness_ = new DesktopHarness();
    auto store = Store::load(std::nullopt);
    ASSERT_TRUE(store.ok()) << store.error();
    store_ = *store;
    harness_->platform().state().manage(store_);
    harness_->platform().state().manage(std::make_shared<AppState>(Settings{}));
  }
  static void TearDownTestSuite() {
    store_.reset();
    delete harness_;
    harness_ = nullptr;
  }

  // Every command but the harness's own "report" goes to the application's handler.
  void SetUp() override {
    auto handler = std::make_shared<WebBridge::CommandHandler>(make_command_handler(App(h().platform())));
    h().set_extra_handler([handler](CommandCall& call) {
      if (call.name == "report") return false;
      (*handler)(std::move(call));
      return true;
    });
  }
  void TearDown() override { h().set_extra_handler({}); }

  DesktopHarness& h() { return *harness_; }

  // A library record whose file holds `png`, with its thumbnail in the library.
  Capture add_capture(const std::string& id, const std::string& png, uint32_t width, uint32_t height) {
    Capture capture;
    capture.id = id;
    capture.path = store_->current_captures_dir() / (id + ".png");
    capture.thumb = store_->root() / "thumbs" / (id + ".png");
    capture.created = to_local(1740820500, 0);
    capture.width = width;
    capture.height = height;
    capture.bytes = png.size();
    write_bytes(capture.path, png);
    write_bytes(capture.thumb, png);
    auto captures = store_->captures().lock();
    captures->push_back(capture);
    EXPECT_TRUE(store_->save_index(*captures).ok());
    return capture;
  }

  std::optional<std::string> load_and_report(const std::string& label, const std::string& script) {
    h().add_module_page("/t/" + label + ".html", "/t/" + label + ".js", script);
    std::optional<std::string> report;
    h().run([&] {
      h().open_window(label, "t/" + label + ".html");
      report = h().next_report(label, std::chrono::seconds(60));
    });
    return report;
  }

  static DesktopHarness* harness_;
  static std::shared_ptr<Store> store_;
};
DesktopHarness* CommandsBridgeTest::harness_ = nullptr;
std::shared_ptr<Store> CommandsBridgeTest::store_;

// The page's helper that frames an annotated image as save_annotated reads it: the document's
// length (4 bytes, little-endian), the document, then the PNG.
constexpr const char* kFrameScript = R"JS(
  const frame = (documentText, png) => {
    const doc = new TextEncoder().encode(documentText);
    const body = new Uint8Array(4 + doc.length + png.length);
    new DataView(body.buffer).setUint32(0, doc.length, true);
    body.set(doc, 4);
    body.set(png, 4 + doc.length);
    return body;
  };
  const fetchBytes = async (path) => new Uint8Array(await (await fetch(path)).arrayBuffer());
  const equal = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
)JS";

TEST_F(CommandsBridgeTest, ListSaveReadAndErrorsReachThePage) {
  RgbaImage small(3, 2);
  for (size_t i = 0; i < small.pixels.size(); ++i) small.pixels[i] = static_cast<uint8_t>(i * 13);
  auto encoded = encode_png(small);
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  const std::string edited(encoded->begin(), encoded->end());
  h().add_file("/t/edited.png", edited, "image/png");

  const std::string before = read_bytes(fs::path(TILORA_FIXTURES_DIR) / "desktop-3840x2160.png");
  const Capture capture = add_capture("tilora-2025-03-01_09-15-00", before, 3840, 2160);

  auto report = load_and_report("flow", std::string(R"JS(
    import { invoke, invokeRaw } from "/bridge/core.js";
  )JS") + kFrameScript + "const ID = " + js_string(capture.id) + ";\n" + R"JS(
    const listed = await invoke("list_captures");
    const edited = await fetchBytes("/t/edited.png");
    const saved = await invokeRaw("save_annotated", frame('{"shapes":[{"kind":"arrow"}]}', edited), { "capture-id": ID });
    const image = await invoke("capture_image", { id: ID, original: false });
    const original = await invoke("capture_image", { id: ID, original: true });
    let unknown;
    try { unknown = ["ok", await invoke("open_capture", { id: "tilora-1999-01-01_00-00-00" })]; }
    catch (e) { unknown = [typeof e, e]; }
    await invoke("report", {
      listed: listed.map((c) => [c.id, c.width, c.height, c.rev]),
      saved: [saved.id, saved.width, saved.height, saved.rev, saved.annotations, typeof saved.original],
      image: [image instanceof ArrayBuffer, equal(new Uint8Array(image), edited)],
      original: [original instanceof ArrayBuffer, original.byteLength],
      unknown,
    });
  )JS");
  ASSERT_TRUE(report);
  auto parsed = json::parse(*report);
  ASSERT_TRUE(parsed.ok()) << *report;
  const std::string id = js_string(capture.id);
  EXPECT_EQ(*report, "{\"listed\":[[" + id + ",3840,2160,0]]," +
                         "\"saved\":[" + id + ",3,2,1,{\"shapes\":[{\"kind\":\"arrow\"}]},\"string\"]," +
                         "\"image\":[true,true]," +
                         "\"original\":[true," + std::to_string(before.size()) + "]," +
                         "\"unknown\":[\"string\",\"capture introuvable\"]}");
  // The page's bytes are the file now, and the first version is kept as the original.
  EXPECT_EQ(read_bytes(capture.path), edited);
  auto stored = store_->get(capture.id);
  ASSERT_TRUE(stored && stored->original);
  EXPECT_EQ(read_bytes(*stored->original), before);
}

// Not a speed check (benchmarks hold those): the figures only show the order of magnitude of a
// 4K capture going from the core to the page and back.
TEST_F(CommandsBridgeTest, PrintsRoundTripTimesForA4KCapture) {
  const std::string png = read_bytes(fs::path(TILORA_FIXTURES_DIR) / "desktop-3840x2160.png");
  ASSERT_FALSE(png.empty());
  h().add_file("/t/big.png", png, "image/png");
  const Capture capture = add_capture("tilora-2025-03-02_10-00-00", png, 3840, 2160);

  auto report = load_and_report("timing", std::string(R"JS(
    import { invoke, invokeRaw } from "/bridge/core.js";
  )JS") + kFrameScript + "const ID = " + js_string(capture.id) + ";\n" + R"JS(
    const big = await fetchBytes("/t/big.png");
    const runs = 5;
    const read = [], save = [];
    let same = true;
    for (let i = 0; i < runs; i++) {
      let t = performance.now();
      const bytes = await invoke("capture_image", { id: ID, original: false });
      read.push(performance.now() - t);
      same = same && equal(new Uint8Array(bytes), big);
      const body = frame("null", big);
      t = performance.now();
      await invokeRaw("save_annotated", body, { "capture-id": ID });
      save.push(performance.now() - t);
    }
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    await invoke("report", { same, read: median(read), save: median(save), readAll: read, saveAll: save });
  )JS");
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("\"same\":true"), std::string::npos) << *report;
  std::printf("[commands bridge] 3840x2160 PNG (%zu bytes), median of 5, request to reply: %s\n", png.size(),
              report->c_str());
}

}  // namespace
}  // namespace tilora
