/*
 * Builds and reads the byte message a later copy sends to the running copy, and the one-line
 * lock-file record that says where the running copy listens. The encoder checks the limits first,
 * then writes the magic, the count and each length-prefixed argument. The parser walks the same
 * layout and checks every declared length against the bytes that remain before it reads them. Both
 * record functions share one path check, so anything the encoder accepts the parser reads back.
 */
#include "platform/single_instance_message.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace tilora {
namespace {

constexpr char kMagic[4] = {'T', 'L', 'R', '1'};

// Appends the value's raw bytes in host order, the same layout get_u32 copies back.
void put_u32(std::string& out, uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Precondition: at + 4 <= in.size(). memcpy is used because in.data() + at need not be aligned for
// a uint32_t.
uint32_t get_u32(std::string_view in, size_t at) {
  uint32_t value;
  std::memcpy(&value, in.data() + at, sizeof value);
  return value;
}

}  // namespace

Result<std::string> encode_single_instance_message(const std::vector<std::string>& args) {
  size_t text_bytes = 0;
  for (const auto& arg : args) text_bytes += arg.size();
  // Checking the limits first keeps the uint32_t casts below from truncating: the count is at most
  // 256 and each length at most 64 KiB.
  if (args.size() > kSingleInstanceMaxArgs || text_bytes > kSingleInstanceMaxArgBytes) {
    return err("trop d'arguments pour la copie déjà lancée");
  }
  std::string message(kMagic, sizeof kMagic);
  put_u32(message, static_cast<uint32_t>(args.size()));
  for (const auto& arg : args) {
    put_u32(message, static_cast<uint32_t>(arg.size()));
    message += arg;
  }
  return message;
}

MessageParse parse_single_instance_message(std::string_view buffer, std::vector<std::string>& args) {
  args.clear();
  if (buffer.empty()) return MessageParse::incomplete;
  // No valid message is longer than this, so the parse stays bounded however much a sender writes.
  if (buffer.size() > kSingleInstanceMaxMessage) return MessageParse::invalid;
  // A wrong magic is refused as soon as its first bytes arrive.
  if (std::memcmp(buffer.data(), kMagic, std::min(buffer.size(), sizeof kMagic)) != 0) return MessageParse::invalid;
  // For example, "TLR1" followed by two count bytes matches the magic but has no full count yet,
  // so it is incomplete.
  if (buffer.size() < sizeof kMagic + 4) return MessageParse::incomplete;
  const uint32_t count = get_u32(buffer, sizeof kMagic);
  if (count > kSingleInstanceMaxArgs) return MessageParse::invalid;
  size_t at = sizeof kMagic + 4;
  size_t text_bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // at never passes buffer.size(), because it only advances over bytes already known to be
    // present, so this subtraction cannot wrap.
    if (buffer.size() - at < 4) return MessageParse::incomplete;
    const uint32_t length = get_u32(buffer, at);
    at += 4;
    // The running total is checked before the presence check, so one argument declaring 70000
    // bytes is invalid at once instead of waiting forever as incomplete.
    text_bytes += length;
    if (text_bytes > kSingleInstanceMaxArgBytes) return MessageParse::invalid;
    if (buffer.size() - at < length) return MessageParse::incomplete;
    args.emplace_back(buffer.substr(at, length));
    at += length;
  }
  // Bytes left over after the last argument make the message invalid. "TLR1" with a zero count, 8
  // bytes in all, is complete with no arguments.
  return at == buffer.size() ? MessageParse::complete : MessageParse::invalid;
}

namespace {

bool valid_listener_path(std::string_view path) {
  // The path must be absolute and fit a socket address. It must hold no NUL, which the address
  // cannot carry, and no newline, which would end the record early.
  return !path.empty() && path.front() == '/' && path.size() <= kListenerRecordMaxPath &&
         path.find('\0') == std::string_view::npos && path.find('\n') == std::string_view::npos;
}

}  // namespace

Result<std::string> encode_listener_record(const ListenerRecord& record) {
  if (record.pid <= 0 || !valid_listener_path(record.socket_path)) {
    return err("chemin de socket inutilisable : " + record.socket_path);
  }
  // For example, pid 4242 and path "/tmp/s" give "4242 /tmp/s\n".
  return std::to_string(record.pid) + " " + record.socket_path + "\n";
}

std::optional<ListenerRecord> parse_listener_record(std::string_view text) {
  // Without the final newline the record is still being written, so no record is returned.
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  // Only the first space separates the pid, so the path itself may contain spaces.
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(0, space);
  // A leading zero is refused, so "0" and padded pids fail. A leading '-' gets past this check,
  // and from_chars then parses it as negative, which the pid <= 0 test rejects.
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The end check refuses trailing non-digits such as "12a". The error check catches values too
  // large for pid_t.
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  const std::string_view path = text.substr(space + 1);
  if (!valid_listener_path(path)) return std::nullopt;
  return ListenerRecord{pid, std::string(path)};
}

}  // namespace tilora
