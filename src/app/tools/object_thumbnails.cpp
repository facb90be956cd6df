#include "app/tools/object_thumbnails.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "app/app.h"
#include "app/frame/ui_host.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/vector_tools_state.h"
#include "common/pixel_resize.h"
#include "document/layers.h"
#include "vector/draw_list.h"
#include "vector/geometry/bez_path.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/path_offset.h"
#include "vector/object_measures.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

// The bytes the hash reads, field by field: structs are never copied whole, since their
// padding holds whatever the memory held.
struct ThumbBytes {
  std::vector<std::uint8_t> bytes;

  template <typename T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
  void put(T value) {
    const auto at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(&bytes[at], &value, sizeof(T));
  }
  void put(VectorPoint p) {
    put(p[0]);
    put(p[1]);
  }
  template <std::size_t N>
  void put(const std::array<float, N>& values) {
    for (float v : values) put(v);
  }
  void put(const std::string& text) {
    put(std::uint64_t{text.size()});
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  void put(const std::optional<std::uint64_t>& value) {
    put(std::uint8_t(value.has_value()));
    if (value) put(*value);
  }
  void put(const std::vector<SubPath>& subpaths) {
    put(std::uint64_t{subpaths.size()});
    for (const SubPath& s : subpaths) {
      put(std::uint8_t(s.closed));
      put(std::uint64_t{s.anchors.size()});
      for (const Anchor& a : s.anchors) {
        put(a.pos);
        put(a.in_handle);
        put(a.out_handle);
        put(a.kind);
        put(a.corner_radius);
        put(a.corner_style);
      }
    }
  }
  void put(const VectorPaint& paint) {
    put(std::uint8_t(paint.index()));
    if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
      for (std::uint8_t c : solid->rgba) put(c);
      put(solid->tint);
    } else if (const auto* gradient = std::get_if<GradientPaint>(&paint)) {
      put(std::uint64_t{gradient->ramp.stops.size()});
      for (const ToolGradientStop& stop : gradient->ramp.stops) {
        put(stop.pos);
        for (std::uint8_t c : stop.color) put(c);
        put(stop.alpha);
        put(std::uint8_t(stop.use_main));
      }
      put(gradient->ramp.shape);
      put(std::uint8_t(gradient->ramp.reverse));
      put(gradient->kind);
      put(gradient->spread);
      put(gradient->xform);
      put(gradient->focal);
      put(gradient->focal_radius);
    } else if (const auto* pattern = std::get_if<PatternPaint>(&paint)) {
      put(pattern->symbol);
      put(pattern->origin);
      put(pattern->size);
      put(pattern->xform);
      put(pattern->opacity);
    }
  }
  void put(const std::vector<AppearanceItem>& rows) {
    put(std::uint64_t{rows.size()});
    for (const AppearanceItem& row : rows) {
      put(row.kind);
      put(row.paint);
      put(std::uint8_t(row.visible));
      put(row.fill_rule);
      put(row.width);
      put(row.cap);
      put(row.join);
      put(row.miter_limit);
      put(row.align);
      put(std::uint64_t{row.dash.size()});
      for (float d : row.dash) put(d);
      put(row.dash_offset);
      put(std::uint8_t(row.width_profile.has_value()));
      if (row.width_profile)
        for (const auto& point : *row.width_profile) put(point);
      put(row.start_marker);
      put(row.end_marker);
    }
  }
};

const AdvancedLive* advanced_of(const VectorObject& object) {
  const AdvancedBox* box = object.live ? std::get_if<AdvancedBox>(&*object.live) : nullptr;
  return box ? &**box : nullptr;
}

// The picture's canvas box: the outline's control points under the world transform.
std::optional<std::array<float, 4>> outline_box(const BezPath& path) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const PathElement& e : path.elements) {
    const int points = e.kind == PathElementKind::Close   ? 0
                       : e.kind == PathElementKind::Cubic ? 3
                       : e.kind == PathElementKind::Quad  ? 2
                                                          : 1;
    for (int i = 0; i < points; ++i) {
      const Vec2d p = e.p[i];
      x0 = std::min(x0, float(p.x)), y0 = std::min(y0, float(p.y));
      x1 = std::max(x1, float(p.x)), y1 = std::max(y1, float(p.y));
    }
  }
  if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return std::nullopt;
  return std::array<float, 4>{x0, y0, x1, y1};
}

void widen_thin_strokes(std::vector<AppearanceItem>& rows, float least) {
  for (AppearanceItem& row : rows)
    if (row.kind == AppearanceRowKind::Stroke && row.visible && row.width < least) row.width = least;
}

bool paints_a_pattern(const VectorObject& object) {
  auto any = [](const std::vector<AppearanceItem>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const AppearanceItem& r) { return std::holds_alternative<PatternPaint>(r.paint); });
  };
  if (any(object.appearance.rows)) return true;
  if (const AdvancedLive* advanced = advanced_of(object))
    for (const AdvancedPiece& piece : advanced->pieces)
      if (any(piece.rows)) return true;
  return false;
}

// The layers' artworks as the skip test reads them: an artwork is never changed where it is
// (an edit gives its layer another), so the same artwork of the same layer holds the same
// trees, without a walk of their top-level nodes that a million objects make long.
ObjectThumbnailCache::Trees trees_key(const DocumentLayers& layers) {
  ObjectThumbnailCache::Trees key;
  for (const Layer& layer : layers.layers)
    if (layer.graphic) key.emplace_back(layer.id, layer.graphic);
  return key;
}

// Held weakly: an artwork let go and another made at its address is no match.
bool same_trees(const ObjectThumbnailCache::Trees& a, const ObjectThumbnailCache::Trees& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && !x.second.expired() && x.second.lock() == y.second.lock();
         });
}

}  // namespace

std::uint64_t object_thumbnail_hash(const VectorObject& object, const VectorTransform& world) {
  ThumbBytes b;
  b.put(object.id);
  b.put(object.subpaths);
  const std::vector<SubPath>& drawn = object_drawn_subpaths(object);
  b.put(std::uint8_t(&drawn != &object.subpaths));
  if (&drawn != &object.subpaths) b.put(drawn);
  if (const AdvancedLive* advanced = advanced_of(object)) {
    b.put(std::uint64_t{advanced->pieces.size()});
    for (const AdvancedPiece& piece : advanced->pieces) {
      b.put(piece.subpaths);
      b.put(piece.rows);
      b.put(piece.opacity);
      b.put(piece.blend);
    }
  }
  if (const auto* text = object.live ? std::get_if<LiveText>(&*object.live) : nullptr) {
    b.put(text->text);
    b.put(text->family);
    b.put(text->size);
  }
  b.put(object.appearance.rows);
  b.put(object.appearance.opacity);
  b.put(object.appearance.blend);
  // The picture is fitted to the object wherever it lies: of the groups above it only their
  // scale, turn and shear count, so a moved group draws none of its children again.
  b.put(object.transform);
  b.put(std::array<float, 4>{world[0], world[1], world[2], world[3]});
  return siphash13(b.bytes);
}

std::optional<std::vector<std::uint8_t>> render_object_thumbnail(const VectorObject& object,
                                                                 const VectorTransform& world,
                                                                 const PatternTileCache* tiles) {
  const BezPath outline = object_bezpath(object, world);
  if (outline.elements.size() <= 1) return std::nullopt;
  const auto box = outline_box(outline);
  if (!box) return std::nullopt;
  // Room for the strokes, the widest part of an advanced object counting.
  float outset = appearance_stroke_outset(object.appearance.rows) + 1.5f;
  if (const AdvancedLive* advanced = advanced_of(object))
    for (const AdvancedPiece& piece : advanced->pieces)
      outset = std::max(outset, appearance_stroke_outset(piece.rows) + 1.5f);
  const float min_x = (*box)[0] - outset, min_y = (*box)[1] - outset;
  const float width = std::max((*box)[2] + outset - min_x, 0.001f);
  const float height = std::max((*box)[3] + outset - min_y, 0.001f);
  const float scale = std::min(kObjectThumbFit / width, kObjectThumbFit / height);
  const float side = float(kObjectThumbSide);
  const VectorTransform place{scale, 0, 0, scale, (side - width * scale) * 0.5f - min_x * scale,
                              (side - height * scale) * 0.5f - min_y * scale};

  // A hairline on a large object still shows: every stroke at least 1.5 pixels wide.
  VectorObject copy = object;
  const float least = 1.5f / std::max(scale, 0.000001f);
  widen_thin_strokes(copy.appearance.rows, least);
  if (copy.live)
    if (auto* box_of = std::get_if<AdvancedBox>(&*copy.live))
      for (AdvancedPiece& piece : (*box_of)->pieces) widen_thin_strokes(piece.rows, least);

  DrawItem item;
  item.object = &copy;
  item.transform = compose_transforms(place, world);
  std::vector<std::uint8_t> pixels =
      render_vector_region({item}, CanvasRegion{0, 0, kObjectThumbSide, kObjectThumbSide}, tiles);
  // Straight alpha, as the interface's textures take it. The renderer premultiplies in linear
  // light, so the colour is divided there: a plain division of the encoded bytes would show
  // every translucent edge too bright.
  unpremultiply_linear_pixels(pixels);
  return pixels;
}

std::size_t refresh_thumbnail_cache(ObjectThumbnailCache& cache, const DocumentLayers& layers,
                                    const ThumbnailUpload& upload,
                                    std::optional<std::chrono::steady_clock::duration> budget) {
  ObjectThumbnailCache::Trees key = trees_key(layers);
  if (!cache.work_remains && same_trees(cache.trees, key)) return 0;
  const auto deadline = budget ? std::optional(std::chrono::steady_clock::now() + *budget) : std::nullopt;
  struct Drawn {
    std::uint64_t id = 0, hash = 0;
    std::optional<std::vector<std::uint8_t>> pixels;
  };
  std::vector<Drawn> drawn;
  // The trees as the pass before left them, part drawn: every top-level node before the one it
  // stopped at is settled, so this pass goes on from there with what that one saw. A document
  // of thousands of objects then costs each pass its new pictures, not a walk of them all.
  const bool resumed = cache.work_remains && same_trees(cache.trees, key);
  std::unordered_set<std::uint64_t> seen;
  std::unordered_map<const VectorNode*, SettledThumbnailNode> settled;
  if (resumed) {
    seen = std::move(cache.seen);
    settled = std::move(cache.settled);
  }
  const ObjectThumbnailCache::Place from = resumed ? cache.resume : ObjectThumbnailCache::Place{};
  bool remains = false;
  cache.hashed = cache.walked = 0;
  for (std::size_t l = from.layer; l < layers.layers.size() && !remains; ++l) {
    const Layer& layer = layers.layers[l];
    if (!layer.graphic) continue;
    const VectorNodeList& tops = layer.graphic->nodes;
    for (std::size_t t = l == from.layer ? from.top : 0; t < tops.size(); ++t) {
      const VectorNodeRef& top = tops[t];
      ++cache.walked;
      // Unchanged since all its leaves were drawn: nothing under it can need a picture.
      if (const auto known = (resumed ? settled : cache.settled).find(top.get());
          known != (resumed ? settled : cache.settled).end() && known->second.stamp == top->stamp &&
          !known->second.node.expired()) {
        seen.insert(known->second.ids.begin(), known->second.ids.end());
        if (!resumed) settled.insert(cache.settled.extract(known));
        continue;
      }
      SettledThumbnailNode node{top, top->stamp, {}};
      bool deferred = false;
      visit_leaves_with_transform(VectorNodeList{top}, [&](const VectorObject& object, const VectorTransform& world) {
        if (deferred) return;
        seen.insert(object.id);
        node.ids.push_back(object.id);
        ++cache.hashed;
        const std::uint64_t hash = object_thumbnail_hash(object, world);
        const auto at = cache.entries.find(object.id);
        if (at != cache.entries.end() && at->second.hash == hash) return;
        if (at == cache.entries.end() && cache.entries.size() + drawn.size() >= cache.max_entries) return;
        if (drawn.size() == kObjectThumbsPerPass ||
            (deadline && !drawn.empty() && std::chrono::steady_clock::now() > *deadline)) {
          deferred = true;
          return;
        }
        std::optional<PatternTileCache> tiles;
        if (paints_a_pattern(object)) tiles = render_pattern_tiles({make_vector_node(object)}, layers.symbols);
        drawn.push_back({object.id, hash, render_object_thumbnail(object, world, tiles ? &*tiles : nullptr)});
      });
      if (deferred) {
        // The pass's pictures are all drawn: this node and what follows wait for the next.
        remains = true;
        cache.resume = {l, t};
        break;
      }
      settled.insert_or_assign(top.get(), std::move(node));
    }
  }
  cache.settled = std::move(settled);
  for (Drawn& d : drawn) {
    ObjectThumbnail& entry = cache.entries[d.id];  // a replaced texture is released with its handle
    entry.hash = d.hash;
    entry.drawable = d.pixels.has_value();
    entry.texture = d.pixels ? upload(*d.pixels) : UiTexture{};
  }
  // Only a whole pass knows which objects are gone.
  if (remains) {
    cache.seen = std::move(seen);
  } else {
    std::erase_if(cache.entries, [&](const auto& entry) { return !seen.contains(entry.first); });
    cache.seen.clear();
  }
  cache.work_remains = remains;
  cache.trees = std::move(key);
  return drawn.size();
}

void refresh_object_thumbnails(App& app) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return;
  // A held move keeps its object or group off its layer: a pass now would drop their pictures
  // and draw every one of them again after the release.
  if (vector_lifted_node(app)) return;
  GuiRenderer* renderer = ui_host_renderer(app);
  if (!renderer) return;  // a picture drawn now could not be shown, and would not be drawn again
  if (!app.object_thumbnails) app.object_thumbnails = std::make_shared<ObjectThumbnailCache>();
  // Another document needs no fresh start: an entry is kept only while its hash, which
  // covers everything drawn, still matches.
  ObjectThumbnailCache& cache = *app.object_thumbnails;
  // The pictures of a large document fill in over many frames: a pass takes a few
  // milliseconds of each, so a drag or a zoom just after the document opens keeps its pace.
  refresh_thumbnail_cache(
      cache, app.live->content.layers_state,
      [renderer](std::span<const std::uint8_t> rgba) {
        return renderer->create_texture(kObjectThumbSide, kObjectThumbSide, rgba);
      },
      kObjectThumbPassBudget);
  if (cache.work_remains) request_app_redraw(app);
}

void* object_thumbnail_texture(const App& app, std::uint64_t id) {
  if (!app.object_thumbnails) return nullptr;
  const auto at = app.object_thumbnails->entries.find(id);
  return at != app.object_thumbnails->entries.end() && at->second.texture ? at->second.texture.id() : nullptr;
}

}  // namespace quoril
