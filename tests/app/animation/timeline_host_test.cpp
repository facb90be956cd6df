// The timeline host's own work as the canvas and the exports meet it: keyed layer
// placements reach the animation export's frames (with the keyed opacity) through the same
// inputs the canvas composite reads, the CPU resample draws as the screen's pass does, and
// the onion-skin commands hold each value to the onion rules before it is stored; playback
// raises the window's threads and puts them back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "animation/timeline.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/playback_priority.h"
#include "app/app_fixture.h"
#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "support/exposure_keys.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/animation/timeline_host.h"
#include "app/animation/timeline_host_parts.h"
#include "app/panels/workspace_host.h"
#include "app/selection/selection_host.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/tool_host.h"
#include "canvas/cpu/compositor_inputs.h"
#include "common/background_priority.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/tile_copy.h"
#include "document/tile_grid.h"
#include "edit/selection_mask.h"
#include "edit/undo_history.h"
#include "tiles/tile.h"
#include "tools/tool_id.h"
#include "ui/tools/tool_settings.h"
#include "ui/commands/app_action.h"
#include "ui/timeline/timeline_popups.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

constexpr std::uint32_t kKeyedCanvasW = 200, kKeyedCanvasH = 40;

struct KeyedFrame : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  std::unique_ptr<OpenDocument> doc = test::make_document(app, kKeyedCanvasW, kKeyedCanvasH, std::nullopt, false);
  DocumentLayers& layers = doc->content.layers_state;
  Timeline& timeline = doc->content.timeline;
  std::uint64_t moved_id = 0;

  // Only the active layer shows: an opaque red 4 x 4 block at the top left, keyed to move
  // 100 pixels right (half the canvas) from frame 0 to frame 10, at 50 % opacity throughout.
  void SetUp() override {
    for (Layer& layer : layers.layers) layer.visible = false;
    Layer& layer = layers.layers[layers.active_layer];
    layer.visible = true;
    std::vector<std::uint8_t> rgba(std::size_t{kKeyedCanvasW} * kKeyedCanvasH * 4, 0);
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        std::uint8_t* p = rgba.data() + (std::size_t{y} * kKeyedCanvasW + x) * 4;
        p[0] = 255, p[3] = 255;
      }
    layer.tiles = grid_from_rgba(app.store, rgba, kKeyedCanvasW, kKeyedCanvasH);
    layer.occupancy = tile_occupancy(layer.tiles, layers.tiles_across);
    moved_id = layer.id;
    timeline.frame_count = 11;
    LayerKeyTrack& track = timeline.transform_tracks[moved_id];
    track.channels[0] = {{0, ChannelKey{0.0f, KeyInterpolation::Linear}}, {10, ChannelKey{0.5f, KeyInterpolation::Linear}}};
    track.channels[5] = {{0, ChannelKey{0.5f, KeyInterpolation::Linear}}};
  }
  std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = rgba.data() + (std::size_t{y} * kKeyedCanvasW + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(KeyedFrame, TheExportedFrameShowsTheLayerWhereItsKeysPlaceIt) {
  struct Case {
    std::uint32_t frame;
    std::uint32_t left;  // where the block starts on that frame
  };
  for (const Case c : {Case{0, 0}, Case{5, 50}, Case{10, 100}}) {
    timeline.current_frame = c.frame;
    AnimationInputs in;
    fill_animation_inputs(in, timeline, kKeyedCanvasW, kKeyedCanvasH);
    ASSERT_TRUE(in.any_transform_keys);
    ASSERT_TRUE(in.layer_transform);
    EXPECT_FLOAT_EQ(in.layer_transform(moved_id, c.frame)[4], float(c.left)) << "frame " << c.frame;
    EXPECT_EQ(in.key_frames(moved_id), (std::vector<std::uint32_t>{0, 10}));

    auto frame = composite_animation_frame(layers, app.store, &in, kKeyedCanvasW, kKeyedCanvasH);
    ASSERT_TRUE(frame) << frame.error();
    const auto inside = pixel(*frame, c.left + 1, 1);
    EXPECT_GT(inside[0], 200) << "frame " << c.frame;
    EXPECT_NEAR(inside[3], 128, 2) << "the keyed opacity, frame " << c.frame;
    if (c.left > 0) {
      EXPECT_EQ(pixel(*frame, 1, 1)[3], 0) << "the block left its drawn place, frame " << c.frame;
    }
    EXPECT_EQ(pixel(*frame, c.left + 5, 1)[3], 0) << "frame " << c.frame;
  }
  // The stored pixels are untouched: only the written frame moves.
  auto stored = read_grid_pixels(app.store, layers.layers[layers.active_layer].tiles, kKeyedCanvasW, kKeyedCanvasH);
  ASSERT_TRUE(stored);
  EXPECT_EQ(pixel(*stored, 1, 1)[3], 255);
}

TEST(KeyedResample, SamplesBilinearlyAtPixelCentresAndLeavesOutsideClear) {
  // A 4 x 1 ramp moved half a pixel right blends neighbours; moved past the edge, nothing.
  const std::vector<std::uint8_t> ramp{0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200, 250, 250, 250, 250};
  const auto half = resample_canvas_rgba(ramp, 4, 1, Affine2x3{1, 0, 0, 1, 0.5f, 0});
  EXPECT_EQ(half[4], 50);
  EXPECT_EQ(half[8], 150);
  const auto gone = resample_canvas_rgba(ramp, 4, 1, Affine2x3{1, 0, 0, 1, 10, 0});
  EXPECT_EQ(gone, std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(resample_canvas_rgba(ramp, 4, 1, Affine2x3{1, 0, 0, 1, 0, 0}), ramp);
}


struct OnionRoutes : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  void SetUp() override {
    app.live = test::make_document(app, 64, 64, std::nullopt, false);
    app.live->content.timeline.frame_count = 20;
  }
  Timeline& timeline() { return app.live->content.timeline; }
};

TEST_F(OnionRoutes, ValuesAreHeldToTheOnionRules) {
  run_app_action(app, make_action<ActionTag::SetOnionBefore>(std::uint32_t{40}));
  run_app_action(app, make_action<ActionTag::SetOnionAfter>(std::uint32_t{3}));
  EXPECT_EQ(timeline().onion.frames_before, 12u);
  EXPECT_EQ(timeline().onion.frames_after, 3u);

  struct Opacity {
    float asked;
    float stored;
  };
  for (const Opacity c : {Opacity{5.0f, 1.0f}, Opacity{0.0f, 0.05f}, Opacity{NAN, 0.05f}, Opacity{0.5f, 0.5f}}) {
    run_app_action(app, make_action<ActionTag::SetOnionOpacity>(c.asked));
    EXPECT_FLOAT_EQ(timeline().onion.opacity, c.stored) << c.asked;
  }

  // An offset past the onion range, zero or listed already is refused; a marker takes the
  // onion opacity and its own is held to the range.
  for (const std::int32_t offset : {2, 40, 0, 2, -3}) run_app_action(app, make_action<ActionTag::AddOnionMarker>(offset));
  ASSERT_EQ(timeline().onion_markers.size(), 2u);
  EXPECT_EQ(timeline().onion_markers[0].value, 2);
  EXPECT_EQ(timeline().onion_markers[1].value, -3);
  EXPECT_FLOAT_EQ(timeline().onion_markers[0].opacity, 0.5f);
  run_app_action(app, make_action<ActionTag::SetOnionMarkerOpacity>(payload::U32F32{0, 7.0f}));
  EXPECT_FLOAT_EQ(timeline().onion_markers[0].opacity, 1.0f);
  run_app_action(app, make_action<ActionTag::SetOnionMarkerOpacity>(payload::U32F32{0, NAN}));
  EXPECT_FLOAT_EQ(timeline().onion_markers[0].opacity, 1.0f) << "not a number leaves the marker";

  // A pin toggles; a frame past the timeline pins nothing.
  run_app_action(app, make_action<ActionTag::PinOnionFrame>(std::uint32_t{7}));
  run_app_action(app, make_action<ActionTag::PinOnionFrame>(std::uint32_t{99}));
  ASSERT_EQ(timeline().onion_markers.size(), 3u);
  run_app_action(app, make_action<ActionTag::PinOnionFrame>(std::uint32_t{7}));
  run_app_action(app, make_action<ActionTag::RemoveOnionMarker>(std::uint32_t{0}));
  ASSERT_EQ(timeline().onion_markers.size(), 1u);
  EXPECT_EQ(timeline().onion_markers[0].value, -3);
}


// The frame commands belong to the Animation mode: a document shown in another mode keeps its
// frames and history, and none of them is refused as missing.
TEST_F(OnionRoutes, FrameCommandsOutsideTheAnimationModeLeaveTheDocument) {
  const std::size_t steps = app.live->content.undo_history->undo.size();
  for (const AppAction& action :
       {make_action<ActionTag::InsertBlankFrame>(std::uint32_t{3}), make_action<ActionTag::InsertLinkedFrameCopy>(),
        make_action<ActionTag::ExtendFrameRange>(std::uint32_t{5}),
        make_action<ActionTag::ReplaceAudio>(), make_action<ActionTag::SetTimelineZoom>(2.0f),
        make_action<ActionTag::ResetOnionOffset>(std::uint8_t{1})}) {
    run_app_action(app, clone_app_action(action));
    EXPECT_FALSE(take_dispatch_status(app).has_value()) << action_name(action.tag);
  }
  EXPECT_EQ(timeline().frame_count, 20u);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps);
}

// In Animation mode the frame commands sent as actions do what the timeline's buttons and
// menus do: each inserted frame is one undo step, an extended range is what a delete takes,
// and one side's ghosts go back in place while the other side keeps its shift.
TEST_F(OnionRoutes, FrameCommandsInTheAnimationModeEditTheTimeline) {
  set_windowless_mode(app, DocumentMode::Animation);
  ASSERT_TRUE(timeline_active(app));
  auto& undo = app.live->content.undo_history->undo;
  const std::size_t steps = undo.size();
  run_app_action(app, make_action<ActionTag::InsertBlankFrame>(std::uint32_t{3}));
  EXPECT_EQ(timeline().frame_count, 21u);
  EXPECT_EQ(timeline().current_frame, 4u) << "the new frame follows the one named, and is current";
  run_app_action(app, make_action<ActionTag::InsertLinkedFrameCopy>());
  EXPECT_EQ(timeline().frame_count, 22u);
  EXPECT_EQ(undo.size(), steps + 2);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(timeline().frame_count, 21u) << "the linked copy is one step";

  go_to_frame(app, 2);
  run_app_action(app, make_action<ActionTag::ExtendFrameRange>(std::uint32_t{6}));
  run_app_action(app, make_action<ActionTag::ExtendFrameRange>(std::uint32_t{99}));  // held to the last frame
  run_app_action(app, make_action<ActionTag::DeleteFrame>(std::uint32_t{4}));
  EXPECT_EQ(timeline().frame_count, 2u) << "frames 3 to 21 went as one range";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(timeline().frame_count, 21u);

  const GhostShift moved{10, -4, 0.5f, 1.5f};
  for (const std::uint8_t side : {0, 1})
    run_app_action(app, make_action<ActionTag::SetGhostShift>(RecordPayload::of(GhostShiftRequest{side, moved})));
  run_app_action(app, make_action<ActionTag::ResetOnionOffset>(std::uint8_t{1}));
  const AnimationInputs* inputs = timeline_composite_inputs(app);
  ASSERT_NE(inputs, nullptr);
  EXPECT_EQ(inputs->ghost_placements[0], kNoGhostShift) << "the ghosts before the frame are back in place";
  EXPECT_EQ(inputs->ghost_placements[1], moved);
  run_app_action(app, make_action<ActionTag::ResetOnionOffset>(std::uint8_t{7}));  // no such side
  EXPECT_EQ(timeline_composite_inputs(app)->ghost_placements[1], moved);

  run_app_action(app, make_action<ActionTag::SetTimelineZoom>(9.0f));
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "every one of them has a route";
}

// A stroke on a held frame starts a drawing of its own there: one undo takes back the new
// drawing with the stroke on it, one redo brings both back; a step recorded after the
// stroke leaves the two steps apart.
TEST_F(OnionRoutes, OneUndoTakesBackAStrokeOnAHeldFrame) {
  set_windowless_mode(app, DocumentMode::Animation);
  go_to_frame(app, 5);
  DocumentLayers& layers = app.live->content.layers_state;
  UndoHistory& history = *app.live->content.undo_history;
  const auto stroke = [&] {
    ASSERT_TRUE(begin_frame_drawing(app));
    Layer& layer = layers.layers[layers.active_layer];
    set_layer_cell(layer, 0, solid_color_tile(app.store, {0.2, 0.4, 0.6, 1.0}));
    push_undo_entry(history, LayerTilesEntry{{}, 5, layer.id});
  };
  const auto own_drawing = [&] {
    const auto keys = test::exposure_keys(timeline(), layers.layers[layers.active_layer].id);
    return std::any_of(keys.begin(), keys.end(), [](const auto& k) { return k.first == 5; });
  };
  const auto painted = [&] { return layers.layers[layers.active_layer].tiles[0] != nullptr; };
  const std::size_t steps = history.undo.size();
  ASSERT_NO_FATAL_FAILURE(stroke());
  ASSERT_TRUE(own_drawing() && painted());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(history.undo.size(), steps);
  EXPECT_FALSE(own_drawing()) << "the new drawing went with the stroke";
  EXPECT_FALSE(painted());
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_TRUE(own_drawing());
  EXPECT_TRUE(painted()) << "the redo brings the stroke back on its drawing";

  // Another stroke's step after it: each undo takes one step again.
  run_app_action(app, make_action<ActionTag::Undo>());
  ASSERT_NO_FATAL_FAILURE(stroke());
  push_undo_entry(history, LayerTilesEntry{{}, 5, layers.layers[layers.active_layer].id});
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(own_drawing()) << "only the later step went";
}

// Shift+Comma and Shift+Period move the playhead and take the frames passed into the
// selection, from its far end; outside Animation mode the keys are not taken.
TEST_F(OnionRoutes, ShiftCommaAndPeriodExtendTheSelection) {
  EXPECT_FALSE(extend_frame_selection(app, "Period"));
  set_windowless_mode(app, DocumentMode::Animation);
  go_to_frame(app, 4);
  run_app_action(app, make_action<ActionTag::SelectFrameRange>(payload::U64x2{2, 4}));
  ASSERT_TRUE(extend_frame_selection(app, "Period"));
  EXPECT_EQ(timeline().current_frame, 5u);
  ASSERT_TRUE(extend_frame_selection(app, "Comma"));
  ASSERT_TRUE(extend_frame_selection(app, "Comma"));
  EXPECT_EQ(timeline().current_frame, 3u);
  EXPECT_FALSE(extend_frame_selection(app, "KeyA"));
  // 2..5, then 2..4 and 2..3: what a delete takes.
  run_app_action(app, make_action<ActionTag::DeleteFrame>(std::uint32_t{3}));
  EXPECT_EQ(timeline().frame_count, 18u) << "frames 3 and 4 went as one range";
}

// A marker the list cannot take says why, and nothing changes; taking one off makes room.
// Duplicating a layer of an animation copies its drawings with it: the copy is keyed on the
// same frames to cels of its own, and undo takes the copy away.
TEST_F(OnionRoutes, ADuplicatedLayerIsKeyedOnTheSameFramesToItsOwnDrawings) {
  set_windowless_mode(app, DocumentMode::Animation);
  DocumentLayers& layers = app.live->content.layers_state;
  select_single_layer(layers, layers.layers.size() - 1);
  run_app_action(app, make_action<ActionTag::InsertBlankFrame>(std::uint32_t{3}));
  const std::uint64_t source = layers.layers[layers.active_layer].id;
  const test::ExposureKeys keys = test::exposure_keys(timeline(), source);
  ASSERT_EQ(keys.size(), 2u) << "a drawing on frame 0 and the blank one on frame 4";
  const std::size_t count = layers.layers.size();
  run_app_action(app, make_action<ActionTag::DuplicateLayer>());
  ASSERT_EQ(layers.layers.size(), count + 1);
  const std::uint64_t copy = layers.layers[layers.active_layer].id;
  ASSERT_NE(copy, source);
  const test::ExposureKeys copied = test::exposure_keys(timeline(), copy);
  ASSERT_EQ(copied.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(copied[i].first, keys[i].first);
    EXPECT_NE(copied[i].second, keys[i].second) << "a cel of the copy's own";
  }
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers.layers.size(), count);
}

// A ten-frame animation on a 64 x 64 canvas: the active layer is drawn opaque on frame 0,
// which every later frame holds.
struct HeldDrawing {
  test::FakeApp f;
  App& app = f.app;
  DocumentLayers* layers = nullptr;
  std::uint64_t id = 0;
  // `above_paper`: the drawing is a layer of its own over the bottom layer.
  explicit HeldDrawing(bool above_paper) {
    app.live = test::make_document(app, 64, 64, std::nullopt, false);
    app.live->content.timeline.frame_count = 10;
    set_windowless_mode(app, DocumentMode::Animation);
    layers = &app.live->content.layers_state;
    select_single_layer(*layers, above_paper ? add_raster_layer(*layers, layers->layers.size()) : layers->layers.size() - 1);
    id = layers->layers[layers->active_layer].id;
    go_to_frame(app, 0);
    Layer& drawn = layers->layers[layers->active_layer];
    drawn.tiles = grid_from_rgba(app.store, std::vector<std::uint8_t>(64 * 64 * 4, 255), 64, 64);
    drawn.occupancy = tile_occupancy(drawn.tiles, layers->tiles_across);
  }
  // A channel of the drawing inside the canvas as the frame shows it (the frame becomes
  // current): 3 is alpha, 0 red.
  std::uint8_t channel_at(std::uint32_t frame, int channel) {
    go_to_frame(app, frame);
    Layer& layer = layers->layers[*layer_index_of(*layers, id)];
    auto px = read_grid_pixels(app.store, layer.tiles, 64, 64);
    return px ? (*px)[(10 * 64 + 10) * 4 + channel] : std::uint8_t{0};
  }
  std::uint8_t alpha_at(std::uint32_t frame) { return channel_at(frame, 3); }
};

// Drawing on a held frame starts a drawing of the frame's own from there on: blank unless the
// preference asks for a copy of the held one (a fresh install starts blank). The frames
// before it keep the held drawing, and one undo brings the hold back.
TEST(HeldFrameDrawing, ANewDrawingStartsBlankUnlessThePreferenceAsksForACopy) {
  struct Case {
    std::optional<bool> copy;  // the preference as stored; none: never set
    bool copied;
  };
  for (const Case c : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.copy ? (*c.copy ? "copy" : "blank") : "default");
    HeldDrawing held(false);
    App& app = held.app;
    app.settings.hold_fork_copies = c.copy;
    const std::uint64_t id = held.id;
    const auto alpha_at = [&](std::uint32_t frame) { return held.alpha_at(frame); };
    ASSERT_EQ(alpha_at(4), 255) << "frame 4 holds the drawing of frame 0";
    const std::size_t steps = app.live->content.undo_history->undo.size();

    ASSERT_TRUE(begin_frame_drawing(app));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->title, c.copied ? "New drawing, copied from the held one" : "New blank drawing on this frame");
    EXPECT_EQ(alpha_at(4), c.copied ? 255 : 0) << "the frame's own drawing";
    EXPECT_EQ(alpha_at(7), c.copied ? 255 : 0) << "it shows from this frame on";
    EXPECT_EQ(alpha_at(3), 255) << "the frames before keep the held drawing";
    EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 1);

    go_to_frame(app, 4);
    run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(alpha_at(4), 255) << "undo brings the hold back";
    EXPECT_FALSE(exposures_of_layer(app.live->content.timeline, id) &&
                 exposures_of_layer(app.live->content.timeline, id)->contains(4));
  }
}

// Delete on a held frame changes that frame only: the frame gets a copy of the held drawing
// to edit, the next frame is keyed back to the held one (not after the last frame), and one
// undo takes back the edit and both keys; redo brings them again. On a frame with its own
// drawing the edit is one plain step.
TEST(HeldFrameEdit, DeleteChangesOnlyTheHeldFrameAndUndoesWithItsKeys) {
  struct Case {
    std::uint32_t frame;
    std::vector<std::uint32_t> keys_after;  // the layer's keyed frames after the edit (frame 0: not read)
  };
  for (const Case& c : {Case{3, {0, 3, 4}}, Case{9, {0, 9}}, Case{0, {0}}}) {
    SCOPED_TRACE(c.frame);
    HeldDrawing held(true);  // Delete leaves the bottom layer alone
    App& app = held.app;
    const Timeline& t = app.live->content.timeline;
    const std::uint64_t id = held.id;
    const auto alpha_at = [&](std::uint32_t frame) { return held.alpha_at(frame); };
    const auto keyed = [&] {
      std::vector<std::uint32_t> frames;
      for (const auto& [frame, cel] : test::exposure_keys(t, id)) frames.push_back(frame);
      return frames;
    };
    const auto expect_frames = [&](std::uint32_t cleared) {
      for (std::uint32_t frame = 0; frame < 10; ++frame)
        EXPECT_EQ(alpha_at(frame), frame == cleared ? 0 : 255) << "frame " << frame;
    };
    ASSERT_EQ(alpha_at(c.frame), 255);
    const std::size_t steps = app.live->content.undo_history->undo.size();

    go_to_frame(app, c.frame);
    run_app_action(app, make_action<ActionTag::SelectAll>());
    run_app_action(app, make_action<ActionTag::DeleteInside>());
    if (c.frame != 0) EXPECT_EQ(keyed(), c.keys_after);
    if (c.frame == 0) {
      EXPECT_EQ(alpha_at(5), 0) << "the layer's own drawing, shown on every frame, was edited";
    } else {
      expect_frames(c.frame);
      ASSERT_TRUE(app.status);
      EXPECT_EQ(app.status->title, "This frame has its own drawing now");
    }

    go_to_frame(app, c.frame);
    const std::size_t after = app.live->content.undo_history->undo.size();
    run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(keyed(), std::vector<std::uint32_t>{0}) << "one undo takes the keys back";
    EXPECT_EQ(alpha_at(c.frame), 255);
    run_app_action(app, make_action<ActionTag::Redo>());
    if (c.frame != 0) {
      EXPECT_EQ(keyed(), c.keys_after);
      expect_frames(c.frame);
    }
    EXPECT_GE(after, steps + 1);
  }
}

// A Free Transform or Mesh Warp on a held frame changes that frame only, and one undo gives
// the hold back.
TEST(HeldFrameEdit, TransformAndMeshWarpChangeOnlyTheHeldFrame) {
  test::TempFolder config{"quoril-held-transform"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  for (const ToolId kind : {tool::kTransform, tool::kMesh}) {
    SCOPED_TRACE(int(kind));
    HeldDrawing held(true);
    App& app = held.app;
    (void)app_tool_settings(app);
    go_to_frame(app, 3);
    begin_transform_session(app, tool::kBrush);
    ASSERT_TRUE(open_transform_session(app));
    TransformLive& t = *raster_tools_state(app).transform;
    if (kind == tool::kMesh) {
      t.tool = tool::kMesh;
      for (Vec2& p : t.mesh_points) p.x += 20.0f;
    } else {
      t.geo.params.translation = {20.0f, 0.0f};
    }
    t.rerender = true;
    settle_raster_tools(app);
    ASSERT_FALSE(open_transform_session(app));
    for (std::uint32_t frame = 0; frame < 10; ++frame)
      EXPECT_EQ(held.alpha_at(frame), frame == 3 ? 0 : 255) << "frame " << frame;
    go_to_frame(app, 3);
    run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(held.alpha_at(3), 255) << "undo";
    EXPECT_EQ(test::exposure_keys(app.live->content.timeline, held.id).size(), 1u) << "the hold is whole again";
  }
}

// A Liquefy over two layers held on the frame, the second of which cannot be read back for
// its split: neither layer is split, no undo step is recorded, and the stroke stays open.
TEST(HeldFrameEdit, ALiquefyWhoseSecondSplitFailsSplitsNeitherLayer) {
  HeldDrawing held(true);
  App& app = held.app;
  DocumentLayers& layers = *held.layers;
  Layer& second = layers.layers[add_raster_layer(layers, layers.layers.size())];
  const std::uint64_t second_id = second.id;
  second.tiles = grid_from_rgba(app.store, std::vector<std::uint8_t>(64 * 64 * 4, 255), 64, 64);
  second.occupancy = tile_occupancy(second.tiles, layers.tiles_across);
  go_to_frame(app, 3);
  const std::uint64_t targets[] = {held.id, second_id};
  auto session = open_liquefy_session(layers, app.store, 64, 64, targets, LiquefyStroke{});
  ASSERT_TRUE(session);
  for (const TileRef& tile : layers.layers[*layer_index_of(layers, second_id)].tiles)
    if (tile) {
      std::lock_guard lock(tile->mutex);
      tile->state.gpu_dirty = true;  // newer on a device that is gone
    }
  set_tile_readback([](TileStore&, std::span<const TileRef>) -> std::expected<void, GpuTileError> {
    return std::unexpected(GpuTileError::device_abandoned());
  });
  for (LiquefyTarget& t : session->targets) t.edit.touched = {0};
  session->changed = PixelRect{0, 0, 8, 8};
  raster_tools_state(app).liquefy = std::move(*session);
  const std::size_t steps = app.live->content.undo_history->undo.size();
  const auto keys_before = test::exposure_keys(app.live->content.timeline, held.id);
  // The second layer shows its drawing on every frame without frames of its own, as a layer
  // does until the timeline's tracks follow the layers.
  remove_layer_exposures(app.live->content.timeline, second_id);
  commit_liquefy(app);
  set_tile_readback(nullptr);
  EXPECT_TRUE(raster_tools_state(app).liquefy) << "the stroke stays open";
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps) << "no undo step";
  EXPECT_EQ(test::exposure_keys(app.live->content.timeline, held.id), keys_before) << "the first layer keeps its hold";
  EXPECT_TRUE(test::exposure_keys(app.live->content.timeline, second_id).empty())
      << "the refused split leaves the second layer without a frame of its own";
}

// A Delete on a held frame whose selection covers none of the drawing's pixels leaves the hold
// whole and records nothing.
TEST(HeldFrameEdit, ADeleteOverNoPixelsKeepsTheHold) {
  HeldDrawing held(true);
  App& app = held.app;
  Layer& drawn = held.layers->layers[*layer_index_of(*held.layers, held.id)];
  std::vector<std::uint8_t> left_half(64 * 64 * 4, 0);
  for (std::size_t y = 0; y < 64; ++y)
    for (std::size_t x = 0; x < 32; ++x) std::fill_n(&left_half[(y * 64 + x) * 4], 4, std::uint8_t{255});
  drawn.tiles = grid_from_rgba(app.store, left_half, 64, 64);
  drawn.occupancy = tile_occupancy(drawn.tiles, held.layers->tiles_across);
  go_to_frame(app, 3);
  SelectionMask* mask = live_selection_mask(app);
  ASSERT_NE(mask, nullptr);
  for (std::size_t y = 8; y < 40; ++y)
    for (std::size_t x = 40; x < 60; ++x) mask->selection_plane[y * 64 + x] = 255;
  refresh_selection_mask(*mask);
  const std::size_t steps = app.live->content.undo_history->undo.size();
  run_app_action(app, make_action<ActionTag::DeleteInside>());
  EXPECT_EQ(test::exposure_keys(app.live->content.timeline, held.id).size(), 1u) << "the hold stays whole";
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps) << "no step for a Delete that changed nothing";
  EXPECT_EQ(held.alpha_at(3), 255);
}

// Fill Selection on a held frame paints that frame only, and one undo takes the fill and the
// frame's own drawing back.
TEST(HeldFrameEdit, FillSelectionPaintsOnlyTheHeldFrame) {
  HeldDrawing held(true);
  App& app = held.app;
  if (!test::attach_headless_gpu(app, 64, 64)) GTEST_SKIP() << "no headless GPU device";
  app.main_color = {0, 0, 0};
  ASSERT_EQ(held.channel_at(3, 0), 255) << "white held from frame 0";
  go_to_frame(app, 3);
  run_app_action(app, make_action<ActionTag::SelectAll>());
  run_app_action(app, make_action<ActionTag::FillSelectionForeground>());
  for (std::uint32_t frame = 0; frame < 10; ++frame)
    EXPECT_EQ(held.channel_at(frame, 0), frame == 3 ? 0 : 255) << "frame " << frame;
  go_to_frame(app, 3);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(held.channel_at(3, 0), 255) << "undo";
  EXPECT_EQ(test::exposure_keys(app.live->content.timeline, held.id).size(), 1u) << "the hold is whole again";
}

// A first drawing on a frame where the layer showed nothing becomes a cel of its own when the
// frame is left; one undo takes the drawing and that cel away together, and redo brings both.
TEST(NewCelUndo, TheFirstEditOnAnEmptyFrameUndoesWithTheCelItMade) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 64, std::nullopt, false);
  app.live->content.timeline.frame_count = 10;
  set_windowless_mode(app, DocumentMode::Animation);
  DocumentLayers& layers = app.live->content.layers_state;
  Timeline& t = app.live->content.timeline;
  select_single_layer(layers, layers.layers.size() - 1);
  const std::uint64_t id = layers.layers[layers.active_layer].id;
  ASSERT_FALSE(exposures_of_layer(t, id));
  (void)insert_new_cel(t, id, 5, TileGrid(layers.tile_count));  // the layer's only drawing starts at frame 5
  go_to_frame(app, 2);
  Layer& layer = layers.layers[*layer_index_of(layers, id)];
  ASSERT_EQ(layer.occupancy.present, 0u) << "frame 2 shows nothing of the layer";
  // A stroke's record: the cell it painted, empty before.
  layer.tiles = grid_from_rgba(app.store, std::vector<std::uint8_t>(64 * 64 * 4, 255), 64, 64);
  layer.occupancy = tile_occupancy(layer.tiles, layers.tiles_across);
  UndoHistory& history = *app.live->content.undo_history;
  push_undo_entry(history, LayerTilesEntry{{TileSnapshot{0, std::nullopt}}, 2, id});
  const std::size_t steps = history.undo.size();

  go_to_frame(app, 3);  // leaving the frame stores the drawing as a new cel at frame 2
  ASSERT_EQ(test::exposure_keys(t, id).size(), 2u);
  EXPECT_EQ(test::exposure_keys(t, id).front().first, 2u);
  EXPECT_EQ(history.undo.size(), steps) << "the cel joins the stroke's step";

  run_app_action(app, make_action<ActionTag::Undo>());
  ASSERT_EQ(test::exposure_keys(t, id).size(), 1u) << "undo took the new cel away with the drawing";
  EXPECT_EQ(test::exposure_keys(t, id).front().first, 5u);
  EXPECT_EQ(layers.layers[*layer_index_of(layers, id)].occupancy.present, 0u);
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(test::exposure_keys(t, id).size(), 2u) << "redo brings both back";
}

// Copied frames paste only into a canvas of the size they were copied at: their drawings are
// grids of that canvas's cells, so another size refuses the paste, keeps the timeline and says
// why.
TEST(PasteFrames, FramesCopiedAtAnotherCanvasSizeAreNotPasted) {
  test::FakeApp f;
  App& app = f.app;
  const auto animation = [&](std::uint32_t side) {
    app.live = test::make_document(app, side, side, std::nullopt, false);
    app.live->content.timeline.frame_count = 4;
    set_windowless_mode(app, DocumentMode::Animation);
    return &app.live->content.timeline;
  };
  animation(64);
  run_app_action(app, AppAction{ActionTag::CopyFrame, std::uint32_t{1}});
  struct Case {
    std::uint32_t side;
    std::uint32_t frames_after;
  };
  for (const Case c : {Case{600, 4}, Case{64, 5}}) {
    SCOPED_TRACE(c.side);
    const Timeline* t = animation(c.side);
    const std::size_t steps = app.live->content.undo_history->undo.size();
    app.notice.reset();
    run_app_action(app, AppAction{ActionTag::PasteFrame, std::uint32_t{2}});
    EXPECT_EQ(t->frame_count, c.frames_after);
    EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + (c.frames_after - 4));
    const bool refused = c.frames_after == 4;
    ASSERT_EQ(app.notice.has_value(), refused) << "a refused paste says so, a paste says nothing";
    if (refused) {
      EXPECT_EQ(app.notice->title, "Frames not pasted");
      EXPECT_NE(app.notice->body.find("another size"), std::string::npos) << app.notice->body;
      EXPECT_NE(app.notice->body.find("600 × 600 px"), std::string::npos) << app.notice->body;
    }
  }
}

TEST_F(OnionRoutes, RefusedMarkersSayWhyAndLeaveTheDocument) {
  run_app_action(app, make_action<ActionTag::AddOnionMarker>(std::int32_t{0}));
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->title, "Offset not added");
  EXPECT_FALSE(app.live->side_changes) << "a refused offset changes nothing";

  for (std::int32_t offset = 1; offset <= 8; ++offset) run_app_action(app, make_action<ActionTag::AddOnionMarker>(offset));
  ASSERT_EQ(timeline().onion_markers.size(), 8u);
  app.status.reset();
  run_app_action(app, make_action<ActionTag::PinOnionFrame>(std::uint32_t{3}));
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->title, "Marker list is full");
  EXPECT_EQ(app.status->detail, "Remove one of the 8 onion markers first.");
  app.status.reset();
  run_app_action(app, make_action<ActionTag::GhostPreviousKey>());
  ASSERT_TRUE(app.status) << "the previous key's ghost is refused alike";
  EXPECT_EQ(timeline().onion_markers.size(), 8u);

  // With room, the previous key's ghost goes on and off again without a word.
  run_app_action(app, make_action<ActionTag::RemoveOnionMarker>(std::uint32_t{0}));
  app.status.reset();
  const auto ghosted = [&] {
    return std::any_of(timeline().onion_markers.begin(), timeline().onion_markers.end(),
                       [](const OnionMarker& m) { return m.kind == OnionMarkerKind::PreviousKey; });
  };
  run_app_action(app, make_action<ActionTag::GhostPreviousKey>());
  EXPECT_TRUE(ghosted());
  run_app_action(app, make_action<ActionTag::GhostPreviousKey>());
  EXPECT_FALSE(ghosted());
  EXPECT_FALSE(app.status);
}

// Add Paper Layer in a 24-frame animation: the paper joins the timeline as one held drawing
// and shows on every frame, whichever frame it was added on; a second Add changes nothing;
// one Undo takes it away on every frame.
TEST(AnimatedPaper, ThePaperShowsOnEveryFrameAndUndoRemovesItEverywhere) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 64, std::nullopt, false);
  LoadedDocument& doc = app.live->content;
  doc.timeline.frame_count = 24;
  go_to_frame(app, 5);
  const std::size_t layers_before = doc.layers_state.layers.size();
  const auto paper_everywhere = [&] {
    for (const std::uint32_t frame : {0u, 5u, 23u}) {
      go_to_frame(app, frame);
      const Layer& bottom = doc.layers_state.layers.front();
      if (bottom.name != "Paper" || bottom.tiles.empty() || !bottom.tiles.front()) return false;
    }
    return true;
  };

  run_app_action(app, make_action<ActionTag::AddPaperLayer>());
  ASSERT_EQ(doc.layers_state.layers.size(), layers_before + 1);
  go_to_frame(app, 5);
  EXPECT_TRUE(paper_everywhere());
  const std::size_t steps = doc.undo_history->undo.size();
  run_app_action(app, make_action<ActionTag::AddPaperLayer>());
  EXPECT_EQ(doc.layers_state.layers.size(), layers_before + 1) << "the bottom layer already is the paper";
  EXPECT_EQ(doc.undo_history->undo.size(), steps);

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(doc.layers_state.layers.size(), layers_before);
  go_to_frame(app, 0);
  EXPECT_EQ(doc.layers_state.layers.size(), layers_before);
  EXPECT_FALSE(bottom_layer_is_paper(doc.layers_state));
}

// Leaving a playing document for another tab, or closing it, stops its playback and its
// sound and forgets the clock, so the next document does not step on the old one's time
// and the first one comes back stopped.
// A playback step is taken as a window frame begins, and that frame draws it: the step asks
// for no redraw after it (which would draw the whole window once more with nothing new, twice
// the renderer's work for every frame played). A step that ends a play-once timeline is drawn
// by its frame too.
TEST_F(OnionRoutes, APlaybackStepIsDrawnByTheFrameThatTookIt) {
  set_windowless_mode(app, DocumentMode::Animation);
  app.playback = make_app_playback(app);
  timeline().frame_rate = 24;
  toggle_playback(app);
  ASSERT_TRUE(timeline().playing);
  const Instant start = std::chrono::steady_clock::now();
  for (int k = 0; k < 5; ++k) {
    f.redraws = 0;
    step_playback_for_frame(app, start + std::chrono::milliseconds(42 * k));
    EXPECT_EQ(timeline().current_frame, std::uint32_t(k + 1)) << "step " << k;
    EXPECT_EQ(f.redraws, 0) << "step " << k << " asked for another redraw";
  }
  f.redraws = 0;
  step_playback_for_frame(app, start + std::chrono::milliseconds(200));  // the next is not due yet
  EXPECT_EQ(timeline().current_frame, 5u);
  EXPECT_EQ(f.redraws, 0);

  timeline().playback_mode = PlaybackMode::Once;
  go_to_frame(app, 19);
  f.redraws = 0;
  step_playback_for_frame(app, start + std::chrono::seconds(1));
  EXPECT_FALSE(timeline().playing) << "a play-once timeline stops at its end";
  EXPECT_EQ(f.redraws, 0);
  // Outside a frame the same changes still ask for theirs.
  go_to_frame(app, 3);
  EXPECT_GT(f.redraws, 0);
}

TEST(TabPlayback, LeavingOrClosingAPlayingDocumentStopsItsPlayback) {
  test::FakeApp f;
  App& app = f.app;
  ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, false)));
  ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, false)));
  for (const bool close : {false, true}) {
    Timeline& playing = app.live->content.timeline;
    playing.frame_count = 12;
    playing.playing = true;
    app.last_step_at = std::chrono::steady_clock::now();
    if (close) {
      remove_document_tab(app, app.active_tab);
      ASSERT_EQ(app.tabs.size(), 1u);
    } else {
      activate_document_tab(app, 0);
      ASSERT_EQ(app.active_tab, 0u);
      EXPECT_FALSE(app.tabs[1].suspended->content.timeline.playing) << "the left document is stopped";
    }
    EXPECT_FALSE(app.last_step_at) << (close ? "closed" : "switched");
    EXPECT_FALSE(app.live->content.timeline.playing);
  }
}

// ============================================================================ playback priority
id_t priority_thread_id() { return static_cast<id_t>(::syscall(SYS_gettid)); }
int thread_nice(id_t tid) { return ::getpriority(PRIO_PROCESS, tid); }

// A thread that reports its id, runs `first` and then waits until it is let go.
class ParkedThread {
 public:
  explicit ParkedThread(std::function<void()> first = {}) : thread_([this, first = std::move(first)] {
    if (first) first();
    std::unique_lock lock(mutex_);
    tid_ = priority_thread_id();
    changed_.notify_all();
    changed_.wait(lock, [&] { return go_; });
  }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tid_ != 0; });
  }
  ~ParkedThread() {
    {
      std::lock_guard lock(mutex_);
      go_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  int nice() const { return thread_nice(tid_); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  id_t tid_ = 0;
  bool go_ = false;
  std::thread thread_;
};

// The threads at the caller's value rise together and come back down together, those started
// meanwhile included; a worker that lowered itself keeps its own value throughout, and one
// started during the raise that leaves it goes back to the base value. Where the system allows
// no raise, nothing moves.
TEST(PlaybackPriority, TheWindowsThreadsRiseAndComeBackWhileWorkersKeepTheirs) {
  const int base = thread_nice(priority_thread_id());
  ParkedThread peer;
  ParkedThread lowered([] { lower_this_thread_priority(); });
  const int lowered_nice = lowered.nice();
  // A run already at the lowest priority (nice 19) leaves a worker no lower value to take: it
  // then stands at the window's own value and cannot be told from the window's threads.
  const bool kept_apart = lowered_nice > base;
  ASSERT_EQ(peer.nice(), base);
  const auto raised = raise_window_threads();
  if (!raised) {
    // Refused: only where even one step up is not this user's to take.
    EXPECT_EQ(thread_nice(priority_thread_id()), base);
    EXPECT_EQ(peer.nice(), base);
    EXPECT_NE(::geteuid(), 0u);
    GTEST_SKIP() << "this user may not raise a thread's priority";
  }
  EXPECT_EQ(raised->base, base);
  EXPECT_LT(raised->raised, base);
  EXPECT_GE(raised->raised, std::max(base - kPlaybackPriorityRaise, -20));
  EXPECT_EQ(thread_nice(priority_thread_id()), raised->raised);
  EXPECT_EQ(peer.nice(), raised->raised);
  if (kept_apart) EXPECT_EQ(lowered.nice(), lowered_nice);
  {
    ParkedThread started_meanwhile;
    ParkedThread worker([] { leave_raised_priority(); });
    EXPECT_EQ(started_meanwhile.nice(), raised->raised);
    EXPECT_EQ(worker.nice(), base);
    restore_window_threads(*raised);
    EXPECT_EQ(started_meanwhile.nice(), base);
    EXPECT_EQ(worker.nice(), base);
  }
  EXPECT_EQ(thread_nice(priority_thread_id()), base);
  EXPECT_EQ(peer.nice(), base);
  if (kept_apart) EXPECT_EQ(lowered.nice(), lowered_nice);
  // Once put back, a worker's leave changes nothing.
  ParkedThread later([] { leave_raised_priority(); });
  EXPECT_EQ(later.nice(), base);
}

// Each way playback ends puts the window's threads back: Stop, a play-once timeline reaching
// its end, the document leaving.
TEST_F(OnionRoutes, PlaybackRaisesTheWindowsThreadsUntilItEnds) {
  set_windowless_mode(app, DocumentMode::Animation);
  app.playback = make_app_playback(app);
  timeline().frame_rate = 24;
  const int base = thread_nice(priority_thread_id());
  enum class End { Stop, OnceAtItsEnd, DocumentLeaves };
  for (const End end : {End::Stop, End::OnceAtItsEnd, End::DocumentLeaves}) {
    timeline().playback_mode = end == End::OnceAtItsEnd ? PlaybackMode::Once : PlaybackMode::Loop;
    go_to_frame(app, end == End::OnceAtItsEnd ? timeline().frame_count - 1 : 0);
    toggle_playback(app);
    ASSERT_TRUE(timeline().playing);
    const auto& held = timeline_state(app).raised_priority;
    const bool raised = held && held->raised;
    if (::geteuid() == 0) EXPECT_TRUE(raised) << int(end);
    EXPECT_EQ(thread_nice(priority_thread_id()) < base, raised) << int(end);
    if (end == End::Stop) toggle_playback(app);
    if (end == End::OnceAtItsEnd) {
      step_playback_for_frame(app, std::chrono::steady_clock::now());
      step_playback_for_frame(app, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
    if (end == End::DocumentLeaves) reset_playback_state(app);
    EXPECT_FALSE(timeline().playing) << int(end);
    EXPECT_FALSE(timeline_state(app).raised_priority) << int(end);
    EXPECT_EQ(thread_nice(priority_thread_id()), base) << int(end);
  }
}

}  // namespace
}  // namespace quoril
