#include "io/native/container/container_document.h"
#include "io/native/container/container_writer.h"
#include "io/records/doc_file.h"
#include "io/records/record_writer.h"
#include "io/native/container/zip_layout.h"
#include "io_native/container_test_support.h"
#include "io_native/zip_test_support.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

using test::Bytes;

DocFile sample_document() { return test::sample_tiled_document(); }

Bytes stamped_record(const DocFile& doc, std::uint32_t layout) {
  Bytes out = test::bytes_of("MORVINEL");
  ByteVectorSink sink(out);
  RecordWriter w(sink);
  doc_file_io(w, doc, layout);
  return out;
}

// A container as the writer makes it, from a record whose manifest has `layout`.
Bytes container_of(DocFile doc, std::uint32_t layout) {
  std::vector<TileOwner> layers, masks, folder_masks;
  for (auto& l : doc.layers) layers.push_back({l.id, &l.tiles});
  for (auto& m : doc.masks) masks.push_back({m.layer_id, &m.tiles});
  for (auto& m : doc.folder_masks) folder_masks.push_back({m.layer_id, &m.tiles});
  const auto streams = detach_container_tile_streams({layers, masks, folder_masks});
  doc.version = layout;
  return *assemble_native_container(stamped_record(doc, layout), streams, std::nullopt);
}

TEST(ContainerDocument, RebuildsTheVersion70Stream) {
  DocFile expected = sample_document();
  expected.version = 70;
  for (const std::uint32_t layout : {42u, 45u, 63u, 70u}) {
    const auto rebuilt = rebuild_container_stream(container_of(sample_document(), layout));
    ASSERT_TRUE(rebuilt) << layout << ": " << rebuilt.error();
    EXPECT_TRUE(rebuilt->warnings.empty());
    EXPECT_EQ(rebuilt->stream, stamped_record(expected, 70)) << layout;
  }
}

TEST(ContainerDocument, ManifestDecodeFailuresAreMessages) {
  Bytes manifest = stamped_record(sample_document(), 70);
  manifest.push_back(0);
  const Bytes archive = test::make_raw_zip(
      {{.name = "mimetype", .data = test::bytes_of("application/x-quoril")},
       {.name = "manifest.bin", .data = manifest}});
  const auto rebuilt = rebuild_container_stream(archive);
  ASSERT_FALSE(rebuilt);
  EXPECT_TRUE(rebuilt.error().starts_with("the document's manifest failed to decode: "))
      << rebuilt.error();
}

TEST(ContainerDocument, DamageWarningsTravelWithTheStream) {
  const Bytes archive = container_of(sample_document(), 70);
  // Corrupt the stored CRC of the first tile stream's central record ("layers/7.tiles").
  Bytes damaged = archive;
  const std::size_t central = load_le32(damaged.data() + damaged.size() - 6);
  std::size_t p = central;
  for (int i = 0; i < 2; ++i) p += 46 + load_le16(damaged.data() + p + 28);
  damaged[p + 16] ^= 0xFF;
  const auto rebuilt = rebuild_container_stream(damaged);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(rebuilt->warnings, std::vector<std::string>{"layers/7.tiles: fails its checksum"});
  DocFile expected = sample_document();
  expected.layers[0].tiles = {std::nullopt, std::nullopt};  // its pixels are missing
  EXPECT_EQ(rebuilt->stream, stamped_record(expected, 70));
}

}  // namespace
}  // namespace quoril
