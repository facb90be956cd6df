/*
 * Keeps an open Book's page list, its page-level undo and redo, and the conversion between that
 * state and the stored BookFile. Each page edit changes the list, keeps active_page on a valid
 * page and pushes a step from which undo and redo work; a removed page lives on inside its step.
 * Snapshots and page copies run in two halves: a capture that reads the documents, and an encoding
 * that needs only the captured records and can run on another thread. Opening goes the other way,
 * decoding page by page and putting a blank page where one cannot be read.
 */
#include "book/book_state.h"

#include "common/process_values.h"
#include "common/unicode_text.h"
#include "edit/undo_history.h"
#include "common/utf8_lossy.h"
#include "document/layer_tree.h"
#include "io/native/load/doc_restore_census.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

bool canvas_matches(std::uint32_t width, std::uint32_t height, float dpi, const BookPageFormat& format) {
  return width == format.page_width && height == format.page_height && std::isfinite(dpi) &&
         std::fabs(dpi - format.dpi) <= 0.01f;
}

// `index` counts from 0 and is printed from 1, so index 0 reads as page 1.
std::string canvas_mismatch(std::size_t index, std::uint32_t width, std::uint32_t height, float dpi,
                            const BookPageFormat& format) {
  return fmt::format("page {} canvas is {}x{} at {:.2f} DPI, but this Book requires every page to be {}x{} at {:.2f} DPI",
                     index + 1, width, height, dpi, format.page_width, format.page_height, format.dpi);
}

// The counter only goes up, so the id of a removed page is not given to another and undo can bring
// that page back under it. The last id handed out is 2^64 - 3. Callers take the id before they
// touch the list, so a refusal leaves the pages as they were.
std::expected<std::uint64_t, std::string> take_page_id(BookState& book) {
  if (book.next_page_id >= ~std::uint64_t{0} - 1) return std::unexpected(std::string("book page id space is exhausted"));
  return book.next_page_id++;
}

// Title and setup are left for the callers that make a Changed step. `to` is 0 for kinds that need
// only one index.
BookPageStep step_of(BookPageStep::Kind kind, std::size_t index, std::size_t to, std::size_t before, std::size_t after,
                     std::shared_ptr<BookPageState> page = nullptr) {
  BookPageStep step;
  step.kind = kind;
  step.index = index;
  step.to = to;
  step.current_before = before;
  step.current_after = after;
  step.page = std::move(page);
  return step;
}

// A new edit makes the redo steps invalid, since their indexes belong to the list as it was. Past
// the limit the oldest step goes, and with it the page a Removed step was holding.
void push_step(BookState& book, BookPageStep step) {
  book.redo_steps.clear();
  book.undo_steps.push_back(std::move(step));
  if (book.undo_steps.size() > kBookPageStepsMax) book.undo_steps.erase(book.undo_steps.begin());
  book.modified = true;
}

// Keeps active_page on the same page: with page 2 active, an insert at 1 makes it 3 and an insert
// at 3 leaves it at 2. The size test keeps index 0 for the first page put into an empty list. `at`
// may be at most the current page count.
void insert_page(BookState& book, std::size_t at, BookPageState page) {
  book.pages.insert(book.pages.begin() + static_cast<std::ptrdiff_t>(at), std::move(page));
  if (book.active_page >= at && book.pages.size() > 1) ++book.active_page;
}

// Leaves active_page alone; the callers correct it, each in its own way.
BookPageState take_page(BookState& book, std::size_t index) {
  BookPageState page = std::move(book.pages[index]);
  book.pages.erase(book.pages.begin() + static_cast<std::ptrdiff_t>(index));
  return page;
}

// `to` is the index the page ends up at, because it is inserted after the removal: moving 0 to 2
// in A B C D gives B C A D. The same call with the two indexes exchanged therefore undoes it.
void move_in_list(BookState& book, std::size_t from, std::size_t to) {
  BookPageState page = std::move(book.pages[from]);
  book.pages.erase(book.pages.begin() + static_cast<std::ptrdiff_t>(from));
  book.pages.insert(book.pages.begin() + static_cast<std::ptrdiff_t>(to), std::move(page));
}

bool holds_history(const LoadedDocument& doc) {
  return doc.undo_history && (!doc.undo_history->undo.empty() || !doc.undo_history->redo.empty());
}

// Gives 0 for an empty list, where size() - 1 would wrap round.
std::size_t last_index(const BookState& book) { return book.pages.empty() ? 0 : book.pages.size() - 1; }

// Applies a step backwards (undo) or forwards (redo); the step is turned into its inverse.
// The live page returns to the index it had before (undo) or after (redo) the edit, kept
// inside the list however it has changed since.
void apply_step(BookState& book, BookPageStep& step, bool undo) {
  using K = BookPageStep::Kind;
  const bool insert_now = (step.kind == K::Inserted) != undo;  // Inserted redone, or Removed undone
  const std::size_t current = undo ? step.current_before : step.current_after;
  // Counted before the change, so after an insert this is the last valid index.
  const std::size_t count = book.pages.size();
  switch (step.kind) {
    case K::Inserted:
    case K::Removed:
      if (insert_now) {
        // The page moves out of the step into the Book, and the emptied pointer is dropped; a
        // later run in the other direction fills it again. active_page is then set from the step,
        // which overrides the shift insert_page has just made.
        insert_page(book, std::min(step.index, count), std::move(*step.page));
        step.page.reset();
        book.active_page = std::min(current, count);
      } else {
        step.page = std::make_shared<BookPageState>(take_page(book, step.index));
        book.active_page = std::min(current, last_index(book));
      }
      break;
    case K::Moved:
      // Undo passes the same two indexes in reverse order, which puts the page back exactly.
      if (undo) move_in_list(book, step.to, step.index);
      else move_in_list(book, step.index, step.to);
      book.active_page = std::min(current, last_index(book));
      break;
    case K::Swapped:
      // A swap is its own inverse, so undo and redo do the same.
      std::swap(book.pages[step.index], book.pages[step.to]);
      book.active_page = std::min(current, last_index(book));
      break;
    // The step holds the values the page does not have at the moment. Exchanging them turns the
    // step round, so one branch serves both directions, but a Changed step must carry the title
    // and the setup even when just one of them was edited.
    case K::Changed: {
      BookPageState& page = book.pages[step.index];
      std::swap(page.title, step.title);
      std::swap(page.page_setup, step.setup);
      break;
    }
  }
}

// Guards the indexing in apply_step, which makes no checks of its own. Taking a page out needs at
// least two pages, so the Book keeps one; putting one in needs a page in the step and room under
// the page limit.
bool step_applies(const BookState& book, const BookPageStep& step, bool undo) {
  using K = BookPageStep::Kind;
  const bool insert_now = (step.kind == K::Inserted) != undo;
  switch (step.kind) {
    case K::Inserted:
    case K::Removed:
      return insert_now ? step.page && step.index <= book.pages.size() && book.pages.size() < kBookPageLimit
                        : step.index < book.pages.size() && book.pages.size() >= 2;
    case K::Moved:
    case K::Swapped: return step.index < book.pages.size() && step.to < book.pages.size();
    case K::Changed: return step.index < book.pages.size();
  }
  return false;
}

// The step is taken off its stack before it is tested. It goes straight to the other stack and not
// through push_step, which would clear the redo steps in the middle of an undo.
bool run_history(BookState& book, std::vector<BookPageStep>& from, std::vector<BookPageStep>& to, bool undo) {
  if (from.empty()) return false;
  BookPageStep step = std::move(from.back());
  from.pop_back();
  if (!step_applies(book, step, undo)) return false;  // a step that no longer fits is dropped
  apply_step(book, step, undo);
  to.push_back(std::move(step));
  book.modified = true;
  return true;
}

}  // namespace

bool undo_page_step(BookState& book) { return run_history(book, book.undo_steps, book.redo_steps, true); }
bool redo_page_step(BookState& book) { return run_history(book, book.redo_steps, book.undo_steps, false); }

// The step's effect on the list of ids, as apply_step makes it on the pages.
std::optional<PageStepOutcome> page_step_outcome(const BookState& book, bool redo) {
  using K = BookPageStep::Kind;
  // Answers what undo or redo would do without doing it. step_applies asks for the undo direction,
  // so `redo` is passed to it negated.
  const std::vector<BookPageStep>& from = redo ? book.redo_steps : book.undo_steps;
  if (from.empty() || book.pages.empty() || !step_applies(book, from.back(), !redo)) return std::nullopt;
  const BookPageStep& step = from.back();
  std::vector<std::uint64_t> ids;
  // Works on a copy of the ids, so neither the pages nor the step change.
  for (const BookPageState& page : book.pages) ids.push_back(page.id);
  const std::size_t current = redo ? step.current_after : step.current_before;
  // Stays the current page for a Changed step; the other kinds replace it with the index stored in
  // the step.
  std::size_t live = book.active_page;
  PageStepOutcome outcome;
  const auto move = [&ids](std::size_t from, std::size_t to) {
    const std::uint64_t id = ids[from];
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(to), id);
  };
  switch (step.kind) {
    case K::Inserted:
    case K::Removed:
      // The same choice as insert_now in apply_step, with the direction given as redo instead of
      // undo: an Inserted step redone or a Removed step undone puts a page in.
      if ((step.kind == K::Inserted) == redo) {
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(step.index, ids.size())), step.page->id);
      } else {
        // Read before the erase, which would leave another page's id at this index.
        outcome.taken = ids[step.index];
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(step.index));
      }
      live = current;
      break;
    case K::Moved:
      if (redo) move(step.index, step.to);
      else move(step.to, step.index);
      live = current;
      break;
    case K::Swapped:
      std::swap(ids[step.index], ids[step.to]);
      live = current;
      break;
    // A change of title or setup leaves the current page where it is.
    case K::Changed: outcome.decides_live = false; break;
  }
  // The list cannot be empty here: it had pages at the start, and step_applies allows a removal
  // only from two pages up.
  outcome.live_after = ids[std::min(live, ids.size() - 1)];
  return outcome;
}

// An equal setup returns false and leaves no step, so undo has no entry without effect. The old
// values are copied into the step before the new setup is stored.
bool set_page_setup(BookState& book, std::size_t index, const std::optional<PageSetup>& setup) {
  if (index >= book.pages.size() || book.pages[index].page_setup == setup) return false;
  BookPageStep step = step_of(BookPageStep::Kind::Changed, index, 0, book.active_page, book.active_page);
  step.title = book.pages[index].title;
  step.setup = book.pages[index].page_setup;
  book.pages[index].page_setup = setup;
  push_step(book, std::move(step));
  return true;
}

// A title of nothing but white space is refused, as is one that equals the old title after
// trimming. The trimmed text is a copy, so `title` may point into the page's own title.
bool rename_page(BookState& book, std::size_t index, std::string_view title) {
  const std::string trimmed(trim_white_space(title));
  if (trimmed.empty() || index >= book.pages.size() || trimmed == book.pages[index].title) return false;
  BookPageStep step = step_of(BookPageStep::Kind::Changed, index, 0, book.active_page, book.active_page);
  // Stores the new title and hands the old one to the step in one move.
  step.title = std::exchange(book.pages[index].title, trimmed);
  step.setup = book.pages[index].page_setup;
  push_step(book, std::move(step));
  return true;
}

// The paper colour is stored as sRGB bytes and becomes linear values with full opacity; without
// one the document gets no paper. Size and DPI come straight from the format, so the page passes
// canvas_matches when it is saved and opened again.
LoadedDocument make_blank_page_doc(const std::shared_ptr<TileStore>& store, const BookPageFormat& format) {
  std::optional<PaperColor> paper;
  if (format.paper_color) {
    const auto& linear = srgb_to_linear_table();
    const Rgb8& c = *format.paper_color;
    paper = PaperColor{{linear[c[0]], linear[c[1]], linear[c[2]], 1.0}};
  }
  LoadedDocument doc;
  doc.layers_state = build_new_document(store, format.page_width, format.page_height, paper);
  doc.undo_history = make_empty_undo_history();
  doc.width = format.page_width;
  doc.height = format.page_height;
  doc.dpi = format.dpi;
  return doc;
}

// `index` serves only the error message. A document that loads but has another canvas than the
// Book is refused, both when a Book is opened and when a page copy is made.
std::expected<LoadedDocument, std::string> decode_page_document(const std::shared_ptr<TileStore>& store,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::size_t index, const BookPageFormat& format) {
  auto loaded = load_document_from_bytes(bytes, bytes.size(), store);
  if (!loaded) return std::unexpected(loaded.error().display());
  if (!canvas_matches(loaded->width, loaded->height, loaded->dpi, format))
    return std::unexpected(canvas_mismatch(index, loaded->width, loaded->height, loaded->dpi, format));
  return std::move(*loaded);
}

namespace {

// A page's stored records as `how` takes them, its pixels shared with the tiles.
std::expected<DocFile, PageEncodeError> capture_page_model(const LoadedDocument& doc,
                                                           const std::shared_ptr<TileStore>& store,
                                                           const PageEncoding& how) {
  // Starts from the document's own history and recording and replaces them where `how` asks for
  // it; a null `timelapse` keeps the document's own segments.
  SaveModelInputs inputs = save_model_inputs(doc, store);
  inputs.allow_abandoned = how.abandoned;
  if (how.timelapse) inputs.timelapse_segments = *how.timelapse;
  // Declared outside the condition because `inputs` only gets a pointer to it, which has to stay
  // valid until the model is built.
  const OwnedUndoHistory empty = how.with_history ? OwnedUndoHistory() : make_empty_undo_history();
  if (!how.with_history) inputs.history = empty.get();
  auto model = build_container_model(std::move(inputs));
  // The true marks an error that a smaller version of the page would not cure, so callers give up
  // at once instead of trying their next attempt.
  if (!model) return std::unexpected(PageEncodeError{true, save_model_error_text(model.error())});
  return std::move(*model);
}

// Uses up the model. It needs neither the Book nor the live document, which is why it can run away
// from the thread that captured the page.
std::expected<std::vector<std::uint8_t>, PageEncodeError> encode_page_model(DocFile model) {
  if (auto grids = check_record_tile_lists(model); !grids)
    return std::unexpected(PageEncodeError{true, std::move(grids.error())});
  SaveBody body = record_stream_body(convert_to_versioned_record(std::move(model)));
  auto blob = encode_document_blob(std::get<DocumentRecordEncoder>(body.content));
  // The false lets callers go on to a smaller attempt, as they do for a page that came out too
  // large.
  if (!blob) return std::unexpected(PageEncodeError{false, std::move(blob.error())});
  return std::move(*blob);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, PageEncodeError> encode_page_document(const LoadedDocument& doc,
                                                                               const std::shared_ptr<TileStore>& store,
                                                                               const PageEncoding& how) {
  auto model = capture_page_model(doc, store, how);
  if (!model) return std::unexpected(std::move(model.error()));
  return encode_page_model(std::move(*model));
}

// The first page is not pushed as a step, so undo cannot take it away. It starts parked, meaning
// the Book itself owns its document.
BookState new_book_state(const NewBookSettings& settings, const std::shared_ptr<TileStore>& store) {
  BookState book;
  book.format = {settings.paper_color, settings.page_width, settings.page_height, settings.dpi};
  book.binding = settings.binding;
  book.right_to_left = settings.right_to_left;
  book.option_flag = settings.option_flag;
  book.page_setup = settings.page_setup;
  BookPageState first;
  first.id = book.next_page_id++;
  first.title = "Page 1";
  first.parked = std::make_unique<LoadedDocument>(make_blank_page_doc(store, book.format));
  book.pages.push_back(std::move(first));
  book.modified = true;  // a new Book counts as unsaved until it has a file
  return book;
}

std::string book_display_name(const BookState& book) {
  if (!book.path || !book.path->has_filename()) return "Untitled Book";
  const std::string name = book.path->filename().string();
  // Cuts at the last dot: "My.Book.quorilbook" becomes "My.Book". A leading dot does not count, so
  // ".quorilbook" stays whole.
  std::string stem = name;
  const std::size_t dot = name.rfind('.');
  if (name != ".." && dot != std::string::npos && dot > 0) stem = name.substr(0, dot);
  // File names may hold bytes that are not valid UTF-8, and the result is text for display.
  return utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()));
}

// A parked document wins even for the active page; `live` stands in only for an active page that
// has none. Another page without a document gives null, which callers report as not resident. The
// pointer stays owned by the Book or by the caller.
const LoadedDocument* page_document(const BookState& book, std::size_t index, const LoadedDocument* live) {
  if (index >= book.pages.size()) return nullptr;
  if (book.pages[index].parked) return book.pages[index].parked.get();
  return index == book.active_page ? live : nullptr;
}

std::expected<std::size_t, std::string> add_blank_page(BookState& book, const std::shared_ptr<TileStore>& store,
                                                       std::size_t after) {
  // Tested before an id is taken, so a full Book does not use one up.
  if (book.pages.size() >= kBookPageLimit) return std::unexpected(fmt::format(kBookPageLimitText, kBookPageLimit));
  auto id = take_page_id(book);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::size_t before = book.active_page;
  const std::size_t at = std::min(after + 1, book.pages.size());
  BookPageState page;
  page.id = *id;
  // Named by position, so a page put at index 2 is "Page 3" even when another page already has
  // that title.
  page.title = fmt::format("Page {}", at + 1);
  page.parked = std::make_unique<LoadedDocument>(make_blank_page_doc(store, book.format));
  insert_page(book, at, std::move(page));
  // Records the new page as the current one after the edit, while active_page still follows the
  // page it was on. Adding after page 0 with page 0 active gives at = 1 and leaves active_page at
  // 0; undo followed by redo then makes it 1.
  push_step(book, step_of(BookPageStep::Kind::Inserted, at, 0, before, at));
  return at;
}

// The half that reads the document. It takes what the copy needs from the Book, including the
// original's id and index, so make_page_copy does not touch the Book at all. The page limit is
// tested again at the insert, because the list may have grown by then.
std::expected<PageCopyCapture, std::string> capture_page_copy(const BookState& book, const std::shared_ptr<TileStore>& store,
                                                              std::size_t index, const LoadedDocument* live,
                                                              const std::vector<SavedTlSegment>* timelapse) {
  if (book.pages.size() >= kBookPageLimit) return std::unexpected(fmt::format(kBookPageLimitText, kBookPageLimit));
  const LoadedDocument* source = page_document(book, index, live);
  if (!source) return std::unexpected(std::string("page not resident"));
  const BookPageState& original = book.pages[index];
  PageCopyCapture capture;
  capture.entry = {original.id, index, fmt::format("{} copy", original.title), original.page_setup, original.mode_id};
  capture.format = book.format;
  // With its undo steps when the copy still fits in one page, else without them.
  capture.has_history = holds_history(*source);
  // The order matters: make_page_copy takes the first model that fits. A page without undo steps
  // yields just the second one.
  for (const bool with_history : {true, false}) {
    if (with_history && !capture.has_history) continue;
    auto model = capture_page_model(*source, store, PageEncoding{with_history, timelapse});
    if (!model) return std::unexpected(std::move(model.error().text));
    capture.models.push_back(std::move(*model));
  }
  return capture;
}

// Encodes the captured models in turn until one fits into a page, then decodes those bytes into a
// document. The Book stays unchanged until insert_page_copy takes the result.
std::expected<PageCopy, std::string> make_page_copy(PageCopyCapture capture, const std::shared_ptr<TileStore>& store,
                                                    std::optional<std::vector<SavedTlSegment>> recording,
                                                    const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop && stop->load(); };
  std::optional<std::vector<std::uint8_t>> bytes;
  bool left_out = false;
  for (std::size_t i = 0; i < capture.models.size() && !bytes; ++i) {
    if (stopped()) return std::unexpected(std::string(kPageCopyStopped));
    DocFile& model = capture.models[i];
    // Each model may need the recording, so it is copied for all but the last and moved into that
    // one. With two models the first gets a copy and the second the original.
    if (recording) model.timelapse_segments = i + 1 < capture.models.size() ? *recording : std::move(*recording);
    auto encoded = encode_page_model(std::move(model));
    if (!encoded && encoded.error().unreadable) return std::unexpected(std::move(encoded.error().text));
    if (encoded && encoded->size() <= kBookPageDocumentBytes) {
      bytes = std::move(*encoded);
      // The first model carries the undo steps when the page has any, so success at a later index
      // means they were dropped.
      left_out = capture.has_history && i > 0;
    }
  }
  // Lets go of the captured records before the decoding builds a second set of page data.
  capture.models = {};
  if (!bytes)
    return std::unexpected(fmt::format("This page is too large to duplicate: it needs more than the {} MiB one page "
                                       "of a Book can hold, even with undo history left out.",
                                       kBookPageDocumentBytes >> 20));
  if (stopped()) return std::unexpected(std::string(kPageCopyStopped));
  // The copy passes through the same encoder and loader as a saved page, including the canvas
  // test.
  auto doc = decode_page_document(store, *bytes, capture.entry.source_index, capture.format);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return PageCopy{std::move(capture.entry), std::move(*doc), left_out};
}

std::expected<DuplicatedPage, std::string> insert_page_copy(BookState& book, PageCopy copy) {
  if (book.pages.size() >= kBookPageLimit) return std::unexpected(fmt::format(kBookPageLimitText, kBookPageLimit));
  auto id = take_page_id(book);
  if (!id) return std::unexpected(std::move(id.error()));
  // Pages may have moved since the capture, so the original is looked up by id: if it now sits at
  // 4, the copy goes to 5. If it has been removed, the copy takes the index the original had, kept
  // inside the list.
  const auto original = std::ranges::find(book.pages, copy.entry.source_id, &BookPageState::id);
  const std::size_t at = original != book.pages.end() ? static_cast<std::size_t>(original - book.pages.begin()) + 1
                                                      : std::min(copy.entry.source_index, book.pages.size());
  BookPageState page;
  // The copy gets a new id, because the original's may still be in use and ids must not repeat.
  page.id = *id;
  page.title = std::move(copy.entry.title);
  page.page_setup = std::move(copy.entry.page_setup);
  page.mode_id = std::move(copy.entry.mode_id);
  page.parked = std::make_unique<LoadedDocument>(std::move(copy.doc));
  const std::size_t before = book.active_page;
  insert_page(book, at, std::move(page));
  // insert_page has already shifted active_page where needed, so the page that was current stays
  // current, and redo keeps it so as well.
  push_step(book, step_of(BookPageStep::Kind::Inserted, at, 0, before, book.active_page));
  return DuplicatedPage{at, copy.history_left_out};
}

// The three stages run back to back on the calling thread, with no way to stop them.
std::expected<DuplicatedPage, std::string> duplicate_page(BookState& book, const std::shared_ptr<TileStore>& store,
                                                          std::size_t index, const LoadedDocument* live,
                                                          const std::vector<SavedTlSegment>* timelapse) {
  auto capture = capture_page_copy(book, store, index, live, timelapse);
  if (!capture) return std::unexpected(std::move(capture.error()));
  auto copy = make_page_copy(std::move(*capture), store);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return insert_page_copy(book, std::move(*copy));
}

// `to` is the final index of the page. The current page is found again by its id, since it may be
// the page that moved or one that the move pushed along. active_page must be a valid index on
// entry.
bool move_page(BookState& book, std::size_t from, std::size_t to) {
  if (from == to || from >= book.pages.size() || to >= book.pages.size()) return false;
  const std::size_t before = book.active_page;
  const std::uint64_t live_id = book.pages[before].id;
  move_in_list(book, from, to);
  const auto live = std::ranges::find(book.pages, live_id, &BookPageState::id);
  book.active_page = live == book.pages.end() ? 0 : static_cast<std::size_t>(live - book.pages.begin());
  push_step(book, step_of(BookPageStep::Kind::Moved, from, to, before, book.active_page));
  return true;
}

bool swap_pages(BookState& book, std::size_t a, std::size_t b) {
  if (a == b || a >= book.pages.size() || b >= book.pages.size()) return false;
  const std::size_t before = book.active_page;
  std::swap(book.pages[a], book.pages[b]);
  // Only the two swapped indexes change, so active_page needs care only when it is one of them.
  if (before == a) book.active_page = b;
  else if (before == b) book.active_page = a;
  push_step(book, step_of(BookPageStep::Kind::Swapped, a, b, before, book.active_page));
  return true;
}

std::optional<std::uint64_t> remove_page(BookState& book, std::size_t index, std::optional<std::size_t> current_before) {
  if (index >= book.pages.size() || book.pages.size() < 2) return std::nullopt;
  // A caller that has already switched away from the page can pass the index that was current
  // before, so that undo returns there.
  const std::size_t before = current_before.value_or(book.active_page);
  // The live page hands over to the next page, or the previous one at the end.
  if (index == book.active_page) book.active_page = index + 1 < book.pages.size() ? index + 1 : index - 1;
  auto taken = std::make_shared<BookPageState>(take_page(book, index));
  // Pages behind the removed one move down by one. Removing live page 1 of indexes 0 to 3 first
  // sets active_page to 2 and then to 1, the same page; removing live page 3 sets it to 2 and
  // leaves it.
  if (book.active_page > index) --book.active_page;
  // Read before `taken` is moved into the step, which then owns the page until undo returns it or
  // the step is discarded.
  const std::uint64_t id = taken->id;
  push_step(book, step_of(BookPageStep::Kind::Removed, index, 0, before, book.active_page, std::move(taken)));
  return id;
}

// Lists what to try, from the most complete to the smallest. With undo steps and recordings a
// recovery copy gives (undo, 1), (no undo, 1), (no undo, 2), where 2 leaves recordings out; an
// ordinary save gives (undo, 0), (no undo, 0). Without undo steps the first entry falls away, but
// the list is never empty.
std::vector<BookSnapshotAttempt> book_snapshot_attempts(BookSnapshotPurpose purpose, bool has_undo, bool has_timelapse) {
  std::vector<std::uint8_t> handlings;
  if (purpose == BookSnapshotPurpose::Recovery) handlings = has_timelapse ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{1};
  else handlings = {0};
  std::vector<BookSnapshotAttempt> attempts;
  if (has_undo) attempts.push_back({true, handlings.front()});
  for (const std::uint8_t h : handlings) attempts.push_back({false, h});
  return attempts;
}

std::expected<BookSnapshotCapture, std::string> capture_book_snapshot(const BookState& book,
                                                                     const std::shared_ptr<TileStore>& store,
                                                                     const LoadedDocument* live,
                                                                     BookSnapshotPurpose purpose,
                                                                     const std::optional<std::string>& live_mode_id,
                                                                     const BookSnapshotExtras& extras) {
  // The presence of the counter is what marks a GPU recovery copy. The flag also goes into each
  // page's encoding as `abandoned`.
  const bool gpu_copy = extras.omitted_recordings != nullptr;
  // After a GPU fault the tiles are read from their CPU copies, which only an abandoned store
  // hands out; a store that merely faulted could still hold newer pixels on the GPU.
  if (gpu_copy && !extras.store_abandoned)
    return std::unexpected(std::string("GPU recovery snapshots require deliberate device abandonment"));
  BookSnapshotCapture capture;
  capture.purpose = purpose;
  capture.gpu_copy = gpu_copy;
  BookFile& file = capture.header;
  file.page_width = book.format.page_width;
  file.page_height = book.format.page_height;
  file.dpi = book.format.dpi;
  file.page_color = book.format.paper_color;
  file.layout = static_cast<std::uint32_t>(book.binding);
  file.right_to_left = book.right_to_left;
  file.flag = book.option_flag;
  file.default_setup = book.page_setup;
  file.current_page = static_cast<std::uint32_t>(book.active_page);
  file.next_page_id = book.next_page_id;
  bool any_timelapse = false;
  // This first pass tests each page for a document and a matching canvas before a model is built,
  // and it finds out which attempts are needed.
  for (std::size_t i = 0; i < book.pages.size(); ++i) {
    const LoadedDocument* doc = page_document(book, i, live);
    if (!doc) return std::unexpected(std::string("page not resident"));
    if (!canvas_matches(doc->width, doc->height, doc->dpi, book.format))
      return std::unexpected(canvas_mismatch(i, doc->width, doc->height, doc->dpi, book.format));
    const BookPageState& page = book.pages[i];
    BookSnapshotCapture::Page captured;
    captured.records = !doc->timelapse_segments.empty() || (extras.timelapse && extras.timelapse->records(i));
    captured.entry.id = page.id;
    captured.entry.title = page.title;
    captured.entry.setup = page.page_setup;
    // For the live page the mode passed in takes precedence over the one stored with the page.
    captured.entry.mode_id = i == book.active_page && live && live_mode_id ? *live_mode_id : page.mode_id;
    capture.any_history = capture.any_history || holds_history(*doc);
    any_timelapse = any_timelapse || captured.records;
    capture.pages.push_back(std::move(captured));
  }
  // Every attempt is captured now, as the pages are: a smaller one is encoded only when the
  // one before it does not fit, by then maybe far from the main thread. A recording is read
  // once for each way it is taken.
  std::vector<std::optional<PageRecording>> read_as[2];
  // One list for handling 0 and one for handling 1. Handling 2 reads no recording and so never
  // indexes this array.
  for (auto& pages : read_as) pages.resize(book.pages.size());
  for (const BookSnapshotAttempt& how : book_snapshot_attempts(purpose, capture.any_history, any_timelapse)) {
    BookSnapshotCapture::Attempt attempt;
    attempt.how = how;
    for (std::size_t i = 0; i < book.pages.size(); ++i) {
      const LoadedDocument& doc = *page_document(book, i, live);
      const PageRecording* recording = nullptr;
      PageRecording none;
      if (how.timelapse == 2) {
        // An empty list of segments is set on purpose: it replaces the document's own recording,
        // whereas no list at all would keep it.
        none.segments.emplace();
        if (capture.pages[i].records) ++attempt.omitted_pages;
        recording = &none;
      } else if (extras.timelapse && extras.timelapse->records(i)) {
        auto& read = read_as[how.timelapse][i];
        // The attempts with and without undo steps share one read when they handle recordings the
        // same way.
        if (!read) read = extras.timelapse->read(i, how.timelapse);
        recording = &*read;
        // Counts a page when part of its recording was left out or none of it could be taken.
        if (gpu_copy && (!read->left_out.empty() || !read->segments || read->segments->empty())) ++attempt.omitted_pages;
      }
      // Points into read_as or at `none`, both of which outlive the call below. A null pointer
      // keeps the segments the document itself holds.
      PageEncoding encoding{how.keep_undo, recording && recording->segments ? &*recording->segments : nullptr, gpu_copy};
      auto model = capture_page_model(doc, store, encoding);
      // Pixels that cannot be read fail the save as they are; no smaller attempt reads them.
      if (!model) return std::unexpected(std::move(model.error().text));
      attempt.models.push_back(std::move(*model));
      // Gets an entry for each page, even an empty one, because the encoder looks it up by page
      // index. GPU copies report a count instead of these lines.
      attempt.left_out.push_back(recording && !gpu_copy ? recording->left_out : std::vector<std::string>{});
    }
    capture.attempts.push_back(std::move(attempt));
  }
  return capture;
}

// Returns the first attempt that fits. It takes the capture by value and uses up its models as it
// goes; a stop is looked at before each page.
std::expected<BookSnapshot, std::string> encode_book_snapshot(BookSnapshotCapture capture,
                                                              const BookSnapshotProgress& progress,
                                                              std::uint64_t* omitted_recordings) {
  BookSnapshot snapshot;
  BookFile& file = snapshot.file;
  // Moved once for all attempts, as they differ only in the pages.
  file = std::move(capture.header);
  // A page or Book that is too large with its undo steps is built again without them, and a
  // recovery copy then without the recordings. Nothing of a failed attempt is kept.
  std::string too_large;
  for (BookSnapshotCapture::Attempt& attempt : capture.attempts) {
    file.pages.clear();
    too_large.clear();
    PageWarnings warnings;
    std::uint64_t total = 0, largest = 0;
    // Each attempt counts from 0 again, so the number shown may fall back.
    if (progress.pages_done) *progress.pages_done = 0;
    for (std::size_t i = 0; i < capture.pages.size() && too_large.empty(); ++i) {
      if (progress.stop && progress.stop->load()) return std::unexpected(std::string(kBookSnapshotStopped));
      const BookSnapshotCapture::Page& page = capture.pages[i];
      collect_page_warnings(warnings, i, page.entry.title, attempt.left_out[i]);
      // The model is moved in, so a page's records need not be kept once it has been encoded.
      auto bytes = encode_page_model(std::move(attempt.models[i]));
      if (!bytes && bytes.error().unreadable) return std::unexpected(std::move(bytes.error().text));
      // An encoder failure that is not marked unreadable is treated as a page that is too large,
      // and the next attempt gets its turn.
      if (!bytes || bytes->size() > kBookPageDocumentBytes) {
        too_large = fmt::format("page {} needs more than the {} MiB one page of a Book can hold", i + 1,
                                kBookPageDocumentBytes >> 20);
        break;
      }
      total += bytes->size();
      if (total > kBookEmbeddedDataLimit) {
        too_large = fmt::format("its pages need more than the {} MiB a Book can hold", kBookEmbeddedDataLimit >> 20);
        break;
      }
      // `largest` starts at 0 in each attempt, so the first page encoded replaces the index left
      // by an earlier attempt.
      if (bytes->size() >= largest) {  // the later one among equals
        largest = bytes->size();
        snapshot.largest_page = i;
      }
      BookPage entry = page.entry;
      entry.document = std::move(*bytes);
      file.pages.push_back(std::move(entry));
      if (progress.pages_done) ++*progress.pages_done;
    }
    if (!too_large.empty()) continue;
    const bool kept_undo = attempt.how.keep_undo;
    snapshot.history_left_out = capture.any_history && !kept_undo;
    // The shares are set only when the file holds no undo steps. If they are still in it, leaving
    // them out could make room, so the sizes do not yet show how full the Book is.
    if (!kept_undo || !capture.any_history) {
      snapshot.page_share = double(largest) / double(kBookPageDocumentBytes);
      snapshot.total_share = double(total) / double(kBookEmbeddedDataLimit);
    }
    snapshot.notices = page_warning_lines(warnings);
    // Added only for the attempt that is returned, so failed ones do not inflate the count.
    if (capture.gpu_copy && omitted_recordings) *omitted_recordings += attempt.omitted_pages;
    return snapshot;
  }
  if (capture.purpose == BookSnapshotPurpose::Recovery)
    return std::unexpected(fmt::format(
        "The Book is too large for a recovery backup: {}, even with undo history and timelapse recordings left out.",
        too_large));
  // Carries the reason from the last attempt, which is the smallest one.
  return std::unexpected(fmt::format("This Book is too large to save: {}", too_large));
}

// Reads the lines of the first attempt, so it can be called before anything is encoded; without an
// attempt there is none to read, hence the early return.
std::vector<std::string> book_snapshot_notices(const BookSnapshotCapture& capture) {
  if (capture.attempts.empty()) return {};
  PageWarnings warnings;
  for (std::size_t i = 0; i < capture.pages.size(); ++i)
    collect_page_warnings(warnings, i, capture.pages[i].entry.title, capture.attempts.front().left_out[i]);
  return page_warning_lines(warnings);
}

std::expected<BookSnapshot, std::string> build_book_snapshot(const BookState& book,
                                                             const std::shared_ptr<TileStore>& store,
                                                             const LoadedDocument* live, BookSnapshotPurpose purpose,
                                                             const std::optional<std::string>& live_mode_id,
                                                             const BookSnapshotExtras& extras) {
  const std::shared_ptr<TileStore> held_store = store;  // kept alive while pixels are read
  auto capture = capture_book_snapshot(book, store, live, purpose, live_mode_id, extras);
  if (!capture) return std::unexpected(std::move(capture.error()));
  // An empty progress means that this run cannot be stopped and reports no page count.
  return encode_book_snapshot(std::move(*capture), {}, extras.omitted_recordings);
}

std::optional<BookNotice> book_size_report(const BookSnapshot& s, const std::string& name) {
  const std::string undo_text =
      "Each page's undo steps were left out of the file so the Book fits. All artwork is saved, and Undo keeps "
      "working until you close the Book.";
  const auto percent = [](double share) {
    // Rounds down, so a share of 0.999 shows as 99% and not as full. The clamp keeps the value
    // within what the conversion can hold.
    return static_cast<std::uint64_t>(std::clamp(std::floor(share * 100.0), 0.0, 4294967295.0));
  };
  std::optional<BookNotice> report;
  if (s.page_share && s.total_share) {
    // Warns about the tighter of the two limits from 80% on: 0.9 for a page and 0.85 in total
    // names the page, the reverse names the Book, and equal shares name the Book. With both shares
    // unset neither warning is made.
    if (*s.page_share >= 0.8 && *s.page_share > *s.total_share)
      report = BookNotice{fmt::format("Page {} of {} is {}% of the largest page a Book can save", s.largest_page + 1, name,
                                      percent(*s.page_share)),
                          fmt::format("One page of a Book can hold at most {} MiB. When a page is full, Quoril cannot "
                                      "save the Book.",
                                      kBookPageDocumentBytes >> 20)};
    else if (*s.total_share >= 0.8)
      report = BookNotice{fmt::format("{} is {}% of the largest Book Quoril can save", name, percent(*s.total_share)),
                          fmt::format("The pages of a Book can hold at most {} MiB together. When the Book is full, "
                                      "Quoril cannot save it.",
                                      kBookEmbeddedDataLimit >> 20)};
  }
  if (report) {
    const std::string advice =
        "To make room, export a page's timelapse and then discard it in the Timelapse panel, merge or delete layers, "
        "or start a new Book for the next chapter.";
    // One notice covers both matters when the Book is nearly full and its undo steps were dropped
    // as well.
    report->body = s.history_left_out ? fmt::format("{} {}\n\n{}", report->body, advice, undo_text)
                                      : fmt::format("{} {}", report->body, advice);
    return report;
  }
  // Reached when the Book has room to spare once its undo steps are out.
  if (s.history_left_out) return BookNotice{fmt::format("Saved {} without undo history", name), undo_text};
  return std::nullopt;
}

// Takes the file apart as it goes. A Book with some unreadable pages still opens, with blank pages
// in their places; it is refused only when there are no pages, none can be read or the ids are
// used up.
std::expected<OpenedBook, BookNotice> open_book_from_file(BookFile&& file, const std::shared_ptr<TileStore>& store,
                                                          const std::optional<std::filesystem::path>& path,
                                                          const BookOrigin& origin) {
  const auto refuse = [](std::string body) { return std::unexpected(BookNotice{"Could not open book", std::move(body)}); };
  if (file.pages.empty()) return refuse("the book has no pages");
  OpenedBook opened;
  BookState& book = opened.book;
  book.format = {file.page_color, file.page_width, file.page_height, file.dpi};
  PageWarnings warnings;
  std::uint64_t largest_id = 0;
  for (std::size_t j = 0; j < file.pages.size(); ++j) {
    BookPage& stored = file.pages[j];
    BookPageState page;
    page.id = stored.id;
    page.title = stored.title;
    page.page_setup = stored.setup;
    // Any stored mode other than "vector" opens as "illustration".
    page.mode_id = stored.mode_id == "vector" ? "vector" : "illustration";
    largest_id = std::max(largest_id, stored.id);
    auto doc = decode_page_document(store, stored.document, j, book.format);
    // Frees each page's bytes once they are decoded, so the stored and decoded forms of the whole
    // Book are not held together.
    stored.document = {};
    if (!doc) {
      // The page keeps its id, title, setup and place in the list, so the indexes of the others
      // and current_page still fit.
      opened.damaged.push_back({j, stored.title, std::move(doc.error())});
      page.mode_id = "illustration";
      page.parked = std::make_unique<LoadedDocument>(make_blank_page_doc(store, book.format));
    } else {
      collect_page_warnings(warnings, j, stored.title, doc->warnings);
      page.parked = std::make_unique<LoadedDocument>(std::move(*doc));
    }
    book.pages.push_back(std::move(page));
  }
  if (opened.damaged.size() == file.pages.size())
    return refuse(fmt::format("No page of this Book could be read.\n\n{}", damaged_page_error_list(opened.damaged)));
  // Adding 1 to this id below would wrap round to 0. This function does not validate the file
  // itself, so it tests the case here.
  if (largest_id == ~std::uint64_t{0}) return refuse("the book page id space is exhausted");
  const bool damaged = !opened.damaged.empty();
  // After damage the Book forgets its file and counts as modified, so the file with the unread
  // pages is no longer its save path.
  book.path = damaged ? std::nullopt : path;
  book.binding = file.layout == 1 ? BookBinding::RightBound : BookBinding::LeftBound;
  book.right_to_left = file.right_to_left;
  book.option_flag = file.flag;
  book.page_setup = file.default_setup;
  // A stored index past the end falls on the last page: 9 in a Book of three pages becomes 2.
  book.active_page = std::min<std::size_t>(file.current_page, book.pages.size() - 1);
  // Keeps new ids clear of the stored ones even when the counter lags behind: a stored 5 with a
  // largest id of 7 gives 8.
  book.next_page_id = std::max(file.next_page_id, largest_id + 1);
  book.modified = damaged;
  const std::vector<std::string> lines = page_warning_lines(warnings);
  if (damaged) {
    // The damage report takes the warning lines in as well, so a single notice is shown.
    opened.report = book_damage_report(opened.damaged, origin, lines);
  } else if (!lines.empty()) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
    opened.report = BookNotice{
        "Book opened with warnings",
        fmt::format("The Book opened, but some page content could not be restored completely.\n\n{}\n\nCheck a backup "
                    "or an earlier copy before saving over the original Book.",
                    joined)};
  }
  return opened;
}

}  // namespace quoril
