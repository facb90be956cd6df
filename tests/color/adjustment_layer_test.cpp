// Adjustment layers as the compositors draw them: the CPU reference compositor and the GPU
// compositor read the same prepared tables and agree within one level; the reference matches
// the CPU rasterising of the adjustment; and a document keeps its rendered pixels through a
// save and a reopen.
#include "canvas/compositor.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/tile_residency.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "color/adjustment_layer.h"
#include "color/adjustment_sanitize.h"
#include "color/adjustments/color_lookup.h"
#include "color/adjustments/compositor_adjustment.h"
#include "color/adjustments/rasterize_adjustment.h"
#include "document/layers.h"
#include "io/native/load/doc_restore.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "platform_gpu/headless_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quoril {
namespace {

constexpr std::uint32_t kSide = 256;

// Opaque pixels (so the composite's stored form is the sRGB colour itself).
TilePixels opaque_pattern() {
  TilePixels px(kTileBytes);
  std::uint32_t h = 12345;
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    px[i * 4] = static_cast<std::uint8_t>(i % 256);
    px[i * 4 + 1] = static_cast<std::uint8_t>(h);
    px[i * 4 + 2] = static_cast<std::uint8_t>((i / 256) ^ (h >> 8));
    px[i * 4 + 3] = 255;
  }
  return px;
}

ColorLookupWire swap_lookup() {
  std::string cube = "LUT_3D_SIZE 3\n";
  for (int b = 0; b < 3; ++b)
    for (int g = 0; g < 3; ++g)
      for (int r = 0; r < 3; ++r)
        cube += std::to_string(b / 2.0) + " " + std::to_string((g * g) / 4.0) + " " +
                std::to_string(r / 2.0) + "\n";
  auto l = build_color_lookup("swap", "swap.cube", {cube.begin(), cube.end()}, std::nullopt, false, 0, 1);
  EXPECT_TRUE(l) << l.error();
  return *l;
}

std::vector<AdjustmentKind> adjustments() {
  CurvesData curves = std::get<CurvesData>(new_adjustment(1));
  curves.curves[0].count = 3;
  curves.curves[0].points[1] = {0.3f, 0.6f};
  curves.curves[0].points[2] = {1, 1};
  GradientMapData map = new_gradient_map();
  map.stops[0].color = {20, 40, 160};
  map.stops[1].color = {250, 200, 30};
  return {HslData{-70, 0.3f, 0.1f}, curves, LevelsData{0.1f, 0.8f, 1.4f, 0.05f, 0.95f},
          std::get<BlackWhiteData>(new_adjustment(10)), swap_lookup(), map, ThresholdData{0.4f},
          PosterizeData{5}, InvertData{}, ColorBalanceData{{0, 0, -0.4f}, {0.6f, 0, 0}, {0, 0.3f, 0}, true}};
}

DocumentLayers two_layers(const std::shared_ptr<TileStore>& store, const AdjustmentKind& kind) {
  DocumentLayers doc;
  Layer picture;
  picture.id = 1;
  picture.tiles.push_back(tile_from_pixels(store, opaque_pattern()));
  Layer adj;
  adj.id = 2;
  adj.tiles.push_back(nullptr);
  adj.adjustment = std::make_shared<const AdjustmentLayerRecord>(kind);
  doc.layers = {std::move(picture), std::move(adj)};
  return doc;
}

int worst_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 999;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(AdjustmentLayer, ReferenceCompositeMatchesTheCpuRasterising) {
  auto store = make_tile_store(nullptr, 8);
  for (const AdjustmentKind& kind : adjustments()) {
    // The ramp kinds index their ramp by the compositor's grey on screen, while rasterising
    // runs the Threshold and Gradient Map filters with their own grey rules.
    if (std::holds_alternative<GradientMapData>(kind) || std::holds_alternative<ThresholdData>(kind))
      continue;
    const DocumentLayers doc = two_layers(store, kind);
    const AdjustmentMap map = adjustment_map_of(doc);
    ASSERT_EQ(map.size(), 1u);
    auto composite = reference_composite({&doc, kSide, kSide, &map, nullptr, 0});
    ASSERT_TRUE(composite);
    TilePixels expected = opaque_pattern();
    rasterize_adjustment_pixels(kind, expected, kSide, kSide);
    EXPECT_LE(worst_difference(*composite, expected), 1) << adjustment_display_name(kind);
  }
}

TEST(AdjustmentLayer, ScreenAndExportAgreeWithinOneLevel) {
  auto dev = testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_gpu_tile_store(dev, 16);
  auto comp = create_compositor(dev, store);
  ASSERT_TRUE(comp) << comp.error();
  std::uint64_t revision = 0;
  for (const AdjustmentKind& kind : adjustments()) {
    DocumentLayers doc = two_layers(store, kind);
    doc.layers[1].opacity = 0.8f;
    const AdjustmentMap map = adjustment_map_of(doc);
    doc.revision = ++revision;  // the compositor rebuilds its lookup textures per revision
    reset_canvas(**comp, kSide, kSide);
    ASSERT_TRUE(composite_canvas(**comp, doc, {&map, nullptr, 0}));
    auto screen = read_back_composite(**comp);
    ASSERT_TRUE(screen);
    auto exported = reference_composite({&doc, kSide, kSide, &map, nullptr, 0});
    ASSERT_TRUE(exported);
    EXPECT_LE(worst_difference(*screen, *exported), 1) << adjustment_display_name(kind);
  }
}

TEST(AdjustmentLayer, RenderedPixelsSurviveSaveAndReopen) {
  auto store = make_tile_store(nullptr, 8);
  for (const AdjustmentKind& kind : adjustments()) {
    DecodedDocument d;
    d.record.version = 70;
    d.record.width = d.record.height = kSide;
    d.record.dpi = 72.0f;
    LayerData picture;
    picture.id = 1;
    picture.name = "Picture";
    picture.tiles = {pack_tile(opaque_pattern())};
    LayerData adj;
    adj.id = 2;
    adj.name = "Adjustment";
    adj.tiles = {std::nullopt};
    d.record.layers = {picture, adj};
    d.record.adjustment_layers = {{2, kind}};
    auto opened = restore_document(std::move(d), store);
    ASSERT_TRUE(opened) << opened.error();
    auto model = build_container_model(save_model_inputs(*opened, store));
    ASSERT_TRUE(model);
    auto body = write_native_container(std::move(*model), std::nullopt, SaveForm::Container);
    ASSERT_TRUE(body) << body.error();
    auto bytes = save_body_bytes(std::move(*body));
    ASSERT_TRUE(bytes) << bytes.error();
    auto reopened = load_document_from_bytes(*bytes, bytes->size(), store);
    ASSERT_TRUE(reopened) << reopened.error().display();
    const auto& layer = reopened->layers_state.layers.at(1);
    ASSERT_TRUE(layer.adjustment);
    EXPECT_EQ(layer.adjustment->kind, kind);
    auto render = [](const LoadedDocument& doc) {
      const AdjustmentMap map = adjustment_map_of(doc.layers_state);
      return reference_composite({&doc.layers_state, kSide, kSide, &map, nullptr, 0}).value();
    };
    const auto before = render(*opened);
    EXPECT_EQ(render(*reopened), before) << adjustment_display_name(kind);
    EXPECT_NE(before, opaque_pattern()) << adjustment_display_name(kind);
  }
}

TEST(AdjustmentLayer, ADocumentWithABrokenCubeIsRefused) {
  DecodedDocument d;
  d.record.version = 70;
  d.record.width = d.record.height = kSide;
  d.record.dpi = 72.0f;
  LayerData adj;
  adj.id = 2;
  adj.tiles = {std::nullopt};
  d.record.layers = {adj};
  ColorLookupWire broken = identity_color_lookup();
  const std::string text = "LUT_3D_SIZE 2\n0 0 0\n";
  broken.cube.assign(text.begin(), text.end());
  d.record.adjustment_layers = {{2, broken}};
  auto opened = restore_document(std::move(d), make_tile_store(nullptr, 8));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Color Lookup cube has 1 samples; a 2x2x2 cube needs 8");
}


// A document's composite on the CPU (what exports draw) and, where there is a device, on the
// GPU (what the window shows); the GPU entry is empty without one.
struct BothComposites {
  std::vector<std::uint8_t> cpu, gpu;
};
class Compositors {
 public:
  Compositors() {
    dev_ = testing::shared_test_device();
    if (!dev_) return;
    store_ = make_gpu_tile_store(dev_, 16);
    auto comp = create_compositor(dev_, store_);
    EXPECT_TRUE(comp) << comp.error();
    if (comp) comp_ = std::move(*comp);
  }
  const std::shared_ptr<TileStore>& store() const { return store_ ? store_ : cpu_store_; }
  BothComposites of(DocumentLayers& doc) {
    const AdjustmentMap map = adjustment_map_of(doc);
    BothComposites out;
    auto cpu = reference_composite({&doc, kSide, kSide, &map, nullptr, 0});
    EXPECT_TRUE(cpu);
    if (cpu) out.cpu = std::move(*cpu);
    if (!comp_) return out;
    doc.revision = ++revision_;  // the compositor rebuilds its lookup textures per revision
    reset_canvas(*comp_, kSide, kSide);
    EXPECT_TRUE(composite_canvas(*comp_, doc, {&map, nullptr, 0}));
    auto gpu = read_back_composite(*comp_);
    EXPECT_TRUE(gpu);
    if (gpu) out.gpu = std::move(*gpu);
    return out;
  }

 private:
  std::shared_ptr<gpu::Device> dev_;
  std::shared_ptr<TileStore> store_;
  std::shared_ptr<TileStore> cpu_store_ = make_tile_store(nullptr, 8);
  std::unique_ptr<Compositor> comp_;
  std::uint64_t revision_ = 0;
};

// The number of channel values that differ between two composites.
std::size_t changed_values(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return a.size() + b.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

ChannelMixerData identity_mixer() {
  ChannelMixerData m;
  for (int c = 0; c < 3; ++c) m.rows[c][c] = 100;
  return m;
}

// Over every byte of every channel, a colour-mixing adjustment set to change nothing leaves
// every pixel as it was, on the screen, in exports and when it is applied to the pixels, in
// linear light and on the stored values.
TEST(AdjustmentLayer, NeutralColourLatticesChangeNoPixel) {
  PhotoFilterData no_filter;
  no_filter.lightness = 60, no_filter.a = 40, no_filter.b = 70, no_filter.density = 0;
  PhotoFilterData no_filter_kept_light = no_filter;
  no_filter_kept_light.preserve_luminosity = false;
  const std::pair<const char*, AdjustmentKind> neutral[] = {
      {"Channel Mixer", identity_mixer()},
      {"Selective Color", SelectiveColorData{}},
      {"Hue/Saturation", HslData{}},
      {"Vibrance", VibranceData{}},
      {"Photo Filter", no_filter},
      {"Photo Filter without luminosity", no_filter_kept_light},
      {"identity Color Lookup", identity_color_lookup()}};
  Compositors compositors;
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues}) {
    DocumentLayers plain = two_layers(compositors.store(), HslData{});
    plain.layers.pop_back();
    plain.color_mixing = mixing;
    const BothComposites before = compositors.of(plain);
    ASSERT_EQ(before.cpu, opaque_pattern());
    for (const auto& [name, kind] : neutral) {
      SCOPED_TRACE(std::string(name) + (mixing == ColorMixing::LinearLight ? ", linear light" : ", stored values"));
      DocumentLayers doc = two_layers(compositors.store(), kind);
      doc.color_mixing = mixing;
      const BothComposites after = compositors.of(doc);
      EXPECT_EQ(changed_values(before.cpu, after.cpu), 0u) << "export";
      EXPECT_EQ(changed_values(before.gpu, after.gpu), 0u) << "screen";
      if (mixing == ColorMixing::LinearLight) {
        TilePixels applied = opaque_pattern();
        rasterize_adjustment_pixels(kind, applied, kSide, kSide);
        EXPECT_EQ(changed_values(applied, opaque_pattern()), 0u) << "applied";
      }
    }
  }
}

// Away from identity the lattice follows its formula between its points: a Channel Mixer at
// twice the red less half of white, half the green plus a quarter of white, and a blend into
// blue, within a level of the sums over every byte.
TEST(AdjustmentLayer, AChannelMixerFollowsItsSumsAcrossTheRamp) {
  ChannelMixerData mixer;
  mixer.rows[0] = {200, 0, 0, 0, -50};
  mixer.rows[1] = {0, 50, 0, 0, 25};
  mixer.rows[2] = {30, 30, 40, 0, 0};
  const TilePixels in = opaque_pattern();
  auto worst_off = [&](const std::vector<std::uint8_t>& out) {
    double worst = 0;
    if (out.size() != in.size()) return 999.0;
    for (std::size_t i = 0; i < kTilePixels; ++i)
      for (int c = 0; c < 3; ++c) {
        const auto& row = mixer.rows[c];
        const double sum =
            (in[i * 4] * row[0] + in[i * 4 + 1] * row[1] + in[i * 4 + 2] * row[2] + 255.0 * row[4]) / 100;
        worst = std::max(worst, std::abs(out[i * 4 + c] - std::clamp(sum, 0.0, 255.0)));
      }
    return worst;
  };
  Compositors compositors;
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues}) {
    SCOPED_TRACE(mixing == ColorMixing::LinearLight ? "linear light" : "stored values");
    DocumentLayers doc = two_layers(compositors.store(), mixer);
    doc.color_mixing = mixing;
    const BothComposites out = compositors.of(doc);
    EXPECT_LE(worst_off(out.cpu), 1.0) << "export";
    if (!out.gpu.empty()) EXPECT_LE(worst_off(out.gpu), 1.0) << "screen";
  }
  TilePixels applied = in;
  rasterize_adjustment_pixels(mixer, applied, kSide, kSide);
  EXPECT_LE(worst_off(applied), 1.0) << "applied";
}

// Color Balance with Preserve Luminosity tints each colour and gives it back the lightness it
// had, (max + min) / 2, where the plain balance lightens or darkens it by up to 20 levels and
// more: on the screen, in exports and when applied, the lightness stays within half a level on
// average and the hue is the plain balance's wherever there is colour to show one.
TEST(AdjustmentLayer, AColorBalanceKeepingLuminosityKeepsEachColoursLightness) {
  ColorBalanceData kept{{0, 0, -0.4f}, {0.6f, 0, 0}, {0, 0.3f, 0}, true};
  ColorBalanceData plain = kept;
  plain.preserve_luminosity = false;
  const TilePixels in = opaque_pattern();
  TilePixels shifted = in;
  rasterize_adjustment_pixels(plain, shifted, kSide, kSide);
  const auto lightness = [](const std::uint8_t* p) { return (std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]})) / 2.0; };
  // The place of each channel between the colour's least and greatest, which its hue fixes.
  const auto shape = [](const std::uint8_t* p, int c) {
    const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    return double(p[c] - mn) / std::max(mx - mn, 1);
  };
  struct Worst {
    double lightness = 0, hue = 0, mean_lightness = 0;
    std::size_t tinted = 0;
  };
  const auto measure = [&](const std::vector<std::uint8_t>& out) {
    Worst w;
    if (out.size() != in.size()) return Worst{999, 999, 0};
    for (std::size_t i = 0; i < kTilePixels; ++i) {
      const std::uint8_t* o = &out[i * 4];
      const double off = std::abs(lightness(o) - lightness(&in[i * 4]));
      w.lightness = std::max(w.lightness, off);
      w.mean_lightness += off / kTilePixels;
      const std::uint8_t* f = &shifted[i * 4];
      if (std::max({f[0], f[1], f[2]}) - std::min({f[0], f[1], f[2]}) >= 64 &&
          std::max({o[0], o[1], o[2]}) - std::min({o[0], o[1], o[2]}) >= 64)
        for (int c = 0; c < 3; ++c) w.hue = std::max(w.hue, std::abs(shape(o, c) - shape(f, c)));
      w.tinted += o[0] != in[i * 4] || o[1] != in[i * 4 + 1] || o[2] != in[i * 4 + 2];
    }
    return w;
  };
  const auto expect_kept = [&](const std::vector<std::uint8_t>& out, const char* where) {
    const Worst w = measure(out);
    // Between its points the lattice steps in straight lines where the lightness bends.
    EXPECT_LE(w.lightness, 6) << where;
    EXPECT_LE(w.mean_lightness, 0.5) << where;
    EXPECT_LE(w.hue, 0.05) << where;
    EXPECT_GT(w.tinted, kTilePixels / 2) << where << ": the balance still tints";
  };
  ASSERT_GT(measure(shifted).lightness, 20) << "the plain balance moves the lightness";
  Compositors compositors;
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues}) {
    SCOPED_TRACE(mixing == ColorMixing::LinearLight ? "linear light" : "stored values");
    DocumentLayers doc = two_layers(compositors.store(), kept);
    doc.color_mixing = mixing;
    const BothComposites out = compositors.of(doc);
    expect_kept(out.cpu, "export");
    if (!out.gpu.empty()) expect_kept(out.gpu, "screen");
  }
  TilePixels applied = in;
  rasterize_adjustment_pixels(kept, applied, kSide, kSide);
  expect_kept(applied, "applied");
}

}  // namespace
}  // namespace quoril
