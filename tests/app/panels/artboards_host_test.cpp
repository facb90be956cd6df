// Artboard edits on a fake App: each edit is one undo step that undo and redo replay, the
// saved document keeps the artboards and export sets, a refused edit tells why, and a drag
// of one export set's scale is one step.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <sstream>

#include <array>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <sys/fsuid.h>
#include <unistd.h>

#include "app/frame/file_panel_answers.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "app/panels/artboards_host.h"
#include "app/live_document.h"
#include "app/documents/file_panels.h"
#include "app/panels/export_sets_host.h"
#include "app/tools/object_commands_host.h"
#include "edit/undo_history.h"
#include "files/bounded_read.h"
#include "io/raster/codecs.h"
#include "io/raster/document_export.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/appearance/artboards_panel.h"
#include "ui/dialogs/export_options.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/blend_mode.h"
#include "document/canvas_raster.h"
#include "vector/vector_fixtures.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

struct ExportSetsPanel : FileDialog {
  std::filesystem::path chosen;
  explicit ExportSetsPanel(std::filesystem::path p) : chosen(std::move(p)) {}
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

// Polls the running export run as the frames do until it ends: true once it has ended, false
// when no run was started.
bool finish_export_run(App& app) {
  return test::poll_until([&] { return poll_export_sets(app) || !export_sets_running(app); }) &&
         !export_sets_running(app);
}

struct ArtboardEdits : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-artboard-edits"};
  std::filesystem::path path = folder.path / "boards.quoril";

  void SetUp() override {
    test::write_solid_document(path, 200, 100, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
  }
  const Deliverables& lists() {
    static const Deliverables kEmpty;
    return app.live->content.carried ? app.live->content.carried->record.advanced.deliverables : kEmpty;
  }
  void edit(DeliverableEdit e) { run_app_action(app, artboard_edit_action(std::move(e))); }
  // A half-transparent blue square over a red one on a new graphic layer, one whole-canvas set
  // of `format` to export it, and the export panel answering `answer`.
  void overlap_with_set(std::uint8_t format, std::filesystem::path& answer) {
    app.show_file_dialog = [&answer](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
      return std::make_unique<ExportSetsPanel>(answer);
    };
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                      {make_vector_node(test::filled_rectangle(1, 20, 20, 100, 80, {220, 30, 30, 255})),
                                       make_vector_node(test::filled_rectangle(2, 60, 40, 180, 90, {30, 60, 220, 128}))},
                                      app.store, doc.width, doc.height));
    edit(AddExportSet{ExportScopeDocument{}});
    ExportSet set = lists().sets[0];
    set.format = format;
    edit(UpdateExportSet{false, 0, set});
  }
};

TEST_F(ArtboardEdits, EachEditIsOneStepAndTheSaveKeepsTheLists) {
  const std::size_t steps = app.live->content.undo_history->undo.size();
  edit(AddArtboard{});
  ASSERT_EQ(lists().artboards.size(), 1u);
  EXPECT_EQ(lists().artboards[0].name, "Artboard 1");
  EXPECT_EQ(lists().artboards[0].rect, (ArtboardRect{0, 0, 200, 100}));
  Artboard renamed = lists().artboards[0];
  renamed.name = "Cover";
  edit(UpdateArtboard{false, 0, renamed});
  edit(AddExportSet{ExportScopeDocument{}});
  ASSERT_EQ(lists().sets.size(), 1u);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 3);

  // A drag of the scale: many continuous updates, one step.
  for (float scale : {1.5f, 2.0f, 3.0f}) {
    ExportSet set = lists().sets[0];
    set.scale = scale;
    edit(UpdateExportSet{true, set.id, set});
  }
  EXPECT_EQ(lists().sets[0].scale, 3.0f);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 4);

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lists().sets[0].scale, 1.0f) << "the whole drag undone";
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lists().artboards[0].name, "Artboard 1");
  EXPECT_TRUE(lists().sets.empty());
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(lists().artboards[0].name, "Cover");

  test::save_in_place(app);
  test::FakeApp reopened;
  open_path(reopened.app, path, OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live && reopened.app.live->content.carried);
  const Deliverables& saved = reopened.app.live->content.carried->record.advanced.deliverables;
  ASSERT_EQ(saved.artboards.size(), 1u);
  EXPECT_EQ(saved.artboards[0].name, "Cover");
  EXPECT_EQ(saved.active, saved.artboards[0].id);
}

TEST_F(ArtboardEdits, ARefusedEditTellsWhyAndChangesNothing) {
  // Nothing chosen: a new graphic layer without objects is the one chosen layer (a chosen
  // raster layer with pixels would be measured by them).
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  edit(AddArtboard{true});
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot change artboards or export sets");
  EXPECT_EQ(app.notice->body, "Select visible graphic objects with non-empty bounds.");
  EXPECT_TRUE(lists().artboards.empty());
}

// New from Selection takes each selected object where it lies on the canvas: one placed by
// its own transform (as a text's letters are, laid out about the text's own origin) and one
// inside a moved group count there, not at the origin.
TEST_F(ArtboardEdits, NewFromSelectionTakesObjectsWhereTheyLie) {
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  VectorObject label = test::filled_rectangle(2, 0, 0, 30, 10, {0, 0, 0, 255});
  label.transform = {1, 0, 0, 1, 150, 70};
  VectorGroup group;
  group.id = 3;
  group.transform = {1, 0, 0, 1, 5, 4};
  group.children.push_back(make_vector_node(test::filled_rectangle(4, 0, 0, 10, 10, {0, 0, 0, 255})));
  VectorNodeList nodes{make_vector_node(test::filled_rectangle(1, 20, 20, 100, 60, {220, 30, 30, 255})),
                       make_vector_node(std::move(label))};
  nodes.push_back(make_vector_node(std::move(group)));
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                    doc.height));
  const std::uint64_t layer = doc.layers_state.layers[doc.layers_state.active_layer].id;
  struct Case {
    std::vector<std::uint64_t> ids;
    ArtboardRect rect;
  };
  const Case cases[] = {{{1, 2}, {20, 20, 180, 80}}, {{2}, {150, 70, 180, 80}}, {{3}, {5, 4, 15, 14}}};
  for (const Case& c : cases) {
    select_objects_on_layer(app, layer, c.ids);
    edit(AddArtboard{true});
    ASSERT_FALSE(app.notice) << app.notice->body;
    EXPECT_EQ(lists().artboards.back().rect, c.rect) << c.ids.size() << " object(s), the first " << c.ids[0];
  }
}

TEST_F(ArtboardEdits, ExportSetsArePublishedWholeAndNeverReplaceAFile) {
  std::vector<FileDialogRequest> asked;
  std::filesystem::path answer = folder.path;
  app.show_file_dialog = [&](const FileDialogRequest& request) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    asked.push_back(request);
    return std::make_unique<ExportSetsPanel>(answer);
  };
  const auto export_all = [&] {
    run_app_action(app, export_all_sets_action());
    poll_file_panel(app);
    finish_export_run(app);
  };
  edit(AddArtboard{});
  Artboard half = lists().artboards[0];
  half.rect = {0, 0, 100, 50};
  edit(UpdateArtboard{false, 0, half});
  edit(AddExportSet{ExportScopeDocument{}});
  edit(AddExportSet{std::uint64_t{half.id}});
  ExportSet doubled = lists().sets[1];
  doubled.scale = 2.0f;
  edit(UpdateExportSet{false, 0, doubled});

  // Two sets: a new "Vector Export" folder in the chosen one, then "Vector Export 2".
  for (const char* name : {"Vector Export", "Vector Export 2"}) {
    app.notice.reset();
    export_all();
    ASSERT_FALSE(app.notice) << app.notice->body;
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().mode, FileDialogRequest::Mode::ChooseFolder);
    const std::filesystem::path out = folder.path / name;
    ASSERT_TRUE(std::filesystem::is_directory(out)) << name;
    const auto first = read_bounded_file(out / fmt::format("Asset_1-{}.png", lists().sets[0].id), 1 << 20);
    const auto second = read_bounded_file(out / fmt::format("Asset_2-{}.png", lists().sets[1].id), 1 << 20);
    ASSERT_TRUE(first && second);
    auto a = png_header(*first);
    auto b = png_header(*second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, 200u);
    EXPECT_EQ(a->height, 100u);
    EXPECT_EQ(b->width, 200u) << "the artboard at scale 2";
    EXPECT_EQ(b->height, 100u);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.path))
    EXPECT_EQ(entry.path().extension() == ".partial", false) << "no staging folder left behind";

  // One set: a file, and an existing file is refused.
  edit(DeleteExportSet{lists().sets[1].id});
  answer = folder.path / "single.png";
  export_all();
  EXPECT_TRUE(std::filesystem::exists(answer));
  EXPECT_EQ(asked.back().file_name, "Asset 1.png");
  export_all();
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot export");
  EXPECT_EQ(app.notice->body, "The destination already exists. Choose a new output name.");
}

TEST_F(ArtboardEdits, ADestinationThatVanishedOrRefusesWritesTellsWhereAndLeavesNothing) {
  std::filesystem::path answer;
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<ExportSetsPanel>(answer);
  };
  edit(AddExportSet{ExportScopeDocument{}});
  edit(AddExportSet{ExportScopeDocument{}});
  const auto export_into = [&](const std::filesystem::path& chosen) {
    answer = chosen;
    app.notice.reset();
    run_app_action(app, export_all_sets_action());
    poll_file_panel(app);
    finish_export_run(app);
  };
  // The folder chosen in the panel was removed before the run began: no run starts.
  const std::filesystem::path gone = folder.path / "gone";
  std::filesystem::create_directory(gone);
  std::filesystem::remove(gone);
  export_into(gone);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot export");
  EXPECT_EQ(app.notice->body, "The export cannot start: its file names or destination cannot be used.");
  EXPECT_FALSE(std::filesystem::exists(gone));

  // A folder that refuses writes. Permissions do not hold the superuser back, so run as root
  // the export's file access goes through an unprivileged file-system user while it runs: the
  // kernel keeps that per thread, and the export's worker inherits it from this thread.
  const std::filesystem::path shut = folder.path / "shut";
  std::filesystem::create_directory(shut);
  using std::filesystem::perms;
  std::filesystem::permissions(shut, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                         perms::others_read | perms::others_exec);
  {
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
      // The test's folder lets that user through to the destination.
      std::filesystem::permissions(folder.path, perms::others_exec, std::filesystem::perm_options::add);
      ::setfsuid(65534);
      ASSERT_EQ(::setfsuid(-1), 65534) << "cannot take an unprivileged file-system user";
      // A temporary folder (TMPDIR) of the superuser's own, closed to others, keeps that user
      // from the destination before any write is tried.
      std::error_code closed;
      if (!std::filesystem::exists(shut, closed)) {
        ::setfsuid(0);
        std::filesystem::permissions(shut, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "the temporary folder's parents are closed to an unprivileged user";
      }
    }
    export_into(shut);
    if (as_root) ::setfsuid(0);
  }
  std::filesystem::permissions(shut, std::filesystem::perms::owner_all);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Export not published");
  EXPECT_EQ(app.notice->body.rfind("Permission denied", 0), 0u) << app.notice->body;
  EXPECT_EQ(app.notice->body.find("staging"), std::string::npos) << "no staging folder exists to name";
  EXPECT_TRUE(std::filesystem::is_empty(shut)) << "nothing half-written";
}

// A worker that dies part-way reports nothing: the run still ends as a failure, leaves no
// staged files, and a quit waiting for it is called off so that the failure is seen; a run
// that succeeds while a quit waits shows no confirmation.
TEST_F(ArtboardEdits, AWorkerThatDiesIsAFailureThatCallsOffAWaitingQuit) {
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<ExportSetsPanel>(folder.path);
  };
  edit(AddExportSet{ExportScopeDocument{}});
  edit(AddExportSet{ExportScopeDocument{}});
  struct Case {
    bool dies;
    bool quit_waits;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(::testing::Message() << "dies " << c.dies << ", quit waits " << c.quit_waits);
    app.notice.reset();
    set_export_sets_before_file(app, [dies = c.dies](std::size_t index) {
      if (dies && index == 1) throw std::runtime_error("worker lost");
    });
    run_app_action(app, export_all_sets_action());
    poll_file_panel(app);
    ASSERT_TRUE(export_sets_running(app));
    app.quitting = c.quit_waits;
    if (c.quit_waits) app.shutdown_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool ended = false;
    ended = finish_export_run(app);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(export_sets_running(app));
    if (c.dies) {
      ASSERT_TRUE(app.notice);
      EXPECT_EQ(app.notice->title, "Export not published");
      EXPECT_EQ(app.notice->body, "The vector export worker stopped before reporting publication.");
      EXPECT_FALSE(app.quitting) << "the quit is called off";
      EXPECT_FALSE(app.shutdown_deadline);
      EXPECT_FALSE(std::filesystem::exists(folder.path / "Vector Export"));
      for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        EXPECT_NE(entry.path().extension(), ".partial") << "no staged file left behind";
    } else {
      EXPECT_FALSE(app.notice) << app.notice->body;
      EXPECT_TRUE(app.quitting) << "a success leaves the quit going";
      EXPECT_FALSE(export_toast_shown(app)) << "no confirmation while the program closes";
      EXPECT_TRUE(std::filesystem::is_directory(folder.path / "Vector Export"));
    }
  }
  app.quitting = false;
  app.shutdown_deadline.reset();
}

TEST_F(ArtboardEdits, AnSvgSetShowsItsArtboardAndACancelPublishesNothing) {
  std::filesystem::path answer = folder.path / "board.svg";
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<ExportSetsPanel>(answer);
  };
  const auto finish = [&] {
    finish_export_run(app);
  };
  edit(AddArtboard{});
  Artboard board = lists().artboards[0];
  board.rect = {10, 20, 110.5f, 70};
  edit(UpdateArtboard{false, 0, board});
  edit(AddExportSet{std::uint64_t{board.id}});
  ExportSet svg = lists().sets[0];
  svg.format = 1;
  svg.scale = 2.0f;
  edit(UpdateExportSet{false, 0, svg});
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  finish();
  ASSERT_FALSE(app.notice) << app.notice->body;
  const auto text = read_bounded_file(answer, 1 << 22);
  ASSERT_TRUE(text);
  const std::string svg_text(text->begin(), text->end());
  EXPECT_NE(svg_text.find(R"(width="201" height="100" viewBox="10 20 100.5 50")"), std::string::npos)
      << "the file shows the artboard at twice its size";

  // A large document keeps the worker busy long enough for the Cancel to land: nothing is
  // published, and the notice says where the partial files are.
  const auto big = folder.path / "big.quoril";
  test::write_solid_document(big, 3000, 3000, 40, 90, 200);
  open_path(app, big, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  edit(AddExportSet{ExportScopeDocument{}});
  edit(AddExportSet{ExportScopeDocument{}});
  answer = folder.path;
  app.notice.reset();
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  ASSERT_TRUE(export_sets_progress(app)) << "the run reports its progress while it works";
  EXPECT_EQ(export_sets_progress(app)->total, 2u);
  run_app_action(app, make_action<ActionTag::EditArtboards>(RecordPayload::of(CancelExportSetsRequest{})));
  EXPECT_TRUE(export_sets_progress(app)->cancelling);
  finish();
  EXPECT_FALSE(export_sets_running(app));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Export not published");
  EXPECT_EQ(app.notice->body.rfind("Export cancelled before publication.\nUnpublished staging is retained at ", 0), 0u)
      << app.notice->body;
  EXPECT_FALSE(std::filesystem::exists(folder.path / "Vector Export")) << "a cancelled run publishes nothing";

  // A window torn down while its run goes on cancels it and waits for the worker.
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  ASSERT_TRUE(export_sets_running(app));
  app.export_sets.reset();
  EXPECT_FALSE(std::filesystem::exists(folder.path / "Vector Export")) << "nothing published for a window that is gone";
}

// The quick exports: "png" of the active artboard writes that artboard alone at scale 1 and
// stores no set; the selection's with nothing selected says why and asks for no file.
TEST_F(ArtboardEdits, AQuickExportWritesItsScopeAndStoresNoSet) {
  std::vector<FileDialogRequest> asked;
  const std::filesystem::path answer = folder.path / "quick.png";
  app.show_file_dialog = [&](const FileDialogRequest& request) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    asked.push_back(request);
    return std::make_unique<ExportSetsPanel>(answer);
  };
  const auto quick = [&](ExportScope scope) {
    run_app_action(app, make_action<ActionTag::EditArtboards>(
                            RecordPayload::of(ExportNowRequest{ExportSet{1, "Artwork", std::move(scope), 0, 1.0f}})));
    poll_file_panel(app);
    finish_export_run(app);
  };
  edit(AddArtboard{});
  Artboard board = lists().artboards[0];
  board.rect = {10, 20, 60, 50};
  edit(UpdateArtboard{false, 0, board});
  app.notice.reset();
  quick(std::uint64_t{board.id});
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.back().file_name, "Artwork.png");
  const auto bytes = read_bounded_file(answer, 1 << 20);
  ASSERT_TRUE(bytes);
  const auto header = png_header(*bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 50u) << "the artboard alone, at scale 1";
  EXPECT_EQ(header->height, 30u);
  EXPECT_TRUE(lists().sets.empty()) << "a quick export stores no set";

  quick(std::vector<std::uint64_t>{});
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot export");
  EXPECT_EQ(app.notice->body, "Select graphic objects first.");
  EXPECT_EQ(asked.size(), 1u) << "no file is asked for";
}

TEST_F(ArtboardEdits, AnObjectSetWritesOnlyItsObjectsAndRefusesAHiddenOne) {
  std::filesystem::path answer = folder.path / "objects.svg";
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<ExportSetsPanel>(answer);
  };
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  VectorObject hidden = test::filled_rectangle(3, 0, 0, 10, 10, {0, 0, 255, 255});
  hidden.hidden = true;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                    {make_vector_node(test::filled_rectangle(1, 20, 30, 60, 50, {255, 0, 0, 255})),
                                     make_vector_node(test::filled_rectangle(2, 100, 10, 150, 60, {0, 255, 0, 255})),
                                     make_vector_node(std::move(hidden))},
                                    app.store, doc.width, doc.height));
  edit(AddExportSet{std::vector<std::uint64_t>{1}});
  ExportSet svg = lists().sets[0];
  svg.format = 1;
  edit(UpdateExportSet{false, 0, svg});
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  finish_export_run(app);
  ASSERT_FALSE(app.notice) << app.notice->body;
  const auto text = read_bounded_file(answer, 1 << 22);
  ASSERT_TRUE(text);
  const std::string svg_text(text->begin(), text->end());
  EXPECT_NE(svg_text.find(R"(width="40" height="20" viewBox="20 30 40 20")"), std::string::npos) << svg_text;
  EXPECT_NE(svg_text.find("#ff0000"), std::string::npos) << "the chosen object is drawn";
  EXPECT_EQ(svg_text.find("#00ff00"), std::string::npos) << "the other object stays out";

  svg.scope = std::vector<std::uint64_t>{1, 3};
  edit(UpdateExportSet{false, 0, svg});
  answer = folder.path / "hidden.svg";
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "An export set contains missing or hidden objects. Recreate that set from the intended selection.");
  EXPECT_FALSE(std::filesystem::exists(answer));
}

// The jobs of a run from the document as it is: a snapshot's pixels, an SVG set's text with
// its region as the view box, an object set in PNG drawn from SVG text; the first set that
// cannot be prepared ends the run however many came before it.
TEST_F(ArtboardEdits, PreparedJobsCarryTheirPayloadsOrTheFirstRefusal) {
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  VectorObject flat = test::filled_rectangle(2, 100, 10, 150, 10, {0, 255, 0, 255});
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                    {make_vector_node(test::filled_rectangle(1, 20, 30, 60, 50, {255, 0, 0, 255})),
                                     make_vector_node(std::move(flat))},
                                    app.store, doc.width, doc.height));
  edit(AddArtboard{});
  Artboard board = lists().artboards[0];
  board.rect = {10.5f, 0, 20.25f, 10};
  edit(UpdateArtboard{false, 0, board});
  const ExportSet whole{1, "Whole", ExportScopeDocument{}, 0, 1.0f};
  const ExportSet svg_board{2, "Board", std::uint64_t{board.id}, 1, 2.0f};
  const ExportSet objects{3, "Objects", std::vector<std::uint64_t>{1}, 0, 1.0f};
  auto jobs = prepare_export_set_jobs({whole, svg_board, objects}, app);
  ASSERT_TRUE(jobs) << jobs.error();
  ASSERT_EQ(jobs->size(), 3u);
  EXPECT_EQ((*jobs)[0].file_name, "Whole-1.png");
  const auto* pixels = std::get_if<ExportPixelsPayload>(&(*jobs)[0].payload.value);
  ASSERT_TRUE(pixels && pixels->crop) << "a snapshot is cut on the worker";
  EXPECT_EQ(export_payload_bytes((*jobs)[0].payload), std::uint64_t{200} * 100 * 4);
  EXPECT_EQ(pixels->crop().value().size(), std::size_t{200} * 100 * 4);
  EXPECT_EQ(pixels->out_width, 200u);
  EXPECT_EQ(pixels->source_height, 100u);
  const auto* svg = std::get_if<ExportSvgPayload>(&(*jobs)[1].payload.value);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->text.find(R"(width="20" height="20" viewBox="10.5 0 9.75 10")"), std::string::npos) << svg->text;
  const auto* drawn = std::get_if<ExportSvgToPngPayload>(&(*jobs)[2].payload.value);
  ASSERT_TRUE(drawn) << "an object set in PNG is no pixel snapshot";
  EXPECT_EQ(drawn->out_width, 40u);
  EXPECT_NE(drawn->text.find(R"(viewBox="20 30 40 20")"), std::string::npos);

  struct Case {
    std::vector<ExportSet> sets;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {{whole, svg_board, ExportSet{4, "Gone", std::uint64_t{999}, 0, 1.0f}}, "An export set references a deleted artboard."},
      {{whole, ExportSet{5, "Missing", std::vector<std::uint64_t>{1, 77}, 1, 1.0f}},
       "An export set contains missing or hidden objects. Recreate that set from the intended selection."},
      {{ExportSet{6, "Flat", std::vector<std::uint64_t>{2}, 0, 1.0f}},
       "Export is limited to 16 million pixels and 16384 pixels per side."},
  };
  for (const Case& c : cases) {
    auto refused = prepare_export_set_jobs(c.sets, app);
    ASSERT_FALSE(refused) << c.refusal;
    EXPECT_EQ(refused.error(), c.refusal);
  }
}

// Four whole-canvas snapshots of a 4096 x 4096 canvas fill the run's 256 MiB exactly; a fifth
// refuses the run.
TEST_F(ArtboardEdits, ThePreparedPayloadsOfARunStayWithinItsBudget) {
  const auto big = folder.path / "big.quoril";
  test::write_solid_document(big, 4096, 4096, 40, 90, 200);
  open_path(app, big, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  std::vector<ExportSet> sets(4, ExportSet{1, "Full", ExportScopeDocument{}, 0, 1.0f});
  {
    auto four = prepare_export_set_jobs(sets, app);
    ASSERT_TRUE(four) << four.error();
    EXPECT_EQ(export_payload_bytes(four->back().payload), std::uint64_t{67108864});
  }
  sets.push_back(sets.front());
  auto five = prepare_export_set_jobs(sets, app);
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error(), "Export snapshots exceed 256 MB. Export fewer assets at a time.");
}

// An object set written as PNG: the chosen object alone, over transparency, at the set's scale.
TEST_F(ArtboardEdits, AnObjectSetWritesAPngOfItsObjectsAlone) {
  const std::filesystem::path answer = folder.path / "objects.png";
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<ExportSetsPanel>(answer);
  };
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                    {make_vector_node(test::filled_rectangle(1, 20, 30, 60, 50, {255, 0, 0, 255})),
                                     make_vector_node(test::filled_rectangle(2, 40, 10, 150, 60, {0, 255, 0, 255}))},
                                    app.store, doc.width, doc.height));
  edit(AddExportSet{std::vector<std::uint64_t>{1}});
  ExportSet png = lists().sets[0];
  png.scale = 2.0f;
  edit(UpdateExportSet{false, 0, png});
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  finish_export_run(app);
  ASSERT_FALSE(app.notice) << app.notice->body;
  const auto bytes = read_bounded_file(answer, 1 << 22);
  ASSERT_TRUE(bytes);
  const auto image = png_decode(*bytes, CodecLimits{}, false);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 80u);
  EXPECT_EQ(image->height, 40u);
  // Object 2 lies over object 1 on the canvas; the set shows object 1 alone: red everywhere,
  // the white page and the green object left out.
  std::size_t red = 0;
  for (std::size_t i = 0; i < image->pixels.size(); i += 4)
    red += image->pixels[i] == 255 && image->pixels[i + 1] == 0 && image->pixels[i + 3] == 255;
  EXPECT_EQ(red, std::size_t{80} * 40);
}

// A whole-canvas SVG set of a half-transparent blue square over a red one: the question's
// Flatten writes the blue square as a picture that rsvg-convert shows as the canvas has it; OK
// keeps it a path, which rsvg-convert mixes darker; the choice holds for its own run only.
TEST_F(ArtboardEdits, AWholeCanvasSvgSetCanFlattenATranslucentOverlap) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  std::filesystem::path answer = folder.path / "flat.svg";
  overlap_with_set(1, answer);
  ASSERT_FALSE(HasFatalFailure());
  LoadedDocument& doc = app.live->content;
  const auto canvas = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  ASSERT_TRUE(canvas) << canvas.error();
  // Each run, answered, written and drawn by rsvg-convert: the file's text and the overlap's colour.
  const auto run_with = [&](ActionTag answer_tag, const std::string& name) -> std::pair<std::string, std::array<int, 3>> {
    answer = folder.path / (name + ".svg");
    run_app_action(app, export_all_sets_action());
    run_app_action(app, AppAction{answer_tag, {}});
    poll_file_panel(app);
    finish_export_run(app);
    EXPECT_FALSE(app.notice) << app.notice->body;
    const auto text = read_bounded_file(answer, 1 << 22);
    EXPECT_TRUE(text) << name << ": nothing written";
    if (!text) return {};
    const std::filesystem::path drawn = folder.path / (name + ".png");
    EXPECT_EQ(std::system(("/usr/bin/rsvg-convert -o '" + drawn.string() + "' '" + answer.string() + "'").c_str()), 0);
    const auto png = read_bounded_file(drawn, 1 << 22);
    if (!png) return {};
    const auto image = png_decode(*png, CodecLimits{0, 64u << 20}, false);
    EXPECT_TRUE(image && image->width == 200) << name << ": " << (image ? std::to_string(image->width) : image.error());
    if (!image || image->width != 200) return {};
    const std::size_t at = (std::size_t{60} * 200 + 80) * 4;
    return {std::string(text->begin(), text->end()), {image->pixels[at], image->pixels[at + 1], image->pixels[at + 2]}};
  };
  const auto [flat_text, flat_colour] = run_with(ActionTag::FlattenExport, "flat");
  const auto [kept_text, kept_colour] = run_with(ActionTag::ConfirmExport, "kept");
  EXPECT_NE(flat_text.find("<image"), std::string::npos) << flat_text.substr(0, 1500);
  EXPECT_NE(flat_text.find("<path"), std::string::npos) << "the red square stays a path";
  EXPECT_EQ(kept_text.find("<image"), std::string::npos) << "OK keeps every object a path";
  const std::size_t at = (std::size_t{60} * 200 + 80) * 4;
  int darker = 0;
  for (int c = 0; c < 3; ++c) {
    EXPECT_LE(std::abs(flat_colour[c] - int((*canvas)[at + c])), 3) << "channel " << c;
    darker = std::max(darker, int((*canvas)[at + c]) - kept_colour[c]);
  }
  EXPECT_GE(darker, 15) << "kept as a path, the overlap is mixed in sRGB values";
}

// Sets at twice the size, flattened: the pictures are drawn at the set's scale. An object set
// of both squares as SVG, drawn by rsvg-convert, shows the blue square's edge over the red one
// as the set's own 2x PNG of the objects does; a whole-canvas set embeds a picture of twice the
// pixels of the place it fills, the blue square's box only.
TEST_F(ArtboardEdits, FlattenedSvgSetsDrawTheirPicturesAtTheSetsScale) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  std::filesystem::path answer = folder.path / "objects.png";
  overlap_with_set(0, answer);
  ASSERT_FALSE(HasFatalFailure());
  const auto run_as = [&](ExportScope scope, std::uint8_t format, ActionTag answer_tag, const std::string& name) {
    ExportSet set = lists().sets[0];
    set.scope = std::move(scope);
    set.format = format;
    set.scale = 2.0f;
    edit(UpdateExportSet{false, 0, set});
    answer = folder.path / name;
    run_app_action(app, export_all_sets_action());
    run_app_action(app, AppAction{answer_tag, {}});
    poll_file_panel(app);
    finish_export_run(app);
    EXPECT_FALSE(app.notice) << name << ": " << app.notice->body;
    auto bytes = read_bounded_file(answer, 1 << 22);
    EXPECT_TRUE(bytes) << name << ": nothing written";
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
  };
  const auto decoded = [](const std::vector<std::uint8_t>& png) {
    auto image = png_decode(png, CodecLimits{0, 64u << 20}, false);
    EXPECT_TRUE(image) << (image ? "" : image.error());
    return image ? std::move(*image) : decltype(image)::value_type{};
  };
  const ExportScope both = std::vector<std::uint64_t>{1, 2};
  const auto objects = decoded(run_as(both, 0, ActionTag::ConfirmExport, "objects.png"));
  const auto svg = run_as(both, 1, ActionTag::FlattenExport, "objects.svg");
  const std::string text(svg.begin(), svg.end());
  EXPECT_NE(text.find("<image"), std::string::npos) << text.substr(0, 1500);
  const std::filesystem::path drawn = folder.path / "objects.svg.png";
  ASSERT_EQ(std::system(("/usr/bin/rsvg-convert -o '" + drawn.string() + "' '" + answer.string() + "'").c_str()), 0);
  const auto drawn_bytes = read_bounded_file(drawn, 1 << 22);
  ASSERT_TRUE(drawn_bytes);
  const auto seen = decoded(*drawn_bytes);
  // The objects' box (20, 20)-(180, 90) at 2x; the blue square's left edge at x 80 over red.
  ASSERT_EQ(objects.width, 320u);
  ASSERT_EQ(seen.width, objects.width);
  ASSERT_EQ(seen.height, objects.height);
  for (const auto [x, y] : {std::pair{78u, 90u}, std::pair{79u, 90u}, std::pair{80u, 90u}, std::pair{120u, 90u}})
    for (int c = 0; c < 3; ++c) {
      const std::size_t at = (std::size_t{y} * seen.width + x) * 4 + c;
      EXPECT_LE(std::abs(int(seen.pixels[at]) - int(objects.pixels[at])), 3) << x << "," << y << " channel " << c;
    }
  // The whole canvas at 2x: the picture's own pixel size against the place it fills.
  const auto whole = run_as(ExportScopeDocument{}, 1, ActionTag::FlattenExport, "whole.svg");
  const std::string whole_text(whole.begin(), whole.end());
  const std::size_t image = whole_text.find("<image");
  ASSERT_NE(image, std::string::npos);
  const std::size_t width_at = whole_text.find("width=\"", image), data_at = whole_text.find("base64,", image);
  ASSERT_TRUE(width_at != std::string::npos && data_at != std::string::npos);
  const int place_width = std::stoi(whole_text.substr(width_at + 7));
  // The PNG's width is in bytes 16..19: the first 32 base64 characters hold 24 bytes.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> head;
  for (std::size_t i = 0; i < 32; i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 6 | std::uint32_t(alphabet.find(whole_text[data_at + 7 + i + k]));
    head.insert(head.end(), {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
  }
  const std::uint32_t pixel_width = std::uint32_t(head[16]) << 24 | std::uint32_t(head[17]) << 16 |
                                    std::uint32_t(head[18]) << 8 | head[19];
  EXPECT_EQ(pixel_width, std::uint32_t(place_width) * 2) << whole_text.substr(image, 200);
  EXPECT_LT(place_width, 200) << "the blue square's box, not the whole canvas";
}

struct CancelledPanel : FileDialog {
  std::optional<FileDialogAnswer> poll() override { return FileDialogCancelled{}; }
};

// Flatten answers the export it was asked for: a save panel cancelled after it leaves no
// choice behind for the PDF or SVG export, nor sets waiting to go out flattened.
TEST_F(ArtboardEdits, AFlattenLastsForItsOwnExportOnly) {
  std::filesystem::path answer = folder.path / "unused.svg";
  overlap_with_set(1, answer);
  ASSERT_FALSE(HasFatalFailure());
  app.show_file_dialog = [](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<CancelledPanel>();
  };
  for (const ActionTag ask : {ActionTag::ExportPdf, ActionTag::ExportSvg}) {
    run_app_action(app, AppAction{ask, {}});
    run_app_action(app, make_action<ActionTag::FlattenExport>());
    ASSERT_TRUE(app.file_dialog) << "the save panel follows Flatten";
    EXPECT_TRUE(app.pdf_flatten || app.svg_flatten);
    poll_file_panel(app);
    EXPECT_FALSE(app.pdf_flatten);
    EXPECT_FALSE(app.svg_flatten);
  }
  run_app_action(app, export_all_sets_action());
  run_app_action(app, make_action<ActionTag::FlattenExport>());
  ASSERT_TRUE(app.file_dialog);
  poll_file_panel(app);
  ask_export_sets_destination(app);
  EXPECT_FALSE(app.file_dialog) << "no sets are left waiting";
}

// The same overlap as a PDF set: it is asked about first, and the question's Flatten draws the
// blue square as an image that pdftoppm shows as the canvas has it; OK keeps it a path, darker.
TEST_F(ArtboardEdits, APdfSetCanFlattenATranslucentOverlap) {
  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  std::filesystem::path answer = folder.path / "flat.pdf";
  overlap_with_set(2, answer);
  ASSERT_FALSE(HasFatalFailure());
  LoadedDocument& doc = app.live->content;
  const auto canvas = composite_document_rgba(doc.layers_state, doc.width, doc.height, doc.layers_state.page_color);
  ASSERT_TRUE(canvas) << canvas.error();
  const std::size_t at = (std::size_t{60} * doc.width + 80) * 4;
  const auto run_with = [&](ActionTag answer_tag, const std::string& name) -> std::array<int, 3> {
    answer = folder.path / (name + ".pdf");
    run_app_action(app, export_all_sets_action());
    run_app_action(app, AppAction{answer_tag, {}});
    poll_file_panel(app);
    finish_export_run(app);
    EXPECT_FALSE(app.notice) << app.notice->body;
    const std::filesystem::path drawn = folder.path / name;
    EXPECT_EQ(std::system(("/usr/bin/pdftoppm -png -singlefile -scale-to-x " + std::to_string(doc.width) + " -scale-to-y " +
                           std::to_string(doc.height) + " '" + answer.string() + "' '" + drawn.string() + "'")
                              .c_str()),
              0);
    const auto png = read_bounded_file(drawn.string() + ".png", 1 << 22);
    if (!png) return {};
    const auto image = png_decode(*png, CodecLimits{0, 64u << 20}, false);
    EXPECT_TRUE(image && image->width == doc.width) << name;
    if (!image || image->width != doc.width) return {};
    return {image->pixels[at], image->pixels[at + 1], image->pixels[at + 2]};
  };
  const auto flat_colour = run_with(ActionTag::FlattenExport, "flat");
  const auto kept_colour = run_with(ActionTag::ConfirmExport, "kept");
  int darker = 0;
  for (int c = 0; c < 3; ++c) {
    EXPECT_LE(std::abs(flat_colour[c] - int((*canvas)[at + c])), 3) << "channel " << c;
    darker = std::max(darker, int((*canvas)[at + c]) - kept_colour[c]);
  }
  EXPECT_GE(darker, 15) << "kept as a path, the overlap is mixed in sRGB values";
}

// A PDF set at twice the size prints its page at half the document's resolution; the flattened
// overlap is still pictured at about print resolution (as pdfimages reads it), not at half.
TEST_F(ArtboardEdits, AFlattenedPdfSetIsPicturedAtPrintResolutionForItsScale) {
  if (access("/usr/bin/pdfimages", X_OK) != 0) GTEST_SKIP() << "poppler's pdfimages is not installed";
  std::filesystem::path answer = folder.path / "twice.pdf";
  overlap_with_set(2, answer);
  ASSERT_FALSE(HasFatalFailure());
  ExportSet set = lists().sets[0];
  set.scale = 2.0f;
  edit(UpdateExportSet{false, 0, set});
  run_app_action(app, export_all_sets_action());
  run_app_action(app, make_action<ActionTag::FlattenExport>());
  poll_file_panel(app);
  finish_export_run(app);
  ASSERT_FALSE(app.notice) << app.notice->body;
  const std::filesystem::path list = folder.path / "images.txt";
  ASSERT_EQ(std::system(("/usr/bin/pdfimages -list '" + answer.string() + "' > '" + list.string() + "'").c_str()), 0);
  std::ifstream in(list);
  std::string line;
  int images = 0;
  for (int row = 0; std::getline(in, line); ++row) {
    if (row < 2) continue;  // the heading and its rule
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    ASSERT_GE(words.size(), 14u) << line;
    if (words[3] == "200") continue;  // the white pixel layer, at the document's resolution
    ++images;
    EXPECT_GE(std::stoi(words[12]), 280) << "x-ppi: " << line;
  }
  EXPECT_EQ(images, 1) << "the overlap goes in as a picture";
}

// A whole-canvas SVG set keeps a masked folder's mask, as the SVG export does.
TEST_F(ArtboardEdits, AWholeCanvasSvgSetKeepsFolderMasks) {
  const std::filesystem::path answer = folder.path / "masked.svg";
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<ExportSetsPanel>(answer);
  };
  DocumentLayers& doc = app.live->content.layers_state;
  FolderNode masked;
  masked.id = 5;
  masked.name = "Masked";
  doc.folders.push_back(masked);
  doc.layers[0].folder = 5;
  std::vector<std::uint8_t> plane(std::size_t{200} * 100, 255);
  for (std::uint32_t y = 0; y < 100; ++y) std::fill_n(plane.begin() + std::size_t{y} * 200, 100, 0);
  doc.folder_masks[5] = LayerMask{mask_grid_from_plane(app.store, plane, 200, 100), true};
  edit(AddExportSet{ExportScopeDocument{}});
  ExportSet svg = lists().sets[0];
  svg.format = 1;
  edit(UpdateExportSet{false, 0, svg});
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  finish_export_run(app);
  ASSERT_FALSE(app.notice) << app.notice->body;
  const auto text = read_bounded_file(answer, 1 << 22);
  ASSERT_TRUE(text);
  const std::string svg_text(text->begin(), text->end());
  EXPECT_NE(svg_text.find("inkscape:label=\"Masked\" mask=\"url(#folder-mask0)\""), std::string::npos)
      << svg_text.substr(0, 2000);

  // Drawn by the renderer people open it with, the mask hides the left half: transparent
  // there, the white layer on the right.
  const std::filesystem::path drawn = folder.path / "masked-drawn.png";
  std::string command;
  if (std::filesystem::exists("/usr/bin/rsvg-convert"))
    command = "timeout 30 /usr/bin/rsvg-convert -o '" + drawn.string() + "' '" + answer.string() + "' 2>/dev/null";
  else if (std::filesystem::exists("/usr/bin/inkscape"))
    command = "HOME='" + folder.path.string() + "' timeout 60 /usr/bin/inkscape --export-type=png --export-filename='" +
              drawn.string() + "' '" + answer.string() + "' >/dev/null 2>&1";
  if (command.empty()) GTEST_SKIP() << "no SVG renderer installed to draw the file";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto png = read_bounded_file(drawn, 1 << 22);
  ASSERT_TRUE(png);
  const auto image = png_decode(*png, CodecLimits{}, false);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 200u);
  ASSERT_EQ(image->height, 100u);
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * 200 + x) * 4;
    return std::array<int, 4>{image->pixels[at], image->pixels[at + 1], image->pixels[at + 2], image->pixels[at + 3]};
  };
  for (const std::uint32_t y : {10u, 50u, 90u}) {
    EXPECT_EQ(pixel(40, y)[3], 0) << "masked out at row " << y;
    EXPECT_EQ(pixel(160, y), (std::array<int, 4>{255, 255, 255, 255})) << "kept at row " << y;
  }
}

// A set drawn by the SVG renderer asks first when the document holds what SVG cannot carry:
// Cancel writes nothing, OK goes on to the destination; a PNG of the document never asks.
TEST_F(ArtboardEdits, SvgSetsAskAboutWhatTheRendererCannotCarry) {
  int asked = 0;
  const std::filesystem::path answer = folder.path / "burn.svg";
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    ++asked;
    return std::make_unique<ExportSetsPanel>(answer);
  };
  app.live->content.layers_state.layers[0].blend_mode = BlendMode::LinearBurn;
  edit(AddExportSet{ExportScopeDocument{}});
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  EXPECT_EQ(asked, 1) << "a PNG set asks nothing";
  finish_export_run(app);
  ExportSet svg = lists().sets[0];
  svg.format = 1;
  edit(UpdateExportSet{false, 0, svg});
  run_app_action(app, export_all_sets_action());
  EXPECT_EQ(asked, 1) << "the question comes before the destination";
  run_app_action(app, make_action<ActionTag::CancelExport>());
  poll_file_panel(app);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(std::filesystem::exists(answer));
  EXPECT_FALSE(export_sets_running(app)) << "Cancel starts no run";
  EXPECT_FALSE(app.notice) << "and says nothing";
  run_app_action(app, export_all_sets_action());
  run_app_action(app, make_action<ActionTag::ConfirmExport>());
  poll_file_panel(app);
  EXPECT_EQ(asked, 2);
  finish_export_run(app);
  EXPECT_TRUE(std::filesystem::exists(answer));
}

TEST(ArtboardNavigation, PreviousNextAndLabelFollowTheActiveArtboard) {
  const std::vector<Artboard> boards = {Artboard{1, "A", {}}, Artboard{2, "B", {}}, Artboard{3, "C", {}}};
  struct Case {
    std::optional<std::uint64_t> active;
    std::optional<std::uint64_t> previous, next;
    std::string label;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, 1, "3 artboards"}, Case{3, 2, std::nullopt, "C"},
                        Case{2, 1, 3, "B"}, Case{9, std::nullopt, 1, "3 artboards"}}) {
    const ArtboardNavigation n = artboard_navigation(boards, c.active);
    EXPECT_EQ(n.previous, c.previous);
    EXPECT_EQ(n.next, c.next);
    EXPECT_EQ(n.label, c.label);
  }
  const ArtboardNavigation empty = artboard_navigation({}, std::nullopt);
  EXPECT_FALSE(empty.previous || empty.next);
  EXPECT_EQ(empty.label, "0 artboards");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The PDF export's line and its description say what it writes: a page for each artboard
// once there are any, the single canvas page before.
TEST_F(ArtboardEdits, ThePdfLineCountsTheArtboardPages) {
  set_ui_language("en-US");
  const auto pdf_line = [&] { return export_chooser_facts(app).flattened_summary(ExportOptionsFields{}, true); };
  const auto about = [&](bool vector) {
    return std::string(export_format_description(2, vector, export_chooser_facts(app).pdf_pages));
  };
  EXPECT_EQ(pdf_line(), "Writes a single-page PDF at 200 × 100 px.");
  EXPECT_TRUE(about(false).starts_with("A single-page PDF")) << about(false);
  edit(AddArtboard{});
  edit(AddArtboard{});
  ASSERT_EQ(lists().artboards.size(), 2u);
  EXPECT_EQ(pdf_line(), "Writes a 2-page PDF, one page for each artboard.");
  for (const bool vector : {false, true}) {
    EXPECT_TRUE(about(vector).starts_with("A PDF with one page for each artboard")) << about(vector);
    EXPECT_EQ(about(vector).find("single-page"), std::string::npos) << about(vector);
  }
  EXPECT_EQ(export_chooser_facts(app).flattened_summary(ExportOptionsFields{}, false), "Writes a 200 × 100 px image.")
      << "the image line is the canvas's";
}

// Whichever way the page is written (layer by layer, or one picture when comic panels are
// burned in), the PDF holds the pages its line names: one for each artboard at the artboard's
// size, or the single canvas page when a watermark is stamped over the whole canvas.
TEST_F(ArtboardEdits, APdfHoldsThePagesItsLineNames) {
  set_ui_language("en-US");
  edit(AddArtboard{});
  edit(AddArtboard{});
  ASSERT_EQ(lists().artboards.size(), 2u);
  const ArtboardRect rects[] = {{0, 0, 120, 60}, {120, 20, 200, 100}};
  for (std::size_t i = 0; i < 2; ++i) {
    Artboard a = lists().artboards[i];
    a.rect = rects[i];
    edit(UpdateArtboard{false, 0, a});
  }
  const auto mark = folder.path / "mark.png";
  ASSERT_TRUE(export_png_file({std::vector<std::uint8_t>(8 * 8 * 4, 90), 8, 8}, std::nullopt, {}, 0.0f, std::nullopt, mark));
  Panel panel;
  panel.x0 = 10, panel.y0 = 10, panel.x1 = 190, panel.y1 = 90;
  struct Case {
    const char* name;
    bool panels, watermark;
    const char* line;
    std::vector<std::string> images;  // the pages' pictures, "/Width w /Height h", in order
  };
  const Case cases[] = {
      {"layered", false, false, "Writes a 2-page PDF, one page for each artboard.", {}},
      {"burned-panels", true, false, "Writes a 2-page PDF, one page for each artboard.",
       {"/Width 120 /Height 60", "/Width 80 /Height 80"}},
      {"burned-watermarked", true, true, "Writes a single-page PDF at 200 × 100 px.", {"/Width 200 /Height 100"}},
  };
  for (const Case& c : cases) {
    auto& panels = app.live->content.layers_state.panels;
    panels.clear();
    if (c.panels) panels.push_back(panel);
    app.settings.watermark_enabled = c.watermark;
    if (c.watermark) app.settings.watermark = WatermarkSettings{mark};
    const std::string line = export_chooser_facts(app).flattened_summary(ExportOptionsFields{}, true);
    EXPECT_EQ(line, c.line) << c.name;
    const auto pdf = folder.path / (std::string(c.name) + ".pdf");
    export_image_to(app, ImageExportKind::Pdf, pdf);
    bool done = false;
    for (int polls = 0; polls < 2000 && !done; ++polls) {
      done = poll_image_export(app);
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done) << c.name;
    std::ifstream in(pdf, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(text.empty()) << c.name << (app.notice ? ": " + app.notice->body : "");
    app.notice.reset();
    const std::size_t pages = line.find("2-page") != std::string::npos ? 2 : 1;
    EXPECT_NE(text.find(fmt::format("/Type /Pages /Count {} ", pages)), std::string::npos)
        << c.name << ": the file does not hold the " << pages << " page(s) the line names";
    std::size_t at = 0;
    for (const std::string& image : c.images) {
      at = text.find(image, at);
      EXPECT_NE(at, std::string::npos) << c.name << ": no page picture " << image;
      if (at == std::string::npos) break;
    }
  }
}

}  // namespace
}  // namespace quoril
