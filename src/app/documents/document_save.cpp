#include "app/workspace_state.h"
#include "app/documents/view_aids_state.h"
#include "app/documents/document_save.h"
#include "app/documents/pending_replace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <system_error>

#include "app/app.h"
#include "app/documents/detached_layers.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/documents/document_tabs.h"
#include "app/documents/export_job.h"
#include "app/documents/file_panels.h"
#include "app/documents/recovery.h"
#include "app/documents/session_start.h"
#include "canvas/cpu/panel_burn.h"
#include "tiles/tile_store.h"
#include "document/document_title.h"
#include "files/same_file.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_export.h"
#include "settings/settings.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

RunningSave::RunningSave() = default;
RunningSave::~RunningSave() { hold_ended->store(true); }  // before the worker's join

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (ascii_lower(tail[i]) != ascii_lower(suffix[i])) return false;
  return true;
}

void end_close_for_tab(DocumentsPart& app, std::uint64_t tab_id) {
  if (app.close_after_save == tab_id) app.close_after_save.reset();
  cancel_quit(app);
}

void forget_recent_file(AppSettings& settings, const fs::path& path) {
  auto& list = settings.recent_files;
  list.erase(std::remove_if(list.begin(), list.end(), [&path](const fs::path& p) { return paths_equal(p, path); }),
             list.end());
}

OpenDocument* document_of_tab(DocumentsPart& app, std::uint64_t tab_id) {
  const auto index = tab_index_of(app, tab_id);
  if (!index) return nullptr;
  DocumentTab& tab = app.tabs[*index];
  if (tab.suspended) return tab.suspended.get();
  return *index == app.active_tab ? app.live.get() : nullptr;
}

}  // namespace

void no_document_notice(AppCore& app) {
  show_notice(app, std::string(tr("save.no_document.title")), std::string(tr("save.no_document.text")));
}

namespace {

// Save with no document live: while one is still being opened (its picture perhaps already in
// the window) the status line says so instead of a notice that none is open.
void nothing_to_save(DocumentsPart& app) {
  if (const auto opening = document_opening_progress(app))
    return show_status(app, tr_args("open.still_opening", {{"name", opening->name}}), {}, false);
  no_document_notice(app);
}

}  // namespace

std::optional<fs::path> documents_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  std::error_code error;
  const fs::path documents = fs::path(home) / "Documents";
  if (fs::is_directory(documents, error)) return documents;
  return std::nullopt;
}

std::uint64_t current_tab_id(const DocumentsPart& app) {
  if (app.book_open || !app.live || app.active_tab >= app.tabs.size()) return 0;
  return app.tabs[app.active_tab].id;
}

void save_current(DocumentsPart& app) {
  if (!app.live) return nothing_to_save(app);
  if (!finish_pending_edits(app)) return;
  if (!app.live->path) return save_document_as(app);
  if (!document_unsaved(*app.live)) return;
  const std::uint64_t tab = current_tab_id(app);
  if (check_save_destination(app, *app.live->path, tab)) return;
  queue_save_or_export(app, SaveOrExportJob{SaveOrExportJob::Kind::Save, *app.live->path, tab});
}

void save_document_as(DocumentsPart& app) {
  if (!app.live) return nothing_to_save(app);
  if (!finish_pending_edits(app)) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("save.panel.title"));
  request.filters = {{std::string(tr("open.filter.native")), {"quoril", "morvinel"}}};
  request.file_name = "untitled.quoril";
  if (const auto& path = app.live->path) {
    if (path->has_filename() && path->filename() != "." && path->filename() != "..")
      request.file_name = save_display_name(*path);
    if (path->has_parent_path() && path->parent_path() != *path) request.folder = path->parent_path();
  }
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::SaveAs, current_tab_id(app), request);
}

namespace {

// The format a name's extension asks for when it is one Export writes ("PSD" for "x.psd").
std::optional<std::string_view> export_format_named(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kFormats[] = {
      {".psd", "PSD"},  {".png", "PNG"}, {".jpg", "JPEG"},        {".jpeg", "JPEG"}, {".pdf", "PDF"},
      {".svg", "SVG"},  {".ora", "OpenRaster"}, {".tif", "TIFF"}, {".tiff", "TIFF"}};
  for (const auto& [suffix, format] : kFormats)
    if (ends_with_ascii_nocase(name, suffix)) return format;
  return std::nullopt;
}

}  // namespace

void save_document_to_chosen_path(DocumentsPart& app, fs::path chosen, std::uint64_t tab_id) {
  const std::string name = chosen.filename().string();
  fs::path destination = chosen;
  if (!ends_with_ascii_nocase(name, ".quoril") && !ends_with_ascii_nocase(name, ".morvinel"))
    destination += ".quoril";
  // The tab that asked may have been closed while the panel was open.
  if (!tab_index_of(app, tab_id)) return;
  if (check_save_destination(app, destination, tab_id)) return;
  // The panel asked before replacing the file it named, not one named with the added suffix.
  if (park_unconfirmed_replace(app, {PendingReplace::Kind::NativeDocument, destination}, chosen)) return;
  // A name that asks for another format is saved as a document all the same, and says so:
  // the file beside it is not the Photoshop file the name suggests.
  if (const auto format = export_format_named(name))
    show_notice(app, std::string(tr("save.as_document.title")),
                tr_args("save.as_document.text", {{"name", save_display_name(chosen)},
                                                  {"written", save_display_name(destination)},
                                                  {"format", *format}}));
  queue_save_or_export(app, SaveOrExportJob{SaveOrExportJob::Kind::Save, std::move(destination), tab_id});
}

bool check_save_destination(DocumentsPart& app, const fs::path& path, std::uint64_t tab_id) {
  for (const DocumentTab& tab : app.tabs) {
    if (tab.id == tab_id || !tab.path) continue;
    if (!paths_refer_to_same_file(*tab.path, path)) continue;
    end_close_for_tab(app, tab_id);
    const std::string name = save_display_name(path);
    show_notice(app, std::string(tr("save.same_file.title")),
                tr_args("save.same_file.text", {{"name", name}, {"title", tab.title}}));
    return true;
  }
  return false;
}

void queue_save_or_export(DocumentsPart& app, SaveOrExportJob job) {
  if (!app.job) {
    app.job = std::move(job);
    app.job_armed = false;
    request_app_redraw(app);
    return;
  }
  if (app.job->kind == job.kind && paths_equal(app.job->destination, job.destination) &&
      app.job->tab_id == job.tab_id)
    return;
  if (job.kind == SaveOrExportJob::Kind::Save && app.close_after_save == job.tab_id)
    end_close_for_tab(app, job.tab_id);
  show_notice(app, std::string(tr("save.pending.title")), std::string(tr("save.pending.text")));
  request_app_redraw(app);
}

bool hold_save_over_changed_file(DocumentsPart& app, const SaveOrExportJob& job) {
  const OpenDocument* doc = document_of_tab(app, job.tab_id);
  if (!doc || !doc->path || !paths_equal(*doc->path, job.destination)) return false;
  if (!changed_since(job.destination, doc->disk_stamp)) return false;
  app.changed_file_prompt = ChangedFilePrompt{job.tab_id, job.destination, save_display_name(job.destination)};
  request_app_redraw(app);
  return true;
}

void answer_changed_file_prompt(App& app, ChangedFileAnswer answer) {
  if (answer == ChangedFileAnswer::None) return;
  std::optional<ChangedFilePrompt> asked = std::exchange(app.changed_file_prompt, std::nullopt);
  if (!asked) return;
  request_app_redraw(app);
  if (asked->book) return app.documents_asks.answer_book_changed_file_prompt(app, answer, asked->path);
  const auto index = tab_index_of(app, asked->tab_id);
  if (!index || answer == ChangedFileAnswer::Cancel) return end_close_for_tab(app, asked->tab_id);
  if (answer == ChangedFileAnswer::SaveCopy) {
    if (*index != app.active_tab || app.tabs[*index].suspended) activate_document_tab(app, *index);
    if (current_tab_id(app) != asked->tab_id) return end_close_for_tab(app, asked->tab_id);
    // A close waiting for this save goes on after the copy is saved.
    return save_document_as(app);
  }
  // Overwrite: the file as it is now is the one the user chose to replace; should it change
  // again before the save runs, the prompt asks again.
  if (OpenDocument* doc = document_of_tab(app, asked->tab_id)) doc->disk_stamp = file_stamp(asked->path);
  queue_save_or_export(app, SaveOrExportJob{SaveOrExportJob::Kind::Save, asked->path, asked->tab_id});
}

void start_pending_save_or_export(App& app) {
  if (!app.job) return;
  app.job_armed = false;
  run_save_or_export(app);
}

namespace {

// With QUORIL_HOLD_SAVE naming a file, a save's worker waits before its work while that file
// exists: tests look at the window while a save surely runs, however fast the machine writes.
// Read as the save starts, on the window's thread: a worker reading the environment could race
// a setenv there.
fs::path save_hold() {
  const char* held = std::getenv("QUORIL_HOLD_SAVE");
  return held ? fs::path(held) : fs::path();
}

void wait_while_save_held(const fs::path& hold, const std::atomic<bool>& ended) {
  std::error_code error;
  while (!hold.empty() && !ended.load() && fs::exists(hold, error))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

void run_save_or_export(App& app) {
  if (!app.job) return;
  SaveOrExportJob job = std::move(*app.job);
  app.job.reset();
  const std::uint64_t tab_id = job.tab_id;
  const bool for_close = app.close_after_save == tab_id;

  // 2, 3: one document save at a time.
  report_save_outcome(app);
  if (app.running_save) {
    if (for_close) {
      end_close_for_tab(app, tab_id);
      show_notice(app, std::string(tr("save.still_finishing.title")), std::string(tr("save.still_finishing.text")));
      return;
    }
    app.job = std::move(job);
    app.job_armed = true;
    request_app_redraw(app);
    return;
  }
  if (for_close && app.close_after_save != tab_id) return;

  // 4: the job's tab must be live.
  if (current_tab_id(app) != tab_id) {
    const auto index = tab_index_of(app, tab_id);
    if (!index) {
      if (for_close) end_close_for_tab(app, tab_id);
      return;
    }
    activate_document_tab(app, *index);
    if (current_tab_id(app) != tab_id) {
      if (for_close) end_close_for_tab(app, tab_id);
      show_notice(app, std::string(tr("save.skipped.title")), std::string(tr("save.skipped.text")));
      return;
    }
  }
  // The generated layers are read as their owners are: a refresh under way lands first, the
  // window drawing meanwhile.
  if (const auto refresh = app.documents_asks.layer_effects_refresh_running(app);
      refresh && (!job.awaited_effects_refresh || *job.awaited_effects_refresh == *refresh)) {
    job.awaited_effects_refresh = refresh;
    app.job = std::move(job);
    app.job_armed = true;
    request_app_redraw(app);
    return;
  }

  // 5, 6.
  if (check_save_destination(app, job.destination, tab_id)) return;
  if (hold_save_over_changed_file(app, job)) return;
  if (!finish_pending_edits(app)) {
    if (for_close) end_close_for_tab(app, tab_id);
    return;
  }

  // The timelapse's open segment is closed first, so the document holds whole files.
  std::uint64_t unreadable_segments = 0;
  if (!app.documents_asks.prepare_timelapse_for_save(app, unreadable_segments)) {
    if (for_close) end_close_for_tab(app, tab_id);
    return;
  }

  // 10: the document's stored form, built here while the tiles can be read, with every
  // generated effect layer as its owner is.
  app.documents_asks.settle_layer_effects_refresh(app);
  OpenDocument& doc = *app.live;
  auto model = build_container_model(save_model_inputs(doc.content, app.store));
  if (!model) {
    if (for_close) end_close_for_tab(app, tab_id);
    show_status(app, std::string(tr("save.failed.title")), tr_error_text(save_model_error_text(model.error())), true);
    return;
  }

  // 11: the identity update; the save is committed to this destination.
  auto running = std::make_unique<RunningSave>();
  running->destination = job.destination;
  running->tab_id = tab_id;
  running->unreadable_timelapse_segments = unreadable_segments;
  if (!doc.path || !paths_equal(*doc.path, job.destination)) {
    SaveRollback rollback;
    rollback.title = app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].title : "Untitled";
    rollback.path = doc.path;
    rollback.was_recent = std::any_of(app.settings.recent_files.begin(), app.settings.recent_files.end(),
                                      [&](const fs::path& p) { return paths_equal(p, job.destination); });
    rollback.was_home_recent =
        std::any_of(app.settings.home_recent.begin(), app.settings.home_recent.end(),
                    [&](const HomeRecentEntry& e) { return paths_equal(e.path, job.destination); });
    running->rollback = std::move(rollback);
  }
  // 9: one composite serves the Home thumbnail and, in the ZIP form, the container's own
  // thumbnail. The worker makes it from tiles of its own that share the packed pixels the model
  // has just read back, so the window keeps drawing and painting on goes to the originals;
  // without tiles to composite there is no thumbnail.
  std::optional<DocumentLayers> layers = detach_page_layers(app.store, doc.content.layers_state);
  auto home_picture = std::make_shared<SaveHomePicture>();
  running->home_picture = home_picture;
  doc.path = job.destination;
  note_recent_file(app.settings, job.destination);
  note_home_recent(app.settings, job.destination, HomeRecentKind::Document,
                   quoril::CanvasSize{doc.content.width, doc.content.height}, document_mode_name(app));
  update_tab_title_from_path(app);
  mark_document_saved(doc);

  // 13: the worker composites, assembles the container and writes it.
  auto body = [record = std::move(*model), layers = std::move(layers), home_picture = std::move(home_picture),
               width = doc.content.width, height = doc.content.height, form = process_save_form(),
               panels = doc.content.layers_state.panels, aids = stored_drawing_aids(doc),
               hold = save_hold(), hold_ended = running->hold_ended]() mutable {
    wait_while_save_held(hold, *hold_ended);
    // Both pictures are reduced from the composite as its bands come, so the save never holds
    // the whole canvas flattened beside the document.
    std::optional<ExportImage> small;
    if (layers) {
      const auto home_size = home_thumbnail_size(width, height);
      const auto container_size = container_thumbnail_size(width, height);
      const std::pair<std::uint32_t, std::uint32_t> sizes[] = {home_size, container_size};
      auto reduced = composite_document_reduced(*layers, width, height, 0,
                                                std::span(sizes, form == SaveForm::Container ? 2 : 1));
      layers.reset();
      if (reduced) {
        // Home's card shows the page as it looks too.
        if (!panels.empty())
          burn_panels_into_image((*reduced)[0], home_size.first, home_size.second, panels,
                                 float(home_size.first) / float(width), 1.0f, kWhitePaper);
        std::lock_guard hold(home_picture->lock);
        home_picture->rgba = std::move((*reduced)[0]);
        home_picture->width = home_size.first;
        home_picture->height = home_size.second;
        home_picture->made = true;
      }
      if (reduced && reduced->size() > 1)
        small = ExportImage{std::move((*reduced)[1]), container_size.first, container_size.second};
    }
    std::optional<std::vector<std::uint8_t>> thumbnail;
    if (small) {
      // The thumbnail shows the page as it looks: comic panels always burned in.
      if (!panels.empty())
        burn_panels_into_image(small->pixels, small->width, small->height, panels,
                               float(small->width) / float(width), 1.0f, kWhitePaper);
      thumbnail = encode_thumbnail_png(std::move(*small));
    }
    return write_native_container(std::move(record), std::move(thumbnail), form, std::move(aids));
  };
  running->worker = std::make_unique<SaveWorker>(std::move(body), job.destination);
  app.running_save = std::move(running);
  show_status(app, std::string(tr("save.saving")), {}, false);
  request_app_redraw(app);
}

void end_save_hold(DocumentsPart& app) {
  if (app.running_save) app.running_save->hold_ended->store(true);
}

void report_save_outcome(App& app) {
  if (!app.running_save) return;
  auto result = app.running_save->worker->poll();
  if (!result) return;
  std::unique_ptr<RunningSave> save = std::move(app.running_save);
  const SaveOutcomeView view = describe_save_outcome(*result, save->destination, save->unreadable_timelapse_segments);
  OpenDocument* doc = document_of_tab(app, save->tab_id);
  const auto index = tab_index_of(app, save->tab_id);
  if (!view.document_saved) {
    if (doc) doc->failed_save = true;
    // What this or an earlier interrupted save staged beside the file goes now, not at the next start.
    sweep_abandoned_saves(app, save->destination);
    if (view.restore_presave_state && save->rollback && doc && index) {
      doc->path = save->rollback->path;
      app.tabs[*index].title = save->rollback->title;
      app.tabs[*index].path = save->rollback->path;
      if (!save->rollback->was_home_recent) take_home_recent_entry(app.settings, save->destination);
      if (!save->rollback->was_recent) forget_recent_file(app.settings, save->destination);
    }
    if (index && app.tabs[*index].suspended) app.tabs[*index].dirty = true;
  } else if (index) {
    // The file as this save left it: a later change on disk is someone else's.
    if (doc && doc->path && paths_equal(*doc->path, save->destination)) doc->disk_stamp = file_stamp(save->destination);
    // A save whose durability is unconfirmed keeps the recovery snapshot; otherwise the saved
    // file replaces it.
    app.tabs[*index].keep_recovery_snapshot = view.durability_warning_flag;
    if (!view.durability_warning_flag) drop_tab_snapshot(app, save->tab_id);
  }
  // The Home screen shows the picture of what is on disk: a failed save keeps the old one.
  if (view.record_home_thumbnail && save->home_picture) {
    SaveHomePicture& picture = *save->home_picture;
    std::lock_guard hold(picture.lock);  // the worker has ended: it only orders the reads
    if (picture.made) store_home_thumbnail(app, save->destination, std::move(picture.rgba), picture.width, picture.height);
  }
  // The outcome is worded by the save layer in English; the status scope adds "Saved {name}".
  if (view.status)
    show_status(app, tr_error_text(view.status->title, "status."), tr_error_text(view.status->detail, "status."),
                view.status->level == SaveMessageLevel::Warning);
  else
    app.status.reset();
  if (view.notice)
    show_notice(app, tr_error_text(view.notice->title, "status."), tr_error_text(view.notice->body, "status."));

  // A close that waited for this save.
  if (app.close_after_save == save->tab_id) {
    app.close_after_save.reset();
    const bool still_unsaved = doc && document_unsaved(*doc);
    if (view.pending_close_may_proceed && !still_unsaved && index) {
      remove_document_tab(app, *index);
    } else {
      cancel_quit(app);
    }
  }
  request_app_redraw(app);
}


}  // namespace quoril
