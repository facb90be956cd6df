// Pointer events for driving the canvas input of a headless App, and the frames it takes for
// a stroke's merge to land.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "app/tools/canvas_tool_input.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_tabs.h"
#include "app/panels/workspace_host.h"
#include "document/layer_tree.h"
#include "app/workspace_state.h"

namespace quoril::test {

inline CanvasPointerEvent stroke_pointer(std::uint8_t phase, double x, double y) {
  CanvasPointerEvent e;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.pressure = 1.0f;
  e.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return e;
}

// Runs the canvas's paint updates, as frames would, until `done` (at most kHangLimit).
template <typename F>
bool paint_frames_until(App& app, F done) {
  const auto limit = std::chrono::steady_clock::now() + kHangLimit;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    update_canvas_paint(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// A side x side animation of `frames` frames in a window of 800 x 600 on the headless GPU,
// with the window's canvas input and a drawing layer above the paper made active; false
// without a GPU device (the caller skips).
inline bool open_animation_canvas(App& app, std::uint32_t side, std::uint32_t frames) {
  if (!attach_headless_gpu(app, 800, 600)) return false;
  if (!install_document_in_new_tab(app, make_document(app, side, side, std::nullopt, false))) return false;
  app.canvas = make_canvas_view_input(app);
  DocumentLayers& layers = app.live->content.layers_state;
  select_single_layer(layers, add_raster_layer(layers, layers.layers.size()));
  app.live->content.timeline.frame_count = frames;
  set_windowless_mode(app, DocumentMode::Animation);
  return true;
}

}  // namespace quoril::test
