// The Book's action handler on an App without a window: a new Book, its pages edited as
// documents, saved to its file, reopened with a damaged page reported, and brought back
// from a recovery snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <fstream>
#include <thread>

#include "io/timelapse/timelapse_recorder.h"
#include "edit/undo_history.h"
#include "app/frame/file_panel_answers.h"
#include "app/animation/timelapse_host.h"
#include "app/frame/background_tick.h"
#include "app/app_fixture.h"
#include "app/book/book_host.h"
#include "app/book/page_thumbnails.h"
#include "canvas/cpu/panel_burn.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"
#include "document/layer_tree.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/documents/home_thumbnails.h"
#include "app/documents/pending_replace.h"
#include "app/documents/recovery.h"
#include "app/panels/workspace_host.h"
#include "diagnostics/recovery_files.h"
#include "ui/dialogs/page_setup_dialog.h"
#include "platform/file_dialog.h"
#include "ui/book/book_export_dialog.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "ui/dialogs/book_prompt.h"
#include "app/tools/panel_tool_host.h"
#include "ui/book/book_screen.h"
#include "ui/book/new_book_form.h"
#include "app/documents/document_open.h"
#include "app/documents/opening_wait.h"
#include "files/syscall_hooks.h"
#include "platform/window_internal.h"
#include "app/workspace_state.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

using test::small_book;

std::string bytes_in(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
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
  // Export Book Pages as PNG files, the save panel answering with `chosen`.
  void start_png_export(const fs::path& chosen) {
    app.show_file_dialog = [chosen](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
      return std::make_unique<AnsweringPanel>(chosen);
    };
    act(make_action<ActionTag::ExportBookPages>());
    ASSERT_NE(book_export_options(app), nullptr);
    act(make_action<ActionTag::StartBookExport>(RecordPayload::of(*book_export_options(app))));
    poll_file_panel(app);
  }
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

// The page actions sent by index run the cards' own commands, each one page step; the New
// Book and export dialogs answer to their actions.
TEST_F(BookHost, DialogAndPageActionsRunTheCardsCommands) {
  act(make_action<ActionTag::ConfirmBookDialog>());
  EXPECT_FALSE(app.book_open) << "no New Book dialog open";
  act(make_action<ActionTag::NewBook>());
  act(make_action<ActionTag::CancelBookDialog>());
  act(make_action<ActionTag::ConfirmBookDialog>());
  EXPECT_FALSE(app.book_open) << "the dialog was cancelled";
  act(make_action<ActionTag::NewBook>());
  act(make_action<ActionTag::ConfirmBookDialog>());
  ASSERT_TRUE(app.book_open) << "Create with the form as it stands";
  EXPECT_EQ(book().format.page_width, NewBookForm{}.width);

  act(make_action<ActionTag::CopyBookPage>(std::uint64_t{0}));
  ASSERT_EQ(book().pages.size(), 2u);
  act(make_action<ActionTag::OpenBookPageAt>(std::uint64_t{1}));
  EXPECT_EQ(book().active_page, 1u);
  EXPECT_FALSE(book_screen_showing(app));
  const std::uint64_t second = book().pages[1].id;
  act(make_action<ActionTag::SetBookPageSetup>(RecordPayload::of(PageSetupChange{second, std::pair{12u, 3u}})));
  EXPECT_EQ(book().pages[1].page_setup, (PageSetup{12.0f, 3.0f}));
  act(make_action<ActionTag::UndoPageChange>());
  EXPECT_EQ(book().pages[1].page_setup, std::nullopt);
  // An answer for a page that has gone changes nothing and still closes the dialog.
  act(make_action<ActionTag::OpenPageSetup>(std::uint64_t{1}));
  ASSERT_NE(page_setup_draft(app), nullptr);
  act(make_action<ActionTag::SetBookPageSetup>(RecordPayload::of(PageSetupChange{second + 100, std::pair{1u, 1u}})));
  EXPECT_EQ(page_setup_draft(app), nullptr);
  EXPECT_EQ(book().pages[1].page_setup, std::nullopt);
  act(make_action<ActionTag::RemoveBookPage>(std::uint64_t{1}));  // blank: nothing to ask about
  ASSERT_EQ(book().pages.size(), 1u);
  act(make_action<ActionTag::UndoPageChange>());
  EXPECT_EQ(book().pages.size(), 2u);
  EXPECT_EQ(book().pages[1].id, second);

  act(make_action<ActionTag::SwapBookPages>(payload::U64x2{0, 1}));
  EXPECT_EQ(book().pages[0].id, second) << "the two pages traded places";
  EXPECT_EQ(book().active_page, 0u) << "the live page went with it";
  act(make_action<ActionTag::UndoPageChange>());
  EXPECT_EQ(book().pages[1].id, second);

  act(make_action<ActionTag::ExportBookPages>());
  ASSERT_NE(book_export_options(app), nullptr);
  act(make_action<ActionTag::CloseBookExportDialog>());
  EXPECT_EQ(book_export_options(app), nullptr);
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "every one of them has a route";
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

  // With the Book's history used up, Undo on the Book screen still leaves the live page's
  // own history alone.
  act(make_action<ActionTag::Undo>());
  ASSERT_TRUE(book().undo_steps.empty());
  act(make_action<ActionTag::TogglePageManager>());
  ASSERT_FALSE(book_screen_showing(app));
  act(make_action<ActionTag::AddGuide>(std::uint8_t{1}));
  const std::size_t page_steps = app.live->content.undo_history->undo.size();
  ASSERT_GT(page_steps, 0u);
  act(make_action<ActionTag::TogglePageManager>());
  ASSERT_TRUE(book_screen_showing(app));
  act(make_action<ActionTag::Undo>());
  ASSERT_NE(app.live, nullptr);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), page_steps);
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

// Each page comes back in the working mode it was left in: on a switch, and from the file.
TEST_F(BookHost, EveryPageKeepsItsWorkingModeThroughSwitchesAndTheFile) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  set_windowless_mode(app, DocumentMode::Vector);  // page 1 drawn in Vector
  act(make_action<ActionTag::AddBookPage>());      // a new page starts in Illustration
  EXPECT_EQ(app_document_mode(app), DocumentMode::Illustration);
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  EXPECT_EQ(app_document_mode(app), DocumentMode::Vector);
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));  // the live page's copy
  EXPECT_EQ(book().pages[1].mode_id, "vector");
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{2}));
  EXPECT_EQ(app_document_mode(app), DocumentMode::Illustration);

  const fs::path path = folder.path / "Modes.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  ASSERT_TRUE(fs::exists(path)) << (app.notice ? app.notice->body : std::string());
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  act(make_action<ActionTag::SaveBookNow>());
  act(make_action<ActionTag::CloseBook>());
  ASSERT_FALSE(app.book_open);
  set_windowless_mode(app, DocumentMode::Illustration);
  open_book_file(app, path);
  ASSERT_TRUE(app.book_open);
  EXPECT_EQ(book().active_page, 0u);
  EXPECT_EQ(app_document_mode(app), DocumentMode::Vector);  // saved live in Vector
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{2}));
  EXPECT_EQ(app_document_mode(app), DocumentMode::Illustration);
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  EXPECT_EQ(app_document_mode(app), DocumentMode::Vector);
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

// A recovered Book takes over its file only when the file was not saved after the snapshot;
// once it has, a save someone else makes to the file afterwards is asked about, not written
// over unseen.
TEST_F(BookHost, ARecoveredBookTakesOverOnlyAnOlderFileAndAsksWhenItChangesLater) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  const fs::path source = folder.path / "Vol 3.quorilbook";
  const fs::path snapshot = folder.path / "session-book.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, source);
  continue_book_panel(app, BookPanel::SaveAs, snapshot);
  act(make_action<ActionTag::CloseBook>());
  ASSERT_FALSE(app.book_open);
  const auto now = fs::file_time_type::clock::now();
  for (const bool snapshot_older : {true, false}) {
    SCOPED_TRACE(snapshot_older ? "the file was saved after the snapshot" : "the snapshot is the newer");
    fs::last_write_time(snapshot, snapshot_older ? now - std::chrono::seconds(60) : now);
    fs::last_write_time(source, snapshot_older ? now : now - std::chrono::seconds(60));
    test::FakeApp fresh;
    App& a = fresh.app;
    ASSERT_TRUE(restore_book_recovery(a, snapshot, source));
    ASSERT_TRUE(a.book_open);
    if (snapshot_older) {
      EXPECT_FALSE(open_book(a)->path) << "the next Save would overwrite the newer file";
      ASSERT_TRUE(a.status);
      EXPECT_EQ(a.status->title, "Recovered Book opened as an unsaved copy");
      EXPECT_NE(a.status->detail.find("Vol 3.quorilbook"), std::string::npos);
      continue;
    }
    EXPECT_EQ(open_book(a)->path, source);
    const fs::path made = folder.path / "made-elsewhere.quorilbook";
    test::write_text(made, bytes_in(source) + " ");
    fs::rename(made, source);
    const std::string theirs = bytes_in(source);
    run_app_action(a, make_action<ActionTag::SaveBookNow>());
    EXPECT_TRUE(a.changed_file_prompt) << "the other save would be written over unseen";
    EXPECT_EQ(bytes_in(source), theirs);
  }
}

TEST_F(BookHost, ExportWritesEveryPageThroughTheSavePanel) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  const fs::path pdf = folder.path / "vol.pdf";
  app.show_file_dialog = [&](const FileDialogRequest& request) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    EXPECT_EQ(request.file_name, "book.pdf");
    return std::make_unique<AnsweringPanel>(pdf);
  };
  const auto open_options = [&] {
    act(make_action<ActionTag::ExportBookPages>());
    EXPECT_NE(book_export_options(app), nullptr);
    BookExportChoice c = book_export_options(app) ? *book_export_options(app) : BookExportChoice{};
    c.pdf = true;
    return c;
  };
  const auto refused_with = [&](const BookExportChoice& c, std::string_view title) {
    act(make_action<ActionTag::StartBookExport>(RecordPayload::of(c)));
    ASSERT_TRUE(app.notice.has_value());
    EXPECT_EQ(app.notice->title, title);
    app.notice.reset();
  };
  BookExportChoice choice = open_options();
  EXPECT_EQ(choice.page_count, 2u);
  act(make_action<ActionTag::AddBookPage>());  // the page list changed: the options closed
  refused_with(choice, "Book export options changed");
  act(make_action<ActionTag::UndoPageChange>());
  refused_with(choice, "Book export options changed");  // an undo does not bring them back
  choice = open_options();
  choice.page_count = 3;  // counts that no longer match the Book
  refused_with(choice, "Book changed before export");
  choice.page_count = 2;
  refused_with(choice, "Book export options changed");  // each opening exports once
  choice = open_options();
  act(make_action<ActionTag::StartBookExport>(RecordPayload::of(choice)));
  poll_file_panel(app);
  // While it runs the Book cannot be closed, saved or switched away from: the dispatcher lets
  // only the export's own Cancel through.
  act(make_action<ActionTag::CloseBook>());
  act(make_action<ActionTag::Close>(std::uint64_t{0}));
  act(make_action<ActionTag::AddBookPage>());
  EXPECT_TRUE(app.book_open);
  EXPECT_EQ(book().pages.size(), 2u);
  EXPECT_FALSE(app.notice.has_value());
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
  act(make_action<ActionTag::StartBookExport>(RecordPayload::of(open_options())));
  poll_file_panel(app);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Book export would replace files");
}

TEST_F(BookHost, SaveAsNeverReplacesAFileThePanelDidNotAskAbout) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  const fs::path existing = folder.path / "Vol 2.quorilbook";
  std::ofstream(existing) << "keep";
  continue_book_panel(app, BookPanel::SaveAs, folder.path / "Vol 2");  // the extension is added
  ASSERT_TRUE(pending_replace(app).has_value());  // asked first
  EXPECT_EQ(pending_replace(app)->kind, PendingReplace::Kind::Book);
  EXPECT_EQ(fs::file_size(existing), 4u);
  cancel_pending_replace(app);
  EXPECT_EQ(fs::file_size(existing), 4u);
  EXPECT_FALSE(book().path.has_value());
  continue_book_panel(app, BookPanel::SaveAs, existing);  // chosen in the panel: it asked
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_FALSE(pending_replace(app).has_value());
  EXPECT_GT(fs::file_size(existing), 4u);
  EXPECT_EQ(book().path, existing);
}

// HOME points at the test's folder while it lives.
struct HomeInFolder {
  std::optional<std::string> old;
  explicit HomeInFolder(const fs::path& home) {
    if (const char* h = std::getenv("HOME")) old = h;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeInFolder() {
    if (old) ::setenv("HOME", old->c_str(), 1);
    else ::unsetenv("HOME");
  }
};

TEST_F(BookHost, SaveAsByNameSavesIntoDocumentsAndAsksBeforeReplacing) {
  const HomeInFolder home(folder.path);
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::SaveBookAs>());
  EXPECT_TRUE(save_as_name_dialog_shown(app));
  const auto named = [&](std::string name) {
    act(make_action<ActionTag::SaveBookNamed>(RecordPayload::of(BookNamedSave{std::move(name), false, std::nullopt})));
  };
  named("   ");  // nothing usable: nothing happens, nothing is said
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_FALSE(book().path.has_value());

  named("  Vol 1.quorilbook ");
  const fs::path saved = folder.path / "Documents" / "Vol 1.quorilbook";
  ASSERT_TRUE(fs::exists(saved));  // Documents made when missing; the ending not doubled
  EXPECT_EQ(book().path, saved);
  EXPECT_FALSE(book().modified);

  act(make_action<ActionTag::AddBookPage>());
  named("../elsewhere/Vol 1");  // only the last component: the same file, so it asks first
  ASSERT_TRUE(pending_replace(app).has_value());
  EXPECT_EQ(pending_replace(app)->path, saved);
  EXPECT_EQ(decode_book_file(*read_book_file_bytes(saved))->pages.size(), 1u);
  confirm_pending_replace(app);
  EXPECT_EQ(decode_book_file(*read_book_file_bytes(saved))->pages.size(), 2u);
  EXPECT_FALSE(fs::exists(folder.path / "elsewhere"));
}

TEST_F(BookHost, SaveAsByNameWithoutADocumentsFolderSaysSo) {
  const fs::path not_a_folder = folder.path / "home-file";
  std::ofstream(not_a_folder) << "x";
  const HomeInFolder home(not_a_folder);
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::SaveBookNamed>(RecordPayload::of(BookNamedSave{"Vol 1", false, std::nullopt})));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Could not save book");
  EXPECT_EQ(app.notice->body, "Quoril could not find its Documents folder to save into.");
  EXPECT_FALSE(book().path.has_value());
}

TEST_F(BookHost, APageChangedOutsideItsHistoryStaysUnsavedWhileParked) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  const fs::path path = folder.path / "Side.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  act(make_action<ActionTag::AddBookPage>());
  continue_book_panel(app, BookPanel::SaveAs, path);  // asked before: the confirmation replaces it
  confirm_pending_replace(app);
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  ASSERT_NE(app.live, nullptr);
  app.live->side_changes = true;  // its reference board changed
  app.live->view.zoom = 3.0f;
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));  // page 1 is parked
  act(make_action<ActionTag::CloseBook>());
  EXPECT_TRUE(book_prompt_shown(app));  // its change was not forgotten
  act(make_action<ActionTag::CancelBookOperation>());
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  EXPECT_TRUE(app.live->side_changes);
  EXPECT_EQ(app.live->view.zoom, 3.0f);  // the page comes back as it was left
}

TEST_F(BookHost, ASecondLeaveWhileThePromptAsksChangesNothing) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));  // new: unsaved
  act(make_action<ActionTag::CloseBook>());
  ASSERT_TRUE(book_prompt_shown(app));
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));  // refused: nothing waits for it
  act(make_action<ActionTag::DiscardBookAndContinue>(
      RecordPayload::of(BookFollowUp{BookFollowUp::ReplaceWithNewBook{}})));
  EXPECT_FALSE(app.book_open);  // closed, and the refused request left no new Book behind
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

// Two programs on one Book: a save over its file after someone else saved there (since it was
// read, or since this window's own last save) asks first, and each answer holds, with what
// was to follow the save (here a quit): Cancel writes nothing and the quit ends, Overwrite
// writes this Book and the quit goes on, Save a Copy writes it elsewhere and leaves theirs.
TEST_F(BookHost, ASaveOverABookFileSavedElsewhereAsksAndEachAnswerHolds) {
  const fs::path path = folder.path / "Shared.quorilbook";
  const fs::path copy = folder.path / "Copy.quorilbook";
  const auto pages_in = [](const fs::path& file) -> std::size_t {
    auto bytes = read_book_file_bytes(file);
    auto decoded = bytes ? decode_book_file(*bytes) : std::expected<BookFile, std::string>(std::unexpected(""));
    return decoded ? decoded->pages.size() : 0;
  };
  {
    // This window's own saves never ask.
    act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
    continue_book_panel(app, BookPanel::SaveAs, path);
    act(make_action<ActionTag::AddBookPage>());
    act(make_action<ActionTag::SaveBookNow>());
    EXPECT_FALSE(app.changed_file_prompt);
    ASSERT_EQ(pages_in(path), 2u);
    act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  }
  const std::string ours_before = bytes_in(path);
  for (const bool opened : {true, false})
    for (const ChangedFileAnswer answer : {ChangedFileAnswer::Cancel, ChangedFileAnswer::Overwrite, ChangedFileAnswer::SaveCopy}) {
      SCOPED_TRACE(::testing::Message() << (opened ? "read from its file" : "after its own save") << ", answer "
                                      << int(answer));
      test::write_text(path, ours_before);
      fs::remove(copy);
      test::FakeApp fresh;
      App& a = fresh.app;
      open_book_file(a, path);
      ASSERT_TRUE(a.book_open);
      if (!opened) run_app_action(a, make_action<ActionTag::SaveBookNow>());
      run_app_action(a, make_action<ActionTag::AddBookPage>());  // three pages now
      // The other program's save: a new file under the name.
      const fs::path made = folder.path / "made-elsewhere.quorilbook";
      test::write_text(made, ours_before + " ");
      fs::rename(made, path);
      const std::string theirs = bytes_in(path);

      a.quitting = true;  // the Book prompt's Save, with the quit to follow
      run_app_action(a, make_action<ActionTag::SaveBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Quit{}})));
      ASSERT_TRUE(a.changed_file_prompt) << "the save did not ask";
      EXPECT_TRUE(a.changed_file_prompt->book);
      EXPECT_EQ(a.changed_file_prompt->name, "Shared.quorilbook");
      EXPECT_EQ(bytes_in(path), theirs) << "written before the answer";
      EXPECT_TRUE(a.quitting) << "the quit did not wait for the answer";

      a.show_file_dialog = [copy](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
        return std::make_unique<AnsweringPanel>(copy);
      };
      answer_changed_file_prompt(a, answer);
      EXPECT_FALSE(a.changed_file_prompt);
      poll_file_panel(a);
      const bool quit_goes_on = std::any_of(a.commands.begin(), a.commands.end(),
                                            [](const AppCommand& c) { return c.kind == AppCommand::Kind::Quit; });
      switch (answer) {
        case ChangedFileAnswer::Cancel:
          EXPECT_EQ(bytes_in(path), theirs);
          EXPECT_FALSE(a.quitting || quit_goes_on) << "the quit went on without the save";
          ASSERT_TRUE(a.book_open);
          EXPECT_TRUE(open_book(a)->modified);
          break;
        case ChangedFileAnswer::Overwrite:
          EXPECT_EQ(pages_in(path), 3u);
          EXPECT_TRUE(quit_goes_on);
          break;
        case ChangedFileAnswer::SaveCopy:
          EXPECT_EQ(bytes_in(path), theirs);
          EXPECT_EQ(pages_in(copy), 3u);
          EXPECT_TRUE(quit_goes_on);
          break;
        case ChangedFileAnswer::None: break;
      }
    }
}

TEST_F(BookHost, ACancelledExportLeavesNothing) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  start_png_export(folder.path / "cut.png");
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

TEST_F(BookHost, AQuitCancelsARunningExportQuietlyAndWaitsForIt) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  start_png_export(folder.path / "quit.png");
  EXPECT_TRUE(app.book_open);
  bool running = true;
  for (int poll = 0; poll < 400 && running; ++poll) {
    running = book_export_settling_for_quit(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(running);
  EXPECT_FALSE(app.notice.has_value());  // the cancel the quit made says nothing
  EXPECT_TRUE(fs::is_empty(folder.path));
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
  for (const test::HangDeadline deadline; app.recovery->backup.worker && deadline.left();) {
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

// After the GPU stopped, the open Book's unsaved work is copied from the tiles' CPU copies,
// and only once the store was given up on purpose.
TEST_F(BookHost, TheGpuFailureCopyHoldsTheWholeBook) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  const auto recovery = recovery_folder_path();
  ASSERT_TRUE(recovery.has_value());
  fs::create_directories(*recovery);
  const auto copies = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(*recovery))
      if (e.path().filename().string().starts_with("gpu-failure-") && e.path().extension() == ".quorilbook")
        found.push_back(e.path());
    return found;
  };
  const std::vector<fs::path> earlier = copies();
  const std::size_t before = earlier.size();
  std::uint64_t omitted = 0;
  auto refused = save_book_gpu_failure_copy(app, omitted);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(copies().size(), before) << "a refused copy leaves no file";

  abandon_tile_device(*app.store);
  auto saved = save_book_gpu_failure_copy(app, omitted);
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(saved->has_value()) << saved->error();
  EXPECT_EQ(omitted, 0u);
  const auto written = copies();
  ASSERT_EQ(written.size(), before + 1);
  for (const fs::path& p : written) {
    if (std::ranges::find(earlier, p) != earlier.end()) continue;
    auto file = decode_book_file(read_book_file_bytes(p).value());
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->pages.size(), 2u);
    fs::remove(p);
    fs::remove(sidecar_of(p));
  }
}

// ---- timelapse recordings of Book pages

struct BookTimelapse : BookHost {
  std::string saved_tmpdir;
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir = t;
    ::setenv("TMPDIR", folder.path.c_str(), 1);  // the segment files go here
  }
  void TearDown() override {
    if (saved_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  }
  // The window's GPU capture is not here: frames go to the open segment directly.
  void record_frames(std::uint32_t n) {
    TimelapseRecorder* r = live_timelapse(app);
    ASSERT_TRUE(r && r->active);
    for (std::uint32_t i = 0; i < n; ++i)
      ASSERT_TRUE(send_timelapse_frame(*r, std::vector<std::uint8_t>(std::size_t{r->active->width} * r->active->height * 4,
                                                                     static_cast<std::uint8_t>(40 * i))));
  }
  std::string take_notice_title() {
    std::string title = app.notice ? app.notice->title : std::string();
    app.notice.reset();
    return title;
  }
};

// A page records like a document; while it records, the page list stays as it is; the Book
// save seals the segment into the file and the reopened page records on from it.
TEST_F(BookTimelapse, APageRecordsAndTheBookKeepsTheRecording) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());  // page 2 live
  act(make_action<ActionTag::StartTimelapse>());
  ASSERT_TRUE(timelapse_recording(app)) << take_notice_title();
  record_frames(3);

  const std::size_t pages = book().pages.size();
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  EXPECT_EQ(take_notice_title(), "Timelapse is recording");
  EXPECT_EQ(book().active_page, 1u);
  act(make_action<ActionTag::AddBookPage>());
  EXPECT_EQ(take_notice_title(), "Timelapse is recording");
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
  EXPECT_EQ(take_notice_title(), "Timelapse is recording");
  act(make_action<ActionTag::UndoPageChange>());
  EXPECT_EQ(take_notice_title(), "Timelapse is recording");
  EXPECT_EQ(book().pages.size(), pages);
  act(make_action<ActionTag::CloseBook>());  // closing would throw the open segment away
  EXPECT_EQ(take_notice_title(), "Timelapse is recording");
  ASSERT_TRUE(app.book_open);
  ASSERT_TRUE(timelapse_recording(app));

  const fs::path path = folder.path / "Recorded.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  ASSERT_TRUE(fs::exists(path)) << take_notice_title();
  EXPECT_TRUE(timelapse_recording(app)) << "the save seals the segment and records on";
  EXPECT_EQ(live_timelapse(app)->segments.size(), 1u);
  auto file = decode_book_file(read_book_file_bytes(path).value()).value();
  auto page = decode_page_document(app.store, file.pages[1].document, 1,
                                   BookPageFormat{std::nullopt, file.page_width, file.page_height, file.dpi});
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->timelapse_segments.size(), 1u);
  EXPECT_EQ(page->timelapse_segments[0].frame_count, 3u);
  EXPECT_TRUE(decode_page_document(app.store, file.pages[0].document, 0,
                                   BookPageFormat{std::nullopt, file.page_width, file.page_height, file.dpi})
                  ->timelapse_segments.empty());

  // Stopped, the other page opens; a copy of the recorded page carries its recording.
  act(make_action<ActionTag::StopTimelapse>());
  EXPECT_FALSE(timelapse_recording(app));
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{1}));
  ASSERT_EQ(book().pages.size(), 3u) << take_notice_title();
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{2}));
  ASSERT_EQ(book().active_page, 2u);
  ASSERT_NE(live_timelapse(app), nullptr);
  EXPECT_EQ(live_timelapse(app)->total_frames(), 3u);
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  EXPECT_EQ(live_timelapse(app)->total_frames(), 0u) << "a page without a recording has none of the others'";

  // Closing deletes the page recordings' files; reopening writes the saved one back.
  continue_book_panel(app, BookPanel::SaveAs, path);
  act(make_action<ActionTag::CloseBook>());
  ASSERT_FALSE(app.book_open) << take_notice_title();
  for (const auto& e : fs::directory_iterator(folder.path))
    EXPECT_FALSE(e.path().filename().string().starts_with("quoril_timelapse_")) << e.path();
  open_book_file(app, path);
  ASSERT_TRUE(app.book_open);
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  ASSERT_EQ(book().active_page, 1u);
  EXPECT_EQ(live_timelapse(app)->total_frames(), 3u);
  act(make_action<ActionTag::StartTimelapse>());
  EXPECT_TRUE(timelapse_recording(app)) << "recording continues onto the restored segment";
}

// A segment file that went missing behind the program's back: the Book still saves, without
// it, and says which page lost what; a copy of that page is refused.
TEST_F(BookTimelapse, AnUnreadableSegmentIsLeftOutAndReported) {
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::StartTimelapse>());
  record_frames(2);
  act(make_action<ActionTag::StopTimelapse>());
  ASSERT_EQ(live_timelapse(app)->segments.size(), 1u);
  fs::remove(live_timelapse(app)->segments[0].path);

  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Could not duplicate page");
  EXPECT_NE(app.notice->body.find("could not read timelapse segment 1"), std::string::npos) << app.notice->body;
  app.notice.reset();
  EXPECT_EQ(book().pages.size(), 1u);

  const fs::path path = folder.path / "Lost.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  ASSERT_TRUE(fs::exists(path)) << take_notice_title();
  ASSERT_TRUE(app.status.has_value());
  EXPECT_EQ(app.status->title, "Book saved without unreadable timelapse segments");
  EXPECT_NE(app.status->detail.find("Page 1 (Page 1): timelapse segment 1"), std::string::npos) << app.status->detail;
}

// ---- page thumbnails on their worker

using namespace std::chrono_literals;

std::vector<std::uint8_t> thumb_tile_pixels(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(kTileBytes);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

LoadedDocument red_thumb_page(const std::shared_ptr<TileStore>& store) {
  LoadedDocument doc;
  doc.layers_state = build_new_document(store, 64, 64, std::nullopt);
  doc.width = doc.height = 64;
  EXPECT_FALSE(doc.layers_state.layers.empty());
  doc.layers_state.layers.back().tiles.assign(1, tile_from_pixels(store, thumb_tile_pixels(255, 0, 0)));
  return doc;
}

std::array<std::uint8_t, 4> thumb_centre(const PageThumbnail& t) {
  const std::size_t at = (std::size_t{t.height / 2} * t.width + t.width / 2) * 4;
  return {t.rgba[at], t.rgba[at + 1], t.rgba[at + 2], t.rgba[at + 3]};
}

TEST(PageThumbnails, AJobKeepsThePageAsItWasWhileThePageIsPaintedOn) {
  test::FakeApp fake;
  LoadedDocument doc = red_thumb_page(fake.app.store);
  auto job = page_thumbnail_job(fake.app.store, doc, 7, kWhitePaper);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->page_id, 7u);
  // Painting packs new pixels into the page's own tile, in place where it can.
  const TileRef painted = doc.layers_state.layers.back().tiles[0];
  const PackItem blue{0, thumb_tile_pixels(0, 0, 255)};
  pack_tiles_parallel(std::span(&painted, 1), std::span(&blue, 1));

  PageThumbnailWorker worker;
  worker.start(3, {std::move(*job)});
  EXPECT_TRUE(worker.busy());
  std::optional<std::pair<std::uint64_t, std::vector<PageThumbnailResult>>> batch;
  for (int i = 0; i < 500 && !batch; ++i) {
    batch = worker.take();
    if (!batch) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(batch.has_value());
  EXPECT_FALSE(worker.busy());
  EXPECT_EQ(batch->first, 3u);
  ASSERT_EQ(batch->second.size(), 1u);
  ASSERT_TRUE(batch->second[0].thumbnail.has_value());
  const PageThumbnail& t = *batch->second[0].thumbnail;
  EXPECT_EQ(t.width, 64u);
  EXPECT_EQ(thumb_centre(t), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

  auto after = page_thumbnail_job(fake.app.store, doc, 7, kWhitePaper);
  ASSERT_TRUE(after.has_value());
  const auto repainted = render_page_thumbnail(*after);
  ASSERT_TRUE(repainted.has_value());
  EXPECT_EQ(thumb_centre(*repainted), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(PageThumbnails, PanelsAreDrawnOnThePicture) {
  test::FakeApp fake;
  LoadedDocument doc = red_thumb_page(fake.app.store);
  const auto plain = page_thumbnail_job(fake.app.store, doc, 1, kWhitePaper);
  doc.layers_state.panels.push_back(Panel{8, 8, 56, 56, 0, 4, {0, 0, 0, 255}, std::nullopt});
  const auto framed = page_thumbnail_job(fake.app.store, doc, 1, kWhitePaper);
  ASSERT_TRUE(plain && framed);
  const auto a = render_page_thumbnail(*plain), b = render_page_thumbnail(*framed);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->rgba, b->rgba);
  EXPECT_EQ(thumb_centre(*b), thumb_centre(*a));  // inside the panel the artwork shows
  const std::size_t outside = 0, border = (std::size_t{8} * 64 + 32) * 4;
  EXPECT_EQ(b->rgba[outside], 255);  // paper outside every panel
  EXPECT_EQ(b->rgba[outside + 1], 255);
  EXPECT_LT(int(b->rgba[border]), 128);  // the border line
}

TEST(PageThumbnails, TheRefreshFillsEveryCardInThrottledBatches) {
  test::FakeApp fake;
  App& app = fake.app;
  NewBookSettings s;
  s.page_width = 64;
  s.page_height = 96;
  s.paper_color = Rgb8{255, 255, 255};
  run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(s)));
  for (int i = 0; i < 4; ++i) run_app_action(app, make_action<ActionTag::AddBookPage>());
  ASSERT_EQ(open_book(app)->pages.size(), 5u);
  run_app_action(app, make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
  if (!book_screen_showing(app)) run_app_action(app, make_action<ActionTag::TogglePageManager>());
  ASSERT_TRUE(book_screen_showing(app));
  EXPECT_TRUE(page_thumbnails_pending(app));

  // The live page and two more, then the last two: two batches, 300 ms apart at least.
  const auto start = std::chrono::steady_clock::now();
  for (const test::HangDeadline deadline; page_thumbnails_pending(app) && deadline.left();) {
    refresh_page_thumbnails(app);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(page_thumbnails_pending(app));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  // Hidden, with the live page's card made: nothing more is rendered while it is painted on.
  run_app_action(app, make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  ASSERT_FALSE(book_screen_showing(app));
  std::this_thread::sleep_for(310ms);
  refresh_page_thumbnails(app);
  ++app.live->content.layers_state.revision;
  std::this_thread::sleep_for(310ms);
  refresh_page_thumbnails(app);
  EXPECT_FALSE(page_thumbnails_pending(app));

  // Shown again: the changed page's card is made again.
  run_app_action(app, make_action<ActionTag::TogglePageManager>());
  ASSERT_TRUE(book_screen_showing(app));
  EXPECT_TRUE(page_thumbnails_pending(app));
  for (int i = 0; i < 600 && page_thumbnails_pending(app); ++i) {
    refresh_page_thumbnails(app);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(page_thumbnails_pending(app));
}

// The cards' composites on every core would take the renderer's time from a canvas being
// prepared: they wait for it, then fill in.
TEST(PageThumbnails, TheCardsWaitWhileTheCanvasIsPrepared) {
  test::FakeApp fake;
  App& app = fake.app;
  run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  run_app_action(app, make_action<ActionTag::AddBookPage>());
  if (!book_screen_showing(app)) run_app_action(app, make_action<ActionTag::TogglePageManager>());
  ASSERT_TRUE(book_screen_showing(app));
  app.canvas_preparation.total = app.canvas_preparation.left = 40;  // tiles still to composite
  for (int i = 0; i < 50; ++i) {
    refresh_page_thumbnails(app);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(page_thumbnails_pending(app)) << "no card was made while the canvas prepared";
  app.canvas_preparation.total = app.canvas_preparation.left = 0;
  for (int i = 0; i < 600 && page_thumbnails_pending(app); ++i) {
    refresh_page_thumbnails(app);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(page_thumbnails_pending(app));
}

// Home's card for a Book pictures its cover, the first page, when the Book is saved or opened
// with another page live: a red second page never stands for the white cover.
TEST_F(BookHost, HomePicturesTheBookByItsCoverWhicheverPageIsLive) {
  if (!home_thumbnail_folder()) GTEST_SKIP() << "no settings folder for Home pictures";
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  act(make_action<ActionTag::AddBookPage>());
  ASSERT_EQ(book().active_page, 1u);
  ASSERT_NE(app.live, nullptr);
  app.live->content.layers_state.layers.back().tiles.assign(1, tile_from_pixels(app.store, thumb_tile_pixels(255, 0, 0)));
  ++app.live->content.layers_state.revision;
  const fs::path path = folder.path / "Covered.quorilbook";
  // The centre of the last picture asked for the Book's card, once it is made.
  const auto pictured_centre = [&]() -> std::array<std::uint8_t, 4> {
    EXPECT_FALSE(app.home.live_pictures.empty()) << "no picture was asked for";
    if (app.home.live_pictures.empty()) return {};
    HomePictureJob& job = *app.home.live_pictures.back();
    EXPECT_EQ(job.path, path);
    job.thread.join();
    std::lock_guard hold(job.lock);
    if (job.rgba.empty()) return {};
    const std::size_t at = (std::size_t{job.height / 2} * job.width + job.width / 2) * 4;
    return {job.rgba[at], job.rgba[at + 1], job.rgba[at + 2], job.rgba[at + 3]};
  };
  continue_book_panel(app, BookPanel::SaveAs, path);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(pictured_centre(), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "the save pictured the live page";

  act(make_action<ActionTag::CloseBook>());
  app.home.live_pictures.clear();
  open_book_file(app, path);
  ASSERT_TRUE(app.book_open);
  ASSERT_EQ(book().active_page, 1u);
  EXPECT_EQ(pictured_centre(), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "the open pictured the live page";

  // An App whose frames never collect the pictures (the command line's conversions) makes
  // none: a composite beside its own work would only cost the cores and the memory.
  act(make_action<ActionTag::CloseBook>());
  app.home.live_pictures.clear();
  app.home.pictures_collected = false;
  open_book_file(app, path);
  ASSERT_TRUE(app.book_open);
  EXPECT_TRUE(app.home.live_pictures.empty());
}

// The card shows the cover as the canvas does, its comic panels' frames drawn in: a black
// frame on the white cover darkens the card along its top edge, saved and opened again.
TEST_F(BookHost, HomesCardOfABookShowsTheCoversPanelFrames) {
  if (!home_thumbnail_folder()) GTEST_SKIP() << "no settings folder for Home pictures";
  act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
  ASSERT_NE(app.live, nullptr);
  app.live->content.layers_state.panels.push_back(Panel{8, 8, 56, 56, 0, 4, {0, 0, 0, 255}, std::nullopt});
  ++app.live->content.layers_state.revision;
  act(make_action<ActionTag::AddBookPage>());
  const fs::path path = folder.path / "Framed.quorilbook";
  // The card's pixel on the frame's top edge and one outside every panel, once it is made.
  const auto pictured = [&]() -> std::pair<int, int> {
    EXPECT_FALSE(app.home.live_pictures.empty()) << "no picture was asked for";
    if (app.home.live_pictures.empty()) return {};
    HomePictureJob& job = *app.home.live_pictures.back();
    job.thread.join();
    std::lock_guard hold(job.lock);
    if (job.rgba.empty() || job.width == 0) return {};
    const std::size_t y = std::size_t(9.0 * job.height / small_book().page_height), x = job.width / 2;
    return {job.rgba[(y * job.width + x) * 4], job.rgba[0]};
  };
  for (const bool reopened : {false, true}) {
    if (reopened) {
      act(make_action<ActionTag::CloseBook>());
      app.home.live_pictures.clear();
      open_book_file(app, path);
      ASSERT_TRUE(app.book_open);
    } else {
      continue_book_panel(app, BookPanel::SaveAs, path);
      ASSERT_TRUE(fs::exists(path));
    }
    const auto [frame, outside] = pictured();
    EXPECT_LT(frame, 128) << (reopened ? "opened: " : "saved: ") << "the card has no panel frame";
    EXPECT_EQ(outside, 255) << "paper outside the panels";
  }
}

// ---- Save Book and the open on their workers ------------------------------------------------

// A Book whose pages are told apart by their layers and titles, with a window handle, so the
// open and the save go to their workers as the window's do. A syscall table lets a test hold
// the save's worker at the staging file's sync, or fail it there.
struct BookOnWorkers : BookHost {
  test::HookedSyscalls calls;
  std::optional<ScopedFileSyscalls> hooked;
  std::atomic<bool> release{false};
  std::atomic<bool> held{false};
  const std::thread::id main_thread = std::this_thread::get_id();

  void SetUp() override {
    act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
    act(make_action<ActionTag::AddBookPage>());
    act(make_action<ActionTag::AddBookPage>());
    for (std::uint64_t i = 0; i < 3; ++i) {
      act(make_action<ActionTag::OpenBookPage>(i));
      for (std::uint64_t n = 0; n <= i; ++n) act(make_action<ActionTag::NewLayer>());
      act(make_action<ActionTag::RenameBookPage>(RecordPayload::of(BookPageRename{i, "Scene " + std::to_string(i + 1)})));
    }
    app.main_window = std::make_shared<WindowHandle>();
  }
  void TearDown() override {
    release = true;
    settle();
    hooked.reset();
    app.main_window.reset();
  }
  // The worker's first sync of the staging file waits until `release`, then fails with
  // `error` (0: goes on).
  void hold_the_write(int error = 0) {
    calls.hook = [this, error](test::Op op, std::string_view, int) {
      if (op != test::Op::Fsync || std::this_thread::get_id() == main_thread || held.exchange(true)) return 0;
      for (int i = 0; i < 20000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return error;
    };
    hooked.emplace(calls);
  }
  bool wait_until_held() {
    for (int i = 0; i < 20000 && !held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return held;
  }
  // Frames until the save and the page copy have landed.
  void settle() {
    for (int i = 0; i < 20000 && (book_save_running(app) || book_page_copy_running(app)); ++i) {
      drive_book_export(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::size_t layers_of(std::size_t page) {
    const LoadedDocument* doc = page_document(book(), page, app.live ? &app.live->content : nullptr);
    return doc ? doc->layers_state.layers.size() : 0;
  }
  std::size_t undo_steps_of(std::size_t page) {
    const LoadedDocument* doc = page_document(book(), page, app.live ? &app.live->content : nullptr);
    return doc && doc->undo_history ? doc->undo_history->undo.size() : 0;
  }
  bool unsaved() { return book_window_title(app).value_or("").ends_with("\u2022"); }
  // The Book in the file, reopened through the open's worker over a closed Book.
  void reopen(const fs::path& path) {
    act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
    ASSERT_FALSE(app.book_open);
    open_book_file(app, path);
    EXPECT_FALSE(app.book_open) << "nothing opens until the worker has read the Book";
    ASSERT_TRUE(document_opening_progress(app));
    EXPECT_EQ(document_opening_progress(app)->name, path.filename().string());
    ASSERT_TRUE(test::opening_landed(app));
    ASSERT_TRUE(app.book_open) << (app.notice ? app.notice->body : std::string());
  }
};

TEST_F(BookOnWorkers, ABookSavedOnItsWorkerReopensAsTheBookWasAtTheCommand) {
  const std::vector<std::size_t> layers{layers_of(0), layers_of(1), layers_of(2)};
  const std::vector<std::size_t> steps{undo_steps_of(0), undo_steps_of(1), undo_steps_of(2)};
  ASSERT_GT(steps[2], 0u);
  // The same Book written on this thread, for the bytes the worker's file must hold.
  const fs::path here = folder.path / "here.quorilbook", path = folder.path / "Vol 3.quorilbook";
  auto snapshot = build_book_snapshot(book(), app.store, app.live ? &app.live->content : nullptr, BookSnapshotPurpose::Save, "illustration");
  ASSERT_TRUE(snapshot);
  ASSERT_FALSE(std::holds_alternative<BookNotSaved>(write_book_file(here, snapshot->file)));

  continue_book_panel(app, BookPanel::SaveAs, path);
  EXPECT_TRUE(book_save_running(app));
  settle();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  EXPECT_EQ(book().path, path);
  EXPECT_FALSE(unsaved());
  EXPECT_EQ(bytes_in(path), bytes_in(here));

  reopen(path);
  ASSERT_EQ(book().pages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(book().pages[i].title, "Scene " + std::to_string(i + 1));
    EXPECT_EQ(layers_of(i), layers[i]) << "page " << i + 1;
    EXPECT_EQ(undo_steps_of(i), steps[i]) << "page " << i + 1 << ": its undo steps fit and are kept";
  }
  EXPECT_FALSE(unsaved());
  EXPECT_EQ(book().path, path);

  // Another Book read while this saved one is open takes its place once the worker is done.
  open_book_file(app, here);
  EXPECT_EQ(book().path, path);
  ASSERT_TRUE(test::opening_landed(app));
  EXPECT_FALSE(app.notice.has_value()) << app.notice->body;
  EXPECT_EQ(book().path, here);
}

TEST_F(BookOnWorkers, AnEditMadeWhileTheSaveWritesStaysAndLeavesTheBookChanged) {
  const fs::path path = folder.path / "Vol 4.quorilbook";
  const std::size_t at_command = layers_of(book().active_page);
  hold_the_write();
  continue_book_panel(app, BookPanel::SaveAs, path);
  ASSERT_TRUE(wait_until_held());
  act(make_action<ActionTag::NewLayer>());  // the window goes on taking edits
  act(make_action<ActionTag::RenameBookPage>(RecordPayload::of(BookPageRename{0, "Renamed meanwhile"})));
  release = true;
  settle();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  EXPECT_EQ(book().path, path);
  EXPECT_EQ(layers_of(book().active_page), at_command + 1) << "the edit stays";
  EXPECT_TRUE(unsaved()) << "the edit made after the command is not in the file";

  const std::size_t live = book().active_page;
  reopen(path);
  EXPECT_EQ(layers_of(live), at_command) << "the file holds the Book as it was at the command";
  EXPECT_EQ(book().pages[0].title, "Scene 1");
}

// Duplicate Page in a window: the copy is made on a worker from the page as at the command,
// and lands as one page step that undo, a save and a reopen keep.
TEST_F(BookOnWorkers, ADuplicateMadeOnItsWorkerIsThePageAsAtTheCommand) {
  const fs::path path = folder.path / "Copies.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  settle();
  ASSERT_FALSE(unsaved());
  const std::size_t live = book().active_page, at_command = layers_of(live);
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{live}));
  EXPECT_TRUE(book_page_copy_running(app)) << "the copy is made off the main thread";
  EXPECT_EQ(book().pages.size(), 3u);
  act(make_action<ActionTag::NewLayer>());  // the window goes on taking edits
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));  // and page switches
  ASSERT_EQ(book().active_page, 0u);
  // A save before the copy lands holds the Book without it; the copy then marks it changed.
  act(make_action<ActionTag::SaveBookNow>());
  settle();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  ASSERT_EQ(book().pages.size(), 4u);
  EXPECT_EQ(book().pages[live + 1].title, "Scene 3 copy");
  EXPECT_EQ(layers_of(live + 1), at_command) << "the edit made after the command is not in the copy";
  EXPECT_EQ(layers_of(live), at_command + 1) << "the edit stays on the page";
  EXPECT_EQ(book().active_page, 0u);
  EXPECT_TRUE(unsaved()) << "the copy landed after the save";

  act(make_action<ActionTag::UndoPageChange>());
  EXPECT_EQ(book().pages.size(), 3u) << "one step takes the copy back";
  act(make_action<ActionTag::RedoPageChange>());
  ASSERT_EQ(book().pages.size(), 4u);
  act(make_action<ActionTag::SaveBookNow>());
  settle();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  reopen(path);
  ASSERT_EQ(book().pages.size(), 4u);
  EXPECT_EQ(book().pages[live + 1].title, "Scene 3 copy");
  EXPECT_EQ(layers_of(live + 1), at_command);
  EXPECT_EQ(layers_of(live), at_command + 1);
}

// Undo and another Duplicate right after the command wait for the copy, so each step comes
// in the order asked; closing the Book or quitting drops a copy not landed, leaving nothing.
TEST_F(BookOnWorkers, WhatFollowsADuplicateWaitsForItOrDropsIt) {
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
  act(make_action<ActionTag::UndoPageChange>());
  EXPECT_FALSE(book_page_copy_running(app));
  EXPECT_EQ(book().pages.size(), 3u) << "the Undo took back the copy, not the step before it";
  ASSERT_EQ(book().redo_steps.size(), 1u);
  EXPECT_EQ(book().redo_steps.back().kind, BookPageStep::Kind::Inserted);

  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{2}));
  settle();
  ASSERT_EQ(book().pages.size(), 5u);
  EXPECT_EQ(book().pages[1].title, "Scene 1 copy");
  EXPECT_EQ(book().pages[3].title, "Scene 2 copy");

  act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "close");
    const long holders = app.store.use_count();
    act(make_action<ActionTag::CreateBook>(RecordPayload::of(small_book())));
    act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
    ASSERT_TRUE(book_page_copy_running(app));
    EXPECT_GT(app.store.use_count(), holders) << "the copy under way holds the store it decodes into";
    const BookFollowUp then = quit ? BookFollowUp{BookFollowUp::Quit{}} : BookFollowUp{BookFollowUp::Close{}};
    act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(then)));
    EXPECT_FALSE(app.book_open);
    EXPECT_FALSE(book_page_copy_running(app));
    drive_book_export(app);
    EXPECT_FALSE(app.notice.has_value()) << app.notice->body;
    EXPECT_EQ(app.store.use_count(), holders) << "the dropped copy is let go whole";
  }
  EXPECT_TRUE(std::ranges::any_of(app.commands, [](const AppCommand& c) { return c.kind == AppCommand::Kind::Quit; }));
}

// A copy asked for just before Close Book or a quit of a saved Book lands first, so the Book
// prompt asks about it rather than the copy going unseen.
TEST_F(BookOnWorkers, ACloseOrQuitRightAfterADuplicateAsksAboutTheCopy) {
  const fs::path path = folder.path / "Saved.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  settle();
  ASSERT_FALSE(unsaved());
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
  act(make_action<ActionTag::CloseBook>());
  EXPECT_TRUE(book_prompt_shown(app)) << "the Book closed without asking about the copy";
  EXPECT_EQ(book().pages.size(), 4u);
  EXPECT_FALSE(book_page_copy_running(app));

  reopen(path);  // the prompt's Discard, and the saved Book again
  ASSERT_EQ(book().pages.size(), 3u);
  act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0}));
  EXPECT_FALSE(request_quit(app)) << "the quit went on without asking about the copy";
  EXPECT_TRUE(app.book_open);
  EXPECT_EQ(book().pages.size(), 4u);
}

// A quit asked for while the Book is being written waits for the file, then goes on.
TEST_F(BookOnWorkers, AQuitDuringTheSaveWaitsForTheFile) {
  const fs::path path = folder.path / "Vol 6.quorilbook";
  hold_the_write();
  continue_book_panel(app, BookPanel::SaveAs, path);
  ASSERT_TRUE(wait_until_held());
  EXPECT_FALSE(request_quit(app)) << "the quit went on while the Book was being written";
  EXPECT_TRUE(app.book_open);
  release = true;
  settle();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(std::ranges::any_of(app.commands, [](const AppCommand& c) { return c.kind == AppCommand::Kind::Quit; }))
      << "the quit did not follow the save";
}

// Cancel, or a disk that fails the write: the file on disk stays whole, the Book unsaved,
// and the notice says which.
TEST_F(BookOnWorkers, ACancelledOrFailedSaveLeavesTheOldFileAndSaysSo) {
  const fs::path path = folder.path / "Vol 5.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  settle();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  const std::string old = bytes_in(path);
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "failed");
    act(make_action<ActionTag::NewLayer>());
    held = false;
    release = false;
    hold_the_write(cancel ? 0 : EIO);
    act(make_action<ActionTag::SaveBookNow>());
    ASSERT_TRUE(wait_until_held());
    EXPECT_FALSE(unsaved()) << "counted saved from the command";
    if (cancel) act(make_action<ActionTag::CancelBookSave>());
    release = true;
    settle();
    hooked.reset();
    EXPECT_EQ(bytes_in(path), old);
    EXPECT_TRUE(unsaved());
    ASSERT_TRUE(app.notice.has_value());
    EXPECT_EQ(app.notice->title, cancel ? "Book not saved" : "Could not save book");
    app.notice.reset();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path))
      if (entry.is_regular_file() && entry.path() != path) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left beside the Book: " << left.front();
  }
}

}  // namespace
}  // namespace quoril
