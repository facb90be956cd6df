// Adjustment layers come back from the blocks our writer makes, each kind as it was; broken
// blocks bring the layer in empty with a note saying why.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "color/adjustments/tone_tables.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_adjustment_import.h"
#include "io/psd/psd_descriptor_fields.h"
#include "io/psd/psd_fill_import.h"
#include "io/psd/psd_fill_render.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_writer.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes block(std::string_view key, const Bytes& payload) {
  Bytes out;
  out.reserve(12 + payload.size());
  for (char c : std::string_view("8BIM")) out.push_back(static_cast<std::uint8_t>(c));
  for (char c : key) out.push_back(static_cast<std::uint8_t>(c));
  put32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(PsdAdjustmentImport, EveryWrittenKindReadsBackAsItWas) {
  LevelsData levels{0.1f, 0.9f, 1.5f, 0.05f, 0.95f};
  CurvesData curves;
  curves.curves[0] = curve_from_points({{0, 0}, {0.5f, 0.7f}, {1, 1}});
  for (std::size_t i = 1; i < 4; ++i) curves.curves[i] = curve_from_points({});
  ColorBalanceData balance;
  balance.midtones = {0.2f, -0.3f, 0.5f};
  GradientMapData map;
  map.stop_count = 2;
  map.stops[0] = {0.0f, {10, 20, 30}};
  map.stops[1] = {1.0f, {250, 200, 100}};
  SelectiveColorData selective;
  selective.method = 1;
  selective.ranges[2] = {10, -20, 30, -40};
  ChannelMixerData mixer;
  mixer.rows[0] = {100, 0, 0, 0, 0};
  mixer.rows[1] = {0, 50, 50, 0, 10};
  const std::vector<AdjustmentKind> kinds{levels,
                                          curves,
                                          balance,
                                          PosterizeData{7},
                                          map,
                                          InvertData{},
                                          ThresholdData{0.25f},
                                          HslData{30.0f, -0.5f, 0.25f},
                                          HslData{-30.0f, 0.5f, 0.0f},  // raised by the canvas's rule
                                          ExposureData{1.5f, 0.1f, 1.2f},
                                          PhotoFilterData{6000, 20, -30, 40, false},
                                          selective,
                                          mixer,
                                          BrightnessContrastData{0.3f, -0.2f},
                                          ModernBrightnessContrastData{-40, 60, false},
                                          VibranceData{25, -10},
                                          BlackWhiteData{40, 60, 40, 60, 20, 80, true, {225.0, 211.0, 179.0}}};
  std::vector<PsdSectionRecord> records;
  for (const AdjustmentKind& kind : kinds) {
    PsdWriterLayer layer;
    layer.name = "Adjust";
    layer.adjustment = true;
    layer.adjustment_blocks = encode_psd_adjustment_layer(kind);
    ASSERT_FALSE(layer.adjustment_blocks.empty()) << kind.index();
    records.emplace_back(std::move(layer));
  }
  auto file = write_psd_document(4, 4, 72.0f, {}, records, Bytes(64, 255));
  ASSERT_TRUE(file) << file.error();
  auto doc = read_psd_document(*file);
  ASSERT_TRUE(doc) << doc.error();
  // Nothing is lost, and the Hue/Saturation Quoril wrote keeps the canvas's Lightness and Saturation.
  EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
  ASSERT_EQ(doc->tree.layers.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const PsdImportLayer& layer = doc->tree.layers[i];
    ASSERT_TRUE(layer.adjustment) << i;
    EXPECT_TRUE(layer.pixels.empty());
    EXPECT_EQ(layer.adjustment->index(), kinds[i].index());
    // Written again, the same bytes: nothing was lost on the way in.
    EXPECT_EQ(encode_psd_adjustment_layer(*layer.adjustment), encode_psd_adjustment_layer(kinds[i])) << i;
  }
}

// Photoshop raises a colour's saturation by 1 / (1 - s) for a master s, the canvas by 1 + s:
// a Hue/Saturation written here gives Photoshop the s of the canvas's stretch, and this
// program reopens its own values unrounded. A file from an older build (the canvas's
// saturation in the record, no block beside it) opens as it did, and a layer changed
// elsewhere after it was written is read by what its record now says.
TEST(PsdAdjustmentImport, AHueSaturationWrittenHereRaisesSaturationInPhotoshopAsOnTheCanvas) {
  const auto payload_of = [](const Bytes& blocks, std::string_view key) -> Bytes {
    const auto found = find_adjustment_block(blocks, 0, key, false);
    return found ? Bytes(found->begin(), found->end()) : Bytes{};
  };
  const auto read = [](const Bytes& blocks) {
    std::vector<std::string> notes;
    const auto kind = decode_psd_adjustment(blocks, 0, false, "Hue", notes);
    EXPECT_TRUE(kind && std::holds_alternative<HslData>(*kind)) << (notes.empty() ? "" : notes.front());
    EXPECT_TRUE(notes.empty()) << notes.front();
    return kind && std::holds_alternative<HslData>(*kind) ? std::get<HslData>(*kind) : HslData{};
  };
  for (const float canvas : {-0.5f, 0.25f, 0.3f, 0.5f, 0.62f, 1.0f}) {
    SCOPED_TRACE(fmt::format("canvas saturation {}", canvas));
    const HslData d{30.0f, canvas, 0.0f};
    const Bytes written = encode_psd_adjustment_layer(d);
    const Bytes hue2 = payload_of(written, "hue2");
    ASSERT_GE(hue2.size(), 16u);
    const float s = static_cast<std::int16_t>(hue2[12] << 8 | hue2[13]) / 100.0f;
    // What Photoshop draws: the same stretch, within the record's whole percent.
    const float photoshop = s > 0 ? 1 / (1 - s) : 1 + s;
    EXPECT_NEAR(photoshop, 1 + canvas, 0.021f);
    // Reopened here: exactly what was written.
    EXPECT_EQ(read(written), d);
    // Saved again by Photoshop, which gives its layers an id: the same stretch, still editable.
    Bytes saved = block("hue2", hue2);
    const Bytes id = block("lyid", {0, 0, 0, 9});
    saved.insert(saved.end(), id.begin(), id.end());
    EXPECT_NEAR(1 + read(saved).saturation, 1 + canvas, 0.021f);
    // An older build's file: the record holds the canvas's value itself.
    Bytes old = hue2;
    old[12] = std::uint8_t(std::int16_t(std::lround(canvas * 100)) >> 8);
    old[13] = std::uint8_t(std::lround(canvas * 100) & 0xff);
    EXPECT_NEAR(read(block("hue2", old)).saturation, canvas, 1e-6f);
  }
  // The record changed elsewhere (to +20) while the block still says +50: the record holds.
  Bytes changed = encode_psd_adjustment_layer(HslData{0.0f, 0.5f, 0.0f});
  const std::size_t at = 12 + 12;  // past the block's head, to the master saturation
  ASSERT_EQ(static_cast<std::int16_t>(changed[at] << 8 | changed[at + 1]), 33);
  changed[at + 1] = 20;
  EXPECT_NEAR(read(changed).saturation, 0.2f / 0.8f, 1e-5f);
}

// A natural cubic spline through `points` (levels 0..255), clipped and level past its ends:
// how Photoshop draws a Curves record's points.
double photoshop_curve_at(const std::vector<std::pair<double, double>>& points, double x) {
  const std::size_t n = points.size();
  if (x <= points.front().first) return points.front().second;
  if (x >= points.back().first) return points.back().second;
  std::vector<double> m(n, 0), c(n, 0), r(n, 0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double h0 = points[i].first - points[i - 1].first, h1 = points[i + 1].first - points[i].first;
    const double diag = 2 * (h0 + h1) - (i > 1 ? h0 * c[i - 1] : 0);
    c[i] = h1 / diag;
    r[i] = (6 * ((points[i + 1].second - points[i].second) / h1 - (points[i].second - points[i - 1].second) / h0) -
            (i > 1 ? h0 * r[i - 1] : 0)) /
           diag;
  }
  for (std::size_t i = n - 2; i >= 1; --i) m[i] = r[i] - c[i] * m[i + 1];
  std::size_t i = 0;
  while (x > points[i + 1].first) ++i;
  const double h = points[i + 1].first - points[i].first, t = (x - points[i].first) / h, u = 1 - t;
  const double v = u * points[i].second + t * points[i + 1].second +
                   h * h / 6 * ((u * u * u - u) * m[i] + (t * t * t - t) * m[i + 1]);
  return std::clamp(v, 0.0, 255.0);
}

// Photoshop bends a curve between its points as a natural spline, which overshoots where the
// canvas's monotone cubic would not: a curve read from a file is drawn as Photoshop draws it,
// with points added between the file's own, and one written is drawn by Photoshop as the
// canvas draws it.
TEST(PsdAdjustmentImport, CurvesAreDrawnAsPhotoshopDrawsTheirPoints) {
  const std::vector<std::pair<double, double>> drawn{{0, 0}, {64, 160}, {255, 255}};
  // The file's record: one curve (the master), its points as output, input levels.
  Bytes payload{0, 0, 1, 0, 0, 0, 1, 0, 3};
  for (const auto& [x, y] : drawn)
    for (const double v : {y, x}) put16(payload, std::uint32_t(v));
  std::vector<std::string> notes;
  const auto kind = decode_psd_adjustment(block("curv", payload), 0, false, "Lift", notes);
  ASSERT_TRUE(kind && std::holds_alternative<CurvesData>(*kind));
  const CurvesData& curves = std::get<CurvesData>(*kind);
  const auto tables = curves_byte_tables(curves);
  // Hand-worked on the spline: 32 -> 86.0, 128 -> 245.0 (the monotone cubic gives 218),
  // 200 -> 255 (clipped; the monotone cubic gives 239).
  for (const auto& [x, want] : {std::pair{32, 86.0}, {128, 245.0}, {200, 255.0}, {64, 160.0}})
    EXPECT_NEAR(tables[0][x], want, 1.5) << x;
  for (int x = 0; x < 256; ++x) EXPECT_NEAR(tables[1][x], photoshop_curve_at(drawn, x), 1.5) << x;
  // The file's own points stay among the curve's, so it keeps the handles it was drawn with.
  const AdjCurve& master = curves.curves[0];
  EXPECT_GT(master.count, 3);
  EXPECT_TRUE(std::ranges::any_of(std::span(master.points.data(), master.count), [](const AdjCurvePoint& p) {
    return std::abs(p.x * 255 - 64) < 0.01f && std::abs(p.y * 255 - 160) < 0.01f;
  }));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("\"Lift\" is a Curves layer. Photoshop bends a curve between its points more than Quoril "
                           "does, so ",
                           0),
            0u)
      << notes[0];

  // Written, the points Photoshop reads draw the curve the canvas shows.
  CurvesData shown;
  for (AdjCurve& curve : shown.curves) curve = curve_from_points({});
  shown.curves[0] = curve_from_points({{0, 0}, {64 / 255.0f, 160 / 255.0f}, {1, 1}});
  const auto canvas = curves_byte_tables(shown);
  const Bytes written = encode_psd_adjustment_layer(AdjustmentKind{shown});
  ASSERT_GE(written.size(), 21u);
  const std::size_t count = std::size_t(written[19]) << 8 | written[20];
  ASSERT_GE(written.size(), 21 + count * 4);
  std::vector<std::pair<double, double>> stored;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* at = written.data() + 21 + i * 4;
    stored.push_back({double(at[2] << 8 | at[3]), double(at[0] << 8 | at[1])});
  }
  for (int x = 0; x < 256; ++x) EXPECT_NEAR(photoshop_curve_at(stored, x), canvas[0][x], 1.5) << x;
}

// A layer effect's contour bends between its points as a curve does, each run between its
// corners a spline of its own, and stays level past its end points.
TEST(PsdAdjustmentImport, ContoursBendAsCurvesBreakingAtTheirCorners) {
  using Levels = std::vector<std::pair<double, double>>;
  const auto points_of = [](const Levels& levels, std::vector<std::size_t> corners) {
    std::vector<PsdContourPoint> out;
    for (std::size_t i = 0; i < levels.size(); ++i)
      out.push_back({float(levels[i].first / 255), float(levels[i].second / 255),
                     std::ranges::find(corners, i) != corners.end()});
    return out;
  };
  const struct {
    const char* what;
    Levels points;
    std::vector<std::size_t> corners;
    std::vector<Levels> runs;  // the splines that draw it, one a run, in order
  } cases[] = {
      {"straight", {{0, 0}, {255, 255}}, {}, {{{0, 0}, {255, 255}}}},
      {"a cone: straight up to its corner and down", {{0, 0}, {127.5, 255}, {255, 0}}, {1},
       {{{0, 0}, {127.5, 255}}, {{127.5, 255}, {255, 0}}}},
      {"smooth through every point", {{0, 0}, {32, 7}, {96, 101}, {159, 209}, {255, 255}}, {},
       {{{0, 0}, {32, 7}, {96, 101}, {159, 209}, {255, 255}}}},
      {"smooth on both sides of a corner", {{0, 0}, {64, 150}, {128, 50}, {192, 230}, {255, 255}}, {2},
       {{{0, 0}, {64, 150}, {128, 50}}, {{128, 50}, {192, 230}, {255, 255}}}},
      {"level past its ends", {{64, 51}, {192, 204}}, {}, {{{64, 51}, {192, 204}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto table = psd_contour_table(points_of(c.points, c.corners));
    for (int x = 0; x < 256; ++x) {
      const Levels* run = &c.runs.back();
      for (const Levels& r : c.runs)
        if (x <= r.back().first) {
          run = &r;
          break;
        }
      EXPECT_NEAR(table[x], photoshop_curve_at(*run, x), 0.51) << x;
    }
  }
}

TEST(PsdAdjustmentImport, ClampsAndNotesForWhatDoesNotFit) {
  std::vector<std::string> notes;
  const auto decode = [&](const Bytes& blocks) { return decode_psd_adjustment(blocks, 0, false, "Sky", notes); };
  Bytes levels(12, 0);
  levels[5] = 255;
  levels[9] = 255;
  levels[11] = 5;  // gamma 0.05
  auto kind = decode(block("levl", levels));
  ASSERT_TRUE(kind);
  EXPECT_FLOAT_EQ(std::get<LevelsData>(*kind).gamma, 0.1f);
  EXPECT_EQ(std::get<PosterizeData>(*decode(block("post", {0, 1}))).levels, 2u);
  EXPECT_EQ(std::get<PosterizeData>(*decode(block("post", {1, 44}))).levels, 256u);
  EXPECT_TRUE(notes.empty());

  const std::pair<Bytes, std::string> broken[] = {
      {block("expA", Bytes(15, 0)),
       "\"Sky\" is an Exposure adjustment layer with data Quoril could not read: Exposure payload is 15 bytes; "
       "expected 16. It came in empty, so its color change is not in this document."},
      {block("curv", Bytes(258, 1)),
       "\"Sky\" is a Curves adjustment layer with data Quoril could not read: the payload is malformed or truncated. "
       "It came in empty, so its color change is not in this document."},
      {block("nvrt", Bytes(1, 0)),
       "\"Sky\" is an Invert adjustment layer with data Quoril could not read: the payload is malformed or truncated. "
       "It came in empty, so its color change is not in this document."},
      {Bytes{'8', 'B', 'I', 'M', 'p', 'h', 'f', 'l', 0, 0, 0, 40, 1, 2},
       "\"Sky\" is a Photo Filter adjustment layer with data Quoril could not read: the block declares 40 payload "
       "bytes, but only 2 remain in the layer record. It came in empty, so its color change is not in this document."},
  };
  for (const auto& [bytes, note] : broken) {
    notes.clear();
    EXPECT_FALSE(decode(bytes));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], note);
  }
  // The first kind in lookup order decides: Levels before Curves, whatever the file order.
  notes.clear();
  Bytes both = block("curv", Bytes(258, 1));
  for (std::uint8_t b : block("levl", levels)) both.push_back(b);
  kind = decode(both);
  ASSERT_TRUE(kind);
  EXPECT_TRUE(std::holds_alternative<LevelsData>(*kind));
  EXPECT_TRUE(notes.empty());
}

// A solid colour fill block: the versioned descriptor with its RGBC colour object.
Bytes solid_fill_block(double r, double g, double b) {
  Bytes d;
  const auto key = [&](std::string_view k) {
    put32(d, k.size() == 4 ? 0 : static_cast<std::uint32_t>(k.size()));
    d.insert(d.end(), k.begin(), k.end());
  };
  const auto number = [&](std::string_view k, double v) {
    key(k);
    for (char c : std::string_view("doub")) d.push_back(static_cast<std::uint8_t>(c));
    const auto bits = std::bit_cast<std::uint64_t>(v);
    put32(d, static_cast<std::uint32_t>(bits >> 32));
    put32(d, static_cast<std::uint32_t>(bits));
  };
  put32(d, 16);
  put32(d, 0);
  key("null");
  put32(d, 1);
  key("Clr ");
  for (char c : std::string_view("Objc")) d.push_back(static_cast<std::uint8_t>(c));
  put32(d, 0);
  key("RGBC");
  put32(d, 3);
  number("Rd  ", r);
  number("Grn ", g);
  number("Bl  ", b);
  return block("SoCo", d);
}

// A small writer of descriptor items for the gradient fill tests.
struct DescriptorOut {
  Bytes d;
  void code(std::string_view c) { d.insert(d.end(), c.begin(), c.end()); }
  void key(std::string_view k) {
    put32(d, k.size() == 4 ? 0 : static_cast<std::uint32_t>(k.size()));
    code(k);
  }
  void f64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    put32(d, static_cast<std::uint32_t>(bits >> 32));
    put32(d, static_cast<std::uint32_t>(bits));
  }
  void object(std::string_view k, std::string_view cls, std::uint32_t items) {
    key(k);
    code("Objc");
    put32(d, 0);
    key(cls);
    put32(d, items);
  }
  void enumeration(std::string_view k, std::string_view type, std::string_view value) {
    key(k);
    code("enum");
    key(type);
    key(value);
  }
  void integer(std::string_view k, std::int32_t v) {
    key(k);
    code("long");
    put32(d, static_cast<std::uint32_t>(v));
  }
  void unit(std::string_view k, std::string_view u, double v) {
    key(k);
    code("UntF");
    code(u);
    f64(v);
  }
  void list(std::string_view k, std::uint32_t n) {
    key(k);
    code("VlLs");
    put32(d, n);
  }
  void color(std::uint8_t grey) {
    object("Clr ", "RGBC", 3);
    for (const char* c : {"Rd  ", "Grn ", "Bl  "}) {
      key(c);
      code("doub");
      f64(grey);
    }
  }
};

// A linear black-to-white gradient at `angle`, the black stop's midpoint at `midpoint` percent.
// With `loose_stop` the colour list ends in an integer instead of a stop object; `smoothness`
// (0..4096) is written when given, and so is the interpolation `method`.
Bytes gradient_fill_block(double angle, std::int32_t midpoint, bool loose_stop = false,
                          std::optional<double> smoothness = std::nullopt, const char* method = nullptr) {
  DescriptorOut o;
  put32(o.d, 16);
  put32(o.d, 0);
  o.key("null");
  put32(o.d, method ? 5 : 4);
  if (method) o.enumeration("gradientsInterpolationMethod", "gradientInterpolationMethodType", method);
  o.enumeration("Type", "GrdT", "Lnr ");
  o.unit("Angl", "#Ang", angle);
  o.unit("Scl ", "#Prc", 100.0);
  o.object("Grad", "Grdn", smoothness ? 4 : 3);
  o.enumeration("GrdF", "GrdF", "CstS");
  if (smoothness) {
    o.key("Intr");
    o.code("doub");
    o.f64(*smoothness);
  }
  o.list("Clrs", loose_stop ? 3 : 2);
  for (const auto& [grey, location, mid] : {std::tuple{0, 0, 50}, std::tuple{255, 4096, midpoint}}) {
    o.code("Objc");
    put32(o.d, 0);
    o.key("Clrt");
    put32(o.d, 3);
    o.color(static_cast<std::uint8_t>(grey));
    o.integer("Lctn", location);
    o.integer("Mdpn", mid);
  }
  if (loose_stop) {
    o.code("long");
    put32(o.d, 7);
  }
  o.list("Trns", 0);
  if (o.d.size() % 2) o.d.push_back(0);  // blocks are padded to an even length
  return block("GdFl", o.d);
}

// Current Photoshop writes a Photo Filter's colour as D50-relative XYZ (32768 for 1), where
// the older record holds a Lab colour structure: both come in as the same Lab colour.
TEST(PsdAdjustmentImport, APhotoFilterOfEitherVersionComesInAsItsLabColour) {
  // XYZ of a Lab colour, worked from the CIE definition.
  const auto xyz_of = [](double l, double a, double b) {
    const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    const auto inv = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * 36.0 / 841.0 * (t - 4.0 / 29.0); };
    return std::array<double, 3>{0.9642 * inv(fx), inv(fy), 0.8249 * inv(fz)};
  };
  const auto version3 = [](std::array<double, 3> xyz, std::uint32_t density, std::uint8_t keep, std::size_t pad) {
    Bytes p;
    put16(p, 3);
    for (double v : xyz) put32(p, static_cast<std::uint32_t>(std::lround(v * 32768.0)));
    put32(p, density);
    p.push_back(keep);
    p.insert(p.end(), pad, 0);
    return block("phfl", p);
  };
  std::vector<std::string> notes;
  struct Case {
    double l, a, b;
    std::uint32_t density;
    std::uint8_t keep;
    std::size_t pad;
  };
  // A warming and a cooling filter, a neutral grey, white, and a colour past sRGB.
  for (const Case& c : {Case{67.06, 32, 120, 25, 1, 1}, Case{61.3, -9.2, -47.5, 60, 0, 3}, Case{50, 0, 0, 100, 1, 0},
                        Case{100, 0, 0, 1, 0, 1}, Case{40, 70, -100, 45, 1, 1}}) {
    SCOPED_TRACE(fmt::format("Lab {} {} {}", c.l, c.a, c.b));
    const auto kind = decode_psd_adjustment(version3(xyz_of(c.l, c.a, c.b), c.density, c.keep, c.pad), 0, false, "Warm",
                                            notes);
    const auto* d = kind ? std::get_if<PhotoFilterData>(&*kind) : nullptr;
    if (!d) {
      ADD_FAILURE() << "no Photo Filter";
      continue;
    }
    EXPECT_NEAR(d->lightness, c.l * 100, 3);
    EXPECT_NEAR(d->a, c.a * 100, 12);
    EXPECT_NEAR(d->b, c.b * 100, 12);
    EXPECT_EQ(d->density, c.density);
    EXPECT_EQ(d->preserve_luminosity, c.keep == 1);
  }
  EXPECT_TRUE(notes.empty());

  const std::pair<Bytes, std::string> broken[] = {
      {block("phfl", {0, 3, 0, 0, 0x40, 0}), "Photo Filter payload is 6 bytes; expected 20"},
      {version3({0.5, 2.5, 0.5}, 25, 1, 1), "Photo Filter XYZ component 81920 is outside -65536..=65536"},
      {version3({0.5, 0.5, 0.5}, 25, 2, 1), "Photo Filter Preserve Luminosity flag is 2; expected 0 or 1"},
      {version3({0.5, 0.5, 0.5}, 25, 1, 4), "Photo Filter payload is 23 bytes; expected 20"},
      {block("phfl", Bytes{0, 4, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 1, 0, 0, 0}),
       "unsupported Photo Filter version 4; expected 2"},
  };
  for (const auto& [bytes, why] : broken) {
    notes.clear();
    EXPECT_FALSE(decode_psd_adjustment(bytes, 0, false, "Warm", notes));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].contains(why)) << notes[0];
  }
}

TEST(PsdFillImport, GradientFillsCarryTheirStopsAndEnds) {
  std::vector<std::string> notes;
  const PsdFillPlace place{40, 40, 0, 0, 10, 20};
  auto fill = read_psd_fill_layer(gradient_fill_block(90.0, 25), 0, place, "Ramp", notes);
  ASSERT_TRUE(fill) << (notes.empty() ? "" : notes[0]);
  const auto& g = std::get<FillGradient>(*fill);
  EXPECT_EQ(g.shape, 0u);
  EXPECT_NEAR(g.start[0], 5.0f, 1e-4f);
  EXPECT_NEAR(g.start[1], 20.0f, 1e-4f);
  EXPECT_NEAR(g.end[0], 5.0f, 1e-4f);
  EXPECT_NEAR(g.end[1], 0.0f, 1e-4f);
  // The end stop's midpoint off the middle adds a control where the colour is half way.
  ASSERT_EQ(g.gradient.stops.size(), 3u);
  EXPECT_FLOAT_EQ(g.gradient.stops[1].pos, 0.25f);
  EXPECT_EQ(g.gradient.stops[1].color, (Rgb8{128, 128, 128}));
  EXPECT_EQ(g.gradient.stops[2].alpha, 255);
  EXPECT_TRUE(notes.empty());

  EXPECT_FALSE(read_psd_fill_layer(gradient_fill_block(400.0, 50), 0, place, "Ramp", notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "\"Ramp\" is a gradient fill layer Quoril could not read: gradient angle 400 is outside -360..=360 "
            "degrees. It arrives as pixels, so the fill cannot be re-edited here.");
  notes.clear();
  EXPECT_FALSE(read_psd_fill_layer(gradient_fill_block(90.0, 50, true), 0, place, "Ramp", notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(": gradient field Clrs holds a non-object entry. "), std::string::npos) << notes[0];
}

// One stop of the combined gradient: the value between two stops follows the midpoint the
// later stop carries, each channel rounded half away from zero; a list that cannot be sampled
// names itself.
TEST(PsdFillImport, GradientStopsAreSampledThroughTheirMidpoints) {
  const std::vector<PsdGradientStop> opaque{{0, 0.5f, {255, 0, 0}}, {1, 0.5f, {255, 0, 0}}};
  const auto red_to_blue = [](float midpoint) {
    return std::vector<PsdGradientStop>{{0, 0.5f, {255, 0, 0}}, {1, midpoint, {0, 0, 255}}};
  };
  struct Case {
    const char* what;
    float x;
    std::vector<PsdGradientStop> colors, alphas;
    std::optional<Rgb8> color;  // none: `error`
    std::uint8_t alpha = 255;
    std::string error;
    PsdStopMixing mixing = PsdStopMixing::Stored;
  };
  const Case cases[] = {
      {"a quarter of the way", 0.25f, red_to_blue(0.5f), opaque, Rgb8{191, 0, 64}, 255, ""},
      {"the midpoint moved to a quarter", 0.25f, red_to_blue(0.25f), opaque, Rgb8{128, 0, 128}, 255, ""},
      {"before the first stop", -0.5f, red_to_blue(0.5f), opaque, Rgb8{255, 0, 0}, 255, ""},
      {"half-way transparency", 0.5f, red_to_blue(0.5f), {{0, 0.5f, {255, 0, 0}}, {1, 0.5f, {0, 0, 0}}}, Rgb8{128, 0, 128}, 128, ""},
      {"past the last stop", 1.5f, red_to_blue(0.5f), opaque, Rgb8{0, 0, 255}, 255, ""},
      // Mixed in linear light, and in Oklab (Photoshop's Perceptual method), values from the
      // spaces' own definitions.
      {"half-way in linear light", 0.5f, red_to_blue(0.5f), opaque, Rgb8{188, 0, 188}, 255, "", PsdStopMixing::Linear},
      {"a quarter in linear light", 0.25f, red_to_blue(0.5f), opaque, Rgb8{225, 0, 137}, 255, "", PsdStopMixing::Linear},
      {"half-way in Oklab", 0.5f, red_to_blue(0.5f), opaque, Rgb8{140, 83, 162}, 255, "", PsdStopMixing::Oklab},
      {"the midpoint at a quarter in Oklab", 0.25f, red_to_blue(0.25f), opaque, Rgb8{140, 83, 162}, 255, "",
       PsdStopMixing::Oklab},
      {"a quarter in Oklab", 0.25f, red_to_blue(0.5f), opaque, Rgb8{198, 73, 109}, 255, "", PsdStopMixing::Oklab},
      {"no colour stops", 0.5f, {}, opaque, std::nullopt, 0, "gradient color stops are not strictly increasing"},
      {"no transparency stops", 0.5f, red_to_blue(0.5f), {}, std::nullopt, 0, "gradient transparency stops are not strictly increasing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stop = sample_gradient_stop(c.x, c.colors, c.alphas, c.mixing);
    if (!c.color) {
      ASSERT_FALSE(stop);
      EXPECT_EQ(stop.error(), c.error);
      continue;
    }
    ASSERT_TRUE(stop) << stop.error();
    EXPECT_EQ(stop->color, *c.color);
    EXPECT_EQ(stop->alpha, c.alpha);
    EXPECT_EQ(stop->pos, c.x);
    EXPECT_FALSE(stop->use_main);
  }
}

// A gradient's interpolation method decides the space its stops mix in: Classic the stored
// colours (its controls as they are), Linear linear light, Perceptual Oklab; the canvas mixes
// straight between stops, so the other two come in as stops between the controls. From black
// to white Oklab's lightness runs straight, its light as the cube of it.
TEST(PsdFillImport, AGradientsMethodDecidesWhereItsColoursMix) {
  const PsdFillPlace place{40, 40, 0, 0, 10, 20};
  const auto encode = [](double v) {
    return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
  };
  struct Case {
    const char* method;
    std::size_t stops;
    std::function<double(double)> grey;  // at a position
  };
  const Case cases[] = {
      {nullptr, 2, [](double p) { return 255 * p; }},
      {"Gcls", 2, [](double p) { return 255 * p; }},
      {"Lnr ", 16, [&](double p) { return encode(p); }},
      {"Perc", 16, [&](double p) { return encode(p * p * p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method ? c.method : "none");
    std::vector<std::string> notes;
    auto fill = read_psd_fill_layer(gradient_fill_block(90.0, 50, false, std::nullopt, c.method), 0, place, "Ramp", notes);
    ASSERT_TRUE(fill) << (notes.empty() ? "" : notes[0]);
    EXPECT_TRUE(notes.empty());
    const auto& stops = std::get<FillGradient>(*fill).gradient.stops;
    ASSERT_EQ(stops.size(), c.stops);
    for (const auto& stop : stops) EXPECT_NEAR(stop.color[0], c.grey(stop.pos), 1.0) << stop.pos;
  }
}

// Photoshop eases a smooth gradient into and out of each stop: at full smoothness half-way
// between the straight mix and a smoothstep (a fifth of the way from black, grey 39 where the
// straight mix gives 51). The canvas mixes straight between stops, so the ease comes in as
// stops between the controls; a gradient without smoothness stays as its controls.
TEST(PsdFillImport, ASmoothGradientEasesIntoAndOutOfItsStops) {
  const PsdFillPlace place{40, 40, 0, 0, 10, 20};
  struct Case {
    const char* what;
    std::optional<double> smoothness;
    std::size_t stops;
    std::uint8_t fifth, past_middle;  // the grey a fifth and eight fifteenths of the way
  };
  const Case cases[] = {
      {"full smoothness", 4096.0, 16, 39, 138},
      {"half smoothness", 2048.0, 16, 45, 137},
      {"none written", std::nullopt, 2, 51, 136},
      {"none", 0.0, 2, 51, 136},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> notes;
    auto fill = read_psd_fill_layer(gradient_fill_block(90.0, 50, false, c.smoothness), 0, place, "Ramp", notes);
    ASSERT_TRUE(fill) << (notes.empty() ? "" : notes[0]);
    const auto& stops = std::get<FillGradient>(*fill).gradient.stops;
    ASSERT_EQ(stops.size(), c.stops);
    const float fifth = 0.2f;
    if (c.stops == 16) {
      EXPECT_NEAR(stops[3].pos, fifth, 1e-6f);
      EXPECT_EQ(stops[3].color, (Rgb8{c.fifth, c.fifth, c.fifth}));
      EXPECT_EQ(stops[8].color, (Rgb8{c.past_middle, c.past_middle, c.past_middle})) << "past the middle it eases up";
    } else {
      EXPECT_EQ(std::lround(stops[0].color[0] + (stops[1].color[0] - stops[0].color[0]) * fifth), c.fifth);
    }
    EXPECT_TRUE(notes.empty());
  }
  std::vector<std::string> notes;
  EXPECT_FALSE(read_psd_fill_layer(gradient_fill_block(90.0, 50, false, 5000.0), 0, place, "Ramp", notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(": gradient smoothness 5000 is outside 0..=4096. "), std::string::npos) << notes[0];
}

TEST(PsdFillImport, SolidColourFillsAreEditableOthersKeepTheirPixels) {
  std::vector<std::string> notes;
  auto fill = read_psd_fill_layer(solid_fill_block(255.0, 127.6, -0.0005), 0, {}, "Sky", notes);
  ASSERT_TRUE(fill);
  EXPECT_EQ(std::get<Rgba8Bytes>(*fill), (Rgba8Bytes{255, 128, 0, 255}));
  EXPECT_TRUE(notes.empty());

  EXPECT_FALSE(read_psd_fill_layer(solid_fill_block(300.0, 0, 0), 0, {}, "Sky", notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "\"Sky\" is a solid color fill layer Quoril could not read: fill color channel Rd   is outside 0..=255. It "
            "arrives as pixels, so the fill cannot be re-edited here.");

  // Through the reader: the fill and the pixels Photoshop drew both arrive.
  PsdWriterLayer layer;
  layer.name = "Fill";
  layer.rgba = Bytes(2 * 2 * 4, 0);
  for (std::size_t i = 0; i < layer.rgba.size(); i += 4) layer.rgba[i] = 255, layer.rgba[i + 3] = 255;
  layer.bottom = 2;
  layer.right = 2;
  layer.adjustment = true;  // the writer's way to add a block; the flags do not matter to readers
  layer.adjustment_blocks = solid_fill_block(255, 0, 0);
  auto file = write_psd_document(2, 2, 72.0f, {}, std::vector<PsdSectionRecord>{layer}, Bytes(16, 255));
  ASSERT_TRUE(file);
  auto doc = read_psd_document(*file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_TRUE(doc->tree.layers[0].fill);
  EXPECT_EQ(doc->tree.layers[0].pixels, layer.rgba);
}


// A pattern fill is linked with its layer unless it says otherwise: Photoshop lays it from the
// layer's effects reference point ("fxrp"), moved with the layer, shifted by the fill's phase.
// Unlinked, or without a reference point, it starts at the canvas corner. The tile is two
// pixels wide, red 10 then 200, so the start shows in the drawn fill.
TEST(PsdFillImport, APatternFillLinkedWithItsLayerStartsAtTheLayersReferencePoint) {
  Bytes reference;
  for (const double v : {3.0, 1.0}) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    put32(reference, static_cast<std::uint32_t>(bits >> 32));
    put32(reference, static_cast<std::uint32_t>(bits));
  }
  PsdPatternStore store;
  store["dots-1"] = PsdPattern{"dots-1", "Dots", 2, 1, {10, 0, 0, 255, 200, 0, 0, 255}};
  struct Case {
    std::optional<bool> linked;
    bool referenced;
    std::array<double, 2> phase;
  };
  for (const Case c : {Case{std::nullopt, true, {3, 1}}, Case{true, true, {3, 1}}, Case{false, true, {0, 0}},
                       Case{std::nullopt, false, {0, 0}}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.linked ? int(*c.linked) : -1, c.referenced));
    Bytes d = begin_descriptor_block(c.linked ? 2 : 1);
    write_descriptor_object(d, "Ptrn", "Ptrn", 2);
    write_descriptor_text(d, "Nm  ", "Dots");
    write_descriptor_text(d, "Idnt", "dots-1");
    if (c.linked) write_descriptor_bool(d, "Algn", *c.linked);
    while (d.size() % 4) d.push_back(0);
    Bytes blocks = block("PtFl", d);
    if (c.referenced) {
      const Bytes point = block("fxrp", reference);
      blocks.insert(blocks.end(), point.begin(), point.end());
    }
    std::vector<std::string> notes;
    auto fill = read_psd_fill_layer(blocks, 0, {}, "Tiles", notes, &store);
    ASSERT_TRUE(fill && std::holds_alternative<PatternFillData>(*fill)) << (notes.empty() ? "" : notes[0]);
    EXPECT_EQ(std::get<PatternFillData>(*fill).phase, c.phase);
    Bytes drawn(4 * 4 * 4, 0);
    ASSERT_TRUE(paint_psd_fill(*fill, drawn, 4, 4));
    EXPECT_EQ(drawn[3 * 4], c.phase[0] == 3 ? 10 : 200) << "red at x = 3";
  }
}
}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A block's descriptor may be followed only by zeros that stop at the next 4-byte boundary (a
// block padded to 2 bytes, or padded after its length, has fewer), and its root class must be
// "null".
TEST(PsdBlockDescriptor, PaddingAndRootClassAreChecked) {
  const auto block = [](std::string_view root, std::size_t pad, std::uint8_t fill = 0) {
    std::vector<std::uint8_t> b;
    put32(b, 16);
    write_descriptor_class(b, root, 1);
    write_descriptor_bool(b, "Auto", true);  // 4 + 6 + 8 + 4 + 13 = 35 bytes
    b.insert(b.end(), pad, fill);
    return b;
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {block("null", 1), ""},
      {block("null", 0), ""},
      {block("null", 5), "Action Descriptor has invalid trailing bytes; expected at most 1 zero padding bytes"},
      {block("null", 2), "Action Descriptor has invalid trailing bytes; expected at most 1 zero padding bytes"},
      {block("null", 1, 7), "Action Descriptor has invalid trailing bytes; expected at most 1 zero padding bytes"},
      {block("Styl", 1), "Action Descriptor has an unexpected root class"},
  };
  for (const Case& c : cases) {
    auto d = read_block_descriptor(c.bytes, 0);
    if (c.error.empty()) {
      EXPECT_TRUE(d) << d.error();
    } else {
      ASSERT_FALSE(d) << c.error;
      EXPECT_EQ(d.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace quoril
