/*
 * Reads, writes and settles the on-disk journal of a capture move. parse_move_journal turns the
 * JSON into a MoveJournal and refuses relative paths, bad tags, duplicate destinations and
 * destinations outside the target. settle_move walks the entries and uses the index records to
 * decide whether each move happened, then removes the temporary name and either the old or the new
 * name. It removes a kept file's other name only after checking both names hold the same bytes,
 * unless copies are trusted. At start, finish_interrupted_move loads the journal and the index,
 * writes the settings folder first when the move happened, settles the files, and then removes or
 * rewrites the journal.
 */
#include "store/move_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/durable_file.h"
#include "common/os_error.h"
#include "common/paths.h"
#include "common/user_dirs.h"
#include "store/mounts.h"
#include "store/settings.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;

Result<fs::path> read_absolute_path(const json::Value& v, std::string_view field) {
  auto text = json::read_string(v, "path string");
  if (!text) return std::move(text).take_error();
  fs::path path(*text);
  // The French error names the field that held the relative path.
  if (!path.is_absolute()) return Error{"journal de déplacement : chemin relatif dans " + std::string(field)};
  return path;
}

// Only lowercase hexadecimal is accepted: "0a1b2c3d" passes, while "0A1B2C3D" and a 7-digit tag
// fail.
bool is_tag(std::string_view tag) {
  return tag.size() >= 8 && tag.size() <= 32 &&
         std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<MoveJournal::Entry> entry_from_json(const json::Value& v, const fs::path& target) {
  if (!v.is_object()) return Error{json::invalid_type(v, "struct Entry")};
  const json::Value* from = v.find("from");
  const json::Value* to = v.find("to");
  if (!from) return Error{json::missing_field("from")};
  if (!to) return Error{json::missing_field("to")};
  MoveJournal::Entry entry;
  auto from_path = read_absolute_path(*from, "from");
  if (!from_path) return std::move(from_path).take_error();
  auto to_path = read_absolute_path(*to, "to");
  if (!to_path) return std::move(to_path).take_error();
  entry.from = std::move(*from_path);
  entry.to = std::move(*to_path);
  const auto folder = parent_folder(entry.to);
  // The new name must sit directly in the target folder and must not be a temporary name, so every
  // `to` that settle_move may remove lies in the target.
  if (!folder || !same_components(*folder, target) || entry.to.filename().native().starts_with(kMoveTempPrefix)) {
    return Error{"journal de déplacement : destination hors du dossier cible"};
  }
  return entry;
}

// No link is followed: an interrupted move never made one, and what one names is not ours.
int open_regular(const fs::path& path, struct stat& st) {
  // O_NOFOLLOW makes open fail on a link at the final name, and O_NONBLOCK keeps a FIFO from
  // blocking the open; anything but a regular file is closed and reported as -1.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool read_fully(int fd, char* buffer, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero read means the file ended early, which counts as failure just as a read error does;
    // EINTR is retried.
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Whether the two names hold the same picture: one file under two names, or two regular files
// with the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  const int fa = open_regular(a, sa);
  if (fa < 0) return false;
  const int fb = open_regular(b, sb);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  // One inode under two names counts as the same without reading. Otherwise only files of equal
  // size are compared, in 64 KiB chunks: 150,000 bytes are read as 65,536 + 65,536 + 18,928.
  bool same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (!same && sa.st_size == sb.st_size) {
    static constexpr size_t kChunk = size_t{1} << 16;
    std::string ba(kChunk, '\0'), bb(kChunk, '\0');
    same = true;
    for (off_t left = sa.st_size; same && left > 0;) {
      const size_t n = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(kChunk)));
      same = read_fully(fa, ba.data(), n) && read_fully(fb, bb.data(), n) && std::memcmp(ba.data(), bb.data(), n) == 0;
      left -= static_cast<off_t>(n);
    }
  }
  ::close(fa);
  ::close(fb);
  return same;
}

bool absent(const fs::path& path) {
  struct stat st;
  // Only ENOENT counts as absent. Because lstat is used, a dangling link counts as present, and an
  // error such as EACCES also counts as present.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// True when the name is gone, whether removed now or never there.
bool remove_name(const fs::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// Matches by path components, so two spellings of the same path still match.
bool names(const std::vector<Capture>& records, const fs::path& path) {
  return std::any_of(records.begin(), records.end(),
                     [&](const Capture& record) { return same_components(record.path, path); });
}

// Makes "settings.json" name `folder` as the captures folder, keeping every other value as the
// file has it (the defaults when it has none that can be read).
Status store_settings_folder(const std::optional<fs::path>& settings_file, const std::optional<fs::path>& folder) {
  if (!settings_file) return Error{"dossier de configuration introuvable"};
  std::optional<Settings> stored;
  // The file's own values are used only when it is valid UTF-8 and parses; otherwise
  // load_settings_from supplies them.
  if (auto text = read_file(*settings_file); text && is_valid_utf8(*text)) {
    if (auto parsed = parse_settings(*text)) stored = std::move(*parsed);
  }
  Settings settings = stored ? std::move(*stored) : load_settings_from(settings_file);
  // The folder counts as already set when both values are present and name the same components, or
  // when both are absent.
  const bool already = settings.capturesDir && folder ? same_components(*settings.capturesDir, *folder)
                                                      : settings.capturesDir.has_value() == folder.has_value();
  // The write is skipped only when the value matches and came from a file that parsed, so an
  // unparsable file is always rewritten.
  if (already && stored) return ok_status();
  settings.capturesDir = folder;
  return write_settings_file_at(settings_file, settings);
}

}  // namespace

fs::path MoveJournal::temp_of(size_t i) const {
  // Numbers start at 1: entry 0 with tag "0a1b2c3d" becomes target/".tilora-move-0a1b2c3d-1".
  return target / (std::string(kMoveTempPrefix) + tag + "-" + std::to_string(i + 1));
}

Result<std::string> render_move_journal(const MoveJournal& journal) {
  std::string text;
  json::Writer out(text, json::Writer::Style::pretty);
  out.begin_object();
  out.key("target");
  TILORA_TRY(out.path(journal.target));
  out.key("tag");
  out.string(journal.tag);
  // The settingsFolder key is written only when the journal carries one; null stands for the
  // default folder. parse_move_journal reads both forms back.
  if (journal.names_settings_folder) {
    out.key("settingsFolder");
    if (journal.settings_folder) {
      TILORA_TRY(out.path(*journal.settings_folder));
    } else {
      out.null();
    }
  }
  out.key("entries");
  out.begin_array();
  for (const MoveJournal::Entry& entry : journal.entries) {
    out.begin_object();
    out.key("from");
    TILORA_TRY(out.path(entry.from));
    out.key("to");
    TILORA_TRY(out.path(entry.to));
    out.end_object();
  }
  out.end_array();
  out.end_object();
  return text;
}

Result<MoveJournal> parse_move_journal(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::move(document).take_error();
  if (!document->is_object()) return Error{json::invalid_type(*document, "struct MoveJournal")};
  const json::Value* target = document->find("target");
  const json::Value* tag = document->find("tag");
  const json::Value* entries = document->find("entries");
  if (!target) return Error{json::missing_field("target")};
  if (!tag) return Error{json::missing_field("tag")};
  if (!entries) return Error{json::missing_field("entries")};
  MoveJournal journal;
  auto target_path = read_absolute_path(*target, "target");
  if (!target_path) return std::move(target_path).take_error();
  journal.target = std::move(*target_path);
  auto tag_text = json::read_string(*tag);
  if (!tag_text) return std::move(tag_text).take_error();
  if (!is_tag(*tag_text)) return Error{"journal de déplacement : étiquette illisible"};
  journal.tag = std::move(*tag_text);
  // A present key, even null, sets names_settings_folder; only a non-null value fills
  // settings_folder.
  if (const json::Value* folder = document->find("settingsFolder")) {
    journal.names_settings_folder = true;
    if (!folder->is_null()) {
      auto path = read_absolute_path(*folder, "settingsFolder");
      if (!path) return std::move(path).take_error();
      journal.settings_folder = std::move(*path);
    }
  }
  if (!entries->is_array()) return Error{json::invalid_type(*entries, "a sequence")};
  std::set<fs::path> destinations;
  for (const json::Value& item : entries->as_array()) {
    auto entry = entry_from_json(item, journal.target);
    if (!entry) return std::move(entry).take_error();
    // Destinations are compared after lexical normalisation, so "/t/x.png" and "/t//x.png" count
    // as a duplicate.
    if (!destinations.insert(entry->to.lexically_normal()).second) {
      return Error{"journal de déplacement : destination en double"};
    }
    journal.entries.push_back(std::move(*entry));
  }
  return journal;
}

bool settle_move(const MoveJournal& journal, const std::vector<Capture>& records, CopiesKnown copies,
                 const FolderReachable& reachable) {
  // An unreachable target leaves everything untouched and returns false, even with no entries; the
  // loop's break then fires on its first pass.
  const bool target_reachable = reachable(journal.target);
  bool settled = target_reachable;
  std::set<fs::path> touched;
  for (size_t i = 0; i < journal.entries.size(); ++i) {
    const MoveJournal::Entry& entry = journal.entries[i];
    if (!target_reachable) break;
    // A temporary name is never a capture: it goes whatever happened.
    if (!remove_name(journal.temp_of(i))) settled = false;
    // A `from` with no parent folder is treated as lying in "/".
    const fs::path from_folder = parent_folder(entry.from).value_or(fs::path("/"));
    if (!reachable(from_folder)) {
      settled = false;
      continue;
    }
    // A record naming `to` means the index already follows the move; otherwise the move counts as
    // not having happened.
    if (names(records, entry.to)) {
      // Moved: the old name goes, unless something else has taken it since.
      if (absent(entry.from)) continue;
      // With copies trusted, the old name is removed without comparing bytes; its folder is
      // recorded so that it is flushed below.
      if (copies == CopiesKnown::trusted || same_bytes(entry.from, entry.to)) {
        if (!remove_name(entry.from)) settled = false;
        touched.insert(from_folder);
      }
    } else {
      // Not moved: the new name goes, unless it is not this move's copy.
      if (absent(entry.to)) continue;
      // A `to` holding other bytes is left in place and does not mark the move unsettled.
      if (same_bytes(entry.to, entry.from)) {
        if (!remove_name(entry.to)) settled = false;
      }
    }
  }
  // The folders are flushed after the removals so that the unlinks reach the disk; flush failures
  // do not change the result.
  if (target_reachable) (void)sync_folder(journal.target);
  for (const fs::path& folder : touched) (void)sync_folder(folder);
  return settled;
}

fs::path move_journal_path(const fs::path& library_root) { return library_root / kMoveJournalName; }

void set_aside_move_journal(const fs::path& library_root, const std::string& why) {
  const fs::path journal = move_journal_path(library_root);
  fs::path aside = journal;
  aside += ".bad";
  // rename replaces any earlier ".bad" file, and the line is printed only when the rename
  // succeeds.
  if (::rename(journal.c_str(), aside.c_str()) == 0) {
    std::fprintf(stderr, "[tilora] %s illisible (%s) : mis de côté sous %s\n", kMoveJournalName, why.c_str(),
                 aside.c_str());
  }
}

Status write_move_journal(const fs::path& library_root, const MoveJournal& journal) {
  auto text = render_move_journal(journal);
  if (!text) return std::move(text).take_error();
  // The folder is flushed after the replace so that the journal's name is on disk too.
  TILORA_TRY(replace_file_durably(move_journal_path(library_root), *text, kPrivateFileMode));
  return sync_folder(library_root);
}

void remove_move_journal(const fs::path& library_root) {
  // The folder is flushed only when a journal was actually removed.
  if (::unlink(move_journal_path(library_root).c_str()) == 0) (void)sync_folder(library_root);
}

Result<std::optional<MoveJournal>> read_move_journal(const fs::path& library_root) {
  const fs::path path = move_journal_path(library_root);
  // A missing journal is not an error: it means there is nothing to settle.
  if (absent(path)) return std::optional<MoveJournal>();
  auto text = read_file(path, FinalLink::refuse);
  if (!text) return std::move(text).take_error();
  auto journal = parse_move_journal(*text);
  if (!journal) return std::move(journal).take_error();
  return std::optional<MoveJournal>(std::move(*journal));
}

void finish_interrupted_move(const fs::path& library_root, const std::optional<fs::path>& settings_file,
                             const FolderReachable& reachable) {
  fs::path stale_temp = move_journal_path(library_root);
  stale_temp += ".tmp";
  (void)::unlink(stale_temp.c_str());
  auto read = read_move_journal(library_root);
  if (!read) {
    // An unreadable or invalid journal is renamed aside and no file is touched.
    set_aside_move_journal(library_root, read.error());
    return;
  }
  if (!*read) return;
  MoveJournal journal = std::move(**read);

  std::vector<Capture> records;
  // An unreadable or unparsable index leaves no records, so every entry counts as not moved and
  // matching new names are removed.
  if (auto text = read_file(library_root / "index.json")) {
    if (auto parsed = parse_index(*text)) records = std::move(*parsed);
  }
  const bool moved = std::any_of(journal.entries.begin(), journal.entries.end(),
                                 [&](const MoveJournal::Entry& entry) { return names(records, entry.to); });
  // The settings must name where the captures are before the journal that says so can go.
  bool settings_done = !journal.names_settings_folder || !moved;
  // When writing the settings fails, settings_done stays false and the journal is kept whole for
  // the next start.
  if (!settings_done) settings_done = store_settings_folder(settings_file, journal.settings_folder).ok();

  // After an interruption, copies are always compared before an old name goes.
  const bool files_done = settle_move(journal, records, CopiesKnown::compared, reachable);
  // The journal goes only when both the files and the settings are done. When only the files
  // remain, it is rewritten without its settings folder; when the settings failed, it stays as it
  // was.
  if (files_done && settings_done) {
    remove_move_journal(library_root);
  } else if (settings_done && journal.names_settings_folder) {
    // What is left is only files; a later change of folder must not be undone by this journal.
    journal.names_settings_folder = false;
    journal.settings_folder.reset();
    (void)write_move_journal(library_root, journal);
  }
}

void finish_interrupted_move(const std::optional<fs::path>& settings_file) {
  auto data = app_data_dir();
  if (!data) return;
  // A MountWatch with the default tables is made for this call, so no mount seen earlier is known
  // to it.
  MountWatch mounts;
  // A folder counts as reachable when it exists and does not lie on an unmounted share.
  finish_interrupted_move(*data / "captures", settings_file,
                          [&](const fs::path& folder) { return is_existing_folder(folder) && !mounts.unmounted(folder); });
}

}  // namespace tilora
