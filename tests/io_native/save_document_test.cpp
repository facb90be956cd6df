/*
 * Checks how a document record turns into the bytes of a save, either as a zip container with the
 * tiles in separate streams or as one plain record stream. The helpers run a record encoder into
 * memory, so that tests can compare whole streams or read the version at their start. The tests
 * share one sample document and cover the container's round trip, the version choice, the return
 * of detached tiles and the refusal of tile lists of the wrong length.
 */
#include "io/native/container/container_document.h"
#include "io/native/container/container_writer.h"
#include "records/doc_file.h"
#include "records/record_writer.h"
#include "io/native/save/save_document.h"
#include "io/native/container/zip_reader.h"
#include "io_native/container_test_support.h"
#include "io_native/zip_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace quoril {
namespace {

using test::Bytes;


Bytes encoded(SaveBody& body) {
  Bytes out;
  ByteVectorSink sink(out);
  // std::get throws if the body holds anything but a record encoder, so this helper is only for
  // record stream bodies.
  auto& encode = std::get<DocumentRecordEncoder>(body.content);
  EXPECT_TRUE(encode(sink));
  return out;
}

Bytes stream_of(VersionedDocFile&& record) {
  SaveBody body = record_stream_body(std::move(record));
  return encoded(body);
}

TEST(SaveDocument, ContainerMovesTheTilesIntoStreams) {
  const Bytes thumbnail = test::bytes_of("png bytes");
  auto body = write_native_container(test::sample_tiled_document(), thumbnail, SaveForm::Container);
  ASSERT_TRUE(body) << body.error();
  const auto archive = *save_body_bytes(std::move(*body));

  const auto entries = read_zip_archive(archive);
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "manifest.bin", "layers/7.tiles",
                                             "masks/7.tiles", "gmasks/3.tiles",
                                             "Thumbnails/thumbnail.png"}));
  const auto manifest = *find_zip_entry(*entries, "manifest.bin");
  const auto decoded = decode_manifest_doc_file(manifest.subspan(8));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->version, 70u);
  EXPECT_EQ(decoded->layers[0].tiles, StoredTileList(2)) << "cells stay, empty";
  EXPECT_EQ(decoded->folder_masks[0].tiles, StoredTileList(2));

  const auto rebuilt = rebuild_container_stream(archive);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  // The expected stream is encoded straight from the document with its tiles in place, so a tile
  // lost or put into the wrong cell on the way through the container shows as a difference.
  DocFile expected = test::sample_tiled_document();
  expected.version = 70;
  Bytes expected_stream = test::bytes_of("MORVINEL");
  ByteVectorSink sink(expected_stream);
  ASSERT_TRUE(encode_manifest_body(expected, sink));
  EXPECT_EQ(rebuilt->stream, expected_stream);

  const auto accepted = test::outside_checkers_accept(archive);
  if (accepted) {
    EXPECT_TRUE(*accepted);
  }
}

TEST(SaveDocument, ClassicFormWritesTheLowestVersion) {
  // Takes the document by value, so the same doc can be cut down step by step between calls. The
  // order matters: the folder masks go first, since while they are present the version stays at
  // 42.
  const auto version_of = [](DocFile doc) {
    auto body = write_native_container(std::move(doc), std::nullopt, SaveForm::RecordStream);
    EXPECT_TRUE(body);
    return load_le32(encoded(*body).data());
  };
  DocFile doc = test::sample_tiled_document();
  EXPECT_EQ(version_of(doc), 42u) << "folder masks need 42";
  doc.folder_masks.clear();
  EXPECT_EQ(version_of(doc), 30u) << "a layer mask holding a tile needs 30";
  doc.masks.clear();
  EXPECT_EQ(version_of(doc), 24u);
}

TEST(SaveDocument, FallbackPutsEveryTileBack) {
  DocFile record = test::sample_tiled_document();
  const Bytes expected = stream_of(convert_to_versioned_record(test::sample_tiled_document()));
  // Takes the tiles out of the record into three streams, for a layer, a mask and a folder mask.
  // The fallback must then give the bytes of a record that never lost them.
  auto streams = detach_container_tile_streams(RecordTileGrids(record).lists());
  ASSERT_EQ(streams.size(), 3u);
  SaveBody body = record_stream_fallback(std::move(record), std::move(streams));
  EXPECT_EQ(encoded(body), expected);
}

TEST(SaveDocument, RefusesTileListsThatDoNotFitTheCanvas) {
  const struct {
    const char* what;
    std::function<void(DocFile&)> damage;
    const char* error;
  } cases[] = {
      {"a layer cell short", [](DocFile& d) { d.layers[0].tiles.pop_back(); },
       "layer \"Sky\" cannot be saved: it holds 1 tiles where the canvas has 2"},
      {"a layer without cells", [](DocFile& d) { d.layers[1].tiles.clear(); },
       "layer \"Empty\" cannot be saved: it holds 0 tiles where the canvas has 2"},
      {"a mask cell over", [](DocFile& d) { d.masks[0].tiles.push_back(std::nullopt); },
       "the mask of layer \"Sky\" cannot be saved: it holds 3 tiles where the canvas has 2"},
  };
  for (const auto& c : cases) {
    for (const SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
      DocFile doc = test::sample_tiled_document();
      c.damage(doc);
      const auto body = write_native_container(std::move(doc), std::nullopt, form);
      ASSERT_FALSE(body) << c.what;
      EXPECT_EQ(body.error(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace quoril
