#include "platform/desktop/text_recognizer_tesseract.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tilora {
namespace {

constexpr const char* kNoLanguage =
    "aucune langue de reconnaissance de texte n'est installée (paquets tesseract-ocr-fra ou "
    "tesseract-ocr-eng)";
constexpr const char* kPrefix = "reconnaissance de texte : ";

// Screen text is small next to the scanned pages Tesseract is tuned for; a low stated
// resolution keeps it from discarding small glyphs as noise.
constexpr int kScreenResolution = 70;

// A locale's language and what to read with it. English follows every other language because
// screens mix it into almost any text.
struct LocaleLanguages {
  std::string_view locale_language;
  std::vector<std::string_view> tesseract;
};

const std::vector<LocaleLanguages>& language_table() {
  static const std::vector<LocaleLanguages> table = {
      {"fr", {"fra", "eng"}}, {"en", {"eng"}},        {"de", {"deu", "eng"}},
      {"it", {"ita", "eng"}}, {"es", {"spa", "eng"}}, {"pt", {"por", "eng"}},
      {"nl", {"nld", "eng"}},
  };
  return table;
}

std::filesystem::path default_tessdata_dir() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != 0) {
    return prefix;
  }
  for (const char* candidate : {"/usr/share/tesseract-ocr/5/tessdata",
                                "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> installed_languages(const std::filesystem::path& dir) {
  std::vector<std::string> result;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() == ".traineddata") result.push_back(path.stem().string());
  }
  return result;
}

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Any thread; acts on the calling thread. Tesseract's network code opens OpenMP teams of four
// threads on every step of every line. When the cores are shared, with other programs or with a
// second recognition, those threads spin at their barriers waiting for teammates that do not
// run, and a recognition of seconds took minutes. With no active parallel level allowed, every
// team the engine opens on this thread is this thread alone; the text is the same, computed in
// the same order. OpenMP comes with the engine's library (not with ours): it is looked up, and
// an engine built without it has nothing to limit.
void keep_engine_on_this_thread() {
  using SetLevels = void (*)(int);
  static const auto set_levels =
      reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels != nullptr) set_levels(0);
}

// Any thread. Each recognition keeps one core busy for its whole length: beyond half the cores,
// further ones wait for a turn instead of slowing down every one already running and the
// program's own windows with them.
class RecognitionTurns {
 public:
  explicit RecognitionTurns(unsigned turns) : free_(std::max(1u, turns)) {}
  void take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    changed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned free_;
};

RecognitionTurns& recognition_turns() {
  static RecognitionTurns turns(std::thread::hardware_concurrency() / 2);
  return turns;
}

}  // namespace

std::string user_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != 0) return value;
  }
  return {};
}

std::vector<std::string> tesseract_languages_for(std::string_view locale,
                                                 const std::vector<std::string>& installed) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  std::vector<std::string_view> wanted = {"eng"};  // C, POSIX and languages not in the table
  for (const LocaleLanguages& entry : language_table()) {
    if (entry.locale_language == language) wanted = entry.tesseract;
  }
  std::vector<std::string> result;
  for (std::string_view lang : wanted) {
    if (std::find(installed.begin(), installed.end(), lang) != installed.end()) {
      result.emplace_back(lang);
    }
  }
  return result;
}

TesseractRecognizer::TesseractRecognizer(std::filesystem::path tessdata_dir)
    : tessdata_dir_(std::move(tessdata_dir)) {}

std::optional<uint32_t> TesseractRecognizer::max_dimension() { return std::nullopt; }

Result<std::vector<std::string>> TesseractRecognizer::recognize(const GreyImage& image) {
  const std::filesystem::path dir = tessdata_dir_.empty() ? default_tessdata_dir() : tessdata_dir_;
  const std::vector<std::string> languages =
      tesseract_languages_for(user_locale(), installed_languages(dir));
  if (languages.empty()) return err(kNoLanguage);
  if (image.width == 0 || image.height == 0) return std::vector<std::string>{};
  if (image.pixels.size() != size_t{image.width} * image.height) {
    return err(std::string(kPrefix) + "image de taille incohérente");
  }

  recognition_turns().take();
  struct Turn {
    ~Turn() { recognition_turns().give_back(); }
  } turn;
  keep_engine_on_this_thread();

  // Silenced before Init: it already prints about the data it loads.
  const std::vector<std::string> names = {"debug_file"};
  const std::vector<std::string> values = {"/dev/null"};
  const std::string language_list = join(languages, '+');
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(dir.c_str(), language_list.c_str(), tesseract::OEM_DEFAULT, nullptr, 0, &names,
                &values, false) != 0) {
    return err(std::string(kPrefix) + "le moteur ne démarre pas avec les langues " +
               language_list + " (" + dir.string() + ")");
  }
  api->SetPageSegMode(tesseract::PSM_AUTO);
  api->SetImage(image.pixels.data(), static_cast<int>(image.width),
                static_cast<int>(image.height), 1, static_cast<int>(image.width));
  api->SetSourceResolution(kScreenResolution);
  if (api->Recognize(nullptr) != 0) {
    api->End();
    return err(std::string(kPrefix) + "la reconnaissance a échoué");
  }

  std::vector<std::string> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  if (it != nullptr) {
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (text == nullptr) continue;  // a line without readable text is left out
      // Tesseract also gives lines of blanks around and between blocks, and ends lines with a
      // space: a line is its text without trailing white space, and a blank one is no line.
      std::string line(text.get());
      const size_t end = line.find_last_not_of(" \t\n\r\f\v");
      if (end == std::string::npos) continue;
      line.erase(end + 1);
      lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  it.reset();
  api->End();
  return lines;
}

}  // namespace tilora
