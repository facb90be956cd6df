// Two windows on one document: a save over a file someone else saved since this window read or
// last wrote it (replaced, rewritten in place, or only its time changed) asks first, and each
// answer holds: Cancel writes nothing and drops a close that waited, Overwrite writes this
// window's document, Save a Copy writes it elsewhere and leaves the other's file alone. The
// window's own saves never ask. Then the start-up sweep of what interrupted saves left beside
// the recent documents, which spares files a running session may be writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "app/frame/file_panel_answers.h"
#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/documents/session_start.h"
#include "common/process_values.h"
#include "diagnostics/recovery_files.h"
#include "settings/config_lock.h"
#include "settings/settings_folder.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

std::string bytes_in(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A save panel that answers at once with its path.
struct AnsweringPanel : FileDialog {
  fs::path chosen;
  explicit AnsweringPanel(fs::path path) : chosen(std::move(path)) {}
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

// How the other window's save reached the file.
enum class OtherSave { Replaced, RewrittenInPlace, TimeOnly };

void save_elsewhere(const fs::path& path, OtherSave how) {
  switch (how) {
    case OtherSave::Replaced:  // a staged save: a new file under the name
      test::write_solid_document(path, 256, 256, 20, 40, 220);
      break;
    case OtherSave::RewrittenInPlace: {
      const fs::path made = path.parent_path() / "made-elsewhere.quoril";
      test::write_solid_document(made, 256, 256, 20, 40, 220);
      const std::string bytes = bytes_in(made);
      fs::remove(made);
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
      break;
    }
    case OtherSave::TimeOnly: {
      struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      break;
    }
  }
}

struct ChangedFileSave : ::testing::Test {
  test::TempFolder folder{"quoril-changed-file-save"};
  fs::path path = folder.path / "shared.quoril";
  test::FakeApp fake;
  App& app = fake.app;

  void open_red_document() {
    test::write_solid_document(path, 256, 256, 220, 30, 30);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    app.live->failed_save = true;  // something to save
  }
  void wait_for_save() {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + test::kHangLimit;
    while ((app.job || app.running_save) && std::chrono::steady_clock::now() < give_up) {
      start_pending_save_or_export(app);
      std::this_thread::sleep_for(10ms);
      report_save_outcome(app);
    }
    ASSERT_FALSE(app.running_save) << "the save did not finish";
  }
};

TEST_F(ChangedFileSave, ASaveOverAFileSavedElsewhereAsksAndEachAnswerHolds) {
  const std::array<std::uint8_t, 4> red{220, 30, 30, 255};
  for (const OtherSave how : {OtherSave::Replaced, OtherSave::RewrittenInPlace, OtherSave::TimeOnly}) {
    for (const ChangedFileAnswer answer : {ChangedFileAnswer::Cancel, ChangedFileAnswer::Overwrite, ChangedFileAnswer::SaveCopy}) {
      SCOPED_TRACE(testing::Message() << "change " << int(how) << ", answer " << int(answer));
      test::FakeApp fresh;
      App& a = fresh.app;
      test::write_solid_document(path, 256, 256, 220, 30, 30);
      open_path(a, path, OpenedBy::Command);
      ASSERT_TRUE(a.live);
      a.live->failed_save = true;
      const std::uint64_t tab = current_tab_id(a);
      save_elsewhere(path, how);
      const std::string theirs = bytes_in(path);

      a.close_after_save = tab;  // a close that waits for this save
      save_current(a);
      start_pending_save_or_export(a);
      ASSERT_TRUE(a.changed_file_prompt) << "the save did not ask";
      EXPECT_EQ(a.changed_file_prompt->tab_id, tab);
      EXPECT_EQ(a.changed_file_prompt->name, "shared.quoril");
      EXPECT_FALSE(a.running_save);
      EXPECT_EQ(bytes_in(path), theirs) << "written before the answer";

      const fs::path copy = folder.path / "copy.quoril";
      fs::remove(copy);
      a.show_file_dialog = [copy](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
        return std::make_unique<AnsweringPanel>(copy);
      };
      answer_changed_file_prompt(a, answer);
      EXPECT_FALSE(a.changed_file_prompt);
      poll_file_panel(a);
      const auto give_up = std::chrono::steady_clock::now() + test::kHangLimit;
      while ((a.job || a.running_save) && std::chrono::steady_clock::now() < give_up) {
        start_pending_save_or_export(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        report_save_outcome(a);
      }
      switch (answer) {
        case ChangedFileAnswer::Cancel:
          EXPECT_EQ(bytes_in(path), theirs);
          EXPECT_FALSE(a.close_after_save) << "the close went on without the save";
          ASSERT_TRUE(a.live);
          EXPECT_TRUE(document_unsaved(*a.live));
          break;
        case ChangedFileAnswer::Overwrite:
          EXPECT_EQ(test::first_stored_pixel(path), red);
          EXPECT_TRUE(a.tabs.empty()) << "the close that waited did not go on";
          break;
        case ChangedFileAnswer::SaveCopy:
          EXPECT_EQ(bytes_in(path), theirs);
          EXPECT_EQ(test::first_stored_pixel(copy), red);
          EXPECT_TRUE(a.tabs.empty()) << "the close that waited did not go on";
          break;
        case ChangedFileAnswer::None: break;
      }
    }
  }
}

TEST_F(ChangedFileSave, TheWindowsOwnSavesNeverAsk) {
  open_red_document();
  // Saved, changed and saved again, and a Save As to a new file and saved there again.
  test::save_current_and_wait(app);
  EXPECT_FALSE(app.changed_file_prompt);
  app.live->failed_save = true;
  save_current(app);
  start_pending_save_or_export(app);
  EXPECT_FALSE(app.changed_file_prompt);
  wait_for_save();
  const fs::path other = folder.path / "other.quoril";
  app.show_file_dialog = [other](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<AnsweringPanel>(other);
  };
  save_document_as(app);
  poll_file_panel(app);
  wait_for_save();
  ASSERT_EQ(app.live->path, other);
  app.live->failed_save = true;
  save_current(app);
  start_pending_save_or_export(app);
  EXPECT_FALSE(app.changed_file_prompt);
  wait_for_save();
  EXPECT_FALSE(document_unsaved(*app.live));
  // Saved elsewhere after the window's own save: asks again.
  save_elsewhere(other, OtherSave::Replaced);
  app.live->failed_save = true;
  save_current(app);
  start_pending_save_or_export(app);
  EXPECT_TRUE(app.changed_file_prompt);
}

// At start the staging file a killed save left beside a recent document goes, unless a
// session that still runs started before it was written; nothing else in the folder changes.
TEST_F(ChangedFileSave, TheStartSweepRemovesLeftoversNoRunningSessionMayBeWriting) {
  const fs::path config = folder.path / "config";
  fs::create_directories(config);
  const ScopedSettingsFolder settings(config);
  const auto recovery = recovery_folder_path();
  ASSERT_TRUE(recovery);
  test::write_solid_document(path, 64, 64, 1, 2, 3);
  const std::string document = bytes_in(path);
  const fs::path leftover = folder.path / ".quoril-tmp-00112233445566778899aabbccddeeff";
  test::write_text(leftover, std::string(3000, 'x'));
  test::write_text(folder.path / ".quoril-tmp-unrelated", "kept");
  app.settings.recent_files = {path};

  // Written long ago (before this process started), by a save of another instance that
  // started before it and still runs: it may be that save's.
  const std::int64_t written = 1'000'000'000;
  struct timespec times[2] = {{0, UTIME_OMIT}, {written, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
  const std::string running = format_session_id(4242, std::uint64_t(written - 60) * 1'000'000'000u, 0);
  auto held = acquire_config_lock(*recovery, session_lock_name(running), 0);
  ASSERT_TRUE(held) << held.error();
  sweep_abandoned_saves(app);
  EXPECT_TRUE(fs::exists(leftover)) << "removed while a session that may be writing it runs";
  EXPECT_FALSE(app.status);

  held->release();
  sweep_abandoned_saves(app);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(bytes_in(path), document);
  EXPECT_EQ(bytes_in(folder.path / ".quoril-tmp-unrelated"), "kept");
  ASSERT_TRUE(app.status);
  EXPECT_NE(app.status->detail.find("1"), std::string::npos) << app.status->detail;
}

}  // namespace
}  // namespace quoril
