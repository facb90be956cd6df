// The Book's action handler on an App without a window: a new Book, its pages edited as
// documents, saved to its file, reopened with a damaged page reported, and brought back
// from a recovery snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/frame/background_tick.h"
#include "app/app_fixture.h"
#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/documents/recovery.h"
#include "diagnostics/recovery_files.h"
#include "ui/dialogs/page_setup_dialog.h"
#include "platform/file_dialog.h"
#include "ui/book/book_export_dialog.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "ui/dialogs/book_prompt.h"
#include "app/tools/panel_tool_host.h"
#include "ui/book/book_screen.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

NewBookSettings small_book() {
  NewBookSettings s;
  s.page_width = 64;
  s.page_height = 96;
  s.dpi = 150.0f;
  s.paper_color = Rgb8{255, 255, 255};
  s.page_setup = {6.0f, 10.0f};
  return s;
}

// A save panel that answers at once with a chosen path.
struct AnsweringPanel : FileDialog {
  fs::path chosen;
  explicit AnsweringPanel(fs::path p) : chosen(std::move(p)) {}
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

struct BookHost : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-book-host"};

  void act(AppAction action) { run_app_action(app, std::move(action)); }
  const BookState& book() {
    const BookState* b = open_book(app);
    EXPECT_NE(b, nullptr);
    static const BookState none;
    return b ? *b : none;
  }
};

TEST_F(BookHost, NewBookEditsSavesAndReopens) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  ASSERT_TRUE(app.book_open);
  ASSERT_NE(app.live, nullptr);
  EXPECT_TRUE(book_screen_showing(app));
  EXPECT_EQ(app.live->content.width, 64u);

  act(make_action<ActionTag::AddBookPage>());
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
  ASSERT_EQ(book().pages.size(), 3u);
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{2}));
  EXPECT_EQ(book().active_page, 2u);
  EXPECT_FALSE(book_screen_showing(app));
  EXPECT_NE(app.live, nullptr);
  act(make_action<ActionTag::MoveBookPage>(payload::U64x2{2, 0}));
  EXPECT_EQ(book().active_page, 0u);  // the live page moved with its card
  act(make_action<ActionTag::DeletePage>(std::uint64_t{0}));  // the live page: the next one opens
  ASSERT_EQ(book().pages.size(), 2u);
  EXPECT_NE(app.live, nullptr);

  // Page Setup gives the live page its own bleed (sent in pixels) and the save keeps it.
  act(make_action<ActionTag::OpenPageSetup>(std::uint64_t{0}));
  ASSERT_NE(page_setup_draft(app), nullptr);
  EXPECT_NEAR(page_setup_draft(app)->bleed, 6.0f / (150.0f / 25.4f), 1e-3);  // the Book's, in millimetres
  act(make_action<ActionTag::ApplyBookPageSetup>(RecordPayload::of(PageSetupChange{book().pages[0].id, std::pair{12u, 3u}})));
  EXPECT_EQ(page_setup_draft(app), nullptr);
  EXPECT_EQ(book().pages[0].page_setup, (PageSetup{12.0f, 3.0f}));

  const fs::path path = folder.path / "Vol 1.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  ASSERT_TRUE(fs::exists(path)) << (app.notice ? app.notice->body : std::string());
  EXPECT_EQ(book().path, path);
  EXPECT_FALSE(book_owes_backup(app));
  EXPECT_EQ(app.settings.recent_books.front(), path);

  // Saved: closing asks nothing and the Book goes.
  act(make_action<ActionTag::CloseBook>());
  EXPECT_FALSE(app.book_open);
  EXPECT_EQ(app.live, nullptr);

  open_book_file(app, path);
  ASSERT_TRUE(app.book_open);
  EXPECT_EQ(book().pages.size(), 2u);
  EXPECT_EQ(book().path, path);
  EXPECT_EQ(book().pages[0].page_setup, (PageSetup{12.0f, 3.0f}));
  EXPECT_FALSE(app.notice.has_value());
}

TEST_F(BookHost, UndoOnTheBookScreenStepsThroughThePageList) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));  // the new page is live
  act(make_action<ActionTag::TogglePageManager>());
  ASSERT_TRUE(book_screen_showing(app));
  act(make_action<ActionTag::Undo>());
  ASSERT_EQ(book().pages.size(), 1u);
  EXPECT_EQ(book().active_page, 0u);
  ASSERT_NE(app.live, nullptr);  // the remaining page went live
  act(make_action<ActionTag::Redo>());
  EXPECT_EQ(book().pages.size(), 2u);
  ASSERT_NE(app.live, nullptr);
}

TEST_F(BookHost, AddedPagesGoLiveAfterTheCurrentOneAndRenamesAreSteps) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  EXPECT_EQ(book().pages[0].title, "Page 1");
  act(make_action<ActionTag::AddBookPage>());
  act(make_action<ActionTag::AddBookPage>());  // [Page 1, Page 2, Page 3], the third live
  ASSERT_EQ(book().pages.size(), 3u);
  EXPECT_EQ(book().active_page, 2u);
  EXPECT_EQ(book().pages[2].title, "Page 3");
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  act(make_action<ActionTag::TogglePageManager>());
  act(make_action<ActionTag::AddBookPage>());  // right after page 1
  EXPECT_EQ(book().active_page, 1u);
  EXPECT_EQ(book().pages[1].title, "Page 2");
  EXPECT_EQ(book().pages[2].title, "Page 2");  // the page that had the title keeps it
  act(make_action<ActionTag::Undo>());
  EXPECT_EQ(book().pages.size(), 3u);
  EXPECT_EQ(book().active_page, 0u);  // the page live before it is live again
  ASSERT_NE(app.live, nullptr);

  act(make_action<ActionTag::RenameBookPage>(RecordPayload::of(BookPageRename{1, "  Splash  "})));
  EXPECT_EQ(book().pages[1].title, "Splash");
  act(make_action<ActionTag::Undo>());
  EXPECT_EQ(book().pages[1].title, "Page 2");

  // The Panel tool has its own slot on the strip while the Book is open.
  const ToolStripLayout strip{{tool::kBrush}, {tool::kCrop}};
  EXPECT_EQ(strip_with_book_tools(app, strip).back(), ToolSlot{tool::kPanel});
  // A new Book counts as unsaved: closing it asks first.
  act(make_action<ActionTag::CloseBook>());
  EXPECT_TRUE(app.book_open);
  EXPECT_TRUE(book_prompt_shown(app));
  act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  EXPECT_FALSE(app.book_open);
  EXPECT_EQ(strip_with_book_tools(app, strip), strip);
}

TEST_F(BookHost, ADamagedPageIsReportedAndTheRestOpens) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  const fs::path path = folder.path / "damaged.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  act(make_action<ActionTag::CloseBook>());
  ASSERT_FALSE(app.book_open);

  auto file = decode_book_file(read_book_file_bytes(path).value()).value();
  file.pages[1].document.resize(file.pages[1].document.size() / 2);
  ASSERT_TRUE(std::holds_alternative<BookSaved>(write_book_file(path, file)));
  open_book_file(app, path);
  ASSERT_TRUE(app.book_open);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Book opened with a damaged page");
  EXPECT_FALSE(book().path.has_value());  // an unsaved copy: the damaged file is kept as it is
  EXPECT_EQ(book().pages.size(), 2u);

  // Unsaved changes: a quit waits for the Book prompt; leaving asks first; discarding closes.
  EXPECT_FALSE(request_quit(app));
  EXPECT_TRUE(app.book_open);
  act(make_action<ActionTag::CloseBook>());
  EXPECT_TRUE(app.book_open);
  act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  EXPECT_FALSE(app.book_open);
}

TEST_F(BookHost, RecoverySnapshotsReopenAsUnsavedBooks) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  const fs::path snapshot = folder.path / "session-book.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, snapshot);
  act(make_action<ActionTag::CloseBook>());

  const fs::path source = folder.path / "Vol 2.quorilbook";
  ASSERT_TRUE(restore_book_recovery(app, snapshot, source));
  ASSERT_TRUE(app.book_open);
  EXPECT_EQ(book().pages.size(), 2u);
  EXPECT_EQ(book().path, source);
  EXPECT_TRUE(book().modified);
  EXPECT_FALSE(restore_book_recovery(app, snapshot, source)) << "one Book open at a time";

  const fs::path broken = folder.path / "broken.quorilbook";
  std::ofstream(broken) << "not a book";
  act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  EXPECT_FALSE(restore_book_recovery(app, broken, std::nullopt));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->body, "not a Quoril book project");
}

TEST_F(BookHost, ExportWritesEveryPageThroughTheSavePanel) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  const fs::path pdf = folder.path / "vol.pdf";
  app.show_file_dialog = [&](const FileDialogRequest& request) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    EXPECT_EQ(request.file_name, "book.pdf");
    return std::make_unique<AnsweringPanel>(pdf);
  };
  BookExportChoice choice;
  choice.pdf = true;
  choice.page_height = 96;
  choice.page_count = 3;  // chosen before a page went away: refused
  act(make_action<ActionTag::StartBookExport>(RecordPayload::of(choice)));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Book changed before export");
  app.notice.reset();
  choice.page_count = 2;
  act(make_action<ActionTag::StartBookExport>(RecordPayload::of(choice)));
  poll_file_panel(app);
  // While it runs the Book cannot be closed.
  act(make_action<ActionTag::CloseBook>());
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Book export in progress");
  EXPECT_TRUE(app.book_open);
  app.notice.reset();
  // Each wake-up of the event loop hands one page over, with no frame drawn; the worker
  // writes and publishes the PDF. Frames take the outcome as well.
  std::vector<AppAction> actions;
  for (int wake = 0; wake < 500 && !fs::exists(pdf); ++wake) {
    (void)background_tick(app, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(pdf)) << (app.notice ? app.notice->body : std::string());
  for (int frame = 0; frame < 100 && (!app.status || app.status->title != "Book exported"); ++frame) {
    draw_book_dialogs(app, actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(app.status.has_value());
  EXPECT_EQ(app.status->title, "Book exported");
  // The same export again would replace the file: refused before anything is written.
  act(make_action<ActionTag::StartBookExport>(RecordPayload::of(choice)));
  poll_file_panel(app);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Book export would replace files");
}

TEST_F(BookHost, SaveAsNeverReplacesAFileThePanelDidNotAskAbout) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  const fs::path existing = folder.path / "Vol 2.quorilbook";
  std::ofstream(existing) << "keep";
  continue_book_panel(app, BookPanel::SaveAs, folder.path / "Vol 2");  // the extension is added
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Could not save book");
  EXPECT_EQ(fs::file_size(existing), 4u);
  EXPECT_FALSE(book().path.has_value());
  app.notice.reset();
  continue_book_panel(app, BookPanel::SaveAs, existing);  // chosen in the panel: it asked
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_GT(fs::file_size(existing), 4u);
  EXPECT_EQ(book().path, existing);
}

TEST_F(BookHost, AnotherBookIsReadBeforeTheOpenOneIsLeft) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  const fs::path first = folder.path / "First.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, first);
  ASSERT_TRUE(fs::exists(first));
  act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));  // unsaved
  ASSERT_TRUE(app.book_open);

  const fs::path broken = folder.path / "Broken.quorilbook";
  std::ofstream(broken) << "QUORLBK";
  open_book_file(app, broken);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Could not open book");
  EXPECT_FALSE(book_prompt_shown(app));  // nothing was asked: the unsaved Book stays as it is
  EXPECT_FALSE(book().path.has_value());
  app.notice.reset();

  open_book_file(app, first);
  ASSERT_TRUE(book_prompt_shown(app));
  act(make_action<ActionTag::DiscardBookAndContinue>(
      RecordPayload::of(BookFollowUp{BookFollowUp::OpenOtherBook{first}})));
  ASSERT_TRUE(app.book_open);
  EXPECT_EQ(book().path, first);
}

TEST_F(BookHost, ACancelledExportLeavesNothing) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  const fs::path png = folder.path / "cut.png";
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<AnsweringPanel>(png);
  };
  BookExportChoice choice;
  choice.page_count = 2;
  choice.page_height = 96;
  act(make_action<ActionTag::StartBookExport>(RecordPayload::of(choice)));
  poll_file_panel(app);
  std::vector<AppAction> actions;
  draw_book_dialogs(app, actions);  // the first page goes over
  act(make_action<ActionTag::CancelBookExport>());
  for (int frame = 0; frame < 200 && !app.notice; ++frame) {
    draw_book_dialogs(app, actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Export cancelled");
  EXPECT_EQ(app.notice->body, "Export cancelled.");
  EXPECT_TRUE(fs::is_empty(folder.path));  // no page and no staging folder remain
  act(make_action<ActionTag::CloseBook>());  // no export holds the Book any more
  EXPECT_TRUE(book_prompt_shown(app));
}

TEST_F(BookHost, TheOpenBookIsBackedUpWholeAndItsSnapshotReopens) {
  // The settings folder is decided once per process: a private one, before its first use.
  const fs::path config = folder.path / "config";
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto recovery_folder = recovery_folder_path();
  ASSERT_TRUE(recovery_folder.has_value());
  fs::create_directories(*recovery_folder);
  app.recovery = std::make_unique<AppRecovery>();
  app.recovery->backup.interval_secs = 5;

  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  ASSERT_TRUE(book_owes_backup(app));
  const Instant now = Instant::clock::now();
  app.recovery->backup.last_backup = now - std::chrono::seconds(6);
  run_periodic_backup(app, now);
  for (int i = 0; i < 500 && app.recovery->backup.worker; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run_periodic_backup(app, now);
  }
  const auto paths = book_snapshot_paths();
  ASSERT_TRUE(paths.has_value());
  ASSERT_TRUE(fs::exists(paths->snapshot)) << (app.notice ? app.notice->body : std::string());
  EXPECT_FALSE(book_owes_backup(app)) << "the snapshot holds the Book as it is";
  auto snapshot = decode_book_file(read_book_file_bytes(paths->snapshot).value());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->pages.size(), 2u);

  // A page list edit makes the snapshot stale again.
  act(make_action<ActionTag::AddBookPage>());
  EXPECT_TRUE(book_owes_backup(app));
}

}  // namespace
}  // namespace quoril
