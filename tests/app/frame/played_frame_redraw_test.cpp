// What a played frame costs the window once every frame is kept, on the program's whole
// interface over a headless GPU device and surface: no reduction of the full-size picture
// (the kept frame brings its smaller level back) and a redraw of only what changed (the
// canvas, the playhead, the frame number), which leaves the frame as a whole redraw of the
// same interface would draw it; so does a frame of a Selection move.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/animation/frame_cache.h"
#include "app/animation/timeline_host.h"
#include "app/animation/timeline_host_parts.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/app_fixture.h"
#include "app/app_gpu.h"
#include "app/documents/document_open.h"
#include "app/frame/frame.h"
#include "app/frame/screen_pass.h"
#include "app/frame/surface_config.h"
#include "app/frame/ui_host.h"
#include "app/live_document.h"
#include "app/commands/app_commands.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_context.h"
#include "ui/main_ui.h"
#include "app/ui_host_state.h"
#include "app/workspace_state.h"
#include "canvas/compositor.h"
#include "canvas/tile_readback.h"
#include "canvas/window_surface.h"
#include "document/canvas_raster.h"
#include "platform/gpu/surface.h"
#include "support/wait_for.h"
#include "vector/vector_fixtures.h"
#include "tools/tool_id.h"
#include "edit/undo_history.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "app/tools/vector_tools_state.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/canvas_tool_input.h"
#include "app/tools/vector_select_pointer.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWindowW = 1280, kWindowH = 800, kCanvasW = 512, kCanvasH = 384, kFrames = 4;

// A window's GPU side over a headless surface; false without a GPU device.
bool attach_window_gpu(App& app) { return test::attach_headless_window_gpu(app, kWindowW, kWindowH); }

// The window's frames run the whole interface and draw through the GPU frame backend.
void draw_window_frames(App& app) {
  app.ui_hooks.run_ui_frame = [](App& a) {
    UiFrameOutput out;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    out.repaint_delay = run_ui_host_frame(a, seconds, kWindowW, kWindowH);
    out.canvas_area = ui_host_canvas_area(a);
    return out;
  };
  app.ui_hooks.paint_ui = paint_ui_host;
  app.ui_hooks.ui_draw_key = ui_host_draw_key;
  app.ui_hooks.ui_damage = ui_host_damage;
  app.frame = make_gpu_frame_backend(app);
}

// The App of a window drawn over a headless surface, its frames a 60th of a second apart, and
// the window's pixels as its last frame left them.
struct HeadlessWindow {
  test::FakeApp fake;
  App& app = fake.app;
  Instant now = Instant{} + 1h;

  void frame() { (void)update_frame(app, now += 16ms); }
  std::vector<std::uint8_t> screen() {
    const auto texture = app.gpu->surface.surface->get_current_texture().texture;
    if (!texture) return {};
    auto pixels = read_back_texture_rgba(*app.device, texture, 0, 0, kWindowW, kWindowH,
                                         make_region_readback_buffer(*app.device, kWindowW, kWindowH));
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  }
};

struct PlayedWindow : ::testing::Test, HeadlessWindow {
  test::TempFolder folder{"quoril-played-frame-redraw"};

  // False without a GPU device (the test skips): a window's GPU side over a headless surface,
  // the whole interface and a document of four frames, each its own colour, in Animation mode.
  bool start() {
    if (!attach_window_gpu(app)) return false;

    const auto path = folder.path / "frames.quoril";
    test::write_solid_document(path, kCanvasW, kCanvasH, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    // Four frames, each with a drawing of its own colour over the whole canvas.
    Timeline& t = app.live->content.timeline;
    DocumentLayers& layers = app.live->content.layers_state;
    Layer& l = layers.layers[layers.active_layer];
    t.frame_count = kFrames;
    t.exposures[l.id] = {};
    for (std::uint32_t f = 0; f < kFrames; ++f) {
      std::vector<std::uint8_t> rgba(std::size_t{kCanvasW} * kCanvasH * 4, 255);
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<std::uint8_t>(60 * f);
        rgba[i + 2] = static_cast<std::uint8_t>(240 - 60 * f);
      }
      TileGrid drawing = grid_from_rgba(app.store, rgba, kCanvasW, kCanvasH);
      t.exposures[l.id][f] = f + 1;
      if (f == 0) l.tiles = drawing;  // the frame shown holds its drawing on the layer
      t.cels[f + 1] = f == 0 ? CelPixels{} : drawing;
    }
    app.ui = create_ui_host(app);
    if (!app.ui) return false;
    run_app_action(app, make_action<ActionTag::SwitchMode>(static_cast<std::uint8_t>(DocumentMode::Animation)));
    if (app_document_mode(app) != DocumentMode::Animation) {
      ADD_FAILURE() << "not in Animation mode";
      return false;
    }
    if (timeline().frame_count != kFrames) {
      ADD_FAILURE() << "the frames were not made";
      return false;
    }
    go_to_frame(app, 0);
    draw_window_frames(app);
    return true;
  }
  bool keep_every_frame();
  Timeline& timeline() { return app.live->content.timeline; }
};

// Plays until every frame is kept, then steps through each once more (the first showing of
// a kept picture reduces it and draws its canvas). False when the frames were never kept.
bool PlayedWindow::keep_every_frame() {
  for (int i = 0; i < 5; ++i) frame();
  Timeline& t = timeline();
  t.playing = true;
  FrameCache& cache = timeline_frame_cache(app);
  const auto all_kept = [&] {
    for (std::uint32_t f = 0; f < kFrames; ++f)
      if (!cache.textures.contains(f)) return false;
    return true;
  };
  for (const auto give_up = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < give_up;) {
    if (all_kept()) break;
    go_to_frame(app, (t.current_frame + 1) % kFrames);
    for (int i = 0; i < 3; ++i) frame();
    std::this_thread::sleep_for(5ms);
  }
  if (!all_kept()) return false;
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    go_to_frame(app, (t.current_frame + 1) % kFrames);
    frame();
  }
  return true;
}

// A kept frame shown again under the same view copies the canvas area the window drew the
// first time instead of drawing the canvas quad, and the window then holds what drawing the
// quad gives; a budget with no room for those pictures draws the quad as before.
TEST_F(PlayedWindow, AKeptFrameShownAgainCopiesItsCanvasPictureBack) {
  if (!start()) GTEST_SKIP() << "no GPU device";
  ASSERT_TRUE(keep_every_frame()) << "the frames were never kept";
  Timeline& t = timeline();
  AppGpu& g = *app.gpu;
  FrameCache& cache = timeline_frame_cache(app);
  for (std::uint32_t f = 0; f < kFrames; ++f) EXPECT_TRUE(cache.textures[f].shown) << "frame " << f << "'s picture";

  const std::uint64_t quad = g.canvas_quad_pixels, copied = g.shown_pixels_copied;
  const std::uint64_t presented = g.surface.surface->presented_pixels(), drawn_pixels = g.screen_pixels_drawn;
  const std::uint64_t backdrop = g.backdrop_pixels;
  for (std::uint32_t step = 1; step <= 2 * kFrames; ++step) {
    go_to_frame(app, (t.current_frame + 1) % kFrames);
    frame();
  }
  EXPECT_EQ(g.canvas_quad_pixels - quad, 0u) << "canvas pixels drawn by the quad in two passes";
  // The canvas fitted into the canvas area, copied once a step.
  EXPECT_GT(g.shown_pixels_copied - copied, std::uint64_t{2} * kFrames * kCanvasW * kCanvasH / 4);
  // The window is sent what the steps drew, not each whole frame.
  EXPECT_EQ(g.surface.surface->presented_pixels() - presented, g.screen_pixels_drawn - drawn_pixels)
      << "pixels sent to the window against those drawn";
  EXPECT_LT(g.surface.surface->presented_pixels() - presented, std::uint64_t{2} * kFrames * kWindowW * kWindowH / 2);
  // Nor is the canvas area filled with the backdrop before its picture goes over it: what is
  // left is the interface's boxes (the playhead, the frame number).
  EXPECT_LT(g.backdrop_pixels - backdrop, (g.shown_pixels_copied - copied) / 4) << "backdrop pixels under the copies";

  // The window as the copy left it is the window the quad draws.
  const std::vector<std::uint8_t> copied_screen = screen();
  ASSERT_EQ(copied_screen.size(), std::size_t{kWindowW} * kWindowH * 4);
  FrameCache::Frame* shown = kept_frame_on_canvas(app);
  ASSERT_TRUE(shown && shown->shown);
  shown->shown_look ^= 2;  // another look: the quad is drawn
  const auto whole = make_gpu_frame_backend(app);
  ASSERT_EQ(whole->acquire_frame(), kFramePresented);
  const std::uint64_t quad_before = g.canvas_quad_pixels;
  whole->render_and_present(app);
  ASSERT_GT(g.canvas_quad_pixels, quad_before) << "the quad drawn";
  const std::vector<std::uint8_t> drawn = screen();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) differ += drawn[i] != copied_screen[i];
  EXPECT_EQ(differ, 0u) << "bytes that differ from the quad's drawing";

  // A stroke laid over the canvas (a retouch stroke's, a brush's, a tool's preview) is in no
  // tile: the frame's picture from before would hide it, so the quad draws.
  const auto retouch = app.canvas_asks.retouch_stroke_in_progress;
  app.canvas_asks.retouch_stroke_in_progress = [](const CanvasPart&) { return true; };
  const std::uint64_t quad_under_stroke = g.canvas_quad_pixels, copied_under_stroke = g.shown_pixels_copied;
  go_to_frame(app, (t.current_frame + 1) % kFrames);
  frame();
  EXPECT_GT(g.canvas_quad_pixels, quad_under_stroke) << "the quad drawn under a stroke";
  EXPECT_EQ(g.shown_pixels_copied, copied_under_stroke) << "a picture from before copied over a stroke";
  app.canvas_asks.retouch_stroke_in_progress = retouch;

  t.playing = false;
}

// Once the budget has no room for the window's pictures beside the frames' own, a frame shown
// under another look lets its old picture go and keeps no new one, and each step draws its
// canvas quad; the budget's count comes back to the frames' pictures alone.
TEST_F(PlayedWindow, ABudgetWithoutRoomKeepsNoCanvasPicture) {
  if (!start()) GTEST_SKIP() << "no GPU device";
  ASSERT_TRUE(keep_every_frame()) << "the frames were never kept";
  FrameCache& cache = timeline_frame_cache(app);
  const std::uint64_t pictures = std::uint64_t{kFrames} * kCanvasW * kCanvasH * 4;
  FrameCache::Frame* on_canvas = kept_frame_on_canvas(app);
  ASSERT_TRUE(on_canvas && on_canvas->shown);
  const std::uint64_t one = std::uint64_t{on_canvas->shown->width()} * on_canvas->shown->height() * 4;
  ASSERT_EQ(cache.total_bytes, pictures + kFrames * one) << "the window's pictures counted";
  cache.budget = pictures + one - 1;
  for (auto& [key, kept] : cache.textures) kept.shown_look ^= 2;  // the view changed
  AppGpu& g = *app.gpu;
  const std::uint64_t quad = g.canvas_quad_pixels, copied = g.shown_pixels_copied;
  for (std::uint32_t step = 1; step <= 2 * kFrames; ++step) {
    go_to_frame(app, (timeline().current_frame + 1) % kFrames);
    frame();
  }
  EXPECT_EQ(g.shown_pixels_copied - copied, 0u);
  EXPECT_GT(g.canvas_quad_pixels - quad, std::uint64_t{2} * kFrames * kCanvasW * kCanvasH / 4);
  for (auto& [key, kept] : cache.textures) EXPECT_FALSE(kept.shown) << "frame " << key;
  EXPECT_EQ(cache.total_bytes, pictures);
  timeline().playing = false;
}

TEST_F(PlayedWindow, AKeptFrameRedrawsOnlyWhatChangedAndReducesNothing) {
  if (!start()) GTEST_SKIP() << "no GPU device";
  ASSERT_TRUE(keep_every_frame()) << "the frames were never kept";
  Timeline& t = timeline();
  FrameCache& cache = timeline_frame_cache(app);
  // The window's pictures of the kept frames left out: this counts what the quad costs.
  app.gpu->reuse_shown_pictures = false;

  // The passes after it: each step drawn as a kept frame.
  const Compositor& c = *app.gpu->compositor;
  const std::uint64_t reductions = c.whole_reductions;
  const std::uint64_t drawn = app.gpu->screen_frames_drawn, pixels = app.gpu->screen_pixels_drawn;
  for (int step = 1; step <= 2 * int(kFrames); ++step) {
    go_to_frame(app, (t.current_frame + 1) % kFrames);
    frame();
    ASSERT_FALSE(cache.awaited) << "step " << step << " waited for a frame kept already";
  }
  const std::uint64_t frames_drawn = app.gpu->screen_frames_drawn - drawn;
  ASSERT_GE(frames_drawn, kFrames) << "the steps were drawn";
  EXPECT_EQ(c.whole_reductions - reductions, 0u) << "a kept frame's smaller level is copied back, not made again";
  const std::uint64_t per_frame = (app.gpu->screen_pixels_drawn - pixels) / frames_drawn;
  // The canvas fitted into the canvas area and the playhead's column: well under half the window.
  EXPECT_LT(per_frame, std::uint64_t{kWindowW} * kWindowH * 2 / 5) << "pixels redrawn a played frame";
  EXPECT_GT(per_frame, 0u);

  // The frame as the boxes left it is the frame a whole redraw of the same interface draws,
  // and not the frame before it.
  const std::vector<std::uint8_t> before_step = screen();
  go_to_frame(app, (t.current_frame + 1) % kFrames);
  frame();
  const std::vector<std::uint8_t> partial = screen();
  ASSERT_EQ(partial.size(), std::size_t{kWindowW} * kWindowH * 4);
  ASSERT_NE(partial, before_step) << "the step changed nothing on screen";
  const auto whole = make_gpu_frame_backend(app);
  ASSERT_EQ(whole->acquire_frame(), kFramePresented);
  const std::uint64_t pixels_before = app.gpu->screen_pixels_drawn;
  whole->render_and_present(app);
  ASSERT_EQ(app.gpu->screen_pixels_drawn - pixels_before, std::uint64_t{kWindowW} * kWindowH) << "a whole redraw";
  const std::vector<std::uint8_t> full = screen();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < full.size(); ++i) differ += full[i] != partial[i];
  EXPECT_EQ(differ, 0u) << "bytes that differ from a whole redraw";
  t.playing = false;
}

// Away from playback too, a window whose interface changes in one place (the pointer over a
// menu title, then away again) redraws only round it, leaves the frame as a whole redraw
// would draw it, and at rest draws nothing.
TEST_F(PlayedWindow, AHoverRedrawsOnlyWhatItChanges) {
  if (!start()) GTEST_SKIP() << "no GPU device";
  AppGpu& g = *app.gpu;
  // Frames enough for the interface to settle, and for the canvas to be drawn again after a
  // read of the screen (its copy is a GPU write the next frame cannot tell from the canvas's).
  const auto settle = [&] {
    for (int i = 0; i < 8; ++i) frame();
  };
  app.ui->ui.ui.input().push(gui_input::PointerMove{900, 500});  // over the canvas
  settle();
  std::vector<std::uint8_t> last = screen();
  settle();
  const std::uint64_t at_rest = g.screen_frames_drawn;
  settle();
  EXPECT_EQ(g.screen_frames_drawn, at_rest) << "drawings of a window at rest";

  for (const auto [x, y] : {std::pair{28.0f, 14.0f}, std::pair{900.0f, 500.0f}}) {
    settle();
    const std::uint64_t frames = g.screen_frames_drawn, pixels = g.screen_pixels_drawn;
    app.ui->ui.ui.input().push(gui_input::PointerMove{x, y});
    settle();
    ASSERT_GT(g.screen_frames_drawn, frames) << "the hover at " << x << ", " << y << " was drawn";
    EXPECT_LT(g.screen_pixels_drawn - pixels, std::uint64_t{kWindowW} * kWindowH / 50)
        << "pixels the hover at " << x << ", " << y << " redrew";
    const std::vector<std::uint8_t> partial = screen();
    EXPECT_NE(partial, last) << "the hover at " << x << ", " << y << " showed nothing";
    const auto whole = make_gpu_frame_backend(app);
    ASSERT_EQ(whole->acquire_frame(), kFramePresented);
    whole->render_and_present(app);
    last = screen();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < last.size(); ++i) differ += last[i] != partial[i];
    EXPECT_EQ(differ, 0u) << "bytes that differ from a whole redraw, the hover at " << x << ", " << y;
  }
}

// A picture of the interface's own written again (a timeline thumbnail) redraws where it is
// drawn, not the whole window, and the frame is the one a whole redraw draws.
TEST_F(PlayedWindow, AnInterfacePictureWrittenAgainRedrawsOnlyWhereItShows) {
  if (!start()) GTEST_SKIP() << "no GPU device";
  TimelineThumbnails& thumbs = timeline_state(app).thumbs;
  TimelineThumb* thumb = nullptr;
  for (const auto give_up = std::chrono::steady_clock::now() + 10s; !thumb && std::chrono::steady_clock::now() < give_up;) {
    frame();
    for (auto& [id, t] : thumbs.cels)
      if (t.texture && t.texture.width() > 0) thumb = &t;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(thumb) << "no cel thumbnail was made";
  AppGpu& g = *app.gpu;
  for (int i = 0; i < 8; ++i) frame();
  const std::vector<std::uint8_t> before = screen();
  for (int i = 0; i < 8; ++i) frame();  // the read of the screen drawn past
  const std::uint64_t frames = g.screen_frames_drawn, pixels = g.screen_pixels_drawn;
  const std::uint32_t w = thumb->texture.width(), h = thumb->texture.height();
  std::vector<std::uint8_t> green(std::size_t{w} * h * 4, 0);
  for (std::size_t i = 1; i < green.size(); i += 4) green[i] = green[i + 2] = 255;
  thumb->texture.update(w, h, green);
  frame();
  ASSERT_GT(g.screen_frames_drawn, frames) << "the new picture was drawn";
  EXPECT_LT(g.screen_pixels_drawn - pixels, std::uint64_t{kWindowW} * kWindowH / 50) << "pixels redrawn";
  const std::vector<std::uint8_t> partial = screen();
  EXPECT_NE(partial, before) << "the new picture shows";
  const auto whole = make_gpu_frame_backend(app);
  ASSERT_EQ(whole->acquire_frame(), kFramePresented);
  whole->render_and_present(app);
  const std::vector<std::uint8_t> full = screen();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < full.size(); ++i) differ += full[i] != partial[i];
  EXPECT_EQ(differ, 0u) << "bytes that differ from a whole redraw";
}

// A Selection move of an object laid over the screen as a picture of its own redraws, each
// frame of the drag, the canvas area and what the interface changed, not the panels round
// them, and leaves the frame as a whole redraw of the same interface would draw it, while held
// and after the release, Escape or an undo.
struct LiftedMoveWindow : HeadlessWindow {
  test::TempFolder folder{"quoril-lifted-move-redraw"};

  // False without a GPU device: a window's GPU side over a headless surface, the whole
  // interface, and a white document with a graphic layer on top holding a group of two
  // squares and a square beside it, the Selection tool chosen.
  bool start() {
    if (!attach_window_gpu(app)) return false;

    const auto path = folder.path / "white.quoril";
    test::write_solid_document(path, kCanvasW, kCanvasH, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    app.canvas = make_canvas_view_input(app);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorGroup group;
    group.id = 10;
    group.children = {make_vector_node(test::filled_rectangle(1, 100, 100, 180, 180, {220, 40, 20, 255})),
                      make_vector_node(test::filled_rectangle(2, 150, 60, 260, 140, {20, 40, 220, 160}))};
    LoadedDocument& doc = app.live->content;
    if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                               {make_vector_node(std::move(group)),
                                make_vector_node(test::filled_rectangle(3, 320, 200, 420, 300, {0, 160, 0, 255}))},
                               app.store, doc.width, doc.height))
      return false;
    app.ui = create_ui_host(app);
    if (!app.ui) return false;
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
    draw_window_frames(app);
    return true;
  }
  // Frames until the canvas has no tile left to composite and the interface settled. The
  // tiles a release leaves to a worker land when it is done, however many frames that takes.
  void settle() {
    for (const test::HangDeadline deadline;
         deadline.left() && (app.canvas_needs_composite || dirty_tile_count(*app.gpu->compositor) != 0 ||
                             !vector_redraw_cells(app).empty());) {
      frame();
      if (!vector_redraw_cells(app).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 8; ++i) frame();
  }
  void pointer(std::uint8_t phase, float x, float y) { test::selection_pointer(app, phase, x, y); }
  // The bytes of the window as its frames left it that differ from a whole redraw of the
  // same interface.
  std::size_t unlike_whole_redraw() {
    const std::vector<std::uint8_t> partial = screen();
    EXPECT_EQ(partial.size(), std::size_t{kWindowW} * kWindowH * 4);
    const auto whole = make_gpu_frame_backend(app);
    EXPECT_EQ(whole->acquire_frame(), kFramePresented);
    whole->render_and_present(app);
    const std::vector<std::uint8_t> full = screen();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < full.size() && i < partial.size(); ++i) differ += full[i] != partial[i];
    return differ;
  }
};

TEST(LiftedMoveRedraw, ADragFrameRedrawsTheCanvasAreaAndLeavesTheWindowAsAWholeRedraw) {
  enum class End { Release, Escape, ReleaseThenUndo };
  const struct {
    const char* what;
    End end;
  } rows[] = {{"released", End::Release}, {"dropped with Escape", End::Escape}, {"released, then undone", End::ReleaseThenUndo}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    LiftedMoveWindow w;
    if (!w.start()) GTEST_SKIP() << "no GPU device";
    App& app = w.app;
    AppGpu& g = *app.gpu;
    // A click picks the group; the press after it holds it, and its picture follows the pointer.
    w.pointer(kPointerDown, 120, 120);
    w.pointer(kPointerUp, 120, 120);
    w.settle();
    const std::vector<std::uint8_t> at_rest = w.screen();
    w.pointer(kPointerDown, 120, 120);
    w.pointer(kPointerMoved, 130, 126);
    ASSERT_TRUE(app.vector_tools && app.vector_tools->lifted) << "the move lifted nothing";
    w.settle();
    ASSERT_TRUE(lifted_screen_picture(app)) << "the group is not laid over the screen";
    EXPECT_EQ(w.unlike_whole_redraw(), 0u) << "bytes of the lifted frame unlike a whole redraw";
    for (int step = 1; step <= 3; ++step) {
      SCOPED_TRACE(step);
      w.settle();  // the read of the screen drawn past
      const std::uint64_t frames = g.screen_frames_drawn, pixels = g.screen_pixels_drawn;
      w.pointer(kPointerMoved, 130 + 25.0f * float(step), 126 + 10.0f * float(step));
      w.frame();
      ASSERT_EQ(g.screen_frames_drawn, frames + 1) << "the step was not drawn";
      // The canvas area and the panel fields the move changes, not the window whole.
      EXPECT_LT(g.screen_pixels_drawn - pixels, std::uint64_t{kWindowW} * kWindowH * 3 / 4) << "pixels the step redrew";
      EXPECT_EQ(w.unlike_whole_redraw(), 0u) << "bytes of the step's frame unlike a whole redraw";
    }
    if (row.end == End::Escape) {
      ASSERT_TRUE(cancel_vector_gestures(app));
    } else {
      w.pointer(kPointerUp, 205, 156);
    }
    if (row.end == End::ReleaseThenUndo) run_app_action(app, make_action<ActionTag::Undo>());
    w.settle();
    EXPECT_FALSE(lifted_screen_picture(app)) << "a picture stayed over the landed artwork";
    EXPECT_EQ(w.unlike_whole_redraw(), 0u) << "bytes of the landed frame unlike a whole redraw";
    // Put back where it was, the canvas area shows what it showed before the press (the
    // toolbar's Redo comes with the undo).
    if (row.end != End::Release) {
      w.settle();
      const std::vector<std::uint8_t> back = w.screen();
      ASSERT_EQ(back.size(), at_rest.size());
      ASSERT_TRUE(app.canvas_area);
      const auto [ax, ay, aw, ah] = *app.canvas_area;
      std::size_t differ = 0;
      for (auto y = std::size_t(ay); y < std::size_t(ay + ah) && y < kWindowH; ++y)
        for (auto x = std::size_t(ax); x < std::size_t(ax + aw) && x < kWindowW; ++x)
          for (std::size_t c = 0; c < 4; ++c) differ += back[(y * kWindowW + x) * 4 + c] != at_rest[(y * kWindowW + x) * 4 + c];
      EXPECT_EQ(differ, 0u) << "bytes of the canvas area unlike before the press";
    }
  }
}

}  // namespace
}  // namespace quoril
