// The App's action dispatcher: key chords reach the routes through the command table, the
// keyboard belongs to a focused text field, view commands move the canvas view, and an
// action without a route says so instead of doing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <variant>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/commands/manual_page.h"
#include "app/panels/brush_panel_host.h"
#include "app/tools/tool_host.h"
#include "ui/main_ui.h"
#include "ui/tools/tool_settings.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_open.h"
#include "app/documents/file_panels.h"
#include "app/documents/pending_replace.h"
#include "document_commands/layer_commands.h"
#include "ui/commands/localisation.h"
#include "app/app_fixture.h"
#include "edit/undo_history.h"
#include "settings/app_settings.h"
#include "ui/menus/menu_inputs.h"
#include "book/book_state.h"
#include "platform/file_dialog.h"
#include "app/live_document.h"
#include "app/panels/vector_panel_commands.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "tiles/tile.h"
#include "document/layer_tree.h"
#include "records/doc_restore_records.h"
#include "text/installed_fonts.h"
#include "tools/tool_id.h"
#include "ui/text/text_box_rows.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

KeyInput key(std::string_view code) {
  KeyInput k;
  k.physical.code = code;
  return k;
}

struct ZoomRecorder : CanvasInput {
  std::vector<double> zooms;
  int resets = 0;
  void route_canvas_pointer_event(const CanvasPointerEvent&) override {}
  void dispatch_tool_event(const CanvasPointerEvent&) override {}
  void update_pointer_hover(double, double) override {}
  void clear_hover() override {}
  bool pointer_blocked_from_canvas(double, double) override { return false; }
  void zoom_view_about_point(double factor, double, double) override { zooms.push_back(factor); }
  void pan_view_by(double, double) override {}
  void rotate_view_by(double) override {}
  void reset_view() override { ++resets; }
  void resize_canvas_view(std::uint32_t, std::uint32_t) override {}
};

struct Dispatch : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;

  std::vector<AppCommand::Kind> kinds() const {
    std::vector<AppCommand::Kind> out;
    for (const AppCommand& c : app.commands) out.push_back(c.kind);
    return out;
  }
};

TEST_F(Dispatch, ChordsRunTheirCommandsUnlessATextFieldHasTheKeyboard) {
  using K = AppCommand::Kind;
  EXPECT_TRUE(dispatch_app_key(app, key("KeyS"), kModControl));
  EXPECT_TRUE(dispatch_app_key(app, key("KeyS"), kModControl | kModShift));
  EXPECT_TRUE(dispatch_app_key(app, key("KeyO"), kModControl));
  EXPECT_EQ(kinds(), (std::vector<K>{K::Save, K::SaveAs, K::Open}));

  // Released and repeated keys, and a key without a binding, run nothing.
  KeyInput released = key("KeyS");
  released.state = ElementState::Released;
  KeyInput repeated = key("KeyS");
  repeated.repeat = true;
  EXPECT_FALSE(dispatch_app_key(app, released, kModControl));
  EXPECT_FALSE(dispatch_app_key(app, repeated, kModControl));
  EXPECT_FALSE(dispatch_app_key(app, key("F7"), kModControl | kModShift | kModAlt));

  app.commands.clear();
  set_app_keyboard_state(app, AppKeyboardState{.text_field_focused = true});
  EXPECT_FALSE(dispatch_app_key(app, key("KeyS"), kModControl));
  EXPECT_FALSE(dispatch_app_key(app, key("KeyQ"), kModControl)) << "nor the window's own chords";
  set_app_keyboard_state(app, AppKeyboardState{.command_palette_open = true});
  EXPECT_FALSE(dispatch_app_key(app, key("KeyS"), kModControl));
  EXPECT_TRUE(app.commands.empty());

  set_app_keyboard_state(app, AppKeyboardState{});
  EXPECT_TRUE(dispatch_app_key(app, key("KeyQ"), kModControl));
  EXPECT_EQ(kinds(), (std::vector<K>{K::Quit}));
}

TEST_F(Dispatch, TabChordsWalkTheOpenTabsByTheirIds) {
  test::TempFolder folder("quoril-dispatch-tabs");
  for (const char* name : {"a.quoril", "b.quoril", "c.quoril"}) {
    test::write_solid_document(folder.path / name, 32, 32, 1, 2, 3);
    open_path(app, folder.path / name, OpenedBy::Command);
  }
  ASSERT_EQ(app.tabs.size(), 3u);
  ASSERT_EQ(app.active_tab, 2u);
  using K = AppCommand::Kind;
  EXPECT_TRUE(dispatch_app_key(app, key("Tab"), kModControl));
  EXPECT_TRUE(dispatch_app_key(app, key("PageUp"), kModControl));
  ASSERT_EQ(kinds(), (std::vector<K>{K::ActivateTab, K::ActivateTab}));
  EXPECT_EQ(app.commands[0].value, 0u) << "after the last tab comes the first";
  EXPECT_EQ(app.commands[1].value, 1u);

  app.commands.clear();
  EXPECT_TRUE(dispatch_app_key(app, key("KeyW"), kModControl));
  EXPECT_EQ(kinds(), (std::vector<K>{K::CloseActiveTab}));
}

TEST_F(Dispatch, ViewCommandsMoveTheViewOfTheLiveDocumentOnly) {
  auto canvas = std::make_unique<ZoomRecorder>();
  ZoomRecorder& view = *canvas;
  app.canvas = std::move(canvas);
  run_app_action(app, make_action<ActionTag::ZoomIn>());
  EXPECT_TRUE(view.zooms.empty()) << "no document, no view";

  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  run_app_action(app, make_action<ActionTag::ZoomIn>());
  run_app_action(app, make_action<ActionTag::ZoomOut>());
  run_app_action(app, make_action<ActionTag::ZoomBy>(1.5f));
  run_app_action(app, make_action<ActionTag::FitView>());
  EXPECT_EQ(view.zooms, (std::vector<double>{2.0, 0.5, 1.5}));
  EXPECT_EQ(view.resets, 1);
  EXPECT_TRUE(app.view_changed);
}

TEST_F(Dispatch, TurnActionsTurnAndMirrorTheLiveViewNotTheDocument) {
  run_app_action(app, make_action<ActionTag::RotateCw>());  // no document: nothing to turn
  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  const std::uint64_t revision = app.live->content.layers_state.revision;
  const ViewRotation& turn = app.live->view.turn;
  constexpr float kDeg = 0.017453292f;
  for (int i = 0; i < 4; ++i) run_app_action(app, make_action<ActionTag::RotateCw>());
  EXPECT_NEAR(turn.view_rotation / kDeg, 60.0f, 1e-3f);
  run_app_action(app, make_action<ActionTag::MirrorH>());
  EXPECT_NEAR(turn.view_rotation / kDeg, -60.0f, 1e-3f);
  EXPECT_TRUE(turn.view_mirrored_h);
  run_app_action(app, make_action<ActionTag::SetViewRotation>(30.0f * kDeg));
  run_app_action(app, make_action<ActionTag::RotateCcw>());
  EXPECT_NEAR(turn.view_rotation / kDeg, 15.0f, 1e-3f);
  EXPECT_FALSE(turn.view_rotation_snapped);
  run_app_action(app, make_action<ActionTag::RotateReset>());
  EXPECT_EQ(turn.view_rotation, 0.0f);
  EXPECT_TRUE(turn.view_rotation_snapped);
  run_app_action(app, make_action<ActionTag::MirrorV>());
  EXPECT_TRUE(turn.view_mirrored_v);
  EXPECT_TRUE(app.view_changed);
  EXPECT_EQ(app.live->content.layers_state.revision, revision) << "the pixels never change";
}

TEST_F(Dispatch, AnActionWithoutARouteSaysItIsNotAvailableYet) {
  EXPECT_TRUE(app_action_routed(app, ActionTag::Save));
  EXPECT_TRUE(app_action_routed(app, ActionTag::ZoomIn));
  EXPECT_TRUE(app_action_routed(app, ActionTag::MergeDown));
  EXPECT_FALSE(app_action_routed(app, ActionTag::ResetToolLayout));
  EXPECT_FALSE(take_dispatch_status(app).has_value());
  run_app_action(app, make_action<ActionTag::ResetToolLayout>());
  const auto status = take_dispatch_status(app);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->title.find("not available yet"), std::string::npos) << status->title;
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "taken once";
}

// With a Book open the document commands act on the Book: Save asks where a Book never saved
// goes, Save As asks for its name, Close asks about its unsaved pages, and opening a standalone
// document is refused with the reason.
TEST_F(Dispatch, WithABookOpenSaveSaveAsAndCloseActOnTheBook) {
  std::vector<FileDialogRequest> panels;
  app.show_file_dialog = [&](const FileDialogRequest& r) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    panels.push_back(r);
    return std::unexpected(std::string("no panel in this test"));
  };
  NewBookSettings book;
  book.page_width = 48;
  book.page_height = 64;
  run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(book)));
  ASSERT_TRUE(app.book_open);
  app.notice.reset();

  run_app_action(app, make_action<ActionTag::Save>());
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].file_name, "untitled.quorilbook");
  EXPECT_TRUE(kinds().empty()) << "the live page was not saved as a document";
  app.notice.reset();

  run_app_action(app, make_action<ActionTag::SaveAs>());
  EXPECT_TRUE(save_as_name_dialog_shown(app));
  EXPECT_TRUE(kinds().empty());

  run_app_action(app, make_action<ActionTag::Open>());
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Book is open");
  app.notice.reset();

  run_app_action(app, make_action<ActionTag::AddBookPage>());
  run_app_action(app, make_action<ActionTag::Close>(std::uint64_t{0}));
  EXPECT_TRUE(book_prompt_shown(app));
  EXPECT_TRUE(app.book_open) << "the prompt asks before the Book goes";
}

// Whatever an unbuilt action is, its refusal names it in the user's words (or not at all),
// never by its internal name, and carries the problem mark, not the success tick.
TEST_F(Dispatch, NoRefusalShowsAnInternalNameOrASuccessMark) {
  set_ui_language("en-US");
  // The window, tool and brush hosts route their actions when the window first asks for them.
  MainUi window_ui;
  register_main_ui_routes(app_dispatcher(app).routes, window_ui, app.settings, [] {});
  (void)app_tool_settings(app);
  (void)app_brush_library(app);
  // Actions that no menu, key or panel posts, and whose effect nothing in the program defines
  // yet: they stay without a route. Any other action without one is named here.
  const std::set<ActionTag> no_sender{
      ActionTag::SelectBookPage, ActionTag::SetPanelGutter, ActionTag::RenamePageLayer, ActionTag::SetPatternTile,
      ActionTag::SetFolderMaskMode, ActionTag::SelectLineEditLine, ActionTag::SetSnapToControlPointsAlt,
      ActionTag::SetToolPresetOption, ActionTag::SetTextureRotationKey, ActionTag::DiscardTipDraft,
      ActionTag::SetLiftExtensionMode, ActionTag::FinishPreviewStroke, ActionTag::SetWarpParameter,
      ActionTag::SetToolOptionFlag, ActionTag::SelectChannelKey, ActionTag::SetCelInterpolation,
      ActionTag::FinishAudioDecode};
  for (std::size_t i = 0; i < kActionCount; ++i) {
    const auto tag = static_cast<ActionTag>(i);
    if (app_action_routed(app, tag)) continue;
    EXPECT_TRUE(no_sender.contains(tag)) << action_name(tag) << " has no route";
    run_app_action(app, AppAction{tag, std::monostate{}});
    const auto status = take_dispatch_status(app);
    ASSERT_TRUE(status.has_value()) << action_name(tag);
    EXPECT_TRUE(status->warning) << status->title;
    EXPECT_EQ(status->title.find(action_name(tag)), std::string::npos) << status->title;
  }
  // The commands this program now carries out have routes.
  for (const ActionTag tag : {ActionTag::FillSelectionForeground, ActionTag::FillSelectionBackground,
                              ActionTag::AddPaperLayer, ActionTag::ToggleGrid, ActionTag::SetGridSpacing,
                              ActionTag::SetCanvasScrollbars, ActionTag::MoveDocumentTab, ActionTag::AddFolderMask,
                              ActionTag::DeleteFolderMask, ActionTag::ToggleFolderMaskEnabled,
                              ActionTag::SnapToSpecialRuler})
    EXPECT_TRUE(app_action_routed(app, tag)) << action_name(tag);
}

TEST_F(Dispatch, ControlPlusAndMinusZoomAndTheOpacityKeysStepTheLayer) {
  auto canvas = std::make_unique<ZoomRecorder>();
  ZoomRecorder& view = *canvas;
  app.canvas = std::move(canvas);
  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  EXPECT_TRUE(dispatch_app_key(app, key("Equal"), kModControl));
  EXPECT_TRUE(dispatch_app_key(app, key("NumpadAdd"), kModControl));
  EXPECT_TRUE(dispatch_app_key(app, key("Minus"), kModControl));
  EXPECT_EQ(view.zooms, (std::vector<double>{2.0, 2.0, 0.5}));
  // = and - alone step the active layer's opacity by a tenth, as the command table binds them.
  Layer& layer = app.live->content.layers_state.layers[app.live->content.layers_state.active_layer];
  EXPECT_TRUE(dispatch_app_key(app, key("Minus"), 0));
  EXPECT_TRUE(dispatch_app_key(app, key("Minus"), 0));
  EXPECT_NEAR(layer.opacity, 0.8f, 1e-6f);
  EXPECT_TRUE(dispatch_app_key(app, key("Equal"), 0));
  EXPECT_NEAR(layer.opacity, 0.9f, 1e-6f);
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "no 'not available' line";
}

// The layer keys as the keyboard sends them: = and - move the opacity by a tenth from where it
// is (not to the nearest tenth), within 0..1, each press one undo step and none when nothing
// changes; H flips the active layer's visibility as one step that undo takes back.
TEST_F(Dispatch, TheLayerKeysStepOpacityAndVisibilityOneUndoStepAPress) {
  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  DocumentLayers& layers = app.live->content.layers_state;
  const UndoHistory& history = *app.live->content.undo_history;
  Layer& layer = layers.layers[layers.active_layer];
  struct Case {
    float from;
    const char* key;
    float to;
    std::size_t steps;
  };
  for (const Case& c : {Case{0.43f, "Equal", 0.53f, 1}, Case{0.43f, "Minus", 0.33f, 1}, Case{0.95f, "Equal", 1.0f, 1},
                        Case{1.0f, "Equal", 1.0f, 0}, Case{0.05f, "Minus", 0.0f, 1}, Case{0.0f, "Minus", 0.0f, 0}}) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.from));
    layer.opacity = c.from;
    const std::size_t before = history.undo.size();
    EXPECT_TRUE(dispatch_app_key(app, key(c.key), 0));
    EXPECT_NEAR(layer.opacity, c.to, 1e-6f);
    EXPECT_EQ(history.undo.size(), before + c.steps);
  }
  layer.opacity = 0.43f;
  EXPECT_TRUE(dispatch_app_key(app, key("Equal"), 0));
  EXPECT_TRUE(dispatch_app_key(app, key("Equal"), 0));
  EXPECT_NEAR(layer.opacity, 0.63f, 1e-6f);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_NEAR(layers.layers[layers.active_layer].opacity, 0.53f, 1e-6f) << "two presses undid as one";

  const bool visible = layers.layers[layers.active_layer].visible;
  const std::uint64_t revision = layers.revision;
  const std::size_t before = history.undo.size();
  EXPECT_TRUE(dispatch_app_key(app, key("KeyH"), 0));
  EXPECT_EQ(layers.layers[layers.active_layer].visible, !visible);
  EXPECT_EQ(layers.revision, revision + 1);
  EXPECT_EQ(history.undo.size(), before + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers.layers[layers.active_layer].visible, visible);
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "no 'not available' line";
}

TEST_F(Dispatch, PaperGridAndScrollbarsAreCarriedOut) {
  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  DocumentLayers& layers = app.live->content.layers_state;
  ASSERT_FALSE(bottom_is_paper_base(layers)) << "a new document without paper";
  const std::size_t before = layers.layers.size();
  run_app_action(app, make_action<ActionTag::AddPaperLayer>());
  ASSERT_EQ(layers.layers.size(), before + 1);
  EXPECT_EQ(layers.layers[0].name, "Paper");
  EXPECT_TRUE(bottom_is_paper_base(layers));
  run_app_action(app, make_action<ActionTag::AddPaperLayer>());
  EXPECT_EQ(layers.layers.size(), before + 1) << "the paper is there already";

  EXPECT_FALSE(app.settings.grid_on.value_or(false));
  // The View menu's spacing: 64 until one is chosen; a stored value out of range is held in.
  const auto menu_spacing = [&] {
    MenuInputs in;
    fill_menu_inputs(app, in);
    return in.view.grid_spacing;
  };
  EXPECT_EQ(menu_spacing(), 64u);
  for (const auto& [stored, shown] : {std::pair{0u, 4u}, {4u, 4u}, {513u, 512u}, {48u, 48u}}) {
    app.settings.grid_spacing = stored;
    EXPECT_EQ(menu_spacing(), shown) << stored;
  }
  run_app_action(app, make_action<ActionTag::ToggleGrid>());
  EXPECT_TRUE(app.settings.grid_on.value_or(false));
  run_app_action(app, make_action<ActionTag::SetGridSpacing>(std::uint32_t{1000}));
  EXPECT_EQ(app.settings.grid_spacing, 512u);
  run_app_action(app, make_action<ActionTag::SetCanvasScrollbars>(std::uint8_t{0}));
  EXPECT_EQ(app.settings.show_scrollbars, false);
}

// The reference mark is saved with the document: setting it is an unsaved change without an
// undo step, and a request that changes nothing (the same layer again, an unknown id) is none.
TEST_F(Dispatch, TheReferenceLayerIsNamedByIdAndOnlyAChangeMarksTheDocument) {
  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  run_app_action(app, make_action<ActionTag::NewLayer>());
  DocumentLayers& layers = app.live->content.layers_state;
  ASSERT_EQ(layers.layers.size(), 2u);
  UndoHistory& history = *app.live->content.undo_history;
  mark_history_saved(history);
  const std::uint64_t counter = history.change_counter;
  const std::uint64_t bottom = layers.layers[0].id;

  run_app_action(app, make_action<ActionTag::SetReferenceLayer>(payload::U64U8{bottom, 1}));
  EXPECT_TRUE(layers.layers[0].reference);
  EXPECT_FALSE(layers.layers[1].reference);
  EXPECT_TRUE(has_unsaved_changes(history));
  EXPECT_EQ(history.change_counter, counter + 1);

  for (const payload::U64U8 unchanged : {payload::U64U8{bottom, 1}, payload::U64U8{987654, 1}}) {
    run_app_action(app, make_action<ActionTag::SetReferenceLayer>(unchanged));
    EXPECT_EQ(history.change_counter, counter + 1) << unchanged.a;
  }
  run_app_action(app, make_action<ActionTag::SetReferenceLayer>(payload::U64U8{layers.layers[1].id, 1}));
  EXPECT_FALSE(layers.layers[0].reference) << "one reference layer at a time";
  EXPECT_TRUE(layers.layers[1].reference);
  run_app_action(app, make_action<ActionTag::SetReferenceLayer>(payload::U64U8{layers.layers[1].id, 0}));
  EXPECT_FALSE(layers.layers[1].reference);
  EXPECT_EQ(history.change_counter, counter + 3);
}

TEST_F(Dispatch, RowSizeAndTheDontAskModeSwitchAnswerAreStored) {
  run_app_action(app, make_action<ActionTag::SetLayersRowSize>(std::uint8_t{2}));
  EXPECT_EQ(app.settings.layers_density, static_cast<LayersDensity>(2));
  run_app_action(app, make_action<ActionTag::SetLayersRowSize>(std::uint8_t{9}));
  EXPECT_EQ(app.settings.layers_density, static_cast<LayersDensity>(2)) << "no such size";

  run_app_action(app, make_action<ActionTag::SetDocumentMode>(payload::U8x2{1, 0}));
  EXPECT_FALSE(app.settings.dont_ask_mode_switch);
  run_app_action(app, make_action<ActionTag::SetDocumentMode>(payload::U8x2{1, 1}));
  EXPECT_TRUE(app.settings.dont_ask_mode_switch);
}

// The sequence answers of "Replace file?" settle only a parked PNG sequence, never another
// parked write.
TEST_F(Dispatch, TheSequenceReplaceAnswersTouchOnlyAParkedSequence) {
  test::TempFolder folder("quoril-dispatch-sequence");
  const auto existing = folder.path / "frames";
  std::ofstream(existing) << "x";
  ASSERT_TRUE(park_unconfirmed_replace(app, {PendingReplace::Kind::Png, existing}, folder.path / "other"));
  run_app_action(app, make_action<ActionTag::CancelReplaceSequence>());
  run_app_action(app, make_action<ActionTag::ReplaceSequence>());
  ASSERT_TRUE(pending_replace(app)) << "a PNG export is not the sequence's";
  ASSERT_TRUE(park_unconfirmed_replace(app, {PendingReplace::Kind::AnimationPngSequence, existing}, folder.path / "other"));
  run_app_action(app, make_action<ActionTag::CancelReplaceSequence>());
  EXPECT_FALSE(pending_replace(app));
  EXPECT_TRUE(std::filesystem::exists(existing)) << "cancelled: the file stays";
}

// The folder context menu's mask entries and the View menu's ruler snap do what they say,
// each one undo step, instead of showing "not available".
TEST_F(Dispatch, FolderMaskEntriesAndSpecialRulerSnapRunTheirCommands) {
  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  run_app_action(app, make_action<ActionTag::NewFolder>());
  const DocumentLayers& doc = app.live->content.layers_state;
  ASSERT_EQ(doc.folders.size(), 1u);
  const std::uint64_t folder = doc.folders[0].id;
  run_app_action(app, make_action<ActionTag::AddFolderMask>(folder));
  ASSERT_TRUE(app.live->content.layers_state.folder_masks.contains(folder));
  run_app_action(app, make_action<ActionTag::ToggleFolderMaskEnabled>(folder));
  EXPECT_FALSE(app.live->content.layers_state.folder_masks.at(folder).enabled);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(app.live->content.layers_state.folder_masks.at(folder).enabled);
  run_app_action(app, make_action<ActionTag::DeleteFolderMask>(folder));
  EXPECT_FALSE(app.live->content.layers_state.folder_masks.contains(folder));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(app.live->content.layers_state.folder_masks.contains(folder)) << "Undo brings the mask back";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_FALSE(app.live->content.layers_state.folder_masks.contains(folder)) << "Undo takes the added mask away";

  MenuInputs in;
  fill_menu_inputs(app, in);
  EXPECT_FALSE(in.view.snap_to_special_ruler);
  run_app_action(app, make_action<ActionTag::SnapToSpecialRuler>());
  EXPECT_TRUE(app_tool_settings(app).snap_enabled) << "the same switch as the tool options' Snap";
  fill_menu_inputs(app, in);
  EXPECT_TRUE(in.view.snap_to_special_ruler) << "the menu shows it ticked";
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "no 'not available' line";
}

// The manual is found beside an installed program (bin/../share) and beside a program in its
// build folder; the build folder of this test holds one.
TEST(ManualPage, FoundBesideAnInstalledOrABuiltProgram) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("quoril-manual-" + std::to_string(::getpid()));
  const std::filesystem::path installed = root / "usr" / "share" / "quoril" / "manual" / "index.html";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::create_directories(root / "usr" / "bin");
  std::ofstream(installed) << "<html></html>";
  EXPECT_EQ(find_manual_page(root / "usr" / "bin"), installed.lexically_normal());
  EXPECT_EQ(find_manual_page(root), std::nullopt) << "no share folder beside it or above it";
  EXPECT_EQ(find_manual_page(root / "usr" / "bin" / "missing"), std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_TRUE(find_manual_page(self).has_value()) << "the build folder keeps the manual beside the program";
}

// Edit > Preferences shows each switch as the settings hold it, so a click turns it the other
// way, on as well as off.
TEST_F(Dispatch, PreferenceSwitchesShowTheSettingsAndTurnBothWays) {
  MenuInputs in;
  fill_menu_inputs(app, in);
  EXPECT_TRUE(in.prefs.show_home_on_startup) << "Home shows at start until turned off";
  EXPECT_TRUE(in.prefs.outline_uneven_svg_strokes) << "an SVG's uneven strokes draw as the file says until turned off";
  app.settings.show_home_on_startup = false;
  app.settings.svg_outline_uneven_strokes = false;
  fill_menu_inputs(app, in);
  EXPECT_FALSE(in.prefs.show_home_on_startup);
  EXPECT_FALSE(in.prefs.outline_uneven_svg_strokes);
  run_app_action(app, make_action<ActionTag::SetShowHomeScreenOnStartup>(std::uint8_t{1}));
  run_app_action(app, make_action<ActionTag::SetOutlineUnevenSvgStrokes>(std::uint8_t{1}));
  fill_menu_inputs(app, in);
  EXPECT_TRUE(in.prefs.show_home_on_startup) << "turned back on from Preferences";
  EXPECT_TRUE(in.prefs.outline_uneven_svg_strokes);
}

TEST_F(Dispatch, PaletteRowsWithoutARouteAreGreyedWithTheReason) {
  set_ui_language("en-US");
  std::vector<PaletteRow> rows;
  for (const char* id : {"undo", "zoom_in", "reset_tool_layout", "cycle_blend_mode", "save", "open_manual",
                         "memory_readout", "clone_graphic"}) {
    PaletteRow row;
    row.id = id;
    rows.push_back(row);
  }
  rows[4].reason = "Open or create a document first";
  mark_unrouted_palette_rows(app, rows);
  EXPECT_FALSE(rows[0].reason) << "Undo has its route";
  EXPECT_FALSE(rows[1].reason) << "Zoom In is a catalogue action with a route";
  ASSERT_TRUE(rows[2].reason) << "this App has no tool strip, so the strip reset has no route";
  EXPECT_EQ(*rows[2].reason, "Not available yet");
  EXPECT_FALSE(rows[3].reason) << "Cycle Blend Mode runs the blend mode edit";
  EXPECT_EQ(*rows[4].reason, "Open or create a document first") << "a reason of its own stays";
  EXPECT_FALSE(rows[5].reason) << "the manual opens without an action of its own (F1 and Help open it)";
  EXPECT_FALSE(rows[6].reason) << "the memory readout shows without an action of its own";
  ASSERT_TRUE(rows[7].reason) << "cloning objects is Vector mode's";
  EXPECT_EQ(*rows[7].reason, "Switch to Vector mode") << "the reason says where the command works";
}

TEST_F(Dispatch, AnOpenFilePanelHoldsTheChordsBack) {
  app.file_dialog = std::make_unique<PendingFileDialog>();
  EXPECT_FALSE(dispatch_app_key(app, key("KeyS"), kModControl));
  EXPECT_TRUE(app.commands.empty());
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The View and Preferences menus' switches are stored at once, and the menus show them ticked
// from what is stored.
TEST_F(Dispatch, DisplaySwitchesAreStoredAndTheMenusShowThem) {
  struct Case {
    ActionTag tag;
    std::optional<bool> AppSettings::*field;
  };
  for (const Case& c : {Case{ActionTag::SetToolStripCaptions, &AppSettings::tool_strip_captions},
                        Case{ActionTag::SetTransparencyCheckerboard, &AppSettings::transparency_checker},
                        Case{ActionTag::SetCopyHeldDrawing, &AppSettings::hold_fork_copies}}) {
    for (const std::uint8_t on : {std::uint8_t{1}, std::uint8_t{0}}) {
      run_app_action(app, AppAction{c.tag, ActionPayload(std::in_place_type<std::uint8_t>, on)});
      EXPECT_EQ(app.settings.*c.field, on != 0) << action_name(c.tag);
    }
  }
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "every switch has its route";

  // Smart guides start on; rulers start off.
  run_app_action(app, make_action<ActionTag::ToggleSmartGuides>());
  EXPECT_EQ(app.settings.smart_guides, false);
  run_app_action(app, make_action<ActionTag::ToggleRulers>());
  run_app_action(app, make_action<ActionTag::ToggleRulers>());
  EXPECT_EQ(app.settings.vector_rulers, false);
  // Guides and object edges on, anchors and grid off.
  run_app_action(app, make_action<ActionTag::SetVectorSnap>(std::uint32_t{0x01000100}));
  EXPECT_EQ(app.settings.vector_snap, (SnapOptions{false, true, false, true}));

  run_app_action(app, make_action<ActionTag::SetTransparencyCheckerboard>(std::uint8_t{1}));
  MenuInputs in;
  fill_menu_inputs(app, in);
  EXPECT_TRUE(in.view.transparency_checkerboard);
  EXPECT_FALSE(in.view.smart_guides);
  EXPECT_FALSE(in.view.tool_strip_captions);
  EXPECT_EQ(in.view.vector_snap, (std::array<bool, 4>{false, true, false, true}));
  EXPECT_FALSE(in.prefs.copy_held_drawing);
}

// The Help menu's two switches reach the preferences, both ways, without a notice.
TEST_F(Dispatch, UpdateChecksAndUnevenSvgOutlinesAreStored) {
  MainUi window_ui;
  register_main_ui_routes(app_dispatcher(app).routes, window_ui, app.settings, [] {});
  for (const std::uint8_t on : {std::uint8_t{1}, std::uint8_t{0}}) {
    run_app_action(app, make_action<ActionTag::SetCheckForUpdatesAutomatically>(on));
    EXPECT_EQ(app.settings.update_check_enabled, std::optional<bool>(on != 0));
    run_app_action(app, make_action<ActionTag::SetOutlineUnevenSvgStrokes>(on));
    EXPECT_EQ(app.settings.svg_outline_uneven_strokes, on != 0);
  }
  EXPECT_FALSE(take_dispatch_status(app).has_value());
}

// Editing the resolution field again is an undo step of its own.
TEST_F(Dispatch, ClearingTheMergeFlagEndsTheResolutionEditsJoining) {
  app.live = test::make_document(app, 16, 16, std::nullopt, false);
  UndoHistory& history = *app.live->content.undo_history;
  history.merge.resolution = true;
  run_app_action(app, make_action<ActionTag::ClearUndoMergeFlag>());
  EXPECT_FALSE(history.merge.resolution);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Show Crash Log before anything was written there says so, rather than opening nothing.
TEST_F(Dispatch, ShowCrashLogOfAMissingLogSaysSo) {
  set_ui_language("en-US");
  run_app_action(app, make_action<ActionTag::ShowCrashLog>(std::filesystem::path("/nonexistent/quoril/crash.log")));
  ASSERT_TRUE(app.status.has_value());
  EXPECT_EQ(app.status->title, "Quoril has not written a crash log yet");
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "the action has its route";
}

}  // namespace
}  // namespace quoril

// Actions that carry out what a panel control already did: the Page section's Paper eye, the
// Typography panel's Kerning row and the text tool's style rows over an open block, each run
// as the action with its payload and checked by the state a user sees afterwards.
namespace quoril {
namespace {


// The Paper layer's eye hides and shows the page as one undo step each; a document without a
// Paper layer (its bottom layer named otherwise) has nothing to hide, and no step is taken.
TEST(PageColorVisibleRoute, ThePaperEyeHidesAndShowsThePaperAsOneStep) {
  test::FakeApp fake;
  App& app = fake.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  DocumentLayers& doc = app.live->content.layers_state;
  UndoHistory& history = *app.live->content.undo_history;
  doc.layers[0].name = "Sketch";
  const std::size_t steps = history.undo.size();
  run_app_action(app, make_action<ActionTag::TogglePageColorVisible>());
  EXPECT_TRUE(doc.layers[0].visible) << "not the Paper layer: left alone";
  EXPECT_EQ(history.undo.size(), steps);

  ASSERT_TRUE(set_document_page_color(app, std::array<std::uint8_t, 3>{240, 230, 200}, false));
  run_app_action(app, make_action<ActionTag::AddPaperLayer>());
  ASSERT_TRUE(is_paper_layer(doc.layers[0]));
  const std::size_t with_paper = history.undo.size();
  run_app_action(app, make_action<ActionTag::TogglePageColorVisible>());
  EXPECT_FALSE(doc.layers[0].visible);
  EXPECT_EQ(history.undo.size(), with_paper + 1);
  run_app_action(app, make_action<ActionTag::TogglePageColorVisible>());
  EXPECT_TRUE(doc.layers[0].visible);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_FALSE(doc.layers[0].visible) << "each click is a step of its own";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(doc.layers[0].visible);
  EXPECT_TRUE(is_paper_layer(doc.layers[0])) << "the layer itself stays";
}

VectorNodeRef kerned_text(std::uint64_t id) {
  VectorObject o = test::filled_rectangle(id, 10, 10, 30, 40, {0, 0, 0, 255});
  LiveText text;
  text.text = "AV";
  o.live = std::move(text);
  return make_vector_node(std::move(o));
}

// Set Kerning Mode reaches the selected text objects as the Kerning row's click does: 1 the
// font's pair spacing, 0 none, each an undo step; a byte the row never sends changes nothing.
TEST(KerningModeRoute, TheModeReachesTheSelectedTextAsOneStep) {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-kerning-route"};
  const auto path = folder.path / "text.quoril";
  test::write_solid_document(path, 96, 64, 255, 255, 255);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  UndoHistory& history = *doc.undo_history;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, history, 1, VectorNodeList{kerned_text(1)}, app.store,
                                    doc.width, doc.height));
  ObjectSelection selection;
  selection.ids = {1};
  set_object_selection(app, std::move(selection));
  FontRegistry& registry = text_font_registry(app);
  const std::string family = registry.families().at(registry.default_family().value_or(0)).name;
  run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(TextObjectEdits{text_edit::Family{family}})));
  auto kerning = [&] {
    const VectorObject& o = *doc.layers_state.layers[1].graphic->nodes[0]->object();
    return std::get<LiveText>(*o.live).kerning;
  };
  ASSERT_TRUE(kerning());
  const struct {
    std::uint8_t mode;
    bool kerning;
    int new_steps;
  } cases[] = {{0, false, 1}, {7, false, 0}, {1, true, 1}, {0, false, 1}};
  for (const auto& c : cases) {
    end_text_panel_run(app);  // the row is clicked, not held
    const std::size_t steps = history.undo.size();
    run_app_action(app, make_action<ActionTag::SetKerningMode>(c.mode));
    EXPECT_EQ(kerning(), c.kerning) << int(c.mode);
    EXPECT_EQ(history.undo.size(), steps + c.new_steps) << int(c.mode);
  }
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(kerning()) << "undo gives the metrics back";
}

// The text tool's rows over an open block: the values sent go into the block the layer is
// made from, a number outside the rows' range is brought into it and a non-finite one keeps
// the block's, and with no block open the layer is left alone.
TEST(TextSessionValueRoute, TheRowsValuesGoIntoTheOpenBlock) {
  test::FakeApp fake;
  App& app = fake.app;
  app.live = test::make_document(app, 64, 64, std::nullopt, false);
  DocumentLayers& layers = app.live->content.layers_state;
  add_raster_layer(layers, layers.active_layer + 1);
  layers.active_layer = layers.layers.size() - 1;
  Layer& layer = layers.layers[layers.active_layer];
  TilePixels paint(kTileBytes, 0);
  for (std::size_t i = 3; i < paint.size(); i += 4) paint[i] = 255;
  layer.tiles[0] = tile_from_pixels(app.store, paint);
  TextLayerRecord text;
  text.data.text = "Hello";
  text.data.size = 24.0f;
  const auto record = std::make_shared<const TextLayerRecord>(text);
  layer.text = record;
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";

  auto style = [](float size, std::uint8_t align, bool italic) {
    TextBoxStyle s;
    s.size = size;
    s.align = align;
    s.italic = italic;
    return s;
  };
  run_app_action(app, make_action<ActionTag::SetTextSessionValue>(RecordPayload::of(style(60.0f, 1, true))));
  EXPECT_EQ(layers.layers[layers.active_layer].text, record) << "no block open";

  const struct {
    TextBoxStyle sent;
    float size;
    std::uint32_t align;
    bool italic;
  } cases[] = {
      {style(60.0f, 1, true), 60.0f, 1, true},
      {style(100000.0f, 2, false), 1024.0f, 2, false},
      {style(std::numeric_limits<float>::quiet_NaN(), 3, false), 1024.0f, 3, false},
      {style(30.0f, 9, false), 30.0f, 0, false},
  };
  for (const auto& c : cases) {
    text_tool_chosen(app, tool::kText);
    ASSERT_TRUE(text_entry_open(app));
    run_app_action(app, make_action<ActionTag::SetTextSessionValue>(RecordPayload::of(c.sent)));
    finish_text_edit(app);
    const Layer& edited = layers.layers[layers.active_layer];
    ASSERT_TRUE(edited.text);
    EXPECT_EQ(edited.text->data.size, c.size) << c.sent.size;
    EXPECT_EQ(edited.text->data.align, c.align) << c.sent.size;
    EXPECT_EQ(edited.text->data.italic, c.italic) << c.sent.size;
    EXPECT_EQ(edited.text->data.text, "Hello");
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The opener starts without waiting, and with no browser on the machine it then shows
// nothing: the status line says where the manual's pages are in any case.
TEST(ManualPage, OpeningTheManualSaysWhereItIs) {
  if (!installed_manual_page()) GTEST_SKIP() << "no manual beside this build's program";
  set_ui_language("en-US");
  test::FakeApp f;
  std::vector<std::vector<std::string>> launched;
  open_manual(f.app, [&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  });
  ASSERT_EQ(launched.size(), 1u) << "the opener starts once";
  ASSERT_TRUE(f.app.status);
  EXPECT_NE(f.app.status->title.find(installed_manual_page()->string()), std::string::npos) << f.app.status->title;
  EXPECT_FALSE(f.app.status->warning);
}

}  // namespace
}  // namespace quoril
