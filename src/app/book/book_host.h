// The open Book in the application: its state beside the App, the Book's action handler
// (new, open, save, close, page switching and page list edits, export), the Book screen and
// the New Book dialog drawn by the frame, and the Book's part of crash recovery.
//
// One page is live at a time: its document is `App::live`, with no tab of its own; every
// other page stays parked in the Book. A standalone document that was live when the Book
// opened waits in its tab and comes back when the Book closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/book_prompt.h"
#include "ui/dialogs/changed_file_prompt.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;
class ActionRoutes;
struct BookState;
struct SaveAsRequest;
struct BookExportChoice;
struct CanvasPreparationLine;

struct BookHostState;
std::shared_ptr<BookHostState> make_book_host_state();

void register_book_routes(App& app, ActionRoutes& routes);

// The open Book, or none.
const BookState* open_book(const BookPart& app);
// What the window's title names while a Book is open: the Book and its live page ("Untitled
// Book - Page 3", a bullet when unsaved); none without a Book. The standalone tabs wait
// behind it, so none of their titles stands for the page.
std::optional<std::string> book_window_title(const BookPart& app);
// The Book screen (page grid) shows in place of the canvas.
bool book_screen_showing(const BookPart& app);
void draw_book_screen(BookPart& app, const UiRect& area, std::vector<AppAction>& actions);
// The New Book dialog and the running export's hand-over; every frame.
void draw_book_dialogs(App& app, std::vector<AppAction>& actions);
// The Export Book Pages options while they are open (null when closed).
const BookExportChoice* book_export_options(const BookPart& app);
// The running Book export: its outcome taken, or the next page handed to its worker; and a
// Book save or page copy whose worker is done, landed; and a page switch whose page is ready, made.
// Also called between frames, so an export goes on while the window draws nothing.
void drive_book_export(App& app);
// A page switch waits for its page's composite texture (and for its recording to be written
// back to segment files); drive_book_export lands it.
bool book_page_switch_running(const BookPart& app);
// The status line while it waits ("Opening Page 3…"); none otherwise.
std::optional<CanvasPreparationLine> book_page_switch_line(const BookPart& app);
// Drops a waiting switch (before the device goes: its texture is being made there).
void drop_book_page_switch(BookPart& app);
// A Book page export is running: opening another file waits for it.
bool book_export_running(const BookPart& app);
// A Book save's worker is encoding the pages or writing the file; drive_book_export lands it.
bool book_save_running(const BookPart& app);
// A Duplicate Page's worker is making the copy; drive_book_export lands it. Undo of a page
// step and another Duplicate wait for it; closing the Book drops it.
bool book_page_copy_running(const BookPart& app);

// The page cards' pictures: the finished ones taken from their worker, and at most every
// 300 ms the next ones started there (the live page's, and two more while the page grid
// shows). Every frame and every background poll.
void refresh_page_thumbnails(BookPart& app);
// A thumbnail batch runs, or cards on the showing page grid wait for theirs: the event loop
// comes back to the refresh.
bool page_thumbnails_pending(const BookPart& app);

// One page list step undone (or redone with `redo`). The live page stays live through a step
// that leaves it in the list, and the page the step makes live is switched to as a card click
// switches; a step that takes the live page out waits for the switch to the page it leaves
// live and lands with it (so does Delete Page on the live page). Page list edits, closing the
// Book and quitting make such a waiting edit land first.
void undo_page_change(App& app, bool redo);

// The live page's trim and safe guides over the canvas (its bleed and safe margins).
void draw_book_page_guides(BookPart& app, const UiRect& canvas);

// The document Save and Save As commands while a Book is open: Save writes to the Book's
// file (the save panel asks first for a Book never saved); Save As asks for a name in the
// name dialog and saves into the Documents folder.
void save_book_command(App& app);
void save_book_as_command(BookPart& app);
// The name dialog's answer for a Book, as the SaveBookNamed action (its record below).
struct BookNamedSave {
  std::string name;              // as typed
  bool copy_elsewhere = false;   // "Save to Files"; the Book save does not read it
  std::optional<BookFollowUp> follow_up;  // none: only the save
};
void answer_book_name_dialog(App& app, const SaveAsRequest& request, std::vector<AppAction>& actions);
// The changed-file prompt's answer for a Book save that waited for it (ui/dialogs/
// changed_file_prompt.h): Save a Copy asks for another file in the save panel, Overwrite
// saves over `path`, Cancel saves nothing; what was to follow the save goes on or ends with it.
void answer_book_changed_file_prompt(App& app, ChangedFileAnswer answer, const std::filesystem::path& path);
// The replace confirmation's answers for a Book save.
void confirm_book_replace(App& app, const std::filesystem::path& path);
void cancel_book_replace(BookPart& app);
// A Book file chosen in a panel (the open, save and export panels of the Book).
enum class BookPanel : std::uint8_t { Open, SaveAs, Export };
void continue_book_panel(App& app, BookPanel panel, const std::filesystem::path& chosen);
void cancel_book_panel(BookPart& app, BookPanel panel);

// The quit sequence: a running Book export is cancelled without a notice and driven to its
// end. True while its worker has not reported yet.
bool book_export_settling_for_quit(BookPart& app);

// A quit asked for while the open Book has unsaved changes: the Book prompt asks first, and
// its answer carries the quit on. True while the quit waits for it.
bool book_holds_quit(App& app);

// Opens a Book file (the damage report names unreadable pages; the rest open).
void open_book_file(App& app, const std::filesystem::path& path);

// ---- crash recovery
// The open Book has changes a recovery snapshot does not hold yet.
bool book_owes_backup(const BookPart& app);
// Starts the Book's backup job; false when none was started.
bool start_book_backup(BookPart& app);
// The open Book's unsaved work written to its recovery snapshot now, on this thread, as the
// periodic backup writes it; nothing on success or with nothing to keep, else the failure.
std::optional<std::string> keep_book_as_recovery(BookPart& app);
// After the GPU stopped: the open Book's unsaved work as a recovery copy read from the tiles'
// CPU copies; the pages whose recordings had to be left out are added to `omitted`. None when
// no Book with unsaved work is open.
std::optional<std::expected<void, std::string>> save_book_gpu_failure_copy(BookPart& app, std::uint64_t& omitted);
// Reopens a Book recovery snapshot; false keeps the snapshot for the next start.
bool restore_book_recovery(App& app, const std::filesystem::path& snapshot,
                           const std::optional<std::filesystem::path>& source);

}  // namespace quoril
