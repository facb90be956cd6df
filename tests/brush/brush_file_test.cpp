#include "brush/brush_library_file.h"
#include "brush/builtin_brushes.h"
#include "brush/preset_record.h"
#include "records/brush_records.h"
#include "settings/settings_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace quoril;

namespace {

// Little-endian byte builder for hand-made fixtures.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& raw(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
  template <class T>
  Bytes& put(T v) {
    uint8_t tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));
    b.insert(b.end(), tmp, tmp + sizeof(T));
    return *this;
  }
  Bytes& u8(uint8_t v) { return put(v); }
  Bytes& u32(uint32_t v) { return put(v); }
  Bytes& u64(uint64_t v) { return put(v); }
  Bytes& f32(float v) { return put(v); }
  Bytes& str(const std::string& s) {
    u64(s.size());
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& header(uint32_t version) {
    raw({'K', 'Q', 'B', 'R', 'U', 'S', 'H', 1});
    return u32(version);
  }
};

// A flat record of versions 1 to 5, as those versions stored it.
void legacy_record(Bytes& o, uint32_t version, const std::string& name, bool direction, bool tilt) {
  o.str(name).u8(0);                                      // no tip
  o.f32(30).f32(0.1f).f32(0.7f).f32(0.9f).f32(0.8f);       // size .. flow
  o.u8(1).u8(0).f32(0.4f);                                // size/flow pressure, stabiliser
  o.u8(1).u64(2).u64(1).u64(2).raw({10, 20}).f32(2.0f).f32(0.5f);  // grain (GrainDataV5)
  o.u8(0);                                                // no dual tip
  o.f32(0.2f).u32(0).f32(0.3f).u8(direction ? 1 : 0).f32(0.25f).u8(0).str("Old");
  if (version >= 2) o.f32(0.6f).f32(0.2f);
  if (version >= 3) o.f32(0.3f).u8(tilt ? 1 : 0);
  if (version >= 4) o.f32(2.0f).f32(0.3f).f32(5.0f).f32(500.0f).f32(0.4f);
  if (version >= 5) o.f32(1.0f).f32(0.2f);
}

void dynamics(Bytes& o, bool enabled, float gamma) {
  o.u8(enabled).u32(0).f32(gamma).f32(0.1f).f32(0).f32(0).f32(0);
}

// A BrushData (version 6) record followed by the fields of versions 7..version.
void modern_record(Bytes& o, uint32_t version, const std::string& name) {
  o.str(name).u8(0).f32(24).f32(0.08f).f32(0.85f).f32(1).f32(1);
  dynamics(o, true, 1);
  o.u8(0).u32(1).u64(4);  // flow dynamics: a points curve of 4 points
  o.f32(0.5f).f32(0.5f).f32(0).f32(0).f32(1).f32(1).f32(0.2f).f32(0.2f);
  o.f32(0).f32(0).f32(0).f32(0);
  dynamics(o, false, 1);
  o.u32(2).f32(4.712389f).f32(0.5f);  // fixed angle of 3 pi / 2
  o.f32(0.35f).u8(0).u8(0).f32(0).u32(1000).f32(0).u8(0).u8(1).str("Cat");
  o.f32(1).f32(0).f32(0).f32(0.5f).f32(0).u8(0).u8(0).u8(0);
  for (int i = 0; i < 6; ++i) o.f32(0);
  if (version >= 7) o.u32(2).u8(0).u8(0);
  if (version >= 8) o.u8(0);
  if (version >= 9) o.f32(1).f32(0);
  if (version >= 10) o.f32(0);
  if (version >= 11) o.u8(0).u8(0);
  if (version >= 12) o.u8(0);
  if (version >= 13) {
    o.u64(3);
    o.u64(1).u64(1).u64(1).u8(200);
    o.u64(2).u64(2).u64(3).raw({1, 2, 3});  // 2 x 2 with 3 pixels: dropped
    o.u64(1).u64(2).u64(2).raw({4, 5});
  }
  if (version >= 14) o.u32(26);
  if (version >= 15) o.u8(2);
  if (version >= 16) o.u8(0);
  if (version >= 17) o.f32(0).f32(0).f32(0).f32(0).u8(1).f32(0);
  if (version >= 18) o.u8(0).f32(5.0f);
  if (version >= 19) o.f32(0.5f);
  if (version >= 20) o.f32(10).f32(0.01f);
}

LibraryLoaded loaded_of(const LibraryLoad& l) {
  static const LibraryLoaded empty;
  const auto* p = std::get_if<LibraryLoaded>(&l);
  EXPECT_NE(p, nullptr) << (std::holds_alternative<LibraryUnreadable>(l)
                                ? std::get<LibraryUnreadable>(l).reason
                                : "newer");
  return p != nullptr ? *p : empty;
}

bool unreadable(const LibraryLoad& l) { return std::holds_alternative<LibraryUnreadable>(l); }

BrushPreset rich_preset() {
  BrushPreset p = build_builtin_brushes()[4];  // Charcoal: tip, grain with contrast
  p.name = "Mine";
  p.extra_tips = {std::make_shared<const TipImage>(TipImage{2, 1, {9, 8}})};
  p.flow_dynamics.curve = PressurePoints{{{0.1f, 0}, {0.5f, 0.3f}, {0.9f, 1}}};
  p.blend_mode = 30;
  p.cycle_tips = true;
  p.ribbon = true;
  p.random_flip_y = true;
  p.perceptual = true;
  p.grain_rotation = 0.5f;
  p.angle = -1.0f;
  return p;
}

// Every field through a version-21 encode: equal records mean equal presets.
std::vector<uint8_t> encoded(const BrushPreset& p) {
  auto bytes = write_brush_file({p}, {});
  EXPECT_TRUE(bytes);
  return bytes.value_or(std::vector<uint8_t>{});
}

}  // namespace

TEST(BrushFile, RoundTripsInTheVersionItsFeaturesNeed) {
  struct Case {
    uint32_t version;
    void (*tweak)(BrushPreset&);
  };
  const Case cases[] = {
      {17, [](BrushPreset&) {}},
      {18, [](BrushPreset& p) { p.auto_spacing = true; }},
      {18, [](BrushPreset& p) { p.auto_spacing_coefficient = 1.5f; }},  // kept even when off
      {19, [](BrushPreset& p) { p.tail_aggressiveness = 0.4f; }},
      {20, [](BrushPreset& p) { p.stabilizer_delay = 12.0f; }},
      {20, [](BrushPreset& p) { p.delay_aux = 0.5f; }},
      {21, [](BrushPreset& p) { p.pack_name = "Pack"; }},
  };
  for (const Case& c : cases) {
    BrushPreset p = rich_preset();
    c.tweak(p);
    BrushPreset plain = default_brush_preset();
    auto bytes = write_brush_file({plain, p}, {build_builtin_brushes()[0]});
    ASSERT_TRUE(bytes);
    uint32_t version;
    std::memcpy(&version, bytes->data() + 8, 4);
    EXPECT_EQ(version, c.version);
    const LibraryLoaded back = loaded_of(read_brush_file(*bytes));
    ASSERT_EQ(back.user_presets.size(), 2u);
    ASSERT_EQ(back.edited_builtins.size(), 1u);
    EXPECT_EQ(encoded(back.user_presets[1]), encoded(p)) << c.version;
    EXPECT_EQ(encoded(back.user_presets[0]), encoded(plain));
    EXPECT_EQ(back.user_presets[1].blend_mode, 30);
    EXPECT_EQ(*back.user_presets[1].grain, *p.grain);  // same pixels in use after the level
  }
}

TEST(BrushFile, StoredValuesAreClampedOrDefaulted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  BrushPreset p = default_brush_preset();
  p.delay_aux = 0.0f;
  p.auto_spacing_coefficient = nan;
  p.angle = 4.712389f;
  p.blend_mode = 26;
  p.size = 1e6f;
  p.spacing = 0.0f;
  p.opacity = nan;
  p.pack_name = "  Two\tWords  ";
  BrushRecord r = brush_data_from_preset(p, 21);
  EXPECT_EQ(r.extras.delay_aux, 0.15f);
  EXPECT_EQ(r.extras.auto_spacing_factor, 1.0f);
  EXPECT_EQ(r.extras.blend_mode, 0u);
  EXPECT_EQ(r.extras.v21_text, "TwoWords");
  const BrushPreset back = preset_from_brush_data(r, 21);
  EXPECT_NEAR(back.angle, -1.5707964f, 1e-6f);
  EXPECT_EQ(back.size, 2000.0f);
  EXPECT_EQ(back.spacing, 0.001f);
  EXPECT_EQ(back.opacity, 1.0f);
  for (float aux : {0.01f, 2.0f}) {
    p.delay_aux = aux;
    EXPECT_EQ(brush_data_from_preset(p, 20).extras.delay_aux, aux < 1 ? 0.05f : 1.0f);
  }
  EXPECT_EQ(sanitize_pack_name(std::string(200, 'a')).size(), 128u);
  EXPECT_EQ(sanitize_pack_name("\x01\x7f"), "");
  r.data.tip_angle.angle = 3.1415927f;
  EXPECT_EQ(preset_from_brush_data(r, 21).angle, 3.1415927f);
  r.data.tip_angle.angle = nan;
  EXPECT_EQ(preset_from_brush_data(r, 21).angle, 0.0f);
  r.data.smudge_alt = true;
  r.extras.blend_mode = 40;
  const BrushPreset flags = preset_from_brush_data(r, 21);
  EXPECT_TRUE(flags.smudge);
  EXPECT_FALSE(flags.blur);
  EXPECT_EQ(flags.blend_mode, 0);
}

TEST(BrushFile, BrokenCurvesLoadAsLinear) {
  BrushRecord r = brush_data_from_preset(default_brush_preset(), 17);
  const std::vector<std::vector<CurvePoint>> curves = {
      {{0, 0}},                                  // one point
      {{0.5f, 0}, {0.5f, 1}},                    // x not rising
      {{0, 0}, {0.5f, 0.8f}, {0.7f, 0.2f}, {1, 1}},  // y falls
      {{0, 0.3f}, {1, 1}},                       // first y not 0
  };
  for (const auto& pts : curves) {
    r.data.size_dynamics.curve = PressurePoints{pts};
    EXPECT_EQ(preset_from_brush_data(r, 17).size_dynamics.curve, PressureCurve(PressureGamma{1.0f}));
  }
  // Ten points: the first eight, clamped and sorted, are kept when they form a valid curve.
  std::vector<CurvePoint> ten{{0.9f, 1}, {0, 0}};
  for (int i = 1; i <= 8; ++i) ten.push_back({0.1f * i, 0.5f});
  r.data.size_dynamics.curve = PressurePoints{ten};
  const BrushPreset ten_loaded = preset_from_brush_data(r, 17);
  const auto* kept = std::get_if<PressurePoints>(&ten_loaded.size_dynamics.curve);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->points.size(), 8u);
  EXPECT_EQ(kept->points.front(), (CurvePoint{0, 0}));
  EXPECT_EQ(kept->points.back(), (CurvePoint{0.9f, 1}));
  r.data.size_dynamics.curve = PressureGamma{10};
  EXPECT_EQ(preset_from_brush_data(r, 17).size_dynamics.curve, PressureCurve(PressureGamma{4}));
}

TEST(BrushFile, FramingAndLimits) {
  Bytes v17;
  v17.header(17);
  EXPECT_TRUE(unreadable(read_brush_file(std::span<const uint8_t>(v17.b).first(11))));
  EXPECT_TRUE(unreadable(read_brush_file(v17.b)));  // the first count is missing
  Bytes wrong = v17;
  wrong.b[3] = 'X';
  EXPECT_TRUE(unreadable(read_brush_file(wrong.b)));
  Bytes zero;
  zero.header(0).u64(0);
  EXPECT_TRUE(unreadable(read_brush_file(zero.b)));
  Bytes newer;
  newer.header(22);
  ASSERT_TRUE(std::holds_alternative<LibraryNewer>(read_brush_file(newer.b)));
  EXPECT_EQ(std::get<LibraryNewer>(read_brush_file(newer.b)).version, 22u);

  Bytes too_many;
  too_many.header(17).u64(65536);
  const auto over = read_brush_file(too_many.b);
  ASSERT_TRUE(unreadable(over));
  EXPECT_EQ(std::get<LibraryUnreadable>(over).reason, "sequence length 65536 exceeds limit 65535");
  Bytes short_records;
  short_records.header(17).u64(65535);
  EXPECT_TRUE(unreadable(read_brush_file(short_records.b)));

  Bytes extra;
  extra.header(17).u64(0).u64(0).raw({1, 2, 3});
  EXPECT_TRUE(loaded_of(read_brush_file(extra.b)).user_presets.empty());
}

TEST(BrushFile, ItemBudgetCountsRecordsAndExtraTips) {
  // 16 presets with 62,499 extra tips each: 16 + 999,984 = 1,000,000 items, then one more.
  const auto tip = std::make_shared<const TipImage>(TipImage{1, 1, {7}});
  std::vector<BrushPreset> user(16, default_brush_preset());
  for (auto& p : user) p.extra_tips.assign(62499, tip);
  auto ok = write_brush_file(user, {});
  ASSERT_TRUE(ok);
  EXPECT_EQ(loaded_of(read_brush_file(*ok)).user_presets.size(), 16u);

  user[15].extra_tips.push_back(tip);
  EXPECT_EQ(write_brush_file(user, {}).error(),
            "encode refused: decoded item count 1000001 exceeds limit 1000000");
  // The same library with one more stored record in the second list is unreadable.
  std::vector<uint8_t> bytes = *ok;
  bytes[bytes.size() - 8] = 1;
  const auto over = read_brush_file(bytes);
  ASSERT_TRUE(unreadable(over));
  EXPECT_EQ(std::get<LibraryUnreadable>(over).reason, "decoded item count 1000001 exceeds limit 1000000");

  std::vector<BrushPreset> one(1, default_brush_preset());
  one[0].extra_tips.assign(65536, tip);
  EXPECT_EQ(write_brush_file(one, {}).error(), "encode refused: extra tip count exceeds limit 65535");
  EXPECT_EQ(write_brush_file(std::vector<BrushPreset>(65536), {}).error(),
            "encode refused: brush record count exceeds limit 65535");
}

TEST(BrushFile, LegacyVersionsUpgrade) {
  struct Case {
    uint32_t version;
    bool direction, tilt;
    uint8_t angle_mode;
    float roundness, edge, size_min;
  };
  const Case cases[] = {
      {1, true, false, 0, 1.0f, 0.5f, 0.1f},
      {1, false, false, 2, 1.0f, 0.5f, 0.1f},
      {2, false, false, 2, 0.6f, 0.5f, 0.1f},
      {3, true, true, 1, 0.6f, 0.5f, 0.1f},
      {5, true, false, 0, 0.6f, 1.0f, 0.3f},
  };
  for (const Case& c : cases) {
    Bytes f;
    f.header(c.version).u64(1);
    legacy_record(f, c.version, "Legacy", c.direction, c.tilt);
    f.raw({0xFF, 0xFF});  // a version 1..5 file has no second list; trailing bytes are ignored
    const LibraryLoaded l = loaded_of(read_brush_file(f.b));
    ASSERT_EQ(l.user_presets.size(), 1u) << c.version;
    EXPECT_TRUE(l.edited_builtins.empty());
    const BrushPreset& p = l.user_presets[0];
    EXPECT_EQ(p.name, "Legacy");
    EXPECT_EQ(p.category, "Old");
    EXPECT_EQ(static_cast<int>(p.angle_mode), c.angle_mode) << c.version;
    EXPECT_EQ(p.roundness, c.roundness);
    EXPECT_EQ(p.edge_softness, c.edge);
    EXPECT_EQ(p.size_dynamics.minimum, c.size_min);
    EXPECT_EQ(p.angle, 0.0f);
    EXPECT_EQ(p.scatter_count, 1u);
    EXPECT_EQ(p.stabilizer_speed_mode, 1);
    EXPECT_FALSE(p.roundness_dynamics.enabled);
    EXPECT_EQ(p.flow_dynamics.curve, PressureCurve(PressureGamma{1.0f}));
    ASSERT_TRUE(p.grain);
    EXPECT_EQ(p.grain->mode, GrainMode::Multiply);
    EXPECT_EQ(p.grain->pixels, (std::vector<uint8_t>{10, 20}));
    EXPECT_FALSE(p.grain->source);
    if (c.version >= 4) {
      EXPECT_EQ(p.size_dynamics.curve, PressureCurve(PressureGamma{2.0f}));
      EXPECT_EQ(p.taper_out, 200.0f);  // 500 stored, clamped
    }
  }
}

TEST(BrushFile, ModernVersionsTakeTheirFields) {
  for (uint32_t version : {6u, 13u, 15u, 20u}) {
    Bytes f;
    f.header(version).u64(1);
    modern_record(f, version, "Modern");
    f.u64(0);
    const LibraryLoaded l = loaded_of(read_brush_file(f.b));
    ASSERT_EQ(l.user_presets.size(), 1u) << version;
    const BrushPreset& p = l.user_presets[0];
    EXPECT_NEAR(p.angle, -1.5707964f, 1e-6f);
    EXPECT_EQ(p.scatter_count, 16u);
    EXPECT_TRUE(p.smudge);
    EXPECT_EQ(p.pack_name, "");
    EXPECT_EQ(p.stabilizer_speed_mode, version >= 7 ? 2 : 1);
    EXPECT_EQ(p.extra_tips.size(), version >= 13 ? 2u : 0u);
    if (version >= 13) {
      EXPECT_EQ(p.extra_tips[1]->pixels, (std::vector<uint8_t>{4, 5}));
    }
    EXPECT_EQ(p.blend_mode, version >= 14 ? 27 : 0);
    EXPECT_FALSE(p.cycle_tips);  // stored byte 2 is not 1
    EXPECT_EQ(p.auto_spacing_coefficient, version >= 18 ? 2.0f : 1.0f);
    EXPECT_EQ(p.delay_aux, version >= 20 ? 0.05f : 0.15f);
    EXPECT_EQ(p.stabilizer_delay, version >= 20 ? 10.0f : 0.0f);
    // The four-point flow curve is sorted by x and kept.
    const auto* pts = std::get_if<PressurePoints>(&p.flow_dynamics.curve);
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(pts->points[0], (CurvePoint{0, 0}));
  }
}

TEST(BrushFile, BadBytesMakeTheFileUnreadable) {
  Bytes good;
  good.header(16).u64(1);
  modern_record(good, 16, "A");
  good.u64(0);
  ASSERT_FALSE(unreadable(read_brush_file(good.b)));
  // Every truncation fails cleanly.
  for (std::size_t n = 12; n < good.b.size(); ++n) {
    EXPECT_TRUE(unreadable(read_brush_file(std::span<const uint8_t>(good.b).first(n)))) << n;
  }
  const std::size_t name_end = 12 + 8 + 8 + 1;
  const std::size_t dyn = name_end + 1 + 20;  // after the tip tag and five floats
  struct Case {
    std::size_t offset;
    uint8_t byte;
  };
  const Case cases[] = {{dyn, 2}, {dyn + 1, 2}, {name_end, 2}};  // bool, curve variant, tip tag
  for (const Case& c : cases) {
    Bytes bad = good;
    bad.b[c.offset] = c.byte;
    EXPECT_TRUE(unreadable(read_brush_file(bad.b))) << c.offset;
  }
}

// Whatever the writer produces, its reader takes back: a text field that is not UTF-8 would
// otherwise make brushes.dat unreadable at the next start, and the library protected.
TEST(BrushFile, WriterRefusesWhatItsReaderWouldRefuse) {
  BrushPreset good = default_brush_preset();
  good.name = "\u00C5\u3045";
  const std::string bad_text = "Ink \xC3";  // a character cut after its first byte
  for (int field = 0; field < 2; ++field) {  // the pack is cleaned on the way out
    BrushPreset bad = default_brush_preset();
    (field == 0 ? bad.name : bad.category) = bad_text;
    for (const bool as_edited : {false, true}) {
      auto bytes = as_edited ? write_brush_file({good}, {bad}) : write_brush_file({good, bad}, {});
      ASSERT_FALSE(bytes) << field;
      EXPECT_NE(bytes.error().find("would not read back"), std::string::npos) << bytes.error();
    }
  }
  auto bytes = write_brush_file({good}, {});
  ASSERT_TRUE(bytes) << bytes.error();
  const auto back = read_brush_file(*bytes);
  ASSERT_TRUE(std::holds_alternative<LibraryLoaded>(back));
  EXPECT_EQ(std::get<LibraryLoaded>(back).user_presets.at(0).name, good.name);
}

TEST(BrushFile, LibraryIsProtectedWhenTheFileCannotBeRead) {
  const auto dir = std::filesystem::temp_directory_path() / ("quoril-brush-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const ScopedSettingsFolder settings(dir / "quoril");
  const auto path = brush_library_path();
  ASSERT_TRUE(path);
  ASSERT_EQ(path->parent_path().parent_path(), dir);

  BrushLibrary lib;
  EXPECT_FALSE(open_brush_library(lib));  // no file: built-ins only
  EXPECT_EQ(lib.presets.size(), kBuiltinBrushCount);
  lib.presets.push_back(default_brush_preset());
  lib.presets[0].size = 50.0f;
  lib.edited_builtins.insert(lib.presets[0].name);
  ASSERT_TRUE(save_brush_library_of(lib));

  BrushLibrary again;
  EXPECT_FALSE(open_brush_library(again));
  EXPECT_EQ(again.presets.size(), kBuiltinBrushCount + 1);
  EXPECT_EQ(again.presets[0].size, 50.0f);
  EXPECT_TRUE(again.edited_builtins.contains("Pencil (HB)"));

  for (std::vector<uint8_t> content : {Bytes().header(22).b, std::vector<uint8_t>{1, 2, 3}}) {
    { std::ofstream(*path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size()); }
    BrushLibrary locked;
    const auto notice = open_brush_library(locked);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Brush library protected");
    EXPECT_TRUE(locked.protected_file);
    const auto saved = save_brush_library_of(locked);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(*saved);
    EXPECT_TRUE(locked.unsaved);
    std::ifstream in(*path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), content);
  }
  std::filesystem::remove_all(dir);
}

TEST(BrushFile, MutatedFilesNeverCrash) {
  BrushPreset p = rich_preset();
  p.pack_name = "Pack";
  auto bytes = write_brush_file({p, default_brush_preset()}, {build_builtin_brushes()[10]});
  ASSERT_TRUE(bytes);
  uint32_t x = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> m = *bytes;
    for (int k = 0; k < 3; ++k) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      m[12 + x % (m.size() - 12)] = static_cast<uint8_t>(x >> 24);
    }
    const LibraryLoad l = read_brush_file(m);
    if (const auto* ok = std::get_if<LibraryLoaded>(&l)) {
      for (const auto& list : {ok->user_presets, ok->edited_builtins}) {
        for (const BrushPreset& q : list) {
          ASSERT_GE(q.size, 1.0f);
          ASSERT_LE(q.size, 2000.0f);
          ASSERT_GE(q.spacing, 0.001f);
          ASSERT_GE(q.scatter_count, 1u);
          ASSERT_LE(q.scatter_count, 16u);
          ASSERT_NE(q.blend_mode, 26);
          ASSERT_TRUE(std::isfinite(q.angle));
        }
      }
    }
  }
}
