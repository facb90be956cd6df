// A page switch in a window: the page's composite texture is made off the main thread while
// the live page stays live, and the switch lands between frames once it is ready. What is done
// meanwhile (edits, other switches, page list edits, a save, an export) goes where the user
// meant it to. Undo and redo of page list steps and Delete Page on the live page switch the
// same way, and give back the Book exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "app/frame/gpu_start.h"
#include "app/frame/file_panel_answers.h"
#include "app/app.h"
#include "app/animation/timelapse_host.h"
#include "app/app_fixture.h"
#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "app/documents/opening_wait.h"
#include "app/app_gpu.h"
#include "book/book_state.h"
#include "canvas/compositor.h"
#include "io/timelapse/timelapse_recorder.h"
#include "app/documents/file_panels.h"
#include "platform/file_dialog.h"
#include "platform/window_internal.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

struct PageSwitch : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-page-switch"};

  void SetUp() override {
    if (!test::attach_headless_gpu(app, 640, 480)) GTEST_SKIP() << "no headless GPU device";
    make_book();
  }
  void TearDown() override {
    land();
    app.main_window.reset();
  }
  // Three pages told apart by their layer counts (2, 3 and 4), page 1 live, then a window
  // handle, so a switch waits for its texture as the window's does.
  void make_book() {
    app.main_window.reset();
    if (app.book_open)
      act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
    act(make_action<ActionTag::CreateBook>(RecordPayload::of(test::small_book())));
    act(make_action<ActionTag::AddBookPage>());
    act(make_action<ActionTag::AddBookPage>());
    for (std::uint64_t i = 0; i < 3; ++i) {
      act(make_action<ActionTag::OpenBookPage>(i));
      for (std::uint64_t n = 0; n <= i; ++n) act(make_action<ActionTag::NewLayer>());
    }
    act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));
    app.main_window = std::make_shared<WindowHandle>();
    app.main_window->main_thread = std::this_thread::get_id();
  }

  void act(AppAction action) { run_app_action(app, std::move(action)); }
  const BookState& book() { return *open_book(app); }
  std::uint64_t live_id() { return book().pages[book().active_page].id; }
  std::size_t layers_of(std::size_t page) {
    const LoadedDocument* doc = page_document(book(), page, app.live ? &app.live->content : nullptr);
    return doc ? doc->layers_state.layers.size() : 0;
  }
  // The Book as the user has it: its pages in order, each by id, title, own setup and stored
  // form (layers, pixels and undo history), and the live page.
  std::string book_mark() {
    std::string mark;
    for (std::size_t i = 0; i < book().pages.size(); ++i) {
      const BookPageState& page = book().pages[i];
      const LoadedDocument* doc = page_document(book(), i, app.live ? &app.live->content : nullptr);
      EXPECT_NE(doc, nullptr) << "page " << i + 1;
      if (!doc) return mark;
      auto bytes = encode_page_document(*doc, app.store);
      EXPECT_TRUE(bytes) << "page " << i + 1;
      if (!bytes) return mark;
      const std::string_view stored(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      mark += std::to_string(page.id) + " " + page.title + (page.page_setup ? " own setup" : "") + " " +
              std::to_string(std::hash<std::string_view>{}(stored)) + "\n";
    }
    return mark + "live " + std::to_string(live_id());
  }
  // The Book at `path` opened through the open's worker, its canvas prepared.
  void reopen(const fs::path& path) {
    open_book_file(app, path);
    ASSERT_TRUE(test::opening_landed(app));
    for (int i = 0; i < 20000 && !app.book_open; ++i) {
      step_deferred_canvas_creation(app, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Frames until the switch, a save and a page copy under way have landed.
  void land() {
    for (int i = 0; i < 20000 && (book_page_switch_running(app) || book_save_running(app) || book_page_copy_running(app));
         ++i) {
      drive_book_export(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(PageSwitch, TheLivePageStaysLiveAndTakesTheEditsUntilTheSwitchLands) {
  const std::uint64_t first = live_id(), second = book().pages[1].id;
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  ASSERT_TRUE(book_page_switch_running(app));
  EXPECT_EQ(live_id(), first);
  const auto line = canvas_preparation_line(app);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Opening Page 2\u2026");

  act(make_action<ActionTag::NewLayer>());  // made on the page the window shows
  land();
  EXPECT_EQ(live_id(), second);
  EXPECT_FALSE(book_screen_showing(app));
  EXPECT_EQ(layers_of(0), 3u) << "the edit stays on the page it was made on";
  EXPECT_EQ(layers_of(1), 3u) << "and never reaches the page switched to";
  EXPECT_FALSE(canvas_preparation_line(app) && canvas_preparation_line(app)->text.starts_with("Opening"));
  EXPECT_EQ(app.live->content.width, test::small_book().page_width);
}

TEST_F(PageSwitch, APressOnTheCanvasHoldsTheSwitchUntilItIsLetGo) {
  const std::uint64_t first = live_id();
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  app.drawing_since = std::chrono::steady_clock::now();  // a stroke begun on the live page
  for (int i = 0; i < 200; ++i) {
    drive_book_export(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(live_id(), first) << "the stroke is drawn to its end on the page it began on";
  EXPECT_TRUE(book_page_switch_running(app));
  app.drawing_since.reset();
  land();
  EXPECT_EQ(live_id(), book().pages[1].id);
}

// What is asked while a switch waits: the later request wins, and a page is followed by its id.
TEST_F(PageSwitch, WhatIsAskedMeanwhileDecidesThePageThatLands) {
  struct Case {
    const char* what;
    std::function<void(PageSwitch&)> meanwhile;
    std::size_t asked;            // the switch asked for first
    std::size_t live_page_was;   // the page (by its place at the start) live at the end
    std::size_t pages_added = 0;  // new pages, one after the other after the asked one; the last is live
  };
  const std::vector<Case> cases{
      {"another switch", [](PageSwitch& t) { t.act(make_action<ActionTag::OpenBookPage>(std::uint64_t{2})); }, 1, 2},
      {"back to the live page", [](PageSwitch& t) { t.act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0})); }, 1, 0},
      {"the asked page moved first",
       [](PageSwitch& t) { t.act(make_action<ActionTag::MoveBookPage>(payload::U64x2{2, 0})); }, 2, 2},
      {"the asked page removed", [](PageSwitch& t) { t.act(make_action<ActionTag::DeletePage>(std::uint64_t{1})); }, 1, 0},
      {"a page added", [](PageSwitch& t) { t.act(make_action<ActionTag::AddBookPage>()); }, 2, 0, 1},
      {"two pages added in a row",
       [](PageSwitch& t) {
         t.act(make_action<ActionTag::AddBookPage>());
         t.act(make_action<ActionTag::AddBookPage>());
       },
       1, 0, 2},
      {"a title step made and undone, which leaves whichever page live",
       [](PageSwitch& t) {
         t.act(make_action<ActionTag::RenameBookPage>(RecordPayload::of(BookPageRename{2, "Renamed"})));
         t.act(make_action<ActionTag::UndoPageChange>());
         EXPECT_EQ(t.book().pages[2].title, "Page 3");
       },
       1, 1},
      {"a move made and undone, which goes back to the page live at the move",
       [](PageSwitch& t) {
         t.act(make_action<ActionTag::MoveBookPage>(payload::U64x2{2, 0}));
         t.act(make_action<ActionTag::UndoPageChange>());
         EXPECT_EQ(t.book().pages[2].title, "Page 3");
       },
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_book();
    const std::vector<std::uint64_t> ids{book().pages[0].id, book().pages[1].id, book().pages[2].id};
    const std::size_t pages_before = book().pages.size();
    act(make_action<ActionTag::OpenBookPage>(std::uint64_t{c.asked}));
    ASSERT_TRUE(book_page_switch_running(app));
    c.meanwhile(*this);
    land();
    if (c.pages_added > 0) {
      ASSERT_EQ(book().pages.size(), pages_before + c.pages_added);
      EXPECT_EQ(book().active_page, c.asked + c.pages_added) << "the last page added, after the ones before it";
      EXPECT_EQ(book().pages[c.asked].id, ids[c.asked]);
      if (c.asked + 1 < ids.size()) EXPECT_EQ(book().pages[c.asked + c.pages_added + 1].id, ids[c.asked + 1]);
      EXPECT_EQ(layers_of(book().active_page), 1u) << "a blank page";
    } else {
      EXPECT_EQ(live_id(), ids[c.live_page_was]);
    }
    EXPECT_FALSE(book_page_switch_running(app));
  }
}

TEST_F(PageSwitch, ASaveDuringTheSwitchHoldsEveryPageWholeAndReopensSo) {
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{2}));
  ASSERT_TRUE(book_page_switch_running(app));
  act(make_action<ActionTag::NewLayer>());  // page 1 now has 3 layers
  const fs::path path = folder.path / "During.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  land();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  EXPECT_EQ(book().active_page, 2u);
  ASSERT_TRUE(fs::exists(path));

  act(make_action<ActionTag::CloseBook>());
  ASSERT_FALSE(app.book_open) << "saved: nothing to ask";
  reopen(path);
  ASSERT_TRUE(app.book_open) << (app.notice ? app.notice->body : std::string());
  ASSERT_EQ(book().pages.size(), 3u);
  EXPECT_EQ(layers_of(0), 3u);
  EXPECT_EQ(layers_of(1), 3u);
  EXPECT_EQ(layers_of(2), 4u);
}

TEST_F(PageSwitch, ClosingTheBookDropsAWaitingSwitch) {
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  ASSERT_TRUE(book_page_switch_running(app));
  act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  EXPECT_FALSE(app.book_open);
  EXPECT_FALSE(book_page_switch_running(app));
  drive_book_export(app);
  EXPECT_EQ(app.live, nullptr);
}

// A page's stored recording is written back to its segment files while the switch waits, be
// it asked by a click or by removing the live page beside it; a switch taken back meanwhile
// leaves none of them behind.
TEST_F(PageSwitch, APagesRecordingIsWrittenBackBeforeTheSwitchLands) {
  struct SegmentFolder {  // the segment files go to the test's folder
    std::optional<std::string> saved;
    explicit SegmentFolder(const fs::path& folder) {
      if (const char* t = std::getenv("TMPDIR")) saved = t;
      ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~SegmentFolder() { saved ? (void)::setenv("TMPDIR", saved->c_str(), 1) : (void)::unsetenv("TMPDIR"); }
  } segment_folder{folder.path};
  const auto segment_files = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder.path)) n += e.path().filename().string().starts_with("quoril_timelapse_");
    return n;
  };
  app.main_window.reset();
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  act(make_action<ActionTag::StartTimelapse>());
  TimelapseRecorder* r = live_timelapse(app);
  ASSERT_TRUE(r && r->active);
  for (std::uint8_t i = 0; i < 3; ++i)
    ASSERT_TRUE(send_timelapse_frame(*r, std::vector<std::uint8_t>(std::size_t{r->active->width} * r->active->height * 4, i)));
  act(make_action<ActionTag::StopTimelapse>());
  const std::uint32_t frames = live_timelapse(app)->total_frames();
  ASSERT_GT(frames, 0u);
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));  // the Book opens on page 0 again
  const fs::path path = folder.path / "Recorded.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  act(make_action<ActionTag::CloseBook>());
  ASSERT_FALSE(app.book_open);
  ASSERT_EQ(segment_files(), 0u);
  struct Case {
    const char* what;
    ActionTag ask;  // with page 0's place
    std::size_t lands_at;
  };
  for (const Case& c : {Case{"a click on its card", ActionTag::OpenBookPage, 1},
                        Case{"Delete Page on the live page before it", ActionTag::DeletePage, 0}}) {
    SCOPED_TRACE(c.what);
    app.main_window.reset();
    if (app.book_open)
      act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
    ASSERT_EQ(segment_files(), 0u);
    open_book_file(app, path);
    ASSERT_TRUE(app.book_open);
    ASSERT_EQ(book().active_page, 0u);
    ASSERT_EQ(segment_files(), 0u) << "page 1's recording stays in its page until the page goes live";
    app.main_window = std::make_shared<WindowHandle>();
    app.main_window->main_thread = std::this_thread::get_id();
    const std::uint64_t recorded = book().pages[1].id;

    if (c.ask == ActionTag::OpenBookPage) {
      act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
      ASSERT_TRUE(book_page_switch_running(app));
      act(make_action<ActionTag::OpenBookPage>(std::uint64_t{0}));  // taken back
      EXPECT_FALSE(book_page_switch_running(app));
      EXPECT_EQ(segment_files(), 0u);
    }
    act(c.ask == ActionTag::OpenBookPage ? make_action<ActionTag::OpenBookPage>(std::uint64_t{1})
                                         : make_action<ActionTag::DeletePage>(std::uint64_t{0}));
    for (const test::HangDeadline deadline; segment_files() == 0 && deadline.left();) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(segment_files(), 1u) << "written while page 0 is still the live one";
    EXPECT_EQ(book().active_page, 0u);
    EXPECT_EQ(book().pages.size(), 3u);
    land();
    ASSERT_EQ(book().active_page, c.lands_at);
    EXPECT_EQ(live_id(), recorded);
    ASSERT_NE(live_timelapse(app), nullptr);
    EXPECT_EQ(live_timelapse(app)->total_frames(), frames);
    EXPECT_EQ(segment_files(), 1u);
  }
}

// A quit while the texture is being made: the switch goes with the window's GPU side, before
// the device it is made on.
TEST_F(PageSwitch, TheWindowsEndDropsAWaitingSwitchBeforeTheDevice) {
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{2}));
  ASSERT_TRUE(book_page_switch_running(app));
  destroy_app_gpu(app);
  EXPECT_FALSE(book_page_switch_running(app));
  drive_book_export(app);
  EXPECT_EQ(book().active_page, 0u);
}

// Sequences of page list steps (and a switch among them), each step undone and redone one at
// a time with the switches landing between, then all undone and all redone at once, each
// command before the one before it has landed: every time the Book is as it was before (or
// after) the step, each page with its pixels and history, and the same page live.
TEST_F(PageSwitch, PageStepsUndoneAndRedoneGiveBackTheBookAsItWas) {
  using Edit = std::function<void(PageSwitch&)>;
  const Edit add = [](PageSwitch& t) { t.act(make_action<ActionTag::AddBookPage>()); };
  const Edit remove_live = [](PageSwitch& t) { t.act(make_action<ActionTag::DeletePage>(std::uint64_t{t.book().active_page})); };
  const Edit copy_live = [](PageSwitch& t) { t.act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{t.book().active_page})); };
  const auto remove = [](std::uint64_t i) -> Edit { return [i](PageSwitch& t) { t.act(make_action<ActionTag::DeletePage>(i)); }; };
  const auto open = [](std::uint64_t i) -> Edit { return [i](PageSwitch& t) { t.act(make_action<ActionTag::OpenBookPage>(i)); }; };
  const auto move = [](std::uint64_t a, std::uint64_t b) -> Edit {
    return [a, b](PageSwitch& t) { t.act(make_action<ActionTag::MoveBookPage>(payload::U64x2{a, b})); };
  };
  const auto swap = [](std::uint64_t a, std::uint64_t b) -> Edit {
    return [a, b](PageSwitch& t) { t.act(make_action<ActionTag::SwapBookPages>(payload::U64x2{a, b})); };
  };
  const Edit rename = [](PageSwitch& t) {
    t.act(make_action<ActionTag::RenameBookPage>(RecordPayload::of(BookPageRename{t.book().active_page, "Renamed"})));
  };
  struct Case {
    const char* what;
    std::vector<Edit> edits;
  };
  const std::vector<Case> cases{
      {"two pages added, the live one removed", {add, add, remove_live}},
      {"the live page moved and swapped, a parked page removed", {move(0, 2), swap(2, 1), remove(0)}},
      {"the live page copied, removed, a page added", {copy_live, remove_live, add}},
      {"another page opened and removed while live, the live page moved", {open(2), remove_live, move(1, 0)}},
      {"the live page renamed and removed, the last page opened and copied", {rename, remove_live, open(1), copy_live}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_book();
    std::vector<std::string> before, after;  // a pair for each page step
    for (const Edit& edit : c.edits) {
      const std::string was = book_mark();
      const std::size_t steps = book().undo_steps.size();
      edit(*this);
      land();
      ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
      if (book().undo_steps.size() == steps) continue;  // a switch
      before.push_back(was);
      after.push_back(book_mark());
    }
    for (std::size_t k = before.size(); k-- > 0;) {
      act(make_action<ActionTag::UndoPageChange>());
      land();
      EXPECT_EQ(book_mark(), before[k]) << "step " << k + 1 << " undone";
    }
    for (std::size_t k = 0; k < after.size(); ++k) {
      act(make_action<ActionTag::RedoPageChange>());
      land();
      EXPECT_EQ(book_mark(), after[k]) << "step " << k + 1 << " redone";
    }
    for (std::size_t k = 0; k < before.size(); ++k) act(make_action<ActionTag::UndoPageChange>());
    land();
    EXPECT_EQ(book_mark(), before.front()) << "all undone at once";
    for (std::size_t k = 0; k < after.size(); ++k) act(make_action<ActionTag::RedoPageChange>());
    land();
    EXPECT_EQ(book_mark(), after.back()) << "all redone at once";
    EXPECT_FALSE(app.notice.has_value()) << app.notice->body;
  }
}

// An undo, redo or Delete Page that takes the live page out of the list waits for the page it
// leaves live: until the switch lands the page stays live and takes the edits, and they come
// back with it.
TEST_F(PageSwitch, AnEditWhileThePageListLandsStaysOnThePageItWasMadeOn) {
  struct Case {
    const char* what;
    std::function<void(PageSwitch&)> ready;  // landed before the page is taken away
    ActionTag take_away, bring_back;
  };
  const auto delete_live = [](PageSwitch& t) {
    t.act(make_action<ActionTag::DeletePage>(std::uint64_t{t.book().active_page}));
    t.land();
    t.act(make_action<ActionTag::UndoPageChange>());
    t.land();
  };
  const std::vector<Case> cases{
      {"Add Page undone", [](PageSwitch& t) { t.act(make_action<ActionTag::AddBookPage>()); }, ActionTag::UndoPageChange,
       ActionTag::RedoPageChange},
      {"Delete Page of the live page", [](PageSwitch&) {}, ActionTag::DeletePage, ActionTag::UndoPageChange},
      {"Delete Page redone", delete_live, ActionTag::RedoPageChange, ActionTag::UndoPageChange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_book();
    c.ready(*this);
    land();
    const std::uint64_t taken = live_id();
    const std::size_t pages = book().pages.size(), layers = layers_of(book().active_page);
    act(c.take_away == ActionTag::DeletePage ? make_action<ActionTag::DeletePage>(std::uint64_t{book().active_page})
                                             : AppAction{c.take_away});
    ASSERT_TRUE(book_page_switch_running(app));
    EXPECT_EQ(live_id(), taken) << "the page stays live until the switch lands";
    EXPECT_EQ(book().pages.size(), pages) << "and in the list";
    act(make_action<ActionTag::NewLayer>());
    land();
    ASSERT_EQ(book().pages.size(), pages - 1);
    EXPECT_NE(live_id(), taken);
    act(AppAction{c.bring_back});
    land();
    ASSERT_EQ(book().pages.size(), pages);
    EXPECT_EQ(live_id(), taken);
    EXPECT_EQ(layers_of(book().active_page), layers + 1) << "the edit came back with its page";
  }
}

TEST_F(PageSwitch, ASaveWhileThePageListLandsHoldsTheBookWholeAndReopensSo) {
  act(make_action<ActionTag::AddBookPage>());
  land();
  act(make_action<ActionTag::NewLayer>());  // the added page has 2 layers
  act(make_action<ActionTag::UndoPageChange>());
  ASSERT_TRUE(book_page_switch_running(app));
  const fs::path path = folder.path / "Landing.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, path);
  land();
  ASSERT_FALSE(app.notice.has_value()) << app.notice->body;
  ASSERT_EQ(book().pages.size(), 3u);
  EXPECT_TRUE(book_window_title(app).value_or("").ends_with("\u2022")) << "the undo landed after the save";

  act(make_action<ActionTag::DiscardBookAndContinue>(RecordPayload::of(BookFollowUp{BookFollowUp::Close{}})));
  reopen(path);
  ASSERT_TRUE(app.book_open) << (app.notice ? app.notice->body : std::string());
  ASSERT_EQ(book().pages.size(), 4u);
  EXPECT_EQ(layers_of(0), 2u);
  EXPECT_EQ(layers_of(1), 2u) << "the page the undo took, whole";
  EXPECT_EQ(layers_of(2), 3u);
  EXPECT_EQ(layers_of(3), 4u);
}

// Export Book Pages takes the pages as they are at the command: a copy or a page list edit
// landing while it runs changes nothing in what it writes.
TEST_F(PageSwitch, AnExportWhileThePageListLandsWritesTheBookAsAtTheCommand) {
  struct AnsweringPanel : FileDialog {
    fs::path chosen;
    explicit AnsweringPanel(fs::path p) : chosen(std::move(p)) {}
    std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
  };
  struct Case {
    const char* what;
    std::function<void(PageSwitch&)> before_options, before_start;
  };
  const std::vector<Case> cases{
      {"a page copy landing",
       [](PageSwitch& t) { t.act(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{0})); }, [](PageSwitch&) {}},
      {"the live page removed",
       [](PageSwitch&) {}, [](PageSwitch& t) { t.act(make_action<ActionTag::DeletePage>(std::uint64_t{0})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_book();
    const fs::path out = folder.path / c.what;
    fs::create_directories(out);
    app.show_file_dialog = [chosen = out / "page.png"](const FileDialogRequest&)
        -> std::expected<std::unique_ptr<FileDialog>, std::string> { return std::make_unique<AnsweringPanel>(chosen); };
    c.before_options(*this);
    act(make_action<ActionTag::ExportBookPages>());
    ASSERT_NE(book_export_options(app), nullptr);
    c.before_start(*this);
    act(make_action<ActionTag::StartBookExport>(RecordPayload::of(*book_export_options(app))));
    poll_file_panel(app);
    ASSERT_TRUE(book_export_running(app));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the copy made meanwhile
    for (int i = 0; i < 20000 && book_export_running(app); ++i) {
      drive_book_export(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    land();
    EXPECT_FALSE(app.notice.has_value()) << app.notice->body;
    app.notice.reset();
    EXPECT_NE(book().pages.size(), 3u) << "the page list changed during the export";
    std::size_t written = 0;
    for (const auto& e : fs::directory_iterator(out)) written += e.path().extension() == ".png";
    EXPECT_EQ(written, 3u) << "the three pages there were at the command";
  }
}

// The frame a page lands in composites the first of its tiles; the page cards' composites,
// which take every core, wait for the run it begins as for any canvas being prepared.
TEST_F(PageSwitch, TheCardsWaitForTheTilesOfALandedPage) {
  act(make_action<ActionTag::OpenBookPage>(std::uint64_t{1}));
  land();
  if (!book_screen_showing(app)) act(make_action<ActionTag::TogglePageManager>());
  ASSERT_TRUE(book_screen_showing(app));
  ASSERT_GT(dirty_tile_count(*app.gpu->compositor), 0u);
  app.canvas_preparation.tile_budget = 0;  // more tiles than a frame draws: a run begins
  for (int i = 0; i < 50; ++i) {
    refresh_page_thumbnails(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(page_thumbnails_pending(app)) << "no card was made before the run";
  app.canvas_preparation.tile_budget = 64;
  for (int i = 0; i < 600 && page_thumbnails_pending(app); ++i) {
    refresh_page_thumbnails(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(page_thumbnails_pending(app));
}

}  // namespace
}  // namespace quoril
