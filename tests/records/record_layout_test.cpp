// Byte layouts of the layer stack and side records: sizes, hand-written fixtures, round trips
// through every reader, and truncation.
#include "records/layer_records.h"
#include "records/scene_side_records.h"

#include "record_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

using namespace quoril::testing;

// Holds one absent and one present tile, so both forms appear in the pinned bytes. The history
// fixture reuses it as a removed layer.
LayerData sample_layer() {
  LayerData l;
  l.id = 7;
  l.name = "Ink";
  l.blend = 2;
  l.opacity = 0.5f;
  l.visible = false;
  l.tiles = {std::nullopt, std::vector<uint8_t>{1, 0xAA}};
  return l;
}

TEST(RecordLayout, LayerRecordsArePinnedIdFirst) {
  // In order: the id, the name with its length, the blend, the opacity (0.5f is 0000003F), the
  // visible flag, then the tile count and the tiles. An absent tile is a single 00; a present one
  // is 01, a length and its bytes.
  EXPECT_EQ(encode_to_vector(sample_layer()),
            hex("0700000000000000 0300000000000000 496E6B 02000000 0000003F 00"
                "0200000000000000 00 01 0200000000000000 01AA"));
  EXPECT_EQ(encode_to_vector(MaskData{9, false, {std::nullopt}}),
            hex("0900000000000000 00 0100000000000000 00"));
  EXPECT_EQ(encode_to_vector(GroupData{3, "", 26, 1.0f, true, {7}}),
            hex("0300000000000000 0000000000000000 1A000000 0000803F 01"
                "0100000000000000 0700000000000000"));
  // The element type matters: encoded as SavedEdit, each entry starts with the four-byte index of
  // its kind, 0, 1 or 2 as below. These indices are part of the format, so the kinds cannot be
  // reordered.
  const SavedEdit edits[] = {
      SavedTilesChanged{5, {{2, std::nullopt}}},
      SavedLayerAdded{1},
      SavedLayerRemoved{0, LayerData{1, "", 0, 1.0f, true, {}}},
  };
  EXPECT_EQ(encode_to_vector(edits[0]),
            hex("00000000 0500000000000000 0100000000000000 0200000000000000 00"));
  EXPECT_EQ(encode_to_vector(edits[1]), hex("01000000 0100000000000000"));
  EXPECT_EQ(encode_to_vector(edits[2]),
            hex("02000000 0000000000000000 0100000000000000 0000000000000000 00000000"
                "0000803F 01 0000000000000000"));
}

TEST(RecordLayout, FixedSizesOfTheSideRecords) {
  TextLayerEntry text;
  const auto text_bytes = encode_to_vector(text);
  // Matched by position with the expected sizes below. The loop runs over this array, so a new
  // entry needs its size at the same place in the other one.
  const std::pair<const char*, std::size_t> sizes[] = {
      {"guide", encode_to_vector(GuideData{}).size()},
      {"ruler", encode_to_vector(RulerData{}).size()},
      {"panel without fill", encode_to_vector(PanelData{}).size()},
      {"panel with fill", encode_to_vector(PanelData{{}, 0, 0, {}, Rgba8Bytes{}}).size()},
      {"camera key", encode_to_vector(CameraKeyData{}).size()},
      {"layer key", encode_to_vector(LayerKeyData{}).size()},
      {"key track without keys", encode_to_vector(LayerKeyTrackData{}).size()},
      {"graphic corner", encode_to_vector(GraphicCorner{}).size()},
      {"vector handle", encode_to_vector(VectorHandleData{}).size()},
      {"stroke without points", encode_to_vector(VStrokeData{}).size()},
      {"stroke point", encode_to_vector(VPoint{}).size()},
      {"empty history", encode_to_vector(SavedHistory{}).size()},
      {"timeline settings", encode_to_vector(std::optional<AnimMeta>(AnimMeta{})).size()},
      {"no timeline", encode_to_vector(std::optional<AnimMeta>()).size()},
      {"cel track entry", encode_to_vector(CelTrackEntry{}).size()},
      {"timelapse segment", encode_to_vector(SavedTlSegment{}).size()},
      {"two labelled layers", encode_to_vector(IdByteList{{1, 7}, {2, 0}}).size()},
      {"three camera keys", encode_to_vector(std::vector<CameraKeyData>(3)).size()},
  };
  // Some sizes follow from others: a fill adds 4 bytes to a panel (29 to 33), because its tag is
  // there either way; an empty history is two 8-byte counts; two labelled layers are 8 + 2 * 9 =
  // 26; three camera keys are 8 + 3 * 21 = 71.
  const std::size_t expected[] = {6, 27, 29, 33, 21, 25, 24, 20, 36, 8 + 14, 32, 16, 51, 1, 20,
                                  20, 26, 71};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(sizes[i].second, expected[i]) << sizes[i].first;
  }
  // Keeps the index size() - 2 below from wrapping around on a short result.
  ASSERT_GE(text_bytes.size(), 2u);
  EXPECT_EQ(text_bytes[text_bytes.size() - 2], 0);
  EXPECT_EQ(text_bytes.back(), 0);
  // A vertical guide in the middle of a 1000-pixel-wide canvas.
  EXPECT_EQ(encode_to_vector(GuideData{true, 500.0f, true}), hex("01 00 00 FA 43 01"));
}

// Folders store the mode number as it is. Layers go through a table of 31 entries that has no
// place for mode 26, so that mode comes back as 0 while the other modes up to 31 survive.
TEST(RecordLayout, FoldersKeepEveryBlendModeLayersUseTheLayerTable) {
  for (uint32_t mode = 0; mode < 32; ++mode) {
    SCOPED_TRACE(mode);
    GroupData folder{1, "f", mode, 1.0f, true, {}};
    auto back = decode_with<GroupData>(ReaderKind::Manifest, encode_to_vector(folder));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->blend, mode);
    const uint32_t stored = layer_blend_index(mode);
    EXPECT_LT(stored, 31u);
    EXPECT_EQ(layer_blend_mode(stored), mode == 26 ? 0u : mode);
  }
  // Leaving out mode 26 moves the later ones down by one: mode 27 is stored as 26, and stored 30
  // means mode 31. Stored values from 31 up fall back to mode 0 instead of failing.
  EXPECT_EQ(layer_blend_index(27), 26u);  // Dissolve
  EXPECT_EQ(layer_blend_mode(26), 27u);
  EXPECT_EQ(layer_blend_mode(30), 31u);  // Photoshop's Soft Light
  EXPECT_EQ(layer_blend_mode(31), 0u);
  EXPECT_EQ(layer_blend_mode(4000000000u), 0u);
}

// One filled-in value for each record type, with optionals set and lists mostly non-empty, so that
// a truncation can land inside nested data. Byte offsets in StrictBytesAreChecked depend on the
// lengths used here, such as those of "Hello" and "Noto Sans".
struct Fixtures {
  LayerData layer = sample_layer();
  // The two lists together contain all three kinds of edit.
  SavedHistory history{{SavedTilesChanged{7, {{0, std::vector<uint8_t>{1}}, {3, std::nullopt}}},
                        SavedLayerAdded{2}},
                       {SavedLayerRemoved{1, sample_layer()}}};
  GroupData folder{4, "Folder ✓", 30, 0.25f, true, {7, 8}};
  SavedTlSegment segment{10, 640, 480, {1, 2, 3}};
  CelData cel{11, {std::vector<uint8_t>{0}, std::nullopt}};
  TextLayerEntry text{7, {"Hello", "Noto Sans", true, false, true, 12.0f, 3, 0.5f, 1.2f,
                          {1, 2, 3}, {10, 20}, 0.1f, 200.0f, TextOutlineData{{4, 5, 6}, 2.0f}}};
  // The point ends in a NaN, which never equals itself, so a round trip of this stroke can only be
  // confirmed by its bytes.
  VStrokeSet strokes{7, 3, {VStrokeData{{VPoint{1, 2, 0.5f, 1, 0, {0, 0}, NAN}}, true,
                                        {9, 8, 7}, 1.5f, 2, false, true}}};
  VStrokeSetV9 strokes_v9{7, 1, {VStrokeDataV9{VStrokeData{{VPoint{}}, false, {}, 1, 0}}}};
  AnimMeta anim{24, 12, 1, 3, OnionData{true, 2, 3, 0.4f, {1, 0, 0}, {0, 1, 0}}};
  LayerKeyTrackData track{7, {0.5f, 0.5f}, {LayerKeyData{4, {0.1f, 0.2f}, 2, 3, 0.5f, 200}}};
  PanelData panel{{0, 0, 100, 50}, 2, 3, {1, 2, 3, 4}, Rgba8Bytes{5, 6, 7, 8}};
  RulerData ruler{7, 255, {1, 2}, {3, 4}, false, true};
  NamedSelectionData channel{5, "Sky", 3, 1, {0x80, 9}};
  VectorHandleData handle{1, 2, 3, {4, 5}, {6, 7}};
  std::optional<FramePair> frames = FramePair{5, 2};
  std::vector<FrameTag> tags{{7, 200}};
  IdPairList parents{{2, 1}, {3, 2}};
};

template <class T>
void check_record(const T& value) {
  expect_round_trip(value);
  expect_truncation_fails<T>(encode_to_vector(value));
}

TEST(RecordLayout, EveryRecordRoundTripsAndEveryPrefixFails) {
  Fixtures f;
  check_record(f.layer);
  check_record(f.history);
  check_record(f.folder);
  check_record(f.segment);
  check_record(f.cel);
  check_record(f.text);
  check_record(TextLayerEntryV28{f.text});
  check_record(f.strokes);
  check_record(f.strokes_v9);
  // The optional is spelled out so that T is deduced with its tag byte included.
  check_record(std::optional<AnimMeta>(f.anim));
  check_record(f.track);
  check_record(f.panel);
  check_record(f.ruler);
  check_record(f.channel);
  check_record(f.handle);
  check_record(f.frames);
  check_record(f.tags);
  check_record(f.parents);
}

TEST(RecordLayout, OldLayoutsAreTheNewOnesWithoutTheirTail) {
  Fixtures f;
  auto v28 = encode_to_vector(TextLayerEntryV28{f.text});
  auto v29 = encode_to_vector(f.text);
  // Also guards the comparison below, which reads v28.size() bytes from v29 without checking where
  // v29 ends.
  ASSERT_LT(v28.size(), v29.size());
  EXPECT_TRUE(std::equal(v28.begin(), v28.end(), v29.begin()));
  // A version 9 stroke decodes with both end flags set.
  auto old = decode_with<VStrokeSetV9>(ReaderKind::Stream, encode_to_vector(f.strokes_v9));
  ASSERT_TRUE(old.has_value());
  // The old layout has no bytes for these two flags, so the decoder has to supply them. The old
  // type wraps the current stroke struct, which lets both layouts end in the same data.
  EXPECT_TRUE(old->strokes[0].stroke.starts_at_first);
  EXPECT_TRUE(old->strokes[0].stroke.ends_at_last);
}

TEST(RecordLayout, StrictBytesAreChecked) {
  const char* kBool = "invalid u8 while decoding bool, expected 0 or 1, found 2";
  const char* kTag = "tag for enum is not valid, found 2";
  Fixtures f;
  // The number after the record is the offset of the byte to replace, and the next one is the
  // value put there. For the ruler, 8 + 1 + 16 = 25 bytes precede its first flag.
  expect_byte_refused(f.ruler, 25, 2, kBool);
  expect_byte_refused(GuideData{}, 0, 2, kBool);
  expect_byte_refused(GuideData{}, 5, 2, kBool);
  // Skips the point count, one 32-byte point, a flag, three colour bytes and two four-byte fields,
  // which leads to the first of the two end flags.
  expect_byte_refused(f.strokes.strokes[0], 8 + 32 + 1 + 3 + 4 + 4, 2, kBool);
  // Skips the id, both strings with their lengths, three flags and the 12.0f, 45 bytes in all, and
  // lands on the low byte of the alignment index.
  expect_byte_refused(f.text, 8 + 8 + 5 + 8 + 9 + 3 + 4, 4,
                      "invalid value: integer `4`, expected variant index 0 <= i < 4");
  expect_byte_refused(CelData{1, {std::nullopt}}, 16, 2, kTag);
  // Follows the eight-byte count of the first list, so the change hits the low byte of the edit's
  // index.
  expect_byte_refused(SavedHistory{{SavedLayerAdded{}}, {}}, 8, 3,
                      "invalid value: integer `3`, expected variant index 0 <= i < 3");
  expect_byte_refused(std::optional<AnimMeta>(), 0, 2, kTag);
  expect_byte_refused(std::optional<AnimMeta>(AnimMeta{}), 14, 2, kBool);
  expect_byte_refused(f.panel, 28, 2, kTag);
}

TEST(RecordLayout, OutOfRangeAlignmentIsWrittenAsLeft) {
  TextLayerEntry t;
  // The reader refuses an alignment of 4 or more, so the writer has to replace such a value with
  // 0. Otherwise the saved document could not be opened again.
  t.data.align = 9;
  auto back = decode_with<TextLayerEntry>(ReaderKind::Manifest, encode_to_vector(t));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->data.align, 0u);
}

// Expands runs as the loader does, to check the packer against the format.
std::vector<uint8_t> expand_runs(const std::vector<uint8_t>& runs) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < runs.size();) {
    const uint8_t h = runs[i++];
    // Headers 0 to 127 announce h + 1 literal bytes: 01 01 02 expands to 1, 2.
    if (h < 128) {
      out.insert(out.end(), runs.begin() + i, runs.begin() + i + h + 1);
      i += h + 1;
    } else {
      // Headers from 128 up repeat the next byte h - 125 times, so 80 09 gives three nines and 255
      // gives the longest run, 130. Shorter repeats have no header of their own and travel as
      // literals.
      out.insert(out.end(), h - 125, runs[i++]);
    }
  }
  return out;
}

TEST(RecordLayout, SelectionMasksArePackedIntoRuns) {
  EXPECT_EQ(encode_selection_runs({9, 9, 9}), hex("80 09"));
  EXPECT_EQ(encode_selection_runs({1, 2}), hex("01 01 02"));
  EXPECT_TRUE(encode_selection_runs({}).empty());
  std::vector<uint8_t> mixed;
  // Three bytes of 255 alternate with four bytes that follow the counter, which puts runs of the
  // minimum length right next to literals.
  for (int i = 0; i < 1000; ++i) mixed.push_back(static_cast<uint8_t>(i % 7 < 3 ? 255 : i));
  // 400 equal bytes exceed the longest run of 130, so the packer has to split them. The single 1
  // after them checks that a lone last byte is not lost.
  mixed.insert(mixed.end(), 400, 0);
  mixed.push_back(1);
  // Compares the expanded bytes instead of pinning the packed ones, so the packer stays free in
  // how it divides the input into runs.
  EXPECT_EQ(expand_runs(encode_selection_runs(mixed)), mixed);
}

}  // namespace
}  // namespace quoril
