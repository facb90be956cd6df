// The GPU compositor: the document composited tile by tile into the canvas composite (RGBA8,
// sRGB-encoded premultiplied colour) through folder levels of 256 x 256 Rgba16Float targets,
// with the same formulas as the CPU reference (canvas/cpu).
//
// The composite is two textures. The reduced chain holds the whole canvas at half size and
// below (the levels a zoomed-out view reads), made for every tile as it is composited. The
// close level holds full-size pixels, either of the whole canvas or, where the window asks for
// it, only of the tiles around the view: a print-size canvas would otherwise keep a second
// full-size copy of itself beside its layers.
//
// One `Compositor` lives from GPU bring-up to shutdown, on the main thread. Per document it
// keeps the render list (rebuilt when the layer list's stamp changes: another document, another
// Book page, a new revision or layer count), the uniform buffers (grow-only:
// buffer i always belongs to layer or folder index i), the bind caches and the adjustment
// lookup textures; per canvas size the composite texture with its mip views and the tile
// dirty flags. A failed composite leaves every dirty flag set, so the next one redoes them.
#pragma once

#include "canvas/bind_cache.h"
#include "canvas/stroke_tiles.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/invalidation.h"
#include "canvas/cpu/onion_frames.h"
#include "canvas/cpu/render_list.h"
#include "document/layers.h"
#include "document/view_transform.h"
#include "tiles/tile.h"
#include "document/tile_copy.h"
#include "tiles/tile_store.h"
#include "platform/gpu/gpu.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

struct DocumentLayers;

// The reduced chain's level views (view k shows composite level k + 1) and the bind groups
// that render each lower level from the one above it.
struct CompositeLevels {
  std::vector<ViewRef> level_views;
  std::vector<std::shared_ptr<gpu::BindGroup>> level_bind_groups;  // one per level but the last
  ViewRef all_levels_view;  // the whole chain, sRGB: the canvas view picks its level
};
// The composite's levels, full size included: min(floor(log2(max(w, h))) + 1, 5) (1 for an
// empty canvas).
std::uint32_t composite_mip_levels(std::uint32_t width, std::uint32_t height);

// The composite's full-size level where it is held. Whole: the canvas's size, tile (x, y) at
// (256 x, 256 y). Otherwise a window of `cols` x `rows` tiles that wraps around: tile (x, y) in
// slot (x % cols, y % rows), so the window follows the view by giving the slots that leave it
// to the tiles that come in, and nothing moves.
struct CloseLevel {
  std::shared_ptr<gpu::Texture> texture;  // RGBA8 sRGB, one level, with a plain RGBA8 view
  ViewRef srgb_view, unorm_view;
  std::uint32_t cols = 0, rows = 0;
  bool whole = false;
  std::vector<std::int64_t> slot_tile;  // per slot, row by row: the tile it is given, or -1
};
CompositeLevels create_mip_level_bind_groups(gpu::Device& device,
                                             const std::shared_ptr<gpu::Texture>& texture,
                                             const std::shared_ptr<gpu::BindGroupLayout>& layout);

class CompositeBackdrop;
struct CoarseJob;
struct OfferedCoarsePictures;
struct KeptCanvasLevels;

struct CompositorPipelines {
  std::shared_ptr<gpu::Sampler> nearest_sampler, linear_sampler;
  std::shared_ptr<gpu::BindGroupLayout> pass_layout, resolve_layout, filter_layout,
      sharpen_layout, scratch_layout, mip_layout;
  std::shared_ptr<gpu::RenderPipeline> layer, adjustment, clip_base, resolve, gaussian,
      gaussian_vertical, motion, median, sharpen, materialize, resample_replace, resample_blend,
      mip, reduce, magnify, stroke;
  std::shared_ptr<gpu::BindGroupLayout> stroke_layout;
  // The layer pass for blocks whose code is Normal's, by clip flag x 2 + mask flag: the same
  // pixels as `layer` without the other modes' work (none: `layer` draws them).
  std::array<std::shared_ptr<gpu::RenderPipeline>, 4> layer_normal;
  // The same for Normal in a document that mixes on its stored values, built when the first
  // such document is composited (none before, or when they failed to build: `layer` draws them).
  std::array<std::shared_ptr<gpu::RenderPipeline>, 4> layer_normal_stored;
  bool layer_normal_stored_tried = false;
  ViewRef no_clip_view;  // transparent: a clipping layer without a base shows nothing
  ViewRef no_mask_view;  // white: full coverage
  // The horizontal blur runs twice (red and green, then blue and alpha): two first-pass blocks.
  std::shared_ptr<gpu::Buffer> first_pass_buffer, first_pass_blue_alpha_buffer,
      second_pass_buffer, motion_buffer, median_buffer, sharpen_buffer;
  std::shared_ptr<gpu::Buffer> clip_base_buffer;  // bound by the clip-base pass; not read
};

// The tiles the resolved strip holds.
inline constexpr std::uint32_t kResolvedStripTiles = 16;

struct CompositorTargets {
  std::array<TargetPair, kStackLevels> levels;
  TargetPair ghost;
  TargetPair window;  // 768 x 768 filter window
  // The blue and alpha half of the horizontal blur (window 1 holds red and green).
  std::shared_ptr<gpu::Texture> window_blue_alpha;
  ViewRef window_blue_alpha_view;
  std::shared_ptr<gpu::Texture> clip_texture;
  ViewRef clip_view;
  // The tile's bottom layer over the background, which knockout layers cut down to.
  std::shared_ptr<gpu::Texture> bottom_texture;
  ViewRef bottom_view;
  // A composited tile that the close level does not hold is resolved here on its way to the
  // reduced chain and to whoever reads it: a strip of 16 tiles (RGBA8 sRGB, 4,096 x 256), so a
  // reader's tiles are composited and read back 16 at a time.
  std::shared_ptr<gpu::Texture> resolved;
  ViewRef resolved_srgb_view, resolved_unorm_view;
  std::shared_ptr<gpu::BindGroup> resolved_reduce_group;
};

struct CompositeInputs {
  const AdjustmentMap* adjustments = nullptr;  // null: no adjustment layers
  const AnimationInputs* animation = nullptr;  // null: not animating
  std::uint32_t background = 0;  // packed: bit 0 present, red 8..15, green 16..23, blue 24..31
  // The most dirty tiles one composite draws; the rest stay dirty for the next call, so a
  // canvas of thousands of tiles is drawn over several frames while the window stays live.
  std::uint64_t tile_budget = ~std::uint64_t{0};
  // The most time one composite of dirty tiles spends, the renderer's own work included: the
  // tiles go in small batches, each waited for, and those left when the time is up stay dirty.
  // A software renderer draws behind the calls that record the work, so a budget of tiles
  // learned from those calls alone lets a frame hold the main thread for seconds (in the
  // present or the next wait). Zero: no bound but the tile budget.
  double time_budget_ms = 0;
  // The tiles the view shows (first column, first row, last column, last row): their dirty
  // tiles are composited before the others. None: in index order.
  std::optional<std::array<std::uint32_t, 4>> first_tiles;
  // The level of the composite's chain the view reads (0: full size). Below 100 % a canvas newly
  // shown over many tiles gets a coarse picture of them at this level first.
  std::uint32_t view_level = 0;
  // The interface is answering a press this frame: tiles not yet drawn since the canvas took
  // its size wait for a later frame (the view shows there what it showed before, the coarse
  // picture or nothing), so the answer is not held behind the canvas's filling in. Tiles that
  // hold a picture and changed still composite (an edit never shows a stale tile), but for those
  // that show an edit's coarse picture of the document as it is now.
  bool fill_waits = false;
  // Asked between the batches of a timed composite: true when a press waits to be answered,
  // and the tiles left stay dirty for the next frame. None: the budget alone decides.
  std::function<bool()> press_waiting;
  // A frame with nothing to answer (the canvas filling in while the user looks) goes on past
  // `time_budget_ms` up to this time while `input_waiting` finds no input of any kind queued:
  // on a software renderer each present costs a frame 20 to 45 ms, and frames of short slices
  // left the canvas to composite little over half the time. Batches stay as long as the
  // ordinary slice allows, so input that comes waits for one of them at most. Zero, or no
  // `input_waiting`: the ordinary slice alone.
  double idle_time_budget_ms = 0;
  std::function<bool()> input_waiting;
};

// The tiles of the canvas under the view rectangle (x, y, width, height in view pixels), for
// `CompositeInputs::first_tiles`; none when the view shows none of the canvas.
std::optional<std::array<std::uint32_t, 4>> tiles_under_view(const ViewState& v, const std::array<float, 4>& rect);

// One ghost of the onion skin as the layer stack draws it: its cels' tile grids (drawn from
// tiles) or a target of its own, and its tint block.
struct GhostDraw {
  std::vector<const std::vector<TileRef>*> cel_grids;
  ViewRef target;
  std::shared_ptr<gpu::Buffer> tint_uniform;
};

// A canvas-sized picture of one layer (or one drawing), written and read through its plain
// RGBA8 view, so it holds the tiles' stored bytes unchanged.
struct ScratchTarget {
  std::shared_ptr<gpu::Texture> texture;
  ViewRef srgb_view;
  ViewRef unorm_view;
};

struct KeyedLayerTarget {
  ScratchTarget target;
  std::shared_ptr<gpu::Buffer> layer_uniform;
};

struct KeyedTargetsKey {
  LayerListStamp list;
  std::uint32_t frame = 0;
  std::vector<std::pair<std::uint64_t, Affine2x3>> transforms;
};

struct GhostCacheKey {
  std::vector<std::vector<GhostCel>> cels;
  LayerListStamp list;
  std::array<float, 8> placements{};
  std::uint32_t frame = 0;
  std::uint64_t generation = 0;
};

// What one bottom layer of a tile brought into its picture: the layer, its tile and mask tile
// there (held weakly: a tile freed and another made at its address is no match), its block
// and whether it is shown.
struct KeptItemKey {
  std::uint64_t layer_id = 0;
  const Tile* tile = nullptr;
  const Tile* mask = nullptr;
  std::weak_ptr<Tile> tile_alive, mask_alive;
  std::array<std::uint32_t, 12> block{};
  bool visible = false;
  // The same layer with the same pixels and block.
  bool same_as(const KeptItemKey& now) const;
};

// A tile's bottom layers composited once and kept between frames: the level-0 picture after
// the first `items.size()` render items, while none of them changes. A frame step that swaps
// only the drawings above them starts the tile from this picture.
struct KeptBelow {
  std::shared_ptr<gpu::Texture> texture;
  std::vector<KeptItemKey> items;
  std::uint32_t background = 0;
  bool has_content = false;
};

// Canvas-sized targets (keyed layers, ghosts, the shared scratch) are made only within
// this many bytes together, and never beyond the memory available now.
inline constexpr std::uint64_t kCanvasTargetBudget = std::uint64_t{1} << 30;

struct Compositor {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<TileStore> store;
  CompositorPipelines pipelines;
  CompositorTargets targets;

  // Per document: every cache below that holds layer or folder indices (or layer ids) is
  // keyed by the stamp of the layer list it was made for, never by the revision alone.
  std::vector<RenderItem> render_list;
  std::optional<LayerListStamp> render_list_stamp;
  std::uint32_t expansion_margin = 0;
  bool knocks_out = false;  // a layer of the document knocks out: its bottom picture is kept
  std::vector<std::uint8_t> clip_flags;
  std::vector<std::shared_ptr<gpu::Buffer>> layer_uniforms, adjustment_uniforms, folder_uniforms;
  // Per layer: the block that lays a base layer's clip group onto its level.
  std::vector<std::shared_ptr<gpu::Buffer>> clip_group_uniforms;
  BindCache offscreen_cache, onscreen_cache;
  // The layer list, then page releases, preview open, session texture counter, active layer,
  // width, height: what the on-screen cache's groups depend on. None: no key stored.
  std::optional<std::pair<LayerListStamp, std::array<std::uint64_t, 6>>> onscreen_key;
  ResolveCache resolve_cache;
  std::optional<LayerListStamp> cached_list;
  std::optional<std::uint64_t> cached_page_releases;
  std::map<std::uint64_t, std::pair<std::shared_ptr<gpu::Texture>, ViewRef>> lookup_textures;
  std::optional<LayerListStamp> lookup_list;
  std::vector<GhostDraw> ghosts;
  std::shared_ptr<gpu::Buffer> ghost_plain_uniform, ghost_target_uniform;
  std::optional<std::uint64_t> active_layer;  // for the ghosts' place in the stack
  std::vector<std::optional<ScratchTarget>> ghost_targets;
  std::optional<GhostCacheKey> ghost_key;
  std::vector<std::shared_ptr<gpu::Buffer>> ghost_tint_uniforms;

  std::shared_ptr<gpu::Buffer> stroke_buffer;  // 64 blocks of 256 bytes, one per batch slot

  // Layer scratch rendering and keyed layer targets.
  std::vector<std::shared_ptr<gpu::Buffer>> scratch_draw_uniforms;
  std::optional<ScratchTarget> layer_scratch_target;
  std::map<std::uint64_t, KeyedLayerTarget> keyed_layer_targets;
  std::optional<KeyedTargetsKey> keyed_key;
  std::uint64_t canvas_target_budget = kCanvasTargetBudget;
  // Per tile of the canvas: the kept bottom of its stack and the keys of the bottom layers
  // at its last composite (what changed since is what a frame changes). Off: none are kept.
  bool keep_unchanged_below = true;
  // A tile whose picture is one layer's own bytes (an opaque, plainly drawn top layer) takes
  // them by a copy instead of its passes. Off: every tile goes through its passes.
  bool copies_covering_layers = true;
  // Tiles composited by that copy (a count for tests and benches).
  std::uint64_t covering_copies = 0;
  // A tile no layer draws on under the same terms is the cleared target resolved: that picture
  // resolved once (for the background it was cleared to) and copied, in place of each such
  // tile's own clear and resolve. The count is for tests and benches.
  struct EmptyTile {
    std::shared_ptr<gpu::Texture> texture;
    ViewRef unorm_view;
    std::shared_ptr<gpu::BindGroup> reduce_group;
    std::optional<std::uint32_t> background;  // what it holds: none before it is resolved
  } empty_tile;
  std::uint64_t empty_tile_copies = 0;
  std::vector<std::optional<KeptBelow>> kept_below;
  std::uint64_t kept_below_count = 0;  // the entries of kept_below that hold a picture
  std::vector<std::vector<KeptItemKey>> last_below_keys;
  // Per tile: how many bottom items its last composite found unchanged since the one before.
  std::vector<std::uint64_t> last_below_split;
  // A short text for the status bar when something could not be shown (empty: none).
  std::string status_message;

  // Per canvas size.
  std::uint32_t width = 0, height = 0;
  // The reduced chain: composite levels 1 and below, the whole canvas.
  std::shared_ptr<gpu::Texture> reduced;
  // The chain of this size still being allocated off the main thread: until it lands the
  // canvas has its size and dirty tiles but no composite.
  std::shared_ptr<gpu::TextureAllocation> awaited_composite;
  // With QUORIL_HOLD_CANVAS_TEXTURE naming a file, the window does not take the awaited
  // composite while that file exists: tests look at what a canvas shows during the wait, which
  // a quick allocation would otherwise cut to no frame at all. Read when the wait starts.
  std::string awaited_hold;
  CompositeLevels levels;
  // The full-size level, when held (no texture: none is).
  CloseLevel close;
  std::shared_ptr<gpu::BindGroup> close_reduce_group;  // the reduce pass reading the close level
  // Off: a new canvas size makes the close level whole, as every reader of full-size pixels
  // expects. On (the window): none is made until the view asks for one (`place_close_level`).
  bool close_follows_view = false;
  // Per tile: the close level holds its picture (composited since its slot was given to it).
  std::vector<std::uint8_t> close_held;
  // The tiles a reader has composited into the resolved strip, each at its place there (a
  // tile not listed goes to the strip's first place).
  std::vector<std::pair<std::uint64_t, std::uint32_t>> strip_places;
  // The same, as an 8-bit texture of a texel per tile the canvas view reads (zero where the
  // close level holds nothing, so the view shows the reduced chain there meanwhile).
  std::shared_ptr<gpu::Texture> held_map;
  ViewRef held_map_view;
  bool held_map_stale = true;
  // Raised whenever the close level's texture is made or let go (the view's groups follow it).
  std::uint64_t close_generation = 0;
  std::vector<std::uint8_t> dirty;
  // Per tile: not composited since the canvas took its size, so the composite holds no picture
  // of this canvas there (a dirty tile that was drawn still holds its last one).
  std::vector<std::uint8_t> undrawn;
  // Per tile: shows an edit's coarse picture of the document as it is now (laid since the tile
  // was last marked), so while a press is answered it may wait as an undrawn tile does.
  std::vector<std::uint8_t> coarse_current;
  // The window has shown this canvas since it took its size (it waits for the tiles its view
  // shows to be drawn the first time, then shows each frame's tiles as they come).
  bool shown_once = false;
  std::vector<std::vector<std::uint8_t>> mip_dirty;  // per level, base-level tile units
  // The last composite read back, shared with its readers until the next invalidation.
  std::shared_ptr<const std::vector<std::uint8_t>> shared_readback;
  std::uint64_t canvas_generation = 0;  // raised by every marking of a non-empty tile list
  // Passes that made the reduced chain's first level from the whole close level: a kept
  // frame shown again brings its own copy of that level instead.
  std::uint64_t whole_reductions = 0;
  bool recomposite_needed = false;
  // Raised by every composite that writes tiles of the composite texture, previews included:
  // a picture made from the document since is out of date.
  std::uint64_t composite_writes = 0;
  // Set by a composite with previews (a live stroke, a lifted object), cleared by the next
  // composite of dirty tiles: until then the screen may show more than the document.
  bool preview_on_screen = false;
  // The backdrop of a stroke picking up from the composite: each tile it has not kept is set
  // aside there before it is first drawn over. None once its stroke lets it go.
  std::weak_ptr<CompositeBackdrop> backdrop;
  // The coarse first look being made off the main thread (coarse_composite.h), and whether this
  // canvas has had one started: one per canvas shown.
  std::shared_ptr<CoarseJob> coarse_job;
  bool coarse_tried = false;
  // Called from the job's thread when a look or the picture is ready to lay (none: nobody is
  // told): the window sleeps while its tiles stand aside for the job, and wakes for this.
  std::function<void()> coarse_ready_wake;
  // Set by a composite whose tiles stood aside for the coarse job: when they stop waiting for it
  // whatever it brings. Until then that composite has nothing to draw.
  std::optional<std::chrono::steady_clock::time_point> coarse_wait_ends;
  // The level a first look was laid at over every tile then undrawn (0: none yet): those tiles
  // show the document there, and at the levels below once those follow.
  std::uint32_t first_look_level = 0;
  // An edit over many tiles asked for a coarse picture of itself (ask_coarse_picture_of_edit).
  bool coarse_edit_asked = false;
  // The levels this canvas's document showed when its tab was last in front (composite_keep.h),
  // offered as its first look; none once laid or let go.
  std::shared_ptr<const KeptCanvasLevels> offered_levels;
  // Per tile (empty: none): dirty, yet what the view's levels show there is already its
  // composite's, laid back with a tab's kept levels. Such tiles composite after those that
  // still show a first look, so a tab left while filling in is exact again once those are done.
  std::vector<std::uint8_t> kept_exact;
  // The finest level the kept levels laid back hold (0: none held back). While the view reads it
  // or a coarser one and no close level is held, the tiles exact there are not composited at
  // all: the view shows their composite already, and a return costs only what changed. A view or
  // a reader that wants a finer level ends the hold (kept_levels_wanted_at).
  std::uint32_t kept_exact_level = 0;
  // Pictures of the document made before it landed, offered as its first look
  // (coarse_composite.h); none once laid or let go.
  std::shared_ptr<const OfferedCoarsePictures> offered_pictures;
};

std::expected<std::unique_ptr<Compositor>, std::string> create_compositor(
    std::shared_ptr<gpu::Device> device, std::shared_ptr<TileStore> store);

// The reduced chain a canvas of this size takes (what is allocated off the main thread).
gpu::TextureDesc composite_texture_desc(std::uint32_t width, std::uint32_t height);
// Makes the reduced chain and its level views for a canvas, and the whole close level unless
// the close level follows the view, and marks every tile dirty. `made`: that chain already
// allocated (off the main thread), used when its desc matches.
void reset_canvas(Compositor& c, std::uint32_t width, std::uint32_t height,
                  std::shared_ptr<gpu::Texture> made = nullptr);
// The same, its composite texture still being allocated (`allocation`): the canvas takes its
// size and dirty tiles now and the old composite goes. A composite, a read-back or a mip
// update meanwhile waits for it; the window asks without waiting (land_awaited_composite).
void reset_canvas_awaiting(Compositor& c, std::uint32_t width, std::uint32_t height,
                           std::shared_ptr<gpu::TextureAllocation> allocation);
// Puts the awaited composite in place once its allocation is done (`wait`: blocks until it
// is); a failed allocation is made again on this thread. True when none is awaited any more.
bool land_awaited_composite(Compositor& c, bool wait);

// Gives the close level to a view that reads full-size pixels (`range`: the tiles it shows, as
// from `tiles_under_view`): a window of them and a tile around, or the whole canvas where that
// window would be as large. Tiles the window takes in are marked dirty; their pixels show once
// composited (the reduced chain shows there meanwhile).
void place_close_level(Compositor& c, const std::optional<std::array<std::uint32_t, 4>>& range);
// Lets the close level go: the view reads the reduced chain only.
void drop_close_level(Compositor& c);
// Makes the close level whole, the tiles it did not hold marked dirty.
void make_close_level_whole(Compositor& c);
// True when the close level is whole and holds every tile's picture.
bool close_level_complete(const Compositor& c);
// Where the close level holds the tile's slot: the slot's top-left pixel in its texture.
std::optional<std::array<std::uint32_t, 2>> close_slot_origin(const Compositor& c, std::uint64_t tile);
// Writes the held-tile texture the canvas view reads when it has changed.
void refresh_held_map(Compositor& c);
// Lets go of the tile's kept stack bottom, if it has one.
void drop_kept_below(Compositor& c, std::uint64_t tile);
// Marks the tiles, widened by the expansion margin (rounded up to whole tiles); a non-empty
// list raises the canvas generation and the recomposite-needed flag.
void mark_tiles_dirty(Compositor& c, std::span<const std::uint64_t> tiles);
// The same for tiles whose layers were given other tiles (a frame step swaps the drawings)
// with none written in place: the tiles' kept bottom layers stay for their next composite.
// Any other marking drops them.
void mark_frame_tiles_dirty(Compositor& c, std::span<const std::uint64_t> tiles);
void mark_all_tiles_dirty(Compositor& c);

void refresh_render_list(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in);
void prepare_layer_uniforms(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in);
void refresh_revision_textures(Compositor& c, const DocumentLayers& doc, const CompositeInputs& in);

// Recomposites the dirty tiles, at most `in.tile_budget` of them in index order; on success
// no dirty flag is left when the budget covered them all.
std::expected<void, GpuTileError> composite_canvas(Compositor& c, const DocumentLayers& doc,
                                                   const CompositeInputs& in);
// The tiles still waiting for a composite.
std::uint64_t dirty_tile_count(const Compositor& c);
// Of those, the tiles a composite of the view draws: not the ones a tab brought back holds
// exact at the levels the view reads (their full-size pixels wait until something asks).
std::uint64_t tiles_awaiting_composite(const Compositor& c);
// Every tile's composite shows at composite level `level`: none waits, or those left wait held
// exact at the kept levels laid back, this one among them.
bool composite_level_current(const Compositor& c, std::uint32_t level);
// A view or reader wants composite level `level`: where that is finer than the kept levels laid
// back hold, the tiles held there get a look at it drawn from the finest kept level (each
// pixel over the block it stands for) and composite as any dirty tile, the first ones wanted.
// Records its passes in `encoder`; true when it recorded any.
bool kept_levels_wanted_at(Compositor& c, gpu::CommandEncoder& encoder, std::uint32_t level);
// A reader that keeps what it reads of level `level` (a time-lapse frame, a Home picture) and
// so must not take a look in place of the composite: ends the hold where the level is finer
// than the kept ones (as kept_levels_wanted_at), so the held tiles composite in the frames
// that follow; true when the level holds every tile's composite now.
bool composite_level_ready_to_keep(Compositor& c, std::uint32_t level);
// Every tile in the range (as from `tiles_under_view`) has been composited since the canvas
// took its size; none: the view shows none of the canvas, and nothing is waited for.
bool tiles_drawn_once(const Compositor& c, const std::optional<std::array<std::uint32_t, 4>>& range);

// What is shown on the canvas but not yet in the document: live filter or effect previews
// (canvas-sized linear views) by layer id, and the counter the edit sessions raise when
// they replace the pictures they show.
// The picture an open Transform, Liquefy or Mesh Warp edit shows for one layer (a
// canvas-sized view holding stored bytes) and the uniform buffer it is drawn with (a layer
// block, sizeof(LayerUniform)), which the preview composite fills.
struct SessionPicture {
  std::uint64_t layer_id = 0;
  ViewRef view;
  std::shared_ptr<gpu::Buffer> uniform;
};

// How the stroke pass lays a stroke painted on the CPU by Smudge or Blur over the layer: the
// stroke's alpha thins the layer and the paint share of that alpha lays its colour on (the
// colour bytes hold the paint weighted by that share). The share is 1, or in coverage mode
// the 8-bit coverage texture's value. None: a brush stroke, laid on by its blend mode.
enum class StrokeMixing : std::uint32_t { None = 0, Paint = 1, PaintWithCoverage = 2 };

// The stroke being painted, drawn over the active layer until it is committed: a
// canvas-sized stroke texture (plain RGBA8 view: straight colour, sRGB bytes, alpha =
// coverage) or the tiles a brush stroke touches (`tiles`, read in its place), the selection
// mask and the 8-bit coverage texture of a mixing stroke (canvas-sized R8 views; none:
// full), and the stroke's settings.
struct LiveStroke {
  ViewRef stroke_view;
  ViewRef selection_mask;
  ViewRef coverage_view;
  bool erases = false;
  bool selection_active = false;
  float brush_opacity = 1.0f;
  bool paints_mask = false;
  BlendMode brush_blend = BlendMode::Normal;
  // Raised while the paint engine writes the stroke's dabs into the layer's own tiles.
  bool dab_application = false;
  StrokeMixing mixing = StrokeMixing::None;
  const StrokeTiles* tiles = nullptr;
};

struct PreviewInputs {
  std::optional<LiveStroke> stroke;
  std::map<std::uint64_t, ViewRef> live_previews;
  std::uint64_t session_texture_counter = 0;
  std::vector<SessionPicture> transform_items;
  std::vector<SessionPicture> liquefy_items;
  std::optional<SessionPicture> mesh_warp;
  bool session_open() const {
    return !transform_items.empty() || !liquefy_items.empty() || mesh_warp.has_value();
  }
};
// Recomposites the given tiles (widened to their neighbours when a filter layer is found)
// with the previews in place; clears no dirty flag. Indexes outside the grid are ignored.
std::expected<void, GpuTileError> composite_canvas_for_screen(Compositor& c,
                                                              const DocumentLayers& doc,
                                                              const CompositeInputs& in,
                                                              std::span<const std::uint64_t> tiles,
                                                              const PreviewInputs& preview);

// The level of the composite's mip chain a view showing `screen_per_canvas` screen pixels per
// canvas pixel (surface width x the canvas placement's half extent / canvas width) reads:
// floor(log2(1 / s)), 0 at 100 % or closer, at most the chain's last level.
std::uint32_t composite_view_level(const Compositor& c, float screen_per_canvas);
// The same for a canvas of this size once its chain is made (a canvas not made yet, or whose
// chain is still being allocated).
std::uint32_t composite_view_level_for(std::uint32_t width, std::uint32_t height, float screen_per_canvas);
// Renders the composite's lower mip levels from the dirty tile runs, down to that level, so
// it and every level above it hold the composited tiles. True when a pass was recorded.
bool update_composite_mips(Compositor& c, gpu::CommandEncoder& encoder, bool enabled,
                           float screen_per_canvas);

// Renders the reduced chain's first level again from the whole close level (its pixels put
// there whole, as a kept frame put back); the levels below follow with the mip passes.
void reduce_whole_close_level(Compositor& c);
// The reduced chain's first level as it stands, copied into a texture of its own (none when
// the canvas has no smaller level), and such a copy put back: the levels below follow with
// the mip passes, as after a reduction. Both are copies, so the picture put back is the one
// the reduction made.
std::shared_ptr<gpu::Texture> copy_first_reduced_level(Compositor& c);
bool put_first_reduced_level(Compositor& c, const std::shared_ptr<gpu::Texture>& level);

// The smallest level of the composite's mip chain still at least `width` x `height` (0 when
// the canvas itself is no larger): a reduced picture of the canvas is read from it.
std::uint32_t composite_level_covering(const Compositor& c, std::uint32_t width, std::uint32_t height);
// Brings the mip chain down to `level` up to date with the composited tiles and reads that
// level back: max(width >> level, 1) x max(height >> level, 1) x 4 bytes, premultiplied like
// the composite. A small picture of a large canvas costs a few 2 x 2 averaging passes on the
// GPU instead of a whole-canvas read-back.
std::expected<std::vector<std::uint8_t>, std::string> read_back_composite_level(Compositor& c, std::uint32_t level);

// Writes the inclusive rectangle of a CPU picture (RGBA8, rows of width x 4 bytes) into level
// `mip_level` of the texture at the same place, through a staging buffer the caller keeps
// between uploads (its capacity is reused).
void upload_canvas_rect(gpu::Queue& queue, const std::shared_ptr<gpu::Texture>& upload_texture,
                        std::span<const std::uint8_t> canvas_rgba, std::uint32_t canvas_width,
                        std::vector<std::uint8_t>& staging, const PixelRect& rect, std::uint32_t mip_level = 0);

// The canvas-sized textures a stroke painted on the CPU (Smudge, Blur) is shown through: the
// stroke texture (RGBA8, straight colour, sRGB bytes) and the one-channel 8-bit coverage
// texture of coverage mode.
struct StrokeTextures {
  std::shared_ptr<gpu::Texture> color, coverage;
  ViewRef color_view, coverage_view;
};
// Writes the inclusive rectangle of the canvas-sized colour buffer (rows of the stroke
// texture's width) into the stroke texture at the same place, straight from the buffer with
// no staging copy, and, when `coverage_bytes` is not empty, those bytes (the rectangle's tight
// rows) into the coverage texture.
void upload_stroke_rect(gpu::Queue& queue, const StrokeTextures& textures, std::span<const std::uint8_t> color,
                        std::span<const std::uint8_t> coverage_bytes, const PixelRect& rect);


// Composites and reads the whole canvas back; none on a tile-store fault or a failed read.
std::optional<std::vector<std::uint8_t>> composite_and_read_back(Compositor& c,
                                                                 const DocumentLayers& doc,
                                                                 const CompositeInputs& in);
// The same, shared, in straight colour (tile_to_straight_rgba8), as its readers take
// it: several readers between two edits cause one read-back.
std::shared_ptr<const std::vector<std::uint8_t>> shared_composite_pixels(Compositor& c,
                                                                         const DocumentLayers& doc,
                                                                         const CompositeInputs& in);

// The composite's full-size pixels, width x height x 4 bytes, from the close level; an error
// when it is not whole.
std::expected<std::vector<std::uint8_t>, std::string> read_back_composite(Compositor& c);
// The full-size pixels of each listed tile (256 x 256 x 4 bytes, rows of 1,024 bytes, clear
// beyond the canvas), as composited now: a tile the close level holds and no change waits for
// is read from it, any other composited again on its own. Dirty tiles are not composited
// first: the caller does that when it wants them current.
std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_composite_tiles(
    Compositor& c, const DocumentLayers& doc, const CompositeInputs& in, std::span<const std::uint64_t> tiles);

// ---- layer scratch rendering, keyed layer targets, onion ghosts

ScratchTarget create_scratch_target(gpu::Device& device, std::uint32_t width, std::uint32_t height);
void fill_scratch_draw_uniforms(Compositor& c);
// True when `count` more canvas-sized targets fit the budget and the memory available now;
// otherwise sets the status message.
bool canvas_target_fits(Compositor& c, std::size_t count);
// False (with the status message set) when a canvas-sized target does not fit the budget.
bool ensure_layer_scratch_target(Compositor& c);
// Clears `target` and draws the layer's tiles into it, through its mask when asked.
std::expected<void, GpuTileError> render_layer_into_target(Compositor& c, const DocumentLayers& doc,
                                                           std::uint64_t layer_id,
                                                           const ViewRef& target, bool apply_mask);
// The same for a bare tile grid (a cel), without mask.
std::expected<void, GpuTileError> render_grid_into_target(Compositor& c, const TileGrid& grid,
                                                          const ViewRef& target);
// Draws the layer scratch target into `destination` through the inverse of `transform`.
void resample_layer(Compositor& c, const ViewRef& destination, const Affine2x3& transform,
                    bool first);

std::expected<void, GpuTileError> refresh_keyed_layer_targets(Compositor& c,
                                                              const DocumentLayers& doc,
                                                              const CompositeInputs& in);
std::expected<void, GpuTileError> build_onion_ghosts(Compositor& c, const DocumentLayers& doc,
                                                     const CompositeInputs& in);
void drop_onion_cache(Compositor& c);
// Empties both bind caches and forgets the on-screen validity key.
void empty_bind_caches(Compositor& c);
// Empties them when slot pages have been let go of since they were filled: their groups hold
// views of those pages, which would keep the pages' storage.
void forget_released_pages(Compositor& c);

// Linear RGBA clear colour of the packed document background.
gpu::Color background_color(std::uint32_t packed);

}  // namespace quoril
