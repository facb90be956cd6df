// A layer's vector mask as Photoshop files keep it: a block of 26-byte path records (a fill
// rule, the initial fill, then per subpath a length record and one knot record per anchor,
// every point in 8.24 fixed point relative to the canvas). The reader refuses anything it
// cannot take exactly, naming the limit or field; the writer leaves out a mask it cannot
// write faithfully.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::size_t kPsdVectorMaskSubpathsMax = 4'096;
inline constexpr std::size_t kPsdVectorMaskKnotsPerSubpathMax = 8'192;
inline constexpr std::size_t kPsdVectorMaskKnotsMax = 32'768;
inline constexpr std::size_t kPsdVectorMaskRecordsMax = 65'536;
// A subpath's component operation that joins it to the component before it.
inline constexpr std::uint16_t kPsdPathContinues = 0xFFFF;

// Points are canvas pixels (x, y); the handles are absolute. `linked` knots keep their
// handles in line (a smooth anchor); unlinked ones are corners.
struct PsdPathAnchor {
  std::array<float, 2> in_handle{}, pos{}, out_handle{};
  bool linked = false;
  bool operator==(const PsdPathAnchor&) const = default;
};
struct PsdPathSubpath {
  std::vector<PsdPathAnchor> anchors;
  bool closed = false;
  bool operator==(const PsdPathSubpath&) const = default;
};

// The fields a layer's vector mask carries in and out of a PSD file. The three per-subpath
// lists run beside `subpaths`.
struct PsdVectorMask {
  std::vector<PsdPathSubpath> subpaths;
  std::vector<std::uint16_t> component_ops;  // 0 exclude, 1 union, 2 subtract, 3 intersect, kPsdPathContinues
  std::vector<std::uint16_t> record_words;   // as read, usually 1
  std::vector<std::uint32_t> subpath_ids;
  std::uint32_t flags = 0;  // bit 0 invert, bit 1 unlinked, bit 2 disabled
  bool initial_fill = false;
  std::array<float, 6> transform{1, 0, 0, 1, 0, 0};  // a, b, c, d, tx, ty
  std::optional<double> feather;
  bool density_enabled = false;
  std::uint8_t density = 255;
};

// One path record: the selector, the data (at most 24 bytes), zeros up to 26 bytes in all.
void write_psd_path_record(std::vector<std::uint8_t>& out, std::uint8_t selector,
                           std::span<const std::uint8_t> data = {});

// The "vmsk" payload, or nothing when the mask breaks one of the format's limits (subpath
// and knot counts, list lengths, operations, flags, or a point off the representable range).
std::optional<std::vector<std::uint8_t>> encode_psd_vector_mask(const PsdVectorMask& mask, std::uint32_t width,
                                                                std::uint32_t height);

// A "vsms" or "vmsk" payload for a canvas of `width` x `height` pixels.
std::expected<PsdVectorMask, std::string> read_psd_vector_mask(std::span<const std::uint8_t> block,
                                                               std::uint32_t width, std::uint32_t height);

}  // namespace quoril
