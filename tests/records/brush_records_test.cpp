// Brush records: the 30-field base, the library versions that extend it, and the item limits.
#include "records/brush_records.h"

#include "record_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {

// Test-only wrapper that reads/writes a record as one library version.
// The version a default-constructed wrapper reads, so generic decode helpers can use it.
thread_local uint32_t t_brush_version = kBrushRecordLastVersion;
struct VersionedBrush {
  uint32_t version = t_brush_version;
  BrushRecord record;
};
void record_io(RecordWriter& w, const VersionedBrush& v) { brush_record_io(w, v.record, v.version); }
void record_io(RecordReader& r, VersionedBrush& v) { brush_record_io(r, v.record, v.version); }

namespace {

using namespace quoril::testing;

BrushData full_brush() {
  BrushData b;
  b.name = "Ink";
  b.tip = TipData{2, 1, {10, 20}};
  b.size_dynamics.curve = PressurePoints{{{0, 0}, {0.5f, 0.7f}, {1, 1}}};
  b.flow_dynamics.enabled = true;
  b.tip_angle = {2, 0.5f, 0.1f};
  b.grain = GrainData{1, 1, {128}, 2.0f, 0.5f, 1, -0.5f, 0.25f, true};
  b.scatter_count = 40;
  b.smudge_alt = true;
  b.category = "Inking";
  b.mirror_tip_y = true;
  b.stamp_color_jitter = {0.1f, 0.2f, 0.3f};
  b.stroke_color_jitter = {0.4f, std::nanf("7"), 0.6f};
  return b;
}

// The bytes one brush adds to the stored value count: 30 base fields and the additions.
TEST(BrushRecords, EachLibraryVersionAppendsItsFieldsInOrder) {
  BrushRecord rec{full_brush(), {}};
  rec.extras.extra_tips = {TipData{1, 1, {9}}};
  rec.extras.v21_text = "x";
  const std::size_t base = encode_to_vector(rec.data).size();
  // Bytes each version adds on top of the previous one.
  const std::pair<uint32_t, std::size_t> added[] = {
      {7, 4 + 1 + 1}, {8, 1},  {9, 8},       {10, 4}, {11, 2}, {12, 1},
      {13, 8 + 25},   {14, 4}, {15, 1},      {16, 1}, {17, 4 * 4 + 1 + 4},
      {18, 1 + 4},    {19, 4}, {20, 8},      {21, 8 + 1},
  };
  std::size_t expected = base;
  for (auto [version, extra] : added) {
    SCOPED_TRACE(version);
    expected += extra;
    reset_brush_item_count();
    t_brush_version = version;
    VersionedBrush v{version, rec};
    EXPECT_EQ(encode_to_vector(v).size(), expected);
    expect_round_trip(v);
  }
  t_brush_version = kBrushRecordLastVersion;
}

TEST(BrushRecords, DynamicsAndEmptyOptionalsHaveTheirSizes) {
  DynamicsData gamma;
  EXPECT_EQ(encode_to_vector(gamma).size(), 25u);
  DynamicsData points;
  points.curve = PressurePoints{{{0, 0}, {1, 1}, {0.5f, 0.5f}}};
  EXPECT_EQ(encode_to_vector(points).size(), 29u + 8 * 3);

  BrushData plain;
  const auto bytes = encode_to_vector(plain);
  // name(8) tip(1) 5xf32 3xDynamics(25) angle(12) f32 grain(1) grain(1) f32 u32 f32 2xbool
  // category(8) 5xf32 3xbool 6xf32
  EXPECT_EQ(bytes.size(), 8u + 1 + 20 + 75 + 12 + 4 + 1 + 1 + 4 + 4 + 4 + 2 + 8 + 20 + 3 + 24);
  expect_round_trip(full_brush());
  expect_truncation_fails<BrushData>(encode_to_vector(full_brush()));
}

TEST(BrushRecords, ChoicesAndSwitchesAreChecked) {
  const auto good = encode_to_vector(BrushData{});
  struct Case {
    std::size_t offset;
    uint8_t byte;
    const char* message;
  };
  // Offsets into an empty brush: tip tag 8; size dynamics' pressure 29, its curve index 30;
  // the tip angle mode 104; the first grain tag 120.
  const Case cases[] = {
      {8, 2, "tag for enum is not valid, found 2"},
      {29, 2, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {30, 2, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {104, 3, "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {120, 2, "tag for enum is not valid, found 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto bytes = good;
    bytes[c.offset] = c.byte;
    auto d = decode_with<BrushData>(ReaderKind::Manifest, bytes);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().message(), c.message);
  }
}

TEST(BrushRecords, OutOfRangeModesAreWrittenAsTheLastChoice) {
  BrushData b;
  b.tip_angle.mode = 9;
  auto d = decode_with<BrushData>(ReaderKind::Manifest, encode_to_vector(b));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->tip_angle.mode, 2u);
}

RecordDecodeError extra_tip_error(uint64_t already_counted, uint64_t count) {
  BrushRecord rec;
  VersionedBrush v{13, rec};
  auto bytes = encode_to_vector(v);
  // The extra-tip count is the last 8 bytes of a version 13 record without tips.
  std::memcpy(bytes.data() + bytes.size() - 8, &count, 8);
  reset_brush_item_count();
  auto r = RecordReader::over_brush_file(bytes);
  for (uint64_t left = already_counted; left > 0;) {
    const uint64_t step = std::min(left, kBrushListLimit);
    EXPECT_TRUE(charge_brush_items(r, step));
    left -= step;
  }
  VersionedBrush out{13, {}};
  record_io(r, out);
  return r.failed() ? r.error() : RecordDecodeError::custom("ok");
}

TEST(BrushRecords, ExtraTipsAreLimitedBeforeAnyIsRead) {
  EXPECT_EQ(extra_tip_error(0, 65536).message(), "sequence length 65536 exceeds limit 65535");
  // Accepted by the limits, then the tips are missing: end of data, and the count stays.
  EXPECT_EQ(extra_tip_error(0, 65535).message(), "io error: unexpected end of file");
  EXPECT_EQ(brush_item_count(), 65535u);
  EXPECT_EQ(extra_tip_error(999990, 10).message(), "io error: unexpected end of file");
  EXPECT_EQ(extra_tip_error(999990, 11).message(),
            "decoded item count 1000001 exceeds limit 1000000");
  EXPECT_EQ(extra_tip_error(0, 0).message(), "ok");
  EXPECT_EQ(brush_item_count(), 0u);
}

TEST(BrushRecords, BrushFileStringsLongerThanTheRestFailBeforeAllocating) {
  auto bytes = encode_to_vector(BrushData{});
  bytes[0] = static_cast<uint8_t>(bytes.size() - 8 + 1);  // name length one past the end
  auto r = RecordReader::over_brush_file(bytes);
  auto d = decode_record<BrushData>(r);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "io error: ");
}

}  // namespace
}  // namespace quoril
