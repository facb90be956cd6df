/*
 * Checks that a placed image's record (stored file, name, type code, corners) stays in step with
 * the layer's pixels. The name helpers are tested on plain strings; the other tests start from a
 * 64 by 32 document whose layer 0 is a placed image, replace its contents or resample the canvas,
 * and read back the record, the pixels or the saved bytes.
 */
#include "document_commands/placed_images.h"

#include "document_commands/canvas_resize.h"
#include "document_commands/command_fixture.h"
#include "records/doc_restore_records.h"

namespace quoril {
namespace {

using testing::CommandFixture;

TEST(PlacedImages, FileNamesExtensionsAndTypeCodes) {
  struct Case {
    std::string_view stored, display, extension;
  };
  // An empty or blank name gets the fixed fallback, outer blanks are trimmed, and a byte that is
  // not UTF-8 becomes U+FFFD. The extension is lower-cased and looked for in the last path
  // component only, so the dot in "dir.d" does not count and "dat" is used.
  for (const Case& c : {Case{"scan.TIFF", "scan.TIFF", "tiff"}, Case{"", "smart-object-original", "dat"},
                        Case{"  \t", "smart-object-original", "dat"}, Case{" art/photo.Png ", "art/photo.Png", "png"},
                        Case{"noext", "noext", "dat"}, Case{"dir.d/..", "dir.d/..", "dat"}, Case{"\xff.jpg", "\xef\xbf\xbd.jpg", "jpg"}}) {
    EXPECT_EQ(smart_object_source_name(c.stored), c.display) << c.stored;
    EXPECT_EQ(placed_original_extension(smart_object_source_name(c.stored)), c.extension) << c.stored;
  }
  using Code = std::array<std::uint8_t, 4>;
  EXPECT_EQ(placed_type_code("banner.webp"), (Code{'w', 'e', 'b', 'p'}));
  EXPECT_EQ(placed_type_code("photo.PNG"), (Code{'p', 'n', 'g', ' '}));
  // The code is four bytes: longer extensions are cut, shorter ones padded with spaces, and no
  // extension gives four spaces rather than "dat".
  EXPECT_EQ(placed_type_code("scan.tiff2"), (Code{'t', 'i', 'f', 'f'}));
  EXPECT_EQ(placed_type_code("README"), (Code{' ', ' ', ' ', ' '}));
  EXPECT_EQ(replacement_file_name("/tmp/a/banner.webp"), "banner.webp");
  EXPECT_EQ(replacement_file_name("/tmp/a/"), "replacement");
  EXPECT_EQ(replacement_file_name("bad\xff.png"), "replacement");
}

struct PlacedFixture : CommandFixture {
  PlacedFixture() : CommandFixture(64, 32) {
    PlacedImageData data;
    data.layer_id = doc.layers[0].id;
    data.text_1 = "key";
    data.text_2 = "old.png";
    data.flags = {'p', 'n', 'g', ' '};
    data.embedded = {1, 2, 3};
    data.quad = {0, 0, 32, 0, 32, 32, 0, 32};  // the left half
    doc.layers[0].placed_image = std::make_shared<const PlacedImage>(PlacedImage{data});
  }
  // Reads the record the layer holds now. Replacing the contents puts another record there, so
  // call this again after a command instead of keeping the reference.
  const PlacedImageData& placed() { return doc.layers[0].placed_image->data; }
};

TEST(PlacedImages, ReplaceContentsRendersThroughTheCornersAndUndoesBoth) {
  PlacedFixture f;
  const auto before = f.saved_bytes();
  ASSERT_TRUE(can_replace_placed_contents(f.ctx));
  // File bytes and decoded 2 by 2 pixels travel separately: the four 9s are stored as given, and
  // the drawing comes from rgba.
  PlacedReplacement r{{9, 9, 9, 9}, "banner.webp", 2, 2, std::vector<std::uint8_t>(16, 0)};
  for (std::size_t i = 0; i < 16; i += 4) r.rgba[i] = 255, r.rgba[i + 3] = 255;  // opaque red
  ASSERT_TRUE(replace_placed_contents(f.ctx, f.doc.layers[0].id, r));
  EXPECT_EQ(f.placed().embedded, (std::vector<std::uint8_t>{9, 9, 9, 9}));
  EXPECT_EQ(f.placed().text_2, "banner.webp");
  EXPECT_EQ(f.placed().text_1, "key");
  EXPECT_EQ(f.placed().flags, (std::array<std::uint8_t, 4>{'w', 'e', 'b', 'p'}));
  const auto px = f.pixels(0);
  EXPECT_EQ(px[(16 * 64 + 10) * 4], 255);
  EXPECT_EQ(px[(16 * 64 + 10) * 4 + 3], 255);
  EXPECT_EQ(px[(16 * 64 + 50) * 4 + 3], 0);  // outside the corners
  ASSERT_EQ(f.statuses.size(), 1u);
  EXPECT_EQ(f.statuses[0], "Contents replaced: banner.webp");
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.placed().embedded, (std::vector<std::uint8_t>{1, 2, 3}));
  // One undo step covers both the record and the pixels, so the saved form is back byte for byte.
  EXPECT_EQ(f.saved_bytes(), before);

  // Locked, or not a placed image: nothing happens.
  f.doc.layers[0].locked = true;
  EXPECT_FALSE(can_replace_placed_contents(f.ctx));
  EXPECT_FALSE(replace_placed_contents(f.ctx, f.doc.layers[0].id, r));
  f.doc.layers[0].locked = false;
  f.doc.layers[0].placed_image.reset();
  EXPECT_FALSE(can_replace_placed_contents(f.ctx));
  EXPECT_FALSE(active_placed_original(f.doc));
}

TEST(PlacedImages, CanvasResizeMovesTheCorners) {
  PlacedFixture f;
  DocumentCanvas canvas{64, 32, 72};
  SharedRecord<Timeline> timeline;
  CanvasResizeHooks hooks;
  CanvasResizeContext rctx{f.ctx, canvas, timeline, hooks};
  ASSERT_TRUE(resample_canvas(rctx, {128, 64, 72}));
  // Both sides double, so each corner coordinate does too: 32 becomes 64. The stored file is left
  // as it was.
  EXPECT_EQ(f.placed().quad, (std::array<double, 8>{0, 0, 64, 0, 64, 64, 0, 64}));
  EXPECT_EQ(f.placed().embedded, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace quoril
