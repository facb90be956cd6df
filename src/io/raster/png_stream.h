// The PNG encoder of every export: 8-bit RGBA or grey and alpha, no interlace, each row
// filtered by the adaptive rule (the filter whose bytes sum smallest as signed values), the
// image data deflated with libdeflate at the level asked for, on all cores.
//
// The rows are cut into pieces of a fixed number of rows, counted from the top, so the file is
// the same bytes however the rows are handed over. Each piece is deflated on its own and ended
// like a zlib sync flush (its last block made non-final, then an empty stored block that ends
// on a byte), so the pieces join into one ordinary zlib stream that every reader takes; the
// stream closes with a final empty block and the Adler-32 of all the filtered rows.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// libdeflate's levels: 0 stores, 1 is fastest, 12 smallest.
inline constexpr int kMinPngLevel = 0;
inline constexpr int kMaxPngLevel = 12;
inline constexpr int kDefaultPngLevel = 1;

// Where the encoder's bytes go, in order; a failure it returns ends the encode with it.
using PngBytesSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

class PngStreamEncoder {
 public:
  // channels: 4 (RGBA) or 2 (grey and alpha). `level` is clamped to the range above.
  PngStreamEncoder(std::uint32_t width, std::uint32_t height, int channels, int level, PngBytesSink sink);
  ~PngStreamEncoder();
  PngStreamEncoder(const PngStreamEncoder&) = delete;
  PngStreamEncoder& operator=(const PngStreamEncoder&) = delete;

  // Signature and IHDR, then each of `chunks` as it is given (whole chunks: length to CRC).
  std::expected<void, std::string> start(std::span<const std::vector<std::uint8_t>> chunks);
  // `count` rows, top to bottom, width x channels bytes each.
  std::expected<void, std::string> rows(std::span<const std::uint8_t> rows, std::uint32_t count);
  // The rows still held, the stream's end and IEND; fails when rows are missing.
  std::expected<void, std::string> finish();
  // The blocks of filtered rows made so far: one for each piece deflating at once.
  std::size_t row_blocks_made() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// A whole chunk (length, type, data, CRC) of `type` holding `data`.
std::vector<std::uint8_t> png_chunk(const char (&type)[5], std::span<const std::uint8_t> data);
// The iCCP chunk of an ICC profile under `name`.
std::vector<std::uint8_t> png_iccp_chunk(std::string_view name, std::span<const std::uint8_t> icc);

// For tests: `data` deflated in the pieces the encoder makes (a piece per `piece_bytes`) and
// joined into one zlib stream.
std::vector<std::uint8_t> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, int level);

}  // namespace quoril
