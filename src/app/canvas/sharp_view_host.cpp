#include "app/workspace_state.h"
#include "app/canvas/sharp_view_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/dialogs/proofing_host.h"
#include "app/app_gpu.h"
#include "app/live_document.h"
#include "app/canvas/layer_trees_key.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "canvas/cpu/sharp_view.h"
#include "canvas/sharp_view_layer.h"
#include "color/adjustments/compositor_adjustment.h"
#include "document/tile_copy.h"
#include "document/view_transform.h"
#include "platform/gpu/gpu.h"
#include "app/canvas/lifted_screen_picture.h"

namespace quoril {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The view holds still this long before a picture is asked for: a pan or a zoom in progress
// would only start drawings it drops.
constexpr auto kSettle = 60ms;
// Pictures larger than this many pixels a side are not drawn.
constexpr std::uint32_t kMaxSide = 8192;

// Everything a picture depends on: the mapping (screen pixels per canvas pixel and where the
// canvas origin lands), the screen rectangle, the canvas, the layer list and the composite's
// writes, and each drawn layer's artwork and opacity.
struct SharpViewKey {
  std::array<float, 3> mapping{};
  std::array<std::uint32_t, 4> rect{};
  std::array<std::uint32_t, 2> canvas{};
  std::uint64_t identity = 0, revision = 0, writes = 0;
  LayerTreesKey trees;
  std::vector<float> opacities;  // the drawn layers'
  bool operator==(const SharpViewKey&) const = default;
};

struct Outcome {
  std::mutex mutex;
  bool done = false;
  bool failed = false;  // the layers below could not be composited
  std::vector<std::uint8_t> pixels;
};

struct SharpJob {
  SharpViewKey key;
  std::shared_ptr<Outcome> outcome;
  // The layers the worker composites, let go here once it has ended: their tiles give their GPU
  // slots back on the main thread.
  std::shared_ptr<const SharpViewBelow> below;
  std::jthread thread;
  bool finished() {
    std::lock_guard lock(outcome->mutex);
    return outcome->done;
  }
};

}  // namespace

struct SharpViewHost {
  std::optional<SharpViewKey> wanted;
  Clock::time_point wanted_since{};
  std::optional<SharpJob> job;
  std::vector<SharpJob> stopping;  // asked to stop; joined once they end
  std::optional<SharpViewKey> shown_key;
  std::optional<SharpViewKey> refused;  // could not be asked for: not asked again
  std::uint64_t shown_id = 0, next_id = 1;
  std::optional<SharpViewResources> gpu;
  bool gpu_failed = false;
  std::optional<CanvasPictureResources> lifted_gpu;
  bool lifted_gpu_failed = false;
};

namespace {

SharpViewHost& host_of(CanvasPart& app) {
  if (!app.sharp_view) app.sharp_view = std::make_shared<SharpViewHost>();
  return *app.sharp_view;
}

// The key of this frame's view, or none where no picture can show it exactly: no close view,
// a turned or mirrored one, the camera view, the soft proof, Animation mode (keyed opacity and
// onion ghosts are drawn by the compositor alone), a gesture's live preview, or a stack whose
// top is not plain graphic layers.
std::optional<SharpViewKey> frame_key(App& app, const ViewState& placed, bool camera) {
  if (!app.live || !app.gpu || !app.gpu->compositor || camera || soft_proof_on(app) || app_animation_mode(app))
    return std::nullopt;
  if (placed.rotation != 0.0f || placed.flip_horizontal || placed.flip_vertical) return std::nullopt;
  // The composite shows a gesture's preview (held still, it writes nothing new) or has tiles
  // still to composite: a picture of the document would not show what the composite shows.
  const Compositor& c = *app.gpu->compositor;
  if (c.preview_on_screen || dirty_tile_count(c) != 0 || app.canvas_asks.lifted_screen_picture(app))
    return std::nullopt;
  const LoadedDocument& doc = app.live->content;
  if (doc.width == 0 || doc.height == 0) return std::nullopt;
  const Point2 o = canvas_to_view(placed, {0, 0});
  const Point2 far = canvas_to_view(placed, {float(doc.width), float(doc.height)});
  const float s = (far.x - o.x) / float(doc.width);
  if (!(std::isfinite(s) && s > 1.001f && std::isfinite(o.x) && std::isfinite(o.y))) return std::nullopt;
  // Screen pixels whose centres fall on the canvas, inside the window and the canvas area.
  double x0 = std::max(0.0, std::ceil(double(o.x) - 0.5)), y0 = std::max(0.0, std::ceil(double(o.y) - 0.5));
  double x1 = std::min(double(placed.view_width), std::ceil(double(far.x) - 0.5));
  double y1 = std::min(double(placed.view_height), std::ceil(double(far.y) - 0.5));
  if (app.canvas_area) {
    const auto& a = *app.canvas_area;
    x0 = std::max(x0, std::floor(double(a[0])));
    y0 = std::max(y0, std::floor(double(a[1])));
    x1 = std::min(x1, std::ceil(double(a[0] + a[2])));
    y1 = std::min(y1, std::ceil(double(a[1] + a[3])));
  }
  if (x1 <= x0 || y1 <= y0 || x1 - x0 > kMaxSide || y1 - y0 > kMaxSide) return std::nullopt;
  const auto run = sharp_view_run(doc.layers_state);
  if (!run) return std::nullopt;
  SharpViewKey key;
  key.mapping = {s, o.x, o.y};
  key.rect = {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
  key.canvas = {doc.width, doc.height};
  key.identity = doc.layers_state.identity.value();
  key.revision = doc.layers_state.revision;
  key.writes = app.gpu->compositor->composite_writes;
  key.trees.take(doc.layers_state);
  for (std::uint64_t i : run->layers) key.opacities.push_back(doc.layers_state.layers[i].opacity);
  return key;
}

void retire_job(SharpViewHost& h) {
  if (!h.job) return;
  h.job->thread.request_stop();
  h.stopping.push_back(std::move(*h.job));
  h.job.reset();
}

}  // namespace

namespace {

// A stack whose composite of one cell reads other cells: filters read their neighbours.
bool reads_beyond_its_cells(const DocumentLayers& below, const AdjustmentMap& adjustments) {
  if (std::any_of(below.layers.begin(), below.layers.end(), [](const Layer& l) { return l.clone_source.has_value(); }))
    return true;
  return find_filter_layer(below, build_render_order(below), adjustments).found();
}

// Reads back from the GPU the tiles in `cells` whose GPU copy is newer than their blob, so the
// worker can composite from the blobs alone.
std::expected<void, GpuTileError> read_back_cells(const SharpViewBelow& b) {
  const std::uint64_t across = tiles_across_of(b.width);
  std::vector<TileRef> tiles;
  auto take = [&](const TileGrid& grid) {
    for (std::uint64_t row = b.cells[1]; row <= b.cells[3]; ++row)
      for (std::uint64_t col = b.cells[0]; col <= b.cells[2]; ++col)
        if (const std::uint64_t cell = row * across + col; cell < grid.size() && grid[cell]) tiles.push_back(grid[cell]);
  };
  for (const Layer& l : b.layers.layers) {
    if (!l.visible) continue;
    take(l.tiles);
    if (l.mask) take(l.mask->tiles);
    if (l.painted_mask) take(l.painted_mask->tiles);
  }
  for (const auto& [id, mask] : b.layers.folder_masks) take(mask.tiles);
  if (tiles.empty()) return {};
  auto blobs = read_tile_blobs(*tiles.front()->store(), tiles);
  if (!blobs) return std::unexpected(blobs.error());
  return {};
}

ReferenceInputs below_inputs(const SharpViewBelow& b) {
  ReferenceInputs in{&b.layers, b.width, b.height, &b.adjustments, nullptr, 0};
  in.cells = b.cells;
  return in;
}

void land_below(SharpViewRequest& r, const ReferenceInputs& in, std::vector<std::uint8_t> pixels) {
  r.below_rect = reference_composite_rect(in);
  r.below = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
}

}  // namespace

std::optional<SharpViewAsk> ask_sharp_view(const LoadedDocument& doc, const std::array<float, 3>& mapping,
                                           const std::array<std::uint32_t, 4>& rect, SharpBelowOn where) {
  const auto run = sharp_view_run(doc.layers_state);
  if (!run) return std::nullopt;
  SharpViewAsk ask;
  SharpViewRequest& r = ask.request;
  r.width = rect[2];
  r.height = rect[3];
  const double s = mapping[0];
  r.scale = {s, double(mapping[1]) - double(rect[0]), double(mapping[2]) - double(rect[1])};
  r.smooth = s < 2.0;  // the view's close-up sampling starts at 200 %
  for (std::uint64_t i : run->layers) {
    const Layer& layer = doc.layers_state.layers[i];
    r.layers.push_back({layer.graphic, layer.opacity});
  }
  r.symbols.assign(doc.layers_state.symbols.begin(), doc.layers_state.symbols.end());
  r.mixing = doc.layers_state.color_mixing;
  if (!run->shows_below) return ask;
  // The canvas pixels under the picture, one more each way for the filtered sampling.
  auto canvas_at = [&](double screen, double origin) { return std::floor((screen - origin) / s); };
  const double cx0 = std::max(0.0, canvas_at(double(rect[0]), mapping[1]) - 1);
  const double cy0 = std::max(0.0, canvas_at(double(rect[1]), mapping[2]) - 1);
  const double cx1 = std::min(double(doc.width - 1), canvas_at(double(rect[0] + rect[2]), mapping[1]) + 1);
  const double cy1 = std::min(double(doc.height - 1), canvas_at(double(rect[1] + rect[3]), mapping[2]) + 1);
  if (cx1 < cx0 || cy1 < cy0) return ask;
  auto below = std::make_shared<SharpViewBelow>();
  below->layers = doc.layers_state;
  for (std::size_t i = run->first(); i < below->layers.layers.size(); ++i) below->layers.layers[i].visible = false;
  const bool adjusted = std::any_of(below->layers.layers.begin(), below->layers.layers.end(),
                                    [](const Layer& l) { return l.adjustment != nullptr; });
  if (adjusted) below->adjustments = adjustment_map_of(below->layers);
  below->width = doc.width;
  below->height = doc.height;
  below->cells = {std::uint64_t(cx0) / 256, std::uint64_t(cy0) / 256, std::uint64_t(cx1) / 256, std::uint64_t(cy1) / 256};
  if (where == SharpBelowOn::worker && !reads_beyond_its_cells(below->layers, below->adjustments)) {
    if (!read_back_cells(*below)) return std::nullopt;
    ask.below = std::move(below);
    return ask;
  }
  const ReferenceInputs in = below_inputs(*below);
  auto pixels = reference_composite(in);
  if (!pixels) return std::nullopt;
  land_below(r, in, std::move(*pixels));
  return ask;
}

bool finish_sharp_view_ask(SharpViewAsk& ask, std::stop_token stop) {
  if (!ask.below) return true;
  ReferenceInputs in = below_inputs(*ask.below);
  in.stop = stop;
  in.read_back = false;
  auto pixels = reference_composite(in);
  if (!pixels || stop.stop_requested()) return false;
  land_below(ask.request, in, std::move(*pixels));
  ask.below.reset();
  return true;
}

SharpViewFrame sharp_view_frame(App& app, const ViewState& placed, bool camera) {
  SharpViewHost& h = host_of(app);
  std::optional<SharpViewKey> key = frame_key(app, placed, camera);
  if (!key) {
    h.wanted.reset();
    h.shown_key.reset();
    retire_job(h);
    return {};
  }
  if (h.shown_key && *h.shown_key == *key && h.gpu && h.gpu->group) {
    SharpViewFrame f;
    f.shown = h.shown_id;
    f.vertices = sharp_view_vertices(placed, key->rect);
    return f;
  }
  h.shown_key.reset();  // never a picture of another view or of older content
  if (h.refused && *h.refused == *key) return {};
  if (!h.wanted || *h.wanted != *key) {
    h.wanted = std::move(key);
    h.wanted_since = Clock::now();
  }
  return {};
}

void draw_sharp_view_frame(CanvasPart& app, gpu::RenderPass& pass, const SharpViewFrame& frame) {
  if (frame.shown == 0 || !app.sharp_view || !app.sharp_view->gpu || !app.gpu) return;
  draw_sharp_view(*app.device, pass, *app.sharp_view->gpu, frame.vertices, app.gpu->quad_indices);
}

namespace {

// The window pixels whose centres a canvas rectangle covers, within `within` (x, y, width,
// height); none when it covers none.
std::optional<std::array<std::uint32_t, 4>> window_rect_of(const ViewState& placed, const std::array<float, 4>& r,
                                                          const std::array<std::uint32_t, 4>& within) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [x, y] : {std::pair{r[0], r[1]}, std::pair{r[2], r[1]}, std::pair{r[2], r[3]}, std::pair{r[0], r[3]}}) {
    const Point2 at = canvas_to_view(placed, {x, y});
    x0 = std::min(x0, at.x), y0 = std::min(y0, at.y), x1 = std::max(x1, at.x), y1 = std::max(y1, at.y);
  }
  const auto held = [](float v, std::uint32_t lo, std::uint32_t hi) {
    const float rounded = std::round(v);
    if (!(rounded > float(lo))) return lo;  // NaN too
    return rounded >= float(hi) ? hi : std::uint32_t(rounded);
  };
  const std::uint32_t l = held(x0, within[0], within[0] + within[2]), t = held(y0, within[1], within[1] + within[3]);
  const std::uint32_t rr = held(x1, within[0], within[0] + within[2]), b = held(y1, within[1], within[1] + within[3]);
  if (rr <= l || b <= t) return std::nullopt;
  return std::array<std::uint32_t, 4>{l, t, rr - l, b - t};
}

}  // namespace

std::optional<LiftedPictureFrame> lifted_picture_frame(App& app, const ViewState& placed,
                                                       const std::optional<std::array<std::uint32_t, 4>>& canvas_scissor) {
  const auto picture = app.canvas_asks.lifted_screen_picture(app);
  if (!picture || !app.gpu || !app.device) return std::nullopt;
  SharpViewHost& h = host_of(app);
  if (!h.lifted_gpu && !h.lifted_gpu_failed) {
    auto built = build_canvas_picture_pipeline(*app.device, app.gpu->surface.configuration.format);
    if (built)
      h.lifted_gpu = std::move(*built);
    else
      h.lifted_gpu_failed = true;
  }
  if (!h.lifted_gpu) return std::nullopt;
  LiftedPictureFrame frame;
  frame.vertices = canvas_picture_vertices(placed, picture->area, picture->texels);
  frame.clipped = !picture->clips.empty();
  const std::array<std::uint32_t, 4> within =
      canvas_scissor.value_or(std::array<std::uint32_t, 4>{0, 0, placed.view_width, placed.view_height});
  for (const std::array<float, 4>& clip : picture->clips)
    if (const auto r = window_rect_of(placed, clip, within)) frame.scissors.push_back(*r);
  return frame;
}

void draw_lifted_picture_frame(App& app, gpu::RenderPass& pass, const LiftedPictureFrame& frame,
                               const std::optional<std::array<std::uint32_t, 4>>& canvas_scissor) {
  const auto picture = app.canvas_asks.lifted_screen_picture(app);
  if (!picture || !app.sharp_view || !app.sharp_view->lifted_gpu || !app.gpu) return;
  if (!frame.clipped) {
    draw_canvas_picture(*app.device, pass, *app.sharp_view->lifted_gpu, picture->view, frame.vertices, app.gpu->quad_indices);
    return;
  }
  for (const auto& r : frame.scissors) {
    pass.set_scissor_rect(r[0], r[1], r[2], r[3]);
    draw_canvas_picture(*app.device, pass, *app.sharp_view->lifted_gpu, picture->view, frame.vertices, app.gpu->quad_indices);
  }
  const auto& config = app.gpu->surface.configuration;
  const std::array<std::uint32_t, 4> whole =
      canvas_scissor.value_or(std::array<std::uint32_t, 4>{0, 0, config.width, config.height});
  pass.set_scissor_rect(whole[0], whole[1], whole[2], whole[3]);
}

bool sharp_view_pending(const CanvasPart& app) {
  const SharpViewHost* h = app.sharp_view.get();
  return h && ((h->wanted && !h->shown_key) || h->job || !h->stopping.empty());
}

bool poll_sharp_view(CanvasPart& app) {
  if (!app.sharp_view) return false;
  SharpViewHost& h = *app.sharp_view;
  std::erase_if(h.stopping, [](SharpJob& j) { return j.finished(); });  // joins them
  if (h.job && (!h.wanted || h.job->key != *h.wanted)) retire_job(h);
  bool landed = false;
  if (h.job && h.job->finished()) {
    SharpJob job = std::move(*h.job);
    h.job.reset();
    job.thread.join();
    std::vector<std::uint8_t> pixels = std::move(job.outcome->pixels);
    // Not asked again for the same view of the same content (the magnified composite stays).
    if (job.outcome->failed && h.wanted && *h.wanted == job.key) {
      h.refused = job.key;
      h.wanted.reset();
    }
    if (!pixels.empty() && app.gpu && app.device && !h.gpu_failed) {
      if (!h.gpu) {
        // The backdrop behind the canvas, as the screen pass clears to it.
        auto built = build_sharp_view_pipeline(*app.device, app.gpu->surface.configuration.format, kCanvasBackdrop);
        if (built)
          h.gpu = std::move(*built);
        else
          h.gpu_failed = true;  // the magnified composite stays
      }
      if (h.gpu) {
        upload_sharp_view(*app.device, *h.gpu, app.gpu->lookup, job.key.rect[2], job.key.rect[3], pixels);
        h.shown_key = job.key;
        h.shown_id = h.next_id++;
        landed = true;
      }
    }
  }
  if (!h.job && h.wanted && !(h.shown_key && *h.shown_key == *h.wanted) && Clock::now() - h.wanted_since >= kSettle &&
      h.stopping.size() < 2 && app.live) {
    auto request = ask_sharp_view(app.live->content, h.wanted->mapping, h.wanted->rect);
    if (!request) {
      h.refused = std::move(h.wanted);  // the magnified composite stays
      h.wanted.reset();
      return landed;
    }
    auto outcome = std::make_shared<Outcome>();
    auto below = request->below;
    h.job = SharpJob{*h.wanted, outcome, std::move(below),
                     std::jthread([outcome, ask = std::move(*request)](std::stop_token stop) mutable {
                       std::vector<std::uint8_t> pixels;
                       const bool composited = finish_sharp_view_ask(ask, stop);
                       if (composited) pixels = render_sharp_view(ask.request, stop);
                       std::lock_guard lock(outcome->mutex);
                       outcome->pixels = std::move(pixels);
                       outcome->failed = !composited && !stop.stop_requested();
                       outcome->done = true;
                     })};
  }
  return landed;
}

void drop_sharp_view(CanvasPart& app) {
  if (!app.sharp_view) return;
  SharpViewHost& h = *app.sharp_view;
  retire_job(h);
  h.stopping.clear();  // each joins its worker
  h.gpu.reset();
  h.lifted_gpu.reset();
  h.shown_key.reset();
  h.wanted.reset();
}

}  // namespace quoril
