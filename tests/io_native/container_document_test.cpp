/*
 * Takes whole documents through the native container and back, and checks that content survives,
 * damage is reported and refusals carry the right message. The shared path is stamped_record,
 * which serialises a DocFile, then container_of, which detaches the tiles and packs record, tile
 * streams and optional side entries into an archive, then rebuild_container_stream or
 * decode_document_from_bytes, which opens it. Damage is made by editing bytes at known offsets of
 * a sound archive or entry. The side entries for drawing aids and kerning follow a softer rule
 * than the manifest: a bad one costs its own settings and one warning, while the document still
 * opens.
 */
#include "io/native/container/container_document.h"
#include "io/native/container/container_writer.h"
#include "io/native/container/drawing_aids_entry.h"
#include "io/native/container/text_kerning_entry.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/save/save_document.h"
#include "records/doc_file.h"
#include "records/record_writer.h"
#include "io/native/container/zip_layout.h"
#include "io_native/container_test_support.h"
#include "io_native/stream_fixtures.h"
#include "io_native/zip_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <optional>
#include <string>
#include <vector>

namespace quoril {
namespace {

using test::Bytes;

DocFile sample_document() { return test::sample_tiled_document(); }

// The stamp goes into `out` first and the sink appends behind it, so the result is the stamp
// followed directly by the record in the layout asked for.
Bytes stamped_record(const DocFile& doc, std::uint32_t layout) {
  Bytes out = test::bytes_of("MORVINEL");
  ByteVectorSink sink(out);
  RecordWriter w(sink);
  doc_file_io(w, doc, layout);
  return out;
}

// A container as the writer makes it, from a record whose manifest has `layout`.
Bytes container_of(DocFile doc, std::uint32_t layout, std::optional<Bytes> aids = std::nullopt,
                   std::optional<Bytes> kerning = std::nullopt) {
  // `doc` is a by-value copy, so the pointers taken here lead into the copy, and detaching its
  // tiles leaves the caller's document whole.
  std::vector<TileOwner> layers, masks, folder_masks;
  for (auto& l : doc.layers) layers.push_back({l.id, &l.tiles});
  for (auto& m : doc.masks) masks.push_back({m.layer_id, &m.tiles});
  for (auto& m : doc.folder_masks) folder_masks.push_back({m.layer_id, &m.tiles});
  // Detaching comes before the record is written: it moves the tiles out of the grids, so the
  // manifest carries empty slots and the pixels travel in the tile streams alone.
  const auto streams = detach_container_tile_streams({layers, masks, folder_masks});
  doc.version = layout;
  const auto span_of = [](const std::optional<Bytes>& b) {
    return b ? std::optional<std::span<const std::uint8_t>>(*b) : std::nullopt;
  };
  return *assemble_native_container(stamped_record(doc, layout), streams, std::nullopt, span_of(aids),
                                    span_of(kerning));
}

TEST(ContainerDocument, RebuildsTheVersion70Stream) {
  for (const std::uint32_t layout : {42u, 45u, 63u, 70u}) {
    DocFile expected = sample_document();
    expected.version = 70;
    if (layout < 61) {  // no stored artboards: the set a new document starts with
      expected.advanced.deliverables.show_outlines = true;
      expected.advanced.deliverables.next_id = 1;
    }
    const auto rebuilt = rebuild_container_stream(container_of(sample_document(), layout));
    ASSERT_TRUE(rebuilt) << layout << ": " << rebuilt.error();
    EXPECT_TRUE(rebuilt->warnings.empty());
    // Byte equality covers the tiles as well, since `expected` still holds its own while the
    // container carried them in separate entries.
    EXPECT_EQ(rebuilt->stream, stamped_record(expected, 70)) << layout;
  }
}

TEST(ContainerDocument, OlderManifestsOpenLikeTheirStreams) {
  // 59 and 60 sit just below 61, the first layout with artboards, so the artboard defaults have to
  // come from the reader.
  for (const std::uint32_t version : {42u, 45u, 59u, 60u}) {
    const auto stream = testing::stream_bytes(sample_document(), version);
    auto from_stream = decode_document_from_bytes(stream, stream.size());
    ASSERT_TRUE(from_stream) << version << ": " << from_stream.error().display();

    const Bytes zip = container_of(sample_document(), version);
    auto from_zip = decode_document_from_bytes(zip, zip.size());
    ASSERT_TRUE(from_zip) << version << ": " << from_zip.error().display();

    const Deliverables& d = from_zip->record.advanced.deliverables;
    EXPECT_TRUE(d.show_outlines) << version;
    EXPECT_EQ(d.next_id, 1u) << version;
    EXPECT_EQ(testing::document_fingerprint(*from_zip), testing::document_fingerprint(*from_stream))
        << version;
  }
}

TEST(ContainerDocument, ArtboardRulesRefuseStreamsAndManifestsAlike) {
  // Each case starts from settings that pass: artboard 1, export set 2 that refers to it, and
  // next_id 3 above both ids. `change` then makes a single edit, so the message can be traced to
  // it.
  const auto with = [](auto change) {
    DocFile doc = sample_document();
    Deliverables& d = doc.advanced.deliverables;
    d.artboards = {{1, "Cover", {0, 0, 512, 256}}};
    d.sets = {{2, "Cover at 2x", std::uint64_t{1}, 0, 2.0f}};
    d.active = 1;
    d.next_id = 3;
    change(d);
    return doc;
  };
  const std::string rect =
      "Artboards must have positive dimensions and fit inside the document canvas. For more "
      "space, enlarge the canvas with Canvas Size in the command palette.";
  struct Case {
    DocFile doc;
    std::string text;
  };
  // NaN compares false with every number, so a plain `<= 0` test would let it pass; it must be
  // refused like the zero. 257 is one past the artboard limit, 100 is above the top scale of 8,
  // and no artboard has id 7. An empty text marks the document that must open.
  const std::vector<Case> cases = {
      {with([](Deliverables&) {}), ""},
      {with([](Deliverables& d) { d.artboards[0].rect[2] = 0; }), rect},
      {with([](Deliverables& d) { d.artboards[0].rect[3] = NAN; }), rect},
      {with([](Deliverables& d) { d.artboards.resize(257); }),
       "A document supports at most 256 artboards and 256 export sets."},
      {with([](Deliverables& d) { d.sets[0].scale = 100; }),
       "Export scale must be between 0.1 and 8."},
      {with([](Deliverables& d) { d.active = 7; }), "The active artboard no longer exists."},
  };
  // 61 is the first layout that stores artboards and 70 the newest one accepted, so the rules are
  // tried at both ends.
  for (const std::uint32_t version : {61u, 70u}) {
    for (const Case& c : cases) {
      const auto stream = testing::stream_bytes(c.doc, version);
      auto from_stream = decode_document_from_bytes(stream, stream.size());
      const Bytes zip = container_of(c.doc, version);
      auto from_zip = decode_document_from_bytes(zip, zip.size());
      if (c.text.empty()) {
        EXPECT_TRUE(from_stream) << version << ": " << from_stream.error().display();
        EXPECT_TRUE(from_zip) << version << ": " << from_zip.error().display();
        continue;
      }
      ASSERT_FALSE(from_stream) << version << ": " << c.text;
      ASSERT_FALSE(from_zip) << version << ": " << c.text;
      EXPECT_EQ(from_stream.error().text, c.text) << version;
      EXPECT_EQ(from_zip.error().text, c.text) << version;
    }
  }
}

TEST(ContainerDocument, ManifestDecodeFailuresAreMessages) {
  Bytes manifest = stamped_record(sample_document(), 70);
  // A spare byte after a complete record: stamp and version still pass, and the refusal comes from
  // decoding, which expects the record to fill the manifest.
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
  // The ZIP end record is 22 bytes when it has no comment and holds the directory's offset at byte
  // 16, which is 6 bytes before the end of the archive.
  const std::size_t central = load_le32(damaged.data() + damaged.size() - 6);
  std::size_t p = central;
  // A central record is 46 bytes plus its name, whose length is at offset 28; these records have
  // no extra field or comment to add. Skipping "mimetype" (54) and "manifest.bin" (58) moves 112
  // bytes on, to the third record.
  for (int i = 0; i < 2; ++i) p += 46 + load_le16(damaged.data() + p + 28);
  // Offset 16 is the stored CRC. XOR with 0xFF changes the byte whatever it was, and the local
  // header and the data stay as written.
  damaged[p + 16] ^= 0xFF;
  const auto rebuilt = rebuild_container_stream(damaged);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(rebuilt->warnings, std::vector<std::string>{"layers/7.tiles: fails its checksum"});
  DocFile expected = sample_document();
  // The grid keeps its two slots and both are empty, so the rebuilt record has the same shape with
  // the pixels gone.
  expected.layers[0].tiles = {std::nullopt, std::nullopt};  // its pixels are missing
  EXPECT_EQ(rebuilt->stream, stamped_record(expected, 70));
}

// Refused vector metadata ends the read with the check's own message, ahead of any damage found
// in the tile streams; a manifest older than the data's version is not checked for it.
TEST(ContainerDocument, RefusedVectorMetadataEndsTheReadBeforeTheTiles) {
  struct Case {
    const char* what;
    void (*spoil)(DocFile&);
    const char* message;
  };
  const Case cases[] = {
      {"text layout", [](DocFile& d) { d.text_layouts.push_back(GraphicTextLayoutData{.obj_id = 1, .kind = 7}); },
       "unsupported vector text layout"},
      {"artboard", [](DocFile& d) { d.advanced.deliverables.artboards.push_back(Artboard{.id = 0, .name = "A"}); },
       "Invalid artboard or export-set identity/name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocFile doc = sample_document();
    c.spoil(doc);
    Bytes archive = container_of(doc, 70);
    const std::size_t central = load_le32(archive.data() + archive.size() - 6);
    std::size_t p = central;
    for (int i = 0; i < 2; ++i) p += 46 + load_le16(archive.data() + p + 28);
    archive[p + 16] ^= 0xFF;  // a damaged tile stream as well
    const auto rebuilt = rebuild_container_stream(archive);
    ASSERT_FALSE(rebuilt);
    EXPECT_NE(rebuilt.error().find(c.message), std::string::npos) << rebuilt.error();
  }
  // Version 59 does not store text layouts: its manifest never carries one to refuse.
  DocFile old = sample_document();
  old.text_layouts.push_back(GraphicTextLayoutData{.obj_id = 1, .kind = 7});
  EXPECT_TRUE(rebuild_container_stream(container_of(old, 59)));
}

// Mode 4 is accepted where 5 is refused, and 3 points is the most allowed. The middle vanishing
// point has its flag off, and equality after reading back requires that it still keeps its place
// in the list.
DrawingAidsSetup sample_aids() {
  DrawingAidsSetup s;
  s.symmetry_on = true;
  s.symmetry_mode = 4;
  s.symmetry_centre = {12.5f, 40};
  s.symmetry_angle = 0.75f;
  s.symmetry_segments = 7;
  s.symmetry_option = true;
  s.symmetry_visible = false;
  s.vanishing_points = {VanishingPoint{true, -30, 8}, VanishingPoint{false, 0, 0}, VanishingPoint{true, 900, 5}};
  s.eye_level = 33;
  s.perspective_points = 3;
  s.perspective_snap = false;
  return s;
}

TEST(ContainerDocument, SymmetryAndPerspectiveTravelInTheirOwnEntry) {
  const DrawingAidsSetup aids = sample_aids();
  const Bytes zip = container_of(sample_document(), 70, encode_drawing_aids(aids));
  auto loaded = decode_document_from_bytes(zip, zip.size());
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_TRUE(loaded->drawing_aids);
  EXPECT_EQ(*loaded->drawing_aids, aids);
  EXPECT_TRUE(loaded->warnings.empty());

  // Without the entry (every earlier file) the aids start fresh; a later version's longer
  // entry gives the fields this one knows.
  const Bytes plain = container_of(sample_document(), 70);
  // Absent is an empty optional, not a set of default values, so a caller can tell the two apart.
  EXPECT_FALSE(decode_document_from_bytes(plain, plain.size())->drawing_aids);
  Bytes later = encode_drawing_aids(aids);
  // Byte 4 is the low byte of the version. The three bytes appended next lie past the known fields
  // and must be skipped.
  later[4] = 2;
  later.insert(later.end(), {1, 2, 3});
  EXPECT_EQ(decode_drawing_aids(later).value(), aids);
}

// A document saved as a single record stream (a container past the ZIP32 ceilings) keeps its
// symmetry, perspective and kerning settings in the block after the record: the record
// before it is the plain stream an older build reads and stops at, and a damaged block is a
// warning while the document still opens.
TEST(ContainerDocument, TheRecordStreamFallbackKeepsTheAidsAndKerningAfterTheRecord) {
  const DrawingAidsSetup aids = sample_aids();
  const auto saved = [&](bool with_extras) {
    DocFile record = sample_document();
    if (with_extras) record.text_kerning_off = {5, 9};
    // The streams are taken while `record` is still whole; then the emptied record and its streams
    // are handed over together.
    auto streams = detach_container_tile_streams(RecordTileGrids(record).lists());
    return save_body_bytes(record_stream_fallback(std::move(record), std::move(streams),
                                                  with_extras ? std::optional(encode_drawing_aids(aids)) : std::nullopt))
        .value();
  };
  const Bytes plain = saved(false), carried = saved(true);
  // Comes before the comparison, which reads plain.size() bytes from `carried` and would run past
  // its end if that were shorter.
  ASSERT_GT(carried.size(), plain.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), carried.begin())) << "the record comes first, unchanged";

  auto loaded = decode_document_from_bytes(carried, carried.size());
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_TRUE(loaded->drawing_aids);
  EXPECT_EQ(*loaded->drawing_aids, aids);
  EXPECT_EQ(loaded->record.text_kerning_off, (std::vector<std::uint64_t>{5, 9}));
  EXPECT_TRUE(loaded->warnings.empty());
  // The file reader finds the block from the file's end.
  char folder[] = "/tmp/quoril-extras-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so `folder` has to be a writable array
  // and not a pointer to a literal.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path path = std::filesystem::path(folder) / "big.quoril";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(carried.data(), 1, carried.size(), f);
    // Closing flushes the buffered bytes; decode_document_at_path opens the file by name and could
    // otherwise miss some of them.
    std::fclose(f);
  }
  auto from_file = decode_document_at_path(path);
  ASSERT_TRUE(from_file) << from_file.error().display();
  EXPECT_EQ(from_file->drawing_aids, std::optional(aids));
  EXPECT_EQ(from_file->record.text_kerning_off, (std::vector<std::uint64_t>{5, 9}));
  std::filesystem::remove_all(folder);

  auto bare = decode_document_from_bytes(plain, plain.size());
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->drawing_aids) << "a stream without the block opens as before";
  EXPECT_TRUE(bare->record.text_kerning_off.empty());

  Bytes damaged = carried;
  // The block starts at plain.size(), so this flips one bit in its seventh byte and leaves the
  // record untouched.
  damaged[plain.size() + 6] ^= 0x40;
  auto opened = decode_document_from_bytes(damaged, damaged.size());
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_FALSE(opened->drawing_aids);
  EXPECT_EQ(opened->warnings.size(), 1u);
}

TEST(ContainerDocument, ADamagedAidsEntryIsOneWarningAndTheDocumentStillOpens) {
  const Bytes good = encode_drawing_aids(sample_aids());
  // Overwrites bytes in place, so the entry keeps its length and the case tests the value at that
  // offset. The new bytes must fit inside `good`.
  const auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  const float nan = std::nanf("");
  std::uint8_t nan_bytes[4];
  std::memcpy(nan_bytes, &nan, 4);
  // The version is at offset 4, a flag at 6, the mode at 7, a float at 8, the segment count at 20
  // and the points in use at 57. Numbers are little-endian, so {25, 0, 0, 0} is 25; 1 and 25 lie
  // just outside the range of 2 to 24.
  const struct {
    Bytes entry;
    std::string reason;
  } cases[] = {
      {Bytes(good.begin(), good.begin() + 20), "too short"},
      {with(0, {'A', 'I', 'D', 'Z'}), "not a drawing aids entry"},
      {with(4, {0, 0}), "version 0 is not known"},
      {with(6, {2}), "a flag byte is 2 (not 0 or 1)"},
      {with(7, {5}), "symmetry mode 5 is out of range"},
      {with(20, {1, 0, 0, 0}), "symmetry segment count 1 is outside 2 to 24"},
      {with(20, {25, 0, 0, 0}), "symmetry segment count 25 is outside 2 to 24"},
      {with(57, {4}), "4 vanishing points in use (at most 3)"},
      {with(8, {nan_bytes[0], nan_bytes[1], nan_bytes[2], nan_bytes[3]}),
       "a position or angle is not a finite number"},
  };
  for (const auto& c : cases) {
    // The decoder returns the bare reason; the loader puts the entry's name before it and the
    // consequence after it, as in "aids.bin: too short; symmetry and perspective start at their
    // defaults".
    EXPECT_EQ(decode_drawing_aids(c.entry).error(), c.reason);
    const Bytes zip = container_of(sample_document(), 70, c.entry);
    auto loaded = decode_document_from_bytes(zip, zip.size());
    ASSERT_TRUE(loaded) << c.reason;
    EXPECT_FALSE(loaded->drawing_aids) << c.reason;
    EXPECT_EQ(loaded->warnings,
              std::vector<std::string>{"aids.bin: " + c.reason + "; symmetry and perspective start at their defaults"});
  }
}

// The kerning entry is read when present; a damaged one is one warning and every text object
// keeps the font's kerning, never a refused document.
TEST(ContainerDocument, TheKerningEntryOpensWhenSoundAndIsIgnoredWithAWarningWhenDamaged) {
  // The second id is 4,294,967,297, which would come back as 1 if ids were cut to 32 bits. The
  // entry has 4 bytes of mark, 2 of version, 4 of count and 2 * 8 of ids: 26 bytes.
  const Bytes good = encode_text_kerning(std::vector<std::uint64_t>{22, 0x1'0000'0001});
  const Bytes zip = container_of(sample_document(), 70, std::nullopt, good);
  auto loaded = decode_document_from_bytes(zip, zip.size());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->record.text_kerning_off, (std::vector<std::uint64_t>{22, 0x1'0000'0001}));
  EXPECT_TRUE(loaded->warnings.empty());
  // The focal circles follow the ids (version 2), the colour mixing the circles (version 3),
  // a mark a circle for the cones the mixing (version 4); a later version's appended fields
  // are left unread, and a reader that knows only the ids stops before the circles.
  const std::vector<GradientFocalRadiusData> circles{{22, 1, 0.5f}, {7, 0, 0.125f}};
  // The version written follows the newest field in use: circles give 2, mixing 3, cone marks 4,
  // fills 5, set layers 6 and the strength mark 12. Fields before the newest are written even when
  // empty, because a reader finds each one by walking past those ahead of it.
  EXPECT_EQ(encode_text_kerning(std::vector<std::uint64_t>{22, 0x1'0000'0001}, circles)[4], 2);
  Bytes later = encode_text_kerning(std::vector<std::uint64_t>{22, 0x1'0000'0001}, circles, 1);
  EXPECT_EQ(later[4], 3);
  const Bytes mixing_only = encode_text_kerning({}, {}, 1);
  const std::vector<GradientFocalRadiusData> cones{{22, 1, 0.5f, true}, {7, 0, 0.0f, false}};
  // 18 bytes up to the end of the one id, 4 of circle count, 2 * 16 of circles, 1 of mixing and 2
  // cone marks make 57. Mixing is written as 0 because the marks follow it.
  const Bytes coned = encode_text_kerning(std::vector<std::uint64_t>{22}, cones);
  EXPECT_EQ(coned[4], 4);
  ASSERT_TRUE(decode_text_kerning(coned)) << decode_text_kerning(coned).error();
  EXPECT_EQ(decode_text_kerning(coned)->focal_radii, cones);
  EXPECT_EQ(decode_text_kerning(coned)->color_mixing, 0);
  // Version 5 appends the folders' Fill below 1.
  const std::vector<std::pair<std::uint64_t, float>> fills{{3, 0.5f}, {9, 0.0f}};
  const Bytes filled = encode_text_kerning({}, {}, 0, fills);
  EXPECT_EQ(filled[4], 5);
  ASSERT_TRUE(decode_text_kerning(filled)) << decode_text_kerning(filled).error();
  EXPECT_EQ(decode_text_kerning(filled)->folder_fills, fills);
  // `later` is still version 3 here, before its version byte is changed below, so it has no fills
  // to give.
  EXPECT_TRUE(decode_text_kerning(later)->folder_fills.empty());
  Bytes unknown_fill = filled;
  const float two = 2.0f;
  std::memcpy(unknown_fill.data() + unknown_fill.size() - 4, &two, 4);
  // Version 6 appends the layers export sets take beside their objects.
  const std::vector<ExportSetLayers> set_layers{{4, {11, 12}}, {6, {13}}};
  // The empty ids, circles, mixing and fills take 19 bytes, so the set count is at 19, set 4's id
  // at 23 and its layer count at 31; the whole entry is 71 bytes.
  const Bytes sets = encode_text_kerning({}, {}, 0, {}, set_layers);
  EXPECT_EQ(sets[4], 6);
  ASSERT_TRUE(decode_text_kerning(sets)) << decode_text_kerning(sets).error();
  EXPECT_EQ(decode_text_kerning(sets)->export_set_layers, set_layers);
  EXPECT_TRUE(decode_text_kerning(filled)->export_set_layers.empty());
  const auto with_sets = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes b = sets;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  // A later version's fields after every known one: no cone marks, no fills, no sets, no
  // knockouts, a bottom layer that is the Background, no linear modes' mark, no glow shapes.
  later[4] = 11;
  // Two cone marks for the two circles and two zero counts of 4 bytes for fills and sets use ten
  // of the twenty zeros; the other ten cover the fields after them. `later` grows from 63 to 86
  // bytes, and the 9s must stay unread.
  later.insert(later.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9});
  const auto lists = decode_text_kerning(later);
  ASSERT_TRUE(lists) << lists.error();
  EXPECT_EQ(lists->kerning_off, (std::vector<std::uint64_t>{22, 0x1'0000'0001}));
  EXPECT_EQ(lists->focal_radii, circles);
  EXPECT_EQ(lists->color_mixing, 1);
  EXPECT_EQ(decode_text_kerning(good)->focal_radii.size(), 0u);
  EXPECT_EQ(decode_text_kerning(good)->color_mixing, 0);
  EXPECT_EQ(decode_text_kerning(mixing_only)->color_mixing, 1);
  // Dodged effects saved with their strength in their colour say so after every other field.
  const Bytes marked = encode_text_kerning({}, {}, 0, {}, {}, {}, true, {}, true);
  EXPECT_EQ(marked[4], 12);
  ASSERT_TRUE(decode_text_kerning(marked)) << decode_text_kerning(marked).error();
  EXPECT_TRUE(decode_text_kerning(marked)->effect_strength_in_colour);
  EXPECT_FALSE(lists->effect_strength_in_colour);

  const auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  const auto with_circles = [&](std::vector<std::uint8_t> count) {
    Bytes b = later;
    std::copy(count.begin(), count.end(), b.begin() + 26);
    return b;
  };
  // {0x41, 0x42, 0x0f, 0} is 1,000,001, one past the id limit, and 3 ids would need 34 bytes where
  // there are 26. `later` less 41 is 45 bytes: 30 up to the first circle leaves 15 for two circles
  // of 16. Cutting `sets` at 21 ends inside the set count and at 30 inside the first set's id.
  const struct {
    Bytes entry;
    std::string reason;
  } cases[] = {
      {Bytes(good.begin(), good.begin() + 8), "too short"},
      {with(0, {'K', 'E', 'R', 'X'}), "not a kerning entry"},
      {with(4, {0, 0}), "version 0 is not known"},
      {with(6, {0x41, 0x42, 0x0f, 0}), "1000001 ids is more than the limit of 1000000"},
      {with(6, {3, 0, 0, 0}), "26 bytes hold fewer ids than the count 3"},
      {with(6, {0xff, 0xff, 0xff, 0xff}), "4294967295 ids is more than the limit of 1000000"},
      {Bytes(later.begin(), later.begin() + 28), "too short"},
      {Bytes(later.begin(), later.end() - 41), "45 bytes hold fewer focal circles than the count 2"},
      {with_circles({0x01, 0x09, 0x3d, 0}), "4000001 focal circles is more than the limit of 4000000"},
      {Bytes(mixing_only.begin(), mixing_only.end() - 1), "too short"},
      {Bytes(coned.begin(), coned.end() - 1), "56 bytes hold fewer cone marks than the 2 focal circles"},
      {Bytes(filled.begin(), filled.end() - 1), "42 bytes hold fewer folder fills than the count 2"},
      {Bytes(filled.begin(), filled.begin() + 17), "too short"},
      {unknown_fill, "folder 9 has a Fill of 2, outside 0 to 1"},
      {Bytes(sets.begin(), sets.begin() + 21), "too short"},
      {Bytes(sets.begin(), sets.begin() + 30), "too short"},
      {Bytes(sets.begin(), sets.end() - 1), "70 bytes hold fewer layers than export set 6 takes"},
      {with_sets(19, {0x01, 0x01, 0, 0}), "257 export sets is more than the limit of 256"},
      {with_sets(31, {0x01, 0x10, 0, 0}), "export set 4 takes 4097 layers, more than the limit of 4096"},
      {[&] {
         Bytes b = coned;
         b.back() = 3;
         return b;
       }(),
       "cone mark 3 is not known"},
      {[&] {
         Bytes b = mixing_only;
         b.back() = 2;
         return b;
       }(),
       "colour mixing 2 is not known"},
      {Bytes(marked.begin(), marked.end() - 1), "too short"},
      {[&] {
         Bytes b = marked;
         b.back() = 2;
         return b;
       }(),
       "the effect strength mark 2 is not known"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text_kerning(c.entry).error(), c.reason);
    const Bytes damaged = container_of(sample_document(), 70, std::nullopt, c.entry);
    auto opened = decode_document_from_bytes(damaged, damaged.size());
    ASSERT_TRUE(opened) << c.reason;
    // The entry is dropped whole: with the bad cone mark, id 22 stands ahead of the fault and is
    // still not applied.
    EXPECT_TRUE(opened->record.text_kerning_off.empty()) << c.reason;
    EXPECT_EQ(opened->warnings,
              std::vector<std::string>{"kerning.bin: " + c.reason + "; text objects keep the font's kerning"});
  }
}

// The raster layers an export set takes beside its objects reopen with it from either form a
// save writes; a repeated or zero id in the entry names no layer, and a set of another kind
// takes none.
TEST(ContainerDocument, AnExportSetsLayersReopenFromEitherForm) {
  DocFile record = sample_document();
  Deliverables& d = record.advanced.deliverables;
  d.sets = {ExportSet{2, "Asset 1", std::vector<std::uint64_t>{5}, 0, 1.0f, {7, 8}},
            ExportSet{3, "Asset 2", ExportScopeDocument{}, 1, 1.0f, {}}};
  d.next_id = 4;
  for (const SaveForm form : {SaveForm::Container, SaveForm::RecordStream}) {
    SCOPED_TRACE(form == SaveForm::Container ? "container" : "record stream");
    // The writer is given a copy, since `record` is needed for the second form and `d` refers into
    // it for the comparison.
    auto body = write_native_container(DocFile(record), std::nullopt, form);
    ASSERT_TRUE(body) << body.error();
    const Bytes bytes = save_body_bytes(std::move(*body)).value();
    auto loaded = decode_document_from_bytes(bytes, bytes.size());
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_TRUE(loaded->warnings.empty());
    EXPECT_EQ(loaded->record.advanced.deliverables.sets, d.sets);
  }
  Deliverables attached = d;
  for (ExportSet& set : attached.sets) set.layers.clear();
  // In {7, 0, 7, 8} the zero and the second 7 go, leaving 7 and 8 in order. Set 3 is a document
  // set, and no set has id 99, so that row has nowhere to go.
  attach_export_set_layers(attached, std::vector<ExportSetLayers>{{2, {7, 0, 7, 8}}, {3, {9}}, {99, {1}}});
  EXPECT_EQ(attached.sets[0].layers, (std::vector<std::uint64_t>{7, 8}));
  EXPECT_TRUE(attached.sets[1].layers.empty()) << "a document set takes no layers";
}

}  // namespace
}  // namespace quoril
