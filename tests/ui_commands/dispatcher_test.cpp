#include "ui/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quoril {
namespace {

// A fake App: modal states as flags, every effect recorded as a line.
struct FakeApp : DispatchHost {
  bool quit = false, calibration = false, filter = false, effects = false, interaction = false,
       confirmation = false, book_export = false, book = false, document_work = false, fill = false;
  bool fault_after_next = false;
  bool pending_snapshot = false;
  std::vector<std::string> log;

  bool quit_wait() const override { return quit; }
  bool pressure_calibration_open() const override { return calibration; }
  bool filter_dialog_open() const override { return filter; }
  bool layer_effects_editor_open() const override { return effects; }
  bool canvas_interaction() const override { return interaction; }
  bool save_or_export_confirmation_pending() const override { return confirmation; }
  bool book_page_export_running() const override { return book_export; }
  bool book_open() const override { return book; }
  bool document_work_running() const override { return document_work; }
  bool fill_running() const override { return fill; }
  void show_notice(std::string_view title, std::string_view body) override {
    log.push_back("notice:" + std::string(title) + "|" + std::string(body));
  }
  void save_book() override { log.push_back("save_book"); }
  void choose_book_save_path() override { log.push_back("save_book_as"); }
  void request_book_close() override { log.push_back("close_book"); }
  void commit_filter_preview_and_close_dialog() override { log.push_back("commit_preview"); }
  void process_paint_input() override { log.push_back("paint"); }
  void process_input_keeping_sessions() override { log.push_back("input"); }
  void commit_pending_selection_state() override {
    if (pending_snapshot) log.push_back("snapshot");
    pending_snapshot = false;
  }
  void commit_pending_edits() override { log.push_back("pending_edits"); }
  bool tile_fault_recorded() override { return fault_after_next; }
  void handle_tile_fault() override { log.push_back("tile_fault"); }
  void unrouted_action(ActionTag tag) override {
    log.push_back("unrouted:" + std::string(action_name(tag)));
  }
};

// Routes that record the action's name; a fixture that builds the complete table.
struct DispatcherTest : ::testing::Test {
  FakeApp app;
  ActionDispatcher dispatcher{&app, {}};
  std::vector<std::string> ran;

  void SetUp() override {
    dispatcher.routes.fill_missing([this](ActionTag tag) -> ActionRoute {
      return [this, tag](AppAction&&) { ran.emplace_back(action_name(tag)); };
    });
  }
  void run(ActionTag tag) { execute_action(dispatcher, AppAction{tag, {}}); }
  bool runs(ActionTag tag) {
    ran.clear();
    run(tag);
    return !ran.empty();
  }
};

TEST(ActionTable, EveryTagHasOneOwnerAndTheChainCounts) {
  // The edit owner holds the tool settings actions of the tool options bar as well; the Book
  // owner holds Page Setup's close.
  EXPECT_EQ(kActionCount, 789u);
  std::array<int, kActionOwnerCount> per_owner{};
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kActionCount; ++i) {
    const auto tag = static_cast<ActionTag>(i);
    ++per_owner[static_cast<int>(action_owner(tag))];
    EXPECT_TRUE(names.insert(action_name(tag)).second) << action_name(tag);
    EXPECT_EQ(action_tag_from_name(action_name(tag)), tag);
  }
  const std::array<int, kActionOwnerCount> expected = {57, 43, 102, 151, 8, 45, 8,
                                                        27, 40, 28, 76, 115, 89};
  EXPECT_EQ(per_owner, expected);
}

TEST(ActionTable, TypedConstructorsCarryTheirPayloadAndCopyByValue) {
  AppAction a = make_action<ActionTag::SetInterfaceScale>(1.5f);
  ASSERT_NE(a.get<float>(), nullptr);
  EXPECT_EQ(*a.get<float>(), 1.5f);
  AppAction b = make_action<ActionTag::OpenRecent>(std::filesystem::path("a/b.quoril"));
  AppAction c = clone_app_action(b);
  EXPECT_EQ(*c.get<std::filesystem::path>(), "a/b.quoril");
  struct Block { int kind; };
  AppAction d = make_action<ActionTag::OpenFilterDialog>(RecordPayload::of(Block{7}));
  AppAction e = clone_app_action(d);
  ASSERT_NE(e.get<RecordPayload>()->get<Block>(), nullptr);
  EXPECT_EQ(e.get<RecordPayload>()->get<Block>()->kind, 7);
  EXPECT_EQ(e.get<RecordPayload>()->get<int>(), nullptr);
}

TEST_F(DispatcherTest, EveryTagHasExactlyOneRoute) {
  for (std::size_t i = 0; i < kActionCount; ++i) {
    EXPECT_EQ(dispatcher.routes.registrations(static_cast<ActionTag>(i)), 1) << i;
  }
}

TEST_F(DispatcherTest, QuitWaitPassesOnlyCancelQuit) {
  app.quit = true;
  int passed = 0;
  for (std::size_t i = 0; i < kActionCount; ++i) passed += runs(static_cast<ActionTag>(i));
  EXPECT_EQ(passed, 1);
  EXPECT_TRUE(runs(ActionTag::CancelQuit));
  EXPECT_FALSE(runs(ActionTag::Save));
}

TEST_F(DispatcherTest, GuardSetSizes) {
  struct Case {
    bool FakeApp::*flag;
    int passing;
  };
  // Calibration lets 4 through; the effects editor 5 (its render's Cancel too); a filter
  // dialog alone 7; a pending confirmation 4; a Book page export only CancelBookExport;
  // document work on a worker only its Cancels (preparation, image export) and Quit.
  for (const Case c : {Case{&FakeApp::calibration, 4}, Case{&FakeApp::effects, 5},
                       Case{&FakeApp::filter, 7}, Case{&FakeApp::confirmation, 4},
                       Case{&FakeApp::book_export, 1}, Case{&FakeApp::document_work, 3}}) {
    app = FakeApp{};
    app.*(c.flag) = true;
    int passed = 0;
    for (std::size_t i = 0; i < kActionCount; ++i) passed += runs(static_cast<ActionTag>(i));
    EXPECT_EQ(passed, c.passing);
  }
  app = FakeApp{};
  app.interaction = true;
  int dropped = 0;
  for (std::size_t i = 0; i < kActionCount; ++i) dropped += !runs(static_cast<ActionTag>(i));
  EXPECT_EQ(dropped, 39);
  EXPECT_FALSE(runs(ActionTag::DeleteLayer));
  EXPECT_TRUE(runs(ActionTag::ZoomIn));
}

TEST_F(DispatcherTest, DocumentWorkHoldsEditsButPassesItsCancel) {
  app.document_work = true;
  EXPECT_TRUE(runs(ActionTag::CancelCanvasPreparation));
  EXPECT_FALSE(runs(ActionTag::Undo));
  EXPECT_FALSE(runs(ActionTag::NewLayer));
  EXPECT_FALSE(runs(ActionTag::ActivateDocumentTab));
}

TEST_F(DispatcherTest, EffectsEditorIsStricterThanAFilterDialog) {
  app.filter = true;
  EXPECT_TRUE(runs(ActionTag::PreviewFilter));
  app.effects = true;
  EXPECT_FALSE(runs(ActionTag::PreviewFilter));
  EXPECT_TRUE(runs(ActionTag::FinishLayerPropertyEdit));
}

TEST_F(DispatcherTest, BookPageExportCommitsThePreviewInsteadOfFiltering) {
  app.book_export = true;
  EXPECT_FALSE(runs(ActionTag::ApplyFilter));
  EXPECT_EQ(app.log, std::vector<std::string>{"commit_preview"});
  EXPECT_TRUE(runs(ActionTag::CancelBookExport));
}

TEST_F(DispatcherTest, OpenBookNoticesAndReroutes) {
  app.book = true;
  EXPECT_FALSE(runs(ActionTag::CropToSelection));
  EXPECT_FALSE(runs(ActionTag::Open));
  EXPECT_FALSE(runs(ActionTag::Save));
  EXPECT_FALSE(runs(ActionTag::SaveAs));
  EXPECT_FALSE(runs(ActionTag::Close));
  EXPECT_TRUE(runs(ActionTag::ZoomIn));
  const std::vector<std::string> expected = {
      "notice:Book page size is fixed|Every page in a Book uses the Book's shared canvas size. "
      "Close the Book to resize a standalone document.",
      "notice:Book is open|Close the open Book before creating, opening, restoring, or "
      "switching standalone documents.",
      "save_book", "save_book_as", "close_book", "paint"};
  EXPECT_EQ(app.log, expected);
}

TEST_F(DispatcherTest, DroppedActionsLeavePaintInputAndEditsAlone) {
  app.interaction = true;
  app.pending_snapshot = true;
  EXPECT_FALSE(runs(ActionTag::MergeDown));
  EXPECT_TRUE(app.log.empty());
}

TEST_F(DispatcherTest, UndoAndRedoKeepThePendingSnapshot) {
  app.pending_snapshot = true;
  run(ActionTag::Undo);
  EXPECT_TRUE(app.log.empty()) << "Undo settles (or cancels) the paint input in its own route";
  run(ActionTag::SelectAll);
  const std::vector<std::string> expected = {"paint", "snapshot", "pending_edits"};
  EXPECT_EQ(app.log, expected);
}

TEST_F(DispatcherTest, SessionButtonsLeaveTheOpenSessionToTheirRoute) {
  // Settling the paint input commits an open Transform: Cancel, Flip and Reset must reach it.
  for (ActionTag tag : {ActionTag::CancelTransform, ActionTag::FlipTransformHorizontal, ActionTag::ResetMeshWarp,
                        ActionTag::CancelMeshWarp, ActionTag::ToggleTransformAspectLock}) {
    app.log.clear();
    EXPECT_TRUE(runs(tag)) << action_name(tag);
    EXPECT_TRUE(std::find(app.log.begin(), app.log.end(), "paint") == app.log.end()) << action_name(tag);
  }
  app.log.clear();
  run(ActionTag::ZoomIn);
  EXPECT_EQ(app.log.front(), "paint");
}

// The transform options adjust the open session; settling paint input first would commit it.
TEST_F(DispatcherTest, TransformOptionsKeepTheOpenSession) {
  for (ActionTag tag : {ActionTag::SetTransformMode, ActionTag::SetTransformField}) {
    app.log.clear();
    EXPECT_TRUE(runs(tag));
    EXPECT_EQ(app.log, std::vector<std::string>{"input"}) << action_name(tag);
  }
  app.log.clear();
  run(ActionTag::SetBrushSize);
  EXPECT_EQ(app.log, std::vector<std::string>{"paint"});
}

// Settling the paint input waits out a running fill: Record and the recorder's settings, which
// touch nothing of the document, must not hold the window until the fill lands (its Cancel
// could not be pressed meanwhile). Pause and Stop capture the last edit, so they settle first.
TEST_F(DispatcherTest, TheRecorderControlsLeaveARunningFillRunning) {
  for (ActionTag tag : {ActionTag::StartTimelapse, ActionTag::SetTimelapseInterval, ActionTag::SetTimelapseCaptureMode,
                        ActionTag::SetTimelapseResolution}) {
    app.log.clear();
    EXPECT_TRUE(runs(tag)) << action_name(tag);
    EXPECT_TRUE(app.log.empty()) << action_name(tag);
  }
  for (ActionTag tag : {ActionTag::PauseTimelapse, ActionTag::StopTimelapse, ActionTag::SaveTimelapseCopy}) {
    app.log.clear();
    EXPECT_TRUE(runs(tag)) << action_name(tag);
    EXPECT_EQ(app.log, std::vector<std::string>{"paint"}) << action_name(tag);
  }
}

// The press profile refresh the View menu asks for on every frame it is open settles nothing
// and commits nothing: settling asks for a redraw, so the open menu redrew the whole window
// every frame. It does not change what the window shows by itself either.
TEST_F(DispatcherTest, TheMenusProfileRefreshSettlesNothingAndRedrawsNothing) {
  app.pending_snapshot = true;
  EXPECT_TRUE(runs(ActionTag::ScanPressProfiles));
  EXPECT_TRUE(app.log.empty());
  EXPECT_FALSE(action_changes_the_window(ActionTag::ScanPressProfiles));
  EXPECT_TRUE(action_changes_the_window(ActionTag::ZoomIn));
}

// While a fill runs, the view and interface actions answer at once instead of waiting the
// fill out; with no fill running they settle as before (an open stroke or transform ends
// first). Whatever reads or changes the document still settles during the fill.
TEST_F(DispatcherTest, ViewActionsLeaveARunningFillRunning) {
  const ActionTag view[] = {ActionTag::ZoomIn,      ActionTag::ZoomOut,      ActionTag::FitView,
                            ActionTag::ActualPixels, ActionTag::RotateCw,    ActionTag::MirrorH,
                            ActionTag::ToggleGrid,  ActionTag::ToggleRulers, ActionTag::ToggleCanvasFocus,
                            ActionTag::ShowPanel,   ActionTag::ApplyWorkspace, ActionTag::OpenShortcuts,
                            ActionTag::About};
  const ActionTag document[] = {ActionTag::NewLayer, ActionTag::ToggleGuides, ActionTag::Save,
                                ActionTag::FillSelectionForeground, ActionTag::Copy};
  for (bool fill : {true, false}) {
    app.fill = fill;
    for (ActionTag tag : view) {
      app.log.clear();
      EXPECT_TRUE(runs(tag)) << action_name(tag);
      EXPECT_EQ(app.log.empty(), fill) << action_name(tag) << " fill=" << fill;
    }
    for (ActionTag tag : document) {
      app.log.clear();
      EXPECT_TRUE(runs(tag)) << action_name(tag);
      ASSERT_FALSE(app.log.empty()) << action_name(tag);
      EXPECT_EQ(app.log.front(), "paint") << action_name(tag) << " fill=" << fill;
    }
  }
}

TEST_F(DispatcherTest, NestedDispatchPassesTheGuardsAgain) {
  // A route that runs two actions of its own, as dropping a layer onto a layer does.
  ActionDispatcher nested{&app, {}};
  nested.routes.add(ActionOwner::Shell, ActionTag::DropLayerOnLayer, [&](AppAction&&) {
    ran.emplace_back("DropLayerOnLayer");
    app.interaction = true;  // the first nested action starts an interaction
    execute_action(nested, AppAction{ActionTag::SetActiveLayer, {}});
    execute_action(nested, AppAction{ActionTag::GroupSelectedLayers, {}});
  });
  nested.routes.fill_missing([this](ActionTag tag) -> ActionRoute {
    return [this, tag](AppAction&&) { ran.emplace_back(action_name(tag)); };
  });
  execute_action(nested, AppAction{ActionTag::DropLayerOnLayer, {}});
  const std::vector<std::string> expected = {"DropLayerOnLayer", "SetActiveLayer"};
  EXPECT_EQ(ran, expected);  // GroupSelectedLayers was dropped by the interaction guard
}

TEST_F(DispatcherTest, DrainStopsAfterATileFault) {
  std::vector<AppAction> list;
  list.push_back(AppAction{ActionTag::ZoomIn, {}});
  list.push_back(AppAction{ActionTag::ZoomOut, {}});
  dispatcher.routes = ActionRoutes{};
  dispatcher.routes.add(ActionOwner::Shell, ActionTag::ZoomIn,
                        [&](AppAction&&) { app.fault_after_next = true; });
  dispatcher.routes.add(ActionOwner::Shell, ActionTag::ZoomOut,
                        [&](AppAction&&) { ran.emplace_back("ZoomOut"); });
  EXPECT_EQ(drain_frame_actions(dispatcher, std::move(list)), DrainEnd::TileFault);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(app.log.back(), "tile_fault");
}

TEST_F(DispatcherTest, DrainStopsAfterTheCalibrationCloses) {
  app.calibration = true;
  std::vector<AppAction> list;
  list.push_back(AppAction{ActionTag::ApplyPressureCalibration, {}});
  list.push_back(AppAction{ActionTag::ZoomIn, {}});
  EXPECT_EQ(drain_frame_actions(dispatcher, std::move(list)), DrainEnd::CalibrationClosed);
  EXPECT_EQ(ran, std::vector<std::string>{"ApplyPressureCalibration"});
  // Without the calibration open at the start the whole list runs.
  app.calibration = false;
  ran.clear();
  std::vector<AppAction> again;
  again.push_back(AppAction{ActionTag::CancelPressureCalibration, {}});
  again.push_back(AppAction{ActionTag::ZoomIn, {}});
  EXPECT_EQ(drain_frame_actions(dispatcher, std::move(again)), DrainEnd::Complete);
  EXPECT_EQ(ran.size(), 2u);
}

TEST(DispatcherUnrouted, AnUnroutedTagIsReportedAndDropped) {
  FakeApp app;
  ActionDispatcher d{&app, {}};
  execute_action(d, AppAction{ActionTag::ZoomIn, {}});
  EXPECT_EQ(app.log.back(), "unrouted:ZoomIn");
}

TEST(DispatcherStandIn, NotAvailableRouteShowsAStatus) {
  std::string title, detail;
  ActionRoute r = not_available_route(ActionTag::MergeDown, [&](std::string_view t, std::string_view d) {
    title = t;
    detail = d;
  });
  r(AppAction{ActionTag::MergeDown, {}});
  EXPECT_EQ(title, "Not available yet");
  EXPECT_NE(detail.find("MergeDown"), std::string::npos);
}

}  // namespace
}  // namespace quoril
