/*
 * Holds compressed page files with lookup by exact key, shared and per-page script digests, and a
 * Brotli decoder. get finds its entry linearly and decompresses it afresh on each call, using the
 * compressed size as the first buffer hint.
 */
#include "manifest/page_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tilora {

PageAssets::PageAssets(std::vector<PageAssetFile> files, std::vector<std::string> script_digests,
                       std::map<std::string, std::vector<std::string>, std::less<>> page_digests)
    : files_(std::move(files)),
      script_digests_(std::move(script_digests)),
      page_digests_(std::move(page_digests)) {}

const PageAssetFile* PageAssets::find(std::string_view key) const {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [&](const PageAssetFile& f) { return f.key == key; });
  return it == files_.end() ? nullptr : &*it;
}

std::optional<std::vector<uint8_t>> PageAssets::get(std::string_view key) const {
  const PageAssetFile* file = find(key);
  if (file == nullptr) return std::nullopt;
  return brotli_decode(file->brotli, file->brotli.size());
}

std::vector<std::string> PageAssets::script_digests_for(std::string_view page_key) const {
  // Starts from the shared digests and appends the page's own; an unknown page gets only the
  // shared list.
  std::vector<std::string> out = script_digests_;
  if (auto it = page_digests_.find(page_key); it != page_digests_.end()) {
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

std::vector<std::string> PageAssets::style_digests_for(std::string_view) const { return {}; }

std::optional<std::string> PageAssets::logo_key() const {
  for (const PageAssetFile& f : files_) {
    // The first match in table order wins.
    if (f.key.starts_with("/assets/logo-") && f.key.ends_with(".png")) return f.key;
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> stream,
                                                  size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // At least 256 bytes, so a tiny hint still leaves room. For example, hint 100 with 600 output
  // bytes grows the buffer 256, 512, 1024, then shrinks it to 600.
  std::vector<uint8_t> out(std::max<size_t>(size_hint, 256));
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  size_t written = 0;
  for (;;) {
    size_t available_out = out.size() - written;
    uint8_t* next_out = out.data() + written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder advances next_out itself, so the total written is recomputed from it after each
    // call instead of being summed.
    written = static_cast<size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Doubling keeps the written prefix; the next call resumes at written with the new free
        // space.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace tilora
