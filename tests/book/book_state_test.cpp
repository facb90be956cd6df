#include "book/book_file.h"
#include "book_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace quoril {
namespace {

using namespace book_test;

std::vector<std::uint64_t> ids(const BookState& b) {
  std::vector<std::uint64_t> out;
  for (const auto& p : b.pages) out.push_back(p.id);
  return out;
}

TEST(BookState, NewBookHasOneBlankPageOfThePaperColour) {
  BookState b = new_book_state(small_settings(), store());
  ASSERT_EQ(b.pages.size(), 1u);
  EXPECT_EQ(b.pages[0].id, 1u);
  EXPECT_EQ(b.pages[0].title, "Page 1");
  EXPECT_EQ(b.next_page_id, 2u);
  EXPECT_TRUE(b.modified);  // unsaved until it has a file
  EXPECT_EQ(book_display_name(b), "Untitled Book");
  EXPECT_EQ(first_pixel(*b.pages[0].parked), (Rgb8{250, 245, 230}));
  NewBookSettings clear = small_settings();
  clear.paper_color.reset();
  BookState transparent = new_book_state(clear, store());
  EXPECT_EQ(composite(*transparent.pages[0].parked)[3], 0);  // no Paper layer: transparent
}

TEST(BookState, ListEditsKeepIdsUniqueAndTheLivePageFollowed) {
  BookState b = new_book_state(small_settings(), store());
  paint_page(*b.pages[0].parked, {10, 20, 30});
  ASSERT_EQ(add_blank_page(b, store(), 0).value(), 1u);
  ASSERT_EQ(duplicate_page(b, store(), 0, nullptr).value().index, 1u);
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{1, 3, 2}));
  EXPECT_EQ(first_pixel(*b.pages[1].parked), (Rgb8{10, 20, 30}));  // the copy carries the artwork
  EXPECT_TRUE(b.modified);

  b.active_page = 2;  // page id 2 is live
  ASSERT_TRUE(move_page(b, 2, 0));
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{2, 1, 3}));
  EXPECT_EQ(b.active_page, 0u);
  EXPECT_FALSE(move_page(b, 1, 1));
  EXPECT_FALSE(move_page(b, 0, 3));

  // Two pages trade places as one step, the live page followed there and back.
  ASSERT_TRUE(swap_pages(b, 0, 2));
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{3, 1, 2}));
  EXPECT_EQ(b.active_page, 2u);
  EXPECT_FALSE(swap_pages(b, 1, 1));
  EXPECT_FALSE(swap_pages(b, 0, 3));
  ASSERT_TRUE(undo_page_step(b));
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{2, 1, 3}));
  EXPECT_EQ(b.active_page, 0u);
  ASSERT_TRUE(redo_page_step(b));
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{3, 1, 2}));
  EXPECT_EQ(b.active_page, 2u);
  ASSERT_TRUE(undo_page_step(b));

  auto removed = remove_page(b, 1);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{2, 3}));
  ASSERT_TRUE(remove_page(b, 0).has_value());  // the live page: the next one becomes live
  EXPECT_EQ(b.active_page, 0u);
  EXPECT_FALSE(remove_page(b, 0).has_value());  // never the last page
  EXPECT_EQ(add_blank_page(b, store(), 0).value(), 1u);
  EXPECT_EQ(b.pages[1].id, 4u);  // ids are never reused
}

TEST(BookState, PageHistoryUndoesAndRedoesEveryKindOfEdit) {
  BookState b = new_book_state(small_settings(), store());
  paint_page(*b.pages[0].parked, {9, 9, 9});
  ASSERT_TRUE(add_blank_page(b, store(), 0).has_value());          // [1, 2]
  ASSERT_TRUE(duplicate_page(b, store(), 0, nullptr).has_value());  // [1, 3, 2]
  ASSERT_TRUE(move_page(b, 2, 0));                                  // [2, 1, 3]
  ASSERT_TRUE(set_page_setup(b, 1, PageSetup{7, 1}));
  ASSERT_TRUE(remove_page(b, 1).has_value());                       // [2, 3]
  // Each undo and redo does what page_step_outcome told of it beforehand: the page it takes
  // out of the list (the only one the window parks for it) and the page it leaves live.
  const auto as_foretold = [&b](bool redo) {
    const auto foretold = page_step_outcome(b, redo);
    const std::vector<std::uint64_t> was = ids(b);
    const bool stepped = redo ? redo_page_step(b) : undo_page_step(b);
    EXPECT_EQ(foretold.has_value(), stepped);
    if (!foretold || !stepped) return stepped;
    EXPECT_EQ(b.pages[b.active_page].id, foretold->live_after);
    for (const std::uint64_t id : was)
      EXPECT_EQ(std::ranges::count(ids(b), id), id == foretold->taken ? 0 : 1) << "page " << id;
    return stepped;
  };
  const std::vector<std::vector<std::uint64_t>> before_each = {{1}, {1, 2}, {1, 3, 2}, {2, 1, 3}, {2, 1, 3}};
  for (std::size_t i = before_each.size(); i-- > 0;) {
    ASSERT_TRUE(as_foretold(false));
    EXPECT_EQ(ids(b), before_each[i]) << "undo " << i;
    EXPECT_LT(b.active_page, b.pages.size());
  }
  EXPECT_FALSE(as_foretold(false));
  // The removed page came back whole, artwork and all.
  EXPECT_EQ(first_pixel(*b.pages[0].parked), (Rgb8{9, 9, 9}));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(as_foretold(true));
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_FALSE(as_foretold(true));
  ASSERT_TRUE(undo_page_step(b));
  EXPECT_EQ(b.pages[1].page_setup, (PageSetup{7, 1}));  // the page came back with its own setup
  // A new edit drops what could be redone; the history keeps the last 64 steps.
  ASSERT_TRUE(move_page(b, 0, 1));
  EXPECT_FALSE(redo_page_step(b));
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(move_page(b, 0, 1));
  EXPECT_EQ(b.undo_steps.size(), kBookPageStepsMax);
}

TEST(BookState, AddedAndCopiedPagesAreNamedAndHistoryReturnsToTheLivePage) {
  BookState b = new_book_state(small_settings(), store());
  ASSERT_EQ(add_blank_page(b, store(), 0).value(), 1u);
  ASSERT_EQ(add_blank_page(b, store(), 1).value(), 2u);  // [Page 1, Page 2, Page 3]
  // With the first page live a new page goes second and is called Page 2; the old Page 2
  // keeps its title.
  b.active_page = 0;
  ASSERT_EQ(add_blank_page(b, store(), 0).value(), 1u);
  EXPECT_EQ(b.pages[1].title, "Page 2");
  EXPECT_EQ(b.pages[2].title, "Page 2");
  EXPECT_EQ(b.active_page, 0u);  // the caller switches to it
  b.active_page = 1;
  ASSERT_TRUE(undo_page_step(b));  // the new page leaves; the page live before it is live again
  EXPECT_EQ(b.pages.size(), 3u);
  EXPECT_EQ(b.active_page, 0u);
  ASSERT_TRUE(redo_page_step(b));
  EXPECT_EQ(b.pages[1].id, 4u);  // the same page back, live
  EXPECT_EQ(b.active_page, 1u);

  b.pages[0].title = "Cover";
  b.active_page = 3;
  const auto copy = duplicate_page(b, store(), 0, nullptr).value();  // copying a parked page never opens it
  EXPECT_EQ(copy.index, 1u);
  EXPECT_FALSE(copy.history_left_out);
  EXPECT_EQ(b.pages[1].title, "Cover copy");
  EXPECT_EQ(b.active_page, 4u);  // the same page stays live
  EXPECT_EQ(duplicate_page(b, store(), 1, nullptr).value().index, 2u);
  EXPECT_EQ(b.pages[2].title, "Cover copy copy");

  // Removing the live page and undoing makes it live again; so does moving it and undoing.
  const std::uint64_t live_id = b.pages[b.active_page].id;
  ASSERT_TRUE(remove_page(b, b.active_page).has_value());
  EXPECT_NE(b.pages[b.active_page].id, live_id);
  ASSERT_TRUE(undo_page_step(b));
  EXPECT_EQ(b.pages[b.active_page].id, live_id);
  b.active_page = 0;
  ASSERT_TRUE(move_page(b, 0, 2));
  EXPECT_EQ(b.active_page, 2u);
  ASSERT_TRUE(undo_page_step(b));
  EXPECT_EQ(b.active_page, 0u);
  EXPECT_EQ(b.pages[0].title, "Cover");
  ASSERT_TRUE(redo_page_step(b));
  EXPECT_EQ(b.active_page, 2u);

  // Renaming trims; only spaces, or the same title, records nothing.
  const std::size_t steps = b.undo_steps.size();
  EXPECT_FALSE(rename_page(b, 0, "   "));
  EXPECT_FALSE(rename_page(b, 0, b.pages[0].title));
  EXPECT_EQ(b.undo_steps.size(), steps);
  ASSERT_TRUE(rename_page(b, 0, "  Splash  "));
  EXPECT_EQ(b.pages[0].title, "Splash");
  const std::string before = b.undo_steps.back().title;
  ASSERT_TRUE(undo_page_step(b));
  EXPECT_EQ(b.pages[0].title, before);
  ASSERT_TRUE(redo_page_step(b));
  EXPECT_EQ(b.pages[0].title, "Splash");

  while (b.pages.size() < kBookPageLimit) {
    BookPageState page;
    page.id = b.next_page_id++;
    b.pages.push_back(std::move(page));
  }
  EXPECT_EQ(add_blank_page(b, store(), 0).error(), "A Book can contain at most 1024 pages.");
  EXPECT_EQ(duplicate_page(b, store(), 0, nullptr).error(), "A Book can contain at most 1024 pages.");

  // The last two ids are never given out: the page commands say so and add nothing.
  BookState full = new_book_state(small_settings(), store());
  full.next_page_id = ~std::uint64_t{0} - 1;
  EXPECT_EQ(add_blank_page(full, store(), 0).error(), "book page id space is exhausted");
  EXPECT_EQ(full.pages.size(), 1u);
}

TEST(BookState, SavesAndReopensWithEveryPageAndSetting) {
  BookState b = new_book_state(small_settings(), store());
  b.binding = BookBinding::RightBound;
  b.pages[0].title = "Cover";
  ASSERT_TRUE(add_blank_page(b, store(), 0).has_value());
  paint_page(*b.pages[1].parked, {0, 128, 255});
  b.pages[1].page_setup = PageSetup{8.0f, 1.0f};
  // The first page is live: its document is out of the Book.
  LoadedDocument live = std::move(*b.pages[0].parked);
  b.pages[0].parked.reset();
  paint_page(live, {200, 0, 0});
  // Comic panels on the live page and on a parked one go into the file and come back.
  const Panel framed{2, 3, 30, 20, 0.25f, 1.5f, {10, 20, 30, 255}, std::array<std::uint8_t, 4>{250, 250, 250, 255}};
  const Panel plain{5, 5, 15, 25, 0, 2, {0, 0, 0, 255}, std::nullopt};
  live.layers_state.panels = {framed, plain};
  b.pages[1].parked->layers_state.panels = {plain};

  auto snapshot = build_book_snapshot(b, store(), &live);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_FALSE(build_book_snapshot(b, store(), nullptr).has_value());  // the live page is missing
  // The live page is saved in the mode it is worked in now, the parked ones in theirs.
  auto vector_live = build_book_snapshot(b, store(), &live, BookSnapshotPurpose::Save, std::string("vector"));
  ASSERT_TRUE(vector_live.has_value());
  EXPECT_EQ(vector_live->file.pages[0].mode_id, "vector");
  EXPECT_EQ(vector_live->file.pages[1].mode_id, b.pages[1].mode_id);

  EXPECT_FALSE(snapshot->history_left_out);
  auto bytes = encode_book_file(snapshot->file);
  ASSERT_TRUE(bytes.has_value());
  auto decoded = decode_book_file(*bytes);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  auto opened = open_book_from_file(std::move(*decoded), store(), "/books/Vol 1.quorilbook", {});
  ASSERT_TRUE(opened.has_value()) << opened.error().body;
  const BookState& o = opened->book;
  EXPECT_FALSE(opened->report.has_value());
  EXPECT_EQ(o.path, std::filesystem::path("/books/Vol 1.quorilbook"));
  EXPECT_EQ(book_display_name(o), "Vol 1");
  EXPECT_FALSE(o.modified);
  EXPECT_EQ(o.binding, BookBinding::RightBound);
  EXPECT_EQ(o.page_setup, (PageSetup{4.0f, 2.0f}));
  ASSERT_EQ(o.pages.size(), 2u);
  EXPECT_EQ(o.pages[0].title, "Cover");
  EXPECT_EQ(o.pages[1].page_setup, (PageSetup{8.0f, 1.0f}));
  EXPECT_EQ(first_pixel(*o.pages[0].parked), (Rgb8{200, 0, 0}));
  EXPECT_EQ(first_pixel(*o.pages[1].parked), (Rgb8{0, 128, 255}));
  EXPECT_EQ(o.pages[0].parked->layers_state.panels, (std::vector<Panel>{framed, plain}));
  EXPECT_EQ(o.pages[1].parked->layers_state.panels, (std::vector<Panel>{plain}));
  EXPECT_EQ(o.next_page_id, 3u);
}

// Recordings the application keeps in files: a save takes what could be read and names the
// rest (16 lines at most, then a count); a recovery copy that must shed them drops them all.
TEST(BookState, SnapshotsTakeThePagesRecordingsAsTheAttemptAsks) {
  BookState b = new_book_state(small_settings(), store());
  ASSERT_TRUE(add_blank_page(b, store(), 0).has_value());
  b.pages[1].parked->timelapse_segments = {SavedTlSegment{5, 16, 16, {1, 2, 3}}};  // stored at its last save
  std::vector<std::uint8_t> handlings;
  BookTimelapseSource source;
  source.records = [](std::size_t page) { return page == 0; };
  source.read = [&](std::size_t, std::uint8_t handling) {
    handlings.push_back(handling);
    PageRecording r;
    r.segments = std::vector<SavedTlSegment>{SavedTlSegment{2, 16, 16, {9, 9}}};
    for (int i = 0; i < 20; ++i) r.left_out.push_back(fmt::format("segment {} is gone", i + 1));
    return r;
  };
  const auto segments_of = [](const BookFile& file, std::size_t page) {
    return decode_page_document(store(), file.pages[page].document, page,
                                BookPageFormat{file.page_color, file.page_width, file.page_height, file.dpi})
        .value()
        .timelapse_segments;
  };
  auto saved = build_book_snapshot(b, store(), nullptr, BookSnapshotPurpose::Save, std::nullopt, {&source});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(handlings, std::vector<std::uint8_t>{0});
  EXPECT_EQ(segments_of(saved->file, 0), (std::vector<SavedTlSegment>{{2, 16, 16, {9, 9}}}));
  EXPECT_EQ(segments_of(saved->file, 1), b.pages[1].parked->timelapse_segments) << "a page without files keeps its own";
  ASSERT_EQ(saved->notices.size(), 17u);
  EXPECT_EQ(saved->notices[0], "Page 1 (Page 1): segment 1 is gone");
  EXPECT_EQ(saved->notices[16], "4 additional Book page warning(s) omitted");

  // The copy made after a GPU fault refuses a store that was not given up on purpose, and
  // otherwise counts each page that lost some of its recording.
  const auto given_up = make_tile_store(nullptr, 8);
  BookState g = new_book_state(small_settings(), given_up);
  std::uint64_t omitted = 0;
  auto refused = build_book_snapshot(g, given_up, nullptr, BookSnapshotPurpose::Recovery, std::nullopt,
                                     {&source, &omitted, false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "GPU recovery snapshots require deliberate device abandonment");
  abandon_tile_device(*given_up);
  handlings.clear();
  auto gpu = build_book_snapshot(g, given_up, nullptr, BookSnapshotPurpose::Recovery, std::nullopt,
                                 {&source, &omitted, true});
  ASSERT_TRUE(gpu.has_value()) << gpu.error();
  EXPECT_EQ(handlings, std::vector<std::uint8_t>{1});
  EXPECT_EQ(omitted, 1u);
  EXPECT_TRUE(gpu->notices.empty()) << "the dialog counts pages, it lists no segments";
}

// A copy made in steps, its middle on another thread: it holds the page as it was captured,
// and lands after its original wherever that went meanwhile, or at the place it had.
TEST(BookState, ACopyMadeOnAWorkerIsThePageAsCapturedAndLandsByItsOriginal) {
  struct Case {
    const char* name;
    std::size_t source;                         // the page copied, id source + 1
    std::function<void(BookState&)> meanwhile;  // the list edited while the copy is made
    std::vector<std::uint64_t> landed;          // page ids afterwards; the copy is 4
  };
  const std::vector<Case> cases{
      {"unchanged", 0, [](BookState&) {}, {1, 4, 2, 3}},
      {"original moved", 0, [](BookState& b) { ASSERT_TRUE(move_page(b, 0, 2)); }, {2, 3, 1, 4}},
      {"original removed", 0, [](BookState& b) { ASSERT_TRUE(remove_page(b, 0).has_value()); }, {4, 2, 3}},
      {"the list shrank past it", 2,
       [](BookState& b) {
         ASSERT_TRUE(remove_page(b, 2).has_value());
         ASSERT_TRUE(remove_page(b, 1).has_value());
       },
       {1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookState b = new_book_state(small_settings(), store());
    ASSERT_TRUE(add_blank_page(b, store(), 0).has_value());
    ASSERT_TRUE(add_blank_page(b, store(), 1).has_value());
    paint_page(*b.pages[c.source].parked, {10, 20, 30});
    auto capture = capture_page_copy(b, store(), c.source, nullptr);
    ASSERT_TRUE(capture.has_value()) << capture.error();
    paint_page(*b.pages[c.source].parked, {40, 50, 60});  // an edit after the capture
    std::optional<std::expected<PageCopy, std::string>> made;
    std::thread worker([&] { made = make_page_copy(std::move(*capture), store()); });
    worker.join();
    c.meanwhile(b);
    ASSERT_TRUE(made && made->has_value()) << (made ? made->error() : "");
    const std::size_t before = b.undo_steps.size();
    const auto landed = insert_page_copy(b, std::move(**made));
    ASSERT_TRUE(landed.has_value()) << landed.error();
    EXPECT_EQ(ids(b), c.landed);
    EXPECT_EQ(b.pages[landed->index].id, 4u);
    EXPECT_EQ(b.pages[landed->index].title, fmt::format("Page {} copy", c.source + 1));
    EXPECT_EQ(first_pixel(*b.pages[landed->index].parked), (Rgb8{10, 20, 30})) << "the copy is the page as captured";
    if (const auto original = std::ranges::find(b.pages, c.source + 1, &BookPageState::id); original != b.pages.end())
      EXPECT_EQ(first_pixel(*original->parked), (Rgb8{40, 50, 60})) << "the edit stays on the original";
    EXPECT_EQ(b.undo_steps.size(), before + 1) << "one step";
    ASSERT_TRUE(undo_page_step(b));
    EXPECT_EQ(std::ranges::count(ids(b), 4u), 0) << "undo takes the copy back";
  }
}

// Pixels that cannot be read fail the save and the copy with the reader's text, not as a
// page too large to hold.
TEST(BookState, UnreadablePixelsFailTheSnapshotWithTheirOwnText) {
  const auto given_up = make_tile_store(nullptr, 8);
  BookState b = new_book_state(small_settings(), given_up);
  abandon_tile_device(*given_up);  // an ordinary save may not read the CPU copies
  auto saved = build_book_snapshot(b, given_up, nullptr);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().find("too large"), std::string::npos) << saved.error();
  EXPECT_EQ(saved.error(), "GPU tile device has been abandoned");
  auto copied = duplicate_page(b, given_up, 0, nullptr);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), saved.error());
  EXPECT_EQ(b.pages.size(), 1u);
}

TEST(BookState, DamagedPagesOpenBlankAndAreReported) {
  BookState b = new_book_state(small_settings(), store());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(add_blank_page(b, store(), b.pages.size()).has_value());
  auto file = build_book_snapshot(b, store(), nullptr).value().file;
  file.pages[2].document = {'M', 'O', 'R', 'V'};  // page 3 is corrupt
  file.current_page = 40;                          // past the end: the last page opens
  file.next_page_id = 2;                           // lower than a page id
  auto opened = open_book_from_file(std::move(file), store(), "/b/Vol.quorilbook", {false, "Vol.quorilbook"});
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->damaged.size(), 1u);
  EXPECT_EQ(opened->damaged[0].index, 2u);
  ASSERT_TRUE(opened->report.has_value());
  EXPECT_EQ(opened->report->title, "Book opened with a damaged page");
  EXPECT_TRUE(opened->report->body.starts_with("Page 3 could not be read, so it opened as a blank page."));
  EXPECT_FALSE(opened->book.path.has_value());  // an unsaved copy: Save asks for a name
  EXPECT_TRUE(opened->book.modified);
  EXPECT_EQ(opened->book.active_page, 4u);
  EXPECT_EQ(opened->book.next_page_id, 6u);
  EXPECT_EQ(first_pixel(*opened->book.pages[2].parked), (Rgb8{250, 245, 230}));

  // A page whose canvas is not the Book's is damaged with the canvas message.
  BookState other = new_book_state(small_settings(41, 30), store());
  auto wrong = build_book_snapshot(other, store(), nullptr).value().file;
  auto good = build_book_snapshot(b, store(), nullptr).value().file;
  good.pages[0].document = wrong.pages[0].document;
  auto mixed = open_book_from_file(std::move(good), store(), std::nullopt, {});
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->damaged.at(0).error,
            "page 1 canvas is 41x30 at 72.00 DPI, but this Book requires every page to be 40x30 at 72.00 DPI");
}

TEST(BookState, BooksWithoutReadablePagesAreRefused) {
  BookState b = new_book_state(small_settings(), store());
  auto file = build_book_snapshot(b, store(), nullptr).value().file;
  file.pages[0].document.clear();
  auto refused = open_book_from_file(BookFile(file), store(), std::nullopt, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().title, "Could not open book");
  EXPECT_TRUE(refused.error().body.starts_with("No page of this Book could be read.\n\nPage 1: "));
  file.pages.clear();
  auto empty = open_book_from_file(std::move(file), store(), std::nullopt, {});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().body, "the book has no pages");
}

TEST(BookSnapshotPlan, UndoStepsFirstThenWithoutAndRecordingsLastForRecovery) {
  using A = BookSnapshotAttempt;
  using P = BookSnapshotPurpose;
  EXPECT_EQ(book_snapshot_attempts(P::Save, true, true), (std::vector<A>{{true, 0}, {false, 0}}));
  EXPECT_EQ(book_snapshot_attempts(P::Save, false, false), (std::vector<A>{{false, 0}}));
  EXPECT_EQ(book_snapshot_attempts(P::Recovery, true, true), (std::vector<A>{{true, 1}, {false, 1}, {false, 2}}));
  EXPECT_EQ(book_snapshot_attempts(P::Recovery, false, true), (std::vector<A>{{false, 1}, {false, 2}}));
  EXPECT_EQ(book_snapshot_attempts(P::Recovery, true, false), (std::vector<A>{{true, 1}, {false, 1}}));
}

}  // namespace
}  // namespace quoril
