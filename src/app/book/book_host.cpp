// The open Book's state beside the App, its queries of unsaved work, and the Book's action
// handler: every Book action routed to the piece that does it.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "edit/undo_history.h"
#include "ui/book/book_screen.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/page_setup_dialog.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExportRunningKey = "notice.book.export_running.another";

bool page_unsaved(const LoadedDocument& doc) {
  return doc.undo_history && has_unsaved_changes(*doc.undo_history);
}

// A Book neither opens nor is created over a live document in Animation mode, a Book page
// in Animation as much as a standalone document.
bool refused_in_animation(DocumentsPart& app, bool creating) {
  if (!app.live || app_document_mode(app) != DocumentMode::Animation) return false;
  show_notice(app, std::string(tr("notice.book.title")),
              std::string(tr(creating ? "notice.book.animation_create" : "notice.book.animation_open")));
  return true;
}

}  // namespace

std::shared_ptr<BookHostState> make_book_host_state() { return std::make_shared<BookHostState>(); }

// Every change of the page list closes the export options: their counts no longer hold.
void close_export_options(BookHostState& h) {
  h.export_choice.reset();
  h.export_ticket = 0;
}

void drop_pending_open(BookHostState& h) {
  h.pending_open.reset();
  h.pending_opened.reset();
  h.pending_stamp.reset();
}

BookHostState& book_host_of(BookPart& app) {
  if (!app.book_host) app.book_host = make_book_host_state();
  return *app.book_host;
}

// A parked page holds unsaved work: in its history, or changed outside it (its reference
// board) or last failed to save.
bool parked_unsaved(const BookHostState& h, const BookPageState& page) {
  if (!page.parked) return false;
  if (page_unsaved(*page.parked)) return true;
  const auto shell = h.page_shells.find(page.id);
  return shell != h.page_shells.end() && shell->second && (shell->second->side_changes || shell->second->failed_save);
}

bool book_unsaved(const BookPart& app) {
  if (!app.book_host || !app.book_host->book) return false;
  const BookHostState& h = *app.book_host;
  const BookState& b = *h.book;
  if (b.modified) return true;
  if (app.live && document_unsaved(*app.live)) return true;
  return std::any_of(b.pages.begin(), b.pages.end(), [&](const BookPageState& p) { return parked_unsaved(h, p); });
}

// The live page's mode as the Book file names it; a page stored in Animation opens in
// Illustration again.
std::string live_mode_id(AppCore& app) {
  switch (app_document_mode(app)) {
    case DocumentMode::Vector: return "vector";
    case DocumentMode::Animation: return "animation";
    default: return "illustration";
  }
}

const BookState* open_book(const BookPart& app) {
  return app.book_host && app.book_host->book ? &*app.book_host->book : nullptr;
}

// ---- routes ---------------------------------------------------------------------------------

void register_book_routes(App& app, ActionRoutes& r) {
  App* a = &app;
  const auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  const auto index_of = [](const AppAction& action) -> std::optional<std::size_t> {
    if (const auto* v = action.get<std::uint64_t>()) return static_cast<std::size_t>(*v);
    return std::nullopt;
  };
  add(ActionTag::NewBook, [a](AppAction&&) {
    if (refused_in_animation(*a, true)) return;
    BookHostState& h = book_host_of(*a);
    if (!h.new_book) h.new_book = NewBookForm{};
    request_app_redraw(*a);
  });
  add(ActionTag::CreateBook, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const NewBookSettings* settings = record ? record->get<NewBookSettings>() : nullptr;
    if (!settings || refused_in_animation(*a, true)) return;
    BookHostState& h = book_host_of(*a);
    h.new_book.reset();  // the dialog's answer, however it came
    if (!h.book) return create_book(*a, h, *settings);
    if (book_prompt_shown(*a)) return;  // the prompt answers an earlier request
    h.pending_new_book = *settings;
    leave_book(*a, h, BookFollowUp{BookFollowUp::ReplaceWithNewBook{}});
  });
  add(ActionTag::OpenBook, [a](AppAction&&) {
    if (refused_in_animation(*a, false)) return;
    (void)a->canvas_asks.commit_pending_vector_mask_drag(*a);
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.title = std::string(tr("panel.book.open_title"));
    request.filters = {FileFilter{std::string(tr("panel.book.filter")), {"quorilbook"}}};
    request.folder = a->settings.last_open_dir;
    if (const char* home = std::getenv("HOME"); !request.folder && home && *home) request.folder = fs::path(home) / "Pictures";
    request.parent = a->main_window ? sdl_window_of(a->main_window) : nullptr;
    (void)show_file_panel(*a, PendingFileDialog::Purpose::BookOpen, 0, request);
  });
  add(ActionTag::OpenRecentBook, [a](AppAction&& action) {
    if (refused_in_animation(*a, false)) return;
    if (const auto* path = action.get<fs::path>()) open_book_file(*a, *path);
  });
  add(ActionTag::RenameBookPage, [a](AppAction&& action) {
    BookHostState& h = book_host_of(*a);
    const auto* record = action.get<RecordPayload>();
    const BookPageRename* rename = record ? record->get<BookPageRename>() : nullptr;
    settle_page_list_landing(*a, h);
    if (!h.book || !rename || !rename_page(*h.book, static_cast<std::size_t>(rename->index), rename->title)) return;
    h.backup_current = false;
    close_export_options(h);
    request_app_redraw(*a);
  });
  add(ActionTag::TogglePageManager, [a](AppAction&&) {
    BookHostState& h = book_host_of(*a);
    // Hiding it is never refused; showing it over an Animation document is a no-op.
    if (!h.page_manager && a->live && app_document_mode(*a) == DocumentMode::Animation) return;
    show_page_manager(*a, h, !h.page_manager);
  });
  // A page opened by its index, from a card or by the page number.
  for (const ActionTag tag : {ActionTag::OpenBookPage, ActionTag::OpenBookPageAt})
    add(tag, [a, index_of](AppAction&& action) {
      BookHostState& h = book_host_of(*a);
      if (const auto i = index_of(action)) (void)request_page_switch(*a, h, *i, true);
    });
  add(ActionTag::AddBookPage, [a](AppAction&&) { add_book_page(*a, book_host_of(*a)); });
  for (const ActionTag tag : {ActionTag::DuplicateBookPage, ActionTag::CopyBookPage})
    add(tag, [a, index_of](AppAction&& action) {
      if (const auto i = index_of(action)) duplicate_book_page(*a, book_host_of(*a), *i);
    });
  // A page moved to another place, or two pages trading places: one page step either way.
  const auto reorder = [a](const AppAction& action, bool (*edit)(BookState&, std::size_t, std::size_t)) {
    BookHostState& h = book_host_of(*a);
    const auto* pages = action.get<payload::U64x2>();
    settle_page_list_landing(*a, h);
    if (!h.book || !pages) return;
    if (!edit(*h.book, static_cast<std::size_t>(pages->a), static_cast<std::size_t>(pages->b))) return;
    h.backup_current = false;
    close_export_options(h);
    request_app_redraw(*a);
  };
  add(ActionTag::MoveBookPage, [reorder](AppAction&& action) { reorder(action, move_page); });
  add(ActionTag::SwapBookPages, [reorder](AppAction&& action) { reorder(action, swap_pages); });
  // Removing a page asks first, as the card's button does; its answer deletes it.
  for (const ActionTag tag : {ActionTag::RequestDeletePage, ActionTag::RemoveBookPage})
    add(tag, [a, index_of](AppAction&& action) {
      if (const auto i = index_of(action)) request_remove(*a, book_host_of(*a), *i);
    });
  add(ActionTag::DeletePage, [a, index_of](AppAction&& action) {
    if (const auto i = index_of(action)) remove_book_page(*a, book_host_of(*a), *i);
  });
  add(ActionTag::OpenPageSetup, [a, index_of](AppAction&& action) {
    BookHostState& h = book_host_of(*a);
    const auto i = index_of(action);
    if (!h.book || !i || *i >= h.book->pages.size()) return;
    const BookPageState& page = h.book->pages[*i];
    const PageSetup setup = page.page_setup.value_or(h.book->page_setup);
    const float dpi = std::max(h.book->format.dpi, 1.0f);
    open_page_setup_dialog(*a, PageSetupDraft{page_display_label(*i, page.title), page.id, setup.bleed / (dpi / 25.4f),
                                              setup.safe / (dpi / 25.4f), dpi, page.page_setup.has_value()});
  });
  // A page's own margins (or the Book's again), one page step.
  const auto set_setup = [a](const AppAction& action) {
    BookHostState& h = book_host_of(*a);
    const auto* record = action.get<RecordPayload>();
    const PageSetupChange* change = record ? record->get<PageSetupChange>() : nullptr;
    settle_page_list_landing(*a, h);
    if (!h.book || !change) return;
    const auto page = std::ranges::find(h.book->pages, change->page_id, &BookPageState::id);
    std::optional<PageSetup> setup;
    if (change->own) setup = PageSetup{float(change->own->first), float(change->own->second)};
    if (page != h.book->pages.end() &&
        set_page_setup(*h.book, static_cast<std::size_t>(page - h.book->pages.begin()), setup)) {
      h.backup_current = false;
      request_app_redraw(*a);
    }
  };
  // Either answer closes the dialog, also for a page that has gone meanwhile.
  for (const ActionTag tag : {ActionTag::SetBookPageSetup, ActionTag::ApplyBookPageSetup})
    add(tag, [a, set_setup](AppAction&& action) {
      set_setup(action);
      run_app_action(*a, make_action<ActionTag::ClosePageSetup>());
    });
  // The New Book dialog answered by action: Create takes the form as the dialog checks it.
  add(ActionTag::ConfirmBookDialog, [a](AppAction&&) {
    BookHostState& h = book_host_of(*a);
    if (!h.new_book) return;
    // A form the dialog would refuse stays open with its reason shown, as Create stays greyed.
    const auto checked = checked_new_book_settings(*h.new_book);
    if (!checked) return;
    h.new_book.reset();
    run_app_action(*a, make_action<ActionTag::CreateBook>(RecordPayload::of(*checked)));
  });
  add(ActionTag::CancelBookDialog, [a](AppAction&&) {
    book_host_of(*a).new_book.reset();
    request_app_redraw(*a);
  });
  add(ActionTag::CloseBookExportDialog, [a](AppAction&&) {
    close_export_options(book_host_of(*a));
    request_app_redraw(*a);
  });
  add(ActionTag::UndoPageChange, [a](AppAction&&) { undo_page_change(*a, false); });
  add(ActionTag::RedoPageChange, [a](AppAction&&) { undo_page_change(*a, true); });
  add(ActionTag::SaveBookNow, [a](AppAction&&) { save_book_command(*a); });
  add(ActionTag::SaveBookAs, [a](AppAction&&) { save_book_as_command(*a); });
  add(ActionTag::CloseBook, [a](AppAction&&) {
    BookHostState& h = book_host_of(*a);
    if (h.book) leave_book(*a, h, BookFollowUp{BookFollowUp::Close{}});
  });
  add(ActionTag::SaveBookAndContinue, [a](AppAction&& action) {
    BookHostState& h = book_host_of(*a);
    const auto* record = action.get<RecordPayload>();
    const BookFollowUp* follow_up = record ? record->get<BookFollowUp>() : nullptr;
    if (!h.book || !follow_up) return;
    if (!h.book->path) {
      h.after_save = *follow_up;
      return show_book_save_panel(*a, h);
    }
    (void)save_book_to_path_then(*a, h, *h.book->path, *follow_up);
  });
  add(ActionTag::SaveBookNamed, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const BookNamedSave* named = record ? record->get<BookNamedSave>() : nullptr) save_book_named(*a, book_host_of(*a), *named);
  });
  add(ActionTag::DiscardBookAndContinue, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const BookFollowUp* follow_up = record ? record->get<BookFollowUp>() : nullptr;
    if (follow_up) continue_after_leaving(*a, book_host_of(*a), *follow_up);
  });
  add(ActionTag::CancelBookOperation, [a](AppAction&&) {
    BookHostState& h = book_host_of(*a);
    h.pending_new_book.reset();
    drop_pending_open(h);
  });
  add(ActionTag::ExportBookPages, [a](AppAction&&) {
    BookHostState& h = book_host_of(*a);
    if (h.export_run) return show_notice(*a, std::string(tr("notice.book.export_running.title")), std::string(tr(kExportRunningKey)));
    settle_page_list_landing(*a, h);  // the options count the pages as the list will be
    if (!h.book) return;
    BookExportChoice choice;
    choice.page_count = h.book->pages.size();
    choice.page_height = h.book->format.page_height;
    // A strip-shaped page without bleed is a webtoon: cut into screens by default.
    choice.split = h.book->page_setup.bleed < 0.5f && h.book->format.page_height > 2 * h.book->format.page_width;
    choice.ticket = h.export_ticket = ++h.tickets_issued;
    h.export_choice = choice;
    request_app_redraw(*a);
  });
  add(ActionTag::StartBookExport, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const BookExportChoice* choice = record ? record->get<BookExportChoice>() : nullptr;
    if (!choice) return;
    BookHostState& h = book_host_of(*a);
    if (choice->ticket == 0 || choice->ticket != std::exchange(h.export_ticket, 0))
      return show_notice(*a, std::string(tr("notice.book.export_options_changed.title")), std::string(tr("notice.book.export_options_changed.text")));
    // The choice was made for the Book as it was when the options opened.
    if (!h.book || h.book->pages.size() != choice->page_count || h.book->format.page_height != choice->page_height)
      return show_notice(*a, std::string(tr("notice.book.changed_before_export.title")), std::string(tr("notice.book.changed_before_export.text")));
    if (h.export_run) return show_notice(*a, std::string(tr("notice.book.export_running.title")), std::string(tr(kExportRunningKey)));
    show_export_panel(*a, h, *choice);
  });
  // The worker stops before its next page or step; the file on disk stays as it was.
  add(ActionTag::CancelBookSave, [a](AppAction&&) {
    if (BookHostState& h = book_host_of(*a); h.save_run) h.save_run->stop = true;
  });
  add(ActionTag::CancelBookExport, [a](AppAction&&) {
    BookHostState& h = book_host_of(*a);
    if (!h.export_run) return;
    BookExportRun& r = *h.export_run;
    {
      std::lock_guard lock(r.mutex);
      r.stop = true;
      r.stream_ended = true;
      r.slot.reset();
    }
    r.end_reason = "Export cancelled.";
    r.changed.notify_all();
    request_app_redraw(*a);
  });
}

}  // namespace quoril
