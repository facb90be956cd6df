// The open Book: its settings, and its pages in reading order, each a whole document. The
// page being edited is live in the application; every other page is parked here with its
// layers, undo history and side records. Pages are known by ids that are never reused within
// the Book (`next_page_id` only grows).
//
// The operations here are the Book's own and work without a window: new Books, blank pages,
// page list edits, the snapshot a save writes, and turning a Book file back into pages with
// a report of the pages that could not be read.
#pragma once

#include "book/book_text.h"
#include "io/native/load/doc_restore.h"
#include "records/book_records.h"
#include "records/doc_file.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

struct TileStore;

struct BookPageFormat {
  std::optional<Rgb8> paper_color;
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  float dpi = 300.0f;
};

struct BookPageState {
  std::uint64_t id = 0;
  std::string title;
  std::optional<PageSetup> page_setup;  // none: the Book's default
  std::string mode_id = "illustration";
  std::unique_ptr<LoadedDocument> parked;  // none while the page is live
};

// One page list edit as the page history keeps it. A removed or inserted page travels in the
// step whole (document, history and all), so undo and redo give back the same page.
struct BookPageStep {
  enum class Kind : std::uint8_t { Inserted, Removed, Moved, Changed, Swapped };
  Kind kind = Kind::Inserted;
  std::size_t index = 0;  // Inserted, Removed, Changed: the page's place; Moved: from
  std::size_t to = 0;     // Moved; Swapped: the other page's place
  // The live page's index before and after the recorded edit; undo and redo return to them
  // as far as the list allows.
  std::size_t current_before = 0, current_after = 0;
  std::shared_ptr<BookPageState> page;  // Removed, and Inserted once undone
  std::string title;                    // Changed: the other title
  std::optional<PageSetup> setup;       // Changed: the other setup
};

inline constexpr std::size_t kBookPageStepsMax = 64;

struct BookState {
  std::vector<BookPageState> pages;
  std::optional<std::filesystem::path> path;
  BookPageFormat format;
  BookBinding binding = BookBinding::LeftBound;
  bool right_to_left = false;
  bool option_flag = false;
  PageSetup page_setup;
  std::size_t active_page = 0;
  std::uint64_t next_page_id = 1;
  bool modified = false;
  bool keep_recovery_snapshot = false;
  std::vector<BookPageStep> undo_steps, redo_steps;  // at most 64 each
};

inline constexpr std::uint64_t kBookPageDocumentBytes = 134'217'728;

LoadedDocument make_blank_page_doc(const std::shared_ptr<TileStore>& store, const BookPageFormat& format);
// The page's canvas must match the Book's page format.
std::expected<LoadedDocument, std::string> decode_page_document(const std::shared_ptr<TileStore>& store,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::size_t index, const BookPageFormat& format);
// How a page is encoded: without `with_history` its undo steps are left out; `timelapse`
// stands for the segments the document stored at its last save (its recording as it is now);
// `abandoned` reads the tiles' CPU copies after the GPU stopped.
struct PageEncoding {
  bool with_history = true;
  const std::vector<SavedTlSegment>* timelapse = nullptr;
  bool abandoned = false;
};
// Why a page could not be encoded: its pixels or records could not be gathered (the whole
// save fails with that text), or the encoder refused it (the page is too large to embed).
struct PageEncodeError {
  bool unreadable = false;
  std::string text;
};
// The single record stream a Book page embeds.
std::expected<std::vector<std::uint8_t>, PageEncodeError> encode_page_document(const LoadedDocument& doc,
                                                                               const std::shared_ptr<TileStore>& store,
                                                                               const PageEncoding& how = {});

// A new Book of one blank page, the settings already checked (validate_book_page_setup).
BookState new_book_state(const NewBookSettings& settings, const std::shared_ptr<TileStore>& store);

// "Untitled Book", or the stem of the Book's file.
std::string book_display_name(const BookState& book);

// The page's document wherever it is: parked, or the live one for the active page.
const LoadedDocument* page_document(const BookState& book, std::size_t index, const LoadedDocument* live);

inline constexpr std::string_view kBookPageLimitText = "A Book can contain at most {} pages.";

// Page list edits. Each sets `modified` when it changes the list.
// A blank page titled "Page N" after `after` (at the end when past it); returns its index.
// The caller makes it live (the step already names it as the page current afterwards).
std::expected<std::size_t, std::string> add_blank_page(BookState& book, const std::shared_ptr<TileStore>& store,
                                                       std::size_t after);
// A copy of page `index` titled "... copy" (artwork and all, through its stored form) right
// after it; the live page stays live. Its undo steps come along when they fit in one page.
struct DuplicatedPage {
  std::size_t index = 0;
  bool history_left_out = false;
};
// `timelapse`: the source's recording as it is now (none: what its document stored).
std::expected<DuplicatedPage, std::string> duplicate_page(BookState& book, const std::shared_ptr<TileStore>& store,
                                                          std::size_t index, const LoadedDocument* live,
                                                          const std::vector<SavedTlSegment>* timelapse = nullptr);
// The same copy in three steps, so that only the capture and the insertion take the thread
// that owns the tiles. The capture holds the page as at the command: its stored records with
// its undo steps (when it has some) and without, whose pixels share the tiles' packed bytes,
// so the page can be painted on, switched away from or removed as soon as it returns.
struct PageCopyEntry {
  std::uint64_t source_id = 0;
  std::size_t source_index = 0;
  std::string title;
  std::optional<PageSetup> page_setup;
  std::string mode_id;
};
struct PageCopyCapture {
  PageCopyEntry entry;
  BookPageFormat format;
  bool has_history = false;
  std::vector<DocFile> models;  // with the undo steps first when there are some
};
std::expected<PageCopyCapture, std::string> capture_page_copy(const BookState& book, const std::shared_ptr<TileStore>& store,
                                                              std::size_t index, const LoadedDocument* live,
                                                              const std::vector<SavedTlSegment>* timelapse = nullptr);
// On any thread: the first model that fits one page encoded, then decoded into the store.
// `recording`, when given, stands for every model's timelapse. `stop` is looked at between
// the steps (the copy then fails with kPageCopyStopped).
struct PageCopy {
  PageCopyEntry entry;
  LoadedDocument doc;
  bool history_left_out = false;
};
inline constexpr std::string_view kPageCopyStopped = "The copy was dropped.";
std::expected<PageCopy, std::string> make_page_copy(PageCopyCapture capture, const std::shared_ptr<TileStore>& store,
                                                    std::optional<std::vector<SavedTlSegment>> recording = std::nullopt,
                                                    const std::atomic<bool>* stop = nullptr);
// The copy inserted right after its original, found by its id now; when the original is gone,
// at the place it had (at the end when past it). One page step.
std::expected<DuplicatedPage, std::string> insert_page_copy(BookState& book, PageCopy copy);
bool move_page(BookState& book, std::size_t from, std::size_t to);
// Two pages trade places, one step; the live page stays the same page.
bool swap_pages(BookState& book, std::size_t a, std::size_t b);
// The last page is never removed; the removed page's id. A removed live page hands the
// active place to its neighbour. `current_before` is the live index before the caller
// switched away from the page (the active page when none).
std::optional<std::uint64_t> remove_page(BookState& book, std::size_t index,
                                         std::optional<std::size_t> current_before = std::nullopt);
// The title trimmed; false when it is empty or unchanged.
bool rename_page(BookState& book, std::size_t index, std::string_view title);
// A page's own bleed and safe margins (none: the Book's); false when nothing changed.
bool set_page_setup(BookState& book, std::size_t index, const std::optional<PageSetup>& setup);

// The page history: each edit above records one step; a new edit drops the redo steps. Undo
// and redo keep `active_page` on a page; a page the step takes out of the list (and so into
// the step) must be parked.
bool undo_page_step(BookState& book);
bool redo_page_step(BookState& book);
// What the next undo (or redo with `redo`) would do, the list left as it is: the page it
// takes out of the list, and the page live afterwards, both by id. None when there is no step
// or it no longer fits (the undo then drops it and changes nothing). Only a page it takes out
// has to be parked first: the others may stay live through it.
struct PageStepOutcome {
  std::optional<std::uint64_t> taken;
  std::uint64_t live_after = 0;
  bool decides_live = true;  // false: a title or setup step, which leaves whichever page live
};
std::optional<PageStepOutcome> page_step_outcome(const BookState& book, bool redo);

// Every page encoded into the file's record; `live` stands for the active page's document.
// The pages' undo steps are kept when every page and the whole Book fit with them; else the
// snapshot is built again without them. The shares tell how full the largest page and the
// Book are (only when the file carries no undo steps).
struct BookSnapshot {
  BookFile file;
  bool history_left_out = false;
  std::optional<double> page_share, total_share;  // of 128 MiB and 192 MiB
  std::size_t largest_page = 0;
  // Recording segments that could not be read and were left out, a line per page and segment.
  std::vector<std::string> notices;
};
// What a snapshot is for: the Book's own file, or a recovery copy (whose failure says so).
enum class BookSnapshotPurpose : std::uint8_t { Save, Recovery };
// One try at building the snapshot: with or without the pages' undo steps, and how timelapse
// recordings are taken (0: read for a save, 1: read for a recovery copy, 2: left out).
struct BookSnapshotAttempt {
  bool keep_undo = true;
  std::uint8_t timelapse = 0;
  bool operator==(const BookSnapshotAttempt&) const = default;
};
// The tries in order: with the undo steps first when any page has some, then without, and a
// recovery copy of pages with recordings last without the recordings.
std::vector<BookSnapshotAttempt> book_snapshot_attempts(BookSnapshotPurpose purpose, bool has_undo, bool has_timelapse);
// A page's timelapse as one attempt takes it (handling 0 or 1; 2 takes none).
struct PageRecording {
  std::optional<std::vector<SavedTlSegment>> segments;  // none: what the document stored
  std::vector<std::string> left_out;                    // a text per segment that could not be read
};
// The pages' recordings in segment files, which the application keeps beside the documents.
struct BookTimelapseSource {
  std::function<bool(std::size_t page)> records;  // the page has recorded segment files
  std::function<PageRecording(std::size_t page, std::uint8_t handling)> read;
};
struct BookSnapshotExtras {
  const BookTimelapseSource* timelapse = nullptr;
  // The copy made after the GPU stopped: the store must have been abandoned on purpose; the
  // pages whose recordings were left out, wholly or in part, are counted here.
  std::uint64_t* omitted_recordings = nullptr;
  bool store_abandoned = false;  // the tile store was given up after the GPU fault
};
// The snapshot in two steps. The capture reads the pages where their tiles live (the main
// thread): each page's stored records for every attempt, whose pixels share the tiles' packed
// bytes, so the pages can be painted on as soon as it returns. The encoding then turns the
// capture into the file's record on any thread; the file holds the Book as it was captured.
struct BookSnapshotCapture {
  BookFile header;  // every field of the file but its pages
  BookSnapshotPurpose purpose = BookSnapshotPurpose::Save;
  bool any_history = false;
  bool gpu_copy = false;
  struct Page {
    BookPage entry;  // all but its document
    bool records = false;  // the page has a recording
  };
  std::vector<Page> pages;
  struct Attempt {
    BookSnapshotAttempt how;
    std::vector<DocFile> models;  // one a page
    std::vector<std::vector<std::string>> left_out;  // a page's recording segments not read
    std::uint64_t omitted_pages = 0;  // recordings left out wholly or in part (the GPU copy)
  };
  std::vector<Attempt> attempts;
};
// What the encoding reports while it runs and where it stops: `stop` is looked at before
// each page (the encoding then fails with kBookSnapshotStopped); `pages_done` counts the pages
// encoded so far.
struct BookSnapshotProgress {
  const std::atomic<bool>* stop = nullptr;
  std::atomic<std::size_t>* pages_done = nullptr;
};
inline constexpr std::string_view kBookSnapshotStopped = "The save was cancelled.";
// `live_mode_id`: the live page's working mode now ("illustration", "vector"); none keeps the
// mode the page was parked in.
std::expected<BookSnapshotCapture, std::string> capture_book_snapshot(
    const BookState& book, const std::shared_ptr<TileStore>& store, const LoadedDocument* live,
    BookSnapshotPurpose purpose = BookSnapshotPurpose::Save, const std::optional<std::string>& live_mode_id = std::nullopt,
    const BookSnapshotExtras& extras = {});
// `omitted_recordings` as in BookSnapshotExtras (the GPU copy's count).
std::expected<BookSnapshot, std::string> encode_book_snapshot(BookSnapshotCapture capture,
                                                              const BookSnapshotProgress& progress = {},
                                                              std::uint64_t* omitted_recordings = nullptr);
// The recording segments the capture could not read, a line per page and segment, as the
// encoding reports them unless it has to leave the recordings out altogether.
std::vector<std::string> book_snapshot_notices(const BookSnapshotCapture& capture);
// Both steps at once, on the thread that owns the tiles.
std::expected<BookSnapshot, std::string> build_book_snapshot(const BookState& book,
                                                             const std::shared_ptr<TileStore>& store,
                                                             const LoadedDocument* live,
                                                             BookSnapshotPurpose purpose = BookSnapshotPurpose::Save,
                                                             const std::optional<std::string>& live_mode_id = std::nullopt,
                                                             const BookSnapshotExtras& extras = {});

// The status line a save shows for a Book near its size limits or saved without its undo
// steps; none when neither applies.
std::optional<BookNotice> book_size_report(const BookSnapshot& snapshot, const std::string& display_name);

// A Book file turned into pages: unreadable pages become blank and are reported; a Book with
// no readable page (or none at all) is refused.
struct OpenedBook {
  BookState book;
  std::vector<DamagedPage> damaged;
  std::optional<BookNotice> report;  // the damage report, or the warnings notice
};
std::expected<OpenedBook, BookNotice> open_book_from_file(BookFile&& file, const std::shared_ptr<TileStore>& store,
                                                          const std::optional<std::filesystem::path>& path,
                                                          const BookOrigin& origin);

}  // namespace quoril
