/*
 * Parses minisign public-key and signature files and checks their signatures with libsodium.
 * Parsing splits the text into lines, decodes the base64 lines and copies fields at fixed offsets
 * into MinisignPublicKey and MinisignSignature; the *_base64 parsers first decode a whole file
 * carried as base64, then parse it as text. Each verifier checks in the same order: libsodium
 * start-up, the key id, the signature over the bytes or their digest, and last the global
 * signature over the signature and trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tilora::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// Includes the trailing space, so a line "trusted comment:x" without it is refused, and the stored
// comment is the text after the space.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

const char kBadKeyText[] = "la clé publique des mises à jour est illisible";
const char kBadSignatureText[] = "la signature de la mise à jour est illisible";
const char kRejectedText[] = "la signature de la mise à jour ne correspond pas au paquet";

// sodium_init runs only on the first call from any thread, since a function-local static is
// initialized once; its result is reused, so a failed start-up is not retried.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Result<std::vector<uint8_t>> decode_base64(std::string_view text) {
  if (!sodium_ready()) return err("libsodium ne démarre pas");
  // Base64 gives at most 3 bytes per 4 characters, plus a margin of 3: a 56-character key line
  // gets a 45-byte buffer for its 42 bytes.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // With no characters to ignore, decoding stops at the first one it cannot use; requiring end to
  // reach the text's end makes stray or trailing characters a failure, not a silent truncation.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return err("base64 invalide");
  }
  out.resize(length);
  return out;
}

// The file's lines without their line ends; a final line end is optional, "\r\n" allowed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop ends once the text is empty, so a final line end adds no empty line: "a\r\nb\n" gives
  // two lines, while "a\n\nb" keeps its empty middle line and gives three.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string text_of_base64(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

Status check_global(const MinisignPublicKey& key, const MinisignSignature& signature) {
  // The signed message is the 64 signature bytes followed directly by the trusted comment's text,
  // with no separator; changing either breaks it.
  std::vector<uint8_t> signed_part(signature.signature.begin(), signature.signature.end());
  signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_part.data(), signed_part.size(),
                                  key.key.data()) != 0) {
    return err("le commentaire signé de la mise à jour ne correspond pas à sa signature");
  }
  return ok_status();
}

Status check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (key.key_id != signature.key_id) {
    return err("la mise à jour est signée avec une autre clé que celle de Tilora");
  }
  return ok_status();
}

}  // namespace

Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return err(kBadKeyText);
  auto bytes = decode_base64(lines[1]);
  // 42 bytes is the 2-byte "Ed" tag, the 8-byte key id at offset 2 and the 32-byte key at offset
  // 10, as the two copies below take them.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return err(kBadKeyText);
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64) {
  // Decoded first so bad base64 fails with the key's own message; the decoded bytes are then
  // parsed as the text of a key file.
  if (!decode_base64(base64)) return err(kBadKeyText);
  return parse_public_key_file(text_of_base64(base64));
}

Result<MinisignSignature> parse_signature_file(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return err(kBadSignatureText);
  }
  auto main_part = decode_base64(lines[1]);
  auto global_part = decode_base64(lines[3]);
  // 74 bytes is the 2-byte tag, the 8-byte key id and the 64-byte signature; the global line is a
  // bare 64-byte signature.
  if (!main_part || main_part->size() != 74 || !global_part || global_part->size() != 64) {
    return err(kBadSignatureText);
  }
  MinisignSignature signature;
  const uint8_t a = (*main_part)[0];
  const uint8_t b = (*main_part)[1];
  // "Ed" signs the bytes themselves and "ED" their digest; any other tag is refused.
  if (a != 'E' || (b != 'd' && b != 'D')) return err(kBadSignatureText);
  signature.prehashed = b == 'D';
  std::memcpy(signature.key_id.data(), main_part->data() + 2, 8);
  std::memcpy(signature.signature.data(), main_part->data() + 10, 64);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(signature.global_signature.data(), global_part->data(), 64);
  return signature;
}

Result<MinisignSignature> parse_signature_base64(std::string_view base64) {
  if (!decode_base64(base64)) return err(kBadSignatureText);
  return parse_signature_file(text_of_base64(base64));
}

Status verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (!sodium_ready()) return err("libsodium ne démarre pas");
  if (Status id = check_key_id(key, signature); !id) return id;
  return check_global(key, signature);
}

Status verify_bytes(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view bytes) {
  if (!sodium_ready()) return err("libsodium ne démarre pas");
  if (Status id = check_key_id(key, signature); !id) return id;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int verdict;
  // The digest is taken with no key at the largest output length, and the signature must verify
  // over that digest rather than the bytes.
  if (signature.prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data, bytes.size(), nullptr, 0);
    verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature.signature.data(), data, bytes.size(), key.key.data());
  }
  if (verdict != 0) return err(kRejectedText);
  return check_global(key, signature);
}

Status verify_file(const MinisignPublicKey& key, const MinisignSignature& signature, int fd, uint64_t max_bytes) {
  if (!sodium_ready()) return err("libsodium ne démarre pas");
  if (Status id = check_key_id(key, signature); !id) return id;
  // lseek returns the new offset, so anything but 0 means the file could not be rewound to its
  // start.
  if (lseek(fd, 0, SEEK_SET) != 0) return err(std::string("lecture du paquet : ") + std::strerror(errno));
  std::vector<char> piece(1 << 16);
  // The legacy form signs the bytes themselves, so they are held whole; the download's own
  // size cap bounds them.
  std::string whole;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::string("lecture du paquet : ") + std::strerror(errno));
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Counted before the piece is used, so a file one byte over the cap fails without being hashed
    // or held; a max_bytes of 0 refuses any non-empty file.
    if (total > max_bytes) return err("le paquet de mise à jour est trop grand");
    if (signature.prehashed) {
      crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(piece.data()), static_cast<size_t>(n));
    } else {
      whole.append(piece.data(), static_cast<size_t>(n));
    }
  }
  // The held bytes go to verify_bytes, which repeats the key-id check before verifying the legacy
  // form.
  if (!signature.prehashed) return verify_bytes(key, signature, whole);
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
    return err(kRejectedText);
  }
  return check_global(key, signature);
}

}  // namespace tilora::updater
