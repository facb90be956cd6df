// An edit is undone and redone on the frame it was made on, whatever frame the playhead has
// moved to since: stepping, playing, selecting a range of frames or leaving the tab and
// coming back never lets a step write one frame's drawing over another's, and the unsaved
// mark follows the history.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "animation/frame_cels.h"
#include "animation/timeline.h"
#include "animation/timeline_ops.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "app/animation/timeline_host.h"
#include "app/panels/workspace_host.h"
#include "app/animation/playback.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/effects/filter_host.h"
#include "ui/menus/menu_helpers.h"
#include "edit/undo_snapshots.h"
#include "tools/liquefy/liquefy_session.h"
#include "tools/tool_id.h"
#include "ui/commands/app_action.h"
#include "ui/tools/tool_settings.h"

namespace quoril {
namespace {

using T = ActionTag;

constexpr std::uint32_t kAcrossSide = 64, kAcrossFrames = 12;

// The red of the drawing frame f shows: frames 0 to 10 each hold one of their own, frame 11
// holds frame 10's.
constexpr std::uint32_t kAcrossLastOwn = 10;
std::uint8_t across_frame_red(std::uint32_t f) { return static_cast<std::uint8_t>(30 + 15 * std::min(f, kAcrossLastOwn)); }

// A 64 x 64 animation of 12 frames on white paper: the layer above it is opaque and of one
// colour on each frame, its red telling the drawing. Saved by the program and opened again,
// as a user's file is.
void write_across_frames_document(const std::filesystem::path& path) {
  test::FakeApp fake;
  App& app = fake.app;
  app.live = test::make_document(app, kAcrossSide, kAcrossSide, path, true);
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  const std::size_t at = add_raster_layer(layers, layers.layers.size());
  select_single_layer(layers, at);
  const std::uint64_t id = layers.layers[at].id;
  Timeline& t = doc.timeline;
  t.frame_count = kAcrossFrames;
  t.tiles_per_cel = layers.layers[at].tiles.size();
  for (std::uint32_t f = 0; f <= kAcrossLastOwn; ++f) {
    std::vector<std::uint8_t> rgba(std::size_t{kAcrossSide} * kAcrossSide * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = across_frame_red(f), rgba[i + 1] = 40, rgba[i + 3] = 255;
    insert_new_cel(t, id, f, grid_from_rgba(app.store, rgba, kAcrossSide, kAcrossSide));
  }
  load_frame_into_layers(t, layers);
  app.live->side_changes = true;
  test::save_in_place(app);
}

struct UndoAcrossFrames : ::testing::Test {
  test::TempFolder folder{"quoril-undo-across-frames"};
  std::filesystem::path path = folder.path / "frames.quoril";
  std::unique_ptr<test::FakeApp> fake;
  App* app = nullptr;
  bool gpu = false;  // the headless GPU device is under the App

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
    ::setenv("HOME", folder.path.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(write_across_frames_document(path));
  }
  // The document opened afresh in an App of its own.
  void open() {
    fake = std::make_unique<test::FakeApp>();
    app = &fake->app;
    gpu = test::attach_headless_gpu(*app, kAcrossSide, kAcrossSide);
    (void)app_tool_settings(*app);
    open_path(*app, path, OpenedBy::Command);
    ASSERT_TRUE(app->live);
    ASSERT_EQ(timeline().frame_count, kAcrossFrames);
    ASSERT_TRUE(timeline_active(*app)) << "an animation opens in Animation mode";
    ASSERT_FALSE(unsaved());
  }
  void run(ActionTag tag) { run_app_action(*app, AppAction{tag, {}}); }
  Timeline& timeline() { return app->live->content.timeline; }
  DocumentLayers& layers() { return app->live->content.layers_state; }
  Layer& drawing() { return layers().layers.back(); }
  bool unsaved() { return document_unsaved(*app->live); }

  // The pixel at (x, y) of the drawing frame f shows, read without moving the playhead.
  std::array<std::uint8_t, 4> pixel(std::uint32_t frame, std::uint32_t x = 10, std::uint32_t y = 10) {
    const DocumentLayers at = layers_at_frame(timeline(), layers(), frame);
    const std::uint64_t id = drawing().id;
    for (const Layer& l : at.layers) {
      if (l.id != id) continue;
      auto px = read_grid_pixels(app->store, l.tiles, kAcrossSide, kAcrossSide);
      if (!px) return {};
      const std::uint8_t* p = px->data() + (std::size_t{y} * kAcrossSide + x) * 4;
      return {p[0], p[1], p[2], p[3]};
    }
    return {};
  }
  bool frame_as_drawn(std::uint32_t frame) {
    const auto p = pixel(frame);
    return p[0] == across_frame_red(frame) && p[1] == 40 && p[3] == 255;
  }
  // Every frame but `except` shows its own drawing untouched.
  void expect_frames_as_drawn(std::optional<std::uint32_t> except, const std::string& when) {
    for (std::uint32_t frame = 0; frame < kAcrossFrames; ++frame)
      if (frame != except) EXPECT_TRUE(frame_as_drawn(frame)) << when << ": frame " << frame << " red " << int(pixel(frame)[0]);
  }
};

// How each kind of edit is made on the current frame, and whether it shows.
struct AcrossEditKind {
  const char* name;
  std::uint32_t frame;  // where it is made
  bool select_all;      // on the whole canvas selected first
  bool needs_gpu;       // the command works on the GPU canvas
  // A frame command's step puts back the whole timeline with the playhead it held: its redo
  // returns to the frame the undo was made on, not to the edit's.
  bool timeline_step;
  std::function<void(UndoAcrossFrames&)> make;
  std::function<bool(UndoAcrossFrames&)> shows;  // read without moving the playhead
};

bool across_pixels_changed(UndoAcrossFrames& t, std::uint32_t frame) { return !t.frame_as_drawn(frame); }

std::vector<AcrossEditKind> across_edit_kinds() {
  const auto changed_on = [](std::uint32_t frame) {
    return [frame](UndoAcrossFrames& t) { return across_pixels_changed(t, frame); };
  };
  return {
      // What a brush stroke's commit records: the touched tiles before it, then the paint.
      {"stroke", 0, false, false, false,
       [](UndoAcrossFrames& t) {
         Layer& layer = t.drawing();
         const std::uint64_t cells[] = {0};
         ASSERT_TRUE(push_layer_tiles_undo(*t.app->live->content.undo_history, *t.app->store, layer, cells));
         layer.tiles = grid_from_rgba(t.app->store, std::vector<std::uint8_t>(std::size_t{kAcrossSide} * kAcrossSide * 4, 255),
                                      kAcrossSide, kAcrossSide);
       },
       changed_on(0)},
      {"delete", 0, true, false, false, [](UndoAcrossFrames& t) { t.run(ActionTag::DeleteInside); },
       changed_on(0)},
      {"fill", 0, true, true, false, [](UndoAcrossFrames& t) { t.run(ActionTag::FillSelectionForeground); },
       changed_on(0)},
      {"filter", 0, false, false, false,
       [](UndoAcrossFrames& t) {
         open_filter_dialog(*t.app, FilterOpenRequest{menu_detail::filter_kind::kInvert});
         settle_filter_preview(*t.app);
         ASSERT_TRUE(apply_filter_dialog(*t.app));
       },
       changed_on(0)},
      {"transform", 0, false, false, false,
       [](UndoAcrossFrames& t) {
         begin_transform_session(*t.app, tool::kBrush);
         ASSERT_TRUE(open_transform_session(*t.app));
         TransformLive& live = *raster_tools_state(*t.app).transform;
         live.geo.params.translation = {20.0f, 0.0f};
         live.rerender = true;
         settle_raster_tools(*t.app);
         ASSERT_FALSE(open_transform_session(*t.app));
       },
       changed_on(0)},
      {"liquefy", 0, false, false, false,
       [](UndoAcrossFrames& t) {
         const std::uint64_t targets[] = {t.drawing().id};
         auto session = open_liquefy_session(t.layers(), t.app->store, kAcrossSide, kAcrossSide, targets, LiquefyStroke{});
         ASSERT_TRUE(session);
         // The stroke pushed the top rows' paint away.
         std::fill_n(session->targets[0].work.begin(), std::size_t{kAcrossSide} * 32 * 4, std::uint8_t{0});
         session->changed = session->pending = PixelRect{0, 0, kAcrossSide, 32};
         raster_tools_state(*t.app).liquefy = std::move(*session);
         commit_liquefy(*t.app);
         ASSERT_FALSE(raster_tools_state(*t.app).liquefy);
       },
       changed_on(0)},
      // An edit on a held frame gives it a drawing of its own first, in the same step.
      {"held split", kAcrossFrames - 1, true, false, false, [](UndoAcrossFrames& t) { t.run(ActionTag::DeleteInside); },
       [](UndoAcrossFrames& t) {
         const ExposureMap* keys = exposures_of_layer(t.timeline(), t.drawing().id);
         return across_pixels_changed(t, kAcrossFrames - 1) && keys && keys->contains(kAcrossFrames - 1);
       }},
      {"layer key", 0, false, false, true,
       [](UndoAcrossFrames& t) {
         run_app_action(*t.app, make_action<ActionTag::AddTransformKey>(std::uint64_t{t.layers().layers.size() - 1}));
       },
       [](UndoAcrossFrames& t) { return !transform_key_frames(t.timeline(), t.drawing().id).empty(); }},
      {"camera key", 0, false, false, true, [](UndoAcrossFrames& t) { t.run(ActionTag::AddCameraKey); },
       [](UndoAcrossFrames& t) { return !collect_key_frames(t.timeline().camera).empty(); }},
  };
}

// How the playhead leaves the frame of the edit before the undo.
struct AcrossLeave {
  const char* name;
  std::function<void(UndoAcrossFrames&)> go;
};

std::vector<AcrossLeave> across_leaves() {
  return {
      {"step",
       [](UndoAcrossFrames& t) {
         while (t.timeline().current_frame != 5)
           t.run(t.timeline().current_frame < 5 ? ActionTag::NextFrame : ActionTag::PreviousFrame);
       }},
      {"ruler click", [](UndoAcrossFrames& t) { run_app_action(*t.app, make_action<ActionTag::GoToFrame>(std::uint32_t{5})); }},
      // Undone while it still plays.
      {"playback",
       [](UndoAcrossFrames& t) {
         const std::uint32_t from = t.timeline().current_frame;
         t.run(ActionTag::TogglePlayback);
         ASSERT_TRUE(t.timeline().playing);
         ASSERT_TRUE(t.app->playback);
         const auto start = std::chrono::steady_clock::now();
         for (int i = 0; i < 4 && t.timeline().current_frame == from; ++i)
           advance_playback(*t.app->playback, t.app->last_step_at, start + std::chrono::milliseconds(300 * i));
         ASSERT_NE(t.timeline().current_frame, from);
       }},
      // A click on frame 4 and a Shift-click on frame 8 of the ruler.
      {"range selection",
       [](UndoAcrossFrames& t) {
         run_app_action(*t.app, make_action<ActionTag::GoToFrame>(std::uint32_t{3}));
         run_app_action(*t.app, make_action<ActionTag::ExtendFrameRange>(std::uint32_t{7}));
       }},
      // Another document in a tab of its own, then this one's tab again.
      {"tab change",
       [](UndoAcrossFrames& t) {
         run_app_action(*t.app, make_action<ActionTag::GoToFrame>(std::uint32_t{5}));
         ASSERT_TRUE(install_document_in_new_tab(*t.app, test::make_document(*t.app, 32, 32, std::nullopt, false)));
         activate_document_tab(*t.app, 0);
         ASSERT_EQ(t.timeline().frame_count, kAcrossFrames);
       }},
  };
}

// The user's sequence for every kind of edit and every way of leaving its frame: the undo
// goes back to the edit's frame and takes the edit away there, the redo brings it back
// there, and no other frame's drawing changes on the way; the unsaved mark follows.
TEST_F(UndoAcrossFrames, UndoAndRedoGoBackToTheEditsFrame) {
  for (const AcrossEditKind& kind : across_edit_kinds()) {
    for (const AcrossLeave& leave : across_leaves()) {
      SCOPED_TRACE(std::string(kind.name) + " then " + leave.name);
      ASSERT_NO_FATAL_FAILURE(open());
      if (kind.needs_gpu && !gpu) {
        std::fprintf(stderr, "%s: no headless GPU device, not run\n", kind.name);
        continue;
      }
      if (kind.frame != 0) run_app_action(*app, make_action<ActionTag::GoToFrame>(kind.frame));
      ASSERT_TRUE(frame_as_drawn(kind.frame));
      if (kind.select_all) run(ActionTag::SelectAll);
      const bool unsaved_before = unsaved();  // a selection is a change of its own
      ASSERT_NO_FATAL_FAILURE(kind.make(*this));
      ASSERT_TRUE(kind.shows(*this)) << "the edit was made";
      EXPECT_TRUE(unsaved());
      ASSERT_NO_FATAL_FAILURE(leave.go(*this));
      ASSERT_NE(timeline().current_frame, kind.frame);
      EXPECT_TRUE(unsaved());

      run(ActionTag::Undo);
      EXPECT_FALSE(timeline().playing);
      EXPECT_EQ(timeline().current_frame, kind.frame) << "undo goes to the edit's frame";
      EXPECT_FALSE(kind.shows(*this)) << "undo takes the edit away";
      expect_frames_as_drawn(std::nullopt, "after undo");
      EXPECT_EQ(unsaved(), unsaved_before);

      ASSERT_NO_FATAL_FAILURE(leave.go(*this));
      run(ActionTag::Redo);
      if (!kind.timeline_step) EXPECT_EQ(timeline().current_frame, kind.frame) << "redo goes to the edit's frame";
      EXPECT_TRUE(kind.shows(*this)) << "redo brings the edit back";
      expect_frames_as_drawn(kind.frame, "after redo");
      EXPECT_TRUE(unsaved());
    }
  }
}

// The unsaved mark through an undo made on another frame, with and without a save after the
// edit: the saved file then holds what the window shows, every frame as it should be.
TEST_F(UndoAcrossFrames, TheSavedFileHoldsWhatTheUndoLeft) {
  for (const bool saved_after_edit : {false, true}) {
    SCOPED_TRACE(saved_after_edit ? "saved after the edit" : "not saved after the edit");
    ASSERT_NO_FATAL_FAILURE(write_across_frames_document(path));
    ASSERT_NO_FATAL_FAILURE(open());
    open_filter_dialog(*app, FilterOpenRequest{menu_detail::filter_kind::kInvert});
    settle_filter_preview(*app);
    ASSERT_TRUE(apply_filter_dialog(*app));
    ASSERT_FALSE(frame_as_drawn(0));
    if (saved_after_edit) test::save_in_place(*app);
    EXPECT_EQ(unsaved(), !saved_after_edit);
    run_app_action(*app, make_action<ActionTag::GoToFrame>(std::uint32_t{9}));
    EXPECT_EQ(unsaved(), !saved_after_edit) << "a frame change is no edit";

    run(ActionTag::Undo);
    expect_frames_as_drawn(std::nullopt, "after undo");
    EXPECT_EQ(unsaved(), saved_after_edit) << "the document is as saved only without the later save";
    if (unsaved()) test::save_in_place(*app);
    ASSERT_NO_FATAL_FAILURE(open());
    expect_frames_as_drawn(std::nullopt, "reopened");
  }
}

// A crop made on one frame and undone on another puts back the whole timeline with its
// playhead on the crop's frame: an edit made there afterwards is recorded on that frame, so
// its own undo from yet another frame comes back to it.
TEST_F(UndoAcrossFrames, AnEditAfterUndoingACropOnAnotherFrameUndoesOnItsFrame) {
  ASSERT_NO_FATAL_FAILURE(open());
  run_app_action(*app, make_action<ActionTag::GoToFrame>(std::uint32_t{3}));
  ASSERT_TRUE(crop_live_canvas(*app, kAcrossSide, kAcrossSide / 2, 0, 0));
  run_app_action(*app, make_action<ActionTag::GoToFrame>(std::uint32_t{7}));
  run(ActionTag::Undo);
  ASSERT_EQ(app->live->content.height, kAcrossSide);
  const std::uint32_t frame = timeline().current_frame;
  expect_frames_as_drawn(std::nullopt, "after the crop's undo");

  run(ActionTag::SelectAll);
  run(ActionTag::DeleteInside);
  ASSERT_FALSE(frame_as_drawn(frame));
  run_app_action(*app, make_action<ActionTag::GoToFrame>(std::uint32_t{frame == 5 ? 6u : 5u}));
  run(ActionTag::Undo);
  EXPECT_EQ(timeline().current_frame, frame);
  expect_frames_as_drawn(std::nullopt, "after the Delete's undo");
}

}  // namespace
}  // namespace quoril
