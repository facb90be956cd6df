// The brush library in the App: state, actions, previews, imports and exports, panel tabs.
#include "app/panels/brush_panel_host.h"
#include "app/tools/vector_mask_points.h"
#include "app/panels/brush_tip_images.h"

#include "app/app.h"
#include "app/panels/brush_creator_window.h"
#include "app/canvas/canvas_view_input.h"
#include "app/tools/tool_host.h"
#include "app/ui_access.h"
#include "brush/abr/abr_convert.h"
#include "tiles/tile_store.h"
#include "brush/brush_preview.h"
#include "brush/pen_measures.h"
#include "brush/builtin_brushes.h"
#include "ui/commands/key_chord.h"
#include "brush/library/brush_actions.h"
#include "brush/library/brush_import.h"
#include "brush/library/brush_images.h"
#include "brush/library/brush_list_texts.h"
#include "brush/library/brush_params.h"
#include "brush/library/brush_settings.h"
#include "io/raster/image_import.h"
#include "files/staged_write.h"
#include "platform/pen_input.h"
#include "ui/brushes/brush_create_view.h"
#include "ui/brushes/brush_editor_view.h"
#include "ui/brushes/brush_header_view.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/brushes/pen_calibration_view.h"
#include "ui/brushes/brush_library_view.h"
#include "ui/brushes/brush_param_actions.h"
#include "ui/brushes/brush_requests.h"
#include "tools/tool_dispatch.h"
#include "ui/commands/app_action.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/gui_renderer.h"
#include "ui/gui/id_memory.h"
#include "ui/tools/tool_settings.h"
#include "ui/tools/tool_settings_panel.h"
#include "ui/tools/tool_settings_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <future>
#include <unordered_map>

namespace quoril {

namespace {

// The eraser's own brush is headed by the eraser glyph.
constexpr char32_t kEraserGlyph = 0xE21E;
// Every library and draft preview has this one size, which lets thumbnail_of refill an existing
// texture in place.
constexpr std::uint32_t kThumbWidth = 256, kThumbHeight = 68;
// Previews rendered per frame at most this long, so a library that needs many new previews
// fills in over a few frames instead of freezing one.
constexpr auto kThumbBudget = std::chrono::milliseconds(8);

}  // namespace

// What the host's state holds: in a named namespace, because a type of the anonymous one would
// give the host (declared in a header) a part no other file can name.
namespace brush_panel {

// One cached preview. It is out of date when its revision differs from the brush's current one,
// and an empty texture means none has been made yet.
struct BrushThumb {
  std::uint64_t revision = 0;
  UiTexture texture;
};

// A brush file being decoded on another thread. The worker holds its own reference to progress, so
// the record stays alive whichever side lets go first. The host reads the fraction from it for the
// library tab and sets cancel when it is destroyed.
struct ImportJob {
  std::filesystem::path path;
  std::shared_ptr<BrushDecodeProgress> progress;
  std::future<BrushFileDecode> result;
};

// The open file chooser and what its answer is for. The indices are library positions noted when
// the chooser opened, used by the export and save purposes; the library can change before the
// answer comes.
struct PendingDialog {
  enum class Purpose : std::uint8_t { Import, ExportAbr, SavePreset, TipImage, TextureImage, DualImage, TipSetImage };
  Purpose purpose = Purpose::Import;
  std::vector<std::size_t> indices;
  std::unique_ptr<FileDialog> dialog;
};

}  // namespace brush_panel

using brush_panel::BrushThumb;
using brush_panel::ImportJob;
using brush_panel::PendingDialog;

// Everything the brush tabs keep between frames. app_brush_library creates it on first use, so
// code that needs the host calls that function first or tests brush_host for null.
struct BrushPanelHost {
  BrushLibraryState state;
  IdMemory memory;
  std::unordered_map<std::string, BrushThumb> thumbs;  // by brush key; the draft under "\x1F"
  std::optional<ImportJob> import;
  std::optional<PendingDialog> dialog;
  // Being set is what counts as the calibration being open: while it is, route_pen_pressure sends
  // pen samples here and gives the canvas none.
  std::optional<PressureCalibration> calibration;
  std::uint16_t pen_device = 0;  // the last pen that named itself (an interned device name)
  std::vector<UiTexture> template_previews;  // the Create tab's cards, made once
  // update_brush_panels sets this and budget_left anew each frame. thumbnail_of clears budget_left
  // once its rendering has run past kThumbBudget.
  std::chrono::steady_clock::time_point frame_start;
  bool budget_left = true;

  // A future made by std::async blocks in its destructor until the worker is done. Members are
  // destroyed after this body, so the cancel flag is raised first and the worker can be asked to
  // stop before that wait begins.
  ~BrushPanelHost() {
    if (import) import->progress->cancel = true;
  }
};

// Deleting needs the complete type, which only this source file defines; elsewhere the host is
// known by declaration.
void BrushPanelHostDeleter::operator()(BrushPanelHost* host) const { delete host; }

namespace {

void show(AppCore& app, const std::optional<BrushNotice>& notice) {
  if (notice) show_notice(app, notice->title, notice->body);
}

// The common end of the library actions: the notice if there is one, the settings written only
// when the result asks for it, then a redraw.
void after_change(AppCore& app, const BrushActionResult& r) {
  show(app, r.notice);
  if (r.save_settings) save_settings_or_notify(app);
  request_app_redraw(app);
}

// One route for several actions that do the same thing (a setting reached both from the
// editor and under its own name).
void add_app_routes(App& app, std::initializer_list<ActionTag> tags, const ActionRoute& route) {
  for (const ActionTag tag : tags) app.asks.add_app_route(app, tag, route);
}

// ---------------------------------------------------------------------------------------
// Dialogs, imports, exports

void open_dialog(AppCore& app, BrushPanelHost& host, PendingDialog::Purpose purpose, FileDialogRequest request,
                 std::vector<std::size_t> indices = {}) {
  // One chooser at a time: a request made while another is open is dropped without a notice, and
  // so is one made when no dialog function is installed.
  if (host.dialog || !app.show_file_dialog) return;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  auto dialog = app.show_file_dialog(request);
  if (!dialog) {
    show_notice(app, std::string(tr("notice.file_panel_failed.title")), tr_error_text(dialog.error()));
    return;
  }
  // Nothing has been chosen at this point. poll_dialog collects the answer in a later frame, and
  // the redraw makes sure that frame comes.
  host.dialog = PendingDialog{purpose, std::move(indices), std::move(*dialog)};
  request_app_redraw(app);
}

void start_import(AppCore& app, BrushPanelHost& host, const std::filesystem::path& path) {
  // One import at a time; a second file is turned away with a notice and is not queued.
  if (host.import) {
    show_notice(app, std::string(tr("notice.abr_import.title")), std::string(tr("notice.abr_import.busy")));
    return;
  }
  auto progress = std::make_shared<BrushDecodeProgress>();
  // The launch policy matters: a deferred task would never report ready to the zero-length wait in
  // poll_import, and the import would hang. The lambda takes path and progress by value and
  // touches neither the host nor the library, which are changed later in poll_import.
  auto result = std::async(std::launch::async, [path, progress] { return decode_brush_file(path, progress.get()); });
  host.import = ImportJob{path, progress, std::move(result)};
  request_app_redraw(app);
}

void export_abr(AppCore& app, const BrushPanelHost& host, const std::vector<std::size_t>& indices,
                const std::filesystem::path& path) {
  const auto samples = abr_samples(indices, host.state.library.presets);
  auto bytes = encode_abr_file(samples);
  // Both failures, encoding and writing, leave their reason here and fall through to the one
  // notice at the end; success returns from inside the chain.
  std::string reason;
  if (!bytes) {
    reason = bytes.error();
  } else if (auto written = write_file_atomically(path, *bytes); !written) {
    reason = written.error();
  } else {
    return;
  }
  show_notice(app, std::string(tr("notice.brush_export_failed.title")),
              tr_args("notice.brush_export_failed.text", {{"path", path.string()}, {"reason", tr_error_text(reason)}}));
}

void save_preset_file(AppCore& app, const BrushPanelHost& host, std::size_t index, const std::filesystem::path& path) {
  // The index was noted when the chooser opened. The library may have become shorter since, so it
  // is checked again before use.
  if (index >= host.state.library.presets.size()) return;
  auto bytes = write_brush_file({host.state.library.presets[index]}, {});
  std::string reason;
  if (!bytes) {
    reason = bytes.error();
  } else if (auto written = write_file_atomically(path, *bytes); !written) {
    reason = fmt::format("save failed: {}", written.error());
  } else {
    return;
  }
  show_notice(app, std::string(tr("notice.brush_preset_save_failed.title")),
              tr_args("notice.brush_preset_save_failed.text", {{"path", path.string()}, {"reason", tr_error_text(reason)}}));
}

// The folder an image chooser starts in: the last one used while it exists, else Pictures.
std::optional<std::filesystem::path> image_folder(const AppCore& app) {
  // With the error code passed in, a folder that is gone or cannot be read counts as false and
  // does not throw.
  std::error_code ec;
  if (app.settings.last_image_dir && std::filesystem::is_directory(*app.settings.last_image_dir, ec))
    return app.settings.last_image_dir;
  // Pictures is suggested without a check that it exists. With HOME unset or empty no folder is
  // suggested.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / "Pictures";
  return std::nullopt;
}

void choose_brush_image(AppCore& app, BrushPanelHost& host, PendingDialog::Purpose purpose, std::string title) {
  FileDialogRequest request;
  request.title = std::move(title);
  request.filters = {{std::string(tr("open.filter.image")), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tga", "tif", "tiff", "heic", "heif", "avif"}}};
  request.folder = image_folder(app);
  // Only the tip set takes several files from one chooser; the other image purposes read a single
  // path from the answer.
  request.multiple = purpose == PendingDialog::Purpose::TipSetImage;
  open_dialog(app, host, purpose, std::move(request));
}

// Call this after a change to a brush's pictures. It marks the views stale so previews are made
// again, and it persists the library at once, whereas a plain number setting only asks for a
// redraw.
void brush_images_changed(AppCore& app, BrushPanelHost& host) {
  mark_brush_views_stale(host.state);
  show(app, persist_brush_library(host.state));
  request_app_redraw(app);
}

void take_brush_image(AppCore& app, BrushPanelHost& host, PendingDialog::Purpose purpose, const std::filesystem::path& path) {
  // The folder is kept before the image is loaded, so the next chooser opens there even when this
  // file turns out to be unreadable.
  app.settings.last_image_dir = path.parent_path();
  const std::string shown = path.string();
  auto image = load_raster_image(path);
  const bool tip = purpose == PendingDialog::Purpose::TipImage || purpose == PendingDialog::Purpose::TipSetImage;
  if (!image) {
    if (tip) {
      show_notice(app, std::string(tr("notice.brush_tip_import_failed.title")),
                  tr_args("notice.brush_tip_import_failed.text", {{"name", shown}, {"reason", tr_error_text(image.error())}}));
    } else {
      show_notice(app, std::string(tr("notice.brush_texture_import_failed.title")),
                  tr_args("notice.brush_texture_import_failed.text", {{"name", shown}, {"reason", tr_error_text(image.error())}}));
    }
    return;
  }
  // A texture image and a second-tip image are both turned into a GrainTexture; dual is passed to
  // the conversion and picks the slot that receives the result. The tip purposes go on below and
  // need coverage with a visible shape.
  if (!tip) {
    const bool dual = purpose == PendingDialog::Purpose::DualImage;
    BrushPreset& brush = current_brush_preset_mut(host.state);
    auto grain = std::make_shared<const GrainTexture>(make_grain_image(image->width, image->height, image->pixels, dual));
    (dual ? brush.dual_tip : brush.grain) = std::move(grain);
    brush_images_changed(app, host);
    return;
  }
  auto coverage = image_to_tip_coverage(image->width, image->height, image->pixels);
  // An image that gives no coverage, or coverage without a shape, leaves the brush's present tip
  // untouched.
  if (!coverage || !tip_has_shape(*coverage)) {
    show_notice(app, std::string(tr("notice.brush_tip_import.title")), tr_args("notice.brush_tip_import.no_shape", {{"name", shown}}));
    return;
  }
  set_brush_tip_image(current_brush_preset_mut(host.state), std::move(*coverage));
  brush_images_changed(app, host);
}

// One image picked for the tip set: added, or why it was skipped.
std::optional<std::string> add_tip_set_image(BrushPreset& brush, const std::filesystem::path& path) {
  // The result is the reason for skipping, and no value means the image was added. The notice is
  // left to the caller, so several bad files are reported together and not one by one.
  auto image = load_raster_image(path);
  if (!image) return image.error();
  auto coverage = image_to_tip_coverage(image->width, image->height, image->pixels);
  if (!coverage || !tip_has_shape(*coverage)) return std::string(tr("notice.brush_tip_import.no_shape_reason"));
  brush.extra_tips.push_back(std::make_shared<const TipImage>(std::move(*coverage)));
  return std::nullopt;
}

}  // namespace

void add_brush_tip_set_images(PanelsPart& app, const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return;
  // The host is dereferenced untested, so it has to exist already; this function does not create
  // it.
  BrushPanelHost& host = *app.brush_host;
  app.settings.last_image_dir = paths.front().parent_path();
  TipSetImport result;
  // The reference is held through the whole loop. That works because the loop adds to this brush's
  // own extra_tips and does not add or remove library presets, which could move the brush in
  // memory.
  BrushPreset& brush = current_brush_preset_mut(host.state);
  for (const std::filesystem::path& path : paths) {
    if (auto skipped = add_tip_set_image(brush, path)) {
      result.skipped.push_back(fmt::format("{} ({})", path.string(), *skipped));
    } else {
      ++result.added;
    }
  }
  // Skipped and added files are handled apart: of ten picked files with three skipped, the notice
  // lists the three and the seven added ones are still persisted.
  if (!result.skipped.empty()) show_notice(app, std::string(tr("notice.brush_tip_import.title")), tip_set_import_text(result));
  if (result.added > 0) brush_images_changed(app, host);
}

namespace {

void poll_dialog(PanelsPart& app, BrushPanelHost& host) {
  if (!host.dialog) return;
  auto answer = host.dialog->dialog->poll();
  // No answer yet. Without another redraw request an idle program would draw no further frame and
  // would not ask the dialog again.
  if (!answer) {
    request_app_redraw(app);
    return;
  }
  // The dialog is moved out and its slot emptied before the answer is acted on, because
  // open_dialog refuses while the slot is taken.
  PendingDialog done = std::move(*host.dialog);
  host.dialog.reset();
  const auto* chosen = std::get_if<FileDialogChosen>(&*answer);
  // Any answer other than a choice closes the matter quietly: the slot is already empty and
  // nothing is reported.
  if (chosen == nullptr) return;
  switch (done.purpose) {
    case PendingDialog::Purpose::Import: start_import(app, host, chosen->path); break;
    case PendingDialog::Purpose::ExportAbr: export_abr(app, host, done.indices, chosen->path); break;
    case PendingDialog::Purpose::SavePreset:
      if (!done.indices.empty()) save_preset_file(app, host, done.indices.front(), chosen->path);
      break;
    case PendingDialog::Purpose::TipImage:
    case PendingDialog::Purpose::TextureImage:
    case PendingDialog::Purpose::DualImage: take_brush_image(app, host, done.purpose, chosen->path); break;
    case PendingDialog::Purpose::TipSetImage: add_brush_tip_set_images(app, chosen->paths); break;
  }
}

void poll_import(AppCore& app, BrushPanelHost& host) {
  if (!host.import) return;
  // A wait of zero seconds asks for the state without blocking the frame. While the worker is
  // busy, each frame asks for the next one, which also keeps the shown progress moving.
  if (host.import->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    request_app_redraw(app);
    return;
  }
  // get() can be called once per future, so the finished job is removed right away and a new
  // import may start.
  BrushFileDecode decoded = host.import->result.get();
  host.import.reset();
  if (auto* notice = std::get_if<BrushNotice>(&decoded)) {
    show(app, *notice);
  } else {
    auto& brushes = std::get<DecodedBrushes>(decoded);
    // The count is taken before the brushes are moved into the library, since the moved-from list
    // can no longer be relied on for the status text.
    const std::size_t count = brushes.presets.size();
    show(app, place_imported_brushes(host.state, app.settings, std::move(brushes)));
    if (count > 0)
      show_status(app, std::string(tr("status.brushes_imported.title")),
                  tr_args("status.brushes_imported.text", {{"count", std::to_string(count)}}), false);
  }
  request_app_redraw(app);
}

void export_dialog(AppCore& app, BrushPanelHost& host, std::vector<std::size_t> indices, const std::string& proposed) {
  // Brushes that yield no samples have nothing to export, so no chooser opens. An empty folder
  // ends here too.
  if (abr_samples(indices, host.state.library.presets).empty()) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("brushes.panel.export_abr"));
  request.filters = {{std::string(tr("brushes.panel.abr_filter")), {"abr"}}};
  request.file_name = brush_file_stem(proposed) + ".abr";
  open_dialog(app, host, PendingDialog::Purpose::ExportAbr, std::move(request), std::move(indices));
}

// ---------------------------------------------------------------------------------------
// Routes

void show_create_tab(AppCore& app, bool shown) {
  // The second byte of the payload is the wanted state: 1 opens the tab and 0 closes it.
  run_app_action(app, make_action<ActionTag::ShowPanel>(
                          payload::U8x2{static_cast<std::uint8_t>(PanelTab::BrushCreate), static_cast<std::uint8_t>(shown)}));
  request_app_redraw(app);
}

// Called once, from app_brush_library, when the host is created. The routes keep a plain pointer
// to the App, so the App has to outlive them.
void register_brush_routes(App& app) {
  App* a = &app;
  using T = ActionTag;
  // Each route fetches the host when it runs, through app_brush_library, and keeps no reference to
  // it. The nested call does not register again, because brush_host is already set by then.
  const auto host = [a]() -> BrushPanelHost& {
    app_brush_library(*a);
    return *a->brush_host;
  };
  app.asks.add_app_route(app, T::SelectBrush, [a, host](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    if (index == nullptr) return;
    settle_canvas_paint(*a);  // a stroke never changes brush half-way
    // A faulted tile store keeps the brush: the stroke just ended may not have landed.
    if (a->store && tile_store_fault(*a->store)) return;
    select_brush(host().state, static_cast<std::size_t>(*index));
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::ImportAbr, [a, host](AppAction&&) {
    // A mask drag under way lands before the file panel takes the window.
    (void)commit_pending_vector_mask_drag(*a);
    FileDialogRequest request;
    request.title = std::string(tr("brushes.panel.import"));
    request.filters = {{std::string(tr("brushes.panel.abr_filter")), {"abr"}}, {std::string(tr("brushes.panel.preset_filter")), {"qbrush"}}};
    open_dialog(*a, host(), PendingDialog::Purpose::Import, std::move(request));
  });
  app.asks.add_app_route(app, T::DuplicateBrush, [a, host](AppAction&&) { after_change(*a, duplicate_brush(host().state, a->settings)); });
  app.asks.add_app_route(app, T::RenameBrush, [a, host](AppAction&& action) {
    const auto* rec = action.get<RecordPayload>();
    const auto* req = rec ? rec->get<RenameBrushRequest>() : nullptr;
    if (req != nullptr) after_change(*a, rename_brush(host().state, a->settings, static_cast<std::size_t>(req->index), req->name));
  });
  app.asks.add_app_route(app, T::DeleteBrush, [a, host](AppAction&& action) {
    if (const auto* index = action.get<std::uint64_t>())
      after_change(*a, delete_brush(host().state, static_cast<std::size_t>(*index)));
  });
  app.asks.add_app_route(app, T::MoveBrushToFolder, [a, host](AppAction&& action) {
    const auto* rec = action.get<RecordPayload>();
    const auto* req = rec ? rec->get<MoveBrushRequest>() : nullptr;
    if (req != nullptr)
      after_change(*a, move_brush_to_folder(host().state, static_cast<std::size_t>(req->index), req->folder));
  });
  app.asks.add_app_route(app, T::NewBrushFolder, [a, host](AppAction&&) {
    // Only the settings are saved for a new folder; the library is not persisted here.
    new_brush_folder(host().state, a->settings);
    save_settings_or_notify(*a);
  });
  app.asks.add_app_route(app, T::RenameBrushFolder, [a, host](AppAction&& action) {
    const auto* names = action.get<payload::TextList>();
    // Exactly two texts are expected and are passed on in their order; a list of any other length
    // is ignored.
    if (names == nullptr || names->size() != 2) return;
    rename_brush_folder(host().state, a->settings, (*names)[0], (*names)[1]);
    // A folder's name appears in the presets' category and in the settings' list of user folders,
    // so both are saved: the library by the persist call, the settings through the true flag.
    after_change(*a, {persist_brush_library(host().state), true});
  });
  app.asks.add_app_route(app, T::DeleteBrushFolder, [a, host](AppAction&& action) {
    const auto* folder = action.get<std::string>();
    if (folder == nullptr) return;
    delete_brush_folder(host().state, a->settings, *folder);
    after_change(*a, {persist_brush_library(host().state), true});
  });
  app.asks.add_app_route(app, T::ExportBrushAbr, [a, host](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    BrushPanelHost& h = host();
    // The bound is tested before presets is indexed for the proposed name, so an outdated index
    // from the interface does nothing.
    if (index == nullptr || *index >= h.state.library.presets.size()) return;
    export_dialog(*a, h, {static_cast<std::size_t>(*index)}, h.state.library.presets[*index].name);
  });
  app.asks.add_app_route(app, T::ExportFolderAbr, [a, host](AppAction&& action) {
    const auto* folder = action.get<std::string>();
    if (folder == nullptr) return;
    BrushPanelHost& h = host();
    // Brushes belong to the folder by exact match of category and are exported in library order.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < h.state.library.presets.size(); ++i)
      if (h.state.library.presets[i].category == *folder) indices.push_back(i);
    export_dialog(*a, h, std::move(indices), *folder);
  });
  app.asks.add_app_route(app, T::SaveBrushPreset, [a, host](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    BrushPanelHost& h = host();
    if (index == nullptr || *index >= h.state.library.presets.size()) return;
    (void)commit_pending_vector_mask_drag(*a);
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = std::string(tr("brushes.panel.save_preset"));
    request.filters = {{std::string(tr("brushes.panel.preset_filter")), {"qbrush"}}};
    request.file_name = brush_file_stem(h.state.library.presets[*index].name) + ".qbrush";
    open_dialog(*a, h, PendingDialog::Purpose::SavePreset, std::move(request), {static_cast<std::size_t>(*index)});
  });
  // The Create Brush tab shows the templates while there is no draft.
  app.asks.add_app_route(app, T::NewBrush, [a](AppAction&&) { show_brush_creator_window(*a); });
  app.asks.add_app_route(app, T::ChooseBrushTemplate, [a, host](AppAction&& action) {
    if (const auto* t = action.get<std::uint8_t>()) new_brush_draft_from_template(host().state, *t);
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::StartFromCurrentBrush, [a, host](AppAction&&) {
    new_brush_draft_from_current(host().state);
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::DropBrushDraft, [a, host](AppAction&&) {
    // Without a draft the tab would fall back to its templates, so it is closed as well.
    discard_brush_draft(host().state);
    show_create_tab(*a, false);
  });
  app.asks.add_app_route(app, T::CreateBrush, [a, host](AppAction&& action) {
    const auto* texts = action.get<payload::TextList>();
    if (texts == nullptr || texts->size() != 2) return;
    // The tab closes first, so the preferences the new brush saves hold the closed tab.
    show_create_tab(*a, false);
    after_change(*a, add_brush_draft_to_library(host().state, a->settings, (*texts)[0], (*texts)[1]));
  });
  // Every single-value setting, by its number or under its own name, goes through one setter.
  const auto set_param = [a, host](BrushParam param, float value) {
    BrushLibraryState& s = host().state;
    // Unchanged values leave the library's unsaved flag alone.
    BrushPreset probe = clone_brush_preset(current_brush_preset(s));
    if (!set_brush_param(probe, param, value)) return;
    set_brush_param(current_brush_preset_mut(s), param, value);
    request_app_redraw(*a);
  };
  app.asks.add_app_route(app, T::SetBrushOption, [set_param](AppAction&& action) {
    const auto* p = action.get<payload::U8F32>();
    // The number is compared with the count before the cast, so an unknown setting is dropped and
    // never becomes an enum value outside its range.
    if (p != nullptr && p->a < kBrushParamCount) set_param(static_cast<BrushParam>(p->a), p->b);
  });
  for (const BrushParamActionEntry& e : kBrushParamActions) {
    // The parameter is copied into the closure. Each route belongs to one tag and passes its value
    // to the same setter as SetBrushOption.
    app.asks.add_app_route(app, e.tag, [set_param, param = e.param](AppAction&& action) {
      if (const auto value = brush_param_action_value(action)) set_param(param, *value);
    });
  }
  // A library brush moves to the named folder; a draft's folder is chosen when it is added.
  app.asks.add_app_route(app, T::SetBrushCategory, [a, host](AppAction&& action) {
    const auto* folder = action.get<std::string>();
    BrushLibraryState& s = host().state;
    // A draft and the eraser's own brush are not library entries, so the library index would point
    // at some other brush and move that one.
    if (folder == nullptr || s.brush_draft || s.active_tool == kBrushToolEraser) return;
    after_change(*a, move_brush_to_folder(s, current_library_index(s), *folder));
  });
  app.asks.add_app_route(app, T::SetBrushEditorTab, [a, host](AppAction&& action) {
    if (const auto* p = action.get<payload::U64U8>()) set_brush_editor_section(host().memory, p->a, p->b);
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::BrushWizardNext, [a, host](AppAction&&) {
    BrushPanelHost& h = host();
    // The step depends on whether a draft exists, since without one the tab is still showing its
    // templates.
    advance_guided_step(h.memory, h.state.brush_draft.has_value());
    request_app_redraw(*a);
  });
}

// The brush in use changes through `edit`; the views and previews follow.
void register_brush_settings_routes(App& app) {
  App* a = &app;
  using T = ActionTag;
  const auto host = [a]() -> BrushPanelHost& {
    app_brush_library(*a);
    return *a->brush_host;
  };
  // Hands the brush in use to the change and asks for a redraw. Unlike set_param it does not test
  // first whether the value differs, so routes that need that test do it themselves.
  const auto edit = [a, host](const auto& change) {
    change(current_brush_preset_mut(host().state));
    request_app_redraw(*a);
  };
  // Makes one route for settings whose value travels as a record. The value pointer in apply is
  // never read; its type alone, taken through decltype, says which record to look for. An action
  // without a record of that type leaves the brush alone.
  const auto record_route = [a, edit](std::initializer_list<ActionTag> tags, auto apply) {
    add_app_routes(*a, tags, [edit, apply](AppAction&& action) {
      using Value = std::remove_cvref_t<decltype(*std::declval<decltype(apply)>().value)>;
      const auto* rec = action.get<RecordPayload>();
      const Value* v = rec ? rec->get<Value>() : nullptr;
      if (v != nullptr) edit([&](BrushPreset& b) { apply.set(b, *v); });
    });
  };
  // Size, flow and roundness carry the same Dynamics record, so the target is stored in Apply to
  // tell the setter which of them to replace.
  const auto dynamics_route = [record_route](std::initializer_list<ActionTag> tags, BrushDynamicsTarget target) {
    struct Apply {
      const Dynamics* value = nullptr;
      BrushDynamicsTarget target;
      void set(BrushPreset& b, const Dynamics& d) const { set_brush_dynamics(b, {target, d}); }
    };
    record_route(tags, Apply{nullptr, target});
  };
  dynamics_route({T::SetBrushSizeCurve, T::SetSizeDynamics}, BrushDynamicsTarget::Size);
  dynamics_route({T::SetBrushFlowCurve}, BrushDynamicsTarget::Flow);
  dynamics_route({T::SetBrushRoundnessCurve, T::SetRoundnessDynamics}, BrushDynamicsTarget::Roundness);
  // The size response's curve alone; its minimum, speed, tilt and random amounts stay.
  struct ApplySizeCurve {
    const PressureCurve* value = nullptr;
    void set(BrushPreset& b, const PressureCurve& c) const {
      // set_brush_dynamics takes a whole Dynamics, so the present one is copied, its curve
      // replaced and the rest handed back unchanged.
      Dynamics d = b.size_dynamics;
      d.curve = c;
      set_brush_dynamics(b, {BrushDynamicsTarget::Size, std::move(d)});
    }
  };
  record_route({T::SetSizeDynamicsCurve}, ApplySizeCurve{});
  struct ApplyJitter {
    const BrushColorJitter* value = nullptr;
    void set(BrushPreset& b, const BrushColorJitter& j) const { set_brush_color_jitter(b, j); }
  };
  record_route({T::SetBrushColorJitter, T::SetColorDynamics}, ApplyJitter{});
  struct ApplyMixing {
    const BrushColorMixing* value = nullptr;
    void set(BrushPreset& b, const BrushColorMixing& m) const { set_brush_color_mixing(b, m); }
  };
  record_route({T::SetBrushColorMixing}, ApplyMixing{});
  // A smudge brush's paint amount (what it deposits) and density, the other mixing values kept.
  const auto mixing_value_route = [a, edit](ActionTag tag, float BrushColorMixing::*field) {
    a->asks.add_app_route(*a, tag, [edit, field](AppAction&& action) {
      const auto* v = action.get<float>();
      // NaN and the infinities are dropped here, before they can reach the brush's mixing values.
      if (v == nullptr || !std::isfinite(*v)) return;
      edit([&](BrushPreset& b) {
        // Read, change one field, write back: the setter takes the full record, so a fresh one
        // would reset the other mixing values.
        BrushColorMixing m = brush_color_mixing(b);
        m.*field = *v;
        set_brush_color_mixing(b, m);
      });
    });
  };
  mixing_value_route(T::SetSmudgeDeposit, &BrushColorMixing::amount);
  mixing_value_route(T::SetPaintDensity, &BrushColorMixing::density);
  app.asks.add_app_route(app, T::SetBrushRandomFlip, [edit](AppAction&& action) {
    if (const auto* f = action.get<payload::U8x2>())
      edit([&](BrushPreset& b) { b.random_flip_x = f->a != 0, b.random_flip_y = f->b != 0; });
  });
  app.asks.add_app_route(app, T::SetBrushTipOrientation, [a, host](AppAction&& action) {
    const auto* f = action.get<payload::U8x3>();
    BrushPanelHost& h = host();
    if (f == nullptr) return;
    // The new orientation is worked out on a clone, which then replaces the brush as a whole. When
    // nothing changes the function returns early, so no preview is remade and the library is not
    // persisted.
    BrushPreset probe = clone_brush_preset(current_brush_preset(h.state));
    if (!set_brush_tip_orientation(probe, f->a != 0, f->b != 0, f->c != 0)) return;
    current_brush_preset_mut(h.state) = std::move(probe);
    brush_images_changed(*a, h);
  });
  // The paper texture's blend (0 Multiply, 1 Subtract, 2 Height), its other settings kept.
  app.asks.add_app_route(app, T::SetTextureBlend, [a, host](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    BrushPanelHost& h = host();
    if (mode == nullptr || *mode > 2) return;
    // Slot 0 is the paper texture. Without settings for it there is no blend to change, and
    // choosing the present mode again is not treated as an edit.
    auto g = brush_grain_settings(current_brush_preset(h.state), 0);
    if (!g || g->mode == *mode) return;
    g->mode = *mode;
    set_brush_grain_settings(current_brush_preset_mut(h.state), *g);
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::SetBrushGrainSettings, [a, host](AppAction&& action) {
    const auto* rec = action.get<RecordPayload>();
    const auto* g = rec ? rec->get<BrushGrainSettings>() : nullptr;
    BrushPanelHost& h = host();
    // The record names its own slot. If the brush has no settings for that slot, the record is
    // dropped.
    if (g == nullptr || !brush_grain_settings(current_brush_preset(h.state), g->slot)) return;
    set_brush_grain_settings(current_brush_preset_mut(h.state), *g);
    request_app_redraw(*a);
  });
  add_app_routes(app, {T::ImportBrushTipImage, T::SetBrushTipImage}, [a, host](AppAction&&) {
    choose_brush_image(*a, host(), PendingDialog::Purpose::TipImage, std::string(tr("brushes.panel.tip_image")));
  });
  add_app_routes(app, {T::AddBrushTipSetImages, T::AddTipsToSet}, [a, host](AppAction&&) {
    choose_brush_image(*a, host(), PendingDialog::Purpose::TipSetImage, std::string(tr("brushes.panel.add_tip")));
  });
  // Without a slot number: the paper texture (SetPaperTexture).
  add_app_routes(app, {T::ImportBrushGrainImage, T::SetPaperTexture}, [a, host](AppAction&& action) {
    const auto* dual = action.get<std::uint8_t>();
    const auto purpose = dual && *dual ? PendingDialog::Purpose::DualImage : PendingDialog::Purpose::TextureImage;
    choose_brush_image(*a, host(), purpose, std::string(tr(dual && *dual ? "brushes.panel.second_tip" : "brushes.panel.paper_texture")));
  });
  add_app_routes(app, {T::ClearBrushTipImage, T::SetRoundTip}, [a, host](AppAction&&) {
    // No value in place of an image takes the tip image away; ClearBrushTipImage and SetRoundTip
    // both come here.
    set_brush_tip_image(current_brush_preset_mut(host().state), std::nullopt);
    brush_images_changed(*a, host());
  });
  add_app_routes(app, {T::ClearBrushTipSet, T::ClearTipSet}, [a, host](AppAction&&) {
    current_brush_preset_mut(host().state).extra_tips.clear();
    brush_images_changed(*a, host());
  });
  add_app_routes(app, {T::RemoveBrushGrainImage, T::RemoveTexture}, [a, host](AppAction&& action) {
    // A missing or zero byte means the paper texture, any other value the second tip, the same
    // reading as in the import route.
    const auto* dual = action.get<std::uint8_t>();
    BrushPreset& b = current_brush_preset_mut(host().state);
    (dual && *dual ? b.dual_tip : b.grain).reset();
    brush_images_changed(*a, host());
  });
  add_app_routes(app, {T::ResetBrushSettings, T::RestoreBrushDefaults}, [a, host](AppAction&&) {
    BrushLibraryState& s = host().state;
    std::vector<BrushPreset> stored;
    // True only for a brush past the built-in ones. With a builtin_count of 40, index 39 is built
    // in and index 40 is the first of the user's own. The other cases skip the file and pass an
    // empty stored list to the reset.
    const bool user = s.active_tool != kBrushToolEraser && !s.brush_draft &&
                      current_library_index(s) >= s.library.builtin_count;
    if (user) {
      // The stored copy comes from the file as it is now; a file that cannot be read
      // protects the library from being overwritten, as at start-up.
      const auto loaded = load_brush_library();
      // There are three outcomes. No result at all lifts the protection and leaves stored empty; a
      // loaded file lifts it and supplies the presets; anything else sets it, and
      // save_brush_library_at_shutdown then does not write the file.
      if (!loaded) {
        s.library.protected_file = false;
      } else if (const auto* ok = std::get_if<LibraryLoaded>(&*loaded)) {
        s.library.protected_file = false;
        stored = ok->user_presets;
      } else {
        s.library.protected_file = true;
      }
    }
    reset_brush_settings(s, stored);
    request_app_redraw(*a);
  });
  // Pen pressure calibration: the session lives until it is applied or cancelled.
  app.asks.add_app_route(app, T::PenPressure, [a, host](AppAction&&) {
    // From the moment the session exists the canvas gets no pressure, so a stroke still under way
    // is finished first.
    settle_canvas_paint(*a);
    // The session begins with the last pen that named itself. If none has, the device name is
    // empty.
    host().calibration = start_pressure_calibration(a->settings, interned_text(host().pen_device).value_or(""));
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::SetPressureCalibrationCurve, [a, host](AppAction&& action) {
    const auto* rec = action.get<RecordPayload>();
    const auto* curve = rec ? rec->get<PressureCurve>() : nullptr;
    // Without an open session the curve is ignored; a late action from a closed window does not
    // start one.
    if (curve != nullptr && host().calibration) propose_calibration_curve(*host().calibration, *curve);
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::ResetPressureCalibrationCurve, [a, host](AppAction&&) {
    // A gamma of 1 is the straight line: a pressure of 0.3 stays 0.3. Only the session's draft
    // changes, and the settings keep their curve until it is applied.
    if (host().calibration) host().calibration->curve = PressureGamma{1.0f};
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::ApplyPressureCalibration, [a, host](AppAction&&) {
    BrushPanelHost& h = host();
    if (!h.calibration) return;
    // The curve goes into the settings first, then the session is dropped, then the settings are
    // written. Cancelling only drops the session, so the stored curve stays as it was.
    apply_pressure_calibration(*h.calibration, a->settings);
    h.calibration.reset();
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, T::CancelPressureCalibration, [a, host](AppAction&&) {
    host().calibration.reset();
    request_app_redraw(*a);
  });
}

// ---------------------------------------------------------------------------------------
// Previews

BrushThumbnail thumbnail_of(AppCore& app, BrushPanelHost& host, const BrushPreset& preset, const std::string& key,
                            std::uint64_t revision) {
  auto it = host.thumbs.find(key);
  // A preview is current only when it exists, has a texture and was made from this revision. With
  // revision 6 cached and 7 asked for, it is rendered again if time remains in this frame.
  const bool fresh = it != host.thumbs.end() && it->second.revision == revision && it->second.texture;
  if (!fresh && host.budget_left) {
    GuiRenderer* renderer = ui_host_renderer(app);
    if (renderer != nullptr) {
      const auto pixels = render_brush_preview(preset, kThumbWidth, kThumbHeight);
      // The lookup by operator[] may insert an entry, which can rehash the map and invalidate the
      // iterator. That is why it is looked up again after the texture is filled.
      BrushThumb& t = host.thumbs[key];
      if (t.texture) {
        t.texture.update(kThumbWidth, kThumbHeight, pixels);
      } else {
        t.texture = renderer->create_texture(kThumbWidth, kThumbHeight, pixels);
      }
      t.revision = revision;
      it = host.thumbs.find(key);
      // The clock is read after a render, not before, so each frame gets at least one preview done
      // even if that one takes longer than the budget, and the library always fills in.
      host.budget_left = std::chrono::steady_clock::now() - host.frame_start < kThumbBudget;
    }
  } else if (!fresh) {
    request_app_redraw(app);  // the rest next frame
  }
  // An out-of-date picture is still returned while its replacement waits for a later frame. The
  // result is empty only when no texture has been made, for instance when there is no renderer.
  if (it == host.thumbs.end() || !it->second.texture) return {};
  return {it->second.texture.id(), static_cast<float>(kThumbWidth), static_cast<float>(kThumbHeight)};
}

}  // namespace

BrushLibraryState& app_brush_library(App& app) {
  if (!app.brush_host) {
    // The host is put in place before anything else, because the routes registered below come back
    // through this function and would otherwise create another.
    app.brush_host.reset(new BrushPanelHost);
    BrushLibraryState& s = app.brush_host->state;
    // The remembered index and the brush names of each tool go into the state first, so they are
    // there when the library is loaded.
    if (app.settings.last_brush_index) s.current_brush_index = static_cast<std::size_t>(*app.settings.last_brush_index);
    for (const auto& [tool, name] : app.settings.paint_brushes) s.tool_brush_names[tool] = name;
    show(app, load_brush_library_state(s));
    // The restored tool comes back to the brush it last used, or to the first brush of its
    // default folder (Brush: "Painting").
    const auto tool = canvas_tool(app);
    s.active_tool = tool ? static_cast<std::uint8_t>(*tool) : 0;
    // The brush remembered for the tool takes precedence over the last index. If none is found,
    // the index stays as loading left it.
    if (const auto i = remembered_brush_for_tool(s.active_tool, s.tool_brush_names, s.library.presets))
      s.current_brush_index = *i;
    // The routes are registered only in this branch, so it happens once per host.
    register_brush_routes(app);
    register_brush_settings_routes(app);
  }
  return app.brush_host->state;
}

void import_brush_file_from(App& app, const std::filesystem::path& path) {
  // The host may not exist yet when a file arrives from outside the panel, so it is created before
  // it is dereferenced.
  app_brush_library(app);
  start_import(app, *app.brush_host, path);
}

bool brush_import_running(const PanelsPart& app) { return app.brush_host && app.brush_host->import.has_value(); }

void update_brush_panels(App& app) {
  // The per-frame step of the brush tabs. It must run before they are drawn, because it starts the
  // preview budget that thumbnail_of spends.
  BrushLibraryState& state = app_brush_library(app);
  BrushPanelHost& host = *app.brush_host;
  host.frame_start = std::chrono::steady_clock::now();
  host.budget_left = true;
  // The dialog is polled before the import, so a file chosen in this frame has its job started and
  // looked at in the same frame.
  poll_dialog(app, host);
  poll_import(app, host);
  // The canvas decides the tool and the library follows. The comparison keeps the switch from
  // running again in frames where the tool is unchanged, and without a canvas tool the last one
  // stays.
  if (const auto tool = canvas_tool(app); tool && *tool != state.active_tool) switch_brush_tool(state, static_cast<std::uint8_t>(*tool));
  // This only updates the settings in memory; nothing is written to disk here.
  app.settings.last_brush_index = current_library_index(state);
}

void brush_panel_body(App& app, PanelTab tab, std::vector<AppAction>& actions) {
  BrushLibraryState& state = app_brush_library(app);
  BrushPanelHost& host = *app.brush_host;
  switch (tab) {
    case PanelTab::Brush: {
      BrushRailInput in;
      in.library = &state;
      in.user_folders = &app.settings.brush_user_folders;
      in.tool = state.active_tool;
      // Passed as a callback so that a preview is rendered when the rail asks for it and not for
      // the whole library up front. The index has to be a valid library position, since it is not
      // checked.
      in.thumbnail = [&app, &host](std::size_t i) {
        const BrushPreset& p = host.state.library.presets[i];
        return thumbnail_of(app, host, p, brush_key(p), brush_revision(host.state, p));
      };
      // The worker may be writing the fraction at this moment, so it is read through load().
      if (host.import) in.import_progress = host.import->progress->fraction.load();
      in.context = ui_host_context(app);
      brush_library_rail(host.memory, in, actions);
      break;
    }
    case PanelTab::BrushSettings: {
      const BrushPreset& brush = current_brush_preset(state);
      const bool eraser = state.active_tool == kBrushToolEraser;
      // The eraser takes precedence over a draft: while it is active its own brush is shown, even
      // if a draft is waiting.
      const bool draft = state.brush_draft && !eraser;
      BrushHeaderInput header;
      header.eraser = eraser;
      header.draft = draft;
      header.active_index = current_library_index(state);
      header.first_user_index = state.library.builtin_count;
      header.name = brush.name;
      header.listed = header.active_index < state.library.presets.size();
      // The eraser's own brush is not a library entry: it is named, never renamed.
      if (eraser) header.heading = std::pair<std::string, std::string>{icon_utf8(kEraserGlyph), std::string(tr("tool.Eraser.label"))};
      header.context = ui_host_context(app);
      ImGui::Dummy(ImVec2(0, 2.0f));
      brush_header_buttons(header, actions);
      // A draft has its own revision counter and the fixed key also used by the Create tab, so
      // both tabs share one cached texture and an edit in either refreshes it.
      const std::uint64_t revision = draft ? state.draft_revision : brush_revision(state, brush);
      const BrushThumbnail t = thumbnail_of(app, host, brush, draft ? "\x1F" : brush_key(brush), revision);
      if (t.texture != nullptr) brush_preview_strip(t.texture, t.width, t.height);
      ImGui::Separator();
      // The figure tools stamp their outline at the line width, not at the brush's size.
      const bool figure = tool_settings_section(app_tool_settings(app).active) == SettingsSection::Shape;
      brush_editor(host.memory, ui_host_context(app), {&brush, ui_id("brush_settings.editor"), figure}, actions);
      break;
    }
    case PanelTab::BrushCreate: {
      CreateBrushInput in;
      in.library = &state;
      in.user_folders = &app.settings.brush_user_folders;
      if (const Binding* undo = find_binding(app_bindings(app), CommandId::named(CommandTag::undo)))
        in.undo_chord = format_key_chord(undo->chord);
      // The draft is drawn through the same cache and time budget as the library's brushes.
      // Without a draft the preview stays empty.
      if (state.brush_draft) in.draft_preview = thumbnail_of(app, host, *state.brush_draft, "\x1F", state.draft_revision);
      // The template previews are made once; a template never changes.
      if (host.template_previews.empty()) {
        // If there is no renderer yet, the list stays empty and the next frame tries again.
        if (GuiRenderer* renderer = ui_host_renderer(app)) {
          for (const BrushTemplatePreview& p : brush_template_previews())
            host.template_previews.push_back(renderer->create_texture(p.width, p.height, p.pixels));
        }
      }
      // Both sizes bound the loop, so neither more templates than the input has slots nor fewer
      // leads to a read or write past an end.
      for (std::size_t i = 0; i < host.template_previews.size() && i < in.template_previews.size(); ++i)
        in.template_previews[i] = {host.template_previews[i].id(), static_cast<float>(kTemplatePreviewWidth),
                                   static_cast<float>(kTemplatePreviewHeight)};
      brush_create_tab(host.memory, ui_host_context(app), in, actions);
      break;
    }
    default:
      break;
  }
}

// Asks without creating the host, because with no host there can be no session.
bool app_pressure_calibration_open(const App& app) {
  return app.brush_host && app.brush_host->calibration.has_value();
}

void end_pressure_calibration(PanelsPart& app) {
  // Ends the session without applying its curve, and does nothing when the host was never created.
  if (app.brush_host) app.brush_host->calibration.reset();
}

// The name becomes a 16-bit number that can be kept and compared cheaply. route_pen_pressure turns
// it back into the name and takes 0 to mean that the pen gave none.
std::uint16_t pen_device_of(const PenReading& reading) { return intern_text(reading.device_name); }

std::optional<float> route_pen_pressure(App& app, float pressure, std::uint16_t device) {
  // A reading without a device number leaves the last named pen in place, so a calibration started
  // later still refers to it.
  if (device != 0) {
    (void)app_brush_library(app);  // the host that keeps the pen
    app.brush_host->pen_device = device;
  }
  const std::string name = interned_text(device).value_or("");
  // While the calibration is open the sample goes to the session and no pressure is returned, so
  // the canvas has nothing to paint with. A redraw is asked for only when the session took the
  // sample.
  if (app_pressure_calibration_open(app)) {
    if (add_calibration_sample(*app.brush_host->calibration, pressure, name, app.settings)) request_app_redraw(app);
    return std::nullopt;
  }
  // Outside a calibration the pressure goes through the curve kept for this device; a pen without
  // a name is looked up under the empty name.
  return map_pen_pressure(pen_curve_for_device(app.settings, name), pressure);
}

void pen_calibration_frame(App& app, std::vector<AppAction>& actions) {
  if (!app_pressure_calibration_open(app)) return;
  BrushPanelHost& host = *app.brush_host;
  const PressureCalibration& session = *host.calibration;
  // The view is filled afresh each frame from the session: the curve being drafted, the one in
  // force for the same device, and a fit through the samples so far. The window does not change
  // the session itself; its edits come back as actions.
  PenCalibrationView view;
  view.draft = session.curve;
  view.applied = pen_curve_for_device(app.settings, session.device);
  view.device_name = session.device;
  std::vector<float> scratch;
  view.fit = fit_pressure_curve(session.samples, scratch);
  view.sample_count = session.samples.size();
  // The newest sample stands for the live pressure. Before the first one, back() on an empty list
  // would be undefined, so 0 is shown.
  view.live_pressure = session.samples.empty() ? 0.0f : session.samples.back();
  pen_calibration_window(ui_host_context(app), view, actions);
}

BrushPreset app_stroke_brush(App& app, float screen_scale) {
  // The snapshot is returned by value, so settings changed after this call do not alter the brush
  // a stroke has already been given.
  return stroke_brush_snapshot(app_brush_library(app), screen_scale);
}

// Gathers the calls the canvas makes into the brush library, so canvas code can use them without
// knowing the host. Each takes the App when called and none keeps state of its own.
CanvasBrush brush_panel_canvas_brush() {
  CanvasBrush brush;
  brush.pressure_calibration_open = app_pressure_calibration_open;
  brush.route_pen_pressure = route_pen_pressure;
  brush.current_preset = [](App& app) -> const BrushPreset& { return current_brush_preset(app_brush_library(app)); };
  brush.stroke_brush = app_stroke_brush;
  return brush;
}

void save_brush_library_at_shutdown(PanelsPart& app) {
  // Without a host the library was never loaded in this session, so there is nothing to keep or
  // write.
  if (!app.brush_host) return;
  BrushLibraryState& s = app.brush_host->state;
  // The active tool's brush is recorded first. The loop below copies the names into the settings,
  // and without this step the current choice would be missing from them.
  remember_tool_brush(s, s.active_tool);
  for (const auto& [tool, name] : s.tool_brush_names) app.settings.paint_brushes[tool] = name;
  // A protected file is one that could not be read, and writing now would replace whatever it
  // holds. The result is discarded because the program is closing; the settings filled above are
  // not written here and have to be saved after this call.
  if (s.library.unsaved && !s.library.protected_file) (void)save_brush_library_of(s.library);
}

}  // namespace quoril
