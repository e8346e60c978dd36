#include "store/png_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "common/os_error.h"

// How the encoder stays fast on a 4K screenshot: the rows are cut into bands of about half a
// megabyte, which worker threads filter and compress as raw DEFLATE, each band on its own. libdeflate only compresses whole
// buffers, always ending with a final block, so each band but the last is walked once to find
// where its final block starts and ends; the final flag is cleared and an empty stored block
// brings the stream back to a byte boundary, where the next band's blocks can follow. The bands'
// Adler-32 sums combine into the one checksum of the zlib stream. Each band is one IDAT chunk.

namespace tilora {
namespace {

void put_be32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

// ---------------------------------------------------------------------------------------------
// Row filters

constexpr size_t kBytesPerPixel = 4;

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(int{b} - int{c});
  const int pb = std::abs(int{a} - int{c});
  const int pc = std::abs(int{a} + int{b} - 2 * int{c});
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The usual estimate of how well a filtered row compresses: the sum of its bytes read as
// signed values, in magnitude. Rows of small differences score low.
uint32_t cost(uint8_t v) { return v < 128 ? v : 256u - v; }

// Sixteen bytes at a time through the compiler's generic vectors, which map to SSE2 or NEON;
// the filters are most of the encoder's work, and plain loops are not vectorised at -O2.
using U8x16 = uint8_t __attribute__((vector_size(16)));
using U8x8 = uint8_t __attribute__((vector_size(8)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
constexpr size_t kLanes = 16;

U8x16 load16(const uint8_t* p) {
  U8x16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store16(uint8_t* p, U8x16 v) { std::memcpy(p, &v, sizeof v); }

U8x8 low_half(U8x16 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7); }
U8x8 high_half(U8x16 v) { return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15); }

U8x16 vector_cost(U8x16 v) {
  const U8x16 negated = U8x16{} - v;
  return v < negated ? v : negated;
}

I16x8 abs16(I16x8 v) { return v < 0 ? -v : v; }

// Paeth on eight pixels' bytes, in 16 bits as the predictor needs sums up to 2 * 255.
U8x8 paeth8(U8x8 a8, U8x8 b8, U8x8 c8) {
  const I16x8 a = __builtin_convertvector(a8, I16x8);
  const I16x8 b = __builtin_convertvector(b8, I16x8);
  const I16x8 c = __builtin_convertvector(c8, I16x8);
  const I16x8 pa = abs16(b - c);
  const I16x8 pb = abs16(a - c);
  const I16x8 pc = abs16((b - c) + (a - c));
  const I16x8 take_a = (pa <= pb) & (pa <= pc);
  const I16x8 predicted = take_a ? a : (pb <= pc ? b : c);
  return __builtin_convertvector(predicted, U8x8);
}

U8x16 paeth16(U8x16 a, U8x16 b, U8x16 c) {
  const U8x8 low = paeth8(low_half(a), low_half(b), low_half(c));
  const U8x8 high = paeth8(high_half(a), high_half(b), high_half(c));
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Per-lane cost sums; 16-bit lanes are folded into the totals before they can overflow.
struct CostSums {
  std::array<U16x8, 5> lanes{};
  std::array<uint32_t, 5> totals{};
  unsigned pending = 0;

  void add(int filter, U8x16 filtered) {
    const U8x16 c = vector_cost(filtered);
    lanes[filter] += __builtin_convertvector(low_half(c), U16x8) + __builtin_convertvector(high_half(c), U16x8);
  }
  void step() {
    if (++pending == 255) fold();  // 255 * 2 * 128 stays below 2^16
  }
  void fold() {
    for (int f = 0; f < 5; ++f) {
      for (size_t i = 0; i < 8; ++i) totals[f] += lanes[f][i];
      lanes[f] = U16x8{};
    }
    pending = 0;
  }
};

// Scratch rows for the four filters that change the bytes.
struct FilterScratch {
  explicit FilterScratch(size_t bytes) : rows(bytes * 5), row_bytes(bytes) {}
  uint8_t* candidate(int type) { return rows.data() + row_bytes * type; }
  std::vector<uint8_t> rows;
  size_t row_bytes;
};

// Writes the filter type byte and the filtered row to `out` (row_bytes + 1 bytes), choosing
// among None, Sub, Up, Average and Paeth the one with the lowest cost; ties go to the simpler
// filter. `prev` is the row above, all zeros for the first row of the image.
void filter_row(const uint8_t* row, const uint8_t* prev, size_t row_bytes, FilterScratch& scratch,
                uint8_t* out) {
  uint8_t* sub = scratch.candidate(1);
  uint8_t* up = scratch.candidate(2);
  uint8_t* avg = scratch.candidate(3);
  uint8_t* pth = scratch.candidate(4);
  CostSums sums;

  // The first pixel has no left neighbour: a and c are 0, and Paeth then predicts b.
  size_t i = 0;
  for (; i < kBytesPerPixel; ++i) {
    const uint8_t x = row[i], b = prev[i];
    sub[i] = x;
    up[i] = static_cast<uint8_t>(x - b);
    avg[i] = static_cast<uint8_t>(x - (b >> 1));
    pth[i] = static_cast<uint8_t>(x - b);
  }
  for (; i + kLanes <= row_bytes; i += kLanes) {
    const U8x16 x = load16(row + i), a = load16(row + i - kBytesPerPixel);
    const U8x16 b = load16(prev + i), c = load16(prev + i - kBytesPerPixel);
    const U8x16 mean = (a & b) + ((a ^ b) >> 1);  // floor((a + b) / 2) without overflow
    store16(sub + i, x - a);
    store16(up + i, x - b);
    store16(avg + i, x - mean);
    store16(pth + i, x - paeth16(a, b, c));
  }
  for (; i < row_bytes; ++i) {
    const uint8_t x = row[i], a = row[i - kBytesPerPixel], b = prev[i];
    const uint8_t c = prev[i - kBytesPerPixel];
    sub[i] = static_cast<uint8_t>(x - a);
    up[i] = static_cast<uint8_t>(x - b);
    avg[i] = static_cast<uint8_t>(x - ((int{a} + int{b}) >> 1));
    pth[i] = static_cast<uint8_t>(x - paeth(a, b, c));
  }

  size_t j = 0;
  for (; j + kLanes <= row_bytes; j += kLanes) {
    sums.add(0, load16(row + j));
    for (int f = 1; f < 5; ++f) sums.add(f, load16(scratch.candidate(f) + j));
    sums.step();
  }
  sums.fold();
  for (; j < row_bytes; ++j) {
    sums.totals[0] += cost(row[j]);
    for (int f = 1; f < 5; ++f) sums.totals[f] += cost(scratch.candidate(f)[j]);
  }

  const auto& costs = sums.totals;
  const int best = static_cast<int>(std::min_element(costs.begin(), costs.end()) - costs.begin());
  out[0] = static_cast<uint8_t>(best);
  std::memcpy(out + 1, best == 0 ? row : scratch.candidate(best), row_bytes);
}

// ---------------------------------------------------------------------------------------------
// Finding the final block of a raw DEFLATE stream

// Reads the stream least significant bit first. The buffer must have kReadSlack readable bytes
// past its end, so a peek never needs a bounds check; callers check `overrun` instead.
constexpr size_t kReadSlack = 16;

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), limit_(size * 8) {}

  uint32_t peek(unsigned count) const {
    uint64_t word = 0;
    const uint8_t* p = data_ + (pos_ >> 3);
    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
    return static_cast<uint32_t>((word >> (pos_ & 7)) & ((uint64_t{1} << count) - 1));
  }
  void skip(size_t count) { pos_ += count; }
  uint32_t take(unsigned count) {
    const uint32_t v = peek(count);
    pos_ += count;
    return v;
  }
  void align_to_byte() { pos_ = (pos_ + 7) & ~size_t{7}; }
  bool overrun() const { return pos_ > limit_; }
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t limit_;
  size_t pos_ = 0;
};

// A canonical Huffman code as one lookup table indexed by the next `bits` bits of the stream;
// each entry holds the symbol and its code length, length 0 for bit patterns no code starts.
class HuffmanTable {
 public:
  bool build(const uint8_t* lengths, unsigned symbols) {
    std::array<uint16_t, 16> count{};
    for (unsigned s = 0; s < symbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    bits_ = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;  // over-subscribed
      if (count[len] != 0) bits_ = len;
    }
    std::array<uint16_t, 16> next{};
    for (unsigned len = 1, code = 0; len <= 15; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = static_cast<uint16_t>(code);
    }
    entries_.assign(size_t{1} << bits_, 0);
    for (unsigned s = 0; s < symbols; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      const unsigned code = next[len]++;
      unsigned reversed = 0;
      for (unsigned i = 0; i < len; ++i) reversed |= ((code >> i) & 1u) << (len - 1 - i);
      for (size_t i = reversed; i < entries_.size(); i += size_t{1} << len)
        entries_[i] = static_cast<uint16_t>(s << 4 | len);
    }
    return true;
  }

  // The next symbol, or -1 when the bits start no code.
  int decode(BitReader& in) const {
    const uint16_t entry = entries_[in.peek(bits_)];
    const unsigned len = entry & 15u;
    if (len == 0) return -1;
    in.skip(len);
    return entry >> 4;
  }

 private:
  std::vector<uint16_t> entries_;
  unsigned bits_ = 0;
};

constexpr std::array<uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, 30> kDistanceExtraBits = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,
                                                        4, 4, 5, 5, 6, 6, 7,  7,  8,  8,
                                                        9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

bool read_dynamic_tables(BitReader& in, HuffmanTable& litlen, HuffmanTable& distance) {
  const unsigned litlen_count = in.take(5) + 257;
  const unsigned distance_count = in.take(5) + 1;
  const unsigned code_length_count = in.take(4) + 4;
  if (litlen_count > 286 || distance_count > 30) return false;

  std::array<uint8_t, 19> code_length_lengths{};
  for (unsigned i = 0; i < code_length_count; ++i) code_length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.take(3));
  HuffmanTable code_lengths;
  if (!code_lengths.build(code_length_lengths.data(), 19)) return false;

  std::array<uint8_t, 286 + 30> lengths{};
  const unsigned total = litlen_count + distance_count;
  for (unsigned i = 0; i < total;) {
    if (in.overrun()) return false;
    const int sym = code_lengths.decode(in);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (sym == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (i + repeat > total) return false;
    std::fill_n(lengths.begin() + i, repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // a block must be able to end
  return litlen.build(lengths.data(), litlen_count) &&
         distance.build(lengths.data() + litlen_count, distance_count);
}

void build_fixed_tables(HuffmanTable& litlen, HuffmanTable& distance) {
  std::array<uint8_t, 288> lengths{};
  std::fill(lengths.begin(), lengths.begin() + 144, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  std::fill(lengths.begin() + 280, lengths.end(), 8);
  litlen.build(lengths.data(), 288);
  std::array<uint8_t, 30> distance_lengths;
  distance_lengths.fill(5);
  distance.build(distance_lengths.data(), 30);
}

// Skips the symbols of one compressed block up to and including its end-of-block code.
bool skip_block_symbols(BitReader& in, const HuffmanTable& litlen, const HuffmanTable& distance) {
  for (;;) {
    if (in.overrun()) return false;
    const int sym = litlen.decode(in);
    if (sym < 0) return false;
    if (sym < 256) continue;
    if (sym == 256) return true;
    if (sym > 285) return false;
    in.skip(kLengthExtraBits[sym - 257]);
    const int dist = distance.decode(in);
    if (dist < 0 || dist >= 30) return false;
    in.skip(kDistanceExtraBits[dist]);
  }
}

struct FinalBlock {
  size_t start_bit;  // where its header, and so its final flag, stands
  size_t end_bit;    // one past its last bit
};

// Locates the final block of a raw DEFLATE stream without producing its output.
std::optional<FinalBlock> find_final_block(const uint8_t* data, size_t size) {
  BitReader in(data, size);
  HuffmanTable litlen, distance;
  for (;;) {
    const size_t start = in.position();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.align_to_byte();
      const uint32_t len = in.take(16);
      const uint32_t nlen = in.take(16);
      if ((len ^ 0xFFFFu) != nlen) return std::nullopt;
      in.skip(size_t{len} * 8);
    } else {
      if (type == 1) {
        build_fixed_tables(litlen, distance);
      } else if (type != 2 || !read_dynamic_tables(in, litlen, distance)) {
        return std::nullopt;
      }
      if (!skip_block_symbols(in, litlen, distance)) return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (final) return FinalBlock{start, in.position()};
  }
}

// ---------------------------------------------------------------------------------------------
// Bands

struct LibdeflateCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

constexpr size_t kChunkHead = 8;     // length and type
constexpr size_t kZlibHeaderSize = 2;
constexpr size_t kSyncBlockMax = 5;  // optional padding byte, then LEN and NLEN of an empty block
constexpr size_t kAdlerSize = 4;
constexpr size_t kCrcSize = 4;

// One band's IDAT chunk, still without its length and CRC: those, and the Adler-32 that closes
// the last band, are added once every band's checksum is known.
struct EncodedBand {
  std::vector<uint8_t> chunk;
  uint32_t crc = 0;       // CRC so far, over the chunk type and data
  uint32_t adler = 1;     // Adler-32 of this band's filtered bytes
  size_t raw_size = 0;    // length of this band's filtered bytes
  bool ok = false;
};

// Turns the band's final block into a non-final one and appends an empty stored block, which
// ends on a byte boundary whatever bit the band ended on. `size` is the band's length; returns
// the new length, or 0 if the stream is not what libdeflate should have produced.
size_t make_joinable(uint8_t* deflate, size_t size) {
  const std::optional<FinalBlock> final = find_final_block(deflate, size);
  if (!final || (final->end_bit + 7) / 8 != size) return 0;
  deflate[final->start_bit / 8] &= static_cast<uint8_t>(~(1u << (final->start_bit % 8)));

  // The stored block's 3 header bits are zeros: they fit in the zero padding of the last byte
  // when at least 3 bits are free, otherwise they take one more byte. Its LEN and NLEN follow
  // on the next byte boundary.
  const unsigned used_bits = final->end_bit % 8;
  if (used_bits != 0) deflate[size - 1] &= static_cast<uint8_t>((1u << used_bits) - 1);
  const unsigned free_bits = used_bits == 0 ? 0 : 8 - used_bits;
  if (free_bits < 3) deflate[size++] = 0x00;
  const uint8_t empty_stored[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(deflate + size, empty_stored, sizeof empty_stored);
  return size + sizeof empty_stored;
}

struct BandPlan {
  uint32_t first_row;
  uint32_t end_row;
  bool first;
  bool last;
};

// What one worker thread keeps from band to band, so that only its first band pays for
// allocation and fresh pages.
struct BandWorker {
  BandWorker(size_t row_bytes, int level) : compressor(libdeflate_alloc_compressor(level)), scratch(row_bytes) {}
  std::unique_ptr<libdeflate_compressor, LibdeflateCompressor> compressor;
  FilterScratch scratch;
  std::vector<uint8_t> filtered;
  std::vector<uint8_t> deflated;
};

EncodedBand encode_band(const RgbaImage& image, const BandPlan& plan, BandWorker& worker) {
  EncodedBand band;
  if (!worker.compressor) return band;
  const size_t row_bytes = size_t{image.width} * kBytesPerPixel;
  const size_t filtered_row = row_bytes + 1;
  const uint8_t* pixels = image.pixels.data();

  std::vector<uint8_t>& filtered = worker.filtered;
  filtered.resize(filtered_row * (plan.end_row - plan.first_row));
  const std::vector<uint8_t> zero_row(plan.first_row == 0 ? row_bytes : 0);
  for (uint32_t y = plan.first_row; y < plan.end_row; ++y) {
    const uint8_t* row = pixels + y * row_bytes;
    const uint8_t* prev = y == 0 ? zero_row.data() : row - row_bytes;
    filter_row(row, prev, row_bytes, worker.scratch, filtered.data() + (y - plan.first_row) * filtered_row);
  }
  band.raw_size = filtered.size();
  band.adler = libdeflate_adler32(1, filtered.data(), filtered.size());

  const size_t bound = libdeflate_deflate_compress_bound(worker.compressor.get(), filtered.size());
  if (worker.deflated.size() < bound + kSyncBlockMax + kReadSlack)
    worker.deflated.resize(bound + kSyncBlockMax + kReadSlack);
  uint8_t* deflate = worker.deflated.data();
  size_t deflate_size =
      libdeflate_deflate_compress(worker.compressor.get(), filtered.data(), filtered.size(), deflate, bound);
  if (deflate_size == 0) return band;
  if (!plan.last) {
    std::memset(deflate + deflate_size, 0, kReadSlack);
    deflate_size = make_joinable(deflate, deflate_size);
    if (deflate_size == 0) return band;
  }

  // Room for the last band's Adler-32 and every chunk's CRC, added later.
  const size_t data_start = kChunkHead + (plan.first ? kZlibHeaderSize : 0);
  band.chunk.reserve(data_start + deflate_size + kAdlerSize + kCrcSize);
  band.chunk.resize(data_start);
  std::memcpy(band.chunk.data() + 4, "IDAT", 4);
  if (plan.first) {
    // CMF: DEFLATE with a 32 KiB window; FLG: "fastest" level (a hint decoders ignore, the
    // same at every level), no dictionary, check bits.
    band.chunk[kChunkHead] = 0x78;
    band.chunk[kChunkHead + 1] = 0x01;
  }
  band.chunk.insert(band.chunk.end(), deflate, deflate + deflate_size);
  band.crc = libdeflate_crc32(0, band.chunk.data() + 4, band.chunk.size() - 4);
  band.ok = true;
  return band;
}

// Adler-32 of A followed by B, from the sums of A and B and the length of B.
uint32_t adler32_combine(uint32_t adler_a, uint32_t adler_b, uint64_t length_b) {
  constexpr uint64_t kBase = 65521;
  const uint64_t rem = length_b % kBase;
  const uint64_t s1a = adler_a & 0xFFFF, s2a = adler_a >> 16;
  const uint64_t s1b = adler_b & 0xFFFF, s2b = adler_b >> 16;
  const uint64_t s1 = (s1a + s1b + kBase - 1) % kBase;
  const uint64_t s2 = (s2a + s2b + rem * s1a + kBase - rem) % kBase;
  return static_cast<uint32_t>(s1 | s2 << 16);
}

// Closes the chunk of the last band with the stream's Adler-32, and every chunk with its
// length and CRC.
void finish_chunks(std::vector<EncodedBand>& bands) {
  uint32_t adler = bands[0].adler;
  for (size_t i = 1; i < bands.size(); ++i) adler = adler32_combine(adler, bands[i].adler, bands[i].raw_size);

  EncodedBand& last = bands.back();
  uint8_t trailer[kAdlerSize];
  put_be32(trailer, adler);
  last.chunk.insert(last.chunk.end(), trailer, trailer + kAdlerSize);
  last.crc = libdeflate_crc32(last.crc, trailer, kAdlerSize);

  for (EncodedBand& band : bands) {
    put_be32(band.chunk.data(), static_cast<uint32_t>(band.chunk.size() - kChunkHead));
    uint8_t crc[kCrcSize];
    put_be32(crc, band.crc);
    band.chunk.insert(band.chunk.end(), crc, crc + kCrcSize);
  }
}

unsigned thread_count(const PngEncodeOptions& options) {
  if (options.threads != 0) return options.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

// The split depends on the image alone, never on the number of cores, so a given image always
// gives the same bytes.
std::vector<BandPlan> plan_bands(const RgbaImage& image, const PngEncodeOptions& options) {
  const size_t raw_size = (size_t{image.width} * kBytesPerPixel + 1) * image.height;
  const size_t by_size = raw_size / std::max<size_t>(1, options.min_band_bytes);
  const size_t wanted = std::clamp<size_t>(by_size, 1, image.height);
  const uint32_t rows_per_band = static_cast<uint32_t>((image.height + wanted - 1) / wanted);

  std::vector<BandPlan> plans;
  for (uint32_t first = 0; first < image.height; first += rows_per_band) {
    const uint32_t end = first + std::min(rows_per_band, image.height - first);
    plans.push_back({first, end, first == 0, end == image.height});
  }
  return plans;
}

// Encodes every band. Workers, the calling thread among them, take the next band in turn
// until none is left, so an uneven band does not hold the others up.
std::vector<EncodedBand> encode_bands(const RgbaImage& image, const std::vector<BandPlan>& plans,
                                      unsigned threads, int level) {
  std::vector<EncodedBand> bands(plans.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    try {
      BandWorker worker(size_t{image.width} * kBytesPerPixel, level);
      for (size_t i = next++; i < plans.size(); i = next++) bands[i] = encode_band(image, plans[i], worker);
    } catch (const std::bad_alloc&) {
      // Bands left without a result stay marked as failed.
    }
  };
  std::vector<std::thread> helpers;
  const size_t helper_count = std::min<size_t>(threads, plans.size()) - 1;
  for (size_t i = 0; i < helper_count; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads than wished: the others take over the bands
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return bands;
}

// The PNG as pieces to be written in order: signature and header, the IDAT chunks, IEND.
struct EncodedPng {
  std::vector<uint8_t> head;
  std::vector<EncodedBand> bands;
};

constexpr uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

Result<EncodedPng> encode(const RgbaImage& image, const PngEncodeOptions& options) {
  // The texts of the common PNG encoders, which the pages may show as they are.
  if (image.width == 0) return err("Zero width not allowed");
  if (image.height == 0) return err("Zero height not allowed");
  if (image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu)
    return err("Invalid dimensions: width and height must not exceed 2147483647");
  if (image.pixels.size() != size_t{image.width} * image.height * kBytesPerPixel)
    fatal("RGBA image buffer does not match its size");

  EncodedPng png;
  png.head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
              0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const size_t ihdr = png.head.size();
  png.head.resize(ihdr + 13 + kCrcSize);
  put_be32(&png.head[ihdr], image.width);
  put_be32(&png.head[ihdr + 4], image.height);
  png.head[ihdr + 8] = 8;   // bit depth
  png.head[ihdr + 9] = 6;   // truecolour with alpha
  png.head[ihdr + 10] = 0;  // compression method
  png.head[ihdr + 11] = 0;  // filter method
  png.head[ihdr + 12] = 0;  // no interlace
  put_be32(&png.head[ihdr + 13], libdeflate_crc32(0, &png.head[ihdr - 4], 17));

  png.bands = encode_bands(image, plan_bands(image, options), thread_count(options), options.level);
  const bool all_ok = std::all_of(png.bands.begin(), png.bands.end(), [](const EncodedBand& b) { return b.ok; });
  if (!all_ok && png.bands.size() > 1) {
    // A band that could not be joined: one band needs no joining.
    png.bands = encode_bands(image, {BandPlan{0, image.height, true, true}}, 1, options.level);
  }
  if (!png.bands[0].ok) return err("PNG encoding failed: out of memory");
  finish_chunks(png.bands);
  return png;
}

// ---------------------------------------------------------------------------------------------
// Output

// A write buffer of 8 KiB in front of a file descriptor; large pieces go straight through.
class BufferedFile {
 public:
  explicit BufferedFile(int fd) : fd_(fd) {}
  ~BufferedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Each returns 0 or the errno of the failed call.
  int write(const uint8_t* data, size_t size) {
    if (used_ + size <= buffer_.size()) {
      std::memcpy(buffer_.data() + used_, data, size);
      used_ += size;
      return 0;
    }
    if (int error = flush()) return error;
    if (size >= buffer_.size()) return write_all(data, size);
    std::memcpy(buffer_.data(), data, size);
    used_ = size;
    return 0;
  }
  int flush() {
    const int error = write_all(buffer_.data(), used_);
    used_ = 0;
    return error;
  }
  int close() {
    const int error = flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error == 0) return errno;
    return error;
  }

 private:
  int write_all(const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }

  int fd_;
  std::array<uint8_t, 8192> buffer_;
  size_t used_ = 0;
};

}  // namespace

Result<std::vector<uint8_t>> encode_png(const RgbaImage& image, const PngEncodeOptions& options) {
  Result<EncodedPng> png = encode(image, options);
  if (!png) return std::move(png).take_error();
  size_t total = png->head.size() + sizeof kIend;
  for (const EncodedBand& band : png->bands) total += band.chunk.size();
  std::vector<uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), png->head.begin(), png->head.end());
  for (const EncodedBand& band : png->bands) out.insert(out.end(), band.chunk.begin(), band.chunk.end());
  out.insert(out.end(), kIend, kIend + sizeof kIend);
  return out;
}

Status write_png(const std::filesystem::path& path, const RgbaImage& image, FileAccess access,
                 const PngEncodeOptions& options) {
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  // Written beside the final name and renamed over it: a link planted at either name is
  // replaced, never written through, and a failed write leaves the old file untouched.
  Result<EncodedPng> png = encode(image, options);
  if (!png) return std::move(png).take_error();

  std::filesystem::path temp = path;
  temp += ".tmp";
  const int unlinked = ::unlink(temp.c_str()) == 0 ? 0 : errno;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    // What stands there and could not be removed (a folder) says more than "File exists".
    return err(os_error_text(errno == EEXIST && unlinked != 0 && unlinked != ENOENT ? unlinked : errno));
  }
  BufferedFile file(fd);
  auto fail = [&temp](int error) -> Status {
    (void)::unlink(temp.c_str());
    return err(os_error_text(error));
  };

  int error = file.write(png->head.data(), png->head.size());
  for (const EncodedBand& band : png->bands) {
    if (error == 0) error = file.write(band.chunk.data(), band.chunk.size());
  }
  if (error == 0) error = file.write(kIend, sizeof kIend);
  const int close_error = file.close();
  if (error == 0) error = close_error;
  if (error != 0) return fail(error);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return ok_status();
}

}  // namespace tilora
