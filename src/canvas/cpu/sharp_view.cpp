#include "canvas/cpu/sharp_view.h"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "vector/draw_list.h"

namespace quoril {

namespace {

// The folders holding a layer, nearest first; false when one of them hides it.
bool folders_show(const DocumentLayers& doc, const Layer& layer, bool& plain) {
  if (!layer.folder) return true;
  std::vector<std::uint64_t> chain{*layer.folder};
  for (std::uint64_t id : folder_chain(doc.folders, *layer.folder))
    if (id != *layer.folder) chain.push_back(id);
  for (std::uint64_t id : chain) {
    const FolderNode* f = find_folder(doc, id);
    if (!f) continue;
    if (!f->visible) return false;
    // A folder composites its members apart: at full opacity, Normal or Pass Through and
    // without a mask that equals drawing them straight onto what lies below.
    if (f->opacity < 1.0f || f->fill < 1.0f || (f->blend_mode != BlendMode::Normal && f->blend_mode != BlendMode::PassThrough) ||
        doc.folder_masks.contains(id))
      plain = false;
  }
  return true;
}

bool plain_graphic(const Layer& layer) {
  return layer.graphic && layer.blend_mode == BlendMode::Normal && !layer.mask && !layer.vector_mask &&
         !layer.painted_mask && !layer.clipped && !layer.live_effects && !layer.adjustment && !layer.clone_source &&
         !layer.colorize && std::isfinite(layer.opacity);
}

// One pixel in linear light, premultiplied.
using SharpPx = std::array<float, 4>;

// A byte of a layer's picture (the composite's form) with its alpha byte, as the stored form
// of a document that mixes on its stored values: the formulas' to_stored_form of the pixel,
// by (alpha, byte), so a picture costs no power a pixel.
const std::array<float, 65536>& sharp_stored_table() {
  static const auto table = [] {
    const auto& dec = srgb_decode_byte_table();
    std::array<float, 65536> t{};
    for (std::uint32_t a = 1; a < 256; ++a)
      for (std::uint32_t c = 0; c < 256; ++c) t[a << 8 | c] = level_to_stored_form({dec[c], 0, 0, float(a) / 255.0f})[0];
    return t;
  }();
  return table;
}

std::uint8_t unit_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Linear light to the sRGB-encoded byte through a table of 65,536 steps: a picture of a large
// view encodes millions of pixels.
std::uint8_t encoded(float linear) {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(65536);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = unit_byte(srgb_encode_value(float(i) / 65535.0f));
    return t;
  }();
  return table[std::size_t(std::clamp(linear, 0.0f, 1.0f) * 65535.0f + 0.5f)];
}

// The layers below as the view shows them at picture pixel (x, y): the nearest canvas pixel,
// or under 200 % the four nearest mixed in linear light, as the view's filtering does.
class BelowSampler {
 public:
  explicit BelowSampler(const SharpViewRequest& r) : r_(r) {}
  SharpPx at(std::uint32_t x, std::uint32_t y) const {
    if (!r_.below || r_.below_rect[2] == 0 || r_.below_rect[3] == 0) return {0, 0, 0, 0};
    const double cx = (double(x) + 0.5 - r_.scale.dx) / r_.scale.scale - double(r_.below_rect[0]);
    const double cy = (double(y) + 0.5 - r_.scale.dy) / r_.scale.scale - double(r_.below_rect[1]);
    if (!r_.smooth) return texel(std::int64_t(std::floor(cx)), std::int64_t(std::floor(cy)));
    const double fx = cx - 0.5, fy = cy - 0.5;
    const auto ix = std::int64_t(std::floor(fx)), iy = std::int64_t(std::floor(fy));
    const float tx = float(fx - double(ix)), ty = float(fy - double(iy));
    const SharpPx a = texel(ix, iy), b = texel(ix + 1, iy), c = texel(ix, iy + 1), d = texel(ix + 1, iy + 1);
    SharpPx out;
    for (std::size_t k = 0; k < 4; ++k)
      out[k] = (a[k] * (1 - tx) + b[k] * tx) * (1 - ty) + (c[k] * (1 - tx) + d[k] * tx) * ty;
    return out;
  }

 private:
  SharpPx texel(std::int64_t x, std::int64_t y) const {
    x = std::clamp<std::int64_t>(x, 0, std::int64_t(r_.below_rect[2]) - 1);
    y = std::clamp<std::int64_t>(y, 0, std::int64_t(r_.below_rect[3]) - 1);
    const std::uint8_t* p = &(*r_.below)[(std::size_t(y) * r_.below_rect[2] + std::size_t(x)) * 4];
    const auto& dec = srgb_decode_byte_table();
    return {dec[p[0]], dec[p[1]], dec[p[2]], float(p[3]) / 255.0f};
  }
  const SharpViewRequest& r_;
};

struct PreparedLayer {
  std::shared_ptr<const PreparedVectorArtwork> artwork;
  float opacity = 1.0f;
};

constexpr std::int64_t kBlock = 256;

}  // namespace

std::optional<SharpViewRun> sharp_view_run(const DocumentLayers& doc) {
  SharpViewRun run;
  std::size_t i = doc.layers.size();
  for (; i > 0; --i) {
    const Layer& layer = doc.layers[i - 1];
    bool plain = true;
    if (!layer.visible || !folders_show(doc, layer, plain)) continue;  // hidden: plays no part
    if (!plain || !plain_graphic(layer)) break;
    run.layers.push_back(i - 1);
  }
  if (run.layers.empty()) return std::nullopt;
  std::reverse(run.layers.begin(), run.layers.end());
  for (std::size_t k = 0; k < i && !run.shows_below; ++k) {
    bool plain = true;
    run.shows_below = doc.layers[k].visible && folders_show(doc, doc.layers[k], plain);
  }
  return run;
}

std::vector<std::uint8_t> render_sharp_view(const SharpViewRequest& request, std::stop_token stop) {
  const std::int64_t w = request.width, h = request.height;
  if (w <= 0 || h <= 0) return {};
  std::vector<PreparedLayer> layers;
  for (const SharpViewLayer& l : request.layers) {
    if (!l.graphic || l.graphic->nodes.empty() || !(l.opacity > 0)) continue;
    // Each block draws every layer once; each object is measured once for all the blocks.
    layers.push_back({l.prepared ? l.prepared : prepare_vector_artwork(l.graphic, request.symbols),
                      std::clamp(l.opacity, 0.0f, 1.0f)});
    if (stop.stop_requested()) return {};
  }
  std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 4, 0);
  const BelowSampler below(request);
  const std::int64_t across = (w + kBlock - 1) / kBlock, down = (h + kBlock - 1) / kBlock;
  VectorRegionBuffers buffers;
  tbb::parallel_for(std::int64_t{0}, across * down, [&](std::int64_t b) {
    if (stop.stop_requested()) return;
    const CanvasRegion region{b % across * kBlock, b / across * kBlock, std::min(w, (b % across + 1) * kBlock),
                              std::min(h, (b / across + 1) * kBlock)};
    const std::size_t bw = std::size_t(region.width()), bh = std::size_t(region.height());
    std::vector<SharpPx> level(bw * bh);
    for (std::size_t y = 0; y < bh; ++y)
      for (std::size_t x = 0; x < bw; ++x)
        level[y * bw + x] = below.at(std::uint32_t(region.x0) + std::uint32_t(x), std::uint32_t(region.y0) + std::uint32_t(y));
    const auto& dec = srgb_decode_byte_table();
    const auto& stored_of = sharp_stored_table();
    // A document that mixes on its stored values has the block held in that form from the
    // layers below to the last layer, and taken back to linear light once.
    const bool stored_mixing = request.mixing == ColorMixing::StoredValues;
    if (stored_mixing) level_to_stored_form_span(level.data()->data(), level.data()->data(), level.size());
    for (std::size_t k = 0; k < layers.size(); ++k) {
      const std::vector<std::uint8_t> px =
          render_vector_region(layers[k].artwork->items, region, &layers[k].artwork->patterns,
                               &layers[k].artwork->bounds, request.scale, request.mixing, &buffers);
      const float o = layers[k].opacity;
      // The compositor's source-over of a Normal layer at its opacity.
      for (std::size_t i = 0; i < level.size(); ++i) {
        const std::uint8_t* p = &px[i * 4];
        if (p[3] == 0) continue;
        SharpPx& d = level[i];
        if (stored_mixing) {
          const float* by_byte = &stored_of[std::size_t(p[3]) << 8];
          const SharpPx s{by_byte[p[0]] * o, by_byte[p[1]] * o, by_byte[p[2]] * o, float(p[3]) / 255.0f * o};
          if (!(s[3] > 0)) continue;  // the formulas keep what a pass leaves as it was
          const float rest = 1.0f - s[3];
          for (std::size_t c = 0; c < 3; ++c) d[c] = s[c] + d[c] * rest;
          d[3] = std::clamp(s[3] + d[3] * rest, 0.0f, 1.0f);
          continue;
        }
        const SharpPx s{dec[p[0]] * o, dec[p[1]] * o, dec[p[2]] * o, float(p[3]) / 255.0f * o};
        const float rest = 1.0f - s[3];
        for (std::size_t c = 0; c < 4; ++c) d[c] = s[c] + d[c] * rest;
      }
    }
    if (stored_mixing) stored_form_to_level_span(level.data()->data(), level.data()->data(), level.size());
    for (std::size_t y = 0; y < bh; ++y)
      for (std::size_t x = 0; x < bw; ++x) {
        const SharpPx& p = level[y * bw + x];
        std::uint8_t* o = &out[((std::size_t(region.y0) + y) * std::size_t(w) + std::size_t(region.x0) + x) * 4];
        for (std::size_t c = 0; c < 3; ++c) o[c] = encoded(p[c]);
        o[3] = unit_byte(p[3]);
      }
  });
  if (stop.stop_requested()) return {};
  return out;
}

}  // namespace quoril
