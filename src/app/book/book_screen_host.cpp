// The Book screen and what the frame draws for the Book: the page grid and its card pictures,
// the window title, the New Book, export and save progress dialogs, the page guides.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/documents/canvas_preparation.h"
#include "app/ui_access.h"
#include "app/selection/selection_host_state.h"
#include "canvas/compositor.h"
#include "canvas/cpu/panel_burn.h"
#include "ui/book/book_screen.h"
#include "ui/book/new_book_dialog.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/modal_host.h"
#include "ui/gui/ui_context.h"
#include "ui/timeline/animation_export_window.h"
#include "ui/tools/page_guides.h"

#include <imgui.h>

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr auto kThumbnailInterval = std::chrono::milliseconds(300);
constexpr std::size_t kOtherPagesPerRefresh = 2;

std::uint32_t paper_of(const BookState& b) {
  if (!b.format.paper_color) return kWhitePaper;
  const Rgb8& c = *b.format.paper_color;
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16;
}

// The finished batch's pictures go to the cards of the pages still in this Book.
void take_page_thumbnails(AppCore& app, BookHostState& h) {
  auto batch = h.thumbnail_worker.take();
  if (!batch || batch->first != h.thumbnail_generation || !h.book) return;
  for (PageThumbnailResult& r : batch->second) {
    if (std::ranges::find(h.book->pages, r.page_id, &BookPageState::id) == h.book->pages.end()) continue;
    BookHostState::CardThumbnail card;
    card.key = r.key;
    if (r.thumbnail) card.texture = make_ui_texture(app, r.thumbnail->width, r.thumbnail->height, r.thumbnail->rgba);
    h.thumbnails[r.page_id] = std::move(card);
  }
  request_app_redraw(app);
}

// More tiles wait to be composited than one frame draws: a run of the canvas's preparation
// begins with the next composite.
bool canvas_run_due(const DocumentsPart& app) {
  return app.gpu && app.gpu->compositor && tiles_awaiting_composite(*app.gpu->compositor) > app.canvas_preparation.tile_budget;
}

bool card_current(const BookHostState& h, std::uint64_t id, const LoadedDocument& doc) {
  const auto t = h.thumbnails.find(id);
  return t != h.thumbnails.end() && t->second.key == page_thumbnail_key(doc);
}

// The pages whose cards are missing or older than their page: the live one, and while the
// page grid shows, the first others in page order.
std::vector<PageThumbnailJob> thumbnail_jobs(DocumentsPart& app, BookHostState& h) {
  std::vector<PageThumbnailJob> jobs;
  const BookState& b = *h.book;
  const std::uint32_t paper = paper_of(b);
  const auto add = [&](std::size_t i, const LoadedDocument& doc) {
    const std::uint64_t id = b.pages[i].id;
    if (auto job = page_thumbnail_job(app.store, doc, id, paper)) jobs.push_back(std::move(*job));
    else h.thumbnails[id] = {UiTexture(), page_thumbnail_key(doc)};  // tried: not again until it changes
  };
  const LoadedDocument* live = app.live ? &app.live->content : nullptr;
  if (live && !card_current(h, b.pages[b.active_page].id, *live)) add(b.active_page, *live);
  if (!h.page_manager) return jobs;
  std::size_t others = 0;
  for (std::size_t i = 0; i < b.pages.size() && others < kOtherPagesPerRefresh; ++i) {
    if (i == b.active_page) continue;
    const LoadedDocument* doc = page_document(b, i, live);
    if (!doc || card_current(h, b.pages[i].id, *doc)) continue;
    add(i, *doc);
    ++others;
  }
  return jobs;
}

BookScreenModel screen_model(BookPart& app, const BookHostState& h) {
  BookScreenModel m;
  const BookState& b = *h.book;
  if (b.path) m.title = book_display_name(b);
  m.modified = book_unsaved(app);
  m.right_bound = b.binding == BookBinding::RightBound;
  m.right_to_left = b.right_to_left;
  m.export_running = h.export_run != nullptr;
  if (const auto line = book_page_switch_line(app)) m.opening = line->text;
  if (h.export_run && h.export_run->next_page < h.export_run->pages.size())
    m.export_progress = std::pair<std::uint64_t, std::uint64_t>{h.export_run->next_page, h.export_run->pages.size()};
  m.can_undo = !b.undo_steps.empty();
  m.can_redo = !b.redo_steps.empty();
  m.undo_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::undo));
  m.redo_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::redo));
  m.page_aspect = float(b.format.page_width) / float(std::max<std::uint32_t>(1, b.format.page_height));
  for (std::size_t i = 0; i < b.pages.size(); ++i) {
    BookPageCard card;
    card.title = b.pages[i].title;
    card.own_setup = b.pages[i].page_setup.has_value();
    card.live = i == b.active_page;
    const auto t = h.thumbnails.find(b.pages[i].id);
    if (t != h.thumbnails.end() && t->second.texture) card.thumbnail = t->second.texture.id();
    m.pages.push_back(std::move(card));
  }
  return m;
}

}  // namespace

std::optional<std::string> book_window_title(const BookPart& app) {
  const BookState* book = open_book(app);
  if (!book || !app.book_open || book->active_page >= book->pages.size()) return std::nullopt;
  std::string title = fmt::format("{} - {}", book_display_name(*book),
                                  page_display_label(book->active_page, book->pages[book->active_page].title));
  if (book_unsaved(app)) title += " \u2022";
  return title;
}

bool book_screen_showing(const BookPart& app) { return app.book_host && app.book_host->page_manager && app.home_visible; }

void draw_book_screen(BookPart& app, const UiRect& area, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  BookHostState& h = book_host_of(app);
  if (!ui) return;
  if (!h.book) {
    BookStartCardModel start;
    for (const fs::path& path : app.settings.recent_books) {
      BookState named;
      named.path = path;
      start.recent.push_back({book_display_name(named), path});
    }
    for (AppAction& action : book_start_card(*ui, area, start)) actions.push_back(std::move(action));
    return;
  }
  for (AppAction& action : book_screen(*ui, area, screen_model(app, h))) actions.push_back(std::move(action));
}

void refresh_page_thumbnails(BookPart& app) {
  if (!app.book_host) return;
  BookHostState& h = *app.book_host;
  take_page_thumbnails(app, h);
  // Pages stay as they are while an export composites them.
  if (h.export_run || !h.book) return;
  std::erase_if(h.thumbnails, [&](const auto& entry) {
    return std::ranges::find(h.book->pages, entry.first, &BookPageState::id) == h.book->pages.end();
  });
  if (!h.page_manager && h.thumbnails.contains(h.book->pages[h.book->active_page].id)) return;
  if (h.thumbnail_worker.busy()) return;
  // The cards wait while the canvas is being prepared: their composites on every core took
  // the renderer's time and held the preparation's frames past a tenth of a second. That
  // includes the frame a page lands in, whose run of tiles starts only in its composite.
  if (h.page_switch || app.canvas_preparation.left > 0 || canvas_awaits_texture(app) || canvas_run_due(app)) return;
  const auto now = std::chrono::steady_clock::now();
  if (h.last_thumbnail_refresh && now - *h.last_thumbnail_refresh < kThumbnailInterval) return;
  std::vector<PageThumbnailJob> jobs = thumbnail_jobs(app, h);
  if (jobs.empty()) return;
  h.last_thumbnail_refresh = now;
  h.thumbnail_worker.start(h.thumbnail_generation, std::move(jobs));
}

bool page_thumbnails_pending(const BookPart& app) {
  if (!app.book_host || !app.book_host->book) return false;
  const BookHostState& h = *app.book_host;
  if (h.thumbnail_worker.busy()) return true;
  if (!h.page_manager || h.export_run) return false;
  const BookState& b = *h.book;
  const LoadedDocument* live = app.live ? &app.live->content : nullptr;
  for (std::size_t i = 0; i < b.pages.size(); ++i)
    if (const LoadedDocument* doc = page_document(b, i, live); doc && !card_current(h, b.pages[i].id, *doc)) return true;
  return false;
}

void draw_book_dialogs(App& app, std::vector<AppAction>& actions) {
  if (!app.book_host) return;
  BookHostState& h = *app.book_host;
  drive_export(app, h);
  land_book_save(app, h);
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  ImGuiModalPresenter presenter(*ui);
  host_new_book_dialog(presenter, *ui, h.new_book, actions);
  host_book_export_dialog(presenter, *ui, h.export_choice, actions);
  if (h.save_run) {
    // The window stays as it is while the Book saves: a small window says how far it is, with Cancel.
    const BookSaveRun& r = *h.save_run;
    const std::size_t done = std::min(r.pages_done.load(), r.page_count);
    const std::string progress =
        done < r.page_count
            ? tr_args("book.save.progress", {{"name", r.name}, {"done", std::to_string(done + 1)}, {"total", std::to_string(r.page_count)}})
            : tr_args("book.save.writing", {{"name", r.name}});
    const float fraction = float(done) / float(std::max<std::size_t>(1, r.page_count + 1));
    animation_export_window(*ui, AnimationExportWindowView{progress, fraction, tr("book.save.title"), true, ActionTag::CancelBookSave},
                            actions);
    request_app_redraw(app);  // the progress moves on
  }
}

void draw_book_page_guides(BookPart& app, const UiRect& canvas) {
  const BookState* b = open_book(app);
  if (!b || !app.live || book_screen_showing(app)) return;
  const auto mapping = view_mapping(app);
  if (!mapping) return;
  const PageSetup s = b->pages[b->active_page].page_setup.value_or(b->page_setup);
  const float w = float(b->format.page_width), h = float(b->format.page_height);
  const GuideRect trim{s.bleed, s.bleed, w - s.bleed, h - s.bleed};
  const GuideRect safe{trim[0] + s.safe, trim[1] + s.safe, trim[2] - s.safe, trim[3] - s.safe};
  const auto to_screen = [&](UiPoint p) {
    const auto q = mapping->to_window(p.x, p.y);
    return UiPoint{float(q[0]), float(q[1])};
  };
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  for (const PageGuide guide : page_guides_to_draw(trim, safe))
    page_guide_outline(guide == PageGuide::Trim ? trim : safe, guide, to_screen);
  list->PopClipRect();
}

}  // namespace quoril
