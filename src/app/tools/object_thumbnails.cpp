#include "app/tools/object_thumbnails.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "app/app.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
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

void ObjectLocator::build(const DocumentLayers& layers) {
  nodes_.clear();
  by_id_.clear();
  layer_ids_.clear();
  at_ends_.clear();
  std::vector<std::uint32_t> at_level;  // the place of the node last seen at each list level
  for (const Layer& layer : layers.layers) {
    if (!layer.graphic) continue;
    const auto slot = std::uint32_t(layer_ids_.size());
    layer_ids_.push_back(layer.id);
    walk_vector_tree(layer.graphic->nodes, [&](const VectorNode& node, std::span<const std::size_t> path) {
      const std::size_t level = path.size();
      const auto place = std::uint32_t(nodes_.size());
      const std::uint32_t parent = level == 1 ? kTop + slot : at_level[level - 2];
      nodes_.push_back({node.id(), parent, std::uint32_t(path.back())});
      at_level.resize(level);
      at_level[level - 1] = place;
      return nodes_.size() < kTop;
    });
  }
  by_id_.resize(nodes_.size());
  std::iota(by_id_.begin(), by_id_.end(), 0u);
  // A document's ids mostly come in the order of its trees: most often there is nothing to sort.
  const auto by_id = [this](std::uint32_t a, std::uint32_t b) { return nodes_[a].id < nodes_[b].id; };
  if (!std::is_sorted(by_id_.begin(), by_id_.end(), by_id)) std::sort(by_id_.begin(), by_id_.end(), by_id);
}

ObjectLocator::Find ObjectLocator::read_path(const DocumentLayers& layers, std::uint64_t layer_id,
                                             std::span<const std::pair<std::uint32_t, std::uint64_t>> path,
                                             const VectorObject*& object, VectorTransform& world) {
  // How far from its old place in its list a node is looked for.
  constexpr std::size_t kNear = 32;
  const auto layer = std::find_if(layers.layers.begin(), layers.layers.end(),
                                  [&](const Layer& l) { return l.id == layer_id && l.graphic; });
  if (layer == layers.layers.end() || path.empty()) return Find::Missed;
  const VectorNodeList* list = &layer->graphic->nodes;
  VectorTransform to_layer = kIdentityTransform;
  bool hidden = false;
  const VectorNode* node = nullptr;
  for (std::size_t k = 0; k < path.size(); ++k) {
    const auto [at, id] = path[k];
    node = nullptr;
    if (at < list->size() && (*list)[at]->id() == id) {
      node = (*list)[at].get();
    } else {
      const std::size_t from = at > kNear ? at - kNear : 0, to = std::min(list->size(), std::size_t(at) + kNear + 1);
      for (std::size_t j = from; j < to && !node; ++j)
        if ((*list)[j]->id() == id) node = (*list)[j].get();
    }
    if (!node) return Find::Missed;
    hidden = hidden || node->hidden();
    if (k + 1 == path.size()) break;
    const VectorGroup* group = node->group();
    if (!group) return Find::Missed;
    to_layer = compose_transforms(to_layer, group->transform);
    list = &group->children;
  }
  object = node->object();
  if (!object || hidden) return Find::NoPicture;
  world = compose_transforms(to_layer, object->transform);
  return Find::Object;
}

ObjectLocator::Find ObjectLocator::find(const DocumentLayers& layers, std::uint64_t id, const VectorObject*& object,
                                        VectorTransform& world) const {
  // Found at an end since the build: it came, or left the place the build saw it in.
  if (const auto end = at_ends_.find(id); end != at_ends_.end()) {
    const std::pair<std::uint32_t, std::uint64_t> top{end->second.second, id};
    const Find found = read_path(layers, end->second.first, std::span(&top, 1), object, world);
    if (found != Find::Missed) return found;
  }
  const std::optional<std::uint32_t> found = place_of(id);
  if (!found) return Find::Missed;
  // The path from the top-level node down, gathered bottom up.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> path;
  std::uint32_t place = *found;
  for (;;) {
    path.emplace_back(nodes_[place].index, nodes_[place].id);
    if (nodes_[place].parent >= kTop) break;
    place = nodes_[place].parent;
  }
  std::reverse(path.begin(), path.end());
  return read_path(layers, layer_ids_[nodes_[place].parent - kTop], path, object, world);
}

ObjectLocator::Find ObjectLocator::find_at_ends(const DocumentLayers& layers, std::uint64_t id,
                                                const VectorObject*& object, VectorTransform& world) {
  constexpr std::size_t kEnd = 16;  // top-level nodes looked at, at each end of a layer
  for (const Layer& layer : layers.layers) {
    if (!layer.graphic) continue;
    const VectorNodeList& tops = layer.graphic->nodes;
    for (std::size_t k = 0; k < tops.size(); k = k + 1 == kEnd && tops.size() > 2 * kEnd ? tops.size() - kEnd : k + 1) {
      if (tops[k]->id() != id) continue;
      at_ends_[id] = {layer.id, std::uint32_t(k)};
      const std::pair<std::uint32_t, std::uint64_t> top{std::uint32_t(k), id};
      return read_path(layers, layer.id, std::span(&top, 1), object, world);
    }
  }
  return Find::Missed;
}

std::optional<std::uint32_t> ObjectLocator::place_of(std::uint64_t id) const {
  const auto at = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                   [this](std::uint32_t place, std::uint64_t value) { return nodes_[place].id < value; });
  if (at == by_id_.end() || nodes_[*at].id != id) return std::nullopt;
  return *at;
}

bool ObjectLocator::holds(std::uint64_t id) const { return place_of(id).has_value(); }

void ask_object_thumbnail(ObjectThumbnailCache& cache, std::uint64_t id, bool near) {
  std::vector<std::uint64_t>& asked = near ? cache.asked_near : cache.asked_in_sight;
  if (asked.size() < kMaxObjectThumbnailAsks) asked.push_back(id);
}

bool object_thumbnail_current(const ObjectThumbnailCache& cache, std::uint64_t id) {
  const auto at = cache.entries.find(id);
  return at != cache.entries.end() && at->second.checked == cache.generation;
}

namespace {

// Room for one more picture: the pictures asked for least recently go, an eighth of those
// kept at a time, so that a scroll does not sort them at every new row. None goes that was
// asked for in this pass; false when that leaves no room.
bool make_room(ObjectThumbnailCache& cache) {
  if (cache.entries.size() < cache.max_entries) return true;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> old;  // (asked, id)
  old.reserve(cache.entries.size());
  for (const auto& [id, entry] : cache.entries)
    if (entry.asked < cache.pass) old.emplace_back(entry.asked, id);
  if (old.empty()) return false;
  const std::size_t go = std::min(old.size(), std::max<std::size_t>(1, cache.max_entries / 8));
  std::nth_element(old.begin(), old.begin() + std::ptrdiff_t(go - 1), old.end());
  for (std::size_t k = 0; k < go; ++k) cache.entries.erase(old[k].second);
  return true;
}

}  // namespace

std::size_t refresh_thumbnail_cache(ObjectThumbnailCache& cache, const DocumentLayers& layers,
                                    const ThumbnailUpload& upload,
                                    std::optional<std::chrono::steady_clock::duration> budget) {
  ObjectThumbnailCache::Trees key = trees_key(layers);
  if (!same_trees(cache.trees, key)) {
    cache.trees = std::move(key);
    ++cache.generation;
  }
  ++cache.pass;
  cache.hashed = 0;
  std::vector<std::uint64_t> asked = std::exchange(cache.asked_in_sight, {});
  asked.insert(asked.end(), cache.asked_near.begin(), cache.asked_near.end());
  cache.asked_near.clear();
  // The asked rows whose pictures are not known to hold, each once, in the order asked.
  std::vector<std::uint64_t> unchecked;
  std::unordered_set<std::uint64_t> new_ids;
  for (std::uint64_t id : asked) {
    const auto at = cache.entries.find(id);
    if (at == cache.entries.end()) {
      if (new_ids.insert(id).second) unchecked.push_back(id);
      continue;
    }
    if (at->second.asked != cache.pass && at->second.checked != cache.generation) unchecked.push_back(id);
    at->second.asked = cache.pass;
  }
  cache.work_remains = cache.full = false;
  if (unchecked.empty()) return 0;
  ++cache.busy_passes;

  const auto deadline = budget ? std::optional(std::chrono::steady_clock::now() + *budget) : std::nullopt;
  std::size_t drawn = 0;
  for (std::uint64_t id : unchecked) {
    if (drawn == kObjectThumbsPerPass || (deadline && drawn > 0 && std::chrono::steady_clock::now() > *deadline)) {
      cache.work_remains = true;  // the pass's pictures are all drawn: the rest wait for the next
      break;
    }
    const VectorObject* object = nullptr;
    VectorTransform world = kIdentityTransform;
    ObjectLocator::Find found = cache.locator.find(layers, id, object, world);
    if (found == ObjectLocator::Find::Missed && cache.located != cache.generation)
      found = cache.locator.find_at_ends(layers, id, object, world);
    if (found == ObjectLocator::Find::Missed && cache.located != cache.generation) {
      // Nodes moved about, or came, since the locator was built: one built from the trees as
      // they are now finds every node, and misses only what is gone.
      cache.locator.build(layers);
      cache.located = cache.generation;
      ++cache.locator_builds;
      // What it does not hold is gone from the document: its picture goes too.
      std::erase_if(cache.entries, [&](const auto& entry) { return !cache.locator.holds(entry.first); });
      found = cache.locator.find(layers, id, object, world);
    }
    const std::uint64_t hash = found == ObjectLocator::Find::Object ? object_thumbnail_hash(*object, world) : 0;
    cache.hashed += found == ObjectLocator::Find::Object;
    auto at = cache.entries.find(id);
    if (at != cache.entries.end() && at->second.hash == hash && (hash != 0 || !at->second.drawable)) {
      at->second.checked = cache.generation;
      continue;
    }
    if (at == cache.entries.end()) {
      if (cache.full || !make_room(cache)) {
        cache.full = true;
        continue;
      }
      at = cache.entries.emplace(id, ObjectThumbnail{}).first;
    }
    ObjectThumbnail& entry = at->second;  // a replaced texture is released with its handle
    std::optional<std::vector<std::uint8_t>> pixels;
    if (found == ObjectLocator::Find::Object) {
      std::optional<PatternTileCache> tiles;
      if (paints_a_pattern(*object)) tiles = render_pattern_tiles({make_vector_node(*object)}, layers.symbols);
      pixels = render_object_thumbnail(*object, world, tiles ? &*tiles : nullptr);
      ++drawn;
    }
    entry.hash = hash;
    entry.drawable = pixels.has_value();
    entry.texture = pixels ? upload(*pixels) : UiTexture{};
    entry.checked = cache.generation;
    entry.asked = cache.pass;
  }
  return drawn;
}

void refresh_object_thumbnails(ToolsPart& app) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return;
  // A held move keeps its object or group off its layer: a pass now would find them gone and
  // draw every one of them again after the release.
  if (vector_lifted_node(app)) return;
  GuiRenderer* renderer = ui_host_renderer(app);
  if (!renderer) return;  // a picture drawn now could not be shown, and would not be drawn again
  if (!app.object_thumbnails) app.object_thumbnails = std::make_shared<ObjectThumbnailCache>();
  // Another document needs no fresh start: an entry is kept only while its hash, which
  // covers everything drawn, still matches.
  ObjectThumbnailCache& cache = *app.object_thumbnails;
  // The pictures of a long list fill in over a few frames: a pass takes a few milliseconds of
  // each, so a drag or a zoom keeps its pace.
  refresh_thumbnail_cache(
      cache, app.live->content.layers_state,
      [renderer](std::span<const std::uint8_t> rgba) {
        return renderer->create_texture(kObjectThumbSide, kObjectThumbSide, rgba);
      },
      kObjectThumbPassBudget);
  if (cache.work_remains) request_app_redraw(app);
}

namespace {

// The row's picture is asked for; while it is not known to hold, another frame lets the next
// pass draw it, and a window at rest once every row's picture is drawn draws no more. Outside
// Vector mode no pass runs: a row there asks for nothing, or each frame would ask for the next.
void ask_for_row(ToolsPart& app, std::uint64_t id, bool near) {
  if (!app.object_thumbnails || !app.live || app_document_mode(app) != DocumentMode::Vector) return;
  ObjectThumbnailCache& cache = *app.object_thumbnails;
  ask_object_thumbnail(cache, id, near);
  if (!cache.full && !object_thumbnail_current(cache, id)) request_app_redraw(app);
}

}  // namespace

void* object_thumbnail_texture(ToolsPart& app, std::uint64_t id) {
  ask_for_row(app, id, false);
  if (!app.object_thumbnails) return nullptr;
  const auto at = app.object_thumbnails->entries.find(id);
  return at != app.object_thumbnails->entries.end() && at->second.texture ? at->second.texture.id() : nullptr;
}

void want_object_thumbnail_near(ToolsPart& app, std::uint64_t id) { ask_for_row(app, id, true); }

}  // namespace quoril
