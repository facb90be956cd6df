// The pixel side of the ABR reader: the cursor, sampled bitmaps, PackBits rows, pattern
// planes, identifiers and the two byte budgets of an import.
#include "brush/abr/abr_reader.h"

#include "common/pixel_resize.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

namespace {

// Reads big-endian values through a bounded cursor and turns bitmap bytes into 8-bit tips whose
// longer side is at most 512. A failed cursor read returns an error text and leaves the position
// where it was. decode_abr_bitmap charges the decoded-byte budget from the declared size before
// allocating the plane, then copies or unpacks the pixels, shrinks a large plane and charges the
// tip budget with what is kept. Both totals live in the AbrBudget the caller hands in, so they add
// up over the items that share it. Passing a limit also sets limit_hit, which separates an
// exhausted budget from a single damaged item.
constexpr const char* kEndText = "unexpected end of ABR file";

// Sticks at the 64-bit maximum instead of wrapping, so a huge count cannot come back as a small
// total that passes the limit check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The size that fits (w, h) into 512 x 512 with the aspect kept, each side at least 1.
std::array<std::uint32_t, 2> fitted_size(std::uint32_t w, std::uint32_t h) {
  // The longer side maps to 512: 2048 x 1024 gives a scale of 0.25 and 512 x 256. For 10000 x 3
  // the short side rounds to 0, and the clamp lifts it to 1.
  const double scale = double{kAbrStoredSideLimit} / std::max(w, h);
  const auto side = [&](std::uint32_t v) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(v * scale)), 1, kAbrStoredSideLimit);
  };
  return {side(w), side(h)};
}

// Callers come here when the longer side exceeds the limit; fitted_size would enlarge a smaller
// plane. `pixels` must hold w x h bytes.
AbrPlane downscaled(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h) {
  const auto [nw, nh] = fitted_size(w, h);
  const BytePlane plane = resample_byte_plane(pixels, w, h, nw, nh);
  return AbrPlane{{plane.begin(), plane.end()}, nw, nh};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The cursor

AbrReader AbrReader::limited(std::size_t end) const {
  // The copy has its own position, so reading through it does not move the original. A limit can
  // narrow the range but not widen it, and the position is pulled back if it would lie past the
  // new end.
  AbrReader r = *this;
  r.end_ = std::min(end, end_);
  r.pos_ = std::min(r.pos_, r.end_);
  return r;
}

std::expected<std::uint8_t, std::string> AbrReader::read_u8() {
  if (left() < 1) return std::unexpected(kEndText);
  return bytes_[pos_++];
}

std::expected<std::uint16_t, std::string> AbrReader::read_u16() {
  if (left() < 2) return std::unexpected(kEndText);
  // High byte first: 0x01 0x2C reads as 300.
  const auto v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
  pos_ += 2;
  return v;
}

std::expected<std::uint32_t, std::string> AbrReader::read_u32() {
  if (left() < 4) return std::unexpected(kEndText);
  const std::uint32_t v = (std::uint32_t{bytes_[pos_]} << 24) | (std::uint32_t{bytes_[pos_ + 1]} << 16) |
                          (std::uint32_t{bytes_[pos_ + 2]} << 8) | bytes_[pos_ + 3];
  pos_ += 4;
  return v;
}

std::expected<std::int32_t, std::string> AbrReader::read_i32() {
  auto v = read_u32();
  if (!v) return std::unexpected(v.error());
  // Reinterprets the 32 bits as two's complement, so 0xFFFFFFFF becomes -1; bitmap bounds are
  // signed.
  return static_cast<std::int32_t>(*v);
}

std::expected<std::array<char, 4>, std::string> AbrReader::read_tag() {
  if (left() < 4) return std::unexpected(kEndText);
  std::array<char, 4> t{};
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), 4, t.begin());
  pos_ += 4;
  return t;
}

// Returns a view into the reader's bytes, not a copy, so it must not outlive them. The 64-bit
// count is compared with what is left before it is narrowed to size_t.
std::expected<std::span<const std::uint8_t>, std::string> AbrReader::take_bytes(std::uint64_t n) {
  if (n > left()) return std::unexpected(kEndText);
  const auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

// The position is absolute and may lie before the current one. The end itself is allowed and
// leaves nothing to read.
std::expected<void, std::string> AbrReader::seek_to(std::uint64_t position) {
  if (position > end_) return std::unexpected("ABR seek past end of file");
  pos_ = static_cast<std::size_t>(position);
  return {};
}

// ---------------------------------------------------------------------------------------
// Budgets

namespace {

std::expected<void, std::string> charge(AbrBudget& budget, std::uint64_t& total, std::uint64_t bytes,
                                        std::uint64_t limit, const char* failure) {
  const std::uint64_t next = saturating_add(total, bytes);
  if (next > limit) {
    budget.limit_hit = true;
    return std::unexpected(failure);
  }
  // The total changes on success alone; a refused charge leaves it as it was but keeps limit_hit
  // set.
  total = next;
  return {};
}

}  // namespace

std::expected<void, std::string> charge_decoded_bytes(AbrBudget& budget, std::uint64_t bytes) {
  return charge(budget, budget.decoded_bytes, bytes, kAbrDecodedByteLimit,
                "the file asks Quoril to decode far more image data than any real brush pack holds");
}

std::expected<void, std::string> charge_tip_bytes(AbrBudget& budget, std::uint64_t bytes) {
  return charge(budget, budget.tip_bytes, bytes, kAbrTipByteLimit,
                "the file holds more brush tips than Quoril can keep in memory at once");
}

// ---------------------------------------------------------------------------------------
// Pixels

std::expected<std::vector<std::uint8_t>, std::string> unpack_packbits_rows(AbrReader& reader,
                                                                           std::uint32_t width,
                                                                           std::uint32_t height) {
  // Every row count must be there before anything is allocated for the rows.
  auto counts_bytes = reader.take_bytes(std::uint64_t{height} * 2);
  // The table holds one 16-bit packed length per row, and the packed rows follow it back to back.
  if (!counts_bytes) return std::unexpected(counts_bytes.error());
  const std::span<const std::uint8_t> counts = *counts_bytes;
  std::vector<std::uint8_t> plane;
  // The reservation is capped at 16 MiB, because width and height come from the file; a larger
  // plane grows as its rows arrive.
  plane.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{width} * height, 16'777'216)));
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t count = (std::uint32_t{counts[2 * y]} << 8) | counts[2 * y + 1];
    // Each row is unpacked from its own slice, so a damaged row cannot consume the bytes of the
    // next one.
    auto packed = reader.take_bytes(count);
    if (!packed) return std::unexpected(packed.error());
    const std::span<const std::uint8_t> in = *packed;
    const std::size_t row_start = plane.size();
    std::size_t i = 0;
    while (plane.size() - row_start < width && i < in.size()) {
      const std::uint8_t n = in[i++];
      // 128 is PackBits' no-operation byte and stands for no pixels.
      if (n == 128) continue;
      if (n > 128) {
        if (i >= in.size()) break;
        const std::uint8_t value = in[i++];
        // A repeat run: n = 254 writes the next byte 3 times, n = 129 writes it 128 times. The run
        // may pass the row's width; the resize below cuts it.
        plane.insert(plane.end(), 257u - n, value);
      } else {
        const std::size_t run = std::size_t{n} + 1;
        // A literal run of n + 1 bytes that the slice cannot supply ends the row, and the pixels
        // still due become zeros.
        if (run > in.size() - i) break;
        plane.insert(plane.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                     in.begin() + static_cast<std::ptrdiff_t>(i + run));
        i += run;
      }
    }
    plane.resize(row_start + width, 0);  // short rows are filled, long ones cut
  }
  return plane;
}

std::expected<std::optional<AbrBrush>, std::string> decode_abr_bitmap(
    AbrReader& reader, std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
    std::uint16_t depth, std::uint8_t compression, std::string name, AbrBudget& budget) {
  // Empty or inverted bounds yield an empty optional, not an error, so the caller drops the item
  // without counting a fault. The same goes for depths other than 8 below.
  if (!(top < bottom) || !(left < right)) return std::optional<AbrBrush>{};
  // Widened first, because the difference of two 32-bit bounds can exceed 32 bits.
  const std::int64_t w64 = std::int64_t{right} - left, h64 = std::int64_t{bottom} - top;
  if (w64 >= kAbrBitmapSideLimit + 1 || h64 >= kAbrBitmapSideLimit + 1)
    return std::unexpected("brush bitmap dimensions implausible");
  if (depth != 8) return std::optional<AbrBrush>{};
  const auto width = static_cast<std::uint32_t>(w64), height = static_cast<std::uint32_t>(h64);
  const std::uint64_t area = std::uint64_t{width} * height;
  // Charged before any pixel memory is taken; the charge stays even when reading the pixels fails
  // afterwards.
  if (auto charged = charge_decoded_bytes(budget, area); !charged) return std::unexpected(charged.error());
  std::vector<std::uint8_t> plane;
  if (compression == 0) {
    auto raw = reader.take_bytes(area);
    if (!raw) return std::unexpected(raw.error());
    plane.assign(raw->begin(), raw->end());
  } else {
    // Any compression value other than 0 is read as PackBits rows.
    auto unpacked = unpack_packbits_rows(reader, width, height);
    if (!unpacked) return std::unexpected(unpacked.error());
    plane = std::move(*unpacked);
  }
  AbrBrush brush;
  brush.name = std::move(name);
  // Keeps the size from the file, which differs from tip_size once the plane has been reduced.
  brush.declared_size = {width, height};
  if (std::max(width, height) <= kAbrStoredSideLimit) {
    brush.tip = std::move(plane);
    brush.tip_size = {width, height};
  } else {
    // The coverage plane itself is reduced (area averaging, longer side 512): the same values
    // an opaque grey picture of it would give back as a tip, without a picture four times
    // its size.
    AbrPlane fitted = downscaled(plane, width, height);
    brush.tip = std::move(fitted.pixels);
    brush.tip_size = {fitted.width, fitted.height};
  }
  // Counts the stored plane, so a reduced tip costs its reduced size here, while the decoded
  // budget was charged the full area.
  if (auto charged = charge_tip_bytes(budget, brush.tip.size()); !charged) return std::unexpected(charged.error());
  return std::optional<AbrBrush>{std::move(brush)};
}

// Keeps hex digits and dashes, lowers A to F and drops everything else, so "{1A-2B}" becomes
// "1a-2b". Tip, pattern and descriptor identifiers all pass through here and can then be compared
// as plain strings.
std::string normalize_abr_id(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      out += c;
    } else if (c >= 'A' && c <= 'F') {
      out += static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::expected<AbrPlane, std::string> fit_abr_pattern(AbrPlane plane) {
  if (std::max(plane.width, plane.height) <= kAbrStoredSideLimit) return plane;
  // The resampler is told width and height separately, so the buffer must match them exactly
  // before it is read.
  if (plane.pixels.size() != std::size_t{plane.width} * plane.height)
    return std::unexpected("pattern image could not be created");
  return downscaled(plane.pixels, plane.width, plane.height);
}

}  // namespace quoril
