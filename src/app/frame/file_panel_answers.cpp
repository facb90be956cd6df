/*
 * Takes the answer of the pending native file panel and hands the chosen path to the operation the
 * panel was opened for. The background job poll calls in here repeatedly, and nothing happens
 * until the panel has an answer. The pending record is then taken out of the App, and its purpose
 * selects the handler: Book purposes leave first through their own continuation, the rest go
 * through one switch. The loop keeps running while a panel is up, so purposes tied to one document
 * compare the tab that asked with the current one and drop the answer when they differ.
 */
#include "app/frame/file_panel_answers.h"

#include "app/animation/animation_export_host.h"
#include "app/animation/timelapse_host.h"
#include "app/app.h"
#include "app/book/book_host.h"
#include "app/dialogs/proofing_host.h"
#include "app/documents/animation_import.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/export_job.h"
#include "app/documents/layered_open.h"
#include "app/documents/placed_image_host.h"
#include "app/effects/adjustment_layer_host.h"
#include "app/live_document.h"
#include "app/panels/color_panel_host.h"
#include "app/panels/export_sets_host.h"
#include "app/reference/reference_host.h"
#include "app/tools/object_styles_host.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

// Consulted for a cancelled and for an answered panel alike, so both ends of a Book panel rest on
// this one mapping. A Book purpose missing here would fall to the default and be treated as an
// ordinary panel.
std::optional<BookPanel> book_panel_of(PendingFileDialog::Purpose purpose) {
  switch (purpose) {
    case PendingFileDialog::Purpose::BookOpen: return BookPanel::Open;
    case PendingFileDialog::Purpose::BookSaveAs: return BookPanel::SaveAs;
    case PendingFileDialog::Purpose::BookExport: return BookPanel::Export;
    default: return std::nullopt;
  }
}

}  // namespace

void poll_file_panel(App& app) {
  if (!app.file_dialog) return;
  auto answer = app.file_dialog->dialog->poll();
  // No answer yet: the record stays in the App and is asked again at the next poll.
  if (!answer) return;
  // Moved out before any handler runs, so the App's slot is already empty and a panel opened by a
  // handler is not wiped when this one ends. The local owner keeps the tab, layer and payload
  // readable until the function returns.
  std::unique_ptr<PendingFileDialog> done = std::move(app.file_dialog);
  // Asked for ahead of the branches, so the cancelled path and the early returns below get their
  // redraw too.
  request_app_redraw(app);
  // Points into the local answer, so the path lives only as long as this call. Any answer other
  // than a chosen file takes the cancel path.
  const auto* chosen = std::get_if<FileDialogChosen>(&*answer);
  if (!chosen) {
    // A cancelled Save As of a close or quit prompt gives the close up.
    if (done->purpose == PendingFileDialog::Purpose::SaveAs && app.close_after_save == done->tab_id) {
      app.close_after_save.reset();
      app.quitting = false;
    }
    if (const auto book = book_panel_of(done->purpose)) cancel_book_panel(app, *book);
    // A Flatten answered for this export lasts for it only: a cancelled panel drops it.
    app.svg_flatten = false;
    // Both flatten flags are cleared whichever panel was cancelled, not only after an export's.
    app.pdf_flatten = false;
    if (done->purpose == PendingFileDialog::Purpose::ExportSets) drop_waiting_export_sets(app);
    return;
  }
  if (const auto book = book_panel_of(done->purpose)) return continue_book_panel(app, *book, chosen->path);
  switch (done->purpose) {
    case PendingFileDialog::Purpose::OpenDocument: open_chosen_document(app, chosen->path); break;
    case PendingFileDialog::Purpose::ImportLayered: open_path(app, chosen->path, OpenedBy::Command); break;
    case PendingFileDialog::Purpose::ImportSvgLayers:
      if (current_tab_id(app) == done->tab_id) import_svg_layers_from(app, chosen->path);
      break;
    case PendingFileDialog::Purpose::ImportGif: import_gif_from(app, chosen->path); break;
    case PendingFileDialog::Purpose::ImportImageSequence: import_image_sequence_from(app, chosen->path); break;
    case PendingFileDialog::Purpose::SaveAs: save_document_to_chosen_path(app, chosen->path, done->tab_id); break;
    case PendingFileDialog::Purpose::ImportPalette: import_palette_file(app, chosen->path); break;
    case PendingFileDialog::Purpose::ExportPlacedOriginal:
    case PendingFileDialog::Purpose::ReplacePlacedContents:
      // The layer id was recorded for the tab that asked, so with another tab current the answer
      // is dropped without a file being read or written.
      if (current_tab_id(app) != done->tab_id) return;
      if (done->purpose == PendingFileDialog::Purpose::ExportPlacedOriginal)
        write_placed_original(app, chosen->path, done->layer_id);
      else
        replace_placed_contents_from(app, chosen->path, done->layer_id);
      break;
    case PendingFileDialog::Purpose::ChooseWatermark: set_watermark_image(app, chosen->path); break;
    case PendingFileDialog::Purpose::ChoosePressProfile: load_press_profile_from_path(app, chosen->path); break;
    case PendingFileDialog::Purpose::ExportOra:
    case PendingFileDialog::Purpose::ExportPsd:
    case PendingFileDialog::Purpose::ExportSvg:
      // OpenRaster is the fallback of this chain: a further purpose added to these case labels
      // would be exported as OpenRaster unless it gets its own test.
      if (current_tab_id(app) == done->tab_id)
        export_layered_to(app,
                          done->purpose == PendingFileDialog::Purpose::ExportPsd   ? LayeredExportKind::Psd
                          : done->purpose == PendingFileDialog::Purpose::ExportSvg ? LayeredExportKind::Svg
                                                                                   : LayeredExportKind::OpenRaster,
                          chosen->path);
      break;
    case PendingFileDialog::Purpose::ImportAudio:
      if (current_tab_id(app) == done->tab_id) import_audio_from(app, chosen->path);
      break;
    case PendingFileDialog::Purpose::RelinkAudio:
      if (current_tab_id(app) == done->tab_id) relink_audio_to(app, chosen->path);
      break;
    case PendingFileDialog::Purpose::UnembedAudio:
      if (current_tab_id(app) == done->tab_id) unembed_audio_to(app, chosen->path);
      break;
    // The stored number is checked before the cast: 3 is still exported, 4 starts nothing. Format
    // and path are captured by value because the export may run after this call has returned, when
    // the record and the answer are gone.
    case PendingFileDialog::Purpose::ExportAnimation:
      // Exports read colour layers as solved from their hints: each waits for a solve under way.
      if (current_tab_id(app) == done->tab_id && done->export_format <= 3)
        start_export_once_colours_solved(app, [format = static_cast<AnimationExportFormat>(done->export_format),
                                               path = chosen->path](App& a) { export_animation_to(a, format, path); });
      break;
    case PendingFileDialog::Purpose::ExportTimelapse:
      // Made of the frames recorded, not of the document: nothing in it waits for a solve.
      if (current_tab_id(app) == done->tab_id) export_timelapse_to(app, chosen->path);
      break;
    case PendingFileDialog::Purpose::ExportSets:
      if (current_tab_id(app) == done->tab_id)
        start_export_once_colours_solved(app, [path = chosen->path](App& a) { export_sets_to(a, path); });
      break;
    case PendingFileDialog::Purpose::LoadColorLookup: load_color_lookup_from(app, chosen->path, done->layer_id); break;
    case PendingFileDialog::Purpose::SaveStyle: write_appearance_style_to(app, chosen->path, done->payload); break;
    case PendingFileDialog::Purpose::ApplyStyle:
      if (current_tab_id(app) == done->tab_id) apply_appearance_style_from(app, chosen->path);
      break;
    case PendingFileDialog::Purpose::ReferenceImages:
      // The folder is remembered before loading, whatever comes of the load: /pictures/cat.png
      // leaves /pictures.
      app.settings.last_image_dir = chosen->path.parent_path();
      load_reference_images(app, {chosen->path});
      break;
    case PendingFileDialog::Purpose::ExportPng:
    case PendingFileDialog::Purpose::ExportJpeg:
    case PendingFileDialog::Purpose::ExportPdf:
    case PendingFileDialog::Purpose::ExportCmykTiff:
    case PendingFileDialog::Purpose::ImportImageLayer:
      // Only for the document that asked: another tab may be live by now.
      if (current_tab_id(app) != done->tab_id) return;
      if (done->purpose == PendingFileDialog::Purpose::ImportImageLayer) {
        import_image_layer_from(app, chosen->path);
      } else {
        // Png is what remains when no other test matches, so a new image purpose needs its own
        // test here as well as a case label.
        const ImageExportKind kind = done->purpose == PendingFileDialog::Purpose::ExportJpeg ? ImageExportKind::Jpeg
                                     : done->purpose == PendingFileDialog::Purpose::ExportPdf  ? ImageExportKind::Pdf
                                     : done->purpose == PendingFileDialog::Purpose::ExportCmykTiff
                                         ? ImageExportKind::CmykTiff
                                                                                               : ImageExportKind::Png;
        export_image_to(app, kind, chosen->path);
      }
      break;
    // A chosen Book path has already returned above. The labels keep the switch complete without a
    // default, so a compiler's switch warning can point out a purpose added later without a case.
    case PendingFileDialog::Purpose::BookOpen:
    case PendingFileDialog::Purpose::BookSaveAs:
    case PendingFileDialog::Purpose::BookExport: break;  // continued above
  }
}

}  // namespace quoril
