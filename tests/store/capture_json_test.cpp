/*
 * Pins the JSON forms of capture records and of the undeleted list, byte for byte. Capture records
 * are written in a compact form and as a pretty-printed index; the undeleted list shares the
 * index's layout. Reading goes through capture_from_json, parse_index and parse_undeleted, whose
 * error texts the tests check by prefix. Writing then reading then writing again must give the
 * same bytes. Tests that convert times to local time set TZ for their scope so the results do not
 * depend on the machine.
 */
#include <gtest/gtest.h>

#include "common/test_dirs.h"
#include "store/capture.h"

namespace tilora {
namespace {

using testing::ScopedEnv;

// 2025-03-01T10:15:00.123456700+01:00 in Paris.
constexpr int64_t kInstant = 1740820500;

// The creation time carries nanoseconds and a 3600-second offset, which renders as a fractional
// second and "+01:00".
Capture sample() {
  Capture c;
  c.id = "tilora-2025-03-01_10-15-00";
  c.path = "/home/ana/Images/Tilora/tilora-2025-03-01_10-15-00.png";
  c.thumb = "/home/ana/.local/share/ch.tilora.app/captures/thumbs/tilora-2025-03-01_10-15-00.png";
  c.created = LocalDateTime{kInstant, 123'456'700, 3600};
  c.width = 1920;
  c.height = 1080;
  c.mode = CaptureMode::zone;
  c.bytes = 123456;
  return c;
}

// Keys come in a fixed order, and with no original or annotations those two keys are left out
// entirely.
constexpr const char* kCompactGolden =
    R"({"id":"tilora-2025-03-01_10-15-00","path":"/home/ana/Images/Tilora/tilora-2025-03-01_10-15-00.png",)"
    R"("thumb":"/home/ana/.local/share/ch.tilora.app/captures/thumbs/tilora-2025-03-01_10-15-00.png",)"
    R"("created":"2025-03-01T10:15:00.123456700+01:00","width":1920,"height":1080,"mode":"zone",)"
    R"("pinned":false,"locked":false,"hidden":false,"bytes":123456,"rev":0})";

TEST(CaptureJson, CompactFormGolden) {
  auto text = capture_to_compact_json(sample());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, kCompactGolden);
  EXPECT_EQ(*captures_to_compact_json({sample(), sample()}),
            std::string("[") + kCompactGolden + "," + kCompactGolden + "]");
  EXPECT_EQ(*captures_to_compact_json({}), "[]");
}

TEST(CaptureJson, IndexFileGolden) {
  Capture annotated = sample();
  annotated.pinned = true;
  annotated.original = "/data/originals/tilora-2025-03-01_10-15-00.png";
  // Annotation keys are written sorted ("a", "b", "shapes" and "x" before "y"), whatever their
  // order in the input.
  annotated.annotations = *json::parse(R"({"shapes":[{"y":2,"x":1.5}],"b":[],"a":{}})");
  // The largest u32 must be written in full.
  annotated.rev = 4294967295u;
  auto text = render_index({annotated});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "[\n"
            "  {\n"
            "    \"id\": \"tilora-2025-03-01_10-15-00\",\n"
            "    \"path\": \"/home/ana/Images/Tilora/tilora-2025-03-01_10-15-00.png\",\n"
            "    \"thumb\": \"/home/ana/.local/share/ch.tilora.app/captures/thumbs/tilora-2025-03-01_10-15-00.png\",\n"
            "    \"created\": \"2025-03-01T10:15:00.123456700+01:00\",\n"
            "    \"width\": 1920,\n"
            "    \"height\": 1080,\n"
            "    \"mode\": \"zone\",\n"
            "    \"pinned\": true,\n"
            "    \"locked\": false,\n"
            "    \"hidden\": false,\n"
            "    \"bytes\": 123456,\n"
            "    \"original\": \"/data/originals/tilora-2025-03-01_10-15-00.png\",\n"
            "    \"annotations\": {\n"
            "      \"a\": {},\n"
            "      \"b\": [],\n"
            "      \"shapes\": [\n"
            "        {\n"
            "          \"x\": 1.5,\n"
            "          \"y\": 2\n"
            "        }\n"
            "      ]\n"
            "    },\n"
            "    \"rev\": 4294967295\n"
            "  }\n"
            "]");
  // An empty index is written as "[]" with no line breaks.
  EXPECT_EQ(*render_index({}), "[]");
}

TEST(CaptureJson, UndeletedFileGolden) {
  // With a zero offset the same instant renders one hour earlier with "Z", and the quotes in the
  // path are escaped.
  auto text = render_undeleted({Undeleted{"/a/b \"c\".png", LocalDateTime{kInstant, 0, 0}}});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "[\n"
            "  {\n"
            "    \"path\": \"/a/b \\\"c\\\".png\",\n"
            "    \"since\": \"2025-03-01T09:15:00Z\"\n"
            "  }\n"
            "]");
}

TEST(CaptureJson, KeyCountsWithAndWithoutAnnotation) {
  Capture plain = sample();
  Capture annotated = sample();
  annotated.original = "/o.png";
  annotated.annotations = json::Value(json::Array{});
  // A plain record has 12 keys; original and annotations add two more, in both the compact and the
  // index form.
  for (const auto& [capture, keys] : {std::pair{plain, 12u}, std::pair{annotated, 14u}}) {
    auto value = json::parse(*capture_to_compact_json(capture));
    EXPECT_EQ(value->as_object().size(), keys);
    auto file = json::parse(*render_index({capture}));
    EXPECT_EQ(file->as_array()[0].as_object().size(), keys);
  }
}

TEST(CaptureJson, InvalidUtf8PathFailsRendering) {
  Capture c = sample();
  // Invalid UTF-8 in any path field fails the whole rendering with one message.
  c.thumb = "/tmp/\xff.png";
  EXPECT_EQ(render_index({c}).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(capture_to_compact_json(c).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(render_undeleted({Undeleted{"/\xfe", {}}}).error(), "path contains invalid UTF-8 characters");
}

TEST(CaptureJson, WriteReadWriteGivesTheSameBytes) {
  // Sets TZ for this scope so that to_local uses the rules for that zone.
  ScopedEnv tz("TZ", "Europe/Paris");
  Capture a = sample();
  Capture b = sample();
  b.id = "b";
  // 120 days later falls in summer time, so the offset differs and the round trip must keep it.
  b.created = to_local(kInstant + 86400 * 120, 0);  // summer time
  // Mixed array items and 1e300 check that numbers and literals are written back exactly as they
  // were read.
  b.annotations = *json::parse(R"({"z":[1,-2,0.25,"t",null,true],"a":1e300})");
  b.original = "/o.png";
  const std::string first = *render_index({a, b});
  auto read = parse_index(first);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*render_index(*read), first);
  EXPECT_EQ((*read)[1].created, b.created);
}

TEST(CaptureJson, ReaderDefaultsAndLenience) {
  ScopedEnv tz("TZ", "Europe/Paris");
  // Missing flags, bytes and rev take defaults, null original and annotations read as absent, and
  // the unknown "extra" key is ignored.
  auto c = capture_from_json(*json::parse(
      R"({"id":"x","path":"/p.png","thumb":"/t.png","created":"2025-03-01T09:15:00+05:00",)"
      R"("width":1,"height":2,"mode":"delay","extra":{"k":[1]},"original":null,"annotations":null})"));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_FALSE(c->pinned || c->locked || c->hidden);
  EXPECT_EQ(c->bytes, 0u);
  EXPECT_EQ(c->rev, 0u);
  EXPECT_FALSE(c->original.has_value());
  EXPECT_FALSE(c->annotations.has_value());
  EXPECT_EQ(c->mode, CaptureMode::delay);
  // Another zone's offset keeps its instant and takes the local offset.
  EXPECT_EQ(format_rfc3339(c->created), "2025-03-01T05:15:00+01:00");
  EXPECT_EQ(capture_to_compact_json(*c)->find("extra"), std::string::npos);
}

TEST(CaptureJson, AnnotationsNullIsWrittenThenDroppedOnRead) {
  Capture c = sample();
  // A null annotation is written out as null but read back as absent, so a second render drops the
  // key.
  c.annotations = json::Value();
  const std::string text = *render_index({c});
  EXPECT_NE(text.find("\"annotations\": null"), std::string::npos);
  auto back = parse_index(text);
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE((*back)[0].annotations.has_value());
  EXPECT_EQ(render_index(*back)->find("annotations"), std::string::npos);
}

TEST(CaptureJson, UnreadableRecords) {
  const std::string base =
      R"("id":"x","path":"/p.png","thumb":"/t.png","created":"2025-03-01T09:15:00Z","width":1,"height":2)";
  struct Case {
    std::string members;
    std::string error;
  };
  // Errors are compared as prefixes, so a case may give only the start of the message.
  const Case cases[] = {
      {base + R"(,"mode":"Zone")",
       "unknown variant `Zone`, expected one of `screen`, `all`, `window`, `zone`, `repeat`, `delay`"},
      {base + R"(,"mode":"fullscreen")", "unknown variant `fullscreen`, expected one of"},
      {base + R"(,"mode":3)", "invalid type: integer `3`"},
      {base, "missing field `mode`"},
      {base + R"(,"mode":"zone","width":3)", "duplicate field `width`"},
      {R"("id":"x","path":"/p.png","thumb":"/t.png","width":1,"height":2,"mode":"zone")", "missing field `created`"},
      {base + R"(,"mode":"zone","pinned":null)", "invalid type: null, expected a boolean"},
      {base + R"(,"mode":"zone","pinned":1)", "invalid type: integer `1`, expected a boolean"},
      {base + R"(,"mode":"zone","bytes":-1)", "invalid value: integer `-1`, expected u64"},
      {base + R"(,"mode":"zone","rev":4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {base + R"(,"mode":"zone","rev":1.0)", "invalid type: floating point `1.0`, expected u32"},
      {base + R"(,"mode":"zone","bytes":1e3)", "invalid type: floating point `1000.0`, expected u64"},
      {base + R"(,"mode":"zone","id":null)", "duplicate field `id`"},
      {base + R"(,"mode":"zone","original":5)", "invalid type: integer `5`, expected path string"},
  };
  // Each object must parse as JSON, so the failure comes from record reading alone.
  for (const Case& c : cases) {
    auto v = json::parse("{" + c.members + "}");
    ASSERT_TRUE(v.ok()) << c.members;
    auto record = capture_from_json(*v);
    ASSERT_FALSE(record.ok()) << c.members;
    EXPECT_EQ(record.error().rfind(c.error, 0), 0u) << record.error();
  }
  // A negative width is refused, though its message is not pinned.
  auto negative_width = capture_from_json(*json::parse(
      R"({"id":"x","path":"/p.png","thumb":"/t.png","created":"2025-03-01T09:15:00Z","width":-1,"height":2,"mode":"zone"})"));
  EXPECT_FALSE(negative_width.ok());
}

TEST(CaptureJson, OneBadRecordFailsTheWholeFile) {
  const std::string good =
      R"({"id":"x","path":"/p.png","thumb":"/t.png","created":"2025-03-01T09:15:00Z","width":1,"height":2,"mode":"zone"})";
  EXPECT_TRUE(parse_index("[" + good + "]").ok());
  // One bad record, a non-array top level, empty text, leading BOM bytes, trailing text and a
  // non-object element each fail the whole file.
  for (const std::string& text : {"[" + good + ",{}]", std::string("{}"), std::string(""),
                                  "\xEF\xBB\xBF[" + good + "]", "[" + good + "] x", std::string("[1]")}) {
    EXPECT_FALSE(parse_index(text).ok()) << text;
  }
  // Whitespace around the array and any key order are accepted.
  EXPECT_TRUE(parse_undeleted(R"( [{"since":"2025-03-01T09:15:00Z","path":"/a"}] )").ok());
  EXPECT_FALSE(parse_undeleted(R"([{"path":"/a"}])").ok());
  EXPECT_FALSE(parse_undeleted(R"([{"path":"/a","path":"/b","since":"2025-03-01T09:15:00Z"}])").ok());
}

TEST(CaptureMode, NamesRoundTrip) {
  for (CaptureMode m : {CaptureMode::screen, CaptureMode::all, CaptureMode::window, CaptureMode::zone,
                        CaptureMode::repeat, CaptureMode::delay}) {
    EXPECT_EQ(*capture_mode_from_name(capture_mode_name(m)), m);
  }
  EXPECT_EQ(capture_mode_from_name("").error(),
            "unknown variant ``, expected one of `screen`, `all`, `window`, `zone`, `repeat`, `delay`");
  // Names are matched exactly: a trailing space is not trimmed.
  EXPECT_FALSE(capture_mode_from_name("zone ").ok());
}

}  // namespace
}  // namespace tilora
