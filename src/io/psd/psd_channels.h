// Channel image data of Photoshop files: one channel's bytes (a compression word, then raw,
// PackBits or zlib samples, with or without prediction, at 1, 8, 16 or 32 bits) to a plane of
// 8-bit samples. Every size is checked before anything is allocated: the pixel cap, exact
// fits for raw and PackBits data, and at most 8,192 output bytes per compressed byte for zlib,
// so a channel can ask for no more memory than its bytes in the file justify.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/psd/psd_cursor.h"

namespace quoril {

enum class PsdColorCode : std::uint8_t { Rgb, Grayscale, Indexed, Bitmap, Cmyk, Lab, Duotone, Multichannel };

// The header as every decoder needs it: bits 0-15 the depth, 16-23 the colour code, bit 24
// set for the large-document form.
struct PsdHeaderWord {
  std::uint32_t bits = 0;
  static PsdHeaderWord make(std::uint16_t depth, PsdColorCode color, bool psb) {
    return {depth | (std::uint32_t(color) << 16) | (psb ? 1u << 24 : 0u)};
  }
  std::uint16_t depth() const { return static_cast<std::uint16_t>(bits & 0xFFFF); }
  PsdColorCode color() const { return static_cast<PsdColorCode>((bits >> 16) & 0xFF); }
  bool psb() const { return (bits >> 24) & 1; }
  // A multichannel document of three or more channels: its first three are read as red,
  // green and blue, as other readers show it (fewer come in as grey).
  bool spot_rgb() const { return color() == PsdColorCode::Multichannel && ((bits >> 25) & 1); }
  PsdHeaderWord with_spot_rgb() const { return {bits | (1u << 25)}; }
};

inline constexpr std::uint64_t kPsdChannelPixelsMax = 268'435'456;
inline constexpr std::uint64_t kPsdZipRatioMax = 8'192;
inline constexpr std::uint64_t kPsdPackBitsReserveMax = 67'108'864;

// Transparency and mask samples are coverage: a 32-bit one skips the sRGB encoding.
enum class PsdTransfer : std::uint8_t { Encode, None };

// The bytes of one row: whole bytes of 8 samples at depth 1.
std::uint64_t psd_row_bytes(std::uint64_t width, std::uint16_t depth);

std::expected<void, std::string> unpack_packbits_row(std::span<const std::uint8_t> row, std::uint64_t expected,
                                                     std::vector<std::uint8_t>& out);

struct PackBitsTable {
  std::vector<std::uint64_t> lengths;
  std::span<const std::uint8_t> payload;
};
// The row-length table after the compression word, checked against the payload that follows
// it (an exact fit); `label` begins every message.
std::expected<PackBitsTable, std::string> read_packbits_row_table(std::span<const std::uint8_t> bytes,
                                                                  std::uint64_t rows, bool psb,
                                                                  std::string_view label);

std::expected<std::vector<std::uint8_t>, std::string> inflate_psd_zip_channel(std::span<const std::uint8_t> compressed,
                                                                              std::uint64_t row_bytes,
                                                                              std::uint64_t rows, bool predicted,
                                                                              std::uint16_t depth);

// `brighter` is set (never cleared) when a 32-bit sample is above 1.0.
std::vector<std::uint8_t> convert_psd_samples_to_8bit(std::uint16_t depth, std::vector<std::uint8_t>&& bytes,
                                                      std::uint64_t width, bool& brighter, PsdTransfer transfer);

// Consumes exactly `length` bytes from the cursor, whatever they hold.
std::expected<std::vector<std::uint8_t>, std::string> decode_psd_layer_channel(PsdCursor& cursor, std::uint64_t width,
                                                                               std::uint64_t height,
                                                                               std::uint64_t length,
                                                                               PsdHeaderWord header,
                                                                               PsdTransfer transfer, bool& brighter);

// The same plane handed to `rows` in order, whole rows at a time (raw and PackBits data in
// groups of about kPsdChannelGroupBytes of stored samples, zlib data at once): `first_row`
// counts from the rectangle's top. A failure may come after some rows were handed over.
inline constexpr std::uint64_t kPsdChannelGroupBytes = 4'194'304;
using PsdChannelRows = std::function<void(std::uint64_t first_row, std::span<const std::uint8_t> samples)>;
std::expected<void, std::string> decode_psd_layer_channel_rows(PsdCursor& cursor, std::uint64_t width,
                                                               std::uint64_t height, std::uint64_t length,
                                                               PsdHeaderWord header, PsdTransfer transfer,
                                                               bool& brighter, const PsdChannelRows& rows);

// An 8-bit channel of raw or PackBits samples taken from the cursor and checked whole, so its
// rows can then be decoded in any order: a layer's channels a band of rows at a time, the
// bands side by side on the task pool.
struct PsdRowChannel {
  std::uint64_t width = 0, height = 0;
  std::span<const std::uint8_t> samples;  // raw: every row; PackBits: the rows' payload
  std::vector<std::uint64_t> starts;      // PackBits: where each row begins, and where the last ends
};
// The channel's `length` bytes as such a channel when they pass every check that
// decode_psd_layer_channel_rows makes before its first row; none, the cursor left where it was,
// for any other (that decoder then reads it and says what is wrong with it).
std::optional<PsdRowChannel> take_psd_row_channel(PsdCursor& cursor, std::uint64_t width, std::uint64_t height,
                                                  std::uint64_t length, PsdHeaderWord header);
struct PsdRowFailure {
  std::uint64_t row = 0;  // from the rectangle's top
  std::string text;       // as decode_psd_layer_channel_rows words it
};
// Rows [first, first + count) of the channel appended to `out`, stopping at the first that fails.
std::expected<void, PsdRowFailure> decode_psd_channel_rows_at(const PsdRowChannel& channel, std::uint64_t first,
                                                             std::uint64_t count, std::vector<std::uint8_t>& out);

}  // namespace quoril
