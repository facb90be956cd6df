/*
 * Moves one appearance between the selected objects and a style file. Both directions run in two
 * halves joined by a file panel: the first half opens the panel, the second gets the chosen path.
 * Saving does its checks and encoding in the first half and parks the bytes in the pending dialog.
 * Applying keeps nothing across the panel, so its second half works out the selection again before
 * reading. In both, refusals come ahead of the first lasting change, and each failure ends in a
 * notice.
 */
#include "app/tools/object_styles_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/documents/document_save.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "app/tools/object_commands_host.h"
#include "common/system_error.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "files/bounded_read.h"
#include "files/staged_write.h"
#include "io/native/load/upgrade_block_checks.h"
#include "tools/vector/new_objects.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "vector/appearance_summary.h"
#include "vector/appearance_styles.h"
#include "vector/object_commands.h"
#include "vector/reidentify.h"
#include "vector/vector_wire.h"

namespace quoril {

namespace {

FileDialogRequest style_panel_request(const AppCore& app, FileDialogRequest::Mode mode, std::string_view title_key) {
  FileDialogRequest request;
  request.mode = mode;
  request.title = tr_text(title_key);
  request.filters = {{kStyleFileTypeName, {kStyleFileExtension}}};
  // Only a save panel gets a suggested name; an open panel leaves file_name at its default.
  if (mode == FileDialogRequest::Mode::Save) request.file_name = kStyleFileDefaultName;
  // Without a main window the panel is opened with no parent.
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  return request;
}

void refuse_save(AppCore& app, std::string_view reason) {
  show_notice(app, tr_text("notice.style.save_failed"), object_reason_text(reason));
}
void refuse_apply(AppCore& app, std::string_view reason) {
  show_notice(app, tr_text("notice.style.apply_failed"), object_reason_text(reason));
}

// Turns each read error into a plain reason that refuse_apply can show. The last branch takes
// whatever alternative the tests above it did not match, so a new error kind would be reported as
// lack of memory until it gets its own branch.
std::string read_failure_text(const BoundedReadError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, BoundedReadError::Io>) return system_error_text(e.error_number);
        else if constexpr (std::is_same_v<E, BoundedReadError::NotRegularFile>) return "input must be a regular file";
        else if constexpr (std::is_same_v<E, BoundedReadError::TooLarge>) return fmt::format("input is too large ({} bytes)", e.bytes);
        else return "not enough memory to read the input";
      },
      error.value);
}

// The selected nodes' roots per reachable graphic layer holding one.
std::vector<SceneSnapshot> layers_with_selection(const DocumentsPart& app, const std::set<std::uint64_t>& ids) {
  std::vector<SceneSnapshot> out;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    // The lines below dereference graphic with no null test of their own, so they count on this
    // test letting through only layers that have one.
    if (!object_layer_reachable(doc, i)) continue;
    std::vector<const VectorNode*> found;
    collect_scoped_nodes(doc.layers[i].graphic->nodes, ids, found);
    // The snapshot carries the layer's whole root list, not just the nodes found, because a change
    // is later committed as a full tree per layer.
    if (!found.empty()) out.push_back({doc.layers[i].graphic->nodes, doc.layers[i].id});
  }
  return out;
}

}  // namespace

void save_appearance_style(App& app) {
  // The live test comes first because the code below dereferences app.live. Pending edits are
  // settled before the selection is read, so the summary describes their result.
  if (!app.live || !settle_object_edits(app)) return;
  const std::vector<const VectorNode*> scoped = scoped_object_nodes(app);
  // The objects inside selected groups speak for them; with no visible, unlocked object the
  // drawing defaults are the appearance to keep.
  AppearanceSummary summary = summarize_selection_appearance(scoped);
  // A style holds a single appearance, so a selection whose objects differ is refused instead of
  // one of them being picked.
  if (summary_mixes_appearance(summary))
    return show_notice(app, tr_text("notice.style.save_failed"), tr_text("notice.style.save_mixed"));
  Appearance appearance;
  if (summary.appearance) {
    appearance = std::move(*summary.appearance);
  } else {
    const VectorPaintDefaults& d = app_paint_defaults(app);
    appearance = drawing_appearance(DrawingDefaults{d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored}, DropFills::No);
  }
  // Reached through a const reference: the build starts from the document's next object id but
  // cannot advance it, so saving uses up no ids.
  const LoadedDocument& doc = app.live->content;
  auto file = build_appearance_style(appearance, doc.next_object_id, doc.layers_state.symbols,
                                     doc.layers_state.shared_gradients);
  if (!file) return refuse_save(app, file.error());
  if (auto ok = validate_advanced_data(file->advanced); !ok) return refuse_save(app, ok.error());
  auto bytes = encode_appearance_style(*file);
  if (!bytes) return refuse_save(app, bytes.error());
  // Opened last, with the bytes ready. If no panel opens, they are simply dropped.
  if (!show_file_panel(app, PendingFileDialog::Purpose::SaveStyle, 0,
                       style_panel_request(app, FileDialogRequest::Mode::Save, "dialog.style.save_title")))
    return;
  // file_dialog is dereferenced only after show_file_panel has succeeded. The bytes wait there, so
  // later edits to the document do not alter what gets written.
  app.file_dialog->payload = std::move(*bytes);
}

void write_appearance_style_to(AppCore& app, const std::filesystem::path& path, const std::string& bytes) {
  const auto fail = [&](const std::string& cause) {
    show_notice(app, tr_text("notice.style.save_failed"),
                tr_args("notice.style.write_failed", {{"reason", tr_error_text(cause)}}));
  };
  // The bytes go to a staging file first, and the chosen name is taken only by the finishing step.
  // A failure on the way abandons the staged write.
  auto staged = begin_staged_write(path);
  if (!staged) return fail(staged.error());
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // write_all returns a cause on failure and nothing on success. abandon_staged_write consumes the
  // staged write and hands back the text to show, so `staged` must not be used afterwards.
  if (auto cause = write_all(staged->staging.get(), data))
    return fail(abandon_staged_write(std::move(*staged), *cause));
  // Synced before the finishing step, so the final name is not given to contents that are still
  // unwritten.
  if (const int e = sync_fully(staged->staging.get()))
    return fail(abandon_staged_write(std::move(*staged), system_error_text(e)));
  // Never over an existing file: a style another document relies on stays as it was.
  if (auto finished = finish_staged_write_new_file(std::move(*staged)); !finished) return fail(finished.error());
  show_status(app, tr_text("notice.style.saved"), path.string(), false);
}

void apply_appearance_style(App& app) {
  if (!app.live || !settle_object_edits(app)) return;
  (void)show_file_panel(app, PendingFileDialog::Purpose::ApplyStyle, current_tab_id(app),
                        style_panel_request(app, FileDialogRequest::Mode::Open, "dialog.style.apply_title"));
}

void apply_appearance_style_from(ToolsPart& app, const std::filesystem::path& path) {
  // The document may have changed behind the modal panel.
  if (!app.live || !settle_object_edits(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  // Also empty when the selected objects sit only in layers that cannot be reached; the same
  // notice covers both cases, and the file is not read.
  const std::vector<SceneSnapshot> targets = ids.empty() ? std::vector<SceneSnapshot>{} : layers_with_selection(app, ids);
  if (targets.empty()) return show_notice(app, tr_text("notice.style.apply_failed"), tr_text("notice.style.apply_none"));

  auto bytes = read_bounded_file(path, kStyleFileMaxBytes);
  if (!bytes) return refuse_apply(app, read_failure_text(bytes.error()));
  // The view points into `bytes`, which has to stay alive while the style is parsed.
  auto style = load_style_file(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!style) return refuse_apply(app, style.error());
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  const ArtworkIdCounters counters{doc.next_object_id, layers.next_shared_gradient_id, layers.next_symbol_id};
  // Ids in the file were handed out elsewhere: an object numbered 3 there may clash with object 3
  // here. Renumbering from this document's three counters keeps the style's objects, gradients and
  // symbols apart from the existing ones.
  auto fresh = reidentify_artwork(VectorArtwork{std::move(style->artwork), std::move(style->gradients),
                                                std::move(style->symbols)},
                                  counters, kIdentityTransform);
  if (!fresh) return refuse_apply(app, fresh.error());
  const VectorNodeList& roots = fresh->artwork.objects;
  // The appearance is taken from the first root, which must be an object and not a group.
  if (roots.empty() || !roots.front()->object())
    return show_notice(app, tr_text("notice.style.apply_failed"), tr_text("notice.style.no_object"));
  // A reference into `fresh`, so `fresh` must outlive the restyling loop.
  const Appearance& source = roots.front()->object()->appearance;

  std::vector<SceneChange> changes;
  for (const SceneSnapshot& target : targets) {
    // The edit is made on a copy of the list, so target.nodes remains the "before" half of the
    // change. A layer that restyle_nodes reports as untouched adds no change.
    VectorNodeList work = target.nodes;
    if (!restyle_nodes(work, ids, source)) continue;
    if (auto ok = check_vector_nesting_depth(work); !ok) return refuse_apply(app, ok.error());
    changes.push_back({target.nodes, target.layer_id, std::move(work)});
  }
  // All layers are looked up before the undo group opens, so a missing one cannot leave the style
  // half applied.
  for (const SceneChange& c : changes)
    if (!layer_index_of(layers, c.layer_id))
      return show_notice(app, tr_text("notice.style.apply_failed"), tr_text("notice.style.layer_changed"));

  UndoHistory& history = *doc.undo_history;
  begin_undo_group(history);
  // Added before the trees are committed, so the symbols and gradients the new appearance refers
  // to are already in the document when objects start using them.
  append_artwork_resources(layers, history, fresh->artwork);
  // Ids handed to the style's own objects stay spent.
  doc.next_object_id = fresh->next_object_id;
  (void)commit_edited_objects(app, std::move(changes));
  end_undo_group(history);
  show_status(app, tr_text("notice.style.applied"), path.string(), false);
  request_app_redraw(app);
}

}  // namespace quoril
