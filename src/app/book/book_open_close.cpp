// New, open and close: a Book created, read on a worker and installed, and the open Book left
// (asking first when unsaved) for another, a new one or the quit.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include "app/animation/timelapse_host.h"
#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "app/documents/home_thumbnails.h"
#include "app/documents/recovery.h"
#include "app/workspace_state.h"
#include "diagnostics/recovery_files.h"
#include "settings/settings.h"
#include "tiles/tile_store.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

void forget_recent_book(AppCore& app, const fs::path& path) {
  std::erase_if(app.settings.recent_books, [&](const fs::path& p) { return paths_equal(p, path); });
  save_settings_or_notify(app);
}

// Makes the Book the open one: the live standalone document waits in its tab.
bool install_book(App& app, BookHostState& h, BookState book) {
  if (!suspend_live_document(app)) return false;
  app.live.reset();
  forget_book_timelapse(app);
  h.page_switch.reset();
  h.book = std::move(book);
  h.disk_stamp.reset();
  h.thumbnails.clear();
  h.page_shells.clear();
  ++h.thumbnail_generation;
  h.backup_current = false;
  app.book_open = true;
  install_active_page(app, h);
  // Its first frame composites only a few tiles, so a large page shows with its progress at once.
  begin_canvas_preparation(app);
  show_page_manager(app, h, true);
  return true;
}

void close_book_now(App& app, BookHostState& h) {
  if (!h.book) return;
  // The Panel tool is offered only in Books: the mode's own first tool takes over.
  if (app.canvas_asks.app_tool_settings(app).active == tool::kPanel)
    run_app_action(app, make_action<ActionTag::SelectTool>(static_cast<std::uint8_t>(
                            app_document_mode(app) == DocumentMode::Vector ? tool::kGraphicSelect : tool::kBrush)));
  h.export_run.reset();
  h.save_run.reset();  // a save still writing is waited for: the Book counts it as made
  h.copy_run.reset();  // a copy not landed goes with the Book
  h.page_switch.reset();
  close_export_options(h);
  if (app.live) finish_pending_edits(app);
  app.live.reset();
  forget_book_timelapse(app);  // each page stored its own copy at the last save
  const bool keep_snapshot = h.book->keep_recovery_snapshot;
  h.book.reset();
  h.disk_stamp.reset();
  h.thumbnails.clear();
  h.page_shells.clear();
  ++h.thumbnail_generation;
  app.book_open = false;
  h.page_manager = false;
  if (app.recovery && !keep_snapshot)
    (void)discard_backup_for_closed_target(app.recovery->backup, {SnapshotTarget::Book, 0});
  if (!app.tabs.empty()) {
    app.home_visible = false;
    activate_document_tab(app, std::min(app.active_tab, app.tabs.size() - 1));
  } else {
    show_home_screen(app);
  }
  request_app_redraw(app);
}

// What an open's worker read: the Book turned into pages, or the notice of why not.
struct BookRead {
  std::expected<OpenedBook, BookNotice> opened;
  bool file_unreadable = false;  // the file itself: the notice's title is the open's own
};

// On the worker: the file read, checked and decoded into pages in the tile store.
BookRead read_book_opening(const fs::path& path, const std::shared_ptr<TileStore>& store) {
  const auto refuse = [](std::string body) { return BookRead{std::unexpected(BookNotice{{}, std::move(body)}), true}; };
  auto bytes = read_book_file_bytes(path);
  if (!bytes) return refuse(std::move(bytes.error()));
  auto file = decode_book_file(*bytes);
  bytes = {};  // the file's bytes go before the pages are decoded
  if (!file) return refuse(std::move(file.error()));
  return BookRead{open_book_from_file(std::move(*file), store, path,
                                      BookOrigin{false, path.has_filename() ? path.filename().string() : path.string()})};
}

void install_opened(App& app, BookHostState& h, OpenedBook opened, std::optional<FileStamp> stamp) {
  apply_opened(app, h, std::move(opened));
  if (h.book && h.book->path) h.disk_stamp = stamp;
}

// In a window, the live page's composite texture is made by a worker while the window draws
// the line, and the Book goes in once it is ready (Cancel drops it); else at once.
void install_opened_when_ready(App& app, OpenedBook opened, std::optional<FileStamp> stamp) {
  if (!(app.gpu && app.main_window)) return install_opened(app, book_host_of(app), std::move(opened), stamp);
  auto held = std::make_shared<OpenedBook>(std::move(opened));
  const BookPageFormat& format = held->book.format;
  App* a = &app;
  create_after_progress_frame(app, format.page_width, format.page_height,
                              [a, held, stamp] { install_opened(*a, book_host_of(*a), std::move(*held), stamp); });
}

// On the main thread once the worker read the Book: asked again what may have changed since
// the command (the same Book opened by another way, a document gone into Animation), then
// opened, or held while the open Book is left for it. A refusal is shown and the path leaves
// the recent Books.
void land_book_read(App& app, const fs::path& path, BookRead read, std::optional<FileStamp> stamp) {
  BookHostState& h = book_host_of(app);
  if (h.book && h.book->path && canonical_paths_equal(*h.book->path, path)) return show_page_manager(app, h, true);
  if (!read.opened) {
    forget_recent_book(app, path);
    const BookNotice& why = read.opened.error();
    return show_notice(app, read.file_unreadable ? std::string(tr("notice.book.open_failed")) : tr_error_text(why.title),
                       read.file_unreadable ? why.body : tr_error_text(why.body));
  }
  if (app.live && !h.book && app_document_mode(app) == DocumentMode::Animation)
    return show_notice(app, std::string(tr("notice.book.animation_recent.title")), std::string(tr("notice.book.animation_recent.text")));
  if (!h.book) return install_opened_when_ready(app, std::move(*read.opened), stamp);
  h.pending_open = path;
  h.pending_opened = std::move(*read.opened);
  h.pending_stamp = stamp;
  leave_book(app, h, BookFollowUp{BookFollowUp::OpenOtherBook{path}});
}

}  // namespace

// The Book at the front of the recent Books and of Home's recent list. After a save the Book
// is safe on disk, so a preferences file that cannot be written then says nothing.
void note_book_opened(App& app, const BookState& book, bool quiet) {
  if (!book.path) return;
  note_recent_book(app.settings, *book.path);
  note_home_recent(app.settings, *book.path, HomeRecentKind::Book,
                   CanvasSize{book.format.page_width, book.format.page_height}, std::nullopt);
  if (quiet) (void)app.asks.capture_settings_from_app(app);
  else save_settings_or_notify(app);
}

void create_book(App& app, BookHostState& h, const NewBookSettings& settings) {
  if (auto valid = validate_book_page_setup(settings); !valid) {
    show_notice(app, std::string(tr("notice.book.create_failed")), tr_error_text(valid.error()));
    return;
  }
  // Every route leaves the open Book first; installing over it would drop its pages unsaved.
  if (h.book)
    return show_notice(app, std::string(tr("notice.book.create_failed")), std::string(tr("notice.book.resolve_before_create")));
  install_book(app, h, new_book_state(settings, app.store));
}

// Home's card for the Book shows its cover, the first page, whichever page is live.
void picture_the_cover(DocumentsPart& app, const BookHostState& h, const fs::path& path) {
  if (!h.book || h.book->pages.empty()) return;
  if (h.book->active_page == 0) return composite_home_picture_on_worker(app, path);
  if (const auto& cover = h.book->pages.front().parked) composite_home_picture_on_worker(app, path, *cover);
}

void apply_opened(App& app, BookHostState& h, OpenedBook opened) {
  if (h.book)
    return show_notice(app, std::string(tr("notice.book.open_failed")), std::string(tr("notice.book.resolve_before_open")));
  const bool damaged = !opened.damaged.empty();
  BookState book = std::move(opened.book);
  const BookState* installed = nullptr;
  if (install_book(app, h, std::move(book))) installed = &*h.book;
  if (!installed) return;
  if (!damaged && installed->path) {
    note_book_opened(app, *installed);
    picture_the_cover(app, h, *installed->path);
  }
  if (opened.report) show_notice(app, opened.report->title, opened.report->body);
}

// What happens once the open Book was saved or its changes dropped.
void continue_after_leaving(App& app, BookHostState& h, const BookFollowUp& follow_up) {
  const auto* other = std::get_if<BookFollowUp::OpenOtherBook>(&follow_up.what);
  // The Book to open must still be the one read for this leave; else the open Book stays.
  if (other && (!h.pending_opened || !h.pending_open || !paths_equal(*h.pending_open, other->path))) {
    drop_pending_open(h);
    return show_notice(app, std::string(tr("notice.book.open_failed")), std::string(tr("notice.book.replacement_gone")));
  }
  std::optional<OpenedBook> opened = std::exchange(h.pending_opened, std::nullopt);
  std::optional<FileStamp> stamp = std::exchange(h.pending_stamp, std::nullopt);
  drop_pending_open(h);
  close_book_now(app, h);
  if (std::holds_alternative<BookFollowUp::ReplaceWithNewBook>(follow_up.what) && h.pending_new_book) {
    const NewBookSettings settings = *h.pending_new_book;
    h.pending_new_book.reset();
    create_book(app, h, settings);
  } else if (other) {
    install_opened_when_ready(app, std::move(*opened), stamp);
  } else if (std::holds_alternative<BookFollowUp::Quit>(follow_up.what)) {
    app.commands.push_back(AppCommand{AppCommand::Kind::Quit});
  }
}

// Leaves the open Book for `follow_up`, asking first when it has unsaved changes.
void leave_book(App& app, BookHostState& h, BookFollowUp follow_up) {
  if (h.export_run)
    return show_notice(app, std::string(tr("notice.book.export_running.title")), std::string(tr("notice.book.export_running.leave")));
  if (h.save_run) {
    drop_pending_open(h);
    return show_notice(app, std::string(tr("book.save.title")), std::string(tr("notice.book.save_running")));
  }
  if (!h.book) return continue_after_leaving(app, h, follow_up);
  // A second request while the prompt asks, a GPU fault or edits that cannot be finished leave
  // the Book as it is; the fault and the edits have their own reports.
  if (book_prompt_shown(app) || (app.store && tile_store_fault(*app.store))) return;
  // Closing would throw the live page's open segment away with the Book.
  if (refuse_while_timelapse_records(app)) {
    drop_pending_open(h);
    if (std::holds_alternative<BookFollowUp::Quit>(follow_up.what)) cancel_quit(app);
    return;
  }
  if (!finish_pending_edits(app)) return;
  settle_page_copy(app, h);  // a copy asked for is a change the prompt asks about
  settle_page_list_landing(app, h);  // and so is a page list edit asked for
  close_export_options(h);
  if (!book_unsaved(app)) return continue_after_leaving(app, h, follow_up);
  set_book_prompt(app, BookPrompt{book_display_name(*h.book), std::move(follow_up)});
}

bool book_holds_quit(App& app) {
  BookHostState& h = book_host_of(app);
  // A save under way is waited for: the quit follows it once the file is written, and a
  // failed or cancelled save keeps the window open with its notice.
  if (h.save_run) {
    drop_pending_open(h);
    h.save_run->follow_up = BookFollowUp{BookFollowUp::Quit{}};
    return true;
  }
  if (h.export_run) {
    show_notice(app, std::string(tr("notice.book.export_running.title")), std::string(tr("notice.book.export_running.leave")));
    return true;
  }
  settle_page_copy(app, h);  // a copy asked for is a change the prompt asks about
  settle_page_list_landing(app, h);
  if (!book_unsaved(app)) return false;
  leave_book(app, h, BookFollowUp{BookFollowUp::Quit{}});
  return true;
}

void open_book_file(App& app, const fs::path& path) {
  BookHostState& h = book_host_of(app);
  if (h.book && h.book->path && canonical_paths_equal(*h.book->path, path)) {
    show_page_manager(app, h, true);
    return;
  }
  if (app.live && !h.book && app_document_mode(app) == DocumentMode::Animation)
    return show_notice(app, std::string(tr("notice.book.animation_recent.title")), std::string(tr("notice.book.animation_recent.text")));
  // The file as it was before the read: a change made while it was read counts as someone
  // else's save.
  std::optional<FileStamp> stamp = file_stamp(path);
  // Read and decoded on a worker, shown in the status line with Cancel like any open.
  open_file_on_worker(
      app, path,
      [path, stamp](const std::shared_ptr<TileStore>& store) -> FileLanding {
        auto read = std::make_shared<BookRead>(read_book_opening(path, store));
        return [path, stamp, read](App& app) { land_book_read(app, path, std::move(*read), stamp); };
      },
      OpeningLanding::Book);
}

}  // namespace quoril
