// Small pictures of the vector objects for the rows of the Objects list and the Layers panel.
// Only the rows a panel draws ask for pictures: the rows in sight first, then the rows a page
// above and below them, so that a scroll finds its next rows drawn. Each asked object is found
// through a locator of the layers' trees (read again only when an edit moved nodes about) and
// hashed as it is drawn (its record and its world transform); only an object whose hash changed
// is drawn again, at most 64 a pass, the rest in the passes after.
//
// A pass with nothing to do costs the asked rows' lookups: once every asked row's picture has
// been checked against the layers' current artworks (an edit anywhere in a tree gives its layer
// new artwork), the pass rests and asks for no other frame. The pictures kept are bounded; past
// the bound the ones asked for least recently go first, so rows far from sight give way to the
// rows in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_parts.h"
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
// Past it, the pictures asked for least recently make room for the rows in sight.
inline constexpr std::size_t kMaxObjectThumbnails = 32'768;
// The rows asked for between two passes at most: the rows in sight and near them are a few
// hundred; a caller asking for every row of a huge list is cut off instead of growing the list.
inline constexpr std::size_t kMaxObjectThumbnailAsks = 4'096;

struct ObjectThumbnail {
  std::uint64_t hash = 0;
  bool drawable = false;  // false: no picture (no drawable outline, hidden, a group, not found)
  UiTexture texture;
  std::uint64_t checked = 0;  // the generation of the trees its hash was last checked against
  std::uint64_t asked = 0;    // the last pass that was asked for it: the least recent go first
};

// Where every node of the layers' trees sat when it was built: a node's path (its layer and
// its index in each list down to it), found by id. The paths are read in the trees as they are
// now and hold while the node at a path's end carries the id, so the locator of an older
// version serves every edit that changes nodes without moving them; a node a few places over
// in its list (one before it taken away or put in) is found there. A miss calls for a new one.
class ObjectLocator {
 public:
  void build(const DocumentLayers& layers);
  enum class Find {
    Object,     // a shown object: `object` and `world` are set
    NoPicture,  // a group, or hidden, or under a hidden group
    Missed,     // not where this locator saw it (or never seen by it)
  };
  Find find(const DocumentLayers& layers, std::uint64_t id, const VectorObject*& object, VectorTransform& world) const;
  // Looks for `id` among the top-level nodes at either end of each graphic layer, where a new
  // object, a pasted one and one brought to the front or sent to the back go, and remembers
  // where it was found.
  Find find_at_ends(const DocumentLayers& layers, std::uint64_t id, const VectorObject*& object, VectorTransform& world);
  bool holds(std::uint64_t id) const;  // a node of the trees it was built from carries `id`

 private:
  // A top-level node's parent is kTop plus its layer's slot in `layer_ids_`.
  static constexpr std::uint32_t kTop = 0x8000'0000u;
  struct Node {
    std::uint64_t id = 0;
    std::uint32_t parent = 0, index = 0;
  };
  // The node down `path` (each level's index and the id found there, from the top-level list)
  // of layer `layer_id`, each level's node looked for a few places from its index when it is
  // no longer there.
  static Find read_path(const DocumentLayers& layers, std::uint64_t layer_id,
                        std::span<const std::pair<std::uint32_t, std::uint64_t>> path, const VectorObject*& object,
                        VectorTransform& world);
  std::optional<std::uint32_t> place_of(std::uint64_t id) const;  // in nodes_
  std::vector<Node> nodes_;         // depth first
  std::vector<std::uint32_t> by_id_;  // places in nodes_, by their nodes' ids
  std::vector<std::uint64_t> layer_ids_;
  // Found at the ends of a layer since the build: (layer id, top-level index).
  std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::uint32_t>> at_ends_;
};

struct ObjectThumbnailCache {
  std::unordered_map<std::uint64_t, ObjectThumbnail> entries;
  std::size_t max_entries = kMaxObjectThumbnails;
  // What the passes read: each graphic layer's id and artwork, and a generation counted up
  // whenever they change.
  using Trees = std::vector<std::pair<std::uint64_t, std::weak_ptr<const GraphicContent>>>;
  Trees trees;
  std::uint64_t generation = 1;
  ObjectLocator locator;
  std::uint64_t located = 0;  // the generation the locator was built from (0: none)
  // The ids the rows asked for since the last pass: those in sight, then those near them.
  std::vector<std::uint64_t> asked_in_sight, asked_near;
  std::uint64_t pass = 0;       // passes made
  std::uint64_t busy_passes = 0;  // passes that had pictures to check or draw
  std::size_t hashed = 0;       // objects the last pass hashed
  std::size_t locator_builds = 0;
  bool work_remains = false;    // the last pass left asked pictures to draw
  bool full = false;            // the last pass turned rows away: every kept picture was asked for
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

// Asks for the picture of object `id` for the next pass, as a row in sight or near one.
void ask_object_thumbnail(ObjectThumbnailCache& cache, std::uint64_t id, bool near = false);
// Whether the picture of `id` was checked against the trees as the last pass read them.
bool object_thumbnail_current(const ObjectThumbnailCache& cache, std::uint64_t id);

// Makes the texture of one picture.
using ThumbnailUpload = std::function<UiTexture(std::span<const std::uint8_t> rgba)>;
// One pass over the rows asked for since the last one, in sight first: returns how many
// pictures it drew: at most kObjectThumbsPerPass, and past `budget` (when given) no more after
// the first, the rest left for the next passes.
std::size_t refresh_thumbnail_cache(ObjectThumbnailCache& cache, const DocumentLayers& layers,
                                    const ThumbnailUpload& upload,
                                    std::optional<std::chrono::steady_clock::duration> budget = std::nullopt);

// The frame's refresh: in Vector mode only (otherwise the cache keeps its last state), and
// asking for another frame while asked pictures remain to be drawn.
void refresh_object_thumbnails(ToolsPart& app);
// The texture id of the picture of the object of a row in sight, null when it has none; the
// row is asked for, and another frame too while its picture is not known to be current.
void* object_thumbnail_texture(ToolsPart& app, std::uint64_t id);
// Asks for the picture of the object of a row near those in sight, drawn once theirs are.
void want_object_thumbnail_near(ToolsPart& app, std::uint64_t id);

}  // namespace quoril
