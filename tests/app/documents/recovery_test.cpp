// Crash recovery on a fake App: reopening snapshots (attached, detached, stale, damaged),
// the periodic backup of suspended tabs and the live document, and the emergency copies of
// the graphics-stopped dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "app/frame/app_shell.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/frame/graphics_stopped.h"
#include "app/live_document.h"
#include "app/documents/recovery.h"
#include "app/effects/effects_host.h"
#include "app/documents/native_prompts.h"
#include "app/commands/app_commands.h"
#include "app/frame/shutdown.h"
#include "app/app_fixture.h"
#include "book/book_file.h"
#include "ui/commands/localisation.h"
#include "tiles/tile_store.h"
#include "common/process_values.h"
#include "diagnostics/recovery_files.h"
#include "settings/settings_folder.h"
#include "edit/undo_history.h"
#include "document/layer_tree.h"
#include "io/native/load/doc_file_loader.h"
#include "platform/scripted_loop_driver.h"
#include "platform/window_internal.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using test::write_text;

// One settings folder for the recovery tests of the process, in place of each test's own, gone
// with the process (left behind, one a test run piles up in the temporary folder, which the
// file panels of the window tests then read through as a path is typed). Each test empties its
// autosave folder first.
const fs::path& recovery_settings_folder() {
  static const test::TempFolder root("quoril-recovery-test");
  static const fs::path path = root.path / "quoril";
  return path;
}
fs::path autosave_folder() {
  const fs::path path = *recovery_folder_in(recovery_settings_folder());
  fs::create_directories(path);
  return path;
}

std::vector<std::string> names_in(const fs::path& folder, std::string_view extension) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == extension) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Recovery : ::testing::Test {
  ScopedSettingsFolder settings{recovery_settings_folder()};
  fs::path autosave = autosave_folder();
  test::TempFolder docs{"quoril-recovery-docs"};
  test::FakeApp f;
  App& app = f.app;
  fs::path source = docs.path / "a.quoril";
  void SetUp() override {
    for (const auto& e : fs::directory_iterator(autosave))
      if (!e.path().filename().string().starts_with(".autosave-session-")) fs::remove(e.path());
    app.recovery = std::make_unique<AppRecovery>();
    test::write_solid_document(source, 64, 64, 10, 20, 30);
  }
  // A dead session's snapshot with its sidecar; written after the source unless `older`.
  fs::path dead_snapshot(std::optional<fs::path> from, bool older = false) {
    const fs::path snapshot = autosave / "tab3-999-dead-0.morvinel";
    test::write_solid_document(snapshot, 64, 64, 200, 0, 0);
    if (from) write_text(sidecar_of(snapshot), from->string());
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(snapshot, older ? now - 60s : now);
    fs::last_write_time(source, older ? now : now - 60s);
    app.recovery->offered.push_back(snapshot);
    return snapshot;
  }
  fs::path own_snapshot_of_active() const {
    return tab_snapshot_paths_in(autosave, session_id(), app.tabs[app.active_tab].id).snapshot;
  }
};

TEST_F(Recovery, ASnapshotTakesOverItsFileFromACleanTabAndOpensUnsaved) {
  open_native_document(app, source);
  ASSERT_EQ(app.tabs.size(), 1u);
  const fs::path snapshot = dead_snapshot(source);
  struct stat before {};
  ASSERT_EQ(::stat(snapshot.c_str(), &before), 0);

  recover_snapshots(app, {{snapshot, source}});
  ASSERT_EQ(app.tabs.size(), 1u) << "the clean tab showing the file was closed";
  ASSERT_TRUE(app.live);
  EXPECT_EQ(app.live->path, source);
  EXPECT_EQ(app.tabs[0].title, "a");
  EXPECT_TRUE(document_unsaved(*app.live));
  EXPECT_FALSE(app.recovery->pending);
  // Adopted under this session's name: moved, not copied, with the source beside it.
  EXPECT_FALSE(fs::exists(snapshot));
  struct stat after {};
  ASSERT_EQ(::stat(own_snapshot_of_active().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_text(sidecar_of(own_snapshot_of_active())), source.string());
  EXPECT_TRUE(std::none_of(app.settings.recent_files.begin(), app.settings.recent_files.end(),
                           [&](const fs::path& p) { return p == snapshot; }));
}

TEST_F(Recovery, WithoutAUsableSourceTheDocumentOpensAsRecovered) {
  // The source is open with unsaved changes: both stay open.
  open_native_document(app, source);
  record_change_without_undo(*app.live->content.undo_history);
  fs::path snapshot = dead_snapshot(source);
  recover_snapshots(app, {{snapshot, source}});
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(app.tabs[1].title, "Recovered");
  EXPECT_FALSE(app.live->path);
  EXPECT_TRUE(document_unsaved(*app.live));
  EXPECT_FALSE(fs::exists(sidecar_of(own_snapshot_of_active()))) << "no source is recorded";

  // No sidecar at all: the Open dialog's folder stays where it was.
  test::FakeApp g;
  g.app.recovery = std::make_unique<AppRecovery>();
  g.app.settings.last_open_dir = docs.path;
  snapshot = autosave / "tab4-999-dead-0.morvinel";
  test::write_solid_document(snapshot, 32, 32, 1, 2, 3);
  recover_snapshots(g.app, {{snapshot, std::nullopt}});
  ASSERT_EQ(g.app.tabs.size(), 1u);
  EXPECT_EQ(g.app.tabs[0].title, "Recovered");
  EXPECT_EQ(g.app.settings.last_open_dir, docs.path);
}

TEST_F(Recovery, ASnapshotOlderThanItsSourceOpensDetachedSoASaveCannotOverwriteNewerWork) {
  const fs::path snapshot = dead_snapshot(source, /*older=*/true);
  recover_snapshots(app, {{snapshot, source}});
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(app.tabs[0].title, "Recovered");
  EXPECT_FALSE(app.live->path);
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->title, "Recovered document opened as an unsaved copy");
  EXPECT_NE(app.status->detail.find("a.quoril"), std::string::npos);
}

// A snapshot that takes over its file saves over it as the file was when the snapshot was
// reopened; a file saved by someone else after that is asked about, never written over unseen.
TEST_F(Recovery, AnAttachedSnapshotSavesOverItsFileAndAsksOnceTheFileChangesElsewhere) {
  const std::array<std::uint8_t, 4> recovered_red{200, 0, 0, 255};
  for (const bool changed_elsewhere : {false, true}) {
    SCOPED_TRACE(changed_elsewhere ? "the file changed after the recovery" : "the file as it was");
    test::FakeApp fresh;
    App& a = fresh.app;
    a.recovery = std::make_unique<AppRecovery>();
    test::write_solid_document(source, 64, 64, 10, 20, 30);
    const fs::path snapshot = dead_snapshot(source);
    a.recovery->offered = app.recovery->offered;
    recover_snapshots(a, {{snapshot, source}});
    ASSERT_TRUE(a.live);
    ASSERT_EQ(a.live->path, source);
    if (changed_elsewhere) test::write_solid_document(source, 32, 32, 0, 200, 0);
    const std::string before = read_text(source);
    save_current(a);
    start_pending_save_or_export(a);
    if (changed_elsewhere) {
      EXPECT_TRUE(a.changed_file_prompt) << "the other save would be written over unseen";
      EXPECT_EQ(read_text(source), before);
      continue;
    }
    EXPECT_FALSE(a.changed_file_prompt) << "nobody else saved the file";
    const auto give_up = std::chrono::steady_clock::now() + test::kHangLimit;
    while (a.running_save && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
      report_save_outcome(a);
    }
    EXPECT_EQ(test::first_stored_pixel(source), recovered_red);
    EXPECT_FALSE(document_unsaved(*a.live));
  }
}

TEST_F(Recovery, ASnapshotThatDoesNotOpenStaysForTheNextLaunch) {
  const fs::path snapshot = autosave / "tab5-999-dead-0.morvinel";
  write_text(snapshot, "not a document");
  app.recovery->offered = {snapshot};
  app.recovery->pending = true;
  recover_snapshots(app, {{snapshot, std::nullopt}});
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_TRUE(fs::exists(snapshot));
  EXPECT_TRUE(app.recovery->offered.empty()) << "kept for the next launch, so a discard or quit leaves it";
  EXPECT_FALSE(app.recovery->pending);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Could not open file");
}

// A backup that is due while a save holds it back is known to be held, so the loop asks for
// no wake of its own for it (it would wake at once, find it still held and wake again,
// burning a core while idle). Once the save is gone the backup runs.
TEST_F(Recovery, AHeldBackBackupAsksForNoWakeUntilWhatHoldsItEnds) {
  app.recovery->backup.interval_secs = 5;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  const Instant now = Instant::clock::now();
  app.recovery->backup.last_backup = now - 6s;
  ASSERT_EQ(next_backup_due(app, now), std::chrono::nanoseconds(0)) << "due";
  EXPECT_FALSE(backup_held_back(app)) << "nothing holds it yet";
  app.job = SaveOrExportJob{SaveOrExportJob::Kind::Save, "/nowhere/held.quoril", current_tab_id(app)};
  run_periodic_backup(app, now);
  EXPECT_FALSE(app.recovery->backup.worker) << "the save holds it back";
  EXPECT_TRUE(backup_held_back(app));
  app.job.reset();
  EXPECT_FALSE(backup_held_back(app));
  run_periodic_backup(app, now);
  EXPECT_TRUE(app.recovery->backup.worker) << "the backup starts once nothing holds it";
  for (const test::HangDeadline deadline; app.recovery->backup.worker && deadline.left();) {
    std::this_thread::sleep_for(5ms);
    run_periodic_backup(app, now);
  }
}

// A press held down (a stroke, a drag, a held control) holds a due backup back until its
// release, as a change of the last second does, and for at most as long as such changes.
TEST_F(Recovery, APressHeldDownHoldsADueBackupBackUntilItsRelease) {
  app.recovery->backup.interval_secs = 5;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  const Instant now = Instant::clock::now();
  app.recovery->backup.last_backup = now - 6s;
  app.press_held = true;
  run_periodic_backup(app, now);
  EXPECT_FALSE(app.recovery->backup.worker) << "the press holds it back";
  EXPECT_TRUE(backup_held_back(app)) << "the release wakes the loop for it";
  app.press_held = false;
  EXPECT_FALSE(backup_held_back(app));
  run_periodic_backup(app, now + 1s);
  EXPECT_FALSE(app.recovery->backup.worker) << "the press was editing under way a moment ago";
  run_periodic_backup(app, now + 3s);
  EXPECT_TRUE(app.recovery->backup.worker) << "a pause after the release lets it start";
  for (const test::HangDeadline deadline; app.recovery->backup.worker && deadline.left();) {
    std::this_thread::sleep_for(5ms);
    run_periodic_backup(app, now + 3s);
  }
  // A press held far longer than a pause in changes may last no longer holds it.
  app.recovery->backup.last_backup = now - 5s - std::chrono::seconds(kBackupQuietLimitSecs) - 1s;
  app.press_held = true;
  run_periodic_backup(app, now);
  EXPECT_TRUE(app.recovery->backup.worker) << "a backup held back too long starts under the press";
  for (const test::HangDeadline deadline; app.recovery->backup.worker && deadline.left();) {
    std::this_thread::sleep_for(5ms);
    run_periodic_backup(app, now);
  }
}

// An open Layer Effects editor holds a due backup back and stays open with what it holds;
// the backup runs once the editor is applied or cancelled. Settling the document for the
// backup used to cancel the editor under the user's hand, the effect thrown away, and the
// next click meant for Apply then landed on the canvas.
TEST_F(Recovery, AnOpenLayerEffectsEditorHoldsTheBackupAndStaysOpen) {
  app.recovery->backup.interval_secs = 5;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  DocumentLayers& layers = app.live->content.layers_state;
  layers.active_layer = add_raster_layer(layers, layers.active_layer + 1);  // above the paper
  run_app_action(app, make_action<ActionTag::OpenActiveLayerEffects>());
  ASSERT_TRUE(app_effects_editor_open(app));
  const Instant now = Instant::clock::now();
  app.recovery->backup.last_backup = now - 6s;
  run_periodic_backup(app, now + 3s);
  EXPECT_TRUE(app_effects_editor_open(app)) << "the backup leaves the editor open";
  EXPECT_FALSE(app.recovery->backup.worker) << "the backup waits for the editor";
  EXPECT_TRUE(backup_held_back(app)) << "closing the editor wakes the loop for it";
  cancel_any_layer_effects_edit(app);
  EXPECT_FALSE(backup_held_back(app));
  run_periodic_backup(app, now + 3s);
  EXPECT_TRUE(app.recovery->backup.worker) << "the backup starts once the editor closed";
  for (const test::HangDeadline deadline; app.recovery->backup.worker && deadline.left();) {
    std::this_thread::sleep_for(5ms);
    run_periodic_backup(app, now + 3s);
  }
}

TEST_F(Recovery, SuspendedTabsAreBackedUpFirstThenTheLiveDocumentAndClosingDropsTheSnapshot) {
  app.recovery->backup.interval_secs = 5;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  const std::uint64_t first = app.tabs[0].id;
  install_document_in_new_tab(app, test::make_document(app, 48, 48, std::nullopt, true));
  const std::uint64_t second = app.tabs[1].id;
  ASSERT_FALSE(app.tabs[0].backup_current) << "a dirty suspended tab owes a snapshot";

  const Instant now = Instant::clock::now();
  app.recovery->backup.last_backup = now - 6s;
  auto settle = [&] {
    for (const test::HangDeadline deadline; app.recovery->backup.worker && deadline.left();) {
      std::this_thread::sleep_for(5ms);
      run_periodic_backup(app, now);
    }
  };
  run_periodic_backup(app, now);
  EXPECT_EQ(app.recovery->backup.running, (BackupTargetKey{SnapshotTarget::Tab, first}));
  settle();  // collecting it starts the live document's at once: the interval had not restarted
  settle();
  const auto first_paths = tab_snapshot_paths_in(autosave, session_id(), first);
  const auto second_paths = tab_snapshot_paths_in(autosave, session_id(), second);
  ASSERT_TRUE(fs::exists(first_paths.snapshot));
  ASSERT_TRUE(fs::exists(second_paths.snapshot));
  EXPECT_EQ(read_text(second_paths.sidecar), "") << "a document without a file records no source";
  auto decoded = decode_document_at_path(second_paths.snapshot);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(decoded->record.width, 48u);
  EXPECT_TRUE(app.tabs[0].backup_current);
  EXPECT_FALSE(app.recovery->backup.failure);

  // Nothing more until the interval has passed again.
  EXPECT_EQ(next_backup_due(app, now), std::chrono::nanoseconds(5s));

  discard_document_tab(app, second);
  EXPECT_FALSE(fs::exists(second_paths.snapshot));
  EXPECT_FALSE(fs::exists(second_paths.sidecar));
  EXPECT_TRUE(fs::exists(first_paths.snapshot));
  // The shutdown removal keeps the snapshot of a document still unsaved, and drops it once
  // the document is saved.
  remove_session_snapshots_at_shutdown(app);
  EXPECT_TRUE(fs::exists(first_paths.snapshot));
  mark_document_saved(*app.live);
  remove_session_snapshots_at_shutdown(app);
  EXPECT_FALSE(fs::exists(first_paths.snapshot));
}

TEST_F(Recovery, QueuedPathsThatAreNoFileOrASnapshotAreRefused) {
  struct Case {
    fs::path path;
    const char* title;
  };
  const fs::path snapshot = autosave / "tab6-999-dead-0.morvinel";
  test::write_solid_document(snapshot, 8, 8, 1, 1, 1);
  fs::create_symlink(snapshot, docs.path / "link.morvinel");
  const Case cases[] = {{docs.path, "Could not open file"},
                        {docs.path / "missing.quoril", "Could not open file"},
                        {snapshot, "Use recovery instead"},
                        {docs.path / "link.morvinel", "Use recovery instead"}};
  for (const Case& c : cases) {
    app.notice.reset();
    open_requested_path(app, c.path);
    ASSERT_TRUE(app.notice) << c.path;
    EXPECT_EQ(app.notice->title, c.title) << c.path;
  }
  // The refusal speaks the interface language, with the file's name in its place.
  set_ui_language("de");
  app.notice.reset();
  open_requested_path(app, docs.path / "missing.quoril");
  set_ui_language("en-US");
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Die Datei konnte nicht geöffnet werden");
  EXPECT_TRUE(app.notice->body.ends_with("missing.quoril ist keine lokale Datei oder nicht mehr verfügbar."))
      << app.notice->body;
  EXPECT_TRUE(app.tabs.empty());
  app.notice.reset();
  open_requested_path(app, source);
  EXPECT_EQ(app.tabs.size(), 1u);
}

struct GraphicsStopped : ::testing::Test {
  ScopedSettingsFolder settings{recovery_settings_folder()};
  fs::path autosave = autosave_folder();
  testing::ScriptedLoopDriver driver;
  EventLoop loop{driver};
  AppShell shell;
  std::vector<std::string> asked;
  std::vector<int> answers;
  GraphicsStopped() {
    shell.app = std::make_unique<App>();
    shell.app->store = make_tile_store(nullptr, kMinCachePages);
    shell.services.ask = [this](const std::string& title, const std::string& message,
                                const std::vector<std::string>& buttons, bool) {
      std::string line = title + " | " + message + " |";
      for (const auto& b : buttons) line += " [" + b + "]";
      asked.push_back(line);
      if (answers.empty()) return -1;
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    // Snapshots other tests left would be counted as copies.
    for (const auto& e : fs::directory_iterator(autosave))
      if (!e.path().filename().string().starts_with(".autosave-session-")) fs::remove(e.path());
  }
};

TEST_F(GraphicsStopped, ResultTexts) {
  RecoveryCopyCounts counts;
  EXPECT_EQ(recovery_result_message(counts), "All retained layer tiles already had current CPU copies.");
  EXPECT_FALSE(recovery_result_offers_keep_open(counts));
  counts.gpu_only_tiles = 12;
  counts.saved = 1;
  counts.failed = 1;
  EXPECT_EQ(recovery_result_message(counts),
            "Quoril saved 1 recovery snapshot(s), but 1 snapshot(s) could not be written.\n\n12 layer tile(s) had "
            "newer GPU-only pixels. Their last CPU-held versions were saved, so the most recent pixels may be "
            "incomplete.\n\nYou can keep the failed session open while you investigate storage, or quit now.");
  EXPECT_TRUE(recovery_result_offers_keep_open(counts));
  EXPECT_TRUE(graphics_stopped_message(GpuFaultKind::DeviceLost)
                  .starts_with("Quoril stopped drawing after graphics device loss. The app parked"));
}

TEST_F(GraphicsStopped, SaveRecoveryCopiesWritesEveryModifiedDocumentUnderOneOffNames) {
  App& app = *shell.app;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  install_document_in_new_tab(app, test::make_document(app, 40, 40, std::nullopt, false));  // clean
  install_document_in_new_tab(app, test::make_document(app, 48, 48, fs::path("/home/a/b.quoril"), true));
  answers = {0, 0};  // save copies and quit; then quit
  enter_graphics_stopped_state(shell, GpuFault{"lost", GpuFaultKind::DeviceLost});
  EXPECT_TRUE(app.recovery->pending) << "a quit now deletes no snapshot";
  show_graphics_stopped_dialog(shell, loop);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find("[Save Recovery Copies and Quit] [Quit Without New Copies] [Keep Open]"), std::string::npos);
  EXPECT_EQ(asked[1], "Quoril recovery result | Quoril saved 2 recovery snapshot(s). They will be offered on the "
                      "next launch.\n\nAll retained layer tiles already had current CPU copies. | [Quit Quoril]");
  EXPECT_TRUE(shell.graphics_quit_confirmed);
  const auto copies = names_in(autosave, ".morvinel");
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& name : copies) {
    EXPECT_TRUE(name.starts_with("gpu-failure-" + session_id() + "--")) << name;
    EXPECT_TRUE(decode_document_at_path(autosave / name)) << name;
  }
  EXPECT_TRUE(names_in(autosave, ".reserve").empty());
  EXPECT_EQ(names_in(autosave, ".meta").size(), 2u);
  show_graphics_stopped_dialog(shell, loop);
  EXPECT_EQ(asked.size(), 2u) << "no dialog once a quit was chosen";
}

// SIGTERM while drawing is stopped: the copies are written without asking and the program
// ends; only a copy that could not be written still asks, offering to keep the session.
TEST_F(GraphicsStopped, ASignalQuitWritesTheCopiesWithoutAskingUnlessOneFails) {
  App& app = *shell.app;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  install_document_in_new_tab(app, test::make_document(app, 48, 48, std::nullopt, true));
  enter_graphics_stopped_state(shell, GpuFault{"lost", GpuFaultKind::DeviceLost});

  // The folder is a file: no copy can be written.
  fs::rename(autosave, autosave.string() + ".away");
  write_text(autosave, "");
  shell.ending_on_signal = true;
  answers = {1};  // keep open
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  fs::remove(autosave);
  fs::rename(autosave.string() + ".away", autosave);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].starts_with("Quoril recovery result | Quoril saved 0 recovery snapshot(s), but 2")) << asked[0];
  EXPECT_NE(asked[0].find("[Quit Quoril] [Keep Open]"), std::string::npos);
  EXPECT_FALSE(loop.exit_requested());
  EXPECT_FALSE(shell.graphics_quit_confirmed);

  asked.clear();
  shell.ending_on_signal = true;
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  EXPECT_TRUE(asked.empty()) << asked.front();
  EXPECT_TRUE(shell.graphics_quit_confirmed);
  EXPECT_TRUE(loop.exit_requested());
  EXPECT_EQ(names_in(autosave, ".morvinel").size(), 2u);
}

// SIGTERM or SIGINT: nobody may be there to answer the close prompt, so every unsaved tab
// is written to its recovery snapshot and the quit goes through; when a snapshot cannot be
// written the program stays open and says why.
// A shell whose terminate requests go through the application bridge, over an empty folder.
struct SignalQuit : ::testing::Test {
  ScopedSettingsFolder settings{recovery_settings_folder()};
  fs::path autosave = autosave_folder();
  testing::ScriptedLoopDriver driver;
  EventLoop loop{driver};
  AppShell shell;
  std::shared_ptr<BridgeFlags> flags = std::make_shared<BridgeFlags>();
  std::pair<Sender<AppEvent>, Receiver<AppEvent>> channel = make_channel<AppEvent>();
  SignalQuit() {
    for (const auto& e : fs::directory_iterator(autosave))
      if (!e.path().filename().string().starts_with(".autosave-session-")) fs::remove(e.path());
    flags->app_handles_terminate = true;
    shell.bridge = BridgeHandle{AppEventProxy{channel.first, nullptr}, flags};
    shell.app = std::make_unique<App>();
    shell.app->store = make_tile_store(nullptr, kMinCachePages);
    shell.app->recovery = std::make_unique<AppRecovery>();
  }
};

TEST_F(SignalQuit, UnsavedTabsBecomeSnapshotsAndTheQuitGoesThroughOrStaysOpenWhenOneCannotBeWritten) {
  App& app = *shell.app;
  const fs::path source("/home/a/b.quoril");
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  install_document_in_new_tab(app, test::make_document(app, 40, 40, std::nullopt, false));  // clean
  install_document_in_new_tab(app, test::make_document(app, 48, 48, source, true));
  const std::uint64_t ids[] = {app.tabs[0].id, app.tabs[1].id, app.tabs[2].id};
  auto paths = [&](std::uint64_t id) { return tab_snapshot_paths_in(autosave, session_id(), id); };
  auto signalled_quit = [&] {
    EXPECT_EQ(bridge_should_terminate(shell.bridge->proxy, *flags), TerminateReply::Later);
    shell.ending_on_signal = true;  // what the signal watch records
    dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  };

  ASSERT_TRUE(ensure_own_session_lock(autosave).has_value());
  // The folder is a file: nothing can be written, so nothing is given up.
  fs::rename(autosave, autosave.string() + ".away");
  write_text(autosave, "");
  signalled_quit();
  fs::remove(autosave);
  fs::rename(autosave.string() + ".away", autosave);
  EXPECT_FALSE(loop.exit_requested());
  EXPECT_EQ(flags->terminate_reply, kTerminateIdle) << "answered cancel";
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Unsaved work could not be kept");
  EXPECT_EQ(app.tabs.size(), 3u);
  EXPECT_FALSE(shell.ending_on_signal) << "the user's next quit asks again";
  app.notice.reset();

  // A quit the user started, already asking about the first tab, gives way to the signal.
  ASSERT_EQ(bridge_should_terminate(shell.bridge->proxy, *flags), TerminateReply::Later);
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  ASSERT_TRUE(app.close_prompt);
  shell.ending_on_signal = true;
  request_app_quit(shell, loop);
  EXPECT_TRUE(loop.exit_requested());
  EXPECT_FALSE(app.close_prompt);
  EXPECT_FALSE(app.notice);
  EXPECT_EQ(flags->terminate_reply, kTerminateIdle);
  const std::pair<std::uint64_t, std::uint32_t> kept[] = {{ids[0], 32u}, {ids[2], 48u}};
  for (const auto& [id, width] : kept) {
    auto decoded = decode_document_at_path(paths(id).snapshot);
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(decoded->record.width, width);
  }
  EXPECT_EQ(read_text(paths(ids[2]).sidecar), source.string()) << "the next start reattaches it to its file";
  EXPECT_FALSE(fs::exists(paths(ids[1]).snapshot)) << "a clean tab needs none";
}

// An open Book with unsaved pages is kept the same way: its prompt is not asked either.
TEST_F(SignalQuit, AnOpenBooksUnsavedWorkBecomesItsSnapshot) {
  App& app = *shell.app;
  run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(test::small_book())));
  ASSERT_TRUE(app.book_open);
  app.live->content.layers_state.panels.push_back(Panel{1, 2, 30, 40, 0, 2, {0, 0, 0, 255}, std::nullopt});
  ASSERT_TRUE(ensure_own_session_lock(autosave).has_value());
  ASSERT_EQ(bridge_should_terminate(shell.bridge->proxy, *flags), TerminateReply::Later);
  shell.ending_on_signal = true;
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  EXPECT_TRUE(loop.exit_requested()) << (app.notice ? app.notice->body : std::string());
  const fs::path snapshot = book_snapshot_paths_in(autosave, session_id()).snapshot;
  auto bytes = read_book_file_bytes(snapshot);
  ASSERT_TRUE(bytes.has_value()) << "the Book was not kept: " << bytes.error();
  auto file = decode_book_file(*bytes);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->pages.size(), 1u);
}

// A save still queued when the signal comes has not begun: it is dropped, and the snapshot
// keeps the work instead of the program staying open.
TEST_F(SignalQuit, ASaveNotYetBegunGivesWayToTheSnapshot) {
  test::TempFolder docs{"quoril-signal-save"};
  App& app = *shell.app;
  install_document_in_new_tab(app, test::make_document(app, 32, 32, std::nullopt, true));
  const fs::path destination = docs.path / "queued.quoril";
  app.job = SaveOrExportJob{SaveOrExportJob::Kind::Save, destination, app.tabs[0].id};
  ASSERT_TRUE(ensure_own_session_lock(autosave).has_value());

  ASSERT_EQ(bridge_should_terminate(shell.bridge->proxy, *flags), TerminateReply::Later);
  shell.ending_on_signal = true;
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  EXPECT_TRUE(loop.exit_requested());
  EXPECT_FALSE(app.notice) << app.notice->title;
  EXPECT_FALSE(app.job);
  EXPECT_FALSE(fs::exists(destination));
  const fs::path snapshot = tab_snapshot_paths_in(autosave, session_id(), app.tabs[0].id).snapshot;
  EXPECT_TRUE(decode_document_at_path(snapshot)) << snapshot;
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(CrashPrompt, OnlyAnUnreportedPanicBlockRaisesIt) {
  test::TempFolder folder("quoril-crash-prompt");
  const fs::path log = folder.path / "crash.log";
  EXPECT_FALSE(unreported_crash(log, std::nullopt)) << "no log";
  write_text(log, "[1] headroom=n/a | session start\n");
  EXPECT_FALSE(unreported_crash(log, std::nullopt)) << "sessions only, as after a kill -9";
  write_text(log, "\n===== Quoril panic @ unix 100 =====\nx\n\n===== Quoril panic @ unix 1700000000 =====\n");
  const auto report = unreported_crash(log, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->id, 1700000000u);
  EXPECT_EQ(report->log, log);
  EXPECT_FALSE(unreported_crash(log, 1700000000u)) << "already reported";
  EXPECT_TRUE(unreported_crash(log, 100u));
  write_text(log, "\n===== Quoril panic @ unix abc");
  EXPECT_FALSE(unreported_crash(log, std::nullopt));

  // Shown once a document shows, and remembered in the settings.
  test::FakeApp f;
  f.app.recovery = std::make_unique<AppRecovery>();
  f.app.recovery->crash_report = PendingCrashReport{log, 7};
  show_crash_report_prompt(f.app);
  EXPECT_FALSE(f.app.status) << "not over the Home screen";
  install_document_in_new_tab(f.app, test::make_document(f.app, 8, 8, std::nullopt, false));
  show_crash_report_prompt(f.app);
  ASSERT_TRUE(f.app.status);
  EXPECT_EQ(f.app.status->title, "Quoril closed unexpectedly last time");
  EXPECT_EQ(f.app.settings.crash_log_reported, 7u);
  EXPECT_FALSE(f.app.recovery->crash_report);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The recovery prompt's answers: Restore reopens the offered backup, Discard deletes it; both
// end the wait that holds the periodic backup back. Without a prompt they change nothing.
TEST_F(Recovery, ThePromptsAnswersRestoreOrDiscardTheOfferedBackups) {
  run_app_action(app, make_action<ActionTag::DiscardRecoverySnapshots>());
  EXPECT_TRUE(app.tabs.empty()) << "no prompt: nothing happens";

  for (const bool restore : {true, false}) {
    const fs::path snapshot = dead_snapshot(std::nullopt);
    app.recovery->prompt = std::vector<RecoveryCandidate>{{snapshot, std::nullopt}};
    app.recovery->pending = true;
    ASSERT_TRUE(offered_recovery_prompt(app).has_value());
    run_app_action(app, restore ? AppAction{ActionTag::RestoreRecoverySnapshots, std::monostate{}}
                                : make_action<ActionTag::DiscardRecoverySnapshots>());
    EXPECT_FALSE(app.recovery->prompt) << restore;
    EXPECT_FALSE(app.recovery->pending) << restore;
    EXPECT_FALSE(offered_recovery_prompt(app).has_value()) << restore;
    EXPECT_FALSE(fs::exists(snapshot)) << (restore ? "adopted by this session" : "deleted");
    if (restore) {
      ASSERT_EQ(app.tabs.size(), 1u);
      EXPECT_EQ(app.tabs[0].title, "Recovered");
    }
  }
}

}  // namespace
}  // namespace quoril
