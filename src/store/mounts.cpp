#include "store/mounts.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/durable_file.h"

namespace tilora {
namespace {

// Both tables write a space, a tab, a line break and a backslash in a name as "\ooo".
std::string decode_octal(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    const size_t end = line.find_first_of(" \t", at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? line.size() : end;
  }
  return fields;
}

template <class Take>
void for_each_line(std::string_view text, Take take) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    take(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The form paths are compared in: absolute, ".", ".." and repeated or trailing separators gone.
std::filesystem::path clean(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (normal.has_filename() || normal == normal.root_path()) return normal;
  return normal.parent_path();  // "a/b/" → "a/b"
}

// True when `path` is `folder` or lies under it, component by component.
bool at_or_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

size_t depth(const std::filesystem::path& path) { return static_cast<size_t>(std::distance(path.begin(), path.end())); }

bool is_root(const std::filesystem::path& path) { return path == path.root_path(); }

std::vector<std::filesystem::path> read_table(const std::filesystem::path& file,
                                              std::vector<std::filesystem::path> (*parse)(std::string_view)) {
  auto text = read_file(file);
  return text ? parse(*text) : std::vector<std::filesystem::path>{};
}

// The deepest of `points` that holds `folder`, the root left out.
std::optional<std::filesystem::path> deepest_holding(const std::vector<std::filesystem::path>& points,
                                                     const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> best;
  for (const auto& point : points) {
    if (is_root(point) || !at_or_under(folder, point)) continue;
    if (!best || depth(point) > depth(*best)) best = point;
  }
  return best;
}

}  // namespace

std::vector<std::filesystem::path> fstab_targets(std::string_view text) {
  std::vector<std::filesystem::path> targets;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = fields_of(line);
    if (fields.size() < 2 || fields[0].front() == '#') return;
    if (fields.size() >= 3 && fields[2] == "swap") return;
    const std::string target = decode_octal(fields[1]);
    if (target.empty() || target.front() != '/') return;
    targets.push_back(clean(target));
  });
  return targets;
}

std::vector<std::filesystem::path> mountinfo_points(std::string_view text) {
  std::vector<std::filesystem::path> points;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = fields_of(line);
    if (fields.size() < 5) return;
    const std::string point = decode_octal(fields[4]);
    if (!point.empty() && point.front() == '/') points.push_back(clean(point));
  });
  return points;
}

void MountWatch::set_sources(MountSources sources) {
  std::lock_guard lock(mutex_);
  sources_ = std::move(sources);
  last_mount_.clear();
}

bool MountWatch::unmounted(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  // The tables name folders with links resolved; so must the folder, as far as it exists.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
  const std::filesystem::path key = clean(folder);
  resolved = error ? key : clean(resolved);

  const auto mounted = read_table(sources_.mountinfo, mountinfo_points);
  const auto is_mounted = [&](const std::filesystem::path& point) {
    return std::find(mounted.begin(), mounted.end(), point) != mounted.end();
  };
  const std::optional<std::filesystem::path> holder = deepest_holding(mounted, resolved);

  // A mount this run saw holding the folder, now gone.
  if (auto seen = last_mount_.find(key); seen != last_mount_.end() && !is_mounted(seen->second)) return true;

  // A target the system mounts there, not mounted now, and no mount deeper down instead.
  const std::optional<std::filesystem::path> listed =
      deepest_holding(read_table(sources_.fstab, fstab_targets), resolved);
  if (listed && !is_mounted(*listed) && (!holder || depth(*listed) > depth(*holder))) return true;

  if (holder) {
    last_mount_[key] = *holder;
  } else {
    last_mount_.erase(key);
  }
  return false;
}

}  // namespace tilora
