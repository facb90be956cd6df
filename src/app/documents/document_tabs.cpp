#include "app/live_document.h"
#include "app/documents/document_tabs.h"


#include <algorithm>

#include "app/app.h"
#include "app/app_gpu.h"
#include "app/workspace_state.h"
#include "app/documents/document_save.h"
#include "app/documents/recovery.h"
#include "canvas/coarse_composite.h"
#include "canvas/composite_keep.h"
#include "canvas/compositor.h"
#include "canvas/cpu/render_list.h"
#include "color/adjustments/compositor_adjustment.h"
#include "tiles/tile_store.h"
#include "common/assert.h"
#include "common/quit_record.h"
#include "common/utf8_lossy.h"
#include "document/document_title.h"
#include "edit/undo_history.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

bool store_faulted(AppCore& app) { return app.store && tile_store_fault(*app.store).has_value(); }

// The most background tabs that keep their canvas's zoomed-out picture (each up to 2048^2
// pixels with its smaller levels, 22 MB): the tabs left last come back at once.
constexpr std::size_t kTabsKeepingLevels = 3;

// The live canvas's picture kept with the tab it goes into, the oldest kept copy beyond the
// bound let go.
void keep_live_canvas_levels(App& app, DocumentTab& tab) {
  tab.kept_levels.reset();
  if (!app.gpu || !app.gpu->compositor || !app.live) return;
  tab.kept_levels = keep_canvas_levels(*app.gpu->compositor, app.live->content.layers_state, app.gpu->lookup.view_level);
  for (;;) {
    DocumentTab* oldest = nullptr;
    std::size_t keeping = 0;
    for (DocumentTab& t : app.tabs) {
      if (!t.kept_levels) continue;
      ++keeping;
      if (!oldest || t.kept_levels->kept_order < oldest->kept_levels->kept_order) oldest = &t;
    }
    if (keeping <= kTabsKeepingLevels || !oldest) return;
    oldest->kept_levels.reset();
  }
}

// A canvas going to the background with no picture of it kept (never shown, or left before its
// first look) has its first look made meanwhile, at the level its view will read in the window as
// laid out now, so its first showing lays it at once instead of waiting for one. Only canvases
// that get a first look at all; at most kTabsKeepingLevels tabs hold one.
void start_background_first_look(App& app, DocumentTab& tab) {
  tab.first_look.reset();
  if (tab.kept_levels || !app.gpu || !app.live) return;
  const LoadedDocument& doc = app.live->content;
  const auto& config = app.gpu->surface.configuration;
  const std::uint32_t level =
      first_look_level_for(config.width, config.height, app.canvas_area, doc.width, doc.height, app.live->view.zoom);
  if (level == 0) return;
  std::size_t holding = 0;
  for (DocumentTab& other : app.tabs)
    if (&other != &tab && other.first_look && ++holding >= kTabsKeepingLevels) other.first_look.reset();
  tab.first_look =
      start_background_look(doc.layers_state, doc.width, doc.height, level, adjustment_map_of(doc.layers_state));
}

bool tab_unsaved(const DocumentsPart& app, std::size_t index) {
  const DocumentTab& tab = app.tabs[index];
  if (tab.suspended) return tab.dirty;
  return index == app.active_tab && app.live && document_unsaved(*app.live);
}

// The GPU side follows the live document's canvas size; its edits are recorded on the
// frame it shows. A tab coming back offers the picture it showed when it went, or the first look
// made while it was in the background.
void show_live_document(App& app) {
  if (app.live) follow_timeline_frame(app.live->content);
  auto kept = app.active_tab < app.tabs.size() ? std::exchange(app.tabs[app.active_tab].kept_levels, nullptr) : nullptr;
  auto look = app.active_tab < app.tabs.size() ? std::exchange(app.tabs[app.active_tab].first_look, nullptr) : nullptr;
  if (app.gpu && app.live) {
    if (auto reset = app.documents_asks.reset_canvas_for_document(app, app.live->content.width, app.live->content.height);
        !reset) {
      show_notice(app, std::string(tr("tabs.prepare_failed")), tr_error_text(reset.error()));
    } else if (kept && app.gpu->compositor) {
      offer_kept_canvas_levels(*app.gpu->compositor, std::move(kept));
    } else if (look && app.gpu->compositor) {
      if (auto pictures = background_look_pictures(*look)) offer_coarse_pictures(*app.gpu->compositor, std::move(pictures));
    }
  }
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

}  // namespace

bool document_unsaved(const OpenDocument& doc) {
  return doc.failed_save || doc.side_changes || (doc.content.undo_history && has_unsaved_changes(*doc.content.undo_history));
}

void mark_document_saved(OpenDocument& doc) {
  if (doc.content.undo_history) mark_history_saved(*doc.content.undo_history);
  doc.failed_save = false;
  doc.side_changes = false;
}

std::optional<std::size_t> tab_index_of(const DocumentsPart& app, std::uint64_t tab_id) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == tab_id) return i;
  return std::nullopt;
}

DocumentTab* live_tab(DocumentsPart& app) {
  if (!app.live || app.active_tab >= app.tabs.size() || app.tabs[app.active_tab].suspended) return nullptr;
  return &app.tabs[app.active_tab];
}

std::uint32_t first_look_level_for(std::uint32_t surface_width, std::uint32_t surface_height,
                                   const std::optional<std::array<float, 4>>& area, std::uint32_t width,
                                   std::uint32_t height, float zoom) {
  if (canvas_tile_total(width, height) <= kCoarseAfterTiles) return 0;
  const auto layout = fit_document_canvas(surface_width, surface_height, width, height, area);
  const float fitted = layout.placement[2] * float(surface_width) / float(std::max(width, 1u));
  return composite_view_level_for(width, height, zoom * fitted);
}

bool install_document_in_new_tab(App& app, std::unique_ptr<OpenDocument> doc, const std::filesystem::path* imported_from) {
  if (!suspend_live_document(app)) return false;
  NewDocumentTab made;
  if (imported_from && !doc->path) {
    // An imported file has no document path until it is saved, but its tab is named after
    // the file it came from ("poster.psd"), not "Untitled".
    const std::string name = imported_from->filename().native();
    made.title = utf8_lossy({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    made.tab_id = app.title_counters.next_tab_id++;
  } else {
    made = assign_document_title(app.title_counters, doc->path);
  }
  DocumentTab tab;
  tab.title = std::move(made.title);
  tab.path = std::move(made.path);
  tab.id = made.tab_id;
  app.tabs.push_back(std::move(tab));
  app.active_tab = app.tabs.size() - 1;
  app.live = std::move(doc);
  // A stored timelapse comes back as segment files, so it can be exported or continued.
  if (auto failed = app.documents_asks.adopt_document_timelapse(app)) app.documents_asks.show_timelapse_not_restored(app, *failed);
  app.documents_asks.apply_adjustment_keys_at_frame(app);  // keyed adjustment layers show the current frame's values
  app.home_visible = false;
  app.documents_asks.follow_document_mode(app);
  show_live_document(app);
  return true;
}

bool finish_pending_edits(DocumentsPart& app) { return app.documents_asks.finish_pending_edits(app); }

bool suspend_live_document(App& app) {
  if (store_faulted(app)) return false;
  if (app.book_open) {
    show_notice(app, std::string(tr("open.book_open.title")), std::string(tr("tabs.book_open")));
    return false;
  }
  if (!app.live) return true;
  if (app.documents_asks.refuse_while_timelapse_records(app)) return false;
  if (!finish_pending_edits(app)) return false;
  app.documents_asks.reset_playback_state(app);
  const bool unsaved = document_unsaved(*app.live);
  if (app.active_tab >= app.tabs.size()) {
    app.live.reset();
    return true;
  }
  DocumentTab& tab = app.tabs[app.active_tab];
  keep_live_canvas_levels(app, tab);
  start_background_first_look(app, tab);
  tab.dirty = unsaved;
  tab.path = app.live->path;
  tab.backup_current = !unsaved;
  tab.suspended = std::move(app.live);
  return true;
}

void restore_suspended_document(App& app, std::unique_ptr<OpenDocument> doc,
                                std::optional<std::filesystem::path> path) {
  app.live = std::move(doc);
  app.live->path = std::move(path);
  app.documents_asks.follow_document_mode(app);
  show_live_document(app);
}

void activate_document_tab(App& app, std::size_t index) {
  if (index >= app.tabs.size()) return;
  if (index == app.active_tab && !app.tabs[index].suspended) return;
  if (!suspend_live_document(app)) return;
  std::unique_ptr<OpenDocument> doc = std::move(app.tabs[index].suspended);
  if (!doc) return;
  app.active_tab = index;
  restore_suspended_document(app, std::move(doc), app.tabs[index].path);
}

void remove_document_tab(App& app, std::size_t index) {
  if (index >= app.tabs.size()) return;
  const bool live = index == app.active_tab && !app.tabs[index].suspended;
  if (live && !finish_pending_edits(app)) {
    cancel_quit(app);
    return;
  }
  // Its recovery snapshot goes with it, unless the last save could not confirm durability.
  if (!app.tabs[index].keep_recovery_snapshot) drop_tab_snapshot(app, app.tabs[index].id);
  app.documents_asks.forget_tab_timelapse(app, app.tabs[index].id);  // its segment files go with it
  if (live) {
    app.documents_asks.reset_playback_state(app);
    app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    app.live.reset();
    if (!app.tabs.empty()) {
      app.active_tab = std::min(index, app.tabs.size() - 1);
      std::unique_ptr<OpenDocument> next = std::move(app.tabs[app.active_tab].suspended);
      QUORIL_ASSERT(next != nullptr, "every tab but the live one holds its document");
      restore_suspended_document(app, std::move(next), app.tabs[app.active_tab].path);
    } else {
      app.active_tab = 0;
      if (app.quitting) {
        app.quitting = false;
        app.quit_confirmed = true;
        return;
      }
      app.canvas_needs_composite = true;
      home_after_last_tab(app);
    }
  } else {
    app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < app.active_tab) --app.active_tab;
  }
  request_app_redraw(app);
  if (app.quitting && !app.close_after_save && !app.close_prompt) advance_quit_prompt(app);
}

void close_document_tab(App& app, std::size_t index) {
  if (index >= app.tabs.size()) return;
  const bool live = index == app.active_tab && !app.tabs[index].suspended;
  if (live && app.documents_asks.refuse_while_timelapse_records(app)) {
    cancel_quit(app);
    return;
  }
  if (live && !finish_pending_edits(app)) {
    cancel_quit(app);
    return;
  }
  const std::uint64_t id = app.tabs[index].id;
  if (app.running_save && app.running_save->tab_id == id) {
    app.close_after_save = id;
    request_app_redraw(app);
    return;
  }
  if (live) {
    if (!document_unsaved(*app.live)) return remove_document_tab(app, index);
  } else {
    if (!app.tabs[index].dirty) return remove_document_tab(app, index);
    activate_document_tab(app, index);
    if (app.active_tab != index || app.tabs[index].suspended) {
      cancel_quit(app);
      return;
    }
  }
  app.close_prompt = ClosePrompt{id, app.tabs[index].title};
  request_app_redraw(app);
}

void save_and_close_tab(App& app, std::uint64_t tab_id) {
  if (current_tab_id(app) != tab_id) {
    const auto index = tab_index_of(app, tab_id);
    if (!index) return cancel_quit(app);
    activate_document_tab(app, *index);
    if (current_tab_id(app) != tab_id) return cancel_quit(app);
  }
  if (!document_unsaved(*app.live)) {
    if (const auto index = tab_index_of(app, tab_id)) remove_document_tab(app, *index);
    return;
  }
  app.close_after_save = tab_id;
  save_current(app);
  const bool save_begun = app.job.has_value() || app.file_dialog != nullptr ||
                          (app.running_save && app.running_save->tab_id == tab_id);
  if (!save_begun) {
    app.close_after_save.reset();
    cancel_quit(app);
  }
}

void discard_document_tab(App& app, std::uint64_t tab_id) {
  if (const auto index = tab_index_of(app, tab_id)) remove_document_tab(app, *index);
}

bool request_quit(App& app) {
  app.documents_asks.end_pressure_calibration(app);  // a quit ends an open calibration without storing it
  app.documents_asks.settle_canvas_paint(app);       // a stroke still finishing counts as a change
  if (!finish_pending_edits(app)) {
    cancel_quit(app);
    return false;
  }
  if (app.documents_asks.book_holds_quit(app)) return false;
  if (app.documents_asks.refuse_while_timelapse_records(app)) {
    cancel_quit(app);
    return false;
  }
  if (app.tabs.empty()) return true;
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    if (!tab_unsaved(app, i)) continue;
    app.quitting = true;
    advance_quit_prompt(app);
    return false;
  }
  return true;
}

void advance_quit_prompt(App& app) {
  if (!app.quitting || app.close_after_save || app.close_prompt) return;
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    if (!tab_unsaved(app, i)) continue;
    close_document_tab(app, i);
    // Recorded for a check of a quit under load: the question is where the quit stops, which
    // a key not handled yet cannot be told from by the program staying open.
    if (app.close_prompt) record_quit_step("asked: a document's unsaved change");
    return;
  }
  app.quitting = false;
  app.quit_confirmed = true;
}

void cancel_quit(DocumentsPart& app) {
  app.documents_asks.forget_update_install(app);
  app.quitting = false;
  app.quit_confirmed = false;
  app.shutdown_deadline.reset();
  app.shutdown_settled = false;
}

bool document_tab_unsaved(const DocumentsPart& app, std::size_t index) { return index < app.tabs.size() && tab_unsaved(app, index); }

void move_document_tab(DocumentsPart& app, std::uint64_t tab_id, std::size_t to) {
  const auto from = tab_index_of(app, tab_id);
  if (!from || to >= app.tabs.size() || *from == to) return;
  const std::uint64_t active_id = app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0;
  DocumentTab moved = std::move(app.tabs[*from]);
  app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(*from));
  app.tabs.insert(app.tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  if (const auto active = tab_index_of(app, active_id)) app.active_tab = *active;
}

bool any_tab_unsaved(const DocumentsPart& app) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (tab_unsaved(app, i)) return true;
  return false;
}

void update_tab_title_from_path(DocumentsPart& app) {
  if (app.active_tab >= app.tabs.size() || !app.live) return;
  DocumentTab& tab = app.tabs[app.active_tab];
  if (app.live->path) {
    tab.title = title_for_path(*app.live->path);
    tab.path = app.live->path;
  } else {
    tab.path.reset();
  }
}

void home_after_last_tab(DocumentsPart& app) {
  if (app.settings.show_home_on_startup.value_or(true)) app.documents_asks.show_home_screen(app);
}

void follow_timeline_frame(LoadedDocument& doc) {
  if (doc.undo_history) follow_edit_frame(*doc.undo_history, doc.timeline.frame_count, doc.timeline.current_frame);
}

}  // namespace quoril
