/*
 * Checks how the native container is written, sized and read as a ZIP archive, using a manifest
 * with a plain text body, since opening looks no further than its stamp and version. Writing goes
 * from tile grids through detach_container_tile_streams to assemble_native_container or
 * stream_native_container. Reading goes through open_native_container and then
 * attach_container_tile_streams, which puts tiles into the grids of an Owners value. Warnings
 * gather in the opened container during both reading steps and are summarised last. A damaged tile
 * stream or unrelated entry becomes a warning, while a bad manifest or a wrong mimetype refuses
 * the archive.
 */
#include "io/native/container/container_layout.h"
#include "io/native/container/container_reader.h"
#include "io/native/container/container_writer.h"
#include "io/native/container/zip_reader.h"
#include "io/native/container/zip_writer.h"
#include "io_native/zip_test_support.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

using test::Bytes;
using test::bytes_of;
using test::make_raw_zip;
using test::RawZipEntry;

// The version is written little-endian right after the 8-byte stamp: 70 becomes 0x46, 0, 0, 0.
Bytes manifest_of_version(std::uint32_t version) {
  Bytes m = bytes_of("MORVINEL");
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
  const Bytes body = bytes_of("record body");
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

Bytes stream_of(std::vector<TileStreamEntry> tiles) { return *encode_tile_stream(tiles); }

std::vector<std::string> entry_names(const Bytes& archive) {
  std::vector<std::string> names;
  const auto entries = read_zip_archive(archive);
  for (const auto& e : entries.value()) names.push_back(e.name);
  return names;
}

// The TileOwner lists point at the grids of the object they were built in. Copying an Owners
// copies those pointers, so the copy's lists() still lead to the first object's grids; use a copy
// for comparing grid members and not for attaching.
struct Owners {
  TileSlotList layer7 = TileSlotList(4);
  TileSlotList layer9 = TileSlotList(4);
  TileSlotList mask7 = TileSlotList(4);
  TileSlotList gmask3 = TileSlotList(4);
  std::vector<TileOwner> layers{{7, &layer7}, {9, &layer9}};
  std::vector<TileOwner> masks{{7, &mask7}};
  std::vector<TileOwner> folder_masks{{3, &gmask3}};
  TileOwnerLists lists() const { return {layers, masks, folder_masks}; }
};

// ---------------------------------------------------------------------------------------
// Writing

TEST(ContainerWriter, WritesEntriesInLayoutOrder) {
  // Layer 7 comes before layer 2 and stays there in the archive: entries keep the order of the
  // streams given and are not sorted by id.
  std::vector<ContainerTileStream> streams{
      {TileFolder::Layers, 7, {{4095, Bytes(100, 1)}}},
      {TileFolder::Layers, 2, {{0, Bytes{1}}, {5, Bytes{2, 3}}}},
      {TileFolder::Masks, 7, {{1, Bytes{4}}}},
      {TileFolder::FolderMasks, 12, {{2, Bytes{5}}}},
  };
  const Bytes manifest = manifest_of_version(70);
  const Bytes thumbnail = bytes_of("\x89PNG not really");
  const auto archive = assemble_native_container(manifest, streams, thumbnail);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(entry_names(*archive),
            (std::vector<std::string>{"mimetype", "manifest.bin", "layers/7.tiles",
                                      "layers/2.tiles", "masks/7.tiles", "gmasks/12.tiles",
                                      "Thumbnails/thumbnail.png"}));
  const auto entries = *read_zip_archive(*archive);
  EXPECT_EQ(entries[0].data, bytes_of("application/x-quoril"));
  EXPECT_EQ(entries[1].data, manifest);
  // A tile stream is a 4-byte tile count, then 8 bytes of slot and length ahead of each tile's
  // data.
  EXPECT_EQ(entries[2].data.size(), 4u + 8u + 100u);
  EXPECT_EQ(entries[6].data, thumbnail);
  // The archive is exactly the planned size: local headers 30, central records 46, end 22.
  std::uint64_t expected = 22;
  // The name counts twice, once in the local header and once in the central record.
  for (const auto& e : entries) expected += 30 + 46 + 2 * e.name.size() + e.data.size();
  EXPECT_EQ(archive->size(), expected);

  const auto accepted = test::outside_checkers_accept(*archive);
  if (accepted) {
    EXPECT_TRUE(*accepted);
  }
}

TEST(ContainerWriter, StreamedArchiveIsTheAssembledOneByteForByte) {
  std::vector<ContainerTileStream> streams{
      {TileFolder::Layers, 7, {{3, Bytes(70'000, 9)}, {4095, Bytes{1, 2}}}},
      {TileFolder::Masks, 7, {{1, Bytes{4}}}},
  };
  const Bytes manifest = manifest_of_version(70);
  const Bytes thumbnail = bytes_of("png");
  // The builder's form of the same entries, each stream encoded whole first.
  StoredZipBuilder builder;
  append_stored_zip_entry(builder, "mimetype", bytes_of("application/x-quoril"));
  append_stored_zip_entry(builder, "manifest.bin", manifest);
  append_stored_zip_entry(builder, "layers/7.tiles", stream_of(streams[0].tiles));
  append_stored_zip_entry(builder, "masks/7.tiles", stream_of(streams[1].tiles));
  append_stored_zip_entry(builder, "Thumbnails/thumbnail.png", thumbnail);
  const Bytes built = finish_zip_archive(std::move(builder));

  EXPECT_EQ(assemble_native_container(manifest, streams, thumbnail).value(), built);
  Bytes streamed;
  ByteVectorSink sink(streamed);
  // Must run after the builder and the assembled form, which both need the tiles: with the last
  // argument true, this call empties the streams.
  ASSERT_TRUE(stream_native_container(sink, manifest, streams, thumbnail, true));
  EXPECT_EQ(streamed, built);
  // Written streams gave their tiles up.
  EXPECT_TRUE(streams[0].tiles.empty());
  EXPECT_TRUE(streams[1].tiles.empty());
}

TEST(ContainerWriter, DocumentWithoutTilesHasTwoEntries) {
  const auto archive = assemble_native_container(manifest_of_version(70), {}, std::nullopt);
  ASSERT_TRUE(archive);
  EXPECT_EQ(entry_names(*archive), (std::vector<std::string>{"mimetype", "manifest.bin"}));
  // "mimetype" is the first entry and stored, so the file starts with its local header.
  EXPECT_EQ(Bytes(archive->begin() + 30, archive->begin() + 38), bytes_of("mimetype"));
  // Offset 38 is the 30-byte local header plus the 8-byte name; the value is 20 bytes, so it ends
  // at 58.
  EXPECT_EQ(Bytes(archive->begin() + 38, archive->begin() + 58),
            bytes_of("application/x-quoril"));
}

TEST(ContainerWriter, DetachedTilesGoBackToTheirGrids) {
  Owners owners;
  // Slot 3 is filled before slot 0, yet the detached stream lists slot 0 first, because tiles are
  // ordered by slot.
  owners.layer9[3] = Bytes{1};
  owners.layer9[0] = Bytes{2};
  owners.mask7[1] = Bytes{3};
  owners.gmask3[2] = Bytes{4};
  const Owners before = owners;

  auto streams = detach_container_tile_streams(owners.lists());
  ASSERT_EQ(streams.size(), 3u) << "grids without tiles get no stream";
  EXPECT_EQ(streams[0].folder, TileFolder::Layers);
  EXPECT_EQ(streams[0].owner_id, 9u);
  EXPECT_EQ(streams[0].tiles[0].slot, 0u);
  EXPECT_EQ(streams[1].folder, TileFolder::Masks);
  EXPECT_EQ(streams[2].folder, TileFolder::FolderMasks);
  EXPECT_FALSE(owners.layer9[3]);

  restore_container_tile_streams(std::move(streams), owners.lists());
  EXPECT_EQ(owners.layer9, before.layer9);
  EXPECT_EQ(owners.mask7, before.mask7);
  EXPECT_EQ(owners.gmask3, before.gmask3);
}

TEST(ContainerWriterDeathTest, StreamsMustComeFromTheseLists) {
  Owners owners;
  // The lists hold a mask for layer 7 and none for 8. Tiles without a grid to return to would be
  // lost, so the call ends the process instead of returning an error.
  std::vector<ContainerTileStream> stray{{TileFolder::Masks, 8, {{0, Bytes{1}}}, 0}};
  EXPECT_DEATH(restore_container_tile_streams(std::move(stray), owners.lists()),
               "native mask stream came from this exact manifest");
}

TEST(ContainerSizePlan, AppliesTheZip32Ceilings) {
  // Without streams: 58 (mimetype) + 42 + manifest, 112 bytes of directory, 22 of end.
  constexpr std::uint64_t kFixed = 58 + 42 + 112 + 22;
  const std::uint64_t largest = 4'294'967'295 - kFixed;
  const auto at_ceiling = plan_container_size(largest, {}, std::nullopt);
  ASSERT_TRUE(at_ceiling);
  EXPECT_EQ(at_ceiling->total_size, 4'294'967'295u);
  EXPECT_EQ(at_ceiling->entry_count, 2u);
  EXPECT_EQ(plan_container_size(largest + 1, {}, std::nullopt).error(),
            "native container would be 4294967296 bytes, past the 4 GiB ZIP32 ceiling");

  // Each planned entry is a name length and a data size. The mimetype and manifest count too:
  // 65,533 + 2 = 65,535, the highest value of the 16-bit entry count.
  const std::vector<PlannedEntry> streams(65'533, PlannedEntry{14, 12});
  EXPECT_EQ(plan_container_size(10, streams, std::nullopt)->entry_count, 65'535u);
  EXPECT_EQ(plan_container_size(10, streams, 5).error(),
            "native container would hold 65536 entries, past the 65535 ZIP32 ceiling");
  const std::vector<PlannedEntry> more(65'534, PlannedEntry{14, 12});
  EXPECT_EQ(plan_container_size(10, more, std::nullopt).error(),
            "native container would hold 65536 entries, past the 65535 ZIP32 ceiling");

  // Adding 58 + 42 gives 2^64, which would wrap to 0 and look like a tiny archive, so overflow
  // must be caught before the ceiling is compared.
  EXPECT_EQ(plan_container_size(UINT64_MAX - 99, {}, std::nullopt).error(),
            "native container size overflowed");
  // The local part reaches UINT64_MAX - 150 + 130 and still fits. The directory needs the name
  // plus 112 + 46 and goes past the range by 8, so it is the one reported.
  const std::vector<PlannedEntry> long_name{{UINT64_MAX - 150, 0}};
  EXPECT_EQ(plan_container_size(0, long_name, std::nullopt).error(),
            "native central directory size overflowed");
}

// ---------------------------------------------------------------------------------------
// Reading

RawZipEntry mimetype_entry() { return {.name = "mimetype", .data = bytes_of("application/x-quoril")}; }
RawZipEntry manifest_entry(std::uint32_t version = 70) {
  return {.name = "manifest.bin", .data = manifest_of_version(version)};
}

// Opens the container, attaches its streams and returns every warning, summary included.
std::vector<std::string> read_warnings(const Bytes& archive, Owners& owners) {
  auto opened = open_native_container(archive);
  EXPECT_TRUE(opened) << opened.error();
  if (!opened) return {};
  // Attaching adds its own warnings to `opened`, so the summary has to come after it.
  attach_container_tile_streams(*opened, owners.lists());
  return summarize_damage_warnings(std::move(opened->warnings));
}

TEST(ContainerReader, RoundTripsWrittenContainers) {
  std::vector<ContainerTileStream> streams{
      {TileFolder::Layers, 9, {{3, Bytes{1, 2}}}},
      {TileFolder::Masks, 7, {{0, Bytes{3}}}},
      {TileFolder::FolderMasks, 3, {{1, Bytes{4}}}},
  };
  const auto archive =
      assemble_native_container(manifest_of_version(70), streams, bytes_of("png"));
  ASSERT_TRUE(archive);
  auto opened = open_native_container(*archive);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->manifest_version, 70u);
  const Bytes manifest = manifest_of_version(70);
  // manifest_record() leaves out the 8-byte stamp and starts at the version.
  EXPECT_EQ(Bytes(opened->manifest_record().begin(), opened->manifest_record().end()),
            Bytes(manifest.begin() + 8, manifest.end()));
  Owners owners;
  attach_container_tile_streams(*opened, owners.lists());
  EXPECT_TRUE(summarize_damage_warnings(std::move(opened->warnings)).empty());
  EXPECT_EQ(owners.layer9[3], (Bytes{1, 2}));
  EXPECT_EQ(owners.mask7[0], (Bytes{3}));
  EXPECT_EQ(owners.gmask3[1], (Bytes{4}));
  EXPECT_FALSE(owners.layer7[0]);
}

TEST(ContainerReader, AttachesTileStreamsByName) {
  Owners owners;
  const Bytes one_tile = stream_of({{2, Bytes{7}}});
  // "007" reads as id 7. The grids have slots 0 to 3, so slot 4 is refused after slot 3 was
  // stored. The cut stream is 12 of 13 bytes: its count and tile head are whole and the tile's one
  // byte is missing, and layer 7 keeps the tile from the earlier entry. Owners has no layer 8, no
  // mask for layer 9 and no folder mask 7.
  const auto warnings = read_warnings(
      make_raw_zip({
          mimetype_entry(),
          manifest_entry(),
          {.name = "layers/007.tiles", .data = one_tile},
          {.name = "layers/-7.tiles", .data = stream_of({{0, Bytes{1}}})},
          {.name = "layers/9.tiles", .data = stream_of({{1, Bytes{1}}, {1, Bytes{2}}})},
          {.name = "layers/9.tiles", .data = stream_of({{3, Bytes{3}}, {4, Bytes{4}}})},
          {.name = "layers/8.tiles", .data = one_tile},
          {.name = "masks/9.tiles", .data = one_tile},
          {.name = "gmasks/7.tiles", .data = one_tile},
          {.name = "layers/7.tiles", .data = Bytes(one_tile.begin(), one_tile.end() - 1)},
          {.name = "masks/7.tiles", .data = stream_of({{0, Bytes{9}}})},
      }),
      owners);
  EXPECT_EQ(owners.layer7[2], (Bytes{7}));
  EXPECT_FALSE(owners.layer7[0]) << "a minus sign makes the entry an ignored one";
  EXPECT_EQ(owners.layer9[1], (Bytes{2})) << "the later tile for a slot wins";
  EXPECT_EQ(owners.layer9[3], (Bytes{3})) << "the tiles before an out-of-range slot stay";
  EXPECT_EQ(owners.mask7[0], (Bytes{9}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "layers/9.tiles: tile slot 4 is out of range",
                          "layers/8.tiles: no such layer",
                          "masks/9.tiles: no such layer mask",
                          "gmasks/7.tiles: no such folder mask",
                          "layers/7.tiles: tile stream truncated in a tile",
                      }));
}

TEST(ContainerReader, DamagedStreamsAndEntriesBecomeWarnings) {
  Owners owners;
  Bytes trailing = stream_of({{0, Bytes{1}}});
  trailing.push_back(0);
  Bytes too_many(4, 0);
  too_many[0] = 0x01;
  too_many[1] = 0x10;  // 4,097
  const Bytes garbage(1000, 0xAB);
  // `big` holds 1,000 stored bytes, and its budget is 1,000 + 67,108,864 = 67,109,864, so the size
  // it declares is one byte over. Method 8 is deflate; method 1 is refused by number.
  const auto warnings = read_warnings(
      make_raw_zip({
          manifest_entry(),
          {.name = "layers/7.tiles", .data = stream_of({{0, Bytes{1}}}), .crc = 5},
          {.name = "layers/9.tiles", .data = trailing},
          {.name = "masks/7.tiles", .data = too_many},
          {.name = "big", .data = garbage, .method = 8, .uncompressed = 1000 + 67'108'865},
          {.name = "odd", .data = garbage, .method = 1},
      }),
      owners);
  // Archive faults come first, then the missing mimetype, then faults found on attaching, so
  // layers/9.tiles follows `odd` although it stands earlier in the archive.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "layers/7.tiles: fails its checksum",
                "big: declares 67109865 extracted bytes, per-entry extraction budget is 67109864",
                "odd: unsupported method 1",
                "mimetype: missing or damaged; the document was identified by its manifest "
                "instead",
                "layers/9.tiles: tile stream carries trailing bytes",
                "masks/7.tiles: tile stream declares 4097 tiles",
            }));
  // A stream that fails its checksum is not attached, even though its tile would decode.
  EXPECT_FALSE(owners.layer7[0]);
}

TEST(ContainerReader, KeepsSixteenWarningsAndCountsTheRest) {
  // 16 is the highest count shown in full, 17 gives the singular wording and 20 the plural. Above
  // 16 the list is 17 long: sixteen warnings and the summary.
  for (const int damaged : {16, 17, 20}) {
    std::vector<RawZipEntry> entries{mimetype_entry(), manifest_entry()};
    for (int i = 0; i < damaged; ++i)
      entries.push_back({.name = "junk" + std::to_string(i), .data = bytes_of("x"), .crc = 0});
    Owners owners;
    const auto warnings = read_warnings(make_raw_zip(entries), owners);
    const std::size_t kept = std::min(damaged, 16);
    ASSERT_EQ(warnings.size(), kept + (damaged > 16 ? 1 : 0)) << damaged;
    EXPECT_EQ(warnings[0], "junk0: fails its checksum");
    EXPECT_EQ(warnings[15], "junk15: fails its checksum");
    if (damaged == 17) {
      EXPECT_EQ(warnings[16], "1 additional native container damage warning omitted");
    }
    if (damaged == 20) {
      EXPECT_EQ(warnings[16], "4 additional native container damage warnings omitted");
    }
  }
}

TEST(ContainerReader, RefusesWhatIsNotADocument) {
  // A stamp with nothing after it is refused as not being a Quoril stream; with something after it
  // but no full 4-byte version, the manifest is called truncated.
  Bytes bare_stamp = bytes_of("MORVINEL");
  Bytes short_version = bytes_of("MORVINEL\x46\x00");
  // `.total = 2` makes the end record claim an entry that is not there. An archive with no entries
  // is a readable ZIP, so its refusal is about the manifest. A wrong mimetype refuses the
  // document, whereas a missing one is a warning as long as the manifest opens.
  const struct {
    const char* what;
    Bytes archive;
    std::string error;
  } cases[] = {
      {"too short", Bytes(10, 0), "not a readable Quoril container: not a ZIP archive (too short)"},
      {"no end record", Bytes(100, 1),
       "not a readable Quoril container: not a ZIP archive (no end record)"},
      {"missing record", make_raw_zip({manifest_entry()}, {.total = 2}),
       "not a readable Quoril container: corrupt ZIP central directory"},
      {"no entries", make_raw_zip({}),
       "the document's manifest is missing or damaged beyond reading"},
      {"damaged manifest",
       make_raw_zip({mimetype_entry(), {.name = "manifest.bin", .data = bytes_of("MORVINEL1234"), .crc = 1}}),
       "the document's manifest is missing or damaged beyond reading"},
      {"wrong mimetype",
       make_raw_zip({{.name = "mimetype", .data = bytes_of("application/zip")}, manifest_entry()}),
       "not a Quoril document (wrong container mimetype)"},
      {"bare stamp", make_raw_zip({{.name = "manifest.bin", .data = bare_stamp}}),
       "the document's manifest is not a Quoril stream"},
      {"other stamp", make_raw_zip({{.name = "manifest.bin", .data = bytes_of("MORVINEX1234")}}),
       "the document's manifest is not a Quoril stream"},
      {"truncated", make_raw_zip({{.name = "manifest.bin", .data = short_version}}),
       "the document's manifest is truncated"},
      {"version 41", make_raw_zip({mimetype_entry(), manifest_entry(41)}),
       "unsupported file version 41"},
      {"version 71", make_raw_zip({mimetype_entry(), manifest_entry(71)}),
       "unsupported file version 71"},
  };
  for (const auto& c : cases) {
    const auto r = open_native_container(c.archive);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // 42 and 70 are the ends of the accepted range; 41 and 71 above are the nearest versions outside
  // it.
  for (const std::uint32_t version : {42u, 45u, 70u}) {
    const auto r = open_native_container(make_raw_zip({mimetype_entry(), manifest_entry(version)}));
    ASSERT_TRUE(r) << version;
    EXPECT_EQ(r->manifest_version, version);
  }
}

}  // namespace
}  // namespace quoril
