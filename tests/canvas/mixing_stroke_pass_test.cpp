// A Smudge or Blur stroke shown through the stroke pass: the stroke buffers' rectangle reaches
// the stroke and coverage textures as it stands, and the active layer with the stroke over it
// looks as the layer will once the stroke is committed on the CPU.
#include "brush/mixing_stroke.h"
#include "canvas/compositor.h"
#include "canvas/tile_readback.h"
#include "canvas/tile_residency.h"
#include "document/layers.h"
#include "platform_gpu/headless_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quoril;
using namespace quoril::testing;

namespace {

std::shared_ptr<gpu::Texture> texture_of(gpu::Device& dev, std::uint32_t w, std::uint32_t h, gpu::TextureFormat format,
                                         std::uint8_t fill) {
  auto t = dev.create_texture({"", {w, h, 1}, 1, gpu::TextureDimension::D2, format,
                               gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst |
                                   gpu::TextureUsage::CopySrc,
                               {}});
  const std::vector<std::uint8_t> bytes(std::size_t{w} * h * gpu::bytes_per_pixel(format), fill);
  dev.queue().write_texture({t, 0, {}}, bytes, {0, w * gpu::bytes_per_pixel(format), h}, {w, h, 1});
  return t;
}

StrokeTextures stroke_textures(gpu::Device& dev, std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0) {
  StrokeTextures t;
  t.color = texture_of(dev, w, h, gpu::TextureFormat::Rgba8Unorm, fill);
  t.coverage = texture_of(dev, w, h, gpu::TextureFormat::R8Unorm, fill);
  t.color_view = t.color->create_view();
  t.coverage_view = t.coverage->create_view();
  return t;
}

// A reproducible byte sequence.
struct Bytes {
  std::uint32_t h;
  std::uint8_t next() {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    return std::uint8_t(h >> 8);
  }
};

int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 999;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace

TEST(MixingStrokePass, TheUploadWritesItsRectangleOfBothTexturesAndNothingElse) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  constexpr std::uint32_t w = 5, h = 4;
  StrokePreviewBuffers b;
  reset_stroke_buffers(b, w, h);
  Bytes bytes{7};
  for (auto& v : b.color) v = bytes.next();
  b.coverage_mode = true;
  for (std::size_t i = 0; i < b.coverage.size(); ++i) b.coverage[i] = float(i) / float(b.coverage.size());
  // One pixel, and a block away from the origin, whose rows lie one canvas width apart in the buffer.
  for (const PixelRect r : {PixelRect{3, 2, 3, 2}, PixelRect{1, 1, 3, 2}}) {
    const StrokeTextures t = stroke_textures(*dev, w, h, 9);
    b.upload_rect = r;
    std::vector<std::uint8_t> packed;
    const auto taken = take_stroke_upload(b, packed);
    ASSERT_TRUE(taken);
    upload_stroke_rect(dev->queue(), t, b.color, packed, *taken);
    const auto color = read_texture(*dev, t.color, 0, 0, w, h), coverage = read_texture(*dev, t.coverage, 0, 0, w, h);
    for (std::uint64_t y = 0; y < h; ++y)
      for (std::uint64_t x = 0; x < w; ++x) {
        const std::size_t i = y * w + x;
        const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(color[i * 4 + k], inside ? b.color[i * 4 + k] : 9) << x << "," << y;
        EXPECT_EQ(coverage[i], inside ? std::uint8_t(b.coverage[i] * 255.0f + 0.5f) : 9) << x << "," << y;
      }
  }
}

// What the release writes into a mask: the stroke's grey byte laid over the mask byte by the
// stroke's alpha, whatever the coverage.
std::vector<std::uint8_t> mask_after_stroke(const StrokePreviewBuffers& b, const std::vector<std::uint8_t>& mask_px) {
  std::vector<std::uint8_t> out(mask_px.size());
  for (std::size_t i = 0; i < mask_px.size(); i += 4) {
    const float a = b.color[i + 3] / 255.0f;
    const auto v = std::uint8_t(std::clamp(mask_px[i] * (1.0f - a) + b.color[i] * a + 0.5f, 0.0f, 255.0f));
    out[i] = out[i + 1] = out[i + 2] = v;
    out[i + 3] = 255;
  }
  return out;
}

// On the layer and on its mask, in both modes: the stroke shown on screen looks as the document
// composited after the release wrote the stroke into the layer or the mask.
TEST(MixingStrokePass, ThePreviewLooksAsTheCommittedStroke) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  constexpr std::uint32_t w = 256, h = 256;
  auto store = make_gpu_tile_store(dev, 16);
  auto made = create_compositor(dev, store);
  ASSERT_TRUE(made.has_value()) << (made ? "" : made.error());
  Compositor& comp = **made;

  // The layer: premultiplied pixels of every alpha, some fully transparent; its mask: grey of
  // every value, some hiding all and some revealing all.
  Bytes bytes{11};
  std::vector<std::uint8_t> layer_px(std::size_t{w} * h * 4), mask_px(layer_px.size());
  for (std::size_t i = 0; i < layer_px.size(); i += 4) {
    const std::uint8_t a = i % 28 == 0 ? 0 : bytes.next();
    for (int k = 0; k < 3; ++k) layer_px[i + k] = std::uint8_t(bytes.next() * (a / 255.0f));
    layer_px[i + 3] = a;
    const std::uint8_t m = i % 20 == 0 ? 0 : i % 20 == 4 ? 255 : bytes.next();
    std::fill_n(mask_px.begin() + std::ptrdiff_t(i), 3, m);
    mask_px[i + 3] = 255;
  }

  // The stroke: colour and alpha of every value, empty pixels, and in coverage mode paint shares
  // from none to all (on byte steps, as the coverage texture holds them).
  StrokePreviewBuffers b;
  reset_stroke_buffers(b, w, h);
  for (std::size_t i = 0; i < b.color.size(); i += 4) {
    const std::uint8_t a = i % 12 == 0 ? 0 : bytes.next();
    for (int k = 0; k < 4; ++k) b.color[i + k] = k == 3 ? a : bytes.next();
    b.coverage[i / 4] = float(bytes.next()) / 255.0f;
  }
  const StrokeTextures textures = stroke_textures(*dev, w, h);
  const std::uint64_t tiles[] = {0};

  for (const bool on_mask : {false, true}) {
    SCOPED_TRACE(on_mask ? "on the mask" : "on the layer");
    DocumentLayers doc;
    Layer layer;
    layer.id = 5;
    layer.tiles = {tile_from_pixels(store, layer_px)};
    if (on_mask) layer.mask = LayerMask{{tile_from_pixels(store, mask_px)}};
    doc.layers.push_back(layer);
    doc.active_layer = 0;
    doc.revision = on_mask ? 10 : 1;
    reset_canvas(comp, w, h);
    ASSERT_TRUE(composite_canvas(comp, doc, {}).has_value());
    // Both modes back to back on one compositor and document revision, the first without a
    // coverage view (as a brush stroke binds it): the second must bind the coverage texture, not
    // reuse the first one's group.
    std::vector<std::vector<std::uint8_t>> shown;
    for (const bool coverage : {false, true}) {
      b.coverage_mode = coverage;
      b.upload_rect = PixelRect{0, 0, w - 1, h - 1};
      std::vector<std::uint8_t> packed;
      upload_stroke_rect(dev->queue(), textures, b.color, packed, *take_stroke_upload(b, packed));
      PreviewInputs preview;
      preview.stroke = LiveStroke{textures.color_view, nullptr, coverage ? textures.coverage_view : nullptr};
      preview.stroke->mixing = coverage ? StrokeMixing::PaintWithCoverage : StrokeMixing::Paint;
      preview.stroke->paints_mask = on_mask;
      ASSERT_TRUE(composite_canvas_for_screen(comp, doc, {}, tiles, preview).has_value());
      shown.push_back(read_back_composite(comp).value());
    }
    for (const bool coverage : {false, true}) {
      // What the release writes into the layer or the mask, and the document composited from it.
      b.coverage_mode = coverage;
      DocumentLayers after = doc;
      if (on_mask) {
        after.layers[0].mask->tiles = {tile_from_pixels(store, mask_after_stroke(b, mask_px))};
      } else {
        std::vector<std::uint8_t> committed(layer_px.size());
        composite_stroke_rect(b, layer_px, committed, {0, 0, w - 1, h - 1});
        EXPECT_LE(largest_difference(shown[coverage], committed), 1) << "coverage mode " << coverage;
        after.layers[0].tiles = {tile_from_pixels(store, committed)};
      }
      ++after.revision;
      mark_all_tiles_dirty(comp);
      ASSERT_TRUE(composite_canvas(comp, after, {}).has_value());
      EXPECT_LE(largest_difference(shown[coverage], read_back_composite(comp).value()), 1) << "coverage mode " << coverage;
    }
  }
}

// Smudge and Blur are held as the Brush is: outside the selection the layer stays as it was,
// partly selected pixels take that share of the stroke, and locked transparency keeps every
// alpha. The screen shows what the release writes.
TEST(MixingStrokePass, TheSelectionAndLockedTransparencyHoldTheStroke) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  constexpr std::uint32_t w = 256, h = 256;
  auto store = make_gpu_tile_store(dev, 16);
  auto made = create_compositor(dev, store);
  ASSERT_TRUE(made.has_value()) << (made ? "" : made.error());
  Compositor& comp = **made;
  Bytes bytes{23};
  std::vector<std::uint8_t> layer_px(std::size_t{w} * h * 4), selection(std::size_t{w} * h);
  for (std::size_t i = 0; i < layer_px.size(); i += 4) {
    const std::uint8_t a = i % 16 == 0 ? 0 : bytes.next();
    for (int k = 0; k < 3; ++k) layer_px[i + k] = std::uint8_t(bytes.next() * (a / 255.0f));
    layer_px[i + 3] = a;
    selection[i / 4] = i % 12 == 0 ? 0 : i % 12 == 4 ? 255 : bytes.next();
  }
  StrokePreviewBuffers b;
  reset_stroke_buffers(b, w, h);
  for (std::size_t i = 0; i < b.color.size(); i += 4)
    for (int k = 0; k < 4; ++k) b.color[i + k] = bytes.next();
  const StrokeTextures textures = stroke_textures(*dev, w, h);
  auto selection_texture = texture_of(*dev, w, h, gpu::TextureFormat::R8Unorm, 0);
  dev->queue().write_texture({selection_texture, 0, {}}, selection, {0, w, h}, {w, h, 1});
  const std::uint64_t tiles[] = {0};

  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked transparency" : "open transparency");
    DocumentLayers doc;
    Layer layer;
    layer.id = 5;
    layer.tiles = {tile_from_pixels(store, layer_px)};
    layer.transparency_locked = locked;
    doc.layers.push_back(layer);
    doc.revision = locked ? 3 : 2;
    reset_canvas(comp, w, h);
    ASSERT_TRUE(composite_canvas(comp, doc, {}).has_value());
    b.upload_rect = PixelRect{0, 0, w - 1, h - 1};
    std::vector<std::uint8_t> packed;
    upload_stroke_rect(dev->queue(), textures, b.color, packed, *take_stroke_upload(b, packed));
    PreviewInputs preview;
    preview.stroke = LiveStroke{textures.color_view, selection_texture->create_view(), nullptr};
    preview.stroke->selection_active = true;
    preview.stroke->mixing = StrokeMixing::Paint;
    ASSERT_TRUE(composite_canvas_for_screen(comp, doc, {}, tiles, preview).has_value());
    const auto shown = read_back_composite(comp).value();

    std::vector<std::uint8_t> committed(layer_px.size());
    composite_stroke_rect(b, layer_px, committed, {0, 0, w - 1, h - 1}, StrokeLimits{selection, locked});
    for (std::size_t i = 0; i < layer_px.size(); i += 4) {
      if (selection[i / 4] == 0) {
        for (int k = 0; k < 4; ++k) ASSERT_EQ(committed[i + k], layer_px[i + k]) << "outside the selection " << i;
      }
      if (locked) {
        ASSERT_EQ(committed[i + 3], layer_px[i + 3]) << "the alpha stays " << i;
      }
    }
    DocumentLayers after = doc;
    after.layers[0].tiles = {tile_from_pixels(store, committed)};
    ++after.revision;
    mark_all_tiles_dirty(comp);
    ASSERT_TRUE(composite_canvas(comp, after, {}).has_value());
    EXPECT_LE(largest_difference(shown, read_back_composite(comp).value()), 1);
  }
}
