// A PSD into a layered import and on into a document: an empty profile resource leaves the
// pixels alone, a damaged one refuses the file, and an adjustment layer arrives as one.
#include <gtest/gtest.h>

#include "canvas/tiles/tile_store.h"
#include "common/environment.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_writer.h"
#include "io/raster/psd_import.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PsdImport, ProfilesAndAdjustmentLayersReachTheDocument) {
  PsdWriterLayer paint;
  paint.name = "Paint";
  paint.rgba = Bytes(2 * 2 * 4, 180);
  paint.bottom = 2;
  paint.right = 2;
  PsdWriterLayer invert;
  invert.name = "Invert";
  invert.adjustment = true;
  invert.adjustment_blocks = encode_psd_adjustment_layer(AdjustmentKind{InvertData{}});
  const std::vector<PsdSectionRecord> records{paint, invert};
  auto plain = write_psd_document(2, 2, 72.0f, {}, records, Bytes(16, 255));
  ASSERT_TRUE(plain);
  auto import = read_psd_bytes(*plain);
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 2u);
  EXPECT_EQ(import->layers[0].pixels, paint.rgba) << "an empty profile changes nothing";
  EXPECT_TRUE(import->layers[1].adjustment);
  EXPECT_TRUE(import->layers[1].pixels.empty());

  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(store, std::move(*import), "a.psd");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->layers_state.layers.size(), 2u);
  EXPECT_TRUE(doc->layers_state.layers[1].adjustment);
  EXPECT_FALSE(doc->layers_state.layers[0].adjustment);

  auto damaged = write_psd_document(2, 2, 72.0f, Bytes(40, 7), records, Bytes(16, 255));
  ASSERT_TRUE(damaged);
  auto refused = read_psd_bytes(*damaged);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace quoril
