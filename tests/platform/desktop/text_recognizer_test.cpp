// Tesseract through the recognizer: real language data, a rendered French text.
#include "platform/desktop/text_recognizer_tesseract.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tilora {
namespace {

// Compared word for word in NoInstalledLanguageForTheLocaleIsReported, so this text must match the
// recognizer's error exactly.
constexpr const char* kNoLanguage =
    "aucune langue de reconnaissance de texte n'est installée (paquets tesseract-ocr-fra ou "
    "tesseract-ocr-eng)";

// Black text on white, as on a screen, rendered with Pango; `decorate` draws more over it.
GreyImage render(const std::string& text, uint32_t width, uint32_t height,
                 const std::function<void(cairo_t*)>& decorate = {}) {
  // RGB24 keeps each pixel as a native-endian 32-bit word with the top byte unused, then red,
  // green and blue, which is why the loop below reads four bytes and shifts.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // The text starts 40 pixels in from the top and left, so the width and height must leave room
  // for it past that margin, or Pango clips it.
  cairo_move_to(cr, 40, 40);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 22px");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  if (decorate) decorate(cr);
  cairo_destroy(cr);
  // Flushing makes sure every drawing operation has reached the pixel memory before it is read
  // directly.
  cairo_surface_flush(surface);

  // The grey buffer is packed row after row, with exactly `width` bytes per row and no padding.
  GreyImage grey{width, height, std::vector<uint8_t>(size_t{width} * height)};
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // A cairo row can be longer than width × 4 bytes, so rows are found by stride and not by width.
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, data + size_t(y) * stride + x * 4, 4);
      const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      // The weights add up to 256, so white stays 255 ((255·256)/256) and black stays 0; for
      // example, pure red 255 gives 255·54/256 = 53.
      grey.pixels[size_t{y} * width + x] = static_cast<uint8_t>((r * 54 + g * 183 + b * 19) / 256);
    }
  }
  cairo_surface_destroy(surface);
  return grey;
}

std::string normalise_spaces(const std::string& text) {
  std::istringstream words(text);
  std::string out;
  // Splits on any run of whitespace and joins with single spaces, so "  a\tb  " becomes "a b" and
  // only the words are compared, not the recognizer's spacing.
  for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

class TesseractRecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Swiss French locale asks for French first and English second (see the table test);
    // TearDown removes it again.
    setenv("LC_ALL", "fr_CH.UTF-8", 1);
    // The process id in the folder name keeps test processes running at the same time from sharing
    // or removing each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("tilora-ocr-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("LC_ALL");
  }
  std::filesystem::path dir_;
};

// The process's thread count, from the kernel's view of it.
int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads "Threads:" followed by whitespace and a number; stoi skips the whitespace
    // left after the 8 characters are cut off. The function returns -1 when there is no such line.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// The most threads the process had while `work` ran, sampled every millisecond.
int most_threads_during(const std::function<void()>& work) {
  // Both are atomic because the sampler thread reads `done` and writes `most` while `work` runs on
  // the calling thread.
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread sampler([&] {
    while (!done) {
      most = std::max(most.load(), thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  work();
  done = true;
  sampler.join();
  // One last sample after the join covers work that ended before the sampler's first turn.
  return std::max(most.load(), thread_count());
}

// The engine's own thread teams spin for cores they share with everything else: a recognition
// runs on its caller's thread alone, and two at once on their two callers, with the same text.
TEST_F(TesseractRecognizerTest, RecognitionsRunOnTheirCallersThreadsAlone) {
  const std::string text = "Le garçon a déjà réglé la facture à l'hôtel.";
  // Three copies of the line give the engine enough work that any thread team it starts would be
  // seen by the sampler.
  const GreyImage image = render(text + "\n" + text + "\n" + text, 900, 200);
  TesseractRecognizer recognizer;
  const int before = thread_count();
  std::vector<std::string> alone;
  const int most_alone = most_threads_during([&] {
    auto lines = recognizer.recognize(image);
    ASSERT_TRUE(lines.ok()) << lines.error();
    alone = *lines;
  });
  ASSERT_EQ(alone.size(), 3u);
  EXPECT_EQ(normalise_spaces(alone[0]), text);
  // `before` was counted before the sampler existed, so the sampler alone accounts for the +1; any
  // engine worker pushes the count past it.
  EXPECT_EQ(most_alone, before + 1) << "the sampler is the only thread a recognition may add";

  std::vector<std::string> first, second;
  const int most_together = most_threads_during([&] {
    // Both callers share one recognizer at the same moment, and each must get the same lines it
    // gets alone.
    std::thread other([&] {
      auto lines = recognizer.recognize(image);
      if (lines.ok()) second = *lines;
    });
    auto lines = recognizer.recognize(image);
    if (lines.ok()) first = *lines;
    other.join();
  });
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
  // Less-or-equal because the second caller's thread may finish before the sampler sees it.
  EXPECT_LE(most_together, before + 2) << "the sampler and the second caller only";
}

TEST_F(TesseractRecognizerTest, ReadsAFrenchTextLineByLine) {
  const std::string first = "Le garçon a déjà réglé la facture à l'hôtel.";
  const std::string second = "Numéro 12 : très élevé, reçu à Genève.";
  TesseractRecognizer recognizer;
  auto lines = recognizer.recognize(render(first + "\n" + second, 900, 160));
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ(normalise_spaces((*lines)[0]), first);
  EXPECT_EQ(normalise_spaces((*lines)[1]), second);
  for (const std::string& line : *lines) EXPECT_EQ(line.find('\n'), std::string::npos);
}

// Two paragraphs among the small shapes a screen has around its text (icons, boxes, a bar):
// Tesseract reports those as lines of blanks, which are no lines of text.
TEST_F(TesseractRecognizerTest, TwoParagraphsGiveTheirLinesOnlyWithoutTrailingSpaces) {
  const std::vector<std::string> paragraph_one = {"Facture numéro 12 du garage.", "Montant réglé à Genève."};
  const std::vector<std::string> paragraph_two = {"Merci de votre visite.", "À bientôt chez nous."};
  const std::string text = paragraph_one[0] + "\n" + paragraph_one[1] + "\n\n\n" + paragraph_two[0] +
                           "\n" + paragraph_two[1];
  TesseractRecognizer recognizer;
  // Drawn after the text, so the shapes land in the white margins away from the words.
  auto lines = recognizer.recognize(render(text, 900, 420, [](cairo_t* cr) {
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 4, 4, 20, 20);  // a check box in the corner
    cairo_stroke(cr);
    cairo_rectangle(cr, 860, 380, 25, 25);
    cairo_stroke(cr);
    cairo_rectangle(cr, 10, 320, 12, 12);  // a bullet
    cairo_fill(cr);
    cairo_rectangle(cr, 870, 20, 3, 60);  // a scroll bar
    cairo_fill(cr);
  }));
  ASSERT_TRUE(lines.ok()) << lines.error();
  // Checked before the count so that a line of blanks is named even when the number of lines is
  // wrong.
  for (const std::string& line : *lines) EXPECT_NE(normalise_spaces(line), "") << "a line of blanks";
  ASSERT_EQ(lines->size(), 4u);
  const std::vector<std::string> expected = {paragraph_one[0], paragraph_one[1], paragraph_two[0],
                                             paragraph_two[1]};
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string& line = (*lines)[i];
    ASSERT_FALSE(line.empty());
    // normalise_spaces would hide trailing spaces, so the raw line is checked here.
    EXPECT_NE(line.back(), ' ') << "line " << i << " ends with a space: [" << line << "]";
    EXPECT_EQ(normalise_spaces(line), expected[i]);
  }
}

TEST_F(TesseractRecognizerTest, BlankOrEmptyPictureGivesNoLine) {
  TesseractRecognizer recognizer;
  // Both an all-white picture and a default-constructed image must succeed and give no lines.
  for (const GreyImage& image : {render("", 300, 100), GreyImage{}}) {
    auto lines = recognizer.recognize(image);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_TRUE(lines->empty());
  }
}

TEST_F(TesseractRecognizerTest, NoInstalledLanguageForTheLocaleIsReported) {
  // A data folder holding only a language the locale does not ask for.
  std::ofstream(dir_ / "deu.traineddata") << "x";
  TesseractRecognizer recognizer(dir_);
  auto lines = recognizer.recognize(render("texte", 200, 80));
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(), kNoLanguage);
}

TEST_F(TesseractRecognizerTest, UnreadableLanguageDataIsAnEngineFailure) {
  // A fra file is present, so a language is chosen, but loading it fails; only the prefix is
  // checked because the rest of the message comes from the engine.
  std::ofstream(dir_ / "fra.traineddata") << "ceci n'est pas un modèle";
  TesseractRecognizer recognizer(dir_);
  auto lines = recognizer.recognize(render("texte", 200, 80));
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error().rfind("reconnaissance de texte : ", 0), 0u) << lines.error();
}

TEST(TesseractRecognizer, StatesNoSizeLimit) {
  EXPECT_EQ(TesseractRecognizer().max_dimension(), std::nullopt);
}

TEST(TesseractLanguages, LocaleTableIntersectedWithInstalledData) {
  struct Case {
    const char* locale;
    std::vector<std::string> installed;
    std::vector<std::string> expected;
  };
  // The result follows the locale's order, not the installed order: fr_CH gives fra before eng,
  // osd is dropped, eng is the fallback for C, the empty locale and ja, and nothing installed that
  // the locale wants gives an empty list.
  const Case cases[] = {
      {"fr_CH.UTF-8", {"eng", "fra", "osd"}, {"fra", "eng"}},
      {"fr", {"fra"}, {"fra"}},
      {"en_GB.UTF-8", {"eng", "fra"}, {"eng"}},
      {"de_DE@euro", {"eng", "fra"}, {"eng"}},
      {"de_DE.UTF-8", {"deu", "eng"}, {"deu", "eng"}},
      {"C", {"eng", "fra"}, {"eng"}},
      {"", {"eng"}, {"eng"}},
      {"ja_JP.UTF-8", {"eng", "fra"}, {"eng"}},
      {"fr_FR.UTF-8", {"deu"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tesseract_languages_for(c.locale, c.installed), c.expected) << c.locale;
  }
}

}  // namespace
}  // namespace tilora
