// Photoshop brush packs (ABR): the reader of the record layout (versions 1 and 2) and of the
// sectioned layout (versions 6, 7 and 10), and the pixel side (sampled bitmaps, PackBits rows,
// pattern planes, the per-import byte budgets). Computed brushes are passed over.
//
// Nothing the file says is believed before it is checked: every count and length against
// the bytes that are there, every size against fixed plausibility limits, every kept or
// decoded byte against the AbrBudget of the import. A fault inside one brush or pattern skips
// that item; a framing fault, or any item fault once a budget limit was hit, fails the whole
// read with its text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kAbrTipByteLimit = 268'435'456;          // 256 MiB kept
inline constexpr std::uint64_t kAbrDecodedByteLimit = 8'589'934'592;    // 8 GiB decoded
inline constexpr std::uint64_t kAbrScannedRowLimit = 67'108'864;
inline constexpr std::size_t kAbrSampledTipLimit = 65'535;
inline constexpr std::uint32_t kAbrStoredSideLimit = 512;   // longer side of a kept tip or pattern
inline constexpr std::int64_t kAbrBitmapSideLimit = 16'384; // any bitmap, exclusive
inline constexpr std::int64_t kAbrSearchSideLimit = 8'192;  // sectioned tips and patterns

struct AbrBudget {
  std::uint64_t tip_bytes = 0;
  std::uint64_t decoded_bytes = 0;
  std::uint64_t scanned_rows = 0;
  bool limit_hit = false;
  std::uint64_t skipped_items = 0;  // damaged brushes and patterns passed over
};

struct AbrPlane {
  std::vector<std::uint8_t> pixels;  // width x height bytes, rows back to back
  std::uint32_t width = 0, height = 0;
};

struct AbrBrush {
  std::string name;
  std::vector<std::uint8_t> tip;  // 8-bit coverage, 255 full paint
  std::string identifier;
  struct Texture {
    AbrPlane plane;
    float scale = 1.0f, depth = 1.0f;
  };
  std::optional<Texture> texture;
  std::optional<AbrPlane> dual_tip;
  std::optional<float> spacing;   // fraction of the tip size
  std::optional<float> diameter;  // pixels
  std::optional<std::array<float, 3>> color_jitter;  // hue, saturation, brightness; 1 = 100 %
  std::array<std::uint32_t, 2> tip_size{};
  std::array<std::uint32_t, 2> declared_size{};
  bool scatter = false;
  bool wet_edges = false;
};

// A cursor over the whole file's bytes; a sub-reader is a copy with a nearer end. Numbers are
// big-endian. A read past the end fails with "unexpected end of ABR file" and moves nothing.
class AbrReader {
 public:
  explicit AbrReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), end_(bytes.size()) {}

  std::size_t position() const { return pos_; }
  std::size_t end() const { return end_; }
  std::size_t left() const { return end_ - pos_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // A copy ending at min(end, this reader's end).
  AbrReader limited(std::size_t end) const;

  std::expected<std::uint8_t, std::string> read_u8();
  std::expected<std::uint16_t, std::string> read_u16();
  std::expected<std::uint32_t, std::string> read_u32();
  std::expected<std::int32_t, std::string> read_i32();
  std::expected<std::array<char, 4>, std::string> read_tag();
  std::expected<std::span<const std::uint8_t>, std::string> take_bytes(std::uint64_t n);
  std::expected<void, std::string> seek_to(std::uint64_t position);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t end_ = 0;
  std::size_t pos_ = 0;
};

// --- Pixels and budgets ------------------------------------------------------------------

// An AbrBrush with the given name and the decoded tip; nothing (skipped) for an empty
// rectangle or a depth other than 8.
std::expected<std::optional<AbrBrush>, std::string> decode_abr_bitmap(
    AbrReader& reader, std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
    std::uint16_t depth, std::uint8_t compression, std::string name, AbrBudget& budget);
std::expected<std::vector<std::uint8_t>, std::string> unpack_packbits_rows(AbrReader& reader,
                                                                           std::uint32_t width,
                                                                           std::uint32_t height);
std::string normalize_abr_id(std::string_view text);
// The plane fitted into 512 x 512 (area averaging, aspect kept, each side at least 1).
std::expected<AbrPlane, std::string> fit_abr_pattern(AbrPlane plane);
std::expected<void, std::string> charge_decoded_bytes(AbrBudget& budget, std::uint64_t bytes);
std::expected<void, std::string> charge_tip_bytes(AbrBudget& budget, std::uint64_t bytes);

// --- The two layouts -----------------------------------------------------------------------

// Versions 1 and 2; the reader covers the whole file.
std::expected<std::vector<AbrBrush>, std::string> read_abr_records(AbrReader reader, AbrBudget& budget);
// Versions 6, 7 and 10; the reader stands at offset 4.
std::expected<std::vector<AbrBrush>, std::string> read_abr_sections(AbrReader reader, AbrBudget& budget);

}  // namespace quoril
