/*
 * Finds the ICC profile embedded in an image held in memory by walking the container's structure,
 * without decoding pixels. find_embedded_profile picks a probe by the leading bytes, and the probe
 * steps through chunks, segments, blocks or headers with a Reader. The result is the profile's
 * bytes, an empty optional when there is none to apply, or an error that is either plain text or a
 * ProfileConversionError. Declared sizes are checked against the end of the data before a buffer
 * is made for them, and the walks over repeated parts stop at a fixed count. The profile's own
 * contents are not parsed here.
 */
#include "io/raster/profile_probes.h"

#include "color/icc/embedded_profile.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace quoril {

std::string ImageImportError::display() const {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return fmt_profile_conversion_error(std::get<ProfileConversionError>(value));
}

namespace {

using E = ProfileConversionError;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kMaxProfile = kMaxEmbeddedProfileBytes;
constexpr std::string_view kShortRead = "failed to fill whole buffer";

// The overload taken decides the kind of error: text for faults of the container, the enum for
// faults of the profile or the colour metadata.
std::unexpected<ImageImportError> probe_fail(std::string text) {
  return std::unexpected(ImageImportError::message(std::move(text)));
}
std::unexpected<ImageImportError> probe_fail(ProfileConversionError e) {
  return std::unexpected(ImageImportError::profile(e));
}

// An in-memory source: a short read moves to the end and fails; seeks never fail.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> d) : data_(d) {}
  std::uint64_t size() const { return data_.size(); }
  std::uint64_t tell() const { return pos_; }
  // The target isn't checked here. A position past the end is allowed and makes the next read of
  // any size fail.
  void seek(std::uint64_t to) { pos_ = to; }
  // Reads exactly out.size() bytes; false on a short read.
  bool read(std::span<std::uint8_t> out) {
    // The first test must come first: with 10 bytes and pos_ at 12, the unsigned subtraction would
    // wrap to a huge number and the read would seem to fit.
    if (pos_ > data_.size() || data_.size() - pos_ < out.size()) {
      pos_ = std::max<std::uint64_t>(pos_, data_.size());
      return false;
    }
    std::memcpy(out.data(), data_.data() + pos_, out.size());
    pos_ += out.size();
    return true;
  }
  // For container structure: the error is text made of the context and the short-read wording, so
  // it names the part that was cut off.
  std::expected<void, ImageImportError> read_ctx(std::span<std::uint8_t> out, std::string_view context) {
    if (!read(out)) return probe_fail(fmt::format("{}: {}", context, kShortRead));
    return {};
  }
  // Profile data: a short read is a malformed profile.
  std::expected<void, ImageImportError> read_profile(std::span<std::uint8_t> out) {
    if (!read(out)) return probe_fail(E::ProfileMalformed);
    return {};
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
};

// Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more never
// lands in the sign bit of an int.
std::uint32_t probe_be32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
std::uint16_t be16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }
std::uint32_t le32(const std::uint8_t* b) {
  return std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
}
std::uint16_t le16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[1] << 8 | b[0]); }

// Allocates a profile buffer, mapping failure to OutOfMemory.
std::expected<Bytes, ImageImportError> profile_buffer(std::uint64_t n) {
  // Only bad_alloc is caught, not the length_error of an impossible size, so callers must bound n
  // before they call. The parentheses matter too: Bytes(n) is n zero bytes, while braces would
  // make one byte of value n.
  try {
    return Bytes(n);
  } catch (const std::bad_alloc&) {
    return probe_fail(E::OutOfMemory);
  }
}

// Returns true when the sum doesn't fit in 64 bits; `out` then holds the wrapped value and must
// not be used.
bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return __builtin_add_overflow(a, b, &out);
}

// ---- PNG --------------------------------------------------------------------------------

bool png_keyword_ok(std::span<const std::uint8_t> k) {
  // The empty test comes first because front() and back() need at least one byte.
  if (k.empty() || k.size() > 79 || k.front() == ' ' || k.back() == ' ') return false;
  for (std::size_t i = 0; i < k.size(); ++i) {
    const std::uint8_t c = k[i];
    // Printable Latin-1: bytes 127 to 160 are refused, which takes in the control codes and the
    // no-break space.
    if (!((c >= 32 && c <= 126) || c >= 161)) return false;
    if (c == ' ' && i > 0 && k[i - 1] == ' ') return false;
  }
  return true;
}

// Inflates a zlib stream in steps of 16 KiB, so the size limit is tested as the output grows and a
// small chunk can't expand without bound. Each way out after inflateInit succeeds calls
// inflateEnd, which frees zlib's state.
std::expected<Bytes, ImageImportError> inflate_profile(std::span<const std::uint8_t> in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return probe_fail(E::OutOfMemory);
  Bytes out;
  std::uint8_t chunk[16384];
  z.next_in = const_cast<Bytef*>(in.data());
  // The cast can't truncate: the caller has already held the chunk to 4,259,840 bytes.
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // Input that ends before the stream does also lands here: inflate can make no progress,
    // returns Z_BUF_ERROR and the profile counts as malformed, so the loop can't spin.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return probe_fail(rc == Z_MEM_ERROR ? E::OutOfMemory : E::ProfileMalformed);
    }
    const std::size_t produced = sizeof chunk - z.avail_out;
    // Tested before the append, so `out` always stays below kMaxProfile bytes.
    if (out.size() + produced >= kMaxProfile) {
      inflateEnd(&z);
      return probe_fail(E::ProfileTooLarge);
    }
    out.insert(out.end(), chunk, chunk + produced);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

// Walks the chunks up to IEND. The CRC is checked only for iCCP, cLLI, cICP and mDCV; other chunks
// are skipped unread. A profile found early is held until IEND, because a later chunk can still
// overrule it or make the file fail.
ProfileScan probe_png_profile(std::span<const std::uint8_t> data) {
  Reader r(data);
  const std::uint64_t L = r.size();
  std::optional<Bytes> profile;
  bool plte = false, idat = false, clli = false, cicp = false, mdcv = false;
  std::uint32_t counter = 1;
  // Steps over the eight signature bytes, which find_embedded_profile has matched.
  r.seek(8);
  for (;;) {
    const std::uint64_t p = r.tell();
    if (p == L) return probe_fail(std::string("PNG is missing its IEND chunk"));
    std::uint8_t header[8];
    if (auto ok = r.read_ctx(header, "could not read PNG chunk header"); !ok)
      return std::unexpected(ok.error());
    const std::uint64_t length = probe_be32(header);
    const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
    const bool iccp = type == "iCCP";
    // Comes before the range test, so an oversized iCCP is reported as too large even when it also
    // runs past the file.
    if (iccp && length > 4'259'840) return probe_fail(E::ProfileTooLarge);
    std::uint64_t data_end = 0, chunk_end = 0;
    // A chunk is 8 bytes of header, the data and 4 bytes of CRC. With p = 8 and length 13,
    // data_end is 29 and chunk_end is 33. The reader still stands at the start of the data after
    // this.
    if (add_overflows(p + 8, length, data_end) || add_overflows(data_end, 4, chunk_end) ||
        chunk_end > L) {
      if (iccp) return probe_fail(E::ProfileMalformed);
      return probe_fail(std::string("image metadata extends past the file"));
    }
    // Reads the data and then the CRC, which covers the type and the data but not the length. It
    // leaves the reader at the next chunk, so the branches that use it don't seek.
    auto read_checked = [&](std::uint64_t n, ProfileConversionError bad)
        -> std::expected<Bytes, ImageImportError> {
      auto buf = profile_buffer(n);
      if (!buf) return std::unexpected(buf.error());
      std::uint8_t crc_bytes[4];
      if (!r.read(*buf) || !r.read(crc_bytes)) return probe_fail(bad);
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
      crc = crc32(crc, buf->data(), static_cast<uInt>(buf->size()));
      if (crc != probe_be32(crc_bytes)) return probe_fail(bad);
      return buf;
    };
    // Rule shared by the three colour chunks: at most one of each, before PLTE and IDAT, and of
    // exactly the wanted length. The length is tested before the buffer is made.
    auto metadata_chunk = [&](bool& seen, std::uint64_t want) -> std::expected<Bytes, ImageImportError> {
      if (seen || plte || idat || length != want) return probe_fail(E::MetadataMalformed);
      auto d = read_checked(length, E::MetadataMalformed);
      seen = true;
      return d;
    };
    if (iccp) {
      if (profile || plte || idat) return probe_fail(E::ProfileMalformed);
      auto d = read_checked(length, E::ProfileMalformed);
      if (!d) return std::unexpected(d.error());
      // The data is a keyword, a zero byte, a compression method byte and the zlib stream.
      const auto zero = std::find(d->begin(), d->end(), std::uint8_t{0});
      if (zero == d->end()) return probe_fail(E::ProfileMalformed);
      const std::size_t key_len = static_cast<std::size_t>(zero - d->begin());
      if (!png_keyword_ok(std::span(d->data(), key_len))) return probe_fail(E::ProfileMalformed);
      // Requires at least one compressed byte and method 0. With a 3-byte keyword the method is at
      // index 4 and the stream starts at 5, so the chunk needs 6 bytes or more. The size test
      // comes first to keep the index in range.
      if (key_len + 2 >= d->size() || (*d)[key_len + 1] != 0) return probe_fail(E::ProfileMalformed);
      auto inflated = inflate_profile(std::span(*d).subspan(key_len + 2));
      if (!inflated) return std::unexpected(inflated.error());
      profile = std::move(*inflated);
    } else if (type == "cLLI") {
      if (auto d = metadata_chunk(clli, 8); !d) return std::unexpected(d.error());
    } else if (type == "cICP") {
      auto d = metadata_chunk(cicp, 4);
      if (!d) return std::unexpected(d.error());
      // BT.709 primaries, sRGB transfer, no matrix, full range: the only cICP content accepted.
      const Bytes srgb = {1, 13, 0, 1};
      if (*d != srgb) return probe_fail(E::UnsupportedMetadataColorSpace);
    } else if (type == "mDCV") {
      if (auto d = metadata_chunk(mdcv, 24); !d) return std::unexpected(d.error());
    } else {
      r.seek(chunk_end);
      if (type == "PLTE") plte = true;
      if (type == "IDAT") idat = true;
      if (type == "IEND") {
        if (length != 0) return probe_fail(std::string("PNG IEND chunk has data"));
        // The order settles which answer wins: mDCV without cICP is malformed, then any mDCV or
        // cLLI is unsupported, then cICP overrides a profile. A file with both an sRGB cICP and an
        // iCCP therefore reports no profile.
        if (mdcv && !cicp) return probe_fail(E::MetadataMalformed);
        if (mdcv || clli) return probe_fail(E::UnsupportedMetadataColorSpace);
        if (cicp) return std::optional<Bytes>{};
        return profile;
      }
    }
    // `counter` is the number of the current chunk, so a file may hold up to 65,535 chunks with
    // IEND as the last of them.
    if (counter == 65'535) return probe_fail(std::string("PNG contains too many chunks"));
    ++counter;
  }
}

// Collects the profile from APP2 segments, each carrying its number and the total count. Parts go
// into `slots` by number, so they may arrive in any order, and are joined after the walk. The walk
// ends at end of image or start of scan, so later segments are not looked at.
ProfileScan probe_jpeg_profile(std::span<const std::uint8_t> data) {
  Reader r(data);
  const std::uint64_t L = r.size();
  std::vector<std::optional<Bytes>> slots;
  std::uint32_t declared = 0;
  std::uint64_t total = 0;
  std::uint32_t steps = 1;
  r.seek(2);
  for (;;) {
    std::uint8_t b = 0;
    if (auto ok = r.read_ctx({&b, 1}, "could not read JPEG marker"); !ok) return std::unexpected(ok.error());
    if (b != 0xFF) return probe_fail(std::string("JPEG marker stream is malformed"));
    do {
      if (auto ok = r.read_ctx({&b, 1}, "could not read JPEG marker"); !ok) return std::unexpected(ok.error());
      // Fill bytes before a marker use the same budget as segments, so a long run of 0xFF can't
      // stretch the walk.
      if (b == 0xFF && ++steps > 65'536) return probe_fail(std::string("JPEG marker stream is too fragmented"));
    } while (b == 0xFF);
    const std::uint8_t code = b;
    if (code == 0x00) return probe_fail(std::string("JPEG marker stream is malformed"));
    if (code == 0xD9 || code == 0xDA) break;
    // These markers stand alone without a length field; reading one would take the next marker for
    // a length.
    if (!(code == 0x01 || (code >= 0xD0 && code <= 0xD8))) {
      std::uint8_t len[2];
      if (auto ok = r.read_ctx(len, "could not read JPEG segment length"); !ok) return std::unexpected(ok.error());
      const std::uint64_t S = be16(len);
      // The length counts its own two bytes, so a value below 2 would make S - 2 wrap. With S =
      // 16, the segment ends 14 bytes after q.
      if (S < 2) return probe_fail(std::string("JPEG segment length is malformed"));
      const std::uint64_t q = r.tell();
      const std::uint64_t e = q + S - 2;
      if (e > L) {
        // Needs 11 bytes left for the identifier. A cut-off ICC segment is thus reported as a
        // malformed profile, and another cut-off segment as a container fault.
        if (code == 0xE2 && L > q && L - q > 10) {
          std::uint8_t id[11];
          if (auto ok = r.read_ctx(id, "could not read JPEG APP2 segment"); !ok) return std::unexpected(ok.error());
          if (std::memcmp(id, "ICC_PROFILE", 11) == 0) return probe_fail(E::ProfileMalformed);
        }
        return probe_fail(std::string("JPEG segment extends past the file"));
      }
      if (code == 0xE2) {
        std::uint8_t head[14] = {};
        // The ICC header is 14 bytes: an 11-byte identifier, a zero, the part's number and the
        // count. A shorter segment is read only as far as it goes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(S - 2, 14));
        if (auto ok = r.read_ctx({head, n}, "could not read JPEG APP2 segment"); !ok) return std::unexpected(ok.error());
        // S of 13 or more means all 11 identifier bytes were read from the segment.
        if (S >= 13 && std::memcmp(head, "ICC_PROFILE", 11) == 0) {
          if (S <= 15 || head[11] != 0) return probe_fail(E::ProfileMalformed);
          const std::uint32_t seq = head[12], count = head[13];
          // One test for both ends of the range. Number 0 wraps to 255, which no one-byte count
          // exceeds; number 4 of 3 gives 3 >= 3 and fails too. A count of 0 always fails, so
          // `slots` is never resized to nothing and empty() means that no ICC segment has been
          // seen.
          if (static_cast<std::uint8_t>(seq - 1) >= count) return probe_fail(E::ProfileMalformed);
          if (slots.empty()) {
            try {
              slots.resize(count);
            } catch (const std::bad_alloc&) {
              return probe_fail(E::OutOfMemory);
            }
            declared = count;
          } else if (count != declared) {
            return probe_fail(E::ProfileMalformed);
          }
          // 16 is the 2-byte length plus the 14-byte header; the test above ensures S is at least
          // that. At exactly 16 the part is empty but still fills its slot.
          total += S - 16;
          if (total > kMaxProfile) return probe_fail(E::ProfileTooLarge);
          if (slots[seq - 1]) return probe_fail(E::ProfileMalformed);
          auto chunk = profile_buffer(S - 16);
          if (!chunk) return std::unexpected(chunk.error());
          if (auto ok = r.read_profile(*chunk); !ok) return std::unexpected(ok.error());
          slots[seq - 1] = std::move(*chunk);
        }
      }
      r.seek(e);
    }
    if (++steps > 65'536) return probe_fail(std::string("JPEG contains too many segments"));
  }
  if (slots.empty()) return std::optional<Bytes>{};
  auto joined = profile_buffer(0);
  // `total` is the sum of all stored parts, so the inserts below never reallocate and only the
  // reserve can run out of memory.
  try {
    joined->reserve(total);
  } catch (const std::bad_alloc&) {
    return probe_fail(E::OutOfMemory);
  }
  for (const auto& s : slots) {
    // A part that was declared but never came.
    if (!s) return probe_fail(E::ProfileMalformed);
    joined->insert(joined->end(), s->begin(), s->end());
  }
  return std::optional<Bytes>(std::move(*joined));
}

// Every chunk costs a header read here and an animation frame costs one in the decoder, so a
// file of millions of tiny frames is refused before either walks it.
constexpr std::uint32_t kMaxWebPChunks = 65'536;

ProfileScan probe_webp_profile(std::span<const std::uint8_t> data) {
  Reader r(data);
  const std::uint64_t L = r.size();
  std::uint8_t header[12];
  if (auto ok = r.read_ctx(header, "could not read WebP header"); !ok) return std::unexpected(ok.error());
  const std::uint64_t R = le32(header + 4);
  if (R <= 3) return probe_fail(std::string("WebP RIFF length is malformed"));
  // The RIFF length counts from byte 8. The walk ends at E_, so bytes after the RIFF are ignored,
  // while M bounds each chunk by the real data too. With R = 100 and a 90-byte file, E_ is 108 and
  // M is 90, so reaching p = 90 fails as truncated instead of ending normally.
  const std::uint64_t E_ = R + 8, M = std::min(L, E_);
  enum class Vp8x { None, WithIcc, WithoutIcc } vp8x = Vp8x::None;
  std::optional<Bytes> profile;
  bool image = false;
  std::uint32_t counter = 0;
  for (;;) {
    const std::uint64_t p = r.tell();
    if (p >= E_) break;
    if (counter == kMaxWebPChunks)
      return probe_fail(std::string("the WebP holds more than 65536 chunks (the most read)"));
    if (p + 8 > M) return probe_fail(std::string("WebP chunk header is truncated"));
    std::uint8_t ch[8];
    if (auto ok = r.read_ctx(ch, "could not read WebP chunk header"); !ok) return std::unexpected(ok.error());
    const std::string_view code(reinterpret_cast<const char*>(ch), 4);
    const std::uint64_t z = le32(ch + 4);
    if (code == "ICCP" && z > kMaxProfile) return probe_fail(E::ProfileTooLarge);
    // Chunks are padded to an even size: at p = 12 with z = 5 the next one starts at 12 + 8 + 5 +
    // 1 = 26. The sizes come from 32-bit fields, so the 64-bit sum can't overflow.
    const std::uint64_t n = p + 8 + z + (z & 1);
    if (n > M) {
      if (code == "ICCP") return probe_fail(E::ProfileMalformed);
      return probe_fail(std::string("WebP chunk extends past the RIFF boundary"));
    }
    if (code == "VP8X") {
      // The extended header is valid only as the very first chunk.
      if (z != 10 || counter != 0 || vp8x != Vp8x::None)
        return probe_fail(std::string("WebP extended header is malformed"));
      std::uint8_t x[10];
      if (auto ok = r.read_ctx(x, "could not read WebP extended header"); !ok) return std::unexpected(ok.error());
      vp8x = (x[0] & 0x20) ? Vp8x::WithIcc : Vp8x::WithoutIcc;
    } else if (code == "ICCP") {
      // An ICCP chunk must be announced by the VP8X flag, come once and precede the image and
      // animation chunks; otherwise it is an error, not something to ignore.
      if (vp8x != Vp8x::WithIcc || profile || image) return probe_fail(E::ProfileMalformed);
      auto buf = profile_buffer(z);
      if (!buf) return std::unexpected(buf.error());
      if (auto ok = r.read_profile(*buf); !ok) return std::unexpected(ok.error());
      profile = std::move(*buf);
    } else if (code == "ALPH" || code == "ANIM" || code == "ANMF" || code == "VP8 " || code == "VP8L") {
      image = true;
    }
    // Lands on the next chunk whether this one was read or not, and steps over the padding byte.
    r.seek(n);
    ++counter;
  }
  if (vp8x == Vp8x::WithIcc && !profile) return probe_fail(E::ProfileMalformed);
  return profile;
}

namespace {

// Walks one GIF sub-block chain; collects it when asked. `counter` runs across calls.
std::expected<std::optional<Bytes>, ImageImportError> read_gif_sub_blocks(
    Reader& r, std::uint64_t L, bool collect, std::uint64_t& counter, std::uint64_t limit) {
  // `collect` is true only for a profile's chain, so it also chooses between a profile error and a
  // container error.
  auto stop = [&]() -> std::expected<std::optional<Bytes>, ImageImportError> {
    if (collect) return probe_fail(E::ProfileTooComplex);
    return probe_fail(std::string("GIF block stream is too fragmented"));
  };
  // The chain itself costs one, then each data sub-block one more: three sub-blocks add 4 to the
  // counter. An empty chain is therefore not free.
  if (++counter > limit) return stop();
  Bytes joined;
  for (;;) {
    std::uint8_t z = 0;
    if (!r.read({&z, 1})) {
      if (collect) return probe_fail(E::ProfileMalformed);
      return probe_fail(fmt::format("could not read GIF data block: {}", kShortRead));
    }
    if (z == 0) return collect ? std::optional<Bytes>(std::move(joined)) : std::nullopt;
    const std::uint64_t p = r.tell();
    if (p + z > L) {
      if (collect) return probe_fail(E::ProfileMalformed);
      return probe_fail(std::string("image metadata extends past the file"));
    }
    if (collect) {
      if (joined.size() + z > kMaxProfile) return probe_fail(E::ProfileTooLarge);
      const std::size_t at = joined.size();
      try {
        joined.resize(at + z);
      } catch (const std::bad_alloc&) {
        return probe_fail(E::OutOfMemory);
      }
      if (!r.read(std::span(joined).subspan(at))) return probe_fail(E::ProfileMalformed);
    } else {
      r.seek(p + z);
    }
    if (++counter > limit) return stop();
  }
}

std::expected<void, ImageImportError> skip_gif_color_table(Reader& r, std::uint64_t L, std::uint8_t flags) {
  if (!(flags & 0x80)) return {};
  // Three bytes for each of 2 to 256 colours. With low flag bits 7 the shift is 8 and the table
  // takes 768 bytes.
  const std::uint64_t size = 3ull << ((flags & 7) + 1);
  auto end = check_metadata_range(r.tell(), size, L);
  if (!end) return probe_fail(end.error());
  r.seek(*end);
  return {};
}

}  // namespace

// Walks the blocks to the trailer and returns a profile only there, so a file that ends without a
// trailer fails even if its profile was complete.
ProfileScan probe_gif_profile(std::span<const std::uint8_t> data) {
  Reader r(data);
  const std::uint64_t L = r.size();
  std::optional<Bytes> profile;
  // Two budgets: `blocks` is shared by top-level blocks and extension sub-blocks, while pixel data
  // has its own, larger one, so a big image doesn't use up the first.
  std::uint64_t blocks = 1, image_data = 0;
  r.seek(6);
  std::uint8_t screen[7];
  if (auto ok = r.read_ctx(screen, "could not read GIF logical screen"); !ok) return std::unexpected(ok.error());
  if (auto ok = skip_gif_color_table(r, L, screen[4]); !ok) return std::unexpected(ok.error());
  for (;;) {
    std::uint8_t intro = 0;
    if (auto ok = r.read_ctx({&intro, 1}, "could not read GIF block"); !ok) return std::unexpected(ok.error());
    if (intro == 0x21) {
      std::uint8_t label = 0;
      if (auto ok = r.read_ctx({&label, 1}, "could not read GIF extension"); !ok) return std::unexpected(ok.error());
      bool collect = false;
      if (label == 0xFF) {
        std::uint8_t b = 0;
        if (auto ok = r.read_ctx({&b, 1}, "could not read GIF application"); !ok) return std::unexpected(ok.error());
        std::uint8_t id[255];
        if (auto ok = r.read_ctx({id, b}, "could not read GIF application identifier"); !ok)
          return std::unexpected(ok.error());
        // Anything that begins with ICCRGB must be the one full 11-byte identifier, and only once.
        // The length test keeps the comparison within the bytes just read.
        if (b > 5 && std::memcmp(id, "ICCRGB", 6) == 0) {
          if (b == 11 && std::memcmp(id, "ICCRGBG1012", 11) == 0 && !profile) collect = true;
          else return probe_fail(E::ProfileMalformed);
        }
      }
      // For other labels the chain starts right after the label; for an application extension, the
      // identifier block has already been consumed.
      auto chain = read_gif_sub_blocks(r, L, collect, blocks, 65'536);
      if (!chain) return std::unexpected(chain.error());
      if (collect) profile = std::move(*chain);
    } else if (intro == 0x2C) {
      std::uint8_t desc[9];
      if (auto ok = r.read_ctx(desc, "could not read GIF image"); !ok) return std::unexpected(ok.error());
      if (auto ok = skip_gif_color_table(r, L, desc[8]); !ok) return std::unexpected(ok.error());
      std::uint8_t lzw = 0;
      if (auto ok = r.read_ctx({&lzw, 1}, "could not read GIF image data"); !ok) return std::unexpected(ok.error());
      auto chain = read_gif_sub_blocks(r, L, false, image_data, 2'097'152);
      if (!chain) return std::unexpected(chain.error());
    } else if (intro == 0x3B) {
      return profile;
    } else {
      return probe_fail(std::string("GIF block stream is malformed"));
    }
    if (++blocks > 65'536) return probe_fail(std::string("GIF contains too many blocks"));
  }
}

// Reads the fixed headers and, for a 124-byte header with an embedded profile, checks that the
// profile lies after the pixels and inside the file before copying it.
ProfileScan probe_bmp_profile(std::span<const std::uint8_t> data) {
  Reader r(data);
  const std::uint64_t L = r.size();
  std::uint8_t file_header[14];
  if (auto ok = r.read_ctx(file_header, "could not read BMP file header"); !ok) return std::unexpected(ok.error());
  const std::uint64_t D = le32(file_header + 10);
  std::uint8_t info[124];
  if (auto ok = r.read_ctx({info, 4}, "could not read BMP information header"); !ok) return std::unexpected(ok.error());
  const std::uint32_t H = le32(info);
  // Smaller or unknown headers are not searched for colour fields and count as having no profile.
  // The two sizes let through also fit `info`.
  if (H != 108 && H != 124) return std::optional<Bytes>{};
  if (auto ok = r.read_ctx({info + 4, H - 4}, "could not read BMP color information header"); !ok)
    return std::unexpected(ok.error());
  const bool v5 = H == 124;
  const std::uint32_t T = le32(info + 56);
  if (T == 0x73524742 || T == 0x57696E20) return std::optional<Bytes>{};
  if (T == 0x4C494E4B) return probe_fail(v5 ? E::ExternalProfileLink : E::UnsupportedMetadataColorSpace);
  if (T != 0x4D424544 || !v5) return probe_fail(E::UnsupportedMetadataColorSpace);
  // 138 is the 14-byte file header plus the 124-byte information header, so pixels can't start
  // inside them.
  if (D < 138) return probe_fail(E::ProfileMalformed);
  const std::uint32_t compression = le32(info + 16);
  const std::uint64_t image_size = le32(info + 20);
  std::uint64_t P = 0;
  // For these compression values the rows are unpacked, so the pixel size follows from the
  // dimensions. For others only the declared image size is known, and it must not be zero.
  if (compression == 0 || compression == 3 || compression == 6) {
    const auto width = static_cast<std::int32_t>(le32(info + 4));
    const auto height = static_cast<std::int32_t>(le32(info + 8));
    const std::uint16_t planes = le16(info + 12), bits = le16(info + 14);
    if (width <= 0 || height == 0 || planes != 1 || bits == 0) return probe_fail(E::ProfileMalformed);
    // Rows are padded to 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16.
    const std::uint64_t row = (std::uint64_t(width) * bits + 31) / 32 * 4;
    // A negative height means rows stored top to bottom. It is widened before negation because the
    // lowest 32-bit value has no positive 32-bit counterpart.
    const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t{height}) : std::uint64_t(height);
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(row, rows, &product)) return probe_fail(E::ProfileMalformed);
    // Takes the larger of the computed and declared sizes, so the profile has to lie beyond both.
    P = std::max(product, image_size);
  } else {
    if (image_size == 0) return probe_fail(E::ProfileMalformed);
    P = image_size;
  }
  auto pixel_end = check_metadata_range(D, P, L);
  if (!pixel_end) return probe_fail(E::ProfileMalformed);
  const std::uint64_t O = le32(info + 112), Z = le32(info + 116);
  if (O < 124 || Z == 0) return probe_fail(E::ProfileMalformed);
  if (Z > kMaxProfile) return probe_fail(E::ProfileTooLarge);
  // The profile's offset counts from the information header, hence the 14. It may start exactly
  // where the pixels end, but not before.
  if (O + 14 < *pixel_end) return probe_fail(E::ProfileMalformed);
  if (!check_metadata_range(O + 14, Z, L)) return probe_fail(E::ProfileMalformed);
  auto buf = profile_buffer(Z);
  if (!buf) return std::unexpected(buf.error());
  r.seek(O + 14);
  if (auto ok = r.read_profile(*buf); !ok) return std::unexpected(ok.error());
  return std::optional<Bytes>(std::move(*buf));
}

// Looks for the ICC tag in the first image directory only, for both classic TIFF and BigTIFF. The
// sizes set from the version let one loop read either layout.
ProfileScan probe_tiff_profile(std::span<const std::uint8_t> data) {
  Reader r(data);
  const std::uint64_t L = r.size();
  std::uint8_t h[16];
  if (auto ok = r.read_ctx({h, 8}, "could not read TIFF header"); !ok) return std::unexpected(ok.error());
  if (h[0] != h[1] || (h[0] != 'I' && h[0] != 'M')) return probe_fail(std::string("TIFF byte order is malformed"));
  const bool le = h[0] == 'I';
  auto u16 = [&](const std::uint8_t* b) -> std::uint64_t { return le ? le16(b) : be16(b); };
  auto u32 = [&](const std::uint8_t* b) -> std::uint64_t { return le ? le32(b) : probe_be32(b); };
  auto u64 = [&](const std::uint8_t* b) -> std::uint64_t {
    return le ? (u32(b + 4) << 32 | u32(b)) : (u32(b) << 32 | u32(b + 4));
  };
  const std::uint64_t version = u16(h + 2);
  bool big = false;
  std::uint64_t F = 0, header_size = 8, count_size = 2, entry_size = 12, value_size = 4;
  if (version == 42) {
    F = u32(h + 4);
  } else if (version == 43) {
    if (auto ok = r.read_ctx({h + 8, 8}, "could not read BigTIFF header"); !ok) return std::unexpected(ok.error());
    if (u16(h + 4) != 8 || u16(h + 6) != 0) return probe_fail(std::string("BigTIFF header is malformed"));
    big = true;
    F = u64(h + 8);
    header_size = 16;
    count_size = 8;
    entry_size = 20;
    value_size = 8;
  } else {
    return probe_fail(std::string("TIFF version is unsupported"));
  }
  if (F < header_size || F >= L) return probe_fail(std::string("TIFF image directory offset is malformed"));
  r.seek(F);
  std::uint8_t cnt[8];
  if (auto ok = r.read_ctx({cnt, count_size}, "could not read TIFF image directory"); !ok)
    return std::unexpected(ok.error());
  const std::uint64_t N = big ? u64(cnt) : u16(cnt);
  if (N > 4096) return probe_fail(std::string("TIFF image directory is too large"));
  // Counts the entry count, the entries and the offset of the next directory. For a classic file
  // with F = 8 and N = 10 that is 8 + 2 + 120 + 4 = 134 bytes. The cap on N above keeps the
  // product small.
  if (F + count_size + N * entry_size + value_size > L)
    return probe_fail(std::string("TIFF image directory is truncated"));
  bool found = false;
  std::optional<Bytes> inline_profile;
  std::uint64_t offset = 0, Z = 0;
  for (std::uint64_t i = 0; i < N; ++i) {
    std::uint8_t e[20];
    if (auto ok = r.read_ctx({e, entry_size}, "could not read TIFF directory entry"); !ok)
      return std::unexpected(ok.error());
    // Tag 34675 holds the ICC profile. The loop goes on after a match so that a second one is
    // caught.
    if (u16(e) != 34675) continue;
    if (found) return probe_fail(E::ProfileMalformed);
    found = true;
    const std::uint64_t type = u16(e + 2);
    // Both accepted types have one-byte elements, so the element count Z is also the size in
    // bytes.
    if (type != 1 && type != 7) return probe_fail(E::ProfileMalformed);
    Z = big ? u64(e + 4) : u32(e + 4);
    if (Z == 0) return probe_fail(E::ProfileMalformed);
    if (Z > kMaxProfile) return probe_fail(E::ProfileTooLarge);
    const std::uint8_t* value = e + (big ? 12 : 8);
    // A value that fits its field, 4 bytes in classic and 8 in BigTIFF, is stored in the entry
    // itself; otherwise the field holds an offset.
    if (Z <= value_size) {
      inline_profile = Bytes(value, value + Z);
    } else {
      offset = big ? u64(value) : u32(value);
      std::uint64_t end = 0;
      if (add_overflows(offset, Z, end) || end > L) return probe_fail(E::ProfileMalformed);
    }
  }
  if (!found) return std::optional<Bytes>{};
  if (inline_profile) return inline_profile;
  auto buf = profile_buffer(Z);
  if (!buf) return std::unexpected(buf.error());
  r.seek(offset);
  if (auto ok = r.read_profile(*buf); !ok) return std::unexpected(ok.error());
  return std::optional<Bytes>(std::move(*buf));
}

ProfileScan find_embedded_profile(std::span<const std::uint8_t> data) {
  const std::uint64_t L = data.size();
  // 12 bytes cover the longest test, WEBP at offset 8. The minimum is needed because first() must
  // not ask for more than the span holds.
  const auto s = data.first(static_cast<std::size_t>(std::min<std::uint64_t>(L, 12)));
  auto starts = [&](std::string_view sig, std::size_t at = 0) {
    return s.size() >= at + sig.size() && std::memcmp(s.data() + at, sig.data(), sig.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return probe_png_profile(data);
  if (starts("\xFF\xD8")) return probe_jpeg_profile(data);
  if (starts("GIF87a") || starts("GIF89a")) return probe_gif_profile(data);
  if (starts("RIFF") && starts("WEBP", 8)) return probe_webp_profile(data);
  if (starts("BM")) return probe_bmp_profile(data);
  if (is_tiff_signature(s)) return probe_tiff_profile(data);
  // An unrecognised format is reported as having no profile, not as an error.
  return std::optional<Bytes>{};
}

// Returns offset + size, the position just past the range, which may equal `end`: offset 100 and
// size 28 pass with an end of 128. A sum that overflows gives the same error as one past the end.
std::expected<std::uint64_t, std::string> check_metadata_range(std::uint64_t offset,
                                                               std::uint64_t size,
                                                               std::uint64_t end) {
  std::uint64_t sum = 0;
  if (add_overflows(offset, size, sum) || sum > end)
    return std::unexpected(std::string("image metadata extends past the file"));
  return sum;
}

}  // namespace quoril
