// Changing the document's canvas: Canvas Size with an anchor, the orientation commands,
// Image Size (resampling) and the resolution alone.
//
// A resize either completes as a whole and leaves one undo entry holding the whole old state
// (layers with their masks, folder masks, selection channels, timeline, size, resolution),
// or refuses with a notice and changes nothing: every check runs and every new piece is
// built beside the old one before anything is swapped in. New content is staged as packed
// tile blobs, so one old and one new canvas buffer exist at a time; the staged bytes count
// against a working-memory limit of 4 GiB, which is also the cap on growing the canvas.
//
// Pieces that belong to other subsystems (vector records, live effects, fills, placed
// images, colour hints, artboards, drawing aids, the timeline, the GPU canvas) are mapped or
// reset through `CanvasResizeHooks`; an unset hook copies the record unchanged or does
// nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/pixel_resize.h"
#include "document/aids_undo.h"
#include "document_commands/layer_commands.h"
#include "edit/selection_channels.h"  // the channel count limit, shared with the channel loader

namespace quoril {

struct Timeline;
struct TabViewState;
struct VStrokeSet;

// The canvas size and resolution of a document.
struct DocumentCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float dpi = 72.0f;
  friend bool operator==(const DocumentCanvas&, const DocumentCanvas&) = default;
};

inline constexpr std::uint64_t kResizeWorkingMemoryLimit = 4294967296;  // 4 GiB
inline constexpr std::uint64_t kMaxChannelPixels = 268435456;
inline constexpr std::uint64_t kMaxChannelBytesTotal = 2147483648;

struct CanvasResizeHooks {
  // Each mapped artboard lies inside the new canvas and is at least 1 pixel wide and high.
  std::function<bool(const CanvasMap&, std::uint32_t width, std::uint32_t height)> artboards_fit;
  // Ends strokes, places text, commits every open tool session.
  std::function<void()> settle_pending_work;
  std::function<bool(std::uint32_t width, std::uint32_t height)> live_effects_fit;
  // Maps the records of other subsystems (graphic, vector mask, live effects, fill, placed
  // image, colour hints, vector strokes) from the old layer into the new one.
  std::function<void(const Layer& old_layer, Layer& new_layer, const CanvasMap&, DocumentCanvas now)>
      map_layer_records;
  std::function<std::expected<SharedRecord<Timeline>, GpuTileError>(const CanvasMap&, DocumentCanvas old_canvas,
                                                                    DocumentCanvas new_canvas)>
      rebuild_timeline;
  std::function<void(DocumentCanvas)> reset_canvas_for_document;
  std::function<SharedRecord<TabViewState>()> capture_tab_view_state;
  // Maps the drawing aids; returns the record that puts them back, kept with the undo step.
  std::function<std::optional<AidsUndo>(const CanvasMap&)> transform_canvas_aids;
  // Moves the recorded brush strokes with the canvas (their brushes scaled too when the content
  // is resized); returns the strokes as they were, kept with the undo step, or none without any.
  std::function<std::shared_ptr<const std::vector<VStrokeSet>>(const CanvasMap&, bool content_scaled)>
      transform_recorded_strokes;
  // Fills rendered again, clones and colour layers queued, every layer marked changed.
  std::function<void()> refresh_after_resize;
  std::function<bool()> book_open;
};

// A resize whose pixel work runs on a worker thread. Its checks and a snapshot of every
// layer's tiles are taken on the main thread when it starts; `stage_canvas_resize` maps the
// pixels (any thread, with progress and a cancel flag); `finish_canvas_resize` installs the
// result as one undo step on the main thread. Until then nothing of the document has changed,
// so dropping the job is a Cancel that leaves it exactly as it was.
struct CanvasResizeJob;

struct CanvasResizeContext {
  LayerCommandContext& cmd;
  DocumentCanvas& canvas;
  SharedRecord<Timeline>& timeline;
  const CanvasResizeHooks& hooks;
  // Set: a resize that passes its checks is handed over here, unstaged, for a worker, and the
  // command answers true; the document is unchanged. Unset: the resize runs to its end at once.
  std::shared_ptr<CanvasResizeJob>* deferred = nullptr;
  // The most bytes the resize may hold at once: the canvas buffers and the new tiles.
  std::uint64_t working_limit = kResizeWorkingMemoryLimit;
};

// The pixel work; returns at once with the job marked cancelled when `cancel_canvas_resize`
// was called. Runs once per job.
void stage_canvas_resize(CanvasResizeJob& job);
// Asks a staging to stop (any thread).
void cancel_canvas_resize(CanvasResizeJob& job);
// 0..1 of the staging done so far (any thread).
float canvas_resize_progress(const CanvasResizeJob& job);
// True when the job maps content to a new scale (Image Size), false for a crop, pad or turn.
bool canvas_resize_resamples(const CanvasResizeJob& job);
// Installs a staged job as one undo step; false (and nothing changed) when it was cancelled,
// refused for its memory (a notice says so), or the document changed since it began.
bool finish_canvas_resize(CanvasResizeContext& ctx, CanvasResizeJob& job);

// True when the resize was carried out.
bool resize_canvas(CanvasResizeContext& ctx, DocumentCanvas target, const CanvasMap& map);
// Canvas Size: the anchor components are clamped to 0..1 (NaN gives offset 0).
bool resize_canvas_anchored(CanvasResizeContext& ctx, DocumentCanvas target, float anchor_x, float anchor_y);
// 0 rotate 90 clockwise, 1 counter-clockwise, 2 rotate 180, 3 flip horizontally, 4 vertically.
bool reorient_canvas(CanvasResizeContext& ctx, std::uint8_t type);
// Image Size: every layer, mask and channel resampled to the new size.
bool resample_canvas(CanvasResizeContext& ctx, DocumentCanvas target);
// Only the resolution, undoable; with coalesce a run of changes leaves one entry.
void set_document_dpi(CanvasResizeContext& ctx, bool coalesce, float dpi);

// round(clamp(anchor, 0, 1) * (new - old)), halves away from zero; NaN gives 0.
std::int64_t anchor_offset(float anchor, std::uint32_t old_len, std::uint32_t new_len);
// A comic panel following the canvas: an unrotated one by its corners (it stays unrotated), a
// turned one by its centre, its sides and its angle.
Panel map_panel(const Panel& panel, const CanvasMap& map);
// A clone offset carried through the map's linear part, clamped to +-16384.
CloneLink map_clone_offset(const CloneLink& link, const CanvasMap& map);

}  // namespace quoril
