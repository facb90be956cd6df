// Fuzz target for the colour glyph tables a font brings (CBLC, its index, and CBDT, the
// pictures): any bytes give a picture that lies inside the data table with sound metrics, or
// none, never a crash. Input: the glyph (2 bytes), the index table's length (4 bytes), the
// index table, then the data table.
#include <cstdlib>

#include "fuzz_driver.h"
#include "text/color_glyph.h"
#include "text/color_glyph_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint32_t glyph = std::uint32_t(data[0]) << 8 | data[1];
  const std::uint32_t index_length =
      std::uint32_t(data[2]) << 24 | std::uint32_t(data[3]) << 16 | std::uint32_t(data[4]) << 8 | data[5];
  const std::span<const uint8_t> rest(data + 6, size - 6);
  const std::size_t split = std::min<std::size_t>(index_length, rest.size());
  const auto cblc = rest.first(split), cbdt = rest.subspan(split);
  const auto picture = quoril::color_glyph_picture(cblc, cbdt, glyph);
  if (!picture) return 0;
  if (picture->png.data() < cbdt.data() || picture->png.data() + picture->png.size() > cbdt.data() + cbdt.size())
    std::abort();
  if (picture->ppem <= 0 || picture->width <= 0 || picture->height <= 0) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  std::vector<std::vector<uint8_t>> out;
  for (const auto [index, image] : {std::pair{1u, 17u}, {1u, 18u}, {3u, 17u}, {2u, 19u}, {4u, 18u}, {5u, 19u}}) {
    const quoril::test::ColorGlyphTables t = quoril::test::color_glyph_test_tables(index, image);
    std::vector<uint8_t> input = {0, 7};
    quoril::test::put32(input, std::uint32_t(t.cblc.size()));
    input.insert(input.end(), t.cblc.begin(), t.cblc.end());
    input.insert(input.end(), t.cbdt.begin(), t.cbdt.end());
    out.push_back(std::move(input));
  }
  return out;
}
