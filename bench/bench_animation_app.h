// A headless App (the window's canvas and frame back end, on the GPU benches' device) holding
// one animation document in Animation mode: what the benches of playback and of the frame
// step drive, through the actions and the redraws the window runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "app/animation/frame_cache.h"
#include "app/app.h"
#include "app/commands/app_commands.h"
#include "app/live_document.h"
#include "app/animation/timeline_host.h"
#include "app/panels/workspace_host.h"
#include "bench_gpu_app.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "ui/commands/app_action.h"
#include "app/workspace_state.h"

namespace quoril::bench {

struct AnimationApp {
  App app;
  std::unique_ptr<FrameBackend> backend;
  std::uint32_t on_canvas = 0;  // the frame the canvas shows, for benches that follow it
};

// A layer's drawings: each from its first frame on, until the next one.
using LayerCels = std::vector<std::pair<std::uint32_t, TileGrid>>;

// The document of width x height with one layer per entry of `cels` (made by `make_cels` on
// the App's tile store, which it gets), `frames` frames at `fps`, the playback policy set as
// the bar's buttons set it, and the canvas composited whole. None without a GPU device.
template <typename MakeCels>
std::unique_ptr<AnimationApp> animation_app(std::uint32_t width, std::uint32_t height, std::uint32_t frames,
                                            std::uint32_t fps, PlaybackPolicy policy, PlaybackMode mode,
                                            MakeCels&& make_cels) {
  auto p = std::make_unique<AnimationApp>();
  App& app = p->app;
  if (!attach_bench_gpu(app)) return nullptr;
  p->backend = make_gpu_frame_backend(app);
  auto doc = std::make_unique<OpenDocument>();
  doc->content.layers_state = build_new_document(app.store, width, height, std::nullopt);
  doc->content.undo_history = make_empty_undo_history();
  doc->content.width = width;
  doc->content.height = height;
  DocumentLayers& layers = doc->content.layers_state;
  Timeline& t = doc->content.timeline;
  t.frame_count = frames;
  t.frame_rate = fps;
  t.playback_mode = mode;
  t.tiles_per_cel = layers.tile_count;
  const std::vector<LayerCels> cels = make_cels(app.store);
  for (std::size_t l = 0; l < cels.size(); ++l) {
    Layer layer;
    layer.id = 100 + l;
    layer.name = "Layer " + std::to_string(l + 1);
    layer.tiles = TileGrid(layers.tile_count);
    layers.layers.push_back(std::move(layer));
    for (const auto& [from, grid] : cels[l]) insert_new_cel(t, 100 + l, from, grid);
  }
  layers.active_layer = layers.layers.size() - 1;
  load_frame_into_layers(t, layers);
  app.live = std::move(doc);
  set_windowless_mode(app, DocumentMode::Animation);
  // The first action builds the routes.
  run_app_action(app, AppAction{ActionTag::SetPlaybackPolicy,
                                ActionPayload(std::in_place_type<std::uint8_t>, std::uint8_t(policy))});
  reset_canvas(*app.gpu->compositor, width, height);
  mark_all_tiles_dirty(*app.gpu->compositor);
  for (int i = 0; i < 200 && dirty_tile_count(*app.gpu->compositor) > 0; ++i) canvas_frame(app, *p->backend);
  return p;
}

// Frames until the canvas shows the document: nothing left to composite, the GPU done.
inline void settle_canvas(AnimationApp& p) {
  do canvas_frame(p.app, *p.backend);
  while (dirty_tile_count(*p.app.gpu->compositor) > 0 || p.app.canvas_needs_composite);
}

// Frames until the canvas shows the frame a step made current: as settle_canvas, and while
// the step waits for the workers' picture of it, the redraws the timeline asks for (one of
// them puts it on the canvas).
inline void settle_step(AnimationApp& p) {
  settle_canvas(p);
  const auto began = std::chrono::steady_clock::now();
  while (timeline_frame_cache(p.app).awaited && std::chrono::steady_clock::now() - began < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    (void)timeline_repaint_delay(p.app);
    settle_canvas(p);
  }
}

}  // namespace quoril::bench
