// Small pictures of the vector objects for the rows of the Objects list. Each visible object
// leaf of every graphic layer is hashed as it is drawn (its record and its world transform);
// only a leaf whose hash changed is drawn again, at most 64 a pass, the rest in the passes
// after. Entries of objects no longer seen (deleted, hidden, under a hidden group) go with
// their textures.
//
// The refresh runs once a frame in Vector mode, but a pass over trees that did not change is
// skipped: an edit anywhere in a tree gives its layer new artwork, so the layers' artworks tell
// when the last pass still holds. For the same
// reason a pass walks only the top-level nodes that changed since their leaves were last all
// drawn: a drag or an edit among thousands of objects hashes the one it touched, and a pass
// whose pictures are all drawn leaves the rest unread until the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "canvas/cpu/vector_raster.h"
#include "ui/gui/gui_renderer.h"
#include "vector/vector_node.h"

namespace quoril {

struct App;
struct DocumentLayers;
struct GraphicContent;

inline constexpr std::uint32_t kObjectThumbSide = 32;
inline constexpr float kObjectThumbFit = 28.0f;  // the object fills the central 28 x 28 pixels
inline constexpr std::size_t kObjectThumbsPerPass = 64;
// The time a frame's pass may spend drawing pictures.
inline constexpr std::chrono::milliseconds kObjectThumbPassBudget{4};
// The pictures kept at most (4 KiB each, 128 MiB in all): a document of hundreds of thousands
// of objects would otherwise fill gigabytes with them and keep the window drawing for minutes.
// Past it, objects not yet pictured get none; pictured ones are still drawn again as they change.
inline constexpr std::size_t kMaxObjectThumbnails = 32'768;

struct ObjectThumbnail {
  std::uint64_t hash = 0;
  bool drawable = false;  // false: the object has no drawable outline, so no picture
  UiTexture texture;
};

// A top-level node whose every leaf has its picture, and the leaves' ids. Held weakly: a
// reference would make every later edit of the node copy it, and a node gone is no match even
// where a new one takes its address.
struct SettledThumbnailNode {
  std::weak_ptr<const VectorNode> node;
  std::uint64_t stamp = 0;
  std::vector<std::uint64_t> ids;
};

struct ObjectThumbnailCache {
  std::unordered_map<std::uint64_t, ObjectThumbnail> entries;
  std::size_t max_entries = kMaxObjectThumbnails;
  // What the last pass read: each graphic layer's id and artwork.
  using Trees = std::vector<std::pair<std::uint64_t, std::weak_ptr<const GraphicContent>>>;
  Trees trees;
  std::unordered_map<const VectorNode*, SettledThumbnailNode> settled;
  std::size_t hashed = 0;  // leaves the last pass hashed
  std::size_t walked = 0;  // top-level nodes the last pass read
  bool work_remains = false;
  // Where a pass that left work stopped (a layer's index, a top-level node's), and the ids it
  // and the passes before it since the last whole one saw.
  struct Place {
    std::size_t layer = 0, top = 0;
  };
  Place resume;
  std::unordered_set<std::uint64_t> seen;
};

// SipHash-1-3 over the object as drawn: id, every sub-path with its anchors, handles and
// corners, a generated outline and pieces, the appearance rows with their paints, opacity,
// blend, a text's content, its own transform, and the world transform but for its move (the
// picture is fitted to the object wherever its groups carry it).
std::uint64_t object_thumbnail_hash(const VectorObject& object, const VectorTransform& world);

// The object, under its world transform, fitted into 32 x 32 straight-alpha RGBA pixels,
// every stroke at least 1.5 pixels wide; none when it has no drawable outline. Pattern paints
// take their tiles from `tiles` (none: grey).
std::optional<std::vector<std::uint8_t>> render_object_thumbnail(const VectorObject& object,
                                                                 const VectorTransform& world,
                                                                 const PatternTileCache* tiles = nullptr);

// Makes the texture of one picture.
using ThumbnailUpload = std::function<UiTexture(std::span<const std::uint8_t> rgba)>;
// One pass over the layers' trees, bottom layer first; returns how many pictures it drew:
// at most kObjectThumbsPerPass, and past `budget` (when given) no more after the first, the
// rest left for the next passes.
std::size_t refresh_thumbnail_cache(ObjectThumbnailCache& cache, const DocumentLayers& layers,
                                    const ThumbnailUpload& upload,
                                    std::optional<std::chrono::steady_clock::duration> budget = std::nullopt);

// The frame's refresh: in Vector mode only (otherwise the cache keeps its last state), and
// asking for another frame while pictures remain to be drawn.
void refresh_object_thumbnails(App& app);
// The texture id of an object's picture; null when it has none.
void* object_thumbnail_texture(const App& app, std::uint64_t id);

}  // namespace quoril
