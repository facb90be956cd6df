// Artwork drawn into pixels at the canvas resolution: the region drawn, the pictures laid
// over it, and pattern-painted artwork holding images.
#include "io/svg/svg_reader_inside.h"

#include <cmath>
#include <cstring>
#include <variant>

#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "canvas/cpu/vector_raster.h"
#include "records/layer_records.h"
#include "vector/draw_list.h"

namespace quoril::svg_read {

// A canvas coordinate clamped into 0..edge before it becomes a whole number.
std::int64_t canvas_pixel(double v, std::uint32_t edge) { return std::int64_t(std::clamp(v, 0.0, double(edge))); }

// The items drawn in canvas pixels over `region` (x0, y0, x1, y1), into `picture` as
// premultiplied linear light; none when the pixels would pass the image budget.

namespace {

// A filtered element's content in paint order: runs of vector items under one transform, and
// the pictures between them.
struct PaintRun {
  std::vector<SvgItem> items;
  VectorTransform transform = kIdentityTransform;
  const SvgImage* picture = nullptr;
  // A folder that composites as one (faded, blended or isolated): its children drawn on
  // their own first, then laid on as one picture by its opacity and mode.
  const SvgGroup* folder = nullptr;
};

// False where a folder's clip would cut its pictures, which laying them over the drawing does
// not do.
bool paint_runs(const std::vector<SvgItem>& items, const VectorTransform& transform, std::vector<PaintRun>& runs) {
  for (const SvgItem& item : items) {
    if (item.kind == SvgItemKind::Image) {
      runs.push_back({{}, transform, &std::get<SvgImage>(item.payload)});
    } else if (item.kind == SvgItemKind::FolderGroup) {
      const SvgGroup& folder = std::get<SvgGroup>(item.payload);
      if (folder.clip) return false;
      if (folder.opacity != 1.0f || folder.blend != BlendMode::Normal || folder.isolate)
        runs.push_back({{}, compose_transforms(transform, folder.transform), nullptr, &folder});
      else if (!paint_runs(folder.children, compose_transforms(transform, folder.transform), runs))
        return false;
    } else {
      if (runs.empty() || runs.back().picture || runs.back().folder || runs.back().transform != transform)
        runs.push_back({{}, transform, nullptr});
      runs.back().items.push_back(item);
    }
  }
  return true;
}

}  // namespace

// The box of the items grown by the pictures among them, taken back from canvas pixels by
// `from_canvas`.
void widen_by_pictures(const std::vector<SvgItem>& items, const VectorTransform& from_canvas,
                       std::optional<std::array<float, 4>>& box, bool drawn) {
  for (const SvgItem& item : items) {
    if (item.kind == SvgItemKind::FolderGroup)
      widen_by_pictures(std::get<SvgGroup>(item.payload).children, from_canvas, box, drawn);
    if (item.kind != SvgItemKind::Image) continue;
    const SvgImage& picture = std::get<SvgImage>(item.payload);
    const float x0 = float(picture.x), y0 = float(picture.y);
    const float x1 = x0 + float(picture.width), y1 = y0 + float(picture.height);
    const std::array<VectorPoint, 4> corners = !drawn && picture.box ? *picture.box : box_corners({x0, y0, x1, y1});
    box = widened_bounds(from_canvas, corners, box.value_or(kNoBounds));
  }
}

std::optional<SvgImage> Reader::rasterize(const std::vector<SvgItem>& items, const VectorTransform& to_canvas,
                                          const std::array<std::int64_t, 4>& region, SvgFilterPicture* picture) {
  const std::uint64_t w = std::uint64_t(region[2] - region[0]), h = std::uint64_t(region[3] - region[1]);
  if (w == 0 || h == 0 || w > kSvgImageEdgeMax || h > kSvgImageEdgeMax) return std::nullopt;
  // The drawing, its float copy and the image it leaves.
  if (image_bytes + w * h * 4 * 6 > kSvgImageBudget) return std::nullopt;
  if (w * h > pixel_work_left) {
    ++counts.pixel_work_exceeded;
    return std::nullopt;
  }
  pixel_work_left -= w * h;
  // Premultiplied sRGB bytes of vector items over the region.
  const auto draw = [&](const std::vector<SvgItem>& run, const VectorTransform& transform)
      -> std::optional<std::vector<std::uint8_t>> {
  SvgGroup wrapper;
  wrapper.transform = transform;
  wrapper.children = run;
  std::uint64_t next_id = 1;
  auto node = svg_item_to_vector_node(SvgItem{SvgItemKind::VectorGroup, std::move(wrapper)}, next_id);
  if (!node) return std::nullopt;
  // The patterns as symbols, made once for every pattern the file has so far.
  for (std::size_t i = raster_symbols.size(); i < patterns.size(); ++i) {
    SymbolDefinition symbol;
    symbol.id = kSvgFirstSymbolId + i;
    for (const SvgItem& item : patterns[i].items)
      if (auto n = svg_item_to_vector_node(item, next_id)) symbol.roots.push_back(std::move(*n));
    raster_symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(symbol)));
  }
  const VectorNodeList roots{*node};
  PatternTileCache tiles = render_pattern_tiles(roots, raster_symbols);
  // A pattern's raster images go over its vector tile: tile pixel q shows symbol point
  // q + origin.
  for (auto& [key, tile] : tiles) {
    const auto found = pattern_pictures.find(std::size_t(key.symbol - kSvgFirstSymbolId));
    if (found == pattern_pictures.end()) continue;
    float origin[2];
    std::memcpy(&origin[0], &key.bits[0], 4);
    std::memcpy(&origin[1], &key.bits[1], 4);
    const std::int64_t ox = std::llround(origin[0]), oy = std::llround(origin[1]);
    for (const SvgImage& picture : found->second)
      for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::int64_t ty = picture.y + y - oy;
        if (ty < 0 || ty >= std::int64_t(tile.height)) continue;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
          const std::int64_t tx = picture.x + x - ox;
          if (tx < 0 || tx >= std::int64_t(tile.width)) continue;
          const std::uint8_t* p = &picture.pixels[(std::size_t(y) * picture.width + x) * 4];
          std::uint32_t& d = tile.pixels[std::size_t(ty) * tile.width + std::size_t(tx)];
          const std::uint32_t a = p[3], keep = 255 - a;
          const auto mix = [&](std::uint32_t src, int shift) {
            return std::min<std::uint32_t>(255, (src * a + 127) / 255 + (((d >> shift) & 255) * keep + 127) / 255) << shift;
          };
          d = mix(255, 24) | mix(p[0], 16) | mix(p[1], 8) | mix(p[2], 0);
        }
      }
  }
  return render_vector_region(build_draw_list(roots), CanvasRegion{region[0], region[1], region[2], region[3]}, &tiles,
                              nullptr, {}, stored_mixing ? ColorMixing::StoredValues : ColorMixing::LinearLight);
  };
  SvgFilterPicture local;
  SvgFilterPicture& out = picture ? *picture : local;
  out.width = std::uint32_t(w), out.height = std::uint32_t(h);
  const std::array<float, 256>& decode = srgb_decode_byte_table();
  if (!has_image(items)) {
    auto drawn = draw(items, to_canvas);
    if (!drawn || drawn->size() != w * h * 4) return std::nullopt;
    // The drawing's bytes are premultiplied linear light, each channel sRGB-encoded.
    out.rgba.resize(drawn->size());
    for (std::size_t i = 0; i < drawn->size(); i += 4) {
      for (int c = 0; c < 3; ++c) out.rgba[i + c] = decode[(*drawn)[i + c]];
      out.rgba[i + 3] = float((*drawn)[i + 3]) / 255.0f;
    }
  } else {
    // Pictures among the items (already in canvas pixels) and the vector runs between them,
    // laid over each other in paint order, in the form the document mixes in. The pictures
    // are straight sRGB and the drawings premultiplied linear light: each is taken to that
    // form first, so a translucent pixel of either keeps its colour.
    std::vector<PaintRun> runs;
    if (!paint_runs(items, to_canvas, runs)) return std::nullopt;
    std::vector<LevelPixel> level(w * h, LevelPixel{0, 0, 0, 0});
    const ColorMixing mixing = stored_mixing ? ColorMixing::StoredValues : ColorMixing::LinearLight;
    // A picture's or folder's pixel (premultiplied, in the level's form) laid on by its
    // opacity and blend mode, as the document's compositor lays its layer.
    const auto lay = [&](std::size_t i, const LevelPixel& paint, float opacity, BlendMode blend) {
      LevelPixel& below = level[i];
      if (blend == BlendMode::Normal) {
        const float keep = 1.0f - paint[3] * opacity;
        for (int c = 0; c < 4; ++c) below[std::size_t(c)] = paint[std::size_t(c)] * opacity + below[std::size_t(c)] * keep;
        return;
      }
      const std::uint32_t code = layer_blend_index(std::uint32_t(blend));
      const LevelPixel under = stored_mixing ? level_from_stored_form(below) : below;
      const LevelPixel out = composite_level_pixel(code + mixing_mark(code, mixing), under,
                                                   stored_mixing ? level_from_stored_form(paint) : paint, opacity,
                                                   std::uint32_t(region[0] + std::int64_t(i % w)),
                                                   std::uint32_t(region[1] + std::int64_t(i / w)));
      below = stored_mixing ? level_to_stored_form(out) : out;
    };
    for (const PaintRun& run : runs) {
      if (run.picture) {
        const SvgImage& p = *run.picture;
        for (std::uint32_t y = 0; y < p.height; ++y) {
          const std::int64_t ty = p.y + y - region[1];
          if (ty < 0 || ty >= std::int64_t(h)) continue;
          for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::int64_t tx = p.x + x - region[0];
            if (tx < 0 || tx >= std::int64_t(w)) continue;
            const std::uint8_t* q = &p.pixels[(std::size_t(y) * p.width + x) * 4];
            const float a = float(q[3]) / 255.0f;
            if (!(a > 0)) continue;
            LevelPixel paint{0, 0, 0, a};
            for (int c = 0; c < 3; ++c)
              paint[std::size_t(c)] = (stored_mixing ? float(q[c]) / 255.0f : decode[q[c]]) * a;
            lay(std::size_t(ty) * w + std::size_t(tx), paint, p.opacity, p.blend);
          }
        }
        continue;
      }
      if (run.folder) {
        SvgFilterPicture inside;
        if (!rasterize(run.folder->children, run.transform, region, &inside)) return std::nullopt;
        for (std::size_t i = 0; i < level.size(); ++i) {
          const LevelPixel p{inside.rgba[i * 4], inside.rgba[i * 4 + 1], inside.rgba[i * 4 + 2], inside.rgba[i * 4 + 3]};
          if (!(p[3] > 0)) continue;
          lay(i, stored_mixing ? level_to_stored_form(p) : p, run.folder->opacity, run.folder->blend);
        }
        continue;
      }
      auto drawn = draw(run.items, run.transform);
      if (!drawn || drawn->size() != w * h * 4) return std::nullopt;
      for (std::size_t i = 0; i < level.size(); ++i) {
        const std::uint8_t* q = &(*drawn)[i * 4];
        if (q[3] == 0) continue;
        LevelPixel paint{decode[q[0]], decode[q[1]], decode[q[2]], float(q[3]) / 255.0f};
        if (stored_mixing) paint = level_to_stored_form(paint);
        lay(i, paint, 1.0f, BlendMode::Normal);
      }
    }
    out.rgba.resize(w * h * 4);
    for (std::size_t i = 0; i < level.size(); ++i) {
      const LevelPixel p = stored_mixing ? level_from_stored_form(level[i]) : level[i];
      std::copy(p.begin(), p.end(), &out.rgba[i * 4]);
    }
  }
  SvgImage image;
  image.x = region[0], image.y = region[1];
  image.width = std::uint32_t(w), image.height = std::uint32_t(h);
  return image;
}

// Straight sRGB bytes of a premultiplied picture in linear light (or sRGB, `linear` false).
std::vector<std::uint8_t> svg_picture_bytes(const SvgFilterPicture& picture, bool linear) {
  // sRGB encoding by a table fine enough for 8-bit output.
  static const std::array<std::uint8_t, 4097> kEncode = [] {
    std::array<std::uint8_t, 4097> t{};
    for (int i = 0; i <= 4096; ++i) {
      const double v = i / 4096.0;
      const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      t[std::size_t(i)] = std::uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
    }
    return t;
  }();
  std::vector<std::uint8_t> out(picture.rgba.size());
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const float a = std::clamp(picture.rgba[i + 3], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) {
      const float v = a > 0 ? std::clamp(picture.rgba[i + c] / a, 0.0f, 1.0f) : 0.0f;
      out[i + c] = linear ? kEncode[std::size_t(std::lround(v * 4096.0f))] : std::uint8_t(std::lround(v * 255.0f));
    }
    out[i + 3] = std::uint8_t(std::lround(a * 255.0f));
  }
  return out;
}

// A shape painted with a pattern that holds raster images, drawn with its markers into an
// image in its place; its opacity, clip path and mask then go onto the pixels.
std::optional<SvgItem> Reader::patterned_pixels(std::vector<SvgItem> items, const Style& s,
                                                const VectorTransform& parent_ctm, const VectorTransform& ctm,
                                                const std::vector<SubPath>& bbox, std::uint64_t& flattened) {
  // The element's blend mode is its picture's layer's: drawn onto nothing it would not show.
  BlendMode blend = BlendMode::Normal;
  for (SvgItem& item : items) {
    if (auto* o = std::get_if<SvgObject>(&item.payload)) {
      o->opacity = 1;
      blend = std::exchange(o->blend, BlendMode::Normal);
    } else if (auto* g = std::get_if<SvgGroup>(&item.payload)) {
      g->opacity = 1;
      blend = std::exchange(g->blend, BlendMode::Normal);
      // Markers drawn as pictures lie among its children: they are laid over the drawing.
      if (has_image(g->children)) item.kind = SvgItemKind::FolderGroup;
    }
  }
  auto b = geometry_bounds(all_geometry(items, parent_ctm));
  widen_by_pictures(items, kIdentityTransform, b, true);
  if (!b) return std::nullopt;
  // Room for the stroke and its joins beyond the geometry.
  const double margin = double(s.stroke_width) * transform_scale(ctm) * std::max(1.0f, s.miter) + 2;
  const std::array<std::int64_t, 4> region{
      canvas_pixel(std::floor((*b)[0] - margin), canvas_w), canvas_pixel(std::floor((*b)[1] - margin), canvas_h),
      canvas_pixel(std::ceil((*b)[2] + margin), canvas_w), canvas_pixel(std::ceil((*b)[3] + margin), canvas_h)};
  if (region[2] <= region[0] || region[3] <= region[1]) return std::nullopt;
  SvgFilterPicture picture;
  auto image = rasterize(items, parent_ctm, region, &picture);
  if (!image) {
    ++counts.images_not_decoded;
    return std::nullopt;
  }
  image->pixels = svg_picture_bytes(picture, true);
  image_bytes += image->pixels.size();
  if (!pixel_clips(*image, s, ctm, bbox)) return std::nullopt;
  if (image->blend == BlendMode::Normal) image->blend = blend;
  ++flattened;
  return SvgItem{SvgItemKind::Image, std::move(*image)};
}

// A marker whose content holds pictures, drawn into an image where its vector form would
// stand: `to_canvas` maps its content onto the canvas, `box` is its viewport there where it
// clips its overflow, and its opacity fades it as one.
std::optional<SvgItem> Reader::marker_pixels(const std::vector<SvgItem>& content, const VectorTransform& to_canvas,
                                             const std::optional<SvgObject>& box, float opacity) {
  std::optional<std::array<float, 4>> b;
  if (box) {
    b = geometry_bounds(all_geometry({SvgItem{SvgItemKind::Path, *box}}, to_canvas));
  } else {
    b = geometry_bounds(all_geometry(content, to_canvas));
    // Room for the widest stroke and its joins beyond the geometry.
    float reach = 0;
    const auto widest = [&](auto&& self, const std::vector<SvgItem>& items) -> void {
      for (const SvgItem& item : items)
        if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
          for (const AppearanceItem& row : o->rows)
            if (row.kind == AppearanceRowKind::Stroke)
              reach = std::max(reach, row.width * transform_scale(o->transform) * std::max(1.0f, row.miter_limit));
        } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
          self(self, g->children);
        }
    };
    widest(widest, content);
    const float margin = reach * transform_scale(to_canvas) + 2;
    if (b) *b = {(*b)[0] - margin, (*b)[1] - margin, (*b)[2] + margin, (*b)[3] + margin};
    widen_by_pictures(content, kIdentityTransform, b, true);
  }
  if (!b) return std::nullopt;
  const std::array<std::int64_t, 4> region{
      canvas_pixel(std::floor((*b)[0]), canvas_w), canvas_pixel(std::floor((*b)[1]), canvas_h),
      canvas_pixel(std::ceil((*b)[2]), canvas_w), canvas_pixel(std::ceil((*b)[3]), canvas_h)};
  if (region[2] <= region[0] || region[3] <= region[1]) return std::nullopt;
  SvgFilterPicture picture, cover;
  auto image = rasterize(content, to_canvas, region, &picture);
  if (!image || (box && !rasterize({SvgItem{SvgItemKind::Path, *box}}, to_canvas, region, &cover))) {
    ++counts.images_not_decoded;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    const float keep = std::clamp(opacity, 0.0f, 1.0f) * (box ? std::clamp(cover.rgba[i + 3], 0.0f, 1.0f) : 1.0f);
    for (int k = 0; k < 4; ++k) picture.rgba[i + std::size_t(k)] *= keep;
  }
  image->pixels = svg_picture_bytes(picture, true);
  image_bytes += image->pixels.size();
  return SvgItem{SvgItemKind::Image, std::move(*image)};
}

}  // namespace quoril::svg_read
