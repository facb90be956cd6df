#include "canvas/canvas_view.h"
#include "canvas/compositor.h"
#include "canvas/coarse_composite.h"
#include "canvas/composite_region.h"
#include "canvas/composite_keep.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/tile_residency.h"
#include "animation/timeline.h"
#include "canvas_cpu/rasterize_check.h"
#include "document/layers.h"
#include "platform_gpu/headless_device.h"
#include "canvas/srgb_bytes.h"

#include <gtest/gtest.h>

#include <tuple>
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <numeric>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/wait_for.h"
#include <chrono>

using namespace quoril;
using namespace quoril::testing;

namespace {

float decode(std::uint8_t v) { return decode_srgb_byte(v); }
std::uint8_t encode(float c) { return encode_srgb_byte(c); }

// The vertex and index buffers of a quad covering the frame (position, then texture point).
std::pair<std::shared_ptr<gpu::Buffer>, std::shared_ptr<gpu::Buffer>> screen_quad(gpu::Device& dev) {
  const float quad[16] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  auto vb = dev.create_buffer({"", sizeof(quad), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  auto ib = dev.create_buffer({"", sizeof(indices), gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
  dev.queue().write_buffer(vb, 0, {reinterpret_cast<const std::uint8_t*>(quad), sizeof(quad)});
  dev.queue().write_buffer(ib, 0, {reinterpret_cast<const std::uint8_t*>(indices), sizeof(indices)});
  return {vb, ib};
}

// A stored byte premultiplied by an alpha byte, through linear light: the same 64 K answers
// for every pattern tile, worked out once rather than three times a pixel.
std::uint8_t premultiplied_byte(std::uint8_t value, std::uint8_t alpha) {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(256 * 256);
    for (int a = 0; a < 256; ++a)
      for (int v = 0; v < 256; ++v) t[a * 256 + v] = encode(decode(std::uint8_t(v)) * (std::uint8_t(a) / 255.0f));
    return t;
  }();
  return table[std::size_t{alpha} * 256 + value];
}

// A tile of premultiplied pixels from a seed: colour and alpha vary over the tile.
TilePixels pattern_pixels(std::uint32_t seed, float min_alpha) {
  TilePixels px(kTileBytes);
  std::uint32_t h = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    const float a = min_alpha + (1.0f - min_alpha) * float(h & 255) / 255.0f;
    const std::uint8_t ab = std::uint8_t(a * 255.0f + 0.5f);
    for (int c = 0; c < 3; ++c) px[i * 4 + c] = premultiplied_byte(std::uint8_t(h >> (8 + 8 * c)), ab);
    px[i * 4 + 3] = ab;
  }
  return px;
}

TileRef pattern_tile(const std::shared_ptr<TileStore>& store, std::uint32_t seed, float min_alpha) {
  return tile_from_pixels(store, pattern_pixels(seed, min_alpha));
}

TileRef mask_tile(const std::shared_ptr<TileStore>& store) {
  TilePixels px(kTileBytes);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    const std::uint8_t v = std::uint8_t((i % 256) ^ (i / 256));
    px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = v;
    px[i * 4 + 3] = 255;
  }
  return tile_from_pixels(store, px);
}

int max_byte_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 999;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

struct Fixture {
  std::shared_ptr<gpu::Device> dev = shared_test_device();
  std::shared_ptr<TileStore> store;
  std::unique_ptr<Compositor> comp;
  DocumentLayers doc;
  std::uint32_t width = 256, height = 256;
  std::uint64_t cells = 1;

  bool ready() {
    if (!dev) return false;
    store = make_gpu_tile_store(dev, 16);
    auto c = create_compositor(dev, store);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
    if (!c) return false;
    comp = std::move(*c);
    return true;
  }
  void size(std::uint32_t w, std::uint32_t h) {
    width = w, height = h;
    cells = canvas_tile_total(w, h);
  }
  Layer& add_layer(std::uint32_t seed, float min_alpha = 0.0f) {
    Layer l;
    l.id = 1000 + doc.layers.size();
    for (std::uint64_t i = 0; i < cells; ++i)
      l.tiles.push_back(seed ? pattern_tile(store, seed * 131 + std::uint32_t(i), min_alpha) : nullptr);
    doc.layers.push_back(std::move(l));
    return doc.layers.back();
  }
  FolderNode& add_folder(std::uint64_t id, BlendMode mode = BlendMode::Normal, float opacity = 1) {
    FolderNode f;
    f.id = id;
    f.blend_mode = mode;
    f.opacity = opacity;
    doc.folders.push_back(f);
    return doc.folders.back();
  }

  // Composites on the GPU and on the CPU; returns the largest byte difference.
  int compare(const CompositeInputs& in = {}) {
    ++doc.revision;
    reset_canvas(*comp, width, height);
    auto r = composite_canvas(*comp, doc, in);
    EXPECT_TRUE(r.has_value());
    auto gpu_px = read_back_composite(*comp);
    EXPECT_TRUE(gpu_px.has_value());
    ReferenceInputs ref{&doc, width, height, in.adjustments, in.animation, in.background};
    auto cpu_px = reference_composite(ref);
    EXPECT_TRUE(cpu_px.has_value());
    if (!gpu_px || !cpu_px) return 999;
    return max_byte_difference(*gpu_px, *cpu_px);
  }
};

// One tile store and compositor drawing a test's cases, each case a document of revisions of
// its own: a store made for each case clears its texture pages anew, and a device frees them
// only after a presented frame, so a test of many cases held them all at once.
struct CaseFixture {
  Fixture shared;
  std::uint64_t revisions = 0;
  bool ready() { return shared.ready(); }
  Fixture& next(std::uint32_t width = 256, std::uint32_t height = 256) {
    shared.doc = DocumentLayers{};
    shared.doc.revision = revisions += 1000;
    shared.size(width, height);
    return shared;
  }
};

// The level of a canvas composited tile by tile from the start, as the full composite makes it
// (empty, with a failure, when it cannot be read).
std::vector<std::uint8_t> full_composite_level(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t level) {
  Fixture exact;
  if (!exact.ready()) return {};
  reset_canvas(*exact.comp, width, height);
  EXPECT_TRUE(composite_canvas(*exact.comp, doc, {}));
  auto read = read_back_composite_level(*exact.comp, level);
  EXPECT_TRUE(read) << read.error();
  return read.value_or(std::vector<std::uint8_t>{});
}

// A 2560 x 2304 canvas (10 x 9 tiles: a first look over them would be a coarse picture) of an
// opaque layer under a translucent one, composited whole.
bool composite_two_layer_canvas(Fixture& f) {
  f.size(2560, 2304);
  f.add_layer(1, 1.0f);
  f.add_layer(2, 0.3f).opacity = 0.8f;
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  return composite_canvas(*f.comp, f.doc, {}).has_value();
}

// What the window asks of a composite while its view over the 10 x 9 tiles of a 2560 x 2304
// canvas reads `level`, with no tile budget: only a coarse picture moves the canvas.
CompositeInputs coarse_view_inputs(std::uint32_t level) {
  CompositeInputs shown;
  shown.view_level = level;
  shown.first_tiles = std::array<std::uint32_t, 4>{0, 0, 9, 8};
  shown.tile_budget = 0;
  return shown;
}

}  // namespace

constexpr ColorMixing kMixings[] = {ColorMixing::LinearLight, ColorMixing::StoredValues, ColorMixing::LinearModes};
const char* mixing_name(ColorMixing m) {
  return m == ColorMixing::LinearLight ? "linear light" : m == ColorMixing::StoredValues ? "stored values" : "linear modes";
}

TEST(Compositor, EveryBlendModeMatchesTheReference) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1, 0.2f);
  f.add_layer(2);
  f.doc.layers[1].opacity = 0.8f;
  for (const ColorMixing mixing : kMixings)
    for (std::uint8_t m = 0; m < kBlendModeCount; ++m) {
      f.doc.color_mixing = mixing;
      f.doc.layers[1].blend_mode = BlendMode(m);
      EXPECT_LE(f.compare({nullptr, nullptr, 0x336699u << 8 | 1}), 1)
          << blend_mode_name(BlendMode(m)) << ", " << mixing_name(mixing);
    }
}

TEST(Compositor, StackFeaturesMatchTheReference) {
  struct Case {
    const char* name;
    void (*build)(Fixture&);
  };
  const Case cases[] = {
      {"mask and clipping, hidden base still clips",
       [](Fixture& f) {
         f.add_layer(1, 0.5f);
         f.add_layer(2).visible = false;
         f.add_layer(3).clipped = true;
         f.doc.layers[1].mask = LayerMask{{mask_tile(f.store)}, true};
         f.doc.layers[2].blend_mode = BlendMode::Multiply;
       }},
      {"clipping layer over a base without tiles",
       [](Fixture& f) {
         f.add_layer(1);
         f.add_layer(0);
         f.add_layer(3).clipped = true;
       }},
      {"isolated folder at 60 % with a clipping layer above it",
       [](Fixture& f) {
         f.add_layer(1, 0.3f);
         f.add_folder(7, BlendMode::Screen, 0.6f);
         f.add_layer(2).folder = 7;
         f.add_layer(3).folder = 7;
         f.doc.layers[2].clipped = true;
         f.add_layer(4).clipped = true;
       }},
      {"pass-through folders: pure, masked (isolated) and nested",
       [](Fixture& f) {
         f.add_layer(1, 0.3f);
         f.add_folder(7, BlendMode::PassThrough);
         f.add_folder(8, BlendMode::PassThrough).parent = 7;
         f.add_folder(9, BlendMode::Overlay, 0.7f).parent = 8;
         f.add_layer(2).folder = 9;
         f.doc.layers[1].blend_mode = BlendMode::Difference;
         f.add_layer(3).folder = 8;
         f.doc.layers[2].blend_mode = BlendMode::ColorBurn;
         f.add_layer(4).folder = 7;
         f.doc.layers[3].clipped = true;
         f.doc.folder_masks[8] = LayerMask{{mask_tile(f.store)}, true};
       }},
      {"pass-through folder with its Fill lowered: modes, a clip group, a clipping layer and a Normal folder in it",
       [](Fixture& f) {
         f.add_layer(1, 0.3f);
         f.add_folder(7, BlendMode::PassThrough, 0.8f).fill = 0.4f;
         f.add_folder(8, BlendMode::Screen).parent = 7;
         f.add_layer(2).folder = 7;
         f.doc.layers[1].blend_mode = BlendMode::ColorDodge;
         f.add_layer(3).folder = 7;
         f.doc.layers[2].blend_mode = BlendMode::Overlay;
         f.add_layer(4).folder = 7;
         f.doc.layers[3].clipped = true;
         f.doc.layers[3].blend_mode = BlendMode::Multiply;
         f.add_layer(5).folder = 8;
       }},
      {"knockout layers: shallow in a Normal folder with a mask, shallow in a Pass Through folder, deep in nested "
       "folders, at the top level over a translucent bottom, with their Fill lowered",
       [](Fixture& f) {
         f.add_layer(1, 0.3f);
         f.add_layer(2);
         f.add_folder(7, BlendMode::Normal, 0.9f);
         Layer& cut = f.add_layer(3);
         cut.folder = 7;
         cut.knockout = Knockout::Shallow;
         cut.fill_opacity = 0.3f;
         cut.mask = LayerMask{{mask_tile(f.store)}, true};
         f.add_folder(8, BlendMode::PassThrough);
         f.add_layer(4).folder = 8;
         Layer& pass = f.add_layer(5);
         pass.folder = 8;
         pass.knockout = Knockout::Shallow;
         pass.blend_mode = BlendMode::Multiply;
         pass.fill_opacity = 0.6f;
         f.add_folder(9, BlendMode::Screen);
         f.add_folder(10).parent = 9;
         Layer& deep = f.add_layer(6);
         deep.folder = 10;
         deep.knockout = Knockout::Deep;
         deep.opacity = 0.7f;
         deep.fill_opacity = 0.0f;
         Layer& top = f.add_layer(7);
         top.knockout = Knockout::Shallow;
         top.blend_mode = BlendMode::Overlay;
       }},
      {"knockouts over a bottom layer that is no Background: deep in a Pass Through folder, shallow at the top level",
       [](Fixture& f) {
         f.add_layer(1, 0.3f);
         f.add_layer(2);
         f.add_folder(8, BlendMode::PassThrough);
         Layer& deep = f.add_layer(6);
         deep.folder = 8;
         deep.knockout = Knockout::Deep;
         deep.fill_opacity = 0.4f;
         Layer& top = f.add_layer(7);
         top.knockout = Knockout::Shallow;
         top.blend_mode = BlendMode::Overlay;
         top.opacity = 0.8f;
         f.doc.bottom_layer_is_background = false;
       }},
      {"knockout bases with layers clipped to them: deep with a mask and its Fill lowered, shallow in a Pass "
       "Through folder, shallow in a Normal folder",
       [](Fixture& f) {
         f.add_layer(1, 0.3f);
         f.add_layer(2);
         Layer& deep = f.add_layer(3);
         deep.knockout = Knockout::Deep;
         deep.opacity = 0.8f;
         deep.fill_opacity = 0.4f;
         deep.blend_mode = BlendMode::Multiply;
         deep.mask = LayerMask{{mask_tile(f.store)}, true};
         f.add_layer(4).clipped = true;
         f.add_folder(8, BlendMode::PassThrough);
         f.add_layer(5).folder = 8;
         Layer& pass = f.add_layer(6);
         pass.folder = 8;
         pass.knockout = Knockout::Shallow;
         pass.opacity = 0.6f;
         Layer& over = f.add_layer(7);
         over.folder = 8;
         over.clipped = true;
         over.blend_mode = BlendMode::Screen;
         f.add_folder(9, BlendMode::Normal, 0.9f);
         f.add_layer(8).folder = 9;
         Layer& shallow = f.add_layer(9);
         shallow.folder = 9;
         shallow.knockout = Knockout::Shallow;
         shallow.opacity = 0.7f;
         f.add_layer(10).folder = 9;
         f.doc.layers.back().clipped = true;
       }},
      {"hidden folder inside a hidden folder",
       [](Fixture& f) {
         f.add_layer(1, 0.3f);
         f.add_folder(7).visible = false;
         f.add_folder(8).parent = 7;
         f.doc.folders[1].visible = false;
         f.add_layer(2).folder = 8;
         f.add_layer(3).folder = 7;
         f.add_layer(4);
       }},
  };
  CaseFixture fixture;
  QUORIL_REQUIRE_GPU(fixture.shared.dev);
  ASSERT_TRUE(fixture.ready());
  for (const ColorMixing mixing : kMixings)
    for (const auto& c : cases) {
      Fixture& f = fixture.next(300, 260);
      c.build(f);
      f.doc.color_mixing = mixing;
      EXPECT_LE(f.compare(), 1) << c.name << ", " << mixing_name(mixing);
    }
}

// A clipping layer blends onto its base: over a soft base the pair keeps the base's alpha
// wherever the clipping layer covers it, whatever the modes, opacities and masks, and the
// GPU draws what the CPU reference draws.
TEST(Compositor, ClippingLayersKeepTheirBasesSilhouette) {
  struct Case {
    const char* name;
    BlendMode base_mode, clip_mode;
    float base_opacity, clip_opacity;
    bool base_mask, folder_base, second_clip, clip_adjustment;
  };
  const Case cases[] = {
      {"normal over normal", BlendMode::Normal, BlendMode::Normal, 1, 1, false, false, false, false},
      {"multiply clip, screen base at 60 % through its mask", BlendMode::Screen, BlendMode::Multiply, 0.6f, 1, true,
       false, false, false},
      {"two clips, the second at half opacity in overlay", BlendMode::Normal, BlendMode::Normal, 1, 1, false, false,
       true, false},
      {"a folder base", BlendMode::Normal, BlendMode::Color, 0.8f, 0.7f, false, true, false, false},
      {"a clipped adjustment over a clipped layer", BlendMode::Multiply, BlendMode::Normal, 1, 1, false, false,
       false, true},
  };
  ChannelTables invert;
  for (std::size_t i = 0; i < 256; ++i)
    for (auto& t : invert.tables) t[i] = 1.0f - i / 255.0f;
  CaseFixture fixture;
  QUORIL_REQUIRE_GPU(fixture.shared.dev);
  ASSERT_TRUE(fixture.ready());
  for (const ColorMixing mixing : kMixings)
    for (const auto& c : cases) {
      Fixture& f = fixture.next();
      f.doc.color_mixing = mixing;
      f.add_layer(9, 0.0f);  // the backdrop
      if (c.folder_base) {
        f.add_folder(7, BlendMode::Normal, c.base_opacity);
        f.add_layer(1, 0.0f).folder = 7;
        f.add_layer(4, 0.5f).folder = 7;
      } else {
        Layer& base = f.add_layer(1, 0.0f);
        base.blend_mode = c.base_mode;
        base.opacity = c.base_opacity;
        if (c.base_mask) base.mask = LayerMask{{mask_tile(f.store)}, true};
      }
      Layer& clip = f.add_layer(2, 1.0f);
      clip.clipped = true;
      clip.blend_mode = c.clip_mode;
      clip.opacity = c.clip_opacity;
      if (c.second_clip) {
        Layer& more = f.add_layer(3, 0.3f);
        more.clipped = true;
        more.blend_mode = BlendMode::Overlay;
        more.opacity = 0.5f;
      }
      AdjustmentMap map;
      if (c.clip_adjustment) {
        Layer& adj = f.add_layer(0);
        adj.clipped = true;
        map[adj.id] = LayerAdjustment{AdjustmentTag::Curves, 0, 0, 0, 0, 0, 0, 255, 0, 0, invert};
      }
      const CompositeInputs in{&map, nullptr, 0};
      EXPECT_LE(f.compare(in), 1) << c.name << ", " << mixing_name(mixing);
      // The pair alone, without the backdrop, against the base alone: the same alpha.
      f.doc.layers[0].visible = false;
      auto both = reference_composite({&f.doc, f.width, f.height, &map, nullptr, 0});
      for (std::size_t i = 2; i < f.doc.layers.size(); ++i)
        if (f.doc.layers[i].clipped) f.doc.layers[i].visible = false;
      auto alone = reference_composite({&f.doc, f.width, f.height, &map, nullptr, 0});
      ASSERT_TRUE(both && alone);
      int worst = 0;
      for (std::size_t i = 3; i < both->size(); i += 4) worst = std::max(worst, std::abs(int((*both)[i]) - int((*alone)[i])));
      EXPECT_LE(worst, 1) << c.name << ", " << mixing_name(mixing);
    }
  // A clipping layer that covers a soft base paints the base's silhouette in its own colour:
  // the pair is that colour at the base's alpha.
  auto solid = [](Fixture& f, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) -> Layer& {
    TilePixels px(kTileBytes);
    const float af = a / 255.0f;
    for (std::size_t i = 0; i < kTilePixels; ++i) {
      px[i * 4] = encode(decode(r) * af), px[i * 4 + 1] = encode(decode(g) * af);
      px[i * 4 + 2] = encode(decode(b) * af), px[i * 4 + 3] = a;
    }
    Layer& l = f.add_layer(0);
    l.tiles = {tile_from_pixels(f.store, px)};
    return l;
  };
  Fixture pair, single;
  QUORIL_REQUIRE_GPU(pair.dev);
  ASSERT_TRUE(pair.ready() && single.ready());
  solid(pair, 0, 0, 255, 39);
  solid(pair, 255, 0, 0, 255).clipped = true;
  solid(single, 255, 0, 0, 39);
  EXPECT_LE(pair.compare(), 1);
  auto a = reference_composite({&pair.doc, 256, 256, nullptr, nullptr, 0});
  auto b = reference_composite({&single.doc, 256, 256, nullptr, nullptr, 0});
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)[3], 39);
  EXPECT_LE(max_byte_difference(*a, *b), 1);
}

TEST(Compositor, AdjustmentClassesMatchTheReference) {
  ChannelTables tables;
  ColorRamp ramp;
  for (std::size_t i = 0; i < 256; ++i) {
    tables.tables[0][i] = 1.0f - i / 255.0f;
    tables.tables[1][i] = std::sqrt(i / 255.0f);
    tables.tables[2][i] = i / 200.0f;  // past 1: clamped
    ramp.entries[i] = {i / 255.0f, 0.5f, 1.0f - i / 255.0f};
  }
  ColorCube cube;
  for (std::size_t b = 0; b < kCubeSide; ++b)
    for (std::size_t g = 0; g < kCubeSide; ++g)
      for (std::size_t r = 0; r < kCubeSide; ++r)
        cube.rgb.insert(cube.rgb.end(), {std::uint8_t(g * 255 / 32), std::uint8_t(b * 255 / 32),
                                         std::uint8_t(r * 255 / 32)});
  // Entries that jump from point to point: the screen and the reference agree only if they
  // take the same corners of a cell by the same weights.
  ColorCube rough;
  for (std::size_t i = 0; i < kCubeEntries * 3; ++i) rough.rgb.push_back(std::uint8_t((i * 2654435761u) >> 24));
  struct Case {
    AdjustmentTag kind;
    AdjustmentLookup lookup;
  };
  const Case cases[] = {{AdjustmentTag::Curves, tables},         {AdjustmentTag::GradientMap, ramp},
                        {AdjustmentTag::Threshold, tables},      {AdjustmentTag::ColorLookup, cube},
                        {AdjustmentTag::ColorLookup, rough},
                        {AdjustmentTag::Posterize, tables},      {AdjustmentTag::HueSaturation, tables}};
  CaseFixture fixture;
  QUORIL_REQUIRE_GPU(fixture.shared.dev);
  ASSERT_TRUE(fixture.ready());
  for (const ColorMixing mixing : kMixings)
    for (const auto& c : cases) {
      Fixture& f = fixture.next();
      f.doc.color_mixing = mixing;
      f.add_layer(1, 0.4f);
      Layer& adj = f.add_layer(0);
      adj.opacity = 0.75f;
      adj.mask = LayerMask{{mask_tile(f.store)}, true};
      AdjustmentMap map{{adj.id, LayerAdjustment{c.kind, 0, 0, 0, 0, 0, 0, 255, 0, 0, c.lookup}}};
      EXPECT_LE(f.compare({&map, nullptr, 0}), 1) << int(c.kind) << ", " << mixing_name(mixing);
    }
}

// An adjustment in a blend mode is its adjusted backdrop laid on in that mode: over an opaque
// backdrop it draws as a layer holding the adjusted pixels does, at its opacity, and the GPU
// draws what the reference does, on its own, in a group, clipped and in a clip group.
TEST(Compositor, AdjustmentsBlendInTheirModes) {
  ChannelTables invert;
  for (std::size_t i = 0; i < 256; ++i)
    for (auto& t : invert.tables) t[i] = 1.0f - i / 255.0f;
  CaseFixture cases;
  QUORIL_REQUIRE_GPU(cases.shared.dev);
  ASSERT_TRUE(cases.ready());
  for (const ColorMixing mixing : kMixings)
    for (std::uint8_t m = 0; m < kBlendModeCount; ++m) {
      const BlendMode mode = BlendMode(m);
      if (mode == BlendMode::PassThrough) continue;
      SCOPED_TRACE(std::string(blend_mode_name(mode)) + ", " + mixing_name(mixing));
      Fixture& f = cases.next();
      f.doc.color_mixing = mixing;
      f.add_layer(5, 1.0f);
      Layer& adj = f.add_layer(0);
      adj.blend_mode = mode;
      adj.opacity = 0.5f;
      AdjustmentMap map{{adj.id, LayerAdjustment{AdjustmentTag::Curves, 0, 0, 0, 0, 0, 0, 255, 0, 0, invert}}};
      auto adjusted = reference_composite({&f.doc, f.width, f.height, &map, nullptr, 0});
      ASSERT_TRUE(adjusted);
      EXPECT_LE(f.compare({&map, nullptr, 0}), 1);

      // The same picture from a layer holding the inverted backdrop in the same mode, which
      // only the reference draws: its tiles go to the same store, with no compositor of its own.
      Fixture by_layer;
      by_layer.store = f.store;
      by_layer.doc.color_mixing = mixing;
      by_layer.add_layer(5, 1.0f);
      TilePixels inverted = pattern_pixels(5 * 131, 1.0f);
      for (std::size_t i = 0; i < inverted.size(); ++i)
        if (i % 4 != 3) inverted[i] = std::uint8_t(255 - inverted[i]);
      Layer& source = by_layer.add_layer(0);
      source.tiles = {tile_from_pixels(by_layer.store, inverted)};
      source.blend_mode = mode;
      source.opacity = 0.5f;
      auto layered = reference_composite({&by_layer.doc, f.width, f.height, nullptr, nullptr, 0});
      ASSERT_TRUE(layered);
      // The inverted backdrop ties with it in luminance, or leaves a dodge little to divide by,
      // at some pixels: there a hair of the levels' precision picks the other side.
      const bool knife_edge = mode == BlendMode::ColorDodge || mode == BlendMode::VividLight ||
                              mode == BlendMode::DarkerColor || mode == BlendMode::LighterColor;
      if (!knife_edge) EXPECT_LE(max_byte_difference(*adjusted, *layered), 1);
    }
  // Where it reaches: a soft backdrop, inside an isolated and a pass-through group, clipped to a
  // layer and in the clip group over a folder, masked, on a canvas of two tiles (Dissolve's
  // pattern follows the canvas pixel).
  const BlendMode modes[] = {BlendMode::Multiply, BlendMode::Screen, BlendMode::Luminosity, BlendMode::Color,
                             BlendMode::Difference, BlendMode::Dissolve};
  for (const ColorMixing mixing : kMixings)
    for (const BlendMode mode : modes)
      for (int place = 0; place < 4; ++place) {
        SCOPED_TRACE(std::string(blend_mode_name(mode)) + ", " + mixing_name(mixing) + ", place " +
                     std::to_string(place));
        Fixture& f = cases.next();
        f.doc.color_mixing = mixing;
        f.size(512, 256);
        f.add_layer(1, 0.3f);
        std::uint64_t folder = 0;
        if (place == 1 || place == 3) {
          f.add_folder(7, place == 1 ? BlendMode::Screen : BlendMode::Normal, 0.8f);
          folder = 7;
        } else if (place == 2) {
          f.add_folder(7, BlendMode::PassThrough);
          folder = 7;
        }
        f.add_layer(2, 0.2f).folder = folder;
        Layer& adj = f.add_layer(0);
        adj.blend_mode = mode;
        adj.opacity = 0.6f;
        adj.mask = LayerMask{{mask_tile(f.store), mask_tile(f.store)}, true};
        if (place == 3) adj.clipped = true;
        else adj.folder = folder;
        if (place == 0) adj.clipped = true;
        AdjustmentMap map{{adj.id, LayerAdjustment{AdjustmentTag::Curves, 0, 0, 0, 0, 0, 0, 255, 0, 0, invert}}};
        EXPECT_LE(f.compare({&map, nullptr, 0}), 1);
      }
}

TEST(Compositor, SpatialFiltersMatchTheReferenceAcrossTiles) {
  struct Case {
    LayerAdjustment adj;
  };
  auto make = [](AdjustmentTag kind) {
    LayerAdjustment a;
    a.kind = kind;
    return a;
  };
  LayerAdjustment gauss = make(AdjustmentTag::GaussianBlur);
  gauss.gaussian_radius = 3.0f;
  LayerAdjustment motion = make(AdjustmentTag::MotionBlur);
  motion.motion_angle_deg = 30;
  motion.motion_distance = 9;
  LayerAdjustment median = make(AdjustmentTag::Median);
  median.median_radius = 2;
  LayerAdjustment sharpen = make(AdjustmentTag::Sharpen);
  sharpen.sharpen_amount = 0.8f;
  sharpen.sharpen_radius = 1.5f;
  sharpen.sharpen_threshold = 3;
  sharpen.sharpen_mode = 0;
  for (const LayerAdjustment& a : {gauss, motion, median, sharpen}) {
    Fixture f;
    QUORIL_REQUIRE_GPU(f.dev);
    ASSERT_TRUE(f.ready());
    f.size(300, 290);
    f.add_layer(1, 0.6f);
    Layer& filt = f.add_layer(0);
    filt.opacity = 0.9f;
    f.add_layer(5).blend_mode = BlendMode::Multiply;
    f.doc.layers[2].opacity = 0.3f;
    AdjustmentMap map{{f.doc.layers[1].id, a}};
    EXPECT_LE(f.compare({&map, nullptr, 0}), 1) << int(a.kind);
  }
}

// The live filters on the screen and their rasterized pictures: no pixel moves by more than
// a level (the CPU reference's own test holds it to the same filters).
TEST(Compositor, LiveFiltersMatchTheirRasterizedPicture) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  std::uint64_t revision = 1000;
  const CompositeFn composite = [&](const DocumentLayers& doc, const AdjustmentMap* adj) {
    DocumentLayers d = doc;
    d.revision = ++revision;
    reset_canvas(*f.comp, kSceneW, kSceneH);
    EXPECT_TRUE(composite_canvas(*f.comp, d, {adj, nullptr, 0}).has_value());
    return read_back_composite(*f.comp).value_or(Buffer{});
  };
  for (const FilterCase& c : filter_cases()) {
    const RasterizeOutcome r = rasterize_check(composite, f.store, c);
    EXPECT_LE(r.worst, 1) << c.name;
    EXPECT_TRUE(r.filtered) << c.name;
  }
}

TEST(Compositor, KeyedLayerIsDrawnMovedThroughItsMask) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(512, 256);
  f.add_layer(1, 0.5f);
  Layer& moved = f.add_layer(2);
  moved.tiles[1] = nullptr;
  moved.mask = LayerMask{{mask_tile(f.store), nullptr}, true};
  AnimationInputs anim;
  anim.animation_mode = true;
  anim.frame_count = 2;
  anim.any_transform_keys = true;
  anim.keyed_opacity[moved.id] = 0.5f;
  const std::uint64_t moved_id = moved.id;
  anim.layer_transform = [moved_id](std::uint64_t id, std::uint32_t) {
    return id == moved_id ? Affine2x3{1, 0, 0, 1, 256, 0} : kIdentityAffine;
  };
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {nullptr, &anim, 0}).has_value());
  EXPECT_EQ(f.comp->keyed_layer_targets.size(), 1u);
  const auto gpu_px = read_back_composite(*f.comp).value();

  // The same picture as a document: the masked layer's tile one cell to the right, without
  // its mask (the target carries it), at half opacity.
  DocumentLayers moved_doc = f.doc;
  Layer& m = moved_doc.layers[1];
  m.tiles = {nullptr, f.doc.layers[1].tiles[0]};
  m.mask = LayerMask{{nullptr, mask_tile(f.store)}, true};
  m.opacity = 0.5f;
  auto cpu_px = reference_composite({&moved_doc, f.width, f.height, nullptr, nullptr, 0});
  ASSERT_TRUE(cpu_px.has_value());
  EXPECT_LE(max_byte_difference(gpu_px, *cpu_px), 1);

  // Leaving Animation mode drops the targets and the shared scratch target.
  anim.animation_mode = false;
  mark_all_tiles_dirty(*f.comp);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {nullptr, &anim, 0}).has_value());
  EXPECT_TRUE(f.comp->keyed_layer_targets.empty());
  EXPECT_FALSE(f.comp->layer_scratch_target.has_value());
}

TEST(Compositor, CanvasTargetsBeyondTheBudgetAreSkippedWithAMessage) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1);
  f.comp->canvas_target_budget = 256 * 256 * 4;  // room for the scratch target only
  AnimationInputs anim;
  anim.animation_mode = true;
  anim.frame_count = 2;
  anim.any_transform_keys = true;
  anim.layer_transform = [](std::uint64_t, std::uint32_t) { return Affine2x3{1, 0, 0, 1, 9, 0}; };
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {nullptr, &anim, 0}).has_value());
  EXPECT_TRUE(f.comp->keyed_layer_targets.empty());
  EXPECT_FALSE(f.comp->status_message.empty());
}

TEST(Compositor, OnionGhostsFromTilesOrTargets) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1, 0.9f);
  Layer& active = f.add_layer(2, 0.0f);
  f.doc.active_layer = 1;
  Timeline tl;
  tl.frame_count = 3;
  tl.cels[11] = active.tiles;
  tl.cels[12] = TileGrid{pattern_tile(f.store, 77, 0.8f)};
  tl.exposures = {{active.id, {{0, 11}, {1, 12}}}};
  AnimationInputs anim;
  anim.animation_mode = true;
  anim.frame_count = 3;
  anim.timeline = &tl;
  anim.onion.enabled = true;
  anim.onion.frames_after = 2;
  anim.onion.opacity = 0.6f;
  anim.onion.tint_after = {0.2f, 0.4f, 1.0f};

  auto composite = [&] {
    ++f.doc.revision;
    reset_canvas(*f.comp, f.width, f.height);
    EXPECT_TRUE(composite_canvas(*f.comp, f.doc, {nullptr, &anim, 0}).has_value());
    return read_back_composite(*f.comp).value();
  };
  const auto with_ghost = composite();
  ASSERT_EQ(f.comp->ghosts.size(), 2u);  // frames 1 and 2 both show the other drawing
  EXPECT_EQ(f.comp->ghosts[0].cel_grids.size(), 1u);
  EXPECT_FALSE(f.comp->ghosts[0].target);
  anim.onion.enabled = false;
  const auto plain = composite();
  EXPECT_NE(with_ghost, plain);
  EXPECT_LE(max_byte_difference(
                plain, reference_composite({&f.doc, f.width, f.height, nullptr, nullptr, 0}).value()),
            1);

  // A turned placement renders the after-ghosts into targets of their own; back at the
  // identity the targets are dropped again.
  anim.onion.enabled = true;
  anim.ghost_placements[1] = {0, 0, 1.5707964f, 1};
  composite();
  ASSERT_EQ(f.comp->ghosts.size(), 2u);
  EXPECT_TRUE(f.comp->ghosts[0].target);
  anim.ghost_placements[1] = {0, 0, 0, 1};
  composite();
  EXPECT_FALSE(f.comp->ghost_key.has_value());
  EXPECT_FALSE(f.comp->ghosts[0].target);
}

TEST(Compositor, MipLevelsFollowTheZoomAndTheDirtyTiles) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(512, 300);
  f.add_layer(1, 1.0f);
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  // Five levels in all: the full size in the close level, four in the reduced chain.
  EXPECT_EQ(f.comp->levels.level_views.size(), 4u);
  EXPECT_EQ(f.comp->levels.level_bind_groups.size(), 3u);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}).has_value());
  auto flagged = [&](std::size_t level) {
    return std::count(f.comp->mip_dirty[level].begin(), f.comp->mip_dirty[level].end(), 1);
  };
  // Level 1 is made with each tile; levels 2 and below wait for a view that reads them.
  EXPECT_EQ(flagged(0), 0);
  EXPECT_EQ(flagged(1), 4);
  struct Step {
    float scale;
    std::array<long, 3> flags_after;  // for levels 1..3
  };
  for (const Step& s : {Step{1.0f, {0, 4, 4}}, Step{0.25f, {0, 0, 4}}}) {
    auto enc = f.dev->create_command_encoder();
    update_composite_mips(*f.comp, enc, true, s.scale);
    f.dev->queue().submit(enc.finish());
    for (std::size_t l = 0; l < 3; ++l) EXPECT_EQ(flagged(l), s.flags_after[l]) << s.scale;
  }
  // Level 1 is the 2 x 2 average of level 0 (in linear light, within rounding).
  const auto base = read_texture(*f.dev, f.comp->close.texture, 0, 0, 2, 2);
  std::vector<std::uint8_t> one(4);
  {
    const std::uint32_t row = 256;
    auto buf = f.dev->create_buffer({"", row, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto enc = f.dev->create_command_encoder();
    enc.copy_texture_to_buffer({f.comp->reduced, 0, {0, 0, 0}}, {buf, {0, row, 1}}, {1, 1, 1});
    f.dev->queue().submit(enc.finish());
    ASSERT_TRUE(f.dev->poll_wait().has_value());
    auto m = buf->map_read(0, 4).value();
    std::copy(m.begin(), m.end(), one.begin());
    buf->unmap();
  }
  const float avg = (decode(base[0]) + decode(base[4]) + decode(base[8]) + decode(base[12])) / 4;
  EXPECT_NEAR(one[0], encode(avg), 2);
}

// A reduced picture of the canvas is read from the mip chain: the level chosen is the smallest
// one still covering the picture, and it follows the composite after an edit (stale levels
// would show the painting as it was opened).
TEST(Compositor, AReducedLevelCoversThePictureAndFollowsEdits) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(1024, 512);
  f.add_layer(1, 1.0f);
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  struct Covering {
    std::uint32_t width, height, level;
  };
  for (const Covering k : {Covering{256, 128, 2}, Covering{1024, 512, 0}, Covering{300, 100, 1},
                           Covering{257, 64, 1}, Covering{1, 1, 4}})
    EXPECT_EQ(composite_level_covering(*f.comp, k.width, k.height), k.level) << k.width << "x" << k.height;
  // Each reduced texel against the linear-light average of the 4 x 4 block under it.
  auto expect_level_two_matches_the_canvas = [&](const char* when) {
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}).has_value());
    const auto base = read_back_composite(*f.comp).value();
    const auto reduced = read_back_composite_level(*f.comp, 2);
    ASSERT_TRUE(reduced.has_value()) << reduced.error();
    ASSERT_EQ(reduced->size(), std::size_t{256} * 128 * 4) << when;
    int worst = 0;
    for (std::uint32_t y = 0; y < 128; ++y)
      for (std::uint32_t x = 0; x < 256; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          float sum = 0;
          for (std::uint32_t dy = 0; dy < 4; ++dy)
            for (std::uint32_t dx = 0; dx < 4; ++dx) {
              const std::uint8_t v = base[((y * 4 + dy) * 1024 + x * 4 + dx) * 4 + ch];
              sum += ch == 3 ? v / 255.0f : decode(v);
            }
          const float mean = sum / 16;
          const int want = ch == 3 ? int(mean * 255.0f + 0.5f) : encode(mean);
          worst = std::max(worst, std::abs(want - int((*reduced)[(y * 256 + x) * 4 + ch])));
        }
    EXPECT_LE(worst, 3) << when;
  };
  expect_level_two_matches_the_canvas("after the first composite");
  f.doc.layers[0].tiles[5] = pattern_tile(f.store, 77, 1.0f);
  ++f.doc.revision;
  const std::uint64_t edited[] = {5};
  mark_tiles_dirty(*f.comp, edited);
  expect_level_two_matches_the_canvas("after an edit");
  EXPECT_FALSE(read_back_composite_level(*f.comp, 5).has_value());  // past the chain
}

// A canvas newly shown below 100 % over many tiles shows whole at the view's level as soon as its
// coarse picture lands, while its tiles still wait; it goes only where tiles wait (not over those
// composited meanwhile), and once every tile is composited the level is exactly the full
// composite's, as a canvas composited tile by tile from the start makes it.
TEST(Compositor, ACoarsePictureShowsANewCanvasWholeAndEndsAsTheFullComposite) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(2560, 2304);  // 10 x 9 tiles, more than a first look composites tile by tile
  f.add_layer(1, 1.0f);
  f.add_layer(2, 0.3f).opacity = 0.8f;
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  constexpr std::uint32_t kLevel = 2;
  const CompositeInputs shown = coarse_view_inputs(kLevel);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  ASSERT_TRUE(f.comp->coarse_job) << "a view over 90 dirty tiles starts a coarse picture";
  // A reader composites a few tiles meanwhile: the coarse picture must leave them as they are.
  CompositeInputs reader;
  reader.tile_budget = 5;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, reader));
  ASSERT_EQ(dirty_tile_count(*f.comp), f.cells - 5);
  ASSERT_TRUE(read_back_composite_level(*f.comp, kLevel));  // shown: their level made from them
  for (int i = 0; i < 400 && f.comp->coarse_job; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  }
  ASSERT_FALSE(f.comp->coarse_job) << "the coarse picture never landed";
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells - 5) << "the coarse picture composites no tile";

  // The exact level, from a canvas composited tile by tile.
  const auto want = full_composite_level(f.doc, f.width, f.height, kLevel);
  ASSERT_FALSE(want.empty());

  // Whole at once: every texel opaque, near the exact level (the layers are averaged before they
  // are mixed, so translucent paint differs by a few levels).
  const auto coarse = read_back_composite_level(*f.comp, kLevel);
  ASSERT_TRUE(coarse) << coarse.error();
  ASSERT_EQ(coarse->size(), want.size());
  double total = 0;
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < coarse->size(); ++i) {
    total += std::abs(int((*coarse)[i]) - int(want[i]));
    if (i % 4 == 3) opaque += (*coarse)[i] == 255;
  }
  EXPECT_EQ(opaque, coarse->size() / 4) << "part of the canvas shows nothing";
  EXPECT_LT(total / double(coarse->size()), 4.0);

  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);
  const auto ended = read_back_composite_level(*f.comp, kLevel);
  ASSERT_TRUE(ended);
  EXPECT_EQ(max_byte_difference(*ended, want), 0) << "the picture does not end as the full composite";
}

// A canvas newly shown at a level of 4 x 4 blocks and more gets a sampled look first (each
// level pixel the centre pixel of its block), whole while the mean is still being made, then the
// mean over the tiles still waiting; it ends as the full composite. Paint finer than the level's
// pixels tells them apart: 1-pixel red and blue columns sample to red and mean to purple.
TEST(Compositor, ACanvasNewlyShownShowsASampledLookWholeWhileItsMeanIsMade) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(2560, 2304);  // 10 x 9 tiles
  TilePixels columns(kTileBytes);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    const bool red = i % 2 == 0;  // the centre of a 4-wide block falls on an even column
    columns[i * 4] = red ? 200 : 0;
    columns[i * 4 + 2] = red ? 0 : 200;
    columns[i * 4 + 3] = 255;
  }
  const TileRef tile = tile_from_pixels(f.store, columns);
  Layer& layer = f.add_layer(0);
  for (auto& t : layer.tiles) t = tile;
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  const auto hold = std::filesystem::temp_directory_path() / ("quoril-coarse-mean-" + std::to_string(::getpid()));
  std::ofstream(hold).put('1');
  ASSERT_EQ(::setenv("QUORIL_HOLD_COARSE_MEAN", hold.c_str(), 1), 0);
  constexpr std::uint32_t kLevel = 2;
  const CompositeInputs shown = coarse_view_inputs(kLevel);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  ASSERT_TRUE(f.comp->coarse_job);
  const auto texels_where = [&](auto&& wanted) {
    const auto level = read_back_composite_level(*f.comp, kLevel);
    if (!level) return std::size_t{0};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < level->size(); i += 4) n += wanted(&(*level)[i]);
    return n;
  };
  const std::size_t texels = std::size_t{f.width >> kLevel} * (f.height >> kLevel);
  const auto near = [](int v, int want) { return std::abs(v - want) <= 2; };
  const auto red = [&](const std::uint8_t* p) { return near(p[0], 200) && near(p[1], 0) && near(p[2], 0) && p[3] == 255; };
  const bool sampled = test::poll_until([&] {
    EXPECT_TRUE(composite_canvas(*f.comp, f.doc, shown));
    return texels_where(red) == texels;
  });
  const bool mean_held = f.comp->coarse_job != nullptr;
  std::filesystem::remove(hold);
  ::unsetenv("QUORIL_HOLD_COARSE_MEAN");
  ASSERT_TRUE(sampled) << "the canvas never showed its sampled look whole";
  EXPECT_TRUE(mean_held) << "the mean landed while it was held";
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells) << "the sampled look composites no tile";

  ASSERT_TRUE(test::poll_until([&] {
    EXPECT_TRUE(composite_canvas(*f.comp, f.doc, shown));
    return f.comp->coarse_job == nullptr;
  })) << "the mean never landed";
  const auto want = full_composite_level(f.doc, f.width, f.height, kLevel);
  ASSERT_EQ(want.size(), texels * 4);
  const auto purple = [&](const std::uint8_t* p) { return !near(p[0], 200) && p[0] > 100 && p[2] > 100; };
  EXPECT_EQ(texels_where(purple), texels) << "the mean did not replace the sampled look";
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  const auto ended = read_back_composite_level(*f.comp, kLevel);
  ASSERT_TRUE(ended);
  EXPECT_EQ(max_byte_difference(*ended, want), 0) << "the picture does not end as the full composite";
}

// Pictures of the document made before its canvas (an opened picture's rows reduced as they
// decoded) are a new canvas's first look at the level the view reads, laid at once with no
// coarse picture to make, and the tiles then end as the full composite. Offered for another
// state of the document, they are dropped and the canvas makes its own.
TEST(Compositor, OfferedPicturesOfTheDocumentAreANewCanvassFirstLook) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(2560, 2304);
  f.add_layer(1, 1.0f);
  ++f.doc.revision;
  constexpr std::uint32_t kLevel = 2;
  const auto want = full_composite_level(f.doc, f.width, f.height, kLevel);
  ASSERT_FALSE(want.empty());
  const auto offered = [&](std::uint32_t at) {
    auto pictures = std::make_shared<OfferedCoarsePictures>();
    pictures->stamp = layer_list_stamp(f.doc);
    for (std::uint32_t level : {kLevel - 1, kLevel, kLevel + 1}) {
      CoarsePicture p{level, f.width >> level, f.height >> level, {}};
      // The offered level marked apart from the composite, so the test sees which one shows.
      p.rgba = level == at ? want : std::vector<std::uint8_t>(std::size_t{p.width} * p.height * 4, 7);
      pictures->levels.push_back(std::move(p));
    }
    return pictures;
  };
  const CompositeInputs shown = coarse_view_inputs(kLevel);

  reset_canvas(*f.comp, f.width, f.height);
  offer_coarse_pictures(*f.comp, offered(kLevel));
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  EXPECT_FALSE(f.comp->coarse_job) << "a coarse picture was made over the offered one";
  EXPECT_TRUE(f.comp->coarse_tried);
  EXPECT_EQ(f.comp->first_look_level, kLevel);
  const auto first = read_back_composite_level(*f.comp, kLevel);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(max_byte_difference(*first, want), 0) << "the view's level does not show the offered picture";
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  const auto ended = read_back_composite_level(*f.comp, kLevel);
  ASSERT_TRUE(ended);
  EXPECT_EQ(max_byte_difference(*ended, want), 0) << "the picture does not end as the full composite";

  // The document changed since the pictures were made: they are not its look.
  reset_canvas(*f.comp, f.width, f.height);
  offer_coarse_pictures(*f.comp, offered(kLevel));
  f.doc.layers.back().opacity = 0.5f;
  ++f.doc.revision;
  ++f.doc.change_stamp;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  EXPECT_TRUE(f.comp->coarse_job) << "pictures of another document were laid";
  EXPECT_FALSE(f.comp->offered_pictures);
  f.comp->coarse_job.reset();

  // A first frame at full size lays none and keeps none, to be laid later over what is painted.
  reset_canvas(*f.comp, f.width, f.height);
  offer_coarse_pictures(*f.comp, offered(kLevel));
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  EXPECT_FALSE(f.comp->offered_pictures) << "an offer outlived the frame it was for";
}

// An edit over a canvas already drawn gets no coarse picture unless it asks (a preview's tiles,
// changed a frame, composite as they are); an edit that asks shows whole at once at the view's
// level, the picture over every tile still waiting, and ends as the full composite. A picture
// made of a document that changed again before it landed is never laid.
TEST(Compositor, AnEditsCoarsePictureCoversEveryWaitingTileOnlyWhileItsDocumentStands) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(2560, 2304);  // 10 x 9 tiles
  f.add_layer(1, 1.0f);
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  constexpr std::uint32_t kLevel = 2;
  CompositeInputs shown;
  shown.view_level = kLevel;
  shown.first_tiles = std::array<std::uint32_t, 4>{0, 0, 9, 8};
  shown.tile_budget = 0;  // only a coarse picture moves this test's canvas
  const auto edit = [&](std::uint32_t seed) {
    for (std::uint64_t i = 0; i < f.cells; ++i) f.doc.layers[0].tiles[i] = pattern_tile(f.store, seed + std::uint32_t(i), 1.0f);
    ++f.doc.revision;
    mark_all_tiles_dirty(*f.comp);
  };
  const auto level_now = [&] {
    auto level = read_back_composite_level(*f.comp, kLevel);
    EXPECT_TRUE(level) << level.error();
    return level.value_or(std::vector<std::uint8_t>{});
  };
  // Steps the window's composite until the job in flight has ended.
  const auto until_settled = [&] {
    for (int i = 0; i < 400 && f.comp->coarse_job; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
    }
    ASSERT_FALSE(f.comp->coarse_job) << "the coarse picture never ended";
  };
  const auto before = level_now();

  edit(5000);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  EXPECT_FALSE(f.comp->coarse_job) << "an edit that did not ask started a coarse picture";
  EXPECT_EQ(max_byte_difference(level_now(), before), 0);

  ask_coarse_picture_of_edit(*f.comp);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  ASSERT_TRUE(f.comp->coarse_job) << "a view over 90 edited tiles starts a coarse picture";
  until_settled();
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells) << "the coarse picture composites no tile";
  const auto want = full_composite_level(f.doc, f.width, f.height, kLevel);
  const auto coarse = level_now();
  ASSERT_EQ(coarse.size(), want.size());
  double total = 0;
  for (std::size_t i = 0; i < coarse.size(); ++i) total += std::abs(int(coarse[i]) - int(want[i]));
  EXPECT_LT(total / double(coarse.size()), 4.0) << "the edited picture does not show whole";
  ASSERT_GT(max_byte_difference(coarse, before), 16);
  // While a press is answered the tiles showing the edit's picture wait, as undrawn ones do; a
  // tile painted again shows the document before that and composites.
  CompositeInputs pressed = shown;
  pressed.tile_budget = ~std::uint64_t{0};
  pressed.fill_waits = true;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, pressed));
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells) << "a press waited behind tiles already showing the edit";
  f.doc.layers[0].tiles[3] = pattern_tile(f.store, 77, 1.0f);
  ++f.doc.revision;
  mark_tiles_dirty(*f.comp, std::vector<std::uint64_t>{3});
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, pressed));
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells - 1) << "a tile painted since the edit's picture waited";

  // Edited again while its picture is made: that picture shows a document that is gone.
  const auto shown_before = level_now();
  edit(9000);
  ask_coarse_picture_of_edit(*f.comp);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  ASSERT_TRUE(f.comp->coarse_job);
  ++f.doc.revision;  // another change before it lands
  until_settled();
  EXPECT_EQ(max_byte_difference(level_now(), shown_before), 0) << "a picture of a document since changed was laid";

  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);
  EXPECT_EQ(max_byte_difference(level_now(), full_composite_level(f.doc, f.width, f.height, kLevel)), 0)
      << "the picture does not end as the full composite";
}

// A zoomed-out level kept while it shows the composite whole comes back at once over a canvas
// whose tiles wait to be composited again, and stays the same picture while they are composited
// in pieces (each renders its part of the level again from the same pixels). A level is kept
// only when it holds every tile; a copy never goes into another composite.
TEST(Compositor, AKeptLevelShowsThePictureAgainWhileItsTilesCompositeAgain) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(1300, 800);  // 6 x 4 tiles, the last column and row partial
  f.add_layer(1, 1.0f);
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  const TileGrid original = f.doc.layers[0].tiles;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  EXPECT_FALSE(keep_composite_levels(*f.comp, 2)) << "the level is not rendered from the tiles yet";
  const auto before = read_back_composite_level(*f.comp, 2);
  ASSERT_TRUE(before) << before.error();
  EXPECT_FALSE(keep_composite_levels(*f.comp, 0)) << "the whole-size level is not kept";
  mark_tiles_dirty(*f.comp, std::vector<std::uint64_t>{7});
  EXPECT_FALSE(keep_composite_levels(*f.comp, 2)) << "a tile waits to be composited";
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  ASSERT_TRUE(read_back_composite_level(*f.comp, 2));
  const auto kept = keep_composite_levels(*f.comp, 2);
  ASSERT_TRUE(kept);

  // A preview over every tile, shown whole.
  for (std::size_t i = 0; i < f.doc.layers[0].tiles.size(); ++i)
    f.doc.layers[0].tiles[i] = pattern_tile(f.store, 900 + std::uint32_t(i), 1.0f);
  ++f.doc.revision;
  mark_all_tiles_dirty(*f.comp);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  const auto previewed = read_back_composite_level(*f.comp, 2);
  ASSERT_TRUE(previewed);
  ASSERT_GT(max_byte_difference(*previewed, *before), 16);

  // Given up: the level shows the picture before it at once, and all along the composite.
  f.doc.layers[0].tiles = original;
  ++f.doc.revision;
  mark_all_tiles_dirty(*f.comp);
  ASSERT_TRUE(restore_composite_levels(*f.comp, *kept));
  CompositeInputs pieced;
  pieced.time_budget_ms = 1e-9;  // one tile a call
  for (int call = 0; call <= 24; ++call) {
    const auto shown = read_back_composite_level(*f.comp, 2);
    ASSERT_TRUE(shown);
    EXPECT_EQ(max_byte_difference(*shown, *before), 0) << "after " << call << " tiles composited again";
    if (dirty_tile_count(*f.comp) == 0) break;
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, pieced));
  }
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);

  reset_canvas(*f.comp, 1024, 512);
  EXPECT_FALSE(restore_composite_levels(*f.comp, *kept)) << "another canvas's composite";
}

// A document whose tab comes back to the front shows the levels it showed when it went, whole
// and exact, before any of its tiles is composited again (no coarse picture is made for it), and
// stays that picture while they are. The copy goes only into a canvas of the same document,
// unchanged, whose view reads one of its levels; otherwise the canvas gets its first look as any
// new one does.
TEST(Compositor, ADocumentShownAgainBringsBackTheLevelsItShowed) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  ASSERT_TRUE(composite_two_layer_canvas(f));
  constexpr std::uint32_t kLevel = 2;
  const auto before = read_back_composite_level(*f.comp, kLevel);
  ASSERT_TRUE(before) << before.error();
  const auto kept = keep_canvas_levels(*f.comp, f.doc, kLevel);
  ASSERT_TRUE(kept);
  CompositeInputs shown;
  shown.view_level = kLevel;
  shown.first_tiles = std::array<std::uint32_t, 4>{0, 0, 9, 8};
  shown.tile_budget = 0;  // only a first look moves the canvas
  // The tab switch: a new composite of the same size, every tile to draw.
  const auto shown_again = [&] {
    reset_canvas(*f.comp, f.width, f.height);
    mark_all_tiles_dirty(*f.comp);
    offer_kept_canvas_levels(*f.comp, kept);
  };

  shown_again();
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  EXPECT_FALSE(f.comp->coarse_job) << "a coarse picture was made over the kept one";
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells);
  EXPECT_TRUE(std::ranges::none_of(f.comp->undrawn, [](std::uint8_t u) { return u != 0; }));
  {
    const auto level = read_back_composite_level(*f.comp, kLevel);
    ASSERT_TRUE(level);
    EXPECT_EQ(max_byte_difference(*level, *before), 0) << "the kept picture did not show at once";
  }
  CompositeInputs pieced = shown;
  pieced.tile_budget = ~std::uint64_t{0};
  pieced.time_budget_ms = 1e-9;  // a tile a call
  for (int call = 0; call < 100 && dirty_tile_count(*f.comp) != 0; ++call) {
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, pieced));
    if (call % 20 != 0) continue;
    const auto level = read_back_composite_level(*f.comp, kLevel);
    ASSERT_TRUE(level);
    EXPECT_EQ(max_byte_difference(*level, *before), 0) << "after " << call + 1 << " tiles composited again";
  }
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);
  EXPECT_EQ(max_byte_difference(read_back_composite_level(*f.comp, kLevel).value(), *before), 0);
  // The levels further out follow from the one brought back: the copy's own were never rendered
  // (the view read none of them).
  EXPECT_EQ(max_byte_difference(read_back_composite_level(*f.comp, kLevel + 2).value(),
                                full_composite_level(f.doc, f.width, f.height, kLevel + 2)),
            0)
      << "a level further out than the one brought back is not the document's";

  // Left while still filling in: its first look laid and a few tiles composited, the rest
  // waiting. It comes back as it showed; a tile drawn and then edited before it caught up would
  // show the document before the edit, and then nothing is kept.
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  ASSERT_TRUE(f.comp->coarse_job);
  for (int i = 0; i < 400 && f.comp->coarse_job; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  }
  ASSERT_FALSE(f.comp->coarse_job) << "the first look never landed";
  CompositeInputs few = shown;
  few.tile_budget = 5;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, few));
  ASSERT_EQ(dirty_tile_count(*f.comp), f.cells - 5);
  const auto filling = read_back_composite_level(*f.comp, kLevel);
  ASSERT_TRUE(filling);
  const auto kept_filling = keep_canvas_levels(*f.comp, f.doc, kLevel);
  ASSERT_TRUE(kept_filling) << "a canvas shown whole while filling in was not kept";
  mark_tiles_dirty(*f.comp, std::vector<std::uint64_t>{0});  // tile 0 was among the first drawn
  ++f.doc.revision;
  EXPECT_FALSE(keep_canvas_levels(*f.comp, f.doc, kLevel)) << "a tile showing the document before an edit was kept";
  --f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  mark_all_tiles_dirty(*f.comp);
  offer_kept_canvas_levels(*f.comp, kept_filling);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, shown));
  EXPECT_FALSE(f.comp->coarse_job);
  EXPECT_EQ(max_byte_difference(read_back_composite_level(*f.comp, kLevel).value(), *filling), 0)
      << "the canvas did not come back as it showed";
  // The tiles that still showed the first look composite before the five that showed their
  // composite already: once as many tiles as were waiting are drawn, the level is exact.
  ASSERT_GT(max_byte_difference(*filling, *before), 0) << "the first look shows nothing to replace";
  CompositeInputs waiting = shown;
  waiting.tile_budget = f.cells - 5;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, waiting));
  ASSERT_EQ(dirty_tile_count(*f.comp), 5u);
  EXPECT_EQ(max_byte_difference(read_back_composite_level(*f.comp, kLevel).value(), *before), 0)
      << "tiles already exact were composited again before those still showing the first look";
  // An edit after the return composites its tile among the first, exact or not.
  const auto exact_left = [&] {
    std::vector<std::uint64_t> left;
    for (std::uint64_t t = 0; t < f.comp->dirty.size(); ++t)
      if (f.comp->dirty[t]) left.push_back(t);
    return left;
  }();
  ASSERT_EQ(exact_left.size(), 5u);
  const std::uint64_t edited = exact_left.back();
  const TileRef unedited = f.doc.layers[0].tiles[edited];
  f.doc.layers[0].tiles[edited] = pattern_tile(f.store, 777, 1.0f);
  ++f.doc.revision;
  mark_tiles_dirty(*f.comp, std::vector<std::uint64_t>{edited});
  CompositeInputs one = shown;
  one.tile_budget = 1;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, one));
  EXPECT_FALSE(f.comp->dirty[edited]) << "an edited tile waited behind tiles already exact";
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);
  EXPECT_EQ(max_byte_difference(read_back_composite_level(*f.comp, kLevel).value(),
                                full_composite_level(f.doc, f.width, f.height, kLevel)),
            0);
  f.doc.layers[0].tiles[edited] = unedited;  // the document the kept levels show, for the cases below
  --f.doc.revision;

  struct Refused {
    const char* why;
    std::function<void()> between;  // after the offer, before the composite
    std::uint32_t view_level;
  };
  const Refused refused[] = {
      {"the document changed since", [&] { ++f.doc.revision; }, kLevel},
      {"the view reads a larger level", [] {}, kLevel - 1},
      {"another canvas took its place", [&] { reset_canvas(*f.comp, f.width, f.height); }, kLevel},
  };
  for (const Refused& r : refused) {
    shown_again();
    r.between();
    CompositeInputs in = shown;
    in.view_level = r.view_level;
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, in));
    EXPECT_FALSE(f.comp->offered_levels) << r.why;
    EXPECT_TRUE(std::ranges::all_of(f.comp->undrawn, [](std::uint8_t u) { return u != 0; })) << r.why;
    EXPECT_TRUE(f.comp->coarse_job) << r.why << ": no first look of its own";
    f.comp->coarse_job.reset();
  }
}

// In the window (no full-size level while the view is zoomed out) a canvas brought back
// unchanged composites none of the tiles its kept levels show exact while the view reads those
// levels or coarser ones: only an edit's tile composites. A view or reader of a finer level gets
// a look drawn from the kept level at once (never the canvas undrawn), then every tile; a close
// level held composites them as before.
TEST(Compositor, ADocumentShownAgainCompositesOnlyWhatChangedWhileItsLevelsAreRead) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.comp->close_follows_view = true;
  ASSERT_TRUE(composite_two_layer_canvas(f));
  constexpr std::uint32_t kLevel = 2;
  const std::vector<std::uint8_t> before = read_back_composite_level(*f.comp, kLevel).value();
  const auto kept = keep_canvas_levels(*f.comp, f.doc, kLevel);
  ASSERT_TRUE(kept);
  const auto shown_again = [&](std::shared_ptr<const KeptCanvasLevels> levels) {
    reset_canvas(*f.comp, f.width, f.height);
    mark_all_tiles_dirty(*f.comp);
    offer_kept_canvas_levels(*f.comp, std::move(levels));
  };
  const auto viewed = [](std::uint32_t level) {
    CompositeInputs in = coarse_view_inputs(level);
    in.tile_budget = ~std::uint64_t{0};
    return in;
  };
  const auto level_now = [&](std::uint32_t level) { return read_back_composite_level(*f.comp, level).value(); };
  // The kept level drawn over the finer `level`, each pixel over the block it stands for.
  const auto magnified = [&](std::uint32_t level) {
    const std::uint32_t shift = kLevel - level, w = f.width >> level, h = f.height >> level, kw = f.width >> kLevel;
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        std::copy_n(&before[(std::size_t{y >> shift} * kw + (x >> shift)) * 4], 4, &out[(std::size_t{y} * w + x) * 4]);
    return out;
  };

  shown_again(kept);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel)));
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells) << "tiles the kept levels show exact were composited again";
  EXPECT_EQ(tiles_awaiting_composite(*f.comp), 0u);
  EXPECT_TRUE(composite_level_current(*f.comp, kLevel)) << "a reader of the kept level would wait for nothing";
  EXPECT_FALSE(composite_level_current(*f.comp, kLevel - 1));
  EXPECT_EQ(max_byte_difference(level_now(kLevel), before), 0);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel + 1)));
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells) << "a view further out composited them";
  EXPECT_EQ(max_byte_difference(level_now(kLevel + 1), full_composite_level(f.doc, f.width, f.height, kLevel + 1)), 0);

  // An edit composites its own tile and no other.
  const std::uint64_t edited = 13;
  const TileRef unedited = f.doc.layers[0].tiles[edited];
  f.doc.layers[0].tiles[edited] = pattern_tile(f.store, 777, 1.0f);
  ++f.doc.revision;
  mark_tiles_dirty(*f.comp, std::vector<std::uint64_t>{edited});
  EXPECT_EQ(tiles_awaiting_composite(*f.comp), 1u);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel)));
  EXPECT_FALSE(f.comp->dirty[edited]);
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells - 1);
  EXPECT_EQ(max_byte_difference(level_now(kLevel), full_composite_level(f.doc, f.width, f.height, kLevel)), 0);
  f.doc.layers[0].tiles[edited] = unedited;  // the document the kept levels show
  --f.doc.revision;

  // Left again while held and brought back: the same levels, still nothing composited.
  shown_again(kept);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel)));
  const auto kept_again = keep_canvas_levels(*f.comp, f.doc, kLevel);
  ASSERT_TRUE(kept_again) << "a canvas held at its kept levels was not kept when left";
  shown_again(kept_again);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel)));
  EXPECT_EQ(dirty_tile_count(*f.comp), f.cells);
  EXPECT_EQ(max_byte_difference(level_now(kLevel), before), 0);

  // A finer level wanted, by the view or by a reader: the look at once, then the composite.
  struct Finer {
    const char* who;
    std::function<std::vector<std::uint8_t>()> want;  // the finer level as it shows first
  };
  const Finer finer[] = {
      {"the view",
       [&] {
         CompositeInputs in = viewed(kLevel - 1);
         in.tile_budget = 0;
         EXPECT_TRUE(composite_canvas(*f.comp, f.doc, in));
         return level_now(kLevel - 1);
       }},
      {"a reader", [&] { return level_now(kLevel - 1); }},
      // A time-lapse frame or a Home picture keeps what it reads: it waits for the composite.
      {"a reader that keeps what it reads",
       [&] {
         EXPECT_TRUE(composite_level_ready_to_keep(*f.comp, kLevel)) << "the kept level is exact";
         EXPECT_EQ(tiles_awaiting_composite(*f.comp), 0u) << "reading the kept level ended the hold";
         EXPECT_FALSE(composite_level_ready_to_keep(*f.comp, kLevel - 1)) << "a look is no composite to keep";
         EXPECT_EQ(tiles_awaiting_composite(*f.comp), f.cells) << "the held tiles were not asked for";
         return level_now(kLevel - 1);
       }},
  };
  for (const Finer& w : finer) {
    shown_again(kept);
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel)));
    EXPECT_EQ(max_byte_difference(w.want(), magnified(kLevel - 1)), 0) << w.who << ": no look of the kept level";
    EXPECT_EQ(tiles_awaiting_composite(*f.comp), f.cells) << w.who;
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel)));
    EXPECT_EQ(dirty_tile_count(*f.comp), 0u) << w.who;
    EXPECT_TRUE(composite_level_ready_to_keep(*f.comp, kLevel - 1)) << w.who;
    EXPECT_EQ(max_byte_difference(level_now(kLevel - 1), full_composite_level(f.doc, f.width, f.height, kLevel - 1)), 0)
        << w.who;
    EXPECT_EQ(max_byte_difference(level_now(kLevel), before), 0) << w.who;
  }

  // A close level held (full-size pixels read) composites them behind the copy.
  shown_again(kept);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(kLevel)));
  place_close_level(*f.comp, std::array<std::uint32_t, 4>{0, 0, 1, 1});
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, viewed(0)));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);
  EXPECT_EQ(max_byte_difference(level_now(kLevel), before), 0);
}

TEST(Compositor, PreviewCompositeDrawsLivePreviewsOnTheGivenTiles) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(512, 256);
  f.add_layer(1, 0.5f);
  f.add_layer(2).opacity = 0.7f;
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}).has_value());
  const auto committed = read_back_composite(*f.comp).value();

  // A live preview: a linear picture of one colour over the whole canvas.
  auto tex = f.dev->create_texture({"live", {512, 256, 1}, 1, gpu::TextureDimension::D2,
                                    gpu::TextureFormat::Rgba16Float,
                                    gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment, {}});
  auto enc = f.dev->create_command_encoder();
  clear_target(enc, tex->create_view(), {0.125, 0.25, 0.0625, 0.5});
  f.dev->queue().submit(enc.finish());
  PreviewInputs preview;
  preview.live_previews[f.doc.layers[1].id] = tex->create_view();

  const std::uint64_t clears = cache_counters().clears.load();
  ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, {}, preview).has_value());
  EXPECT_FALSE(f.comp->onscreen_key.has_value());  // an empty list touches nothing
  const std::uint64_t tiles[] = {0, 99};
  ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, tiles, preview).has_value());
  const auto shown = read_back_composite(*f.comp).value();

  DocumentLayers expected = f.doc;
  expected.layers[1].tiles = {solid_color_tile(f.store, {0.25, 0.5, 0.125, 0.5}), f.doc.layers[1].tiles[1]};
  const auto want = reference_composite({&expected, f.width, f.height, nullptr, nullptr, 0}).value();
  EXPECT_LE(max_byte_difference(shown, want), 1);  // tile 0 previewed, tile 1 as committed
  for (std::uint32_t y = 0; y < 256; y += 37)
    EXPECT_EQ(shown[(y * 512 + 300) * 4], committed[(y * 512 + 300) * 4]);

  // Only a change of what the on-screen groups depend on empties the cache, counting once.
  ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, tiles, preview).has_value());
  EXPECT_EQ(cache_counters().clears.load(), clears);
  f.doc.active_layer = 1;
  ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, tiles, preview).has_value());
  EXPECT_EQ(cache_counters().clears.load(), clears + 1);
}

TEST(Compositor, AFaultLeavesEveryDirtyFlagSet) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(300, 300);
  f.add_layer(1);
  reset_canvas(*f.comp, f.width, f.height);
  EXPECT_EQ(f.comp->dirty.size(), 4u);
  abandon_tile_device(*f.store);
  auto r = composite_canvas(*f.comp, f.doc, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), GpuTileError::Kind::DeviceAbandoned);
  EXPECT_EQ(std::count(f.comp->dirty.begin(), f.comp->dirty.end(), 1), 4);
  const std::uint64_t none[] = {0};
  EXPECT_FALSE(composite_canvas_for_screen(*f.comp, f.doc, {}, none, {}).has_value());
}

TEST(Compositor, SessionPicturesReplaceTheirLayersOnScreen) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1, 0.5f);
  Layer& edited = f.add_layer(2);
  edited.opacity = 0.6f;
  edited.blend_mode = BlendMode::Screen;
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}).has_value());

  const TilePixels picture = pattern_pixels(9, 0.2f);
  auto tex = f.dev->create_texture({"session", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                                    gpu::TextureFormat::Rgba8Unorm,
                                    gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  f.dev->queue().write_texture({tex, 0, {}}, picture, {0, 1024, 256}, {256, 256, 1});
  PreviewInputs preview;
  preview.transform_items.push_back(
      {f.doc.layers[1].id, tex->create_view(),
       f.dev->create_buffer({"", sizeof(LayerUniform), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})});
  const std::uint64_t tiles[] = {0};
  ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, tiles, preview).has_value());

  DocumentLayers expected = f.doc;
  expected.layers[1].tiles = {tile_from_pixels(f.store, picture)};
  EXPECT_LE(max_byte_difference(read_back_composite(*f.comp).value(),
                                reference_composite({&expected, 256, 256, nullptr, nullptr, 0}).value()),
            1);
}

TEST(Compositor, LiveStrokeIsDrawnOverTheActiveLayer) {
  // An opaque stroke colour over the whole tile: painting at half opacity looks like one
  // more layer of that colour at half opacity (clipped too when the active layer is);
  // erasing at full opacity removes the layer.
  struct Case {
    bool erases;
    float opacity;
    bool active_has_tile;
    bool clipped = false;
  };
  for (const Case k : {Case{false, 0.5f, true}, Case{false, 0.5f, false}, Case{true, 1.0f, true},
                       Case{false, 0.5f, true, true}}) {
    Fixture f;
    QUORIL_REQUIRE_GPU(f.dev);
    ASSERT_TRUE(f.ready());
    f.add_layer(1, 0.5f);
    f.add_layer(k.active_has_tile ? 2 : 0).clipped = k.clipped;
    f.doc.active_layer = 1;
    ++f.doc.revision;
    reset_canvas(*f.comp, f.width, f.height);
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}).has_value());

    const std::array<std::uint8_t, 4> colour{200, 90, 30, 255};
    auto tex = f.dev->create_texture({"stroke", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                                      gpu::TextureFormat::Rgba8Unorm,
                                      gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 256 * 256; ++i) px.insert(px.end(), colour.begin(), colour.end());
    f.dev->queue().write_texture({tex, 0, {}}, px, {0, 1024, 256}, {256, 256, 1});
    PreviewInputs preview;
    preview.stroke = LiveStroke{tex->create_view(), nullptr, nullptr, k.erases, false, k.opacity};
    const std::uint64_t tiles[] = {0};
    ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, tiles, preview).has_value());

    DocumentLayers expected = f.doc;
    if (k.erases) {
      expected.layers.pop_back();
    } else {
      Layer paint;
      paint.id = 77;
      paint.opacity = k.opacity;
      paint.tiles = {solid_color_tile(f.store, {decode(200), decode(90), decode(30), 1.0})};
      paint.clipped = k.clipped;
      expected.layers.push_back(paint);
    }
    EXPECT_LE(max_byte_difference(read_back_composite(*f.comp).value(),
                                  reference_composite({&expected, 256, 256, nullptr, nullptr, 0}).value()),
              1)
        << k.erases << k.active_has_tile << k.clipped;
  }
}

// A shallow knockout in an isolated Pass Through folder cuts down to what lay beneath the folder
// when it opened. An edit below the folder that keeps the layer list (a tile painted where the
// layer had none, a layer hidden) changes which of its level's two targets that is, and every
// redraw after it, in the window and off screen, still draws what the CPU draws.
TEST(Compositor, AShallowKnockoutInAnIsolatedFolderFollowsEditsBelowIt) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1, 0.4f);
  f.add_layer(0);  // no tile yet: its pass is left out
  f.add_folder(7, BlendMode::PassThrough);
  f.doc.folder_masks[7] = LayerMask{{mask_tile(f.store)}, true};
  f.add_layer(3).folder = 7;
  Layer& cut = f.add_layer(4);
  cut.folder = 7;
  cut.knockout = Knockout::Shallow;
  cut.blend_mode = BlendMode::Multiply;
  cut.fill_opacity = 0.5f;
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  const std::uint64_t tiles[] = {0};
  const auto both_agree = [&](const char* step) {
    const auto cpu = reference_composite({&f.doc, 256, 256, nullptr, nullptr, 0});
    ASSERT_TRUE(cpu.has_value());
    ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, tiles, {}).has_value());
    EXPECT_LE(max_byte_difference(read_back_composite(*f.comp).value(), *cpu), 1) << step << ", in the window";
    mark_tiles_dirty(*f.comp, tiles);
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}).has_value());
    EXPECT_LE(max_byte_difference(read_back_composite(*f.comp).value(), *cpu), 1) << step << ", off screen";
  };
  both_agree("first drawing");
  f.doc.layers[1].tiles[0] = pattern_tile(f.store, 9, 0.2f);
  f.doc.layers[1].blend_mode = BlendMode::Screen;
  both_agree("a tile painted below the folder");
  f.doc.layers[0].visible = false;
  both_agree("the bottom layer hidden");
  f.doc.layers[1].tiles[0] = nullptr;
  both_agree("the painted tile gone again");
}

// The active layer drawn through the stroke pass blends as its own pass does: in a Pass Through
// folder with its Fill lowered its mode keeps only its share, and a knockout layer cuts down to
// its backdrop by its opacity and lays itself on by its Fill, whatever the stroke holds.
TEST(Compositor, LiveStrokeKeepsTheActiveLayersBlendShare) {
  for (const Knockout knockout : {Knockout::None, Knockout::Shallow, Knockout::Deep}) {
  SCOPED_TRACE(int(knockout));
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1, 0.3f);
  f.add_folder(7, BlendMode::PassThrough).fill = knockout == Knockout::None ? 0.4f : 1.0f;
  f.add_layer(3).folder = 7;
  f.add_layer(2).folder = 7;
  f.doc.layers[2].blend_mode = BlendMode::ColorDodge;
  f.doc.layers[2].knockout = knockout;
  f.doc.layers[2].opacity = 0.8f;
  f.doc.layers[2].fill_opacity = knockout == Knockout::None ? 1.0f : 0.3f;
  f.doc.active_layer = 2;
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}).has_value());
  auto tex = f.dev->create_texture({"stroke", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                                    gpu::TextureFormat::Rgba8Unorm,
                                    gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  const std::vector<std::uint8_t> clear(256 * 256 * 4, 0);
  f.dev->queue().write_texture({tex, 0, {}}, clear, {0, 1024, 256}, {256, 256, 1});
  PreviewInputs preview;
  preview.stroke = LiveStroke{tex->create_view(), nullptr, nullptr, false, false, 1.0f};
  const std::uint64_t tiles[] = {0};
  ASSERT_TRUE(composite_canvas_for_screen(*f.comp, f.doc, {}, tiles, preview).has_value());
  EXPECT_LE(max_byte_difference(read_back_composite(*f.comp).value(),
                                reference_composite({&f.doc, 256, 256, nullptr, nullptr, 0}).value()),
            1);
  }
}

TEST(Compositor, MarkingWidensByTheFilterReach) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  struct Case {
    std::uint32_t margin;
    std::uint64_t tile;
    long marked;
  };
  // 4 x 4 tiles: a margin of 1 or 256 pixels reaches one tile, 257 two; at the corner the
  // block is cut at the grid.
  for (const Case k : {Case{0, 5, 1}, Case{1, 5, 9}, Case{256, 5, 9}, Case{257, 5, 16},
                       Case{1, 0, 4}}) {
    reset_canvas(*f.comp, 1024, 1024);
    std::fill(f.comp->dirty.begin(), f.comp->dirty.end(), 0);
    f.comp->expansion_margin = k.margin;
    const std::uint64_t generation = f.comp->canvas_generation;
    const std::uint64_t list[] = {k.tile};
    mark_tiles_dirty(*f.comp, list);
    EXPECT_EQ(std::count(f.comp->dirty.begin(), f.comp->dirty.end(), 1), k.marked) << k.margin;
    EXPECT_EQ(f.comp->canvas_generation, generation + 1);
  }
  const std::uint64_t generation = f.comp->canvas_generation;
  mark_tiles_dirty(*f.comp, std::span<const std::uint64_t>{});  // nothing marked: no generation change
  EXPECT_EQ(f.comp->canvas_generation, generation);
}

// Every reader takes the composite handed out as straight colour (a pick, a fill, a wand, a
// thumbnail): a translucent pixel over no paper reads as its own colour at its alpha, whole or
// in a region, not darkened by the alpha the compositor's own form carries.
TEST(Compositor, TheCompositeHandedOutIsStraightColour) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  std::vector<std::uint8_t> px(kTilePixels * 4, 0);
  // A light grey at a quarter, half and whole alpha, as the tiles hold them: premultiplied
  // linear light, each channel sRGB-encoded.
  const float light = srgb_decode_value(235.0f / 255.0f);
  const float alphas[] = {0.25f, 0.5f, 1.0f};
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    const float a = alphas[i % 3];
    const auto byte = std::uint8_t(std::lround(srgb_encode_value(light * a) * 255.0f));
    px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = byte;
    px[i * 4 + 3] = std::uint8_t(std::lround(a * 255.0f));
  }
  Layer l;
  l.id = 1000;
  l.tiles.push_back(tile_from_pixels(f.store, px));
  f.doc.layers.push_back(std::move(l));
  reset_canvas(*f.comp, f.width, f.height);
  const auto whole = shared_composite_pixels(*f.comp, f.doc, {});
  ASSERT_TRUE(whole);
  f.comp->shared_readback.reset();
  const auto region = read_composite_region(*f.comp, f.doc, {}, {0, 0, f.width - 1, 0});
  ASSERT_TRUE(region);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(alphas[i]);
    EXPECT_NEAR((*whole)[i * 4], 235, 2) << "the whole read";
    EXPECT_EQ((*whole)[i * 4 + 3], std::lround(alphas[i] * 255.0f));
    EXPECT_NEAR((*region)[i * 4], 235, 2) << "a region read";
  }
}

TEST(Compositor, SharedReadBackIsReusedUntilTheNextEdit) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1);
  reset_canvas(*f.comp, f.width, f.height);
  auto first = shared_composite_pixels(*f.comp, f.doc, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first, shared_composite_pixels(*f.comp, f.doc, {}));
  const std::uint64_t tile[] = {0};
  mark_tiles_dirty(*f.comp, tile);
  auto second = shared_composite_pixels(*f.comp, f.doc, {});
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(*first, *second);  // the old buffer stays valid for readers that kept it
}

TEST(CanvasView, ShowsTheCompositeWithAndWithoutTheProofLookup) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.add_layer(1, 0.4f);
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {0, 0, 0x80808001u}).has_value());
  const auto composite = read_back_composite(*f.comp).value();

  auto lookup = create_color_lookup_set(*f.dev);
  refresh_held_map(*f.comp);
  auto res = build_canvas_view_pipelines(*f.dev, gpu::TextureFormat::Rgba8UnormSrgb,
                                         f.comp->levels.all_levels_view,
                                         f.comp->pipelines.linear_sampler,
                                         f.comp->pipelines.nearest_sampler, lookup, close_views_of(*f.comp));
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(canvas_view_group(*res, 2.0f), res->view_group_close_up);
  EXPECT_EQ(canvas_view_group(*res, 1.99f), res->view_group_default);

  const auto [vb, ib] = screen_quad(*f.dev);
  auto frame = f.dev->create_texture({"frame", {256, 256, 1}, 1, gpu::TextureDimension::D2,
                                      gpu::TextureFormat::Rgba8UnormSrgb,
                                      gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc, {}});
  for (bool proof : {false, true}) {
    write_soft_proof_switch(*f.dev, lookup, proof);
    auto enc = f.dev->create_command_encoder();
    {
      auto rp = enc.begin_render_pass({"", frame->create_view(), gpu::LoadOp::Clear, {}});
      rp.set_pipeline(res->view_pipeline);
      rp.set_bind_group(0, res->view_group_close_up);
      rp.set_vertex_buffer(vb);
      rp.set_index_buffer(ib, gpu::IndexFormat::Uint16);
      rp.draw_indexed(6);
    }
    f.dev->queue().submit(enc.finish());
    // The driver's own sRGB conversions on the way in and out allow a little drift.
    EXPECT_LE(max_byte_difference(read_texture(*f.dev, frame, 0, 0, 256, 256), composite), 3) << proof;
  }

  // The lighter pipelines give the full one's pixels with the page and the proof as they are,
  // and the full one is chosen whenever the proof is on: a lookup that paints everything green
  // shows a wrong choice.
  std::vector<std::uint8_t> green(33 * 33 * 33 * 4);
  for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  f.dev->queue().write_texture({lookup.texture, 0, {}}, green, {0, 33 * 4, 33}, {33, 33, 33});
  auto draw = [&](const std::shared_ptr<gpu::RenderPipeline>& pipeline) {
    auto enc = f.dev->create_command_encoder();
    {
      auto rp = enc.begin_render_pass({"", frame->create_view(), gpu::LoadOp::Clear, {0.18, 0.18, 0.19, 1.0}});
      rp.set_pipeline(pipeline);
      rp.set_bind_group(0, res->view_group_default);
      rp.set_vertex_buffer(vb);
      rp.set_index_buffer(ib, gpu::IndexFormat::Uint16);
      rp.draw_indexed(6);
    }
    f.dev->queue().submit(enc.finish());
    return read_texture(*f.dev, frame, 0, 0, 256, 256);
  };
  // Under the composite: nothing, a page colour, or the transparency checkerboard.
  for (int under : {0, 1, 2}) {
    const bool page = under != 0;
    for (bool proof : {false, true}) {
      write_page_color(*f.dev, lookup, under == 1 ? std::optional(std::array<std::uint8_t, 3>{250, 240, 200}) : std::nullopt,
                       under == 2);
      write_soft_proof_switch(*f.dev, lookup, proof);
      const auto& chosen = canvas_view_pipeline(*res, lookup, page);
      EXPECT_EQ(draw(chosen), draw(res->view_pipeline)) << "under " << under << ", proof " << proof;
      if (!proof) {
        EXPECT_NE(chosen, res->view_pipeline) << "under " << under;
      }
    }
  }

  // Where the composite is transparent the checkerboard shows: 8-pixel squares, white beside
  // light grey; where it is opaque the composite covers it.
  auto half = f.dev->create_texture({"half red", {256, 256, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8Unorm,
                                     gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  std::vector<std::uint8_t> clear(256 * 256 * 4, 0);
  for (std::size_t i = 0; i < 128 * 256 * 4; i += 4) clear[i] = clear[i + 3] = 255;  // the top half opaque red
  f.dev->queue().write_texture({half, 0, {}}, clear, {0, 256 * 4, 256}, {256, 256, 1});
  auto over_half = build_canvas_view_pipelines(*f.dev, gpu::TextureFormat::Rgba8UnormSrgb, half->create_view(),
                                               f.comp->pipelines.nearest_sampler, f.comp->pipelines.nearest_sampler, lookup);
  ASSERT_TRUE(over_half.has_value()) << over_half.error();
  write_soft_proof_switch(*f.dev, lookup, false);
  // The view over the half-red composite on the backdrop grey, read back.
  const auto draw_over_half = [&] {
    auto enc = f.dev->create_command_encoder();
    {
      auto rp = enc.begin_render_pass({"", frame->create_view(), gpu::LoadOp::Clear, {0.18, 0.18, 0.19, 1.0}});
      rp.set_pipeline(canvas_view_pipeline(*over_half, lookup, true));
      rp.set_bind_group(0, over_half->view_group_default);
      rp.set_vertex_buffer(vb);
      rp.set_index_buffer(ib, gpu::IndexFormat::Uint16);
      rp.draw_indexed(6);
    }
    f.dev->queue().submit(enc.finish());
    return read_texture(*f.dev, frame, 0, 0, 256, 256);
  };
  write_page_color(*f.dev, lookup, std::nullopt, true);
  const auto board = draw_over_half();
  const auto at = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * 256 + std::size_t(x)) * 4;
    return std::array<int, 3>{board[i], board[i + 1], board[i + 2]};
  };
  EXPECT_NEAR(std::abs(at(3, 200)[0] - at(11, 200)[0]), 51, 4) << "white beside light grey";
  EXPECT_GE(std::max(at(3, 200)[0], at(11, 200)[0]), 250);
  EXPECT_EQ(at(3, 200), at(11, 208)) << "the square below the next one is like this one";
  EXPECT_EQ(at(3, 200), at(4, 201)) << "a square is one shade";
  EXPECT_EQ(at(11, 20), (std::array<int, 3>{255, 0, 0})) << "opaque paint covers the board";

  // With neither page nor board, a transparent composite shows a dark grey field inside the
  // page's border, one pixel of mid grey on each side; opaque paint covers both.
  write_page_color(*f.dev, lookup, std::nullopt, false, true);
  const auto edged = draw_over_half();
  const auto pixel = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * 256 + std::size_t(x)) * 4;
    return std::array<int, 3>{edged[i], edged[i + 1], edged[i + 2]};
  };
  const std::array<int, 3> field = pixel(128, 200);
  EXPECT_NEAR(field[0], 64, 6) << "the dark grey field, darker than the pasteboard around the page";
  for (const auto& [x, y] : {std::pair{0, 200}, std::pair{255, 200}, std::pair{100, 255}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_GT(pixel(x, y)[0], field[0] + 25) << "the border is lighter than the field";
    EXPECT_NEAR(pixel(x, y)[0], 153, 6);
  }
  EXPECT_EQ(pixel(1, 200), field) << "one pixel wide";
  EXPECT_EQ(pixel(2, 200), field);
  EXPECT_EQ(pixel(0, 20), (std::array<int, 3>{255, 0, 0})) << "opaque paint covers the border";
}

// A press that keeps greys neutral shows a grey ramp neutral and in order: the cube is read
// tetrahedrally, so a grey between its points mixes only the grey ones, never the tinted
// colours around them (read trilinearly, every grey between two points picked up their tint).
TEST(CanvasView, TheProofKeepsAGreyRampGreyWhereThePressKeepsGreys) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  auto lookup = create_color_lookup_set(*f.dev);
  // Greys stay; any other colour is pushed warmer by its own chroma, as a press's neutrals
  // differ from its colours.
  std::vector<std::uint8_t> cube;
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) {
        const int lr = (r * 255 + 16) >> 5, lg = (g * 255 + 16) >> 5, lb = (b * 255 + 16) >> 5;
        const int chroma = std::max({lr, lg, lb}) - std::min({lr, lg, lb});
        for (int v : {std::min(lr + chroma, 255), lg, std::max(lb - chroma, 0), 255}) cube.push_back(std::uint8_t(v));
      }
  f.dev->queue().write_texture({lookup.texture, 0, {}}, cube, {0, 33 * 4, 33}, {33, 33, 33});
  write_soft_proof_switch(*f.dev, lookup, true);
  // Every grey level across, opaque, read as the composite is (sRGB-encoded bytes).
  auto ramp = f.dev->create_texture({"grey ramp", {256, 256, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8UnormSrgb,
                                     gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  std::vector<std::uint8_t> greys(256 * 256 * 4);
  for (std::size_t i = 0; i < greys.size(); i += 4) greys[i] = greys[i + 1] = greys[i + 2] = std::uint8_t(i / 4 % 256), greys[i + 3] = 255;
  f.dev->queue().write_texture({ramp, 0, {}}, greys, {0, 256 * 4, 256}, {256, 256, 1});
  auto res = build_canvas_view_pipelines(*f.dev, gpu::TextureFormat::Rgba8UnormSrgb, ramp->create_view(),
                                         f.comp->pipelines.nearest_sampler, f.comp->pipelines.nearest_sampler, lookup);
  ASSERT_TRUE(res.has_value()) << res.error();
  const auto [vb, ib] = screen_quad(*f.dev);
  auto frame = f.dev->create_texture({"frame", {256, 256, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8UnormSrgb,
                                      gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc, {}});
  auto enc = f.dev->create_command_encoder();
  {
    auto rp = enc.begin_render_pass({"", frame->create_view(), gpu::LoadOp::Clear, {}});
    rp.set_pipeline(canvas_view_pipeline(*res, lookup, false));
    rp.set_bind_group(0, res->view_group_default);
    rp.set_vertex_buffer(vb);
    rp.set_index_buffer(ib, gpu::IndexFormat::Uint16);
    rp.draw_indexed(6);
  }
  f.dev->queue().submit(enc.finish());
  const auto shown = read_texture(*f.dev, frame, 0, 0, 256, 256);
  int before = -1;
  for (int x = 0; x < 256; ++x) {
    const std::size_t i = (std::size_t(128) * 256 + std::size_t(x)) * 4;
    SCOPED_TRACE(::testing::Message() << "grey " << x);
    const int r = shown[i], g = shown[i + 1], b = shown[i + 2];
    EXPECT_EQ(r, g);
    EXPECT_EQ(b, g);
    EXPECT_GE(g, before);
    EXPECT_NEAR(g, x, 2) << "a grey the press keeps";
    before = g;
  }
}

TEST(Compositor, CanvasUploadsCopyOnlyTheRectangle) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto tex = dev->create_texture({"upload", {300, 40, 1}, 1, gpu::TextureDimension::D2,
                                  gpu::TextureFormat::Rgba8Unorm,
                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc, {}});
  std::vector<std::uint8_t> canvas(300 * 40 * 4);
  for (std::size_t i = 0; i < canvas.size(); ++i) canvas[i] = std::uint8_t(i * 7);
  std::vector<std::uint8_t> staging;
  struct Case {
    PixelRect rect;
  };
  for (const Case k : {Case{{299, 39, 299, 39}}, Case{{10, 5, 140, 30}}}) {
    upload_canvas_rect(dev->queue(), tex, canvas, 300, staging, k.rect);
    const std::uint32_t w = std::uint32_t(k.rect.x1 - k.rect.x0 + 1), h = std::uint32_t(k.rect.y1 - k.rect.y0 + 1);
    EXPECT_EQ(staging.size(), std::size_t{w} * h * 4);
    const auto got = read_texture(*dev, tex, std::uint32_t(k.rect.x0), std::uint32_t(k.rect.y0), w, h);
    EXPECT_EQ(got, staging);
    EXPECT_EQ(std::vector<std::uint8_t>(staging.begin(), staging.begin() + 4),
              std::vector<std::uint8_t>(canvas.begin() + (k.rect.y0 * 300 + k.rect.x0) * 4,
                                        canvas.begin() + (k.rect.y0 * 300 + k.rect.x0) * 4 + 4));
  }
}

TEST(ScratchTargets, LayerPicturesAndResampling) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(300, 200);
  reset_canvas(*f.comp, f.width, f.height);
  Layer& layer = f.add_layer(3, 0.2f);
  const TilePixels second = pattern_pixels(3 * 131 + 1, 0.2f);
  ASSERT_TRUE(ensure_layer_scratch_target(*f.comp));
  const ViewRef scratch = f.comp->layer_scratch_target->unorm_view;
  ASSERT_TRUE(render_layer_into_target(*f.comp, f.doc, layer.id, scratch, false).has_value());
  // The second cell is drawn 44 x 200 at x = 256, from the tile's own bytes.
  const auto got = read_texture(*f.dev, scratch->texture(), 256, 0, 44, 200);
  bool same = true;
  for (std::uint32_t y = 0; y < 200 && same; ++y)
    same = std::equal(got.begin() + y * 44 * 4, got.begin() + (y + 1) * 44 * 4, second.begin() + y * 1024);
  EXPECT_TRUE(same);

  // A singular transform resamples with the identity; a missing layer clears the target.
  auto target = create_scratch_target(*f.dev, f.width, f.height);
  resample_layer(*f.comp, target.unorm_view, {0, 0, 0, 0, 5, 5}, true);
  EXPECT_EQ(read_texture(*f.dev, target.texture, 0, 0, 300, 200),
            read_texture(*f.dev, scratch->texture(), 0, 0, 300, 200));
  ASSERT_TRUE(render_layer_into_target(*f.comp, f.doc, 999, scratch, false).has_value());
  const auto cleared = read_texture(*f.dev, scratch->texture(), 0, 0, 300, 200);
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](std::uint8_t b) { return b == 0; }));
}

// A later cel drawn into a ghost target over a transparent area keeps its soft edge: white
// at half alpha stays white instead of turning grey.
TEST(ScratchTargets, BlendedResamplingKeepsSoftWhiteEdgesWhite) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  reset_canvas(*f.comp, f.width, f.height);
  Layer& layer = f.add_layer(0);
  layer.tiles = {solid_color_tile(f.store, {1.0, 1.0, 1.0, 0.5})};
  ASSERT_TRUE(ensure_layer_scratch_target(*f.comp));
  const ViewRef scratch = f.comp->layer_scratch_target->unorm_view;
  auto target = create_scratch_target(*f.dev, f.width, f.height);
  ASSERT_TRUE(render_layer_into_target(*f.comp, f.doc, 999, scratch, false).has_value());
  resample_layer(*f.comp, target.unorm_view, kIdentityAffine, true);  // the first cel: nothing
  ASSERT_TRUE(render_layer_into_target(*f.comp, f.doc, layer.id, scratch, false).has_value());
  resample_layer(*f.comp, target.unorm_view, kIdentityAffine, false);
  const auto px = read_texture(*f.dev, target.texture, 100, 100, 1, 1);
  const auto tile = read_texture(*f.dev, scratch->texture(), 100, 100, 1, 1);
  ASSERT_EQ(px.size(), 4u);
  EXPECT_NEAR(px[3], 128, 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(px[c], tile[c], 1);
    EXPECT_NEAR(decode(px[c]) / (px[3] / 255.0f), 1.0f, 0.02f);  // still white
  }
}

// A frame step swaps the drawing of a middle layer: each tile starts from the picture of the
// unchanged layers below it, kept from the step before, and shows exactly what a composite
// from the background up shows. Any other change to the bottom layers (a setting, an edit
// in place) composites them again. (Each tile's bottom here draws three layers: a picture
// that saves fewer than two passes is not kept.)
TEST(Compositor, AFrameStepStartsFromTheKeptBottomLayersWithTheSamePicture) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(512, 256);
  f.add_layer(1, 0.3f);
  f.add_layer(2).mask = LayerMask{{mask_tile(f.store), nullptr}, true};
  f.add_layer(3).clipped = true;
  f.add_layer(4);  // the layer whose drawing changes
  f.add_layer(5).clipped = true;
  f.doc.layers[2].opacity = 0.6f;
  const TileGrid drawing_a = f.doc.layers[3].tiles;
  const TileGrid drawing_b{pattern_tile(f.store, 77, 0.1f), pattern_tile(f.store, 78, 0.0f)};
  f.doc.tile_count = f.cells;
  f.doc.tiles_across = 2;
  auto fresh = create_compositor(f.dev, f.store);
  ASSERT_TRUE(fresh.has_value());
  (*fresh)->keep_unchanged_below = false;
  const CompositeInputs in{nullptr, nullptr, 0xFFFFFF01u};
  auto expect_same_as_fresh = [&](const char* what) {
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, in).has_value()) << what;
    reset_canvas(**fresh, f.width, f.height);
    ASSERT_TRUE(composite_canvas(**fresh, f.doc, in).has_value()) << what;
    EXPECT_EQ(read_back_composite(*f.comp).value(), read_back_composite(**fresh).value()) << what;
  };
  const std::vector<std::uint64_t> all{0, 1};
  reset_canvas(*f.comp, f.width, f.height);
  expect_same_as_fresh("the first frame");
  for (int step = 0; step < 4; ++step) {
    f.doc.layers[3].tiles = step % 2 == 0 ? drawing_b : drawing_a;
    ++f.doc.revision;
    mark_frame_tiles_dirty(*f.comp, all);
    expect_same_as_fresh("a step");
  }
  for (std::uint64_t t : all) {
    ASSERT_TRUE(f.comp->kept_below[t].has_value()) << "tile " << t;
    EXPECT_EQ(f.comp->kept_below[t]->items.size(), 3u) << "tile " << t;
  }
  EXPECT_EQ(f.comp->kept_below_count, 2u) << "the count the memory cap reads";
  // A bottom layer's setting changes: its tiles are the same, its block is not.
  f.doc.layers[1].opacity = 0.5f;
  ++f.doc.revision;
  mark_frame_tiles_dirty(*f.comp, all);
  expect_same_as_fresh("a bottom layer's opacity");
  for (const TileGrid* drawing : {&drawing_b, &drawing_a}) {
    f.doc.layers[3].tiles = *drawing;
    ++f.doc.revision;
    mark_frame_tiles_dirty(*f.comp, all);
    expect_same_as_fresh("a step after it");
  }
  // An edit marks its tiles as edits do: what was kept of them goes.
  mark_tiles_dirty(*f.comp, std::vector<std::uint64_t>{1});
  EXPECT_TRUE(f.comp->kept_below[0].has_value());
  EXPECT_FALSE(f.comp->kept_below[1].has_value());
  EXPECT_EQ(f.comp->kept_below_count, 1u);
  expect_same_as_fresh("after an edit");
}

// A composite cut into pieces by a time budget (each call here draws a single tile, the view's
// tiles first) ends with the same bytes as one composite of the whole canvas, filters reading
// their neighbours included; a reader of the whole picture in between (a save, an export, an
// undo's picture) gets every tile, the ones still waiting composited first.
TEST(Compositor, APiecedCompositeEndsAsTheWholeOne) {
  LayerAdjustment gauss;
  gauss.kind = AdjustmentTag::GaussianBlur;
  gauss.gaussian_radius = 6.0f;
  for (const bool filter : {false, true}) {
    Fixture f;
    QUORIL_REQUIRE_GPU(f.dev);
    ASSERT_TRUE(f.ready());
    f.size(1100, 900);  // 5 x 4 tiles, the last column and row partial
    f.add_layer(1, 0.4f);
    f.add_layer(filter ? 0 : 3, 0.2f).opacity = 0.7f;
    f.add_layer(5).blend_mode = BlendMode::Multiply;
    f.doc.layers[2].opacity = 0.5f;
    AdjustmentMap map;
    if (filter) map.emplace(f.doc.layers[1].id, gauss);
    CompositeInputs whole{&map, nullptr, 0x336699u << 8 | 1};
    reset_canvas(*f.comp, f.width, f.height);
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, whole));
    const auto expected = read_back_composite(*f.comp);
    ASSERT_TRUE(expected);

    CompositeInputs pieced = whole;
    pieced.time_budget_ms = 1e-9;
    pieced.first_tiles = std::array<std::uint32_t, 4>{2, 1, 3, 2};
    reset_canvas(*f.comp, f.width, f.height);
    ASSERT_TRUE(composite_canvas(*f.comp, f.doc, pieced));
    const std::uint64_t total = f.comp->dirty.size();
    EXPECT_EQ(dirty_tile_count(*f.comp), total - 1) << "one tile a call at this budget";
    EXPECT_EQ(f.comp->dirty[1 * 5 + 2], 0) << "the view's tiles go first";
    // The window shows a new canvas once the view's tiles have each been drawn.
    EXPECT_FALSE(tiles_drawn_once(*f.comp, pieced.first_tiles)) << "one of the view's four tiles drawn";
    EXPECT_TRUE(tiles_drawn_once(*f.comp, std::array<std::uint32_t, 4>{2, 1, 2, 1}));
    EXPECT_TRUE(tiles_drawn_once(*f.comp, std::nullopt)) << "a view showing none of the canvas waits for nothing";
    int calls = 1;
    while (dirty_tile_count(*f.comp) > total / 2 && calls < 100) {
      ASSERT_TRUE(composite_canvas(*f.comp, f.doc, pieced));
      ++calls;
    }
    for (std::uint32_t row = 1; row <= 2; ++row)
      for (std::uint32_t col = 2; col <= 3; ++col) EXPECT_EQ(f.comp->dirty[row * 5 + col], 0) << col << "," << row;
    EXPECT_TRUE(tiles_drawn_once(*f.comp, pieced.first_tiles));
    EXPECT_FALSE(tiles_drawn_once(*f.comp, std::array<std::uint32_t, 4>{0, 0, 4, 3})) << "half the canvas waits";
    // Halfway: the whole picture read now holds every tile, handed out in straight colour.
    const auto read = shared_composite_pixels(*f.comp, f.doc, pieced);
    ASSERT_TRUE(read);
    std::vector<std::uint8_t> straight = *expected;
    tile_to_straight_rgba8(straight);
    EXPECT_EQ(max_byte_difference(*read, straight), 0) << "filter " << filter;
    EXPECT_EQ(dirty_tile_count(*f.comp), 0u);

    // Every tile again in pieces, to the end: tiles marked again still hold their last picture.
    mark_all_tiles_dirty(*f.comp);
    EXPECT_TRUE(tiles_drawn_once(*f.comp, std::array<std::uint32_t, 4>{0, 0, 4, 3}));
    calls = 0;
    while (dirty_tile_count(*f.comp) > 0 && calls < 100) {
      ASSERT_TRUE(composite_canvas(*f.comp, f.doc, pieced));
      ++calls;
    }
    EXPECT_EQ(calls, int(total)) << "filter " << filter;
    const auto pieces = read_back_composite(*f.comp);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(max_byte_difference(*pieces, *expected), 0) << "filter " << filter;
    reset_canvas(*f.comp, f.width, f.height);
    EXPECT_FALSE(tiles_drawn_once(*f.comp, std::array<std::uint32_t, 4>{4, 3, 4, 3})) << "a new canvas holds no picture";
  }
}

// While the interface answers a press, a canvas still filling in leaves its undrawn tiles for
// later frames, but a tile that holds a picture and was edited composites at once (it would
// show the picture before the edit); the fill then ends as the whole composite. A press that
// comes during a frame's composite ends it early.
TEST(Compositor, TheFillGivesWayToPressesAndEditsStillComposite) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(1300, 800);  // 6 x 4 tiles
  f.add_layer(1, 0.6f);
  ++f.doc.revision;
  reset_canvas(*f.comp, f.width, f.height);
  CompositeInputs first;
  first.tile_budget = 6;  // the first row
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, first));
  const std::uint64_t total = f.comp->dirty.size();
  ASSERT_EQ(dirty_tile_count(*f.comp), total - 6);

  f.doc.layers[0].tiles[2] = pattern_tile(f.store, 41, 1.0f);
  f.doc.layers[0].tiles[9] = pattern_tile(f.store, 42, 1.0f);
  ++f.doc.revision;
  const std::uint64_t edited[] = {2, 9};
  mark_tiles_dirty(*f.comp, edited);
  CompositeInputs answering;
  answering.fill_waits = true;
  answering.first_tiles = std::array<std::uint32_t, 4>{0, 0, 5, 3};
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, answering));
  EXPECT_EQ(f.comp->dirty[2], 0) << "an edited tile that holds a picture composites";
  EXPECT_EQ(f.comp->dirty[9], 1) << "an undrawn tile waits, edited or not";
  EXPECT_EQ(dirty_tile_count(*f.comp), total - 6) << "no undrawn tile composites while the interface answers";

  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);
  const auto pieces = read_back_composite(*f.comp);
  ASSERT_TRUE(pieces);
  reset_canvas(*f.comp, f.width, f.height);
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, {}));
  const auto whole = read_back_composite(*f.comp);
  ASSERT_TRUE(whole);
  EXPECT_EQ(max_byte_difference(*pieces, *whole), 0);

  // A timed composite asks between its batches whether a press waits: once one does, the
  // tiles left stay dirty for the next frame, however much time the budget had left.
  reset_canvas(*f.comp, f.width, f.height);
  int asked = 0;
  CompositeInputs timed;
  timed.time_budget_ms = 1e9;
  timed.press_waiting = [&] { return ++asked > 0; };
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, timed));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dirty_tile_count(*f.comp), total - 1) << "a timed composite's first batch is one tile, then the press";
  timed.press_waiting = [] { return false; };
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, timed));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u);
  const auto yielded = read_back_composite(*f.comp);
  ASSERT_TRUE(yielded);
  EXPECT_EQ(max_byte_difference(*yielded, *whole), 0);

  // Past its slice a frame with nothing to answer goes on while no input comes, and stops at
  // the first batch's end once some does (a pointer move as much as a press).
  reset_canvas(*f.comp, f.width, f.height);
  int looked = 0;
  bool input = false;
  CompositeInputs idle;
  idle.time_budget_ms = 1e-9;  // every batch ends past the slice
  idle.idle_time_budget_ms = 1e9;
  idle.input_waiting = [&] { return ++looked, input; };
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, idle));
  EXPECT_EQ(dirty_tile_count(*f.comp), 0u) << "no input came: the frame went on to the last tile";
  EXPECT_EQ(looked, int(total)) << "batches no longer than the slice allows: one tile each here";
  reset_canvas(*f.comp, f.width, f.height);
  looked = 0;
  idle.input_waiting = [&] { return ++looked > 2; };
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, idle));
  EXPECT_EQ(dirty_tile_count(*f.comp), total - 3) << "input came after the second tile past the slice";
  idle.input_waiting = nullptr;
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, idle));
  EXPECT_EQ(dirty_tile_count(*f.comp), total - 4) << "without a way to ask, the slice alone";
  idle.input_waiting = [] { return false; };
  ASSERT_TRUE(composite_canvas(*f.comp, f.doc, idle));
  const auto idled = read_back_composite(*f.comp);
  ASSERT_TRUE(idled);
  EXPECT_EQ(max_byte_difference(*idled, *whole), 0);
}

// The tiles a view shows: the whole canvas fitted, its middle when magnified twice, none when
// panned off it; a rectangle past the canvas's edge is held to its last tile.
TEST(Compositor, TilesUnderTheView) {
  ViewState v;
  v.view_width = v.view_height = 1000;
  v.canvas_width = v.canvas_height = 2560;  // 10 x 10 tiles
  const std::array<float, 4> all{0, 0, 1000, 1000};
  using Range = std::optional<std::array<std::uint32_t, 4>>;
  EXPECT_EQ(tiles_under_view(v, all), (Range{{0, 0, 9, 9}}));
  v.half_extent_x = v.half_extent_y = 2;
  EXPECT_EQ(tiles_under_view(v, all), (Range{{2, 2, 7, 7}}));
  v.half_extent_x = v.half_extent_y = 0.5f;
  EXPECT_EQ(tiles_under_view(v, all), (Range{{0, 0, 9, 9}}));
  v.pan_x = 5;
  EXPECT_EQ(tiles_under_view(v, all), Range{});
}

// A canvas whose full-size composite is held only around the view: every tile reads as the
// whole composite shows it (from the window where it holds the tile, composited again on its
// own elsewhere), the canvas view shows the window's tiles as the whole composite shows them,
// and the window follows a pan by giving its slots to the tiles that come in, at a fraction of
// the canvas's size.
TEST(CloseLevel, AWindowAroundTheViewShowsWhatTheWholeCompositeShowsAndFollowsAPan) {
  Fixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready());
  f.size(16 * 256, 12 * 256 - 40);
  f.add_layer(1, 0.3f);
  f.add_layer(2);
  ++f.doc.revision;
  Compositor& c = *f.comp;
  reset_canvas(c, f.width, f.height);
  ASSERT_TRUE(composite_canvas(c, f.doc, {}).has_value());
  const std::vector<std::uint8_t> whole = read_back_composite(c).value();
  const std::uint64_t across = 16;

  // The canvas view at full size (one screen pixel a canvas pixel) over the close level as it is.
  auto lookup = create_color_lookup_set(*f.dev);
  const auto [vb, ib] = screen_quad(*f.dev);
  auto frame = f.dev->create_texture({"frame", {f.width, f.height, 1}, 1, gpu::TextureDimension::D2,
                                      gpu::TextureFormat::Rgba8UnormSrgb,
                                      gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc, {}});
  const auto view = [&](bool nearest) {
    refresh_held_map(c);
    auto res = build_canvas_view_pipelines(*f.dev, gpu::TextureFormat::Rgba8UnormSrgb, c.levels.all_levels_view,
                                           c.pipelines.linear_sampler, c.pipelines.nearest_sampler, lookup,
                                           close_views_of(c));
    EXPECT_TRUE(res.has_value());
    auto enc = f.dev->create_command_encoder();
    {
      auto rp = enc.begin_render_pass({"", frame->create_view(), gpu::LoadOp::Clear, {}});
      rp.set_pipeline(res->view_pipeline_plain);
      rp.set_bind_group(0, nearest ? res->view_group_close_up : res->view_group_default);
      rp.set_vertex_buffer(vb);
      rp.set_index_buffer(ib, gpu::IndexFormat::Uint16);
      rp.draw_indexed(6);
    }
    f.dev->queue().submit(enc.finish());
    return read_texture(*f.dev, frame, 0, 0, f.width, f.height);
  };
  const std::vector<std::uint8_t> shown_whole = view(false), shown_whole_near = view(true);

  const auto pixels_of = [&](const std::vector<std::uint8_t>& canvas, std::uint64_t t) {
    std::vector<std::uint8_t> tile(kTileBytes, 0);
    const std::uint64_t x = t % across * 256, y = t / across * 256;
    const std::uint64_t w = std::min<std::uint64_t>(256, f.width - x), h = std::min<std::uint64_t>(256, f.height - y);
    for (std::uint64_t r = 0; r < h; ++r)
      std::copy_n(canvas.begin() + std::ptrdiff_t(((y + r) * f.width + x) * 4), w * 4, tile.begin() + std::ptrdiff_t(r * 1024));
    return tile;
  };
  std::vector<std::uint64_t> all(f.cells);
  std::iota(all.begin(), all.end(), 0);
  const auto reads_as_whole = [&](const char* when) {
    auto read = read_composite_tiles(c, f.doc, {}, all);
    ASSERT_TRUE(read.has_value()) << when;
    for (std::uint64_t t : all) EXPECT_EQ((*read)[t], pixels_of(whole, t)) << when << ": tile " << t;
  };

  c.close_follows_view = true;
  drop_close_level(c);
  reads_as_whole("no close level");
  EXPECT_FALSE(read_back_composite(c).has_value()) << "a whole read of a close level that is not whole";
  EXPECT_EQ(composite_and_read_back(c, f.doc, {}), std::optional(whole));

  const std::array<std::uint32_t, 4> first{2, 1, 5, 3}, panned{9, 6, 12, 9};
  for (const auto& range : {first, panned}) {
    place_close_level(c, range);
    ASSERT_TRUE(c.close.texture);
    EXPECT_FALSE(c.close.whole);
    EXPECT_LT(std::uint64_t{c.close.texture->width()} * c.close.texture->height(), std::uint64_t{f.width} * f.height / 2);
    ASSERT_TRUE(composite_canvas(c, f.doc, {}).has_value());
    const std::vector<std::uint8_t> shown = view(false), shown_near = view(true);
    for (std::uint32_t row = range[1]; row <= range[3]; ++row)
      for (std::uint32_t col = range[0]; col <= range[2]; ++col) {
        const std::uint64_t t = row * across + col;
        EXPECT_TRUE(c.close_held[t]) << "tile " << t;
        // Smooth sampling weighs texels by coordinates the window and the whole texture
        // normalise apart: a level of rounding at most.
        EXPECT_LE(max_byte_difference(pixels_of(shown, t), pixels_of(shown_whole, t)), 1) << "tile " << t << " shown smooth";
        EXPECT_EQ(pixels_of(shown_near, t), pixels_of(shown_whole_near, t)) << "tile " << t << " shown close up";
      }
    reads_as_whole(range == first ? "a window" : "the window panned");
    EXPECT_EQ(composite_and_read_back(c, f.doc, {}), std::optional(whole));
  }
  EXPECT_FALSE(c.close_held[1 * across + 2]) << "a tile the pan left behind is still held";
}

// A tile whose top layer with pixels there is opaque and drawn plainly is its layer's own bytes,
// so it is copied in place of its passes, and one no layer draws on is the cleared target's
// picture, resolved once and copied; every other tile keeps its passes. Either way the
// composite and the view's level are byte for byte the passes' own, whether the close level
// holds the canvas whole or the level is made from the resolved strip, edge tiles included.
TEST(Compositor, ATileItsTopLayerCoversIsCopiedAndEqualsItsPasses) {
  // Every byte value in each channel, opaque.
  const auto opaque_ramp = [](Fixture& f, std::uint32_t shift) -> Layer& {
    Layer& l = f.add_layer(0);
    for (std::uint64_t i = 0; i < f.cells; ++i) {
      TilePixels px(kTileBytes);
      for (std::size_t p = 0; p < kTilePixels; ++p) {
        px[p * 4] = std::uint8_t(p + shift), px[p * 4 + 1] = std::uint8_t(p / 256 + i), px[p * 4 + 2] = std::uint8_t(p * 7);
        px[p * 4 + 3] = 255;
      }
      l.tiles[i] = tile_from_pixels(f.store, px);
    }
    return l;
  };
  struct Case {
    const char* name;
    void (*build)(Fixture& f, const std::function<Layer&(Fixture&, std::uint32_t)>& opaque, AdjustmentMap& adjust);
    bool copies;
    std::uint64_t empty = 0;  // tiles no layer draws on
    std::uint32_t background = 0;  // CompositeInputs::background
  };
  // A translucent layer on the first tile alone, none on the other 5.
  const auto first_tile_only = [](Fixture& f, const auto&, AdjustmentMap&) {
    Layer& l = f.add_layer(0);
    l.tiles[0] = pattern_tile(f.store, 17, 0.2f);
  };
  const Case cases[] = {
      {"an opaque layer alone", [](Fixture& f, const auto& opaque, AdjustmentMap&) { opaque(f, 0); }, true},
      {"an opaque layer over translucent ones in other modes, under a hidden one and an empty one",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f).blend_mode = BlendMode::Multiply;
         f.add_layer(2, 0.3f).opacity = 0.5f;
         opaque(f, 3);
         f.add_layer(4, 0.1f).visible = false;
         f.add_layer(0);
       },
       true},
      {"the top layer at 99 %",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         opaque(f, 0).opacity = 0.99f;
       },
       false},
      {"the top layer's Fill lowered",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         opaque(f, 0).fill_opacity = 0.5f;
       },
       false},
      {"the top layer in Screen",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         opaque(f, 0).blend_mode = BlendMode::Screen;
       },
       false},
      {"the top layer masked",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         Layer& top = opaque(f, 0);
         for (std::uint64_t i = 0; i < f.cells; ++i) {
           if (!top.mask) top.mask = LayerMask{{}, true};
           top.mask->tiles.push_back(mask_tile(f.store));
         }
       },
       false},
      {"a clipping layer with pixels over the opaque one",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         opaque(f, 0);
         f.add_layer(2, 0.3f).clipped = true;
       },
       false},
      {"one translucent pixel in the top layer",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         Layer& top = opaque(f, 0);
         for (TileRef& t : top.tiles) {
           TilePixels px = unpack_tile_blob(t->state.packed);
           px[4 * 300 + 3] = 254;
           t = tile_from_pixels(f.store, px);
         }
       },
       false},
      {"an adjustment layer above",
       [](Fixture& f, const auto& opaque, AdjustmentMap& adjust) {
         opaque(f, 0);
         ChannelTables tables;
         for (std::size_t i = 0; i < 256; ++i) tables.tables[0][i] = 1.0f - i / 255.0f;
         adjust[f.add_layer(0).id] = LayerAdjustment{AdjustmentTag::Curves, 0, 0, 0, 0, 0, 0, 255, 0, 0, tables};
       },
       false},
      {"the opaque layer in a folder at 50 %",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         f.add_folder(7, BlendMode::Normal, 0.5f);
         opaque(f, 0).folder = 7;
       },
       false},
      {"the opaque layer in a Pass Through folder in a Normal one, over a translucent layer in it, under "
       "a hidden folder with pixels and a Multiply folder with none",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         f.add_folder(7);
         f.add_folder(8, BlendMode::PassThrough).parent = 7;
         f.add_layer(2, 0.3f).folder = 8;
         f.doc.layers.back().blend_mode = BlendMode::Overlay;
         opaque(f, 0).folder = 8;
         f.add_folder(9).visible = false;
         f.add_layer(3, 0.1f).folder = 9;
         f.add_folder(10, BlendMode::Multiply, 0.7f);
         f.add_layer(0).folder = 10;
       },
       true},
      {"the opaque layer in a Multiply folder",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         f.add_folder(7, BlendMode::Multiply);
         opaque(f, 0).folder = 7;
       },
       false},
      {"the opaque layer in a Normal folder whose Fill is lowered",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         f.add_folder(7).fill = 0.5f;
         opaque(f, 0).folder = 7;
       },
       false},
      {"the opaque layer in a masked folder",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_layer(1, 0.2f);
         f.add_folder(7);
         opaque(f, 0).folder = 7;
         LayerMask mask{{}, true};
         for (std::uint64_t i = 0; i < f.cells; ++i) mask.tiles.push_back(mask_tile(f.store));
         f.doc.folder_masks[7] = std::move(mask);
       },
       false},
      {"the opaque layer in a folder that is hidden, over another opaque one",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         opaque(f, 5);
         f.add_folder(7).visible = false;
         opaque(f, 0).folder = 7;
       },
       true},
      {"a layer with pixels clipped to the folder over the opaque one",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.add_folder(7);
         opaque(f, 0).folder = 7;
         f.add_layer(2, 0.3f).clipped = true;
       },
       false},
      {"a document mixing on its stored values",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         f.doc.color_mixing = ColorMixing::StoredValues;
         f.add_layer(1, 0.2f);
         opaque(f, 0);
       },
       false},
      {"a layer on one tile, the others empty", first_tile_only, false, 5},
      {"a layer on one tile over a background", first_tile_only, false, 5, 0xC0u << 24 | 0x80u << 16 | 0x5Bu << 8 | 1u},
      {"pixels only in a hidden layer and in a hidden folder, over a background",
       [](Fixture& f, const auto& opaque, AdjustmentMap&) {
         opaque(f, 0).visible = false;
         f.add_folder(7).visible = false;
         f.add_layer(2, 0.3f).folder = 7;
         f.add_layer(0);
       },
       false, 6, 0x99u << 24 | 0x66u << 16 | 0x33u << 8 | 1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    QUORIL_REQUIRE_GPU(f.dev);
    ASSERT_TRUE(f.ready());
    // 3 x 2 tiles: whole tiles, and the last column and row partly outside the canvas.
    f.size(600, 400);
    AdjustmentMap adjust;
    c.build(f, opaque_ramp, adjust);
    CompositeInputs in;
    in.adjustments = adjust.empty() ? nullptr : &adjust;
    in.background = c.background;
    // Whole, the close level holding the canvas; then with none held, the level from the
    // resolved tile and the full size read through the resolved strip.
    const auto composite = [&](bool copies, bool whole) {
      f.comp->copies_covering_layers = copies;
      f.comp->covering_copies = 0;
      f.comp->empty_tile_copies = 0;
      ++f.doc.revision;
      f.comp->close_follows_view = !whole;
      reset_canvas(*f.comp, f.width, f.height);
      EXPECT_TRUE(composite_canvas(*f.comp, f.doc, in));
      std::vector<std::vector<std::uint8_t>> read;
      read.push_back(read_back_composite_level(*f.comp, 2).value_or(std::vector<std::uint8_t>{}));
      read.push_back((whole ? read_back_composite(*f.comp)
                            : read_composite_region_as_composited(*f.comp, f.doc, in, {0, 0, f.width - 1, f.height - 1}))
                         .value_or(std::vector<std::uint8_t>{}));
      return std::tuple(read, f.comp->covering_copies, f.comp->empty_tile_copies);
    };
    for (const bool whole : {true, false}) {
      const auto [passes, none, none_empty] = composite(false, whole);
      const auto [copied, copies, empties] = composite(true, whole);
      EXPECT_EQ(none + none_empty, 0u);
      // Without a close level the full-size read composites every tile again, into the strip.
      EXPECT_EQ(copies, c.copies ? f.cells * (whole ? 1 : 2) : 0u) << (whole ? "whole" : "none held");
      EXPECT_EQ(empties, c.empty * (whole ? 1 : 2)) << (whole ? "whole" : "none held");
      ASSERT_EQ(passes.size(), copied.size());
      for (std::size_t i = 0; i < passes.size(); ++i) {
        ASSERT_FALSE(passes[i].empty());
        EXPECT_TRUE(passes[i] == copied[i]) << (whole ? "whole" : "none held") << ", read " << i
                                            << ": largest difference " << max_byte_difference(passes[i], copied[i]);
      }
    }
  }
}
