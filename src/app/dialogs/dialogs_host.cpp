/*
 * Connects the dialogs, the Home screen and the action routes to the application. Routes and the
 * small show and open functions mainly write into one per-app record, created on first use, and
 * ask for a redraw. The next frame copies the app's own prompts into that record, runs the dialogs
 * on it, copies the answers back and appends the resulting actions to the caller's list. Resizes
 * and exports are passed on to the document side. Home thumbnails are read by a detached worker,
 * arrive through a channel and become textures only inside the Home draw.
 */
#include "app/documents/native_prompts.h"
#include "app/dialogs/dialogs_host.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "app/documents/animation_import.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/color_mixing_command.h"
#include "app/app.h"
#include "ui/gui/click_popups.h"
#include "ui/timeline/animation_export_window.h"
#include "app/dialogs/dialogs_watermark.h"
#include "app/documents/document_new.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "app/documents/home_thumbnails.h"
#include "app/documents/layered_open.h"
#include "app/documents/document_save.h"
#include "app/documents/pending_replace.h"
#include "app/documents/recovery.h"
#include "app/dialogs/proofing_host.h"
#include "app/dialogs/updates_host.h"
#include "app/workspace_state.h"
#include "app/dialogs/theme_host.h"
#include "app/ui_access.h"
#include "document_commands/resize_dialogs.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/image_import.h"
#include "settings/settings.h"
#include "settings/settings_folder.h"
#include "update/update_record.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/busy_overlay.h"
#include "ui/dialogs/dialogs_frame.h"
#include "ui/dialogs/export_choosers.h"
#include "ui/dialogs/home_recent.h"
#include "ui/dialogs/home_screen.h"
#include "ui/dialogs/page_setup_dialog.h"
#include "ui/dialogs/shortcuts_editor.h"
#include "ui/dialogs/theme_editor.h"
#include "ui/dialogs/updates_dialog.h"
#include "ui/gui/gui_renderer.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"
#include "ui/menus/menu_inputs.h"

namespace quoril {

namespace fs = std::filesystem;

// Dialog state for one app, reached through app_dialogs. The optional members double as open
// flags: a value means that the dialog is up, and resetting it closes the dialog and drops its
// draft.
struct AppDialogs {
  DialogsState state;
  AppThemeEditor theme;
  // The Home screen's recent works, rebuilt at most every 2 seconds while it shows.
  std::vector<HomeRecentItem> recent;
  // Empty until the first build, so the first refresh always runs. A steady clock is used so that
  // a change of the system time can neither block nor hurry a refresh.
  std::optional<std::chrono::steady_clock::time_point> recent_built;
  // Home thumbnail textures by path key.
  std::unordered_map<std::uint64_t, UiTexture> home_textures;
  // The Image menu's dialogs, while open.
  std::optional<ImageSizeDraft> image_size;
  std::optional<CanvasSizeDialog> canvas_size;
  // The Keyboard Shortcuts editor's search text, kept for the run.
  std::string shortcut_search;
  // The Export As and Import choosers, while open, and the choices they reopen on.
  std::optional<ExportChooser> export_chooser;
  std::optional<ImportChooser> import_chooser;
  // These two outlive their choosers: closing a chooser resets only its optional, and the next one
  // opens on the number kept here, 0 at the start of a run.
  std::uint8_t last_export_format = 0;
  std::uint8_t last_import_kind = 0;
  bool show_frame_time = false;  // View > Show Frame Time, for this run
  std::optional<PendingReplace> pending_replace;  // waits for the "Replace file?" answer
  AppWatermarkWindow watermark;
  // A Book page's Page Setup, while open (removed by ClosePageSetup or the Book's Apply).
  std::optional<PageSetupDraft> page_setup;
  // The mode the mode-switch prompt's "Switch this document" asked for: that switch passes.
  std::optional<std::uint8_t> confirmed_mode;
};

// The delete has to stand where AppDialogs is a complete type; code that holds the pointer
// elsewhere then needs only the name of the struct.
void AppDialogsDeleter::operator()(AppDialogs* dialogs) const { delete dialogs; }

namespace {

using T = ActionTag;

// 4 MiB. The loader compares the size on disk with this before decoding, so an oversized file
// costs no decoding time or memory.
constexpr std::uint64_t kThumbnailFileMaxBytes = 4'194'304;
constexpr auto kRecentRefreshSpacing = std::chrono::seconds(2);
// The two ids must stay different, since both dialogs go through the same presenter in one frame.
constexpr std::uint64_t kImageSizeModalId = 0x51'6d'6f'64'00'00'01'01ull;
constexpr std::uint64_t kCanvasSizeModalId = 0x51'6d'6f'64'00'00'01'02ull;

std::uint64_t wall_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 gives a negative count, which would turn into a huge number as
  // unsigned; 0 is returned instead.
  return now.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// Creates the record when it is missing, so the reference is always valid. The const queries
// further down test app.dialogs themselves, so that merely asking whether something is open
// creates nothing.
AppDialogs& app_dialogs(AppCore& app) {
  if (!app.dialogs) app.dialogs.reset(new AppDialogs);
  return *app.dialogs;
}

// ---- the recent list ---------------------------------------------------------------------

void refresh_recent(AppCore& app, bool force) {
  AppDialogs& d = app_dialogs(app);
  const auto now = std::chrono::steady_clock::now();
  // The Home draw calls this each frame, and without the gate each frame would look up the listed
  // files on disk. A list built at 10.0 s is kept at 11.9 s and rebuilt at 12.0 s. A forced call
  // passes the gate and starts the two seconds anew.
  if (!force && d.recent_built && now - *d.recent_built < kRecentRefreshSpacing) return;
  d.recent_built = now;
  d.recent = home_recent_items(app.settings.home_recent, wall_seconds(), [](const fs::path& p) {
    // With an error code, a path that cannot be examined counts as not existing instead of
    // throwing in the middle of a frame.
    std::error_code error;
    return fs::exists(p, error);
  });
  // Textures of works no longer listed are dropped.
  std::unordered_set<std::uint64_t> listed;
  for (const HomeRecentItem& item : d.recent) listed.insert(item.id);
  // Item ids and texture keys must be the same number for a path, both here and in the Home draw's
  // lookup. A work that comes back to the list later can get its picture again, because the loader
  // counts only works with a texture as known.
  std::erase_if(d.home_textures, [&](const auto& entry) { return !listed.contains(entry.first); });
}

// Textures for the thumbnails that arrived; only inside the interface frame (GL current).
void upload_arrived_thumbnails(DocumentsPart& app) {
  AppDialogs& d = app_dialogs(app);
  for (HomeThumbnail& t : app.home.arrived) {
    // Pixels take 4 bytes, so a 256 x 128 picture needs 131072 of them. An entry with an empty
    // side or too few bytes is passed over, as the upload would read beyond its buffer. Starting
    // the product with size_t keeps it from being computed in a narrower type.
    if (t.width == 0 || t.height == 0 || t.rgba.size() < std::size_t{t.width} * t.height * 4) continue;
    UiTexture texture = make_ui_texture(app, t.width, t.height, t.rgba);
    // When no texture could be made, an earlier one for the same path stays in use.
    if (texture) d.home_textures[home_thumbnail_key(t.path)] = std::move(texture);
  }
  // Entries that were passed over go as well, so nothing is tried again in the next frame.
  app.home.arrived.clear();
}

// Takes the path's Home entry out and deletes its thumbnail file.
void forget_home_entry(AppCore& app, const fs::path& path) {
  const auto thumb = take_home_recent_entry(app.settings, path);
  // The name comes from the stored settings and is joined to the thumbnail folder only when it is
  // a plain file name; one with folders in it must not lead the removal somewhere else.
  if (thumb && is_plain_file_name(*thumb)) {
    if (const auto folder = home_thumbnail_folder()) {
      // A failed removal is ignored. The entry is already gone, so the sweep at the end of a later
      // loader run finds the file unnamed and tries again.
      std::error_code error;
      fs::remove(*folder / *thumb, error);
    }
  }
}

// A work can stand in two lists, the Home entries and the recent files. Both are changed before
// the one save, so the stored settings agree, and the forced refresh makes the row vanish without
// waiting out the two-second spacing.
void remove_from_recent(AppCore& app, const fs::path& path) {
  forget_home_entry(app, path);
  std::erase_if(app.settings.recent_files, [&](const fs::path& p) { return paths_equal(p, path); });
  save_settings_or_notify(app);
  refresh_recent(app, true);
}

// ---- the Image menu's dialogs ------------------------------------------------------------

constexpr float kLabelColumn = 90.0f;
// Together with the label column this sets the wrap width of the notes: 90 + 180 + 40 = 310 in the
// Image Size dialog and 90 + 180 + 30 = 300 in Canvas Size.
constexpr float kFieldWidth = 180.0f;

// A row of the two-column grid: the label, then the control's cursor at the second column.
void row_label(std::string_view key) {
  // Lowers the text to the baseline of the framed control that shares its row.
  ImGui::AlignTextToFramePadding();
  const std::string_view label = tr(key);
  // Passing both ends matters, since a string_view need not end in a zero; the text is not read as
  // a format either, so a percent sign in a translation is harmless.
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::SameLine(kLabelColumn);
  // Holds for the next item only, so the control has to follow the call directly.
  ImGui::SetNextItemWidth(kFieldWidth);
}

// Text wrapped at the dialog's width (an auto-sized window never grows from it).
void wrapped_text(std::string_view text, float width) {
  // The wrap position counts from the window's left edge, so the cursor's present offset is added
  // to the wanted width. Each push needs its pop, or later text would wrap here too.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

// Draws one frame of the Image Size dialog and edits the draft in place. The result is true once
// the button row has been answered, by Apply or by Cancel, and false while the dialog is still
// waiting.
bool image_size_body(const UiContext& ui, ImageSizeDraft& draft, std::vector<AppAction>& actions) {
  dialog_heading(ui, tr("dialog.image_size.title"));
  ImGui::Dummy(ImVec2(0, 8));
  // An unset choice is drawn as off, yet the draft stays unset until the box is clicked, so
  // drawing alone never makes the choice.
  bool resample = draft.resample.value_or(false);
  // ImGui takes the widget's identity from the part after ### and does not display it, so the
  // checkbox stays the same widget when the language changes its label.
  const std::string resample_label = std::string(tr("dialog.image_size.resample")) + "###resample";
  if (ImGui::Checkbox(resample_label.c_str(), &resample)) draft.resample = resample;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.image_size.resample_hover")).c_str());
  ImGui::Dummy(ImVec2(0, 8));
  const ImageSizeView view = image_size_view(draft);
  row_label("prompt.shape.width");
  // The width can be edited only while resampling; without it the row still shows the value. The
  // begin and end calls must stay paired whatever the flag is.
  ImGui::BeginDisabled(!resample);
  // The clamp flag also covers typed values; without it, 16 to 16384 would bind dragging only.
  ImGui::DragFloat("##width", &draft.width, 1.0f, 16.0f, 16384.0f, "%.0f px", ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndDisabled();
  row_label("prompt.shape.height");
  ImGui::TextDisabled("%u px", view.height);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.image_size.height_hover")).c_str());
  row_label("dialog.new_document.resolution");
  ImGui::DragFloat("##dpi", &draft.dpi, 1.0f, 1.0f, 2400.0f, "%.0f DPI", ImGuiSliderFlags_AlwaysClamp);
  // Taken a second time because the fields above may have changed the draft in this frame. The
  // print size and the Apply button thus match the numbers on screen, while the height row, drawn
  // from the first view, follows a width change one frame later.
  const ImageSizeView shown = image_size_view(draft);
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted(tr_args("dialog.image_size.prints_at",
                                 {{"width", std::to_string(shown.width)},
                                  {"height", std::to_string(shown.height)},
                                  {"print_width", fmt::format("{:.2f}", shown.print_width_in)},
                                  {"print_height", fmt::format("{:.2f}", shown.print_height_in)}})
                             .c_str());
  wrapped_text(tr(resample ? "dialog.image_size.resample_note" : "dialog.image_size.keep_note"),
               kLabelColumn + kFieldWidth + 40.0f);
  ImGui::Dummy(ImVec2(0, 12));
  // The action is made by a function passed to the row, from the draft as it stands after this
  // frame's edits. Whichever answer comes back, anything but None ends the dialog.
  return action_or_cancel_row(
             ui, std::string(tr("prompt.apply")), shown.apply_enabled,
             [&] { return make_action<T::ApplyImageSize>(RecordPayload::of(image_size_action(draft))); }, actions) !=
         BodyAnswer::None;
}

// The Canvas Size counterpart of the body above, with the same meaning of its result. Width and
// height are independent here, and the anchor is stored as an index from 0 to 8.
bool canvas_size_body(const UiContext& ui, CanvasSizeDialog& dialog, std::vector<AppAction>& actions) {
  // The anchor's words, in the order of the anchor numbers (row by row from the top left).
  static constexpr std::array<std::string_view, 9> kAnchorKeys = {
      "dialog.canvas_size.top_left",    "dialog.canvas_size.top",    "dialog.canvas_size.top_right",
      "dialog.canvas_size.left",        "dialog.canvas_size.center", "dialog.canvas_size.right",
      "dialog.canvas_size.bottom_left", "dialog.canvas_size.bottom", "dialog.canvas_size.bottom_right"};
  // The anchor number indexes both tables, so a new anchor added to only one of them stops the
  // build.
  static_assert(kAnchorKeys.size() == kCanvasAnchorLabels.size());
  dialog_heading(ui, tr("dialog.canvas_size.title"));
  ImGui::Dummy(ImVec2(0, 8));
  row_label("prompt.shape.width");
  ImGui::DragFloat("##width", &dialog.width, 1.0f, 16.0f, 16384.0f, "%.0f px", ImGuiSliderFlags_AlwaysClamp);
  row_label("prompt.shape.height");
  ImGui::DragFloat("##height", &dialog.height, 1.0f, 16.0f, 16384.0f, "%.0f px", ImGuiSliderFlags_AlwaysClamp);
  row_label("dialog.canvas_size.anchor");
  // A number outside the table is shown as the last word: 12 becomes index 8, bottom right,
  // instead of reading past the end. The dialog keeps its own number until a row is picked.
  const std::size_t anchor = std::min<std::size_t>(dialog.anchor, kAnchorKeys.size() - 1);
  if (begin_click_combo("##anchor", std::string(tr(kAnchorKeys[anchor])).c_str())) {
    for (std::uint8_t i = 0; i < kAnchorKeys.size(); ++i) {
      if (ImGui::Selectable(std::string(tr(kAnchorKeys[i])).c_str(), dialog.anchor == i)) dialog.anchor = i;
    }
    // ImGui allows this call only after a begin that returned true, which is why it sits inside
    // the branch.
    ImGui::EndCombo();
  }
  // Worked out once, after the controls, so the size named in the text below is exactly the one
  // the Resize button sends.
  const ResizeCanvasAction action = canvas_size_action(dialog);
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted(tr_args("dialog.canvas_size.new_canvas", {{"width", std::to_string(action.width)},
                                                                   {"height", std::to_string(action.height)}})
                             .c_str());
  wrapped_text(tr("dialog.canvas_size.note"),
               kLabelColumn + kFieldWidth + 30.0f);
  ImGui::Dummy(ImVec2(0, 12));
  return action_or_cancel_row(
             ui, std::string(tr("dialog.canvas_size.resize")), true, [&] { return make_action<T::ResizeCanvas>(RecordPayload::of(action)); }, actions) !=
         BodyAnswer::None;
}

// Carries over size, resolution and paper only. The request's mode and its "don't ask again" box
// are dealt with in create_requested_document.
NewDocumentSpec spec_of(const CreateDocumentRequest& r) {
  NewDocumentSpec spec;
  spec.width = r.width;
  spec.height = r.height;
  spec.resolution = r.dpi;
  spec.paper = r.background;
  return spec;
}

}  // namespace

// Gives out the slot itself, so that callers can park a write in it or clear it. The frame draw
// derives the overwrite prompt from this slot, so filling it is enough to bring the question up.
std::optional<PendingReplace>& dialogs_pending_replace(AppCore& app) { return app_dialogs(app).pending_replace; }

// The format text is more than a label: ConfirmExport compares it with "PSD", "OpenRaster", "SVG"
// and "PDF" to choose the next step, and any other spelling would just close the prompt.
void show_export_loss_prompt(AppCore& app, std::string format, std::vector<std::string> notes, bool offer_flatten) {
  app_dialogs(app).state.export_loss = ExportLossPrompt{std::move(format), std::move(notes), false, offer_flatten};
  request_app_redraw(app);
}

// Shares its slot with the loss prompt, so showing one replaces the other. The true flag marks the
// export sets question; the answer routes test it before the format, so "SVG" does not steer them
// here.
void show_export_sets_question(AppCore& app, std::vector<std::string> lines, bool offer_flatten) {
  app_dialogs(app).state.export_loss = ExportLossPrompt{"SVG", std::move(lines), true, offer_flatten};
  request_app_redraw(app);
}

bool frame_time_shown(const AppCore& app) { return app.dialogs && app.dialogs->show_frame_time; }

// Names what a quit is still waiting for, and only while quitting with a deadline set. A running
// save and a running backup give both names joined by a comma; with neither, the result is none
// rather than an empty text.
std::optional<std::string> quit_waited_work(const DocumentsPart& app) {
  if (!app.quitting || !app.shutdown_deadline) return std::nullopt;
  std::vector<std::string> names;
  if (app.running_save) names.emplace_back(tr("prompt.finishing.document_save"));
  if (app.recovery && app.recovery->backup.worker) names.emplace_back(tr("prompt.finishing.recovery_save"));
  if (names.empty()) return std::nullopt;
  std::string joined = names.front();
  for (std::size_t i = 1; i < names.size(); ++i) joined += ", " + names[i];
  return joined;
}

bool new_document_dialog_open(const AppCore& app) { return app.dialogs && app.dialogs->state.new_document.has_value(); }

void app_dialogs_open_updates(AppCore& app) {
  app_dialogs(app).state.notice_modals.updates_open = true;
  request_app_redraw(app);
}

void app_dialogs_close_updates(AppCore& app) {
  app_dialogs(app).state.notice_modals.updates_open = false;
  request_app_redraw(app);
}

namespace {

// The New Document dialog's Create: the document, then what the request asks around it.
void create_requested_document(App& app, const CreateDocumentRequest& request) {
  // Kept for comparing addresses only and never read through, because the command may replace the
  // document it points to.
  const OpenDocument* before = app.live.get();
  new_document_command(app, spec_of(request));
  if (!app.live) return;
  const bool made = app.live.get() != before;
  app.settings.last_canvas = LastCanvas{request.width, request.height, request.dpi};
  // A document made from the mode-switch prompt ("New Animation Document") is the one the
  // window enters that mode with: the switch the prompt was answered for, without asking
  // again, and the prompt's "don't ask again" box kept.
  if (request.mode <= 2) {
    if (request.dont_ask_mode_switch) {
      app.settings.dont_ask_mode_switch = true;
      save_settings_or_notify(app);
    }
    // Must be set before the switch is run: ask_before_mode_switch uses it up on its next call,
    // and would otherwise put the same question again. Modes above 2 ask for no switch and never
    // get here.
    app_dialogs(app).confirmed_mode = request.mode;
    run_app_action(app, make_action<T::SwitchMode>(request.mode));
  }
  // A refused size leaves the document that was open before, which must not gain a layer
  // nor be offered a recording.
  if (made && app_document_mode(app) == DocumentMode::Vector) app.documents_asks.ensure_first_graphic_layer(app);
  // Like the test before it, this reads the mode after the switch above, so moving either of them
  // up would judge the document by its former mode.
  if (made && app_document_mode(app) == DocumentMode::Illustration) app.documents_asks.offer_timelapse_for_new_document(app);
}

// False when no prompt waits for the answer.
bool decide_recovery(App& app, RecoveryDecision decision) {
  // A decision that is already there blocks a second one, so two answers arriving close together
  // are not both applied.
  if (!app.recovery || !app.recovery->prompt || app.recovery->decision) return false;
  app.recovery->decision = decision;
  apply_recovery_decision(app);
  return true;
}

}  // namespace

// Fills the route table for the dialog, export, import and recent-file actions. The handlers hold
// the app's address, so the app must stay in place for as long as the routes can be called.
// Drawing code reaches the same handlers by queuing actions instead of changing documents in the
// middle of a frame.
void register_dialog_routes(App& app, ActionRoutes& r) {
  register_update_routes(app, r);
  App* a = &app;
  // Files each route under the owner that action_owner gives for its tag, so the registrations
  // below need not repeat it.
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  add(T::OpenNewDocumentDialog, [a](AppAction&& action) {
    const auto* p = action.get<payload::U8x2>();
    // Checked again in open_menu_dialogs, which fills the same slot without going through this
    // route.
    if (a->book_open) return;
    // Without a payload the mode is 255, outside the 0 to 2 that a creation request may switch to,
    // and the flag is false. A payload of 2 and 1 asks for mode 2 with the flag set.
    app_dialogs(*a).state.new_document = new_document_dialog_for(p ? p->a : 255, p && p->b != 0);
    request_app_redraw(*a);
  });
  add(T::NewDocument, [a](AppAction&& action) {
    const auto* request = action.get<RecordPayload>();
    const auto* r = request ? request->get<CreateDocumentRequest>() : nullptr;
    if (r == nullptr) return;
    // A canvas whose allocation would hold up the window is made after a frame that shows
    // progress. The request is copied into the delayed call, which then no longer depends on the
    // action it came from.
    if (new_canvas_pauses_to_allocate(*a, r->width, r->height))
      return create_after_progress_frame(*a, r->width, r->height,
                                         [a, request = *r] { create_requested_document(*a, request); });
    create_requested_document(*a, *r);
  });
  add(T::About, [a](AppAction&&) {
    app_dialogs(*a).state.notice_modals.about_open = true;
    request_app_redraw(*a);
  });
  add(T::Home, [a](AppAction&&) {
    // One action both shows and hides the screen. Hiding needs only the flag, while showing goes
    // through the function that also renews the list and starts the thumbnail loader.
    if (a->home_visible) {
      a->home_visible = false;
      request_app_redraw(*a);
    } else {
      show_home_screen(*a);
    }
  });
  add(T::OpenRecent, [a](AppAction&& action) {
    if (const auto* path = action.get<fs::path>()) open_path(*a, *path, OpenedBy::Command);
  });
  add(T::ClearRecent, [a](AppAction&&) {
    // The recent files first, then each document's Home entry with its thumbnail.
    a->settings.recent_files.clear();
    // Goes through the same step as a single removal, so thumbnail files are deleted too, but the
    // settings are written once after the loop instead of once per work.
    for (const fs::path& path : recent_paths_to_remove(a->settings.home_recent)) forget_home_entry(*a, path);
    save_settings_or_notify(*a);
    refresh_recent(*a, true);
  });
  add(T::RemoveFromRecent, [a](AppAction&& action) {
    if (const auto* path = action.get<fs::path>()) remove_from_recent(*a, *path);
  });
  // The recovery prompt's two answers; the prompt's own list is what they restore or delete.
  add(T::RestoreRecoverySnapshots, [a](AppAction&&) { (void)decide_recovery(*a, RecoveryDecision::Restore); });
  add(T::DiscardRecoverySnapshots, [a](AppAction&&) {
    // The decision stands first in the condition, so the discard happens whatever the other tests
    // say. Home follows only if a prompt took the answer, the startup setting is on or unset, and
    // no document is live.
    if (decide_recovery(*a, RecoveryDecision::Discard) && a->settings.show_home_on_startup.value_or(true) && !a->live)
      show_home_screen(*a);
  });
  add(T::ShowInFolder, [](AppAction&& action) {
    if (const auto* path = action.get<fs::path>()) show_containing_folder(*path, system_process_launcher());
  });
  add(T::ImageSize, [a](AppAction&&) {
    const auto canvas = live_document_canvas(*a);
    if (!canvas) return;
    // Each opening starts from the live canvas, so edits left in an earlier draft are gone.
    app_dialogs(*a).image_size = open_image_size_draft(*canvas);
    request_app_redraw(*a);
  });
  // Both actions that name the Canvas Size dialog open it.
  for (const ActionTag tag : {T::CanvasSize, T::CanvasSizeDialog})
    add(tag, [a](AppAction&&) {
      const auto canvas = live_document_canvas(*a);
      if (!canvas) return;
      CanvasSizeDialog dialog;
      open_canvas_size_dialog(dialog, *canvas);
      app_dialogs(*a).canvas_size = dialog;
      request_app_redraw(*a);
    });
  add(T::ApplyImageSize, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    // Two tests are needed: the action may carry another kind of payload, and the record inside
    // may hold another type. Either way nothing is resized.
    if (const auto* apply = record ? record->get<ApplyImageSize>() : nullptr) (void)apply_image_size_to_live(*a, *apply);
  });
  add(T::ResizeCanvas, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* resize = record ? record->get<ResizeCanvasAction>() : nullptr) (void)resize_live_canvas(*a, *resize);
  });
  // 0 and 1 quarter turns, 2 half turn, 3 and 4 flips, the whole document as one undo step.
  add(T::OrientCanvas, [a](AppAction&& action) {
    if (const auto* kind = action.get<std::uint8_t>()) (void)reorient_live_canvas(*a, *kind);
  });
  add(T::ToggleColorMixing, [a](AppAction&&) { (void)toggle_color_mixing(*a); });
  add(T::ToggleLinearModes, [a](AppAction&&) { (void)toggle_linear_modes(*a); });
  add(T::ExportAs, [a](AppAction&&) {
    if (!a->live) return;
    AppDialogs& d = app_dialogs(*a);
    d.export_chooser = ExportChooser{d.last_export_format};
    request_app_redraw(*a);
  });
  add(T::CloseExportAs, [a](AppAction&&) { app_dialogs(*a).export_chooser.reset(); });
  // A choice counts only while its chooser is open, and is the next chooser's start.
  add(T::ChooseExportFormat, [a](AppAction&& action) {
    AppDialogs& d = app_dialogs(*a);
    const auto* format = action.get<std::uint8_t>();
    // The number is an index into the list of choices and is checked before it is kept, because
    // the next chooser starts from it. With six choices, 5 would pass and 6 would be ignored.
    if (!format || !d.export_chooser || *format >= export_format_choices().size()) return;
    d.export_chooser->format = d.last_export_format = *format;
    request_app_redraw(*a);
  });
  add(T::ChooseImportKind, [a](AppAction&& action) {
    AppDialogs& d = app_dialogs(*a);
    const auto* kind = action.get<std::uint8_t>();
    if (!kind || !d.import_chooser || *kind >= import_kind_choices().size()) return;
    d.import_chooser->kind = d.last_import_kind = *kind;
    request_app_redraw(*a);
  });
  // The "Replace file?" answers of a PNG sequence export; any other parked write is not theirs.
  const auto sequence_parked = [a] {
    // Looked up when the answer is handled, not when it was queued, since the parked write may
    // have been answered or replaced in between.
    const auto& parked = pending_replace(*a);
    return parked && parked->kind == PendingReplace::Kind::AnimationPngSequence;
  };
  add(T::ReplaceSequence, [a, sequence_parked](AppAction&&) {
    if (sequence_parked()) confirm_pending_replace(*a);
  });
  add(T::CancelReplaceSequence, [a, sequence_parked](AppAction&&) {
    if (sequence_parked()) cancel_pending_replace(*a);
  });
  add(T::ImportAs, [a](AppAction&&) {
    if (!a->live) return;
    AppDialogs& d = app_dialogs(*a);
    d.import_chooser = ImportChooser{d.last_import_kind};
    request_app_redraw(*a);
  });
  add(T::CloseImportAs, [a](AppAction&&) { app_dialogs(*a).import_chooser.reset(); });
  add(T::ExportPng, [a](AppAction&&) { export_image_command(*a, ImageExportKind::Png); });
  add(T::CancelImageExport, [a](AppAction&&) { (void)cancel_image_export(*a); });
  add(T::ExportJpeg, [a](AppAction&&) { export_image_command(*a, ImageExportKind::Jpeg); });
  add(T::ExportPdf, [a](AppAction&&) { export_pdf_command(*a); });
  add(T::ExportCmykTiff, [a](AppAction&&) { export_image_command(*a, ImageExportKind::CmykTiff); });
  add(T::ExportOra, [a](AppAction&&) { export_layered_command(*a, LayeredExportKind::OpenRaster); });
  add(T::ExportPsd, [a](AppAction&&) { export_layered_command(*a, LayeredExportKind::Psd); });
  add(T::ExportSvg, [a](AppAction&&) { export_layered_command(*a, LayeredExportKind::Svg); });
  add(T::ImportImageLayer, [a](AppAction&&) { import_image_layer_command(*a); });
  add(T::ImportPsd, [a](AppAction&&) { import_layered_command(*a); });
  add(T::ImportSvgLayers, [a](AppAction&&) { import_svg_layers_command(*a); });
  add(T::ConfirmExport, [a](AppAction&&) {
    // Taking the prompt out closes it before the next step opens a panel or another question. A
    // second confirmation then finds no prompt and starts no second export.
    auto prompt = std::exchange(app_dialogs(*a).state.export_loss, std::nullopt);
    if (prompt && prompt->export_sets) return a->documents_asks.ask_export_sets_destination(*a);
    if (prompt && prompt->format == "PSD") open_layered_export_panel(*a, LayeredExportKind::Psd);
    if (prompt && prompt->format == "OpenRaster") open_layered_export_panel(*a, LayeredExportKind::OpenRaster);
    if (prompt && prompt->format == "SVG") open_layered_export_panel(*a, LayeredExportKind::Svg);
    if (prompt && prompt->format == "PDF") export_image_command(*a, ImageExportKind::Pdf);
    request_app_redraw(*a);
  });
  // Flatten: the SVG export goes on with the parts that blend differently in viewers drawn as
  // pictures.
  add(T::FlattenExport, [a](AppAction&&) {
    auto prompt = std::exchange(app_dialogs(*a).state.export_loss, std::nullopt);
    if (prompt && prompt->export_sets) {
      a->documents_asks.flatten_waiting_export_sets(*a);
      a->documents_asks.ask_export_sets_destination(*a);
    } else if (prompt && prompt->format == "SVG") {
      // Raised before the panel opens, so that it already holds for whatever the panel starts.
      a->svg_flatten = true;
      open_layered_export_panel(*a, LayeredExportKind::Svg);
    } else if (prompt && prompt->format == "PDF") {
      export_image_command(*a, ImageExportKind::Pdf);
      a->pdf_flatten = true;
    }
    request_app_redraw(*a);
  });
  add(T::CancelExport, [a](AppAction&&) {
    // Has to come before the reset: once the prompt is gone, nothing here tells whether it was
    // about waiting export sets, and they would be left behind.
    if (app_dialogs(*a).state.export_loss && app_dialogs(*a).state.export_loss->export_sets) a->documents_asks.drop_waiting_export_sets(*a);
    app_dialogs(*a).state.export_loss.reset();
    request_app_redraw(*a);
  });
  add(T::ChooseWatermarkImage, [a](AppAction&&) { choose_watermark_image_command(*a); });
  add(T::ClosePageSetup, [a](AppAction&&) {
    app_dialogs(*a).page_setup.reset();
    request_app_redraw(*a);
  });
  add(T::RasterizeVectorLayer, [a](AppAction&&) { (void)rasterize_active_vector_layer(*a); });
  add(T::ImportGif, [a](AppAction&&) { import_gif_command(*a); });
  add(T::ImportImageSequence, [a](AppAction&&) { import_image_sequence_command(*a); });
  add(T::SetShowFrameTime, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) app_dialogs(*a).show_frame_time = *on != 0;
    request_app_redraw(*a);
  });
  // This call also creates the dialog record, so it exists from registration on. The editor is
  // given the app and the saved theme before its routes are added, so no route meets it
  // unprepared.
  AppThemeEditor& theme = app_dialogs(app).theme;
  theme.app = &app;
  theme.saved = app.settings.custom_theme;
  register_custom_theme_routes(r, theme);
}

// Opens what the menus asked for in this frame and tells whether there was such a request. Image
// Size and Canvas Size run as actions, so that the menu and other callers share one check for a
// live document; they count as taken even when that check opens nothing.
bool open_menu_dialogs(DocumentsPart& app, const MenuOutputs& requests) {
  bool taken = false;
  if (requests.new_document && !app.book_open) {
    app_dialogs(app).state.new_document = new_document_dialog_for(requests.new_document->mode, false);
    taken = true;
  }
  if (requests.open_skin_editor) {
    // Opening again while open starts the draft over from the theme in use.
    open_theme_editor(app_dialogs(app).theme);
    taken = true;
  }
  if (requests.image_size) {
    run_app_action(app, make_action<T::ImageSize>());
    taken = true;
  }
  if (requests.canvas_size) {
    run_app_action(app, make_action<T::CanvasSize>());
    taken = true;
  }
  if (taken) request_app_redraw(app);
  return taken;
}

void draw_app_dialogs(App& app, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  AppDialogs& d = app_dialogs(app);
  // The App's slots are the record; the hosts work on them for this frame.
  d.state.notices.notice = app.notice;
  d.state.close_prompt = app.close_prompt;
  d.state.changed_file = app.changed_file_prompt;
  // This prompt and the quit text are worked out anew each frame, so they disappear by themselves
  // once their cause is gone.
  d.state.recovery = offered_recovery_prompt(app);
  d.state.quit_waiting_for = quit_waited_work(app);
  DialogsFrameInput in;
  in.bindings = &app_bindings(app);
  in.launch = system_process_launcher();
  in.about.version = std::string(running_version());
  in.now = std::chrono::steady_clock::now();
  // The view is built only while the window is up. The function refers to this call's arguments
  // and locals, so it must not be kept beyond the frame.
  if (d.state.notice_modals.updates_open) {
    in.notice_bodies.updates = [&app, ui, &actions, launch = in.launch](bool& close_requested) {
      draw_updates_dialog(*ui, build_updates_view(app), actions, close_requested, launch);
    };
  }
  // The question is derived from the parked write each frame: parking a write brings it up, and
  // emptying the slot takes it away with no separate flag to keep in step.
  if (d.pending_replace)
    d.state.overwrite = OverwritePrompt{d.pending_replace->path.parent_path(), save_display_name(d.pending_replace->path), std::nullopt};
  else
    d.state.overwrite.reset();
  // Copied beforehand because answering clears the prompt, and the mode it asked about is needed
  // afterwards.
  const std::optional<ModeSwitchPrompt> mode_asked = d.state.mode_switch;
  // Separates what the dialogs add from what was queued already. With 3 actions in the list, the
  // search below starts at index 3, so an earlier mode switch is not mistaken for the answer.
  const std::size_t actions_before = actions.size();
  const DialogsFrameOutput out = run_dialogs_frame(*ui, d.state, in, actions);
  // A prompt that went away together with a new mode switch means "Switch this document". That
  // switch will come back to ask_before_mode_switch, and the kept mode lets it pass. Any other
  // answer leaves no switch and confirms nothing.
  if (mode_asked && !d.state.mode_switch &&
      std::any_of(actions.begin() + static_cast<std::ptrdiff_t>(actions_before), actions.end(),
                  [](const AppAction& a) { return a.tag == T::SwitchMode; }))
    d.confirmed_mode = mode_asked->mode;
  if (out.store_dont_ask_mode_switch) {
    app.settings.dont_ask_mode_switch = true;
    save_settings_or_notify(app);
  }
  // Without copying these back, a notice or prompt closed in the dialog would be there again in
  // the next frame, as the app's slots are copied in at the top.
  app.notice = d.state.notices.notice;
  app.close_prompt = d.state.close_prompt;
  answer_changed_file_prompt(app, out.changed_file);
  if (out.save_as && out.save_as->book) app.documents_asks.answer_book_name_dialog(app, *out.save_as, actions);
  // A PNG sequence is answered through actions, which the routes check once more against the
  // parked write; other writes are confirmed or cancelled on the spot.
  const bool sequence = d.pending_replace && d.pending_replace->kind == PendingReplace::Kind::AnimationPngSequence;
  if (out.overwrite == OverwriteAnswer::Replace) {
    if (sequence) actions.push_back(make_action<T::ReplaceSequence>());
    else confirm_pending_replace(app);
  }
  if (out.overwrite == OverwriteAnswer::Cancel) {
    if (sequence) actions.push_back(make_action<T::CancelReplaceSequence>());
    else cancel_pending_replace(app);
  }

  ImGuiModalPresenter presenter(*ui);
  const float width = modal_min_width(presenter.screen_width(), 320.0f);
  host_simple_modal<ImageSizeDraft>(presenter, kImageSizeModalId, width, d.image_size,
                                    [&](ImageSizeDraft& draft) { return image_size_body(*ui, draft, actions); });
  host_page_setup_dialog(presenter, *ui, d.page_setup, actions);
  // Lets the choosers find out whether an action has a route before they offer it.
  const ChoiceAvailable routed = [&app](ActionTag tag) { return app.asks.app_action_routed(app, tag); };
  if (d.export_chooser) {
    // The chooser works on the app's own options through this pointer, so a change made there
    // needs no copying back. The facts beside it are taken afresh in each frame while it is open.
    d.export_chooser->options = &app.export_options;
    d.export_chooser->facts = export_chooser_facts(app);
  }
  // While the Watermark window is up the chooser stays open but hidden; it comes back when
  // the window closes.
  draw_watermark_window(app, d.watermark, actions);
  if (!d.watermark.open) host_export_chooser(presenter, *ui, d.export_chooser, routed, actions);
  host_import_chooser(presenter, *ui, d.import_chooser, routed, actions);
  if (app.asks.app_shortcuts_editor_open(app))
    shortcuts_editor_window(*ui, shortcut_rows(app_bindings(app)), app.asks.app_shortcut_capture(app), d.shortcut_search, actions);
  // The draft is the open flag. It is dropped only after the window has returned, because the
  // window works on it by reference.
  if (d.theme.draft && theme_editor_window(*ui, *d.theme.draft, actions)) d.theme.draft.reset();
  draw_proof_setup(app, actions);
  // A job with awaited_effects_refresh set dims the window just like a running save, so the
  // overlay covers that stage as well.
  const bool saving = app.running_save != nullptr || (app.job && app.job->awaited_effects_refresh);
  // A save dims the window; an image export runs from its own snapshot, so the window stays as
  // it is and the small export window says how far it is, with Cancel until it writes.
  if (const auto text = busy_text(saving, false, false)) busy_overlay(*ui, *text);
  if (const auto line = image_export_line(app)) {
    AnimationExportWindowView view{line->text, 0.0f, tr("dialog.busy.exporting"), false, std::nullopt};
    if (line->cancellable) view.cancel = ActionTag::CancelImageExport;
    animation_export_window(*ui, view, actions);
  }
  if (const auto progress = app.documents_asks.animation_export_progress(app))
    animation_export_window(*ui, {*progress, app.documents_asks.animation_export_fraction(app)}, actions);
  if (d.show_frame_time) frame_time_readout(*ui, app.frame_ms_average, app.frame_ms_peak, false);
  host_simple_modal<CanvasSizeDialog>(presenter, kCanvasSizeModalId, modal_min_width(presenter.screen_width(), 300.0f),
                                      d.canvas_size,
                                      [&](CanvasSizeDialog& dialog) { return canvas_size_body(*ui, dialog, actions); });
}

// Draws the Home screen for one frame. The list is brought up to date before arrived pictures
// become textures, and both come before the input is put together, so a new picture can appear in
// the same frame.
void draw_app_home(App& app, const UiRect& area, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  AppDialogs& d = app_dialogs(app);
  refresh_recent(app, false);
  upload_arrived_thumbnails(app);
  HomeScreenInput in;
  in.document_open = app.live != nullptr;
  in.animation_mode = app_document_mode(app) == DocumentMode::Animation;
  in.working_mode = static_cast<std::uint8_t>(app_document_mode(app));
  in.last_canvas = app.settings.last_canvas;
  in.intro_dismissed = app.settings.home_intro_dismissed;
  in.show_on_startup = app.settings.show_home_on_startup;
  in.version = std::string(running_version());
  // Tells the screen whether making a book is possible at all, judged by whether the action has a
  // route.
  in.books_built = app.asks.app_action_routed(app, ActionTag::NewBook);
  // A copy, so the texture ids filled in below last for this frame only. The stored list never
  // holds the id of a texture that a refresh may since have dropped.
  in.recent = d.recent;
  for (HomeRecentItem& item : in.recent) {
    const auto texture = d.home_textures.find(item.id);
    // A work whose picture has not arrived, or could not be read, stays in the list without one.
    if (texture == d.home_textures.end()) continue;
    item.thumb = texture->second.id();
    item.thumb_width = texture->second.width();
    item.thumb_height = texture->second.height();
  }
  HomeScreenOutput out = home_screen(*ui, area, in, system_process_launcher());
  for (AppAction& action : out.actions) actions.push_back(std::move(action));
  if (out.open_new_document) d.state.new_document = *out.open_new_document;
  // A page that opened needs no word; only a failed start leads to a notice.
  if (out.open_url && out.open_url_failed) show_web_page_unopened(app, *out.open_url);
}

// The notice spells the address out, so the user can still get to the page when no browser was
// started.
void show_web_page_unopened(AppCore& app, std::string_view url) {
  show_notice(app, std::string(tr("dialog.web_page.title")), tr_args("dialog.web_page.text", {{"url", url}}));
}

void show_vector_layer_notice(AppCore& app, std::string_view what) {
  app_dialogs(app).state.vector_layer_message = tr_args("prompt.vector_layer.unavailable", {{"name", tr_error_text(what, "operation.")}});
  request_app_redraw(app);
}

void show_rasterize_text_prompt(AppCore& app) {
  app_dialogs(app).state.rasterize_text_prompt_open = true;
  request_app_redraw(app);
}

void show_shape_size_dialog(AppCore& app, std::uint8_t tool, std::array<float, 2> point) {
  ShapeSizeDialogState& s = app_dialogs(app).state.shape_size;
  // Clears the whole state first, so numbers entered for an earlier shape do not show up for this
  // one.
  s = ShapeSizeDialogState{};
  s.point = UiPoint{point[0], point[1]};
  s.tool = tool;
  request_app_redraw(app);
}

std::uint8_t shape_size_dialog_tool(const AppCore& app) {
  // Without a record no dialog can be up, and the closed value says so in place of a tool number.
  return app.dialogs ? app.dialogs->state.shape_size.tool : kShapeSizeClosed;
}

bool rasterize_text_prompt_shown(const AppCore& app) { return app.dialogs && app.dialogs->state.rasterize_text_prompt_open; }

std::optional<std::string> vector_layer_notice(const AppCore& app) {
  return app.dialogs ? app.dialogs->state.vector_layer_message : std::nullopt;
}

void set_book_prompt(AppCore& app, BookPrompt prompt) {
  app_dialogs(app).state.book_prompt = std::move(prompt);
  request_app_redraw(app);
}

bool book_prompt_shown(const AppCore& app) { return app.dialogs && app.dialogs->state.book_prompt.has_value(); }

void set_delete_page_prompt(AppCore& app, DeletePagePrompt prompt) {
  app_dialogs(app).state.delete_page = std::move(prompt);
  request_app_redraw(app);
}

void open_save_as_name_dialog(AppCore& app, SaveAsNameDialog dialog) {
  app_dialogs(app).state.save_as = std::move(dialog);
  request_app_redraw(app);
}

bool save_as_name_dialog_shown(const AppCore& app) {
  return app.dialogs && app.dialogs->state.save_as.has_value();
}

void open_page_setup_dialog(AppCore& app, PageSetupDraft draft) {
  app_dialogs(app).page_setup = std::move(draft);
  request_app_redraw(app);
}

// Points into the open draft, or is null when there is none. The pointer ends with the draft, so
// fetch it again after anything that may close or reopen the dialog.
PageSetupDraft* page_setup_draft(AppCore& app) {
  return app.dialogs && app.dialogs->page_setup ? &*app.dialogs->page_setup : nullptr;
}

void open_watermark_window(AppCore& app) {
  app_dialogs(app).watermark.open = true;
  request_app_redraw(app);
}

// Hands out the slot for writing, and creates the dialog record if this is its first use.
std::optional<TimelapseStartPrompt>& app_timelapse_start_prompt(AppCore& app) { return app_dialogs(app).state.timelapse_start; }

void open_discard_timelapse_prompt(AppCore& app, bool recording) {
  app_dialogs(app).state.discard_timelapse = recording;
  request_app_redraw(app);
}

bool watermark_window_open(const AppCore& app) { return app.dialogs && app.dialogs->watermark.open; }

// False lets the switch go ahead. True means that the prompt has been put up and the caller must
// hold the switch back until it is answered.
bool ask_before_mode_switch(DocumentsPart& app, std::uint8_t mode) {
  AppDialogs& d = app_dialogs(app);
  // The confirmation is emptied whatever it held. After confirming 2, a call for 2 passes and the
  // next one is judged normally; a call for 1 uses the confirmation up too and goes on through the
  // tests below.
  if (std::exchange(d.confirmed_mode, std::nullopt) == mode) return false;
  if (app.book_open || !app.live || app.settings.dont_ask_mode_switch) return false;
  // With no unsaved change, no undo step and no layer content there is nothing the user could
  // miss, so the question is left out.
  if (!live_document_holds_work(app)) return false;
  // "Start a new animation?" is for a still picture: an animation is shown as one at once.
  if (mode == static_cast<std::uint8_t>(DocumentMode::Animation) && app.live->content.timeline.frame_count >= 2)
    return false;
  // An index outside the tabs gives an empty title, which the next line shows as "Untitled", just
  // like a tab that has none.
  const std::string title = app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].title : std::string();
  d.state.mode_switch = ModeSwitchPrompt{mode, title.empty() ? std::string("Untitled") : title, false};
  request_app_redraw(app);
  return true;
}

// Gives the path that the offer would open, or none when there is no offer; it leaves the offer in
// place.
std::optional<fs::path> welcome_back_offer(const AppCore& app) {
  if (!app.dialogs || !app.dialogs->state.welcome_back) return std::nullopt;
  return app.dialogs->state.welcome_back->path;
}

// Looks at the newest recent file only. If it is missing or cannot be examined there is no offer,
// and older files are not tried in its place.
void offer_welcome_back(AppCore& app) {
  if (app.settings.recent_files.empty()) return;
  const fs::path last = app.settings.recent_files.front();
  std::error_code error;
  const fs::file_status status = fs::status(last, error);
  if (error || !fs::exists(status)) return;
  app_dialogs(app).state.welcome_back = WelcomeBackPrompt{save_display_name(last), last};
  request_app_redraw(app);
}

void show_home_screen(DocumentsPart& app) {
  app.home_visible = true;
  // Comes before the loader on purpose: the refresh drops textures of unlisted works, and the
  // loader then takes the remaining ones as already loaded. Being forced, it also makes the first
  // Home frame current.
  refresh_recent(app, true);
  start_home_thumbnail_loader(app);
  request_app_redraw(app);
}

void note_export_finished(AppCore& app, const fs::path& output) {
  // The time is stored so that the age of the message can be told later. A second export replaces
  // the message of the first.
  app_dialogs(app).state.export_toast = ExportToastSlot{output, std::chrono::steady_clock::now()};
  request_app_redraw(app);
}

bool export_toast_shown(const AppCore& app) { return app.dialogs && app.dialogs->state.export_toast.has_value(); }

// ---- thumbnails --------------------------------------------------------------------------

void start_home_thumbnail_loader(DocumentsPart& app) {
  const auto folder = home_thumbnail_folder();
  if (!folder) return;
  AppDialogs& d = app_dialogs(app);
  // Thumbnail names still in use, whether or not their texture is loaded. The sweep at the end
  // deletes files outside this set, so leaving a name out here would cost a work its picture.
  std::unordered_set<std::string> kept;
  std::vector<std::pair<fs::path, fs::path>> jobs;  // document path, thumbnail file
  for (const HomeRecentEntry& entry : app.settings.home_recent)
    if (entry.thumb && is_plain_file_name(*entry.thumb)) kept.insert(*entry.thumb);
  std::unordered_set<std::uint64_t> known;
  for (const auto& [key, texture] : d.home_textures) known.insert(key);
  // Each call moves the cursor just past the entry it found, hence the minus one below. If only
  // entry 2 lacks a texture, the first call leaves the cursor at 3, the job takes the path of
  // entry 2, and the next call ends the loop.
  std::size_t cursor = 0;
  while (auto missing = next_missing_thumbnail(app.settings.home_recent, known, *folder, cursor))
    jobs.emplace_back(app.settings.home_recent[cursor - 1].path, std::move(missing->file));
  auto [sender, receiver] = make_channel<HomeThumbnail>();
  // Replaces the receiver of an earlier run. A worker from that run may still be busy; it ignores
  // the result of its sends and simply runs to its end.
  app.home.channel = std::make_unique<Receiver<HomeThumbnail>>(std::move(receiver));
  // Everything the worker uses is moved or copied into it, so it never reads the settings or the
  // dialog record while the interface changes them. It is mutable because the sender is moved out
  // and closed before the sweep starts.
  std::thread([sender = std::move(sender), jobs = std::move(jobs), folder = *folder, kept = std::move(kept)]() mutable {
    for (const auto& [document, file] : jobs) {
      std::error_code error;
      const auto size = fs::file_size(file, error);
      // A missing file arrives here as an error and is skipped like one that is too large; the
      // remaining jobs go on.
      if (error || size > kThumbnailFileMaxBytes) continue;
      auto image = load_raster_image(file);
      if (!image) continue;
      (void)sender.send(HomeThumbnail{document, file.filename().string(), image->width, image->height,
                                      std::move(image->pixels)});
    }
    { auto done = std::move(sender); }
    // Files no recent entry names any more go; a folder among them stays (its removal fails).
    std::error_code error;
    // Stepping with an error code ends the sweep when the folder cannot be read. An exception
    // leaving this thread would end the program.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (kept.contains(name)) continue;
      std::error_code ignored;
      // These calls use their own error code: a file that cannot be removed must not set the one
      // that controls the loop, or the files after it would be left.
      if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
    }
  }).detach();
}

}  // namespace quoril
