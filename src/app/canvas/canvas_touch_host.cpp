#include "app/canvas/canvas_touch_host.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/ui_access.h"
#include "canvas/compositor.h"
#include "document/color_sample.h"
#include "tools/pick/touch_hold.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct TouchColorSample {
  LoupeSample loupe;
  EyedropperSource source;
  // The composite around the finger, read again where the finger leaves it.
  std::shared_ptr<KeptPatch> around = std::make_shared<KeptPatch>();
  std::uint64_t generation = 0;  // of the canvas the sample began on
  bool for_stop = false;         // began for an armed gradient stop, which takes one colour
};

struct CanvasTouchState {
  TouchHold hold;
  std::optional<TouchColorSample> sample;
  TouchSampleHooks hooks;
};

namespace {

TouchSampleHooks default_hooks() {
  TouchSampleHooks h;
  h.over_bare_canvas = [](App& app, double x, double y) {
    if (!app.canvas_area || app.file_dialog) return false;
    const auto& a = *app.canvas_area;
    const bool in_area = x >= a[0] && y >= a[1] && x <= a[0] + a[2] && y <= a[1] + a[3];
    return in_area && !ui_host_takes_pointer(app, x, y);
  };
  h.to_canvas = [](App& app, double x, double y) { return app_window_to_canvas(app, x, y); };
  h.capture_source = [](App& app) { return capture_eyedropper_source(app, false); };
  h.composite_region = read_composite_patch;
  h.canvas_generation = pick_canvas_generation;
  return h;
}

CanvasTouchState& touch_state_of(CanvasPart& app) {
  if (!app.canvas_touch) {
    app.canvas_touch = std::make_shared<CanvasTouchState>();
    app.canvas_touch->hooks = default_hooks();
  }
  return *app.canvas_touch;
}

// The canvas pixel under a window point over the bare canvas; none off the canvas.
std::optional<std::array<std::uint32_t, 2>> pixel_under(App& app, CanvasTouchState& st, double x, double y) {
  if (!app.live || !st.hooks.over_bare_canvas(app, x, y)) return std::nullopt;
  const auto at = st.hooks.to_canvas(app, x, y);
  const auto& doc = app.live->content;
  if (!at || !((*at)[0] >= 0.0f && (*at)[1] >= 0.0f && (*at)[0] < float(doc.width) && (*at)[1] < float(doc.height)))
    return std::nullopt;
  return std::array<std::uint32_t, 2>{std::min(std::uint32_t((*at)[0]), doc.width - 1),
                                      std::min(std::uint32_t((*at)[1]), doc.height - 1)};
}

// The loupe at the pixel and the pick from the source; false when the loupe cannot be made.
bool sample_at(App& app, CanvasTouchState& st, TouchColorSample& s, std::array<std::uint32_t, 2> px, double x, double y,
               bool first) {
  const auto& doc = app.live->content;
  const CanvasPatch* patch =
      patch_around(app, *s.around, st.hooks.composite_region,
                   pick_square(doc.width, doc.height, px[0], px[1], kNeighbourhoodRadius), s.generation);
  if (!patch) return false;
  const auto around = sample_pixel_neighbourhood(*patch, doc.width, doc.height, px[0], px[1]);
  if (!around) return false;
  s.loupe.pixels = around->pixels;
  s.loupe.pointer = {static_cast<float>(x), static_cast<float>(y)};
  // The stop takes the first colour; the finger moving on leaves the main colour alone.
  if (!first && s.for_stop) return true;
  if (const auto color = sample_eyedropper_source(app, s.source, {float(px[0]), float(px[1])})) {
    if (!app.canvas_asks.take_gradient_stop_pick(app, *color)) app.main_color = *color;
  }
  return true;
}

// A stroke or a selection drag under way keeps the finger from starting a pick.
bool gesture_in_progress(App& app) {
  if (open_stroke_texture(app)) return true;
  return app.canvas_asks.selection_gesture_busy(app);
}

}  // namespace

TouchSampleHooks& touch_sample_hooks(CanvasPart& app) { return touch_state_of(app).hooks; }

bool start_touch_color_sample(App& app, double x, double y) {
  CanvasTouchState& st = touch_state_of(app);
  st.sample.reset();
  const auto px = pixel_under(app, st, x, y);
  if (!px) return false;
  // A canvas change still waiting to be marked would end the sample at the next frame.
  if (app.canvas_needs_composite && app.gpu && app.gpu->compositor) {
    mark_all_tiles_dirty(*app.gpu->compositor);
    app.canvas_needs_composite = false;
  }
  auto source = st.hooks.capture_source(app);
  if (!source || !source->read || !app.live) return false;
  TouchColorSample s;
  s.source = std::move(*source);
  s.generation = st.hooks.canvas_generation(app);
  s.for_stop = app.canvas_asks.gradient_stop_pick_armed(app);
  if (!sample_at(app, st, s, *px, x, y, true)) return false;
  st.sample = std::move(s);
  request_app_redraw(app);
  return true;
}

bool move_touch_color_sample(App& app, double x, double y) {
  if (!app.canvas_touch || !app.canvas_touch->sample) return false;
  CanvasTouchState& st = *app.canvas_touch;
  const auto px = pixel_under(app, st, x, y);
  if (!px) {
    drop_touch_color_sample(app);  // slid off the canvas
    return true;
  }
  TouchColorSample moved = *st.sample;
  if (!sample_at(app, st, moved, *px, x, y, false)) return false;
  st.sample = std::move(moved);
  return true;
}

std::optional<LoupeSample> copy_touch_sample_loupe(CanvasPart& app) {
  if (!app.canvas_touch || !app.canvas_touch->sample) return std::nullopt;
  return app.canvas_touch->sample->loupe;
}

bool drop_touch_color_sample(CanvasPart& app) {
  if (!app.canvas_touch || !app.canvas_touch->sample) return false;
  app.canvas_touch->sample.reset();
  cancel_gradient_stop_pick(app);
  request_app_redraw(app);
  return true;
}

bool handle_canvas_touch(App& app, const window_event::TouchPoints& touch, double now) {
  CanvasTouchState& st = touch_state_of(app);
  switch (touch_hold_report(st.hold, touch.fingers, touch.cancelled, touch.first, now)) {
    case TouchHoldStep::Move: return move_touch_color_sample(app, st.hold.at[0], st.hold.at[1]);
    case TouchHoldStep::Lift:
      (void)move_touch_color_sample(app, st.hold.at[0], st.hold.at[1]);
      (void)drop_touch_color_sample(app);
      return true;
    case TouchHoldStep::Cancel: return drop_touch_color_sample(app);
    case TouchHoldStep::None: break;
  }
  // A finger waiting for its hold needs a frame when the hold is due.
  return touch_hold_wait(st.hold, now).has_value();
}

void step_canvas_touch(App& app, double now) {
  if (!app.canvas_touch) return;
  CanvasTouchState& st = *app.canvas_touch;
  // The sample shows the canvas as it was: any change of it ends the sample.
  if (st.sample && (app.canvas_needs_composite || st.hooks.canvas_generation(app) != st.sample->generation)) {
    drop_touch_color_sample(app);
    touch_hold_give_up(st.hold);
  }
  if (touch_hold_due(st.hold, now)) {
    if (app.live && !gesture_in_progress(app) && start_touch_color_sample(app, st.hold.at[0], st.hold.at[1])) {
      touch_hold_started(st.hold);
    } else {
      touch_hold_give_up(st.hold);
    }
  } else if (const auto wait = touch_hold_wait(st.hold, now)) {
    if (UiContext* ui = ui_host_context(app))
      ui->repaint().request_after(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*wait)));
  }
}

void draw_touch_loupe_overlay(CanvasPart& app, const UiRect& canvas) {
  const auto loupe = copy_touch_sample_loupe(app);
  if (!loupe) return;
  const ImGuiIO& io = ImGui::GetIO();
  const UiRect screen = UiRect::from_min_size(0.0f, 0.0f, io.DisplaySize.x, io.DisplaySize.y);
  if (const auto at = loupe_layout(canvas, screen, loupe->pointer, 1.0f))
    draw_color_loupe(ImGui::GetWindowDrawList(), *at, loupe->pixels);
}

void cancel_gradient_stop_pick(CanvasPart& app) {
  if (!app.gradient_stop_pick) return;
  app.gradient_stop_pick.reset();
  request_app_redraw(app);
}

}  // namespace quoril
