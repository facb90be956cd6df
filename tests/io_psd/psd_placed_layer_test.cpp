// A placed layer's content id and corners, from the placed-layer block or the smart-object
// block; any malformed piece gives nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_placed_layer.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::array<double, 8> kCorners{1, 2, 30, 2, 30, 40, 1, 40};

Bytes placed_block(std::string_view id, std::array<double, 8> corners = kCorners) {
  Bytes b{'p', 'l', 'c', 'L'};
  put32(b, 3);
  b.push_back(static_cast<std::uint8_t>(id.size()));
  b.insert(b.end(), id.begin(), id.end());
  b.insert(b.end(), 16, 0);
  for (const double c : corners) write_descriptor_f64(b, c);
  return b;
}

Bytes smart_block(std::string_view id, std::size_t count = 8) {
  Bytes b{'s', 'o', 'L', 'D'};
  put32(b, 4);
  const Bytes d = [&] {
    Bytes d = begin_descriptor_block(2);
    write_descriptor_text(d, "Idnt", id);
    write_descriptor_list(d, "Trnf", static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      d.insert(d.end(), {'d', 'o', 'u', 'b'});
      write_descriptor_f64(d, kCorners[i % 8]);
    }
    return d;
  }();
  b.insert(b.end(), d.begin(), d.end());
  return b;
}

TEST(PsdPlacedLayer, CornersComeFromEitherBlock) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Bytes short_block = placed_block("abc");
  short_block.pop_back();
  struct Case {
    Bytes placed, smart;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {placed_block("abc"), {}, "abc"},
      {placed_block("abc"), smart_block("xyz"), "abc"},
      {placed_block(""), smart_block("xyz"), "xyz"},
      {placed_block("abc", {nan, 0, 0, 0, 0, 0, 0, 0}), {}, std::nullopt},
      {short_block, {}, std::nullopt},
      {{}, smart_block("xyz", 7), std::nullopt},
      {{}, smart_block("xyz", 9), std::nullopt},
      {{}, smart_block(""), std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<PsdLayerBlock> blocks;
    if (!c.placed.empty()) blocks.push_back({{'P', 'l', 'L', 'd'}, c.placed});
    if (!c.smart.empty()) blocks.push_back({{'S', 'o', 'L', 'd'}, c.smart});
    const auto t = read_placed_layer_transform(blocks);
    ASSERT_EQ(t.has_value(), c.id.has_value()) << c.id.value_or("none");
    if (!t) continue;
    EXPECT_EQ(t->unique_id, *c.id);
    EXPECT_EQ(t->corners, kCorners);
  }
}

}  // namespace
}  // namespace quoril
