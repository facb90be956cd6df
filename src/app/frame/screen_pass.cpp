#include "app/tools/canvas_tool_input.h"
#include "app/frame/screen_pass.h"
#include "app/live_document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/animation/frame_cache.h"
#include "app/app.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/sharp_view_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/effects/effects_host.h"
#include "app/effects/linked_layers_host.h"
#include "animation/camera_framing.h"
#include "app/animation/timeline_host.h"
#include "app/animation/timelapse_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/ui_access.h"
#include "canvas/coarse_composite.h"
#include "tiles/tile_store.h"
#include "color/adjustments/compositor_adjustment.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"
#include "ui/gui/draw_damage.h"

namespace quoril {

namespace {

// The canvas area (window pixels: x, y, width, height) rounded inward to whole pixels and
// held to the surface; none without an area, an empty rectangle when nothing of it is left.
std::optional<std::array<std::uint32_t, 4>> canvas_scissor(const std::optional<std::array<float, 4>>& area,
                                                           std::uint32_t width, std::uint32_t height) {
  if (!area) return std::nullopt;
  const auto& a = *area;
  const auto held = [](float v, std::uint32_t limit) {
    if (!(v > 0.0f)) return 0u;  // NaN too
    return v >= float(limit) ? limit : std::uint32_t(v);
  };
  const std::uint32_t x0 = held(std::ceil(a[0]), width), y0 = held(std::ceil(a[1]), height);
  const std::uint32_t x1 = held(std::floor(a[0] + a[2]), width), y1 = held(std::floor(a[1] + a[3]), height);
  return std::array<std::uint32_t, 4>{x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// The part of `box` inside `area` (both x, y, width, height); none when they do not meet.
std::optional<std::array<std::uint32_t, 4>> box_within(const std::array<std::uint32_t, 4>& box,
                                                       const std::array<std::uint32_t, 4>& area) {
  const std::uint64_t x0 = std::max(box[0], area[0]), y0 = std::max(box[1], area[1]);
  const std::uint64_t x1 = std::min(std::uint64_t{box[0]} + box[2], std::uint64_t{area[0]} + area[2]);
  const std::uint64_t y1 = std::min(std::uint64_t{box[1]} + box[3], std::uint64_t{area[1]} + area[3]);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return std::array<std::uint32_t, 4>{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

// The pixels the canvas quad (its corners in NDC, as canvas_view_quad_vertices gives them)
// covers in a frame of `size`, a pixel more all round.
std::array<std::uint32_t, 4> quad_box(const std::array<float, 16>& vertices, const std::array<std::uint32_t, 2>& size) {
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (std::size_t i = 0; i < 4; ++i) {
    const float x = (vertices[i * 4] + 1.0f) * 0.5f * float(size[0]);
    const float y = (1.0f - vertices[i * 4 + 1]) * 0.5f * float(size[1]);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const auto held = [](float v, std::uint32_t limit) {
    if (!(v > 0.0f)) return 0u;  // NaN too
    return v >= float(limit) ? limit : std::uint32_t(v);
  };
  const std::uint32_t ax = held(std::floor(x0) - 1, size[0]), ay = held(std::floor(y0) - 1, size[1]);
  const std::uint32_t bx = held(std::ceil(x1) + 1, size[0]), by = held(std::ceil(y1) + 1, size[1]);
  return {ax, ay, bx > ax ? bx - ax : 0, by > ay ? by - ay : 0};
}

// What a canvas quad draws besides the canvas's pixels, as one number: its place, the frame's
// size and the canvas area, the page under it, the bind group (the filter) and the level read.
std::uint64_t canvas_look(const std::array<float, 16>& vertices, const std::array<std::uint32_t, 2>& size,
                          const std::array<std::uint32_t, 4>& scissor, std::uint32_t page, std::uint64_t group,
                          std::uint32_t level) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](const void* data, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  mix(vertices.data(), sizeof(vertices));
  mix(size.data(), sizeof(size));
  mix(scissor.data(), sizeof(scissor));
  mix(&page, sizeof(page));
  mix(&group, sizeof(group));
  mix(&level, sizeof(level));
  return h | 1;  // never 0, a picture's look before it has one
}

// The longest a frame's composite of dirty tiles runs: the present of a large canvas takes
// 25 to 45 ms more on a software renderer, the interface a few, and the frame stays under a
// tenth of a second.
constexpr double kFrameCompositeMs = 35.0;
// The longest a frame's composite runs while the canvas fills in and no input comes: its
// present is then paid once for twice as many tiles, and input that comes cuts it short.
constexpr double kIdleFrameCompositeMs = 70.0;

// The canvas tiles under the canvas area as the frame shows them (`bound`: once the view
// samples this canvas's composite).
std::optional<std::array<std::uint32_t, 4>> tiles_in_view(AnimationPart& app, bool bound = true) {
  if (!app.live || !app.gpu || (bound && !canvas_view_bound(app))) return std::nullopt;
  const auto& config = app.gpu->surface.configuration;
  ViewState placed = canvas_view_transform(config.width, config.height, app.live->content.width,
                                           app.live->content.height, app.live->view, app.canvas_area);
  if (const auto camera = canvas_camera_view(app)) placed = view_through_camera(placed, *camera);
  const std::array<float, 4> area =
      app.canvas_area ? *app.canvas_area : std::array<float, 4>{0, 0, float(config.width), float(config.height)};
  return tiles_under_view(placed, area);
}

// The most tiles under the view for which a newly made canvas waits to show whole: what one
// frame drew whole before frames were cut by time (a canvas of 2048 x 2048 fitted). A larger
// one (4096 pixels fitted is 256 tiles, seconds on a software renderer; 16384 pixels, tens of
// seconds) fills in before the user's eyes, the view's tiles first, beside its progress line,
// rather than leave the canvas area empty so long.
constexpr std::uint64_t kWholeFirstLookTiles = 64;

float shown_scale_of(AnimationPart& app);

// The live canvas placed in the window as this frame shows it: the camera view moves only the
// quad, the composite under it is the same picture.
ViewState placed_canvas(App& app) {
  const auto& config = app.gpu->surface.configuration;
  ViewState placed = canvas_view_transform(config.width, config.height, app.live->content.width,
                                           app.live->content.height, app.live->view, app.canvas_area);
  if (const auto camera = canvas_camera_view(app)) placed = view_through_camera(placed, *camera);
  return placed;
}

// The page colour word, bit 0 set when there is a page; without one, bit 1 asks for the
// transparency checkerboard under the composite, and bit 2 for the page's edge alone; bit 3
// when the document mixes on its stored values, as the page under it must too.
std::uint32_t canvas_page_word(const App& app) {
  std::uint32_t page = app.live->content.layers_state.page_color;
  if ((page & 1) == 0) page = app.settings.transparency_checker.value_or(false) ? 2 : 4;
  if (app.live->content.layers_state.color_mixing == ColorMixing::StoredValues) page |= 8;
  return page;
}

// A canvas newly made (a document opened, created or switched to, a new size) shows once the
// tiles its view shows have each been drawn: until then the canvas area keeps the backdrop,
// as while its texture is made, and the first look at it is the whole picture, not the tiles
// a slow renderer drew in the first frame's time. Later frames show their tiles as they come.
// `picture_held`: the canvas area still shows the same document's picture from before it
// changed size, so a larger canvas too waits until its view shows a look or its drawn tiles
// everywhere; an undrawn field there would only be a flash of grey between the two pictures.
bool canvas_ready_to_show(AnimationPart& app, bool picture_held) {
  Compositor& c = *app.gpu->compositor;
  if (c.shown_once) return true;
  // A larger one waits for its first look while that is being made (tens of milliseconds for
  // its sampled look), not shown as its undrawn field meanwhile.
  if (first_look_pending(c)) return false;
  const auto range = tiles_in_view(app);
  const std::uint64_t under_view =
      range ? std::uint64_t((*range)[2] - (*range)[0] + 1) * ((*range)[3] - (*range)[1] + 1) : 0;
  if ((under_view <= kWholeFirstLookTiles || picture_held) && !tiles_drawn_once(c, range) &&
      !(picture_held && first_look_shown_at(c, composite_view_level(c, shown_scale_of(app)))))
    return false;
  c.shown_once = true;
  return true;
}

// Screen pixels per canvas pixel at zoom 1.
float fitted_scale(const CanvasPart& app) {
  const auto& config = app.gpu->surface.configuration;
  const auto layout = fit_document_canvas(config.width, config.height, app.live->content.width,
                                          app.live->content.height, app.canvas_area);
  const float canvas_width = static_cast<float>(app.live->content.width == 0 ? 1 : app.live->content.width);
  return layout.placement[2] * static_cast<float>(config.width) / canvas_width;
}

// Screen pixels per canvas pixel as the frame shows the canvas.
float shown_scale_of(AnimationPart& app) {
  const auto camera = canvas_camera_view(app);
  return app.live->view.zoom * fitted_scale(app) * (camera ? camera->zoom : 1.0f);
}

// The close level follows what the view reads: the tiles around the view while it reads full
// size, nothing while it reads a smaller level, the whole canvas while an animation's kept
// frames or a full-size time-lapse read it whole.
void follow_view_with_close_level(App& app) {
  Compositor& c = *app.gpu->compositor;
  if (!c.close_follows_view || !c.reduced) return;
  if (frame_cache_wants_whole_canvas(app) || timelapse_reads_full_size(app)) {
    make_close_level_whole(c);
  } else if (composite_view_level(c, shown_scale_of(app)) == 0) {
    place_close_level(c, tiles_in_view(app, false));
  } else {
    drop_close_level(c);
  }
  refresh_held_map(c);
  if (!canvas_view_bound(app)) (void)bind_canvas_view(app);
}

class GpuFrameBackend final : public FrameBackend {
 public:
  explicit GpuFrameBackend(App& app) : app_(app) {}

  bool tile_store_faulted() override {
    return app_.store && recorded_tile_fault(*app_.store).has_value();
  }

  bool has_surface() override { return app_.gpu && app_.gpu->surface.surface != nullptr; }

  std::optional<std::uint8_t> recreate_surface() override {
    // The main window's surface is made with the window; nothing can make it again here.
    return kFrameRetry;
  }

  bool composite_canvas(App& app) override {
    if (!app.live) return true;
    if (!step_awaited_canvas(app)) return true;  // nothing to composite into yet
    Compositor& c = *app.gpu->compositor;
    refresh_layer_effects(app);  // generated effect layers catch up with their owners first
    settle_frame_before_composite(app);  // no tile of a frame goes over an earlier one
    if (app.canvas_needs_composite) {
      mark_all_tiles_dirty(c);
      app.canvas_needs_composite = false;
    }
    update_canvas_paint(app);  // finished strokes land in the layer before compositing
    resolve_app_linked_layers(app, true);  // clone and colour layers catch up with their sources
    follow_view_with_close_level(app);
    CompositeInputs inputs;
    inputs.adjustments = &adjustments_of(app.live->content.layers_state);
    inputs.animation = timeline_composite_inputs(app);  // onion skin and keyed opacity
    inputs.tile_budget = frame_tile_budget(app);
    // A frame's tiles are drawn within the composite's slice of the frame, the renderer's own
    // work counted, the ones the view shows first.
    inputs.time_budget_ms = kFrameCompositeMs;
    inputs.first_tiles = tiles_in_view(app);
    inputs.view_level = composite_view_level(c, shown_scale_of(app));
    inputs.fill_waits = ui_host_answering_input(app);
    inputs.press_waiting = app.press_waiting;
    if (!inputs.fill_waits)
      if (const auto idle = idle_frame_tile_budget(app, inputs.tile_budget, kFrameCompositeMs, kIdleFrameCompositeMs)) {
        inputs.tile_budget = *idle;
        inputs.idle_time_budget_ms = kIdleFrameCompositeMs;
        inputs.input_waiting = app.input_waiting;
      }
    const std::uint64_t dirty_before = tiles_awaiting_composite(c);
    const auto started = std::chrono::steady_clock::now();
    // The tiles a held move's picture waits for go first.
    if (!composite_held_move_first(app, inputs)) return false;
    // Tiles past the frame's budget wait for the next frames, which the step asks for; tiles
    // standing aside for a coarse picture wait for its job to wake the loop.
    const auto now = std::chrono::steady_clock::now();
    step_canvas_preparation(app, dirty_before, tiles_awaiting_composite(c),
                            std::chrono::duration<double, std::milli>(now - started).count(), now,
                            c.coarse_wait_ends);
    // Taken before the live stroke goes over the composite: the picture shows the document.
    take_home_pictures_from_screen(app, inputs.animation && inputs.animation->onion.enabled);
    if (!composite_live_stroke(app, inputs)) return false;
    cache_composited_frame(app);  // "Every frame" playback keeps what it has shown
    // The composite holds the picture: tiles no composite read in this frame or the last give
    // their slots back, so the slot pages hold what the canvas is drawing now, not a second
    // copy of every tile ever drawn.
    if (app.store) release_idle_tile_slots(*app.store);
    refresh_held_map(c);  // the tiles just composited show at full size
    return true;
  }

  std::uint8_t acquire_frame() override {
    AppGpu& g = *app_.gpu;
    frame_ = g.surface.surface->get_current_texture();
    switch (frame_.status) {
      case gpu::SurfaceStatus::Success:
      case gpu::SurfaceStatus::Suboptimal: return kFramePresented;
      case gpu::SurfaceStatus::Timeout: return kFrameTimedOut;
      case gpu::SurfaceStatus::Occluded: return kFrameNotShown;
      case gpu::SurfaceStatus::Outdated:
      case gpu::SurfaceStatus::Lost:
        reconfigure_surface(g.surface);
        return kFrameRetry;
      case gpu::SurfaceStatus::Validation:
        report_surface_acquisition_validation(g.surface.fault_sink, "main");
        return kFrameGpuFault;
    }
    return kFrameRetry;
  }

  void render_and_present(App& app) override {
    AppGpu& g = *app.gpu;
    gpu::Device& device = *app.device;
    const auto& config = g.surface.configuration;
    // What this frame draws: the canvas quad's corners, its bind group and page colour, and the
    // interface's draw lists.
    FrameKey key;
    key.frame_view = frame_.view ? frame_.view->id() : 0;
    key.size = {config.width, config.height};
    const std::shared_ptr<gpu::BindGroup>* canvas_group = nullptr;
    SharpViewFrame sharp;
    std::optional<LiftedPictureFrame> lifted;
    // The same document's canvas area as last drawn, before its canvas changed size: shown in
    // place of the backdrop until the new size shows whole (within kHeldCanvasLimit).
    const auto now = std::chrono::steady_clock::now();
    const HeldOwner owner = held_owner(app);
    if (owner != held_.owner) follow_held_owner(app, owner);
    const auto area = canvas_scissor(app.canvas_area, config.width, config.height);
    if (held_.shown_since && now - *held_.shown_since >= kHeldCanvasLimit) held_.whole = false;  // until drawn again
    const bool held_fits = app.live && held_.picture && held_.whole && held_.owner == owner && area &&
                           *area == held_.box && held_.size == key.size && (!held_.returned || held_shows_now(app));
    if (app.live && canvas_view_bound(app) && canvas_ready_to_show(app, held_fits)) {
      const auto camera = canvas_camera_view(app);
      const ViewState placed = placed_canvas(app);
      key.vertices = canvas_view_quad_vertices(placed);
      key.page = canvas_page_word(app);
      const float shown_scale = shown_scale_of(app);
      canvas_group = &canvas_view_group(g.view->view, shown_scale);
      // A zoomed-out view reads a smaller level of the composite, brought up to date with the
      // tiles composited since it was last shown.
      Compositor& c = *g.compositor;
      if (!c.awaited_composite) {
        gpu::CommandEncoder mips = device.create_command_encoder();
        if (update_composite_mips(c, mips, true, shown_scale)) device.queue().submit(mips.finish());
        write_view_level(device, g.lookup, composite_view_level(c, shown_scale));
      }
      key.canvas_group = *canvas_group ? (*canvas_group)->id() : 0;
      key.scissor = canvas_scissor(app.canvas_area, config.width, config.height);
      // Zoomed in, graphic layers drawn at the screen's resolution over their magnified pixels.
      sharp = sharp_view_frame(app, placed, camera.has_value());
      key.sharp = sharp.shown;
      // An object lifted out of the top layer is laid over the canvas here, not into its tiles.
      lifted = lifted_picture_frame(app, placed, key.scissor);
      key.lifted = lifted;
    }
    // A canvas whose composite is still being made shows its offered first look meanwhile, drawn
    // through the view as that level will be: its first frame shows the canvas, not the backdrop.
    if (!canvas_group && app.live && canvas_awaits_texture(app))
      if (const auto* group = awaited_picture_group(app)) {
        key.vertices = canvas_view_quad_vertices(placed_canvas(app));
        key.page = canvas_page_word(app);
        canvas_group = group;
        key.canvas_group = (*group)->id();
        key.scissor = canvas_scissor(app.canvas_area, config.width, config.height);
        write_view_level(device, g.lookup, awaited_.level);
      }
    if (!canvas_awaits_texture(app)) awaited_ = {};
    const bool show_held = !canvas_group && held_fits;
    if (show_held) {
      held_.shown_since = held_.shown_since.value_or(now);
      key.held = held_.id;
    } else {
      held_.shown_since.reset();
    }
    key.ui = app.ui_hooks.ui_draw_key ? app.ui_hooks.ui_draw_key(app)
                                      : (app.ui_hooks.paint_ui ? std::nullopt : std::optional<std::uint64_t>(0));
    // The same drawing over the same textures gives the pixels the frame texture already holds:
    // show them again without drawing. The interface settles over a few frames after each input
    // event, and on the software renderer drawing them costs most of a busy window's time.
    const bool writes_since = device.content_writes() != writes_after_drawing_;
    // Nothing of the frame changed: the window gets nothing new, but a window uncovered or
    // shown again since gets the whole frame.
    if (key.ui && drawn_ && *drawn_ == key && !writes_since) {
      trace_frame(app, key);
      g.surface.surface->present(std::span<const gpu::ScreenBox>{});
      frame_ = {};
      device.process_deferred_releases();
      return;
    }
    const auto boxes = changed_boxes(app, key, writes_since, canvas_group != nullptr);
    if (boxes && boxes->empty()) {
      trace_frame(app, key);
      g.surface.surface->present(std::span<const gpu::ScreenBox>{});
      frame_ = {};
      device.process_deferred_releases();
      drawn_ = key;
      writes_after_drawing_ = device.content_writes();
      return;
    }
    // A kept frame the window has drawn under this look before: its canvas area is copied
    // back instead of the quad drawn again, and one drawn now whole is kept for next time.
    FrameCache::Frame* played = nullptr;
    std::uint64_t look = 0;
    std::optional<std::array<std::uint32_t, 4>> quad;
    if (canvas_group && key.scissor && key.sharp == 0 && !key.lifted && !g.lookup.proof_on && g.reuse_shown_pictures &&
        app.live->content.timeline.playing)
      if ((played = kept_frame_on_canvas(app))) {
        quad = box_within(quad_box(key.vertices, key.size), *key.scissor);
        look = canvas_look(key.vertices, key.size, *key.scissor, key.page, key.canvas_group, g.lookup.view_level);
        if (!quad) played = nullptr;
      }
    const bool copy_shown = played && played->shown && played->shown_look == look &&
                            played->shown->width() == (*quad)[2] && played->shown->height() == (*quad)[3];
    std::uint64_t drawn_pixels = 0;
    if (boxes) {
      for (const auto& b : *boxes) drawn_pixels += std::uint64_t{b[2]} * b[3];
    } else {
      drawn_pixels = std::uint64_t{config.width} * config.height;
    }
    g.screen_pixels_drawn += drawn_pixels;
    ++g.screen_frames_drawn;
    gpu::CommandEncoder encoder = device.create_command_encoder();
    {
      gpu::RenderPass pass = boxes ? encoder.begin_render_pass({"screen", frame_.view, gpu::LoadOp::Load, {}})
                                   : encoder.begin_render_pass({"screen", frame_.view, gpu::LoadOp::Clear, kCanvasBackdrop});
      if (boxes) {
        // Each box starts again from the backdrop, as the whole frame does.
        if (!backdrop_written_) {
          const float colour[4] = {float(kCanvasBackdrop.r), float(kCanvasBackdrop.g), float(kCanvasBackdrop.b),
                                   float(kCanvasBackdrop.a)};
          device.queue().write_buffer(g.view->view.backdrop_params, 0,
                                      {reinterpret_cast<const std::uint8_t*>(colour), sizeof(colour)});
          backdrop_written_ = true;
        }
        pass.set_pipeline(g.view->view.backdrop_pipeline);
        pass.set_bind_group(0, g.view->view.backdrop_group);
        for (const auto& b : *boxes) {
          // A box the kept frame's window picture covers whole gets that picture, not the
          // backdrop under it: the canvas area, which is most of a played frame's pixels.
          if (copy_shown && box_within(b, *quad) == b) continue;
          pass.set_scissor_rect(b[0], b[1], b[2], b[3]);
          pass.draw(3);
          g.backdrop_pixels += std::uint64_t{b[2]} * b[3];
        }
      }
      if (canvas_group) {
        if (!g.vertices_uploaded || key.vertices != g.uploaded_vertices) {
          std::uint8_t bytes[sizeof(key.vertices)];
          std::memcpy(bytes, key.vertices.data(), sizeof(bytes));
          device.queue().write_buffer(g.quad_vertices, 0, bytes);
          g.uploaded_vertices = key.vertices;
          g.vertices_uploaded = true;
        }
        // Written only when it changes.
        const std::uint32_t page = key.page;
        if (g.uploaded_page != page) {
          write_page_color(device, g.lookup,
                           (page & 1) != 0 ? std::optional(std::array<std::uint8_t, 3>{std::uint8_t(page >> 8),
                                                                                       std::uint8_t(page >> 16),
                                                                                       std::uint8_t(page >> 24)})
                                           : std::nullopt,
                           (page & 2) != 0, (page & 4) != 0, (page & 8) != 0);
          g.uploaded_page = page;
        }
        // The quad stays inside the canvas area: the panels around it are drawn over their own
        // backdrop, and the pixels under them cost nothing.
        pass.set_pipeline(canvas_view_pipeline(g.view->view, g.lookup, (page & 7) != 0));
        pass.set_bind_group(0, *canvas_group);
        pass.set_vertex_buffer(g.quad_vertices);
        pass.set_index_buffer(g.quad_indices, gpu::IndexFormat::Uint16);
        const auto quad_area = [&](const std::array<std::uint32_t, 4>& in) {
          const auto covered = box_within(in, quad_box(key.vertices, key.size));
          return covered ? std::uint64_t{(*covered)[2]} * (*covered)[3] : 0;
        };
        if (copy_shown) {
          // Copied below, over the backdrop the pass gave it.
        } else if (!boxes) {
          if (key.scissor) pass.set_scissor_rect((*key.scissor)[0], (*key.scissor)[1], (*key.scissor)[2], (*key.scissor)[3]);
          pass.draw_indexed(6);
          g.canvas_quad_pixels += key.scissor ? quad_area(*key.scissor) : quad_area({0, 0, key.size[0], key.size[1]});
          draw_sharp_view_frame(app, pass, sharp);
          if (lifted) draw_lifted_picture_frame(app, pass, *lifted, key.scissor);
        } else {
          // Only the boxes' share of the canvas area (a frame of boxes shows no sharp layers),
          // then a lifted object's picture over it, within the same boxes.
          for (const auto& b : *boxes)
            if (const auto in = box_within(b, *key.scissor)) {
              pass.set_scissor_rect((*in)[0], (*in)[1], (*in)[2], (*in)[3]);
              pass.draw_indexed(6);
              g.canvas_quad_pixels += quad_area(*in);
            }
          if (lifted)
            for (const auto& b : *boxes)
              if (const auto in = box_within(b, *key.scissor)) {
                pass.set_scissor_rect((*in)[0], (*in)[1], (*in)[2], (*in)[3]);
                draw_lifted_picture_frame(app, pass, *lifted, in);
              }
        }
      }
      pass.end();
    }
    if (copy_shown) {
      // Only where this frame draws: outside the boxes the frame keeps the interface drawn
      // over the canvas last time.
      const auto& q = *quad;
      const auto copy = [&](const std::array<std::uint32_t, 4>& in) {
        encoder.copy_texture_to_texture({played->shown, 0, {in[0] - q[0], in[1] - q[1], 0}},
                                        {frame_.texture, 0, {in[0], in[1], 0}}, {in[2], in[3], 1});
        g.shown_pixels_copied += std::uint64_t{in[2]} * in[3];
      };
      if (!boxes) copy(q);
      else
        for (const auto& b : *boxes)
          if (const auto in = box_within(b, q)) copy(*in);
    } else if (played && (!boxes || std::any_of(boxes->begin(), boxes->end(), [&](const auto& b) {
                            return box_within(*quad, b) == quad;
                          }))) {
      // The quad drawn whole over its backdrop, before the interface goes over it.
      const auto& q = *quad;
      auto shown = device.create_texture({"kept frame as shown", {q[2], q[3], 1}, 1, gpu::TextureDimension::D2,
                                          frame_.texture->format(),
                                          gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
      // Kept only where the budget has room; the copy lands before anything reads it.
      if (keep_shown_picture(app, shown, look))
        encoder.copy_texture_to_texture({frame_.texture, 0, {q[0], q[1], 0}}, {shown, 0, {}}, {q[2], q[3], 1});
    }
    if (show_held) {
      // Within this frame's boxes only, as the canvas quad would have been drawn.
      const auto& h = held_.box;
      const auto copy = [&](const std::array<std::uint32_t, 4>& in) {
        encoder.copy_texture_to_texture({held_.picture, 0, {in[0] - h[0], in[1] - h[1], 0}},
                                        {frame_.texture, 0, {in[0], in[1], 0}}, {in[2], in[3], 1});
      };
      if (!boxes) copy(h);
      else
        for (const auto& b : *boxes)
          if (const auto in = box_within(b, h)) copy(*in);
    } else if (canvas_group && key.scissor && (*key.scissor)[2] > 0 && (*key.scissor)[3] > 0) {
      hold_canvas_area(device, encoder, key, owner, boxes ? &*boxes : nullptr);
    }
    device.queue().submit(encoder.finish());
    trace_frame(app, key);
    if (app.ui_hooks.paint_ui) app.ui_hooks.paint_ui(app, frame_, boxes ? &*boxes : nullptr);
    const auto drawn = std::chrono::steady_clock::now();
    // The window is sent only the boxes drawn, where it can take part of a frame.
    g.surface.surface->present(boxes ? std::optional<std::span<const gpu::ScreenBox>>(*boxes) : std::nullopt);
    note_playback_presented(app, drawn, std::chrono::steady_clock::now());
    frame_ = {};
    device.process_deferred_releases();
    drawn_ = key;
    writes_after_drawing_ = device.content_writes();
  }

 private:
  // The adjustment layers' compositor input (keyed by layer id), made again when the layer
  // list (another document or page, a new revision) or any adjustment record changes (an
  // edit of its settings replaces the record).
  const AdjustmentMap& adjustments_of(const DocumentLayers& doc) {
    std::vector<std::pair<std::uint64_t, const void*>> records;
    for (const Layer& layer : doc.layers)
      if (layer.adjustment) records.emplace_back(layer.id, layer.adjustment.get());
    if (!adjustments_made_ || layer_list_stamp(doc) != adjustment_list_ || records != adjustment_records_) {
      adjustments_ = adjustment_map_of(doc);
      adjustment_list_ = layer_list_stamp(doc);
      adjustment_records_ = std::move(records);
      adjustments_made_ = true;
    }
    return adjustments_;
  }

  struct FrameKey {
    std::uint64_t frame_view = 0;
    std::array<std::uint32_t, 2> size{};
    std::array<float, 16> vertices{};
    std::uint32_t page = 0;
    std::uint64_t canvas_group = 0;
    std::optional<std::array<std::uint32_t, 4>> scissor;
    std::uint64_t sharp = 0;
    std::optional<LiftedPictureFrame> lifted;
    std::optional<std::uint64_t> ui;
    std::uint64_t held = 0;  // the held canvas area shown in place of the canvas (HeldCanvas::id)
    bool operator==(const FrameKey&) const = default;
  };

  // Which document's canvas a held picture shows: the live document and its tab.
  struct HeldOwner {
    const void* document = nullptr;
    std::uint64_t tab = 0;
    bool operator==(const HeldOwner&) const = default;
  };
  static HeldOwner held_owner(const App& app) {
    const std::uint64_t tab = app.tabs.empty() ? 0 : app.tabs[std::min(app.active_tab, app.tabs.size() - 1)].id;
    return {app.live.get(), tab};
  }
  // The canvas area as the last frames drew it, before the interface went over it (a dialog or
  // a menu closing as the command runs is not part of it). A canvas that changes size has no
  // picture until its new composite and first look are made (a texture of 90 MB and up
  // allocated off the window's thread first): the old picture stays meanwhile and the new one
  // comes in one frame, with no flash of backdrop or undrawn field between them.
  // A tab brought back to the front shows its own canvas area as it left it in the same way,
  // through the texture's making and until its kept levels or tiles are laid: the document is
  // unchanged while in the background, so where its view is too, the picture is exactly what
  // the canvas will draw.
  struct HeldCanvas {
    std::shared_ptr<gpu::Texture> picture;
    std::array<std::uint32_t, 4> box{};  // the canvas area it was taken from
    std::array<std::uint32_t, 2> size{};  // of the frame it was taken from
    HeldOwner owner;
    bool whole = false;  // every pixel of `box` copied since the texture was made or moved
    std::uint64_t id = 0;  // another for each texture made (FrameKey::held)
    std::optional<std::chrono::steady_clock::time_point> shown_since;
    // What the canvas drew it under: a picture brought back with its tab shows only while the
    // canvas would be drawn there the same way (its place, its page, its layers).
    std::array<float, 16> vertices{};
    std::uint32_t page = 0;
    LayerListStamp layers;
    bool returned = false;  // brought back with its owner, not drawn over since
  };
  // A new size's picture that takes longer still (its first look failed or held) shows as it is.
  static constexpr std::chrono::milliseconds kHeldCanvasLimit{2000};
  // The most pictures kept for canvases in the background (a tab left, a Book page turned),
  // each the canvas area's pixels (4 bytes each: 1.6 MB in the default window, 21 MB for a
  // canvas area of 2800 x 1900), whatever the document's size; the ones left last stay.
  static constexpr std::size_t kBackgroundPictures = 3;

  // The live canvas changed owner: its picture goes with the one left (kept only whole, and
  // only while its tab is open), and the new owner's own comes back if it has one.
  void follow_held_owner(const App& app, const HeldOwner& owner) {
    std::erase_if(background_, [&](const HeldCanvas& h) {
      return std::ranges::none_of(app.tabs, [&](const DocumentTab& t) { return t.id == h.owner.tab; });
    });
    HeldCanvas left = std::exchange(held_, HeldCanvas{});
    held_.owner = owner;
    held_.id = ++held_ids_;
    for (auto it = background_.begin(); it != background_.end(); ++it)
      if (it->owner == owner) {
        held_ = std::move(*it);
        held_.returned = true;
        background_.erase(it);
        break;
      }
    if (left.picture && left.whole && left.owner.document) {
      left.shown_since.reset();
      background_.push_back(std::move(left));
      if (background_.size() > kBackgroundPictures) background_.erase(background_.begin());
    }
  }
  // Whether the live canvas would be drawn now as under its picture brought back.
  bool held_shows_now(App& app) const {
    return held_.page == canvas_page_word(app) && held_.layers == layer_list_stamp(app.live->content.layers_state) &&
           held_.vertices == canvas_view_quad_vertices(placed_canvas(app));
  }

  // The picture a canvas waiting for its composite texture shows: the offered first look at the
  // level its view will read, in a texture of its own, and the view's group over it.
  struct AwaitedPicture {
    std::shared_ptr<const OfferedCoarsePictures> offered;  // what it was made from
    std::uint32_t level = 0;
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::BindGroup> group;
  };
  // The group to draw the awaited canvas with; none without an offered look at the view's level.
  const std::shared_ptr<gpu::BindGroup>* awaited_picture_group(App& app) {
    AppGpu& g = *app.gpu;
    Compositor& c = *g.compositor;
    const std::uint32_t level = composite_view_level_for(c.width, c.height, shown_scale_of(app));
    const CoarsePicture* picture = g.view ? offered_picture_at(c, app.live->content.layers_state, level) : nullptr;
    if (!picture) {
      awaited_ = {};
      return nullptr;
    }
    if (awaited_.offered != c.offered_pictures || awaited_.level != level || !awaited_.group) {
      gpu::Device& device = *app.device;
      awaited_ = {c.offered_pictures, level, nullptr, nullptr};
      awaited_.texture = device.create_texture({"canvas first look while its composite is made",
                                                {picture->width, picture->height, 1}, 1, gpu::TextureDimension::D2,
                                                gpu::TextureFormat::Rgba8UnormSrgb,
                                                gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding, {}});
      device.queue().write_texture({awaited_.texture, 0, {}}, picture->rgba, {0, picture->width * 4, picture->height},
                                   {picture->width, picture->height, 1});
      awaited_.group = canvas_view_group_over_picture(device, g.view->view, awaited_.texture->create_view(),
                                                      c.pipelines.linear_sampler, g.lookup);
    }
    return &awaited_.group;
  }

  // Keeps the canvas area this frame drew (`boxes`: only these were drawn) for a size change.
  void hold_canvas_area(gpu::Device& device, gpu::CommandEncoder& encoder, const FrameKey& key,
                        const HeldOwner& owner, const std::vector<std::array<std::uint32_t, 4>>* boxes) {
    const auto& area = *key.scissor;
    if (!held_.picture || held_.picture->width() != area[2] || held_.picture->height() != area[3] ||
        held_.picture->format() != frame_.texture->format()) {
      held_.picture = device.create_texture({"canvas area as last shown", {area[2], area[3], 1}, 1,
                                             gpu::TextureDimension::D2, frame_.texture->format(),
                                             gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
      held_.whole = false;
      held_.id = ++held_ids_;
    }
    if (held_.owner != owner || held_.box != area || held_.size != key.size) held_.whole = false;
    held_.owner = owner;
    held_.box = area;
    held_.size = key.size;
    held_.vertices = key.vertices;
    held_.page = key.page;
    held_.layers = layer_list_stamp(app_.live->content.layers_state);
    held_.returned = false;
    const auto copy = [&](const std::array<std::uint32_t, 4>& in) {
      encoder.copy_texture_to_texture({frame_.texture, 0, {in[0], in[1], 0}},
                                      {held_.picture, 0, {in[0] - area[0], in[1] - area[1], 0}}, {in[2], in[3], 1});
    };
    if (!boxes) {
      copy(area);
      held_.whole = true;
    } else {
      for (const auto& b : *boxes)
        if (const auto in = box_within(b, area)) copy(*in);
    }
  }

  // With QUORIL_FRAME_TRACE naming a file, each frame presented adds a line to it: milliseconds
  // since the window's first frame, the live canvas's size, and what its canvas area showed
  // (c the canvas, h its own picture from before a size change or from before its tab went to the
  // background, b the backdrop, - no document),
  // then w while the canvas waits for its composite texture (- otherwise).
  void trace_frame(const App& app, const FrameKey& key) {
    if (!trace_opened_) {
      trace_opened_ = true;
      if (const char* path = std::getenv("QUORIL_FRAME_TRACE"); path && *path) trace_.reset(std::fopen(path, "ae"));
      trace_origin_ = std::chrono::steady_clock::now();
    }
    if (!trace_) return;
    const char shown = !app.live ? '-' : key.canvas_group ? 'c' : key.held ? 'h' : 'b';
    std::fprintf(trace_.get(), "%.1f %ux%u %c %c\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trace_origin_).count(),
                 app.live ? app.live->content.width : 0u, app.live ? app.live->content.height : 0u, shown,
                 canvas_awaits_texture(app) ? 'w' : '-');
    std::fflush(trace_.get());
  }

  // The boxes of the frame this one draws differently from the last: the canvas area when
  // the canvas's textures changed, and what the interface draws differently (a hovered
  // button, a field's text, the playhead and the frame number of a played frame). The rest
  // of the frame texture keeps the last frame's pixels, which is most of the window's cost on
  // a software renderer. None: the whole frame, whenever the two cannot be told apart so (the
  // first frame, another size or frame texture, the canvas moved, the sharp layers or a
  // landing picture's clips shown, most of the frame changed). A lifted object's picture that
  // moves redraws the canvas area, not the panels round it.
  std::optional<std::vector<std::array<std::uint32_t, 4>>> changed_boxes(App& app, const FrameKey& key,
                                                                          bool writes_since, bool canvas_drawn) {
    if (!drawn_ || !key.ui || !app.ui_hooks.ui_damage || !app.gpu->view) return std::nullopt;
    const FrameKey& was = *drawn_;
    // A landing picture shows through scissors of its own, which boxes would not hold in.
    const auto clipped = [](const std::optional<LiftedPictureFrame>& f) { return f && f->clipped; };
    if (key.frame_view != was.frame_view || key.size != was.size || key.vertices != was.vertices ||
        key.page != was.page || key.canvas_group != was.canvas_group || key.scissor != was.scissor || key.held != was.held ||
        key.sharp != 0 || was.sharp != 0 || clipped(key.lifted) || clipped(was.lifted) || (canvas_drawn && !key.scissor))
      return std::nullopt;
    auto boxes = app.ui_hooks.ui_damage(app, writes_since);
    if (!boxes) return std::nullopt;
    // The canvas's textures changed, or a lifted object's picture moves over them (or went):
    // the quad's pixels inside the canvas area (a pixel round it for its smoothed edge), not
    // the pasteboard round it, nor the panels, which a drag's frame left as they were.
    if ((writes_since || key.lifted != was.lifted) && key.canvas_group != 0)
      if (const auto quad = box_within(quad_box(key.vertices, key.size), *key.scissor)) boxes->push_back(*quad);
    *boxes = merge_screen_boxes(std::move(*boxes), key.size[0], key.size[1]);
    std::uint64_t area = 0;
    for (const auto& b : *boxes) area += std::uint64_t{b[2]} * b[3];
    // Past this share of the frame the boxes save little over the whole frame's one pass.
    if (area * 4 > std::uint64_t{key.size[0]} * key.size[1] * 3) return std::nullopt;
    return boxes;
  }

  App& app_;
  gpu::SurfaceTexture frame_;
  bool backdrop_written_ = false;
  std::optional<FrameKey> drawn_;      // what the frame texture holds, once drawn
  HeldCanvas held_;
  AwaitedPicture awaited_;
  std::vector<HeldCanvas> background_;  // the pictures of canvases in the background, oldest first
  std::uint64_t held_ids_ = 0;
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> trace_;
  bool trace_opened_ = false;
  std::chrono::steady_clock::time_point trace_origin_;
  std::uint64_t writes_after_drawing_ = 0;
  AdjustmentMap adjustments_;
  std::vector<std::pair<std::uint64_t, const void*>> adjustment_records_;
  LayerListStamp adjustment_list_;
  bool adjustments_made_ = false;
};

}  // namespace

std::unique_ptr<FrameBackend> make_gpu_frame_backend(App& app) { return std::make_unique<GpuFrameBackend>(app); }

}  // namespace quoril
