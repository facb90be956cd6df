// Adjustment layers in the live document: New Adjustment Layer names, places and records the
// layer and opens its window; settings edits replace the record, a drag is one undo step,
// and identical Curves settings are no edit at all.
#include <gtest/gtest.h>

#include "animation/channel_eval.h"
#include "app/frame/file_panel_answers.h"
#include "app/effects/adjustment_keys.h"
#include "app/effects/adjustment_layer_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "color/adjustment_layer.h"
#include "color/adjustments/color_lookup.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "ui/commands/localisation.h"

#include <fstream>
#include "app/app_fixture.h"

namespace quoril {
namespace {

struct AdjustmentLayers : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;

  void SetUp() override { app.live = test::make_document(app, 64, 64, std::nullopt, false); }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  Layer& active() { return layers().layers[layers().active_layer]; }
  UndoHistory& history() { return *app.live->content.undo_history; }
  void add(AdjustmentKind kind) {
    run_app_action(app, AppAction{ActionTag::AddAdjustmentLayer, RecordPayload::of(std::move(kind))});
  }
  void edit(AdjustmentKind kind) {
    run_layer_command(app, [&](LayerCommandContext& ctx) { set_adjustment_params(ctx, std::move(kind)); });
  }
  const AdjustmentKind& kind() { return active().adjustment->kind; }
  // A Hue / Saturation layer whose hue is keyed 0 at frame 0 and 100 at frame 10, shown at
  // frame 4 of 11 (hue 40).
  std::uint64_t add_hue_keyed_layer() {
    add(HslData{});
    const std::uint64_t id = active().id;
    Timeline& t = app.live->content.timeline;
    t.frame_count = 11;
    t.current_frame = 4;
    t.channel_tracks[id] = {ChannelTrack{ChannelType::Hue, {{0, ChannelKey{0, KeyInterpolation::Linear}}, {10, ChannelKey{100, KeyInterpolation::Linear}}}}};
    apply_adjustment_keys_at_frame(app);
    return id;
  }
};

TEST_F(AdjustmentLayers, NewAdjustmentLayerIsNamedPlacedRecordedAndOpensItsWindow) {
  const std::size_t below = layers().active_layer;
  layers().layers[below].name = "Adjustment 10";
  add_named_raster_layer(layers(), 0, "Adjustment 3");
  layers().active_layer = below + 1;  // the layer that was active, one up now
  const std::size_t count = layers().layers.size();

  ColorBalanceData balance;
  balance.preserve_luminosity = true;
  add(balance);
  ASSERT_EQ(layers().layers.size(), count + 1);
  EXPECT_EQ(active().name, "Adjustment 11");
  EXPECT_EQ(layers().active_layer, below + 2) << "right above the layer that was active";
  ASSERT_TRUE(active().adjustment);
  EXPECT_FALSE(std::get<ColorBalanceData>(kind()).preserve_luminosity);
  EXPECT_TRUE(active().tiles.empty() || std::none_of(active().tiles.begin(), active().tiles.end(),
                                                      [](const TileRef& t) { return t != nullptr; }));
  EXPECT_TRUE(adjustment_window_open(app));
  ASSERT_EQ(history().undo.size(), 1u);

  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(layers().layers.size(), count);
}

TEST_F(AdjustmentLayers, EditsOfOneDragAreOneStepAndOtherLayersStartTheirOwn) {
  add(HslData{});
  const std::uint64_t a = active().id;
  edit(HslData{10, 0, 0});
  edit(HslData{20, 0, 0});  // the same drag
  EXPECT_EQ(std::get<HslData>(kind()).hue, 20);
  EXPECT_EQ(history().undo.size(), 2u) << "the layer and one settings step";

  close_merge_windows(history());  // the drag ended
  edit(HslData{30, 0, 0});
  EXPECT_EQ(history().undo.size(), 3u);

  add(LevelsData{});  // layer B
  edit(LevelsData{0.1f, 1, 1, 0, 1});
  layers().active_layer = *layer_index_of(layers(), a);
  edit(HslData{40, 0, 0});
  EXPECT_EQ(history().undo.size(), 6u) << "A, then B, then A again: three settings steps";

  const std::uint64_t revision = layers().revision;
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(std::get<HslData>(kind()).hue, 30);
  EXPECT_GT(layers().revision, revision) << "the compositor takes the adjustment again";
  run_app_action(app, AppAction{ActionTag::Undo, {}});  // B's step
  run_app_action(app, AppAction{ActionTag::Undo, {}});  // B itself
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(std::get<HslData>(kind()).hue, 20) << "undo of the drag restores the value before it";
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(std::get<HslData>(kind()).hue, 0);
}

TEST_F(AdjustmentLayers, IdenticalCurvesAreNoEditButIdenticalLevelsAre) {
  add(CurvesData{});
  const std::uint64_t changes = history().change_counter;
  const auto* record = active().adjustment.get();
  edit(CurvesData{});
  EXPECT_EQ(history().change_counter, changes);
  EXPECT_EQ(active().adjustment.get(), record);

  add(LevelsData{});
  const std::uint64_t before = history().change_counter;
  edit(LevelsData{});
  EXPECT_GT(history().change_counter, before);

  active().locked = true;  // a locked layer keeps its settings
  edit(LevelsData{0.2f, 1, 1, 0, 1});
  EXPECT_EQ(std::get<LevelsData>(kind()).input_black, 0.0f);
}

// Keyed channels of adjustment layers at the current frame: evaluated, clamped to their
// type's range and written into the parameters of the kinds they drive, with the canvas
// redrawn only when some layer's adjustment really changed.
TEST_F(AdjustmentLayers, KeyedChannelsDriveTheirParametersAtTheCurrentFrame) {
  add(HslData{});
  const std::uint64_t hsl = active().id;
  add(PosterizeData{});
  const std::uint64_t posterize = active().id;
  LevelsData levels;
  add(levels);
  const std::uint64_t levels_id = active().id;
  auto key = [](float v) { return ChannelKey{v, KeyInterpolation::Linear}; };
  Timeline& t = app.live->content.timeline;
  t.frame_count = 11;
  t.current_frame = 5;
  t.channel_tracks[hsl] = {ChannelTrack{ChannelType::Hue, {{0, key(0)}, {10, key(100)}}},
                              ChannelTrack{ChannelType::Saturation, {{0, key(-5)}}}};
  t.channel_tracks[posterize] = {ChannelTrack{ChannelType::PosterizeLevels, {{0, key(7.5f)}}}};
  t.channel_tracks[levels_id] = {ChannelTrack{ChannelType::Hue, {{0, key(40)}}}};  // a Hue key on Levels: no parameter
  const auto layer = [&](std::uint64_t id) -> const Layer& { return layers().layers[*layer_index_of(layers(), id)]; };
  const auto levels_record = layer(levels_id).adjustment;
  const std::uint64_t revision = layers().revision;
  app.canvas_needs_composite = false;

  apply_adjustment_keys_at_frame(app);
  const auto& h = std::get<HslData>(layer(hsl).adjustment->kind);
  EXPECT_FLOAT_EQ(h.hue, 50.0f);
  EXPECT_FLOAT_EQ(h.saturation, -1.0f) << "clamped to the channel's range";
  EXPECT_EQ(std::get<PosterizeData>(layer(posterize).adjustment->kind).levels, 8u);
  EXPECT_EQ(layer(levels_id).adjustment, levels_record) << "a channel its kind does not use leaves it alone";
  EXPECT_EQ(layers().revision, revision + 1);
  EXPECT_TRUE(app.canvas_needs_composite);

  // The same frame again: the values are already there, so nothing is redrawn.
  app.canvas_needs_composite = false;
  apply_adjustment_keys_at_frame(app);
  EXPECT_EQ(layers().revision, revision + 1);
  EXPECT_FALSE(app.canvas_needs_composite);
  t.current_frame = 10;
  EXPECT_TRUE(apply_adjustment_keys(layers(), t));
  EXPECT_FLOAT_EQ(std::get<HslData>(layer(hsl).adjustment->kind).hue, 100.0f);

  // An edit of a keyed parameter becomes its key at this frame, so evaluating the keys again
  // keeps it; a parameter without keys stays without.
  t.current_frame = 4;
  EXPECT_TRUE(apply_adjustment_keys(layers(), t));
  const HslData before = std::get<HslData>(layer(hsl).adjustment->kind);
  HslData after = before;
  after.hue = -30;
  after.lightness = 0.25f;
  record_adjustment_keys(t, hsl, before, after);
  const auto& tracks = t.channel_tracks.at(hsl);
  ASSERT_EQ(tracks.size(), 2u) << "no track for the unkeyed lightness";
  EXPECT_EQ(tracks[0].keys.at(4).value, -30.0f);
  EXPECT_EQ(tracks[1].keys.size(), 1u) << "the unchanged saturation keeps its keys";
  EXPECT_FLOAT_EQ(*evaluate_channel(tracks[0].keys, 4), -30.0f);
}

// An edit of a keyed parameter moves its key, and undo puts keys and settings back together,
// so evaluating the keys again cannot bring the undone edit back; redo restores both.
TEST_F(AdjustmentLayers, AKeyedEditIsUndoneWithItsKeys) {
  const std::uint64_t id = add_hue_keyed_layer();
  Timeline& t = app.live->content.timeline;
  const HslData start = std::get<HslData>(kind());
  ASSERT_FLOAT_EQ(start.hue, 40.0f);
  const auto keys_at_start = t.channel_tracks;

  // An unkeyed parameter first: its own step, which the keyed edit must not fold into.
  HslData lighter = start;
  lighter.lightness = 0.25f;
  edit_adjustment_settings(app, id, lighter);
  EXPECT_EQ(t.channel_tracks, keys_at_start);
  HslData turned = lighter;
  turned.hue = -30;
  edit_adjustment_settings(app, id, turned);
  turned.hue = -20;
  edit_adjustment_settings(app, id, turned);  // the same drag: one step
  EXPECT_EQ(t.channel_tracks.at(id)[0].keys.at(4).value, -20.0f);
  const std::size_t steps = history().undo.size();

  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(history().undo.size(), steps - 1);
  EXPECT_EQ(t.channel_tracks, keys_at_start);
  EXPECT_EQ(std::get<HslData>(kind()), lighter);
  apply_adjustment_keys_at_frame(app);
  EXPECT_EQ(std::get<HslData>(kind()), lighter) << "the keys do not bring the undone edit back";

  run_app_action(app, AppAction{ActionTag::Redo, {}});
  EXPECT_EQ(std::get<HslData>(kind()), turned);
  EXPECT_EQ(t.channel_tracks.at(id)[0].keys.at(4).value, -20.0f);
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(std::get<HslData>(kind()), start);
  EXPECT_EQ(t.channel_tracks, keys_at_start);
}

// Undoing a keyed edit after moving to another frame puts back the layer's keys and nothing
// else: the current frame, the cels and exposures and other layers' keys stay as they are.
TEST_F(AdjustmentLayers, UndoingAKeyedEditOnAnotherFrameRestoresOnlyItsKeys) {
  const std::uint64_t id = add_hue_keyed_layer();
  Timeline& t = app.live->content.timeline;
  const auto keys_at_start = t.channel_tracks;
  HslData turned = std::get<HslData>(kind());
  turned.hue = -30;
  edit_adjustment_settings(app, id, turned);
  ASSERT_NE(t.channel_tracks, keys_at_start);

  // Work on frame 8 after the edit: a drawing exposed there and another layer's key.
  t.current_frame = 8;
  t.cels[77] = {};
  t.exposures[id + 1][8] = 77;
  t.transform_tracks[id + 1].channels[0][8] = ChannelKey{0.25f, KeyInterpolation::Linear};
  const Timeline later = t;

  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(t.channel_tracks, keys_at_start);
  EXPECT_EQ(t.current_frame, 8u);
  EXPECT_EQ(t.exposures, later.exposures);
  ASSERT_EQ(t.cels.size(), later.cels.size());
  EXPECT_TRUE(t.cels.contains(77));
  EXPECT_EQ(t.transform_tracks, later.transform_tracks);

  run_app_action(app, AppAction{ActionTag::Redo, {}});
  EXPECT_EQ(t.channel_tracks, later.channel_tracks);
  EXPECT_EQ(t.current_frame, 8u);
  EXPECT_EQ(t.exposures, later.exposures);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

struct ChosenCubePanel : FileDialog {
  std::filesystem::path chosen;
  explicit ChosenCubePanel(std::filesystem::path p) : chosen(std::move(p)) {}
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

// Load 3D LUT from the Color Lookup block: the panel is asked for a .cube file, its answer
// replaces the layer's table as one step, and a file that cannot be used changes nothing.
struct LoadColorLookup : AdjustmentLayers {
  test::TempFolder folder{"quoril-load-lut"};
  std::filesystem::path answer;
  std::vector<FileDialogRequest> asked;

  void SetUp() override {
    AdjustmentLayers::SetUp();
    app.show_file_dialog = [this](const FileDialogRequest& request) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
      asked.push_back(request);
      return std::make_unique<ChosenCubePanel>(answer);
    };
  }
  void TearDown() override { set_ui_language("en-US"); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = folder.path / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  void load(const std::filesystem::path& chosen) {
    answer = chosen;
    app.notice.reset();
    app.status.reset();
    run_app_action(app, make_action<ActionTag::LoadColorLookup>());
    poll_file_panel(app);
  }
  const ColorLookupWire& lookup() { return std::get<ColorLookupWire>(kind()); }
};

// A two-point cube that swaps red and blue.
constexpr const char* kSwapCube =
    "TITLE \"swap\"\nLUT_3D_SIZE 2\n"
    "0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";

TEST_F(LoadColorLookup, AChosenCubeReplacesTheTableAsOneStepThatUndoes) {
  add(identity_color_lookup());
  ColorLookupWire start = lookup();
  start.data_order = 1;  // the layer's own order bytes are kept
  edit(start);
  const std::size_t steps = history().undo.size();

  load(write("Swap Blue.cube", kSwapCube));
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "3D LUT");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"cube"});
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_EQ(lookup().name, "Swap Blue");
  EXPECT_EQ(lookup().file_name, "Swap Blue.cube");
  EXPECT_EQ(std::string(lookup().cube.begin(), lookup().cube.end()), kSwapCube);
  EXPECT_EQ(lookup().data_order, 1u);
  ASSERT_TRUE(app.status.has_value());
  EXPECT_EQ(app.status->title, "Color Lookup loaded");
  EXPECT_EQ(history().undo.size(), steps + 1) << "its own step, not folded into the edit before";

  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(lookup(), start);
  run_app_action(app, AppAction{ActionTag::Redo, {}});
  EXPECT_EQ(lookup().file_name, "Swap Blue.cube");
}

TEST_F(LoadColorLookup, AFileThatCannotBeUsedSaysWhichLimitAndChangesNothing) {
  add(identity_color_lookup());
  const ColorLookupWire start = lookup();
  const std::size_t steps = history().undo.size();
  struct Case {
    const char* language;
    std::string file;
    std::string text;  // empty: the file does not exist
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"en-US", "huge.cube", "LUT_3D_SIZE 99\n", {"is not a valid 3D LUT", "outside 2..=65"}},
      {"de", "huge.cube", "LUT_3D_SIZE 99\n", {"ist keine gültige 3D-LUT", "außerhalb von 2..=65"}},
      {"en-US", "short.cube", "LUT_3D_SIZE 2\n0 0 0\n", {"has 1 samples", "needs 8"}},
      {"fr", "none.cube", "0 0 0\n", {"n'est pas une LUT 3D valide", "précède", "ligne 1"}},
      {"ja", "missing.cube", "", {"を読み込めませんでした"}},
  };
  for (const Case& c : cases) {
    set_ui_language(c.language);
    const auto path = c.text.empty() ? folder.path / c.file : write(c.file, c.text);
    load(path);
    ASSERT_TRUE(app.notice.has_value()) << c.file;
    for (const std::string& part : c.shown) EXPECT_NE(app.notice->body.find(part), std::string::npos) << app.notice->body;
    EXPECT_NE(app.notice->body.find(c.file), std::string::npos) << "the notice names the file";
    EXPECT_EQ(lookup(), start) << c.file;
    EXPECT_EQ(history().undo.size(), steps) << c.file;
  }
}

TEST_F(LoadColorLookup, OnlyAnUnlockedColorLookupLayerAsksForAFile) {
  add(HslData{});
  load(write("swap.cube", kSwapCube));
  EXPECT_TRUE(asked.empty()) << "another kind of adjustment has no table";

  add(identity_color_lookup());
  active().locked = true;
  load(write("swap.cube", kSwapCube));
  EXPECT_TRUE(asked.empty()) << "a locked layer is left as it is";

  // The layer changes while the panel is open: the answer is dropped.
  active().locked = false;
  answer = write("swap.cube", kSwapCube);
  run_app_action(app, make_action<ActionTag::LoadColorLookup>());
  ASSERT_EQ(asked.size(), 1u);
  active().locked = true;
  poll_file_panel(app);
  EXPECT_EQ(lookup(), identity_color_lookup());
}

}  // namespace
}  // namespace quoril
