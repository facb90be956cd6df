#include "app/workspace_state.h"
#include "app/documents/export_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <array>
#include <chrono>
#include <map>
#include <span>
#include <optional>
#include <vector>

#include "app/documents/detached_layers.h"
#include "app/app.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "app/documents/pending_replace.h"
#include "color/icc/srgb_profile.h"
#include "canvas/cpu/panel_burn.h"
#include "common/utf8_lossy.h"
#include "document_commands/layer_commands.h"
#include "document_commands/structure_commands.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "records/doc_restore_records.h"
#include "io/psd/psd_text_layers_export.h"
#include "io/native/save/save_outcome.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/export_notes.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "io/raster/layered_export.h"
#include "io/raster/pdf_document.h"
#include "io/raster/svg_document.h"
#include "io/raster/svg_flatten.h"
#include "io/raster/watermark.h"
#include "platform/window.h"
#include "vector/vector_node.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

struct ExportFormat {
  const char* filter_name;  // a localisation key
  std::vector<std::string> extensions;
  const char* label;
};

ExportFormat format_of(ImageExportKind kind) {
  switch (kind) {
    case ImageExportKind::Png: return {"dialog.export.filter.png", {"png"}, "PNG"};
    case ImageExportKind::Jpeg: return {"dialog.export.filter.jpeg", {"jpg", "jpeg"}, "JPEG"};
    case ImageExportKind::Pdf: return {"dialog.export.filter.pdf", {"pdf"}, "PDF"};
    case ImageExportKind::CmykTiff: return {"dialog.export.filter.cmyk_tiff", {"tif", "tiff"}, "CMYK TIFF"};
  }
  return {"dialog.export.filter.png", {"png"}, "PNG"};
}

bool ends_with_extension(const fs::path& path, const std::vector<std::string>& extensions) {
  std::string name = path.filename().string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& ext : extensions)
    if (name.size() > ext.size() + 1 && name.ends_with("." + ext)) return true;
  return false;
}


PendingFileDialog::Purpose export_purpose(ImageExportKind kind) {
  switch (kind) {
    case ImageExportKind::Jpeg: return PendingFileDialog::Purpose::ExportJpeg;
    case ImageExportKind::Pdf: return PendingFileDialog::Purpose::ExportPdf;
    case ImageExportKind::CmykTiff: return PendingFileDialog::Purpose::ExportCmykTiff;
    case ImageExportKind::Png: break;
  }
  return PendingFileDialog::Purpose::ExportPng;
}


}  // namespace

// A note is "{label}: {explanation}." in English; each half is looked up on its own, so a
// line reads whole in the user's language or stays as the export wrote it.
std::vector<std::string> translated_export_notes(std::vector<std::string> lines) {
  constexpr std::string_view kScope = "export_note.";
  for (std::string& line : lines) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || !line.ends_with('.')) continue;
    const std::string_view label = std::string_view(line).substr(0, colon);
    const std::string_view explanation = std::string_view(line).substr(colon + 2, line.size() - colon - 3);
    if (!has_error_text_form(label, kScope) || !has_error_text_form(explanation, kScope)) continue;
    line = tr_args("dialog.export.note_line",
                   {{"label", tr_error_text(label, kScope)}, {"explanation", tr_error_text(explanation, kScope)}});
  }
  return lines;
}

namespace {

// The notice of a file that could not be written; runs on the export's worker too.
ExportFailure writing_failed(const fs::path& path, std::string_view why) {
  return {std::string(tr("dialog.export.failed")),
          tr_args("dialog.export.writing_failed", {{"path", path.string()}, {"error", tr_error_text(why)}})};
}

// The line under the export options in the interface language: the size written, and
// whether it was cropped or scaled from the canvas.
std::string flattened_summary_text(bool pdf, std::uint32_t width, std::uint32_t height, ExportFraming framing,
                                   const ExportResize& resize) {
  const auto crop = export_framing_rect(width, height, framing);
  const ExportSize whole{width, height};
  const ExportSize cropped = crop ? ExportSize{crop->width, crop->height} : whole;
  const ExportSize out = scaled_export_size(width, height, crop, resize);
  const std::string_view how = cropped != whole ? (out != cropped ? "cropped_scaled" : "cropped")
                               : out == whole   ? "whole"
                                                : "scaled";
  const std::string key = fmt::format("dialog.export.{}_{}", pdf ? "pdf" : "image", how);
  return tr_args(key, {{"width", std::to_string(out.width)},
                       {"height", std::to_string(out.height)},
                       {"canvas_width", std::to_string(width)},
                       {"canvas_height", std::to_string(height)}});
}

// A document with artboards gets a PDF page for each, as the artboards cut the canvas.
std::vector<CropRect> artboard_pdf_pages(const DocumentsPart& app) {
  std::vector<CropRect> pages;
  const Deliverables* d = app.documents_asks.document_deliverables(app);
  if (!d || !app.live) return pages;
  const LoadedDocument& doc = app.live->content;
  for (const Artboard& a : d->artboards) {
    const float x0 = std::clamp(std::round(a.rect[0]), 0.0f, float(doc.width)),
                y0 = std::clamp(std::round(a.rect[1]), 0.0f, float(doc.height)),
                x1 = std::clamp(std::round(a.rect[2]), 0.0f, float(doc.width)),
                y1 = std::clamp(std::round(a.rect[3]), 0.0f, float(doc.height));
    if (x1 > x0 && y1 > y0)
      pages.push_back(CropRect{std::uint32_t(x1 - x0), std::uint32_t(y1 - y0), std::uint32_t(x0), std::uint32_t(y0)});
  }
  return pages;
}

}  // namespace

std::string export_stem(const fs::path* document_path) {
  if (!document_path || !document_path->has_filename()) return "artwork";
  const std::string name = document_path->filename().string();
  std::string stem = name;
  if (name != ".." ) {
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
  }
  const std::vector<std::uint8_t> bytes(stem.begin(), stem.end());
  if (stem.empty() || utf8_lossy(bytes) != stem) return "artwork";
  return stem;
}

void export_image_command(App& app, ImageExportKind kind) {
  if (!app.live) {
    if (kind == ImageExportKind::Png) no_document_notice(app);
    return;
  }
  if (!finish_pending_edits(app)) return;
  // The conversion needs a press profile: without one the user is sent to choose it.
  if (kind == ImageExportKind::CmykTiff && !app.documents_asks.load_press_profile(app)) {
    show_notice(app, std::string(tr("dialog.export.cmyk_title")), std::string(tr("dialog.export.cmyk_needs_profile")));
    app.documents_asks.open_proof_setup(app);
    return;
  }
  const ExportFormat format = format_of(kind);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = tr_args("dialog.export.panel_title", {{"format", format.label}});
  request.filters = {{std::string(tr(format.filter_name)), format.extensions}};
  const fs::path* path = app.live->path ? &*app.live->path : nullptr;
  request.file_name = fmt::format("{}.{}", export_stem(path), format.extensions.front());
  if (path && path->has_parent_path() && path->parent_path() != *path) request.folder = path->parent_path();
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, export_purpose(kind), current_tab_id(app), request);
}

void export_pdf_command(App& app) {
  app.pdf_flatten = false;
  if (!app.live) return;
  if (pdf_flatten_offer(app, collect_export_features(app.live->content, app_workspace_code(app) == 2)))
    return app.documents_asks.show_export_loss_prompt(app, std::string(export_target_name(ExportTarget::Pdf)), pdf_blending_notes(), true);
  export_image_command(app, ImageExportKind::Pdf);
}

bool pdf_flatten_offer(const DocumentsPart& app, const std::vector<std::uint8_t>& features) {
  if (!app.live || std::find(features.begin(), features.end(), kTranslucentBlendingFeature) == features.end())
    return false;
  const LoadedDocument& doc = app.live->content;
  return svg_flatten_offered(doc.layers_state, doc.width, doc.height, (doc.layers_state.page_color & 1) != 0,
                             FlattenAdjustments::Drawn);
}

std::vector<std::string> pdf_blending_notes() {
  return translated_export_notes(export_notes(ExportTarget::Pdf, {kTranslucentBlendingFeature}));
}

std::optional<CropRect> export_crop_of(const ExportOptionsFields& options, std::uint32_t width, std::uint32_t height) {
  return export_framing_rect(width, height, static_cast<ExportFraming>(std::min<std::uint8_t>(options.aspect, 3)));
}

ExportResize export_resize_of(const ExportOptionsFields& options) { return {options.width_tag, options.width}; }

ExportOptionsFacts export_chooser_facts(const DocumentsPart& app) {
  ExportOptionsFacts facts;
  facts.watermark_enabled = app.settings.watermark_enabled;
  facts.png_level = app.settings.png_compression_level.value_or(kDefaultPngLevel);
  if (!app.live) return facts;
  const LoadedDocument& doc = app.live->content;
  facts.canvas_width = doc.width;
  facts.canvas_height = doc.height;
  facts.has_vector_layer = std::any_of(doc.layers_state.layers.begin(), doc.layers_state.layers.end(),
                                       [](const Layer& layer) { return layer.graphic != nullptr; });
  // A watermark is stamped on the canvas as one picture, so the PDF then has the canvas's page.
  facts.pdf_pages = facts.watermark_enabled ? 0 : artboard_pdf_pages(app).size();
  facts.flattened_summary = [w = doc.width, h = doc.height, pages = facts.pdf_pages](
                                const ExportOptionsFields& fields, bool pdf) {
    if (pdf && pages > 0) return tr_args("dialog.export.pdf_artboards", {{"count", std::to_string(pages)}});
    return flattened_summary_text(pdf, w, h, static_cast<ExportFraming>(std::min<std::uint8_t>(fields.aspect, 3)),
                                  export_resize_of(fields));
  };
  return facts;
}

void export_image_to(App& app, ImageExportKind kind, fs::path chosen) {
  if (!app.live) return;
  const ExportFormat format = format_of(kind);
  fs::path destination = chosen;
  if (!ends_with_extension(destination, format.extensions)) destination += "." + format.extensions.front();
  const PendingReplace::Kind replace = kind == ImageExportKind::Jpeg       ? PendingReplace::Kind::Jpeg
                                       : kind == ImageExportKind::Pdf      ? PendingReplace::Kind::Pdf
                                       : kind == ImageExportKind::CmykTiff ? PendingReplace::Kind::CmykTiff
                                                                           : PendingReplace::Kind::Png;
  if (park_unconfirmed_replace(app, {replace, destination}, chosen)) return;
  start_image_export(app, kind, std::move(destination));
}

namespace {

// Objects the page cannot draw, and flattened parts, are pictured at print resolution (300
// pixels an inch at least, on a page `page_scale` times the document's size), not at the
// document's own; text objects are laid out again as glyphs, so the page carries their words.
struct PdfPictures {
  float scale = 1.0f;
  PdfTextGlyphs glyphs;
};

PdfPictures pdf_pictures(App& app, float page_scale) {
  const LoadedDocument& doc = app.live->content;
  const float scale = std::isfinite(page_scale) && page_scale > 0 ? page_scale : 1.0f;
  PdfPictures pictures;
  pictures.scale =
      std::isfinite(doc.dpi) && doc.dpi > 0 ? std::clamp(300.0f * scale / doc.dpi, 1.0f, 8.0f) : std::max(scale, 1.0f);
  FontRegistry& fonts = app.documents_asks.text_font_registry(app);
  pictures.glyphs = [&fonts, layout = app.documents_asks.layout_vector_text_glyphs](
                        const VectorObject& o) -> std::optional<std::vector<PlacedGlyph>> {
    const LiveText* text = o.live ? std::get_if<LiveText>(&*o.live) : nullptr;
    if (!text) return std::nullopt;
    return layout(fonts, *text);
  };
  return pictures;
}

// The glyphs of every text object of the layers, laid out here with the fonts the window
// holds (the registry belongs to the main thread), for a page built on a worker to look up.
PdfTextGlyphs laid_out_text_glyphs(App& app, const DocumentLayers& layers) {
  FontRegistry& fonts = app.documents_asks.text_font_registry(app);
  auto table = std::make_shared<std::map<std::uint64_t, std::vector<PlacedGlyph>>>();
  const auto layout = app.documents_asks.layout_vector_text_glyphs;
  const auto visit = [&](const VectorNode& node, std::span<const std::size_t>) {
    if (const VectorObject* o = node.object(); o && o->live)
      if (const LiveText* text = std::get_if<LiveText>(&*o->live)) table->emplace(o->id, layout(fonts, *text));
    return true;
  };
  for (const Layer& layer : layers.layers)
    if (layer.graphic) walk_vector_tree(layer.graphic->nodes, visit);
  for (const auto& symbol : layers.symbols)
    if (symbol) walk_vector_tree(symbol->roots, visit);
  return [table](const VectorObject& o) -> std::optional<std::vector<PlacedGlyph>> {
    const auto found = table->find(o.id);
    if (found == table->end()) return std::nullopt;
    return found->second;
  };
}

// What a flat image export's worker writes: the composite it makes, and for a PDF the page's
// drawing items when it keeps its layers.
struct ImageWrite {
  ExportImage image;
  RasterExportOptions options;
  std::optional<WatermarkSettings> watermark;
  ExportSize frame;
  fs::path chosen;
  ImageExportKind kind;
  std::shared_ptr<const PressProfileCore> press;
  std::optional<std::vector<PdfDrawItem>> pdf_items;
  std::vector<CropRect> pdf_pages;
};

// How a PDF's page is built on the worker: pictures at print resolution, the glyphs laid out
// on the main thread, and whether the parts readers blend differently are flattened.
struct PdfPageJob {
  PdfPictures pictures;
  bool panels_burned = true;
  bool flatten = false;
};

// The PDF page's content into the write, and what it says into the finished export's note.
void take_pdf_content(ImageWrite& write, ExportDone& done, PdfPageContent content) {
  done.note = pdf_export_note(content);
  if (auto* layered = std::get_if<PdfLayeredContent>(&content)) {
    done.blending_flattened = layered->flattened_parts > 0;
    write.pdf_items = std::move(layered->items);
  }
}

ExportFailure export_cancelled() { return {std::string(tr("dialog.export.cancelled")), {}, true}; }

void say_flattening(ExportProgress& progress, const SvgFlatSteps& flat) {
  progress.say(tr_args("dialog.export.flattening",
                       {{"index", std::to_string(flat.drawn())}, {"count", std::to_string(flat.count())}}));
}

// Draws the flattened parts one after another, stopping at a Cancel between them.
std::expected<void, std::string> draw_flat_parts(SvgFlatSteps& flat, const DocumentLayers& layers,
                                                 const std::shared_ptr<TileStore>& store, ExportProgress& progress) {
  while (!flat.done()) {
    if (progress.stopped()) return std::unexpected(std::string("the export was cancelled"));
    if (auto drawn = flat.step(layers, store); !drawn) return std::unexpected(drawn.error());
    say_flattening(progress, flat);
  }
  return {};
}

// On the worker: the page as document_pdf_content builds it, the flattened parts drawn first.
std::expected<PdfPageContent, std::string> worker_pdf_content(const DocumentLayers& layers, std::uint32_t width,
                                                              std::uint32_t height, const PdfPageJob& job,
                                                              const std::shared_ptr<TileStore>& store,
                                                              ExportProgress& progress) {
  const PdfPictures& pictures = job.pictures;
  if (job.flatten) {
    auto plan = plan_pdf_flatten(layers, width, height, job.panels_burned, pictures.scale, pictures.glyphs);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (!plan->units.empty()) {
      SvgFlatSteps flat(std::move(plan->order), std::move(plan->units), width, height, plan->background, pictures.scale);
      if (auto drawn = draw_flat_parts(flat, layers, store, progress); !drawn) return std::unexpected(drawn.error());
      std::vector<SvgFlatPiece> pieces = flat.take_pieces();
      return build_layered_pdf_content(layers, width, height, job.panels_burned, pictures.scale, pictures.glyphs, store,
                                       &pieces, kDeferredLayerBytes);
    }
  }
  // A large layer's picture is composited again from the snapshot as the file is written.
  return build_layered_pdf_content(layers, width, height, job.panels_burned, pictures.scale, pictures.glyphs,
                                   job.flatten ? store : nullptr, nullptr, kDeferredLayerBytes);
}

// Prepares the watermark, then encodes and puts the file in place unless Cancel came first.
std::expected<ExportWritten, ExportFailure> write_flat_image(ImageWrite w, ExportProgress& progress) {
  if (w.watermark) {
    auto stamp = prepare_watermark(*w.watermark, w.frame.width, w.frame.height);
    if (!stamp)
      return std::unexpected(ExportFailure{std::string(tr("dialog.export.cancelled")),
                                           tr_args("dialog.export.watermark_failed", {{"error", tr_error_text(stamp.error())}})});
    w.options.watermark = std::move(*stamp);
  }
  const auto& options = w.options;
  // A layered page is written as it is made, its large pictures composited again on the way:
  // Cancel holds until the file is complete, and a cancelled one leaves nothing.
  if (w.kind == ImageExportKind::Pdf && w.pdf_items) {
    progress.say(std::string(tr("dialog.export.writing")));
    auto written = write_vector_pdf(std::move(*w.pdf_items), w.image.width, w.image.height, options.crop,
                                    options.resize, options.dpi, options.watermark, w.chosen, w.pdf_pages,
                                    progress.stop_token(), [&] { return progress.begin_writing(); });
    if (!written && progress.stopped() && !progress.writing()) return std::unexpected(export_cancelled());
    if (!written) return std::unexpected(writing_failed(w.chosen, written.error()));
    return *written;
  }
  if (!progress.begin_writing()) return std::unexpected(export_cancelled());
  progress.say(std::string(tr("dialog.export.writing")));
  auto written =
      w.kind == ImageExportKind::Pdf
          ? write_raster_pdf(std::move(w.image), options.crop, options.resize, options.dpi, options.watermark, w.chosen,
                             w.pdf_pages)
      : w.kind == ImageExportKind::CmykTiff
          ? write_cmyk_tiff(std::move(w.image), options.crop, options.resize, options.dpi, options.watermark,
                            w.press.get(), w.chosen)
      : w.kind == ImageExportKind::Jpeg
          ? export_jpeg_file(std::move(w.image), options.crop, options.resize, options.watermark, w.chosen)
          : export_png_file(std::move(w.image), options.crop, options.resize, options.dpi, options.watermark, w.chosen,
                            options.png_level);
  if (!written) return std::unexpected(writing_failed(w.chosen, written.error()));
  return *written;
}

// The PNG, JPEG or CMYK TIFF of the whole canvas, composited a band of rows at a time and encoded as
// each band comes; Cancel holds until the file is about to be put in place.
std::expected<ExportDone, ExportFailure> write_image_from_bands(const DocumentLayers& layers, const ImageWrite& w,
                                                                ExportProgress& progress) {
  const std::uint32_t width = w.image.width, height = w.image.height;
  const auto fill = [&](const PngRowsWriter& write) {
    return composite_document_bands(
        layers, width, height, w.options.background,
        [&](std::uint32_t, std::uint32_t rows, std::span<const std::uint8_t> rgba) { return write(rgba, rows); },
        nullptr, progress.stop_token());
  };
  const auto may_commit = [&] {
    if (!progress.begin_writing()) return false;
    progress.say(std::string(tr("dialog.export.writing")));
    return true;
  };
  auto written = w.kind == ImageExportKind::Jpeg ? export_jpeg_streamed(width, height, w.chosen, fill, may_commit)
                 : w.kind == ImageExportKind::CmykTiff
                     ? export_cmyk_tiff_streamed(width, height, w.options.dpi, w.press.get(), w.chosen, fill, may_commit)
                     : export_png_streamed(width, height, w.options.dpi, w.chosen, fill, may_commit, w.options.png_level);
  if (progress.stopped() && !progress.writing()) return std::unexpected(export_cancelled());
  if (!written) return std::unexpected(writing_failed(w.chosen, written.error()));
  return ExportDone{std::move(*written), std::nullopt, false};
}

// Main thread: the document's layers as the export reads them, with tiles of their own that
// share the packed pixels, so painting on during the export goes to the originals only. None
// (after the notice) when GPU-newer tiles cannot be read back.
std::optional<DocumentLayers> export_snapshot(DocumentsPart& app, const fs::path& destination) {
  auto layers = detach_page_layers(app.store, app.live->content.layers_state);
  if (!layers) {
    const ExportFailure failure = writing_failed(destination, "the canvas could not be read back from the GPU");
    show_notice(app, failure.title, failure.body);
  }
  return layers;
}

// A colour layer is exported as solved from its hints: an export asked for while a solve runs
// waits for it, the window drawing and the solve's Cancel answering meanwhile (a cancelled
// solve leaves the layer its last finished colours, which the export then writes). True when
// the export waits, or was refused as another one already does.
bool wait_for_colour_solves(App& app, std::function<void(App&)> start) {
  if (!app.live || !app.documents_asks.colour_solves_running(app)) return false;
  if (app.export_after_solves) {
    show_notice(app, std::string(tr("dialog.export.not_started")), std::string(tr("dialog.export.busy")));
    return true;
  }
  app.export_after_solves = DocumentsPart::ExportAfterSolves{current_tab_id(app), std::move(start)};
  request_app_redraw(app);
  return true;
}

// Starts `work` (ExportProgress& -> the outcome) on the export's own worker.
template <class Work>
void run_export_on_worker(DocumentsPart& app, const fs::path& destination, std::optional<ExportTarget> flat_target, Work work) {
  auto running = std::make_unique<RunningExport>();
  running->destination = destination;
  running->flat_target = flat_target;
  running->result = std::async(std::launch::async, [work = std::move(work), progress = running->progress]() mutable {
    // What the work holds (the snapshot, the rendered layers) is freed here, before the result
    // is ready: never by the main thread collecting it.
    std::optional<Work> owned(std::move(work));
    auto outcome = (*owned)(*progress);
    owned.reset();
    return outcome;
  });
  app.running_export = std::move(running);
  show_status(app, tr_args("dialog.export.exporting", {{"name", destination.filename().string()}}), {}, false);
  request_app_redraw(app);
}

}  // namespace

void ExportProgress::say(std::string detail) {
  std::lock_guard hold(mutex_);
  detail_ = std::move(detail);
}

std::string ExportProgress::detail() const {
  std::lock_guard hold(mutex_);
  return detail_;
}

bool ExportProgress::begin_writing() {
  std::lock_guard hold(mutex_);
  if (stop_.stop_requested()) return false;
  writing_ = true;
  return true;
}

bool ExportProgress::cancel() {
  std::lock_guard hold(mutex_);
  if (writing_ || stop_.stop_requested()) return false;
  stop_.request_stop();
  return true;
}

bool ExportProgress::writing() const {
  std::lock_guard hold(mutex_);
  return writing_;
}

void start_image_export(App& app, ImageExportKind kind, fs::path chosen) {
  if (wait_for_colour_solves(app, [kind, chosen](App& a) { start_image_export(a, kind, chosen); })) return;
  // The Flatten answer holds for this export only, started or refused.
  const bool flatten = kind == ImageExportKind::Pdf && std::exchange(app.pdf_flatten, false);
  app.documents_asks.settle_layer_effects_refresh(app);  // the generated effect layers as their owners are
  if (!app.live) return;
  if (app.running_export || app.job || app.running_save) {
    show_notice(app, std::string(tr("dialog.export.not_started")), std::string(tr("dialog.export.busy")));
    return;
  }
  if (!finish_pending_edits(app)) return;
  // The export keeps its own share of the profile, so choosing another meanwhile is safe.
  std::shared_ptr<const PressProfileCore> press;
  if (kind == ImageExportKind::CmykTiff) {
    if (app.documents_asks.load_press_profile(app)) press = app.documents_asks.current_press_profile(app);
    if (!press) {
      show_notice(app, std::string(tr("dialog.export.cmyk_title")),
                  std::string(tr("dialog.export.cmyk_needs_profile")));
      return;
    }
  }
  const LoadedDocument& doc = app.live->content;
  RasterExportOptions options;
  options.format = kind == ImageExportKind::Jpeg ? RasterExportFormat::Jpeg : RasterExportFormat::Png;
  options.dpi = doc.dpi;
  static_assert(kMaxPngLevel == int(kMaxPngCompressionLevel));
  options.png_level = int(std::min<std::uint32_t>(app.settings.png_compression_level.value_or(kDefaultPngLevel), kMaxPngLevel));
  options.crop = export_crop_of(app.export_options, doc.width, doc.height);
  options.resize = export_resize_of(app.export_options);
  // The watermark is sized for the picture that is written: after the crop and the width.
  std::optional<WatermarkSettings> watermark;
  if (app.settings.watermark_enabled) watermark = app.settings.watermark.value_or(WatermarkSettings{});
  const ExportSize frame = scaled_export_size(doc.width, doc.height, options.crop, options.resize);
  auto layers = export_snapshot(app, chosen);
  if (!layers) return;
  // The page as it looks: comic panels burned in unless the preference turned that off.
  const bool burn = !doc.layers_state.panels.empty() && app.settings.burn_panels_into_export.value_or(true);
  // A PDF keeps layers, folders and vector artwork apart where the page can draw them; a
  // page only the whole canvas can show (burned-in comic panels, too many pictures) goes flat.
  ImageWrite write{ExportImage{{}, doc.width, doc.height}, options, watermark, frame, chosen, kind, press, {}, {}};
  std::optional<PdfPageJob> pdf;
  if (kind == ImageExportKind::Pdf) {
    write.pdf_pages = artboard_pdf_pages(app);
    PdfPictures pictures = pdf_pictures(app, 1.0f);
    pictures.glyphs = laid_out_text_glyphs(app, *layers);
    pdf = PdfPageJob{std::move(pictures), app.settings.burn_panels_into_export.value_or(true), flatten};
  }
  const ExportTarget target = kind == ImageExportKind::Jpeg       ? ExportTarget::Jpeg
                              : kind == ImageExportKind::Pdf      ? ExportTarget::Pdf
                              : kind == ImageExportKind::CmykTiff ? ExportTarget::CmykTiff
                                                                  : ExportTarget::Png;
  run_export_on_worker(
      app, chosen, target,
      [layers = std::move(*layers), write = std::move(write), burn, pdf = std::move(pdf),
       store = app.store](ExportProgress& progress) mutable -> std::expected<ExportDone, ExportFailure> {
        const std::uint32_t width = write.image.width, height = write.image.height;
        progress.say(std::string(tr("dialog.export.compositing")));
        // A whole-canvas PNG, JPEG or CMYK TIFF goes from the composite's bands straight into the file:
        // the picture never exists whole beside the document.
        if ((write.kind == ImageExportKind::Png || write.kind == ImageExportKind::Jpeg ||
             write.kind == ImageExportKind::CmykTiff) && !write.options.crop &&
            !write.watermark && !burn && write.frame == ExportSize{width, height})
          return write_image_from_bands(layers, write, progress);
        ExportDone done;
        if (pdf) {
          auto content = worker_pdf_content(layers, width, height, *pdf, store, progress);
          if (progress.stopped()) return std::unexpected(export_cancelled());
          if (!content) return std::unexpected(writing_failed(write.chosen, content.error()));
          take_pdf_content(write, done, std::move(*content));
        }
        // A flat page of the whole canvas too large to hold beside the document is composited
        // into its file as it is written, once for its soft mask and once for its colour.
        if (pdf && !write.pdf_items && !write.options.crop && !write.watermark && !burn &&
            write.frame == ExportSize{width, height} && write.pdf_pages.empty() &&
            std::uint64_t{width} * height * 4 >= kDeferredLayerBytes) {
          progress.say(std::string(tr("dialog.export.writing")));
          auto written = write_raster_pdf_from_rows(
              width, height, write.options.dpi, write.chosen,
              [&](const PdfRowsWriter& put) {
                return composite_document_bands(
                    layers, width, height, write.options.background,
                    [&](std::uint32_t, std::uint32_t rows, std::span<const std::uint8_t> rgba) { return put(rgba, rows); },
                    nullptr, progress.stop_token());
              },
              progress.stop_token(), [&] { return progress.begin_writing(); });
          if (!written && progress.stopped() && !progress.writing()) return std::unexpected(export_cancelled());
          if (!written) return std::unexpected(writing_failed(write.chosen, written.error()));
          done.written = std::move(*written);
          return done;
        }
        // The composite is the picture of a flat file or page only: a layered page has its own.
        if (!write.pdf_items) {
          auto pixels = composite_document_rgba(layers, width, height, write.options.background, nullptr,
                                                progress.stop_token());
          if (progress.stopped()) return std::unexpected(export_cancelled());
          if (!pixels) return std::unexpected(writing_failed(write.chosen, pixels.error()));
          if (burn) burn_panels_into_image(*pixels, width, height, layers.panels, 1.0f, 0.0f, kWhitePaper);
          write.image.pixels = std::move(*pixels);
        }
        layers = {};  // the snapshot's tiles go before the encoder takes its memory
        auto written = write_flat_image(std::move(write), progress);
        if (!written) return std::unexpected(std::move(written.error()));
        done.written = std::move(*written);
        return done;
      });
}

std::expected<PdfPageContent, std::string> document_pdf_content(App& app, bool flatten, float page_scale) {
  const LoadedDocument& doc = app.live->content;
  const PdfPictures pictures = pdf_pictures(app, page_scale);
  return build_layered_pdf_content(doc.layers_state, doc.width, doc.height,
                                   app.settings.burn_panels_into_export.value_or(true), pictures.scale, pictures.glyphs,
                                   flatten ? app.store : nullptr);
}

namespace {

struct LayeredFormat {
  const char* label;  // the format's name, in the save panel's title
  const char* filter_name;  // a localisation key
  const char* extension;
  ExportTarget target;
  PendingFileDialog::Purpose purpose;
  PendingReplace::Kind replace;
};

LayeredFormat layered_format(LayeredExportKind kind) {
  switch (kind) {
    case LayeredExportKind::Psd:
      return {"PSD", "open.filter.psd", "psd", ExportTarget::Psd, PendingFileDialog::Purpose::ExportPsd,
              PendingReplace::Kind::Psd};
    case LayeredExportKind::Svg:
      return {"SVG", "open.filter.svg", "svg", ExportTarget::Svg, PendingFileDialog::Purpose::ExportSvg,
              PendingReplace::Kind::Svg};
    case LayeredExportKind::OpenRaster: break;
  }
  return {"OpenRaster", "dialog.export.filter.ora", "ora", ExportTarget::OpenRaster,
          PendingFileDialog::Purpose::ExportOra, PendingReplace::Kind::OpenRaster};
}

// Something an SVG would show: vector objects, text, or painted pixels outside adjustments.
bool has_svg_artwork(const DocumentLayers& layers) {
  return std::any_of(layers.layers.begin(), layers.layers.end(), [](const Layer& l) {
    if (l.graphic && !l.graphic->nodes.empty()) return true;
    if (l.text) return true;
    if (l.adjustment) return false;
    return std::any_of(l.tiles.begin(), l.tiles.end(), [](const auto& tile) { return static_cast<bool>(tile); });
  });
}

}  // namespace

void export_layered_command(DocumentsPart& app, LayeredExportKind kind) {
  if (!app.live) return;
  if (!finish_pending_edits(app)) return;
  if (kind == LayeredExportKind::Svg && !has_svg_artwork(app.live->content.layers_state))
    return show_notice(app, std::string(tr("dialog.export.nothing_title")), std::string(tr("dialog.export.nothing_svg")));
  // What the format cannot carry is said before the user picks where it goes.
  const ExportTarget target = layered_format(kind).target;
  const auto features = collect_export_features(app.live->content, app_workspace_code(app) == 2);
  auto notes = translated_export_notes(export_notes(target, features));
  app.svg_flatten = false;
  if (!notes.empty()) {
    // Where translucent paint or a blend mode over other paint would read differently in
    // viewers, the note also offers to draw those parts as pictures.
    const bool offer = kind == LayeredExportKind::Svg && svg_flatten_offer(app, features);
    return app.documents_asks.show_export_loss_prompt(app, std::string(export_target_name(target)), std::move(notes), offer);
  }
  open_layered_export_panel(app, kind);
}

bool svg_flatten_offer(const DocumentsPart& app, const std::vector<std::uint8_t>& features) {
  if (!app.live) return false;
  const LoadedDocument& doc = app.live->content;
  const auto listed = [&](std::uint8_t feature) { return std::find(features.begin(), features.end(), feature) != features.end(); };
  // A document mixing on its stored values blends as viewers do, but its adjustment layers
  // and its modes without an SVG name (Photoshop's Soft Light is listed apart) still read
  // differently there: Flatten draws them.
  const bool alike = doc.layers_state.color_mixing == ColorMixing::StoredValues;
  const bool unnamed = listed(kUnnamedBlendModeFeature) || listed(kPhotoshopSoftLightFeature);
  if (!listed(kTranslucentBlendingFeature) && !(alike && (listed(kAdjustmentLayerFeature) || unnamed))) return false;
  return svg_flatten_offered(doc.layers_state, doc.width, doc.height,
                             app.settings.svg_include_page && (doc.layers_state.page_color & 1) != 0);
}

void open_layered_export_panel(DocumentsPart& app, LayeredExportKind kind) {
  if (!app.live) return;
  const LayeredFormat format = layered_format(kind);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = tr_args("dialog.export.panel_title", {{"format", format.label}});
  request.filters = {{std::string(tr(format.filter_name)), {format.extension}}};
  const fs::path* path = app.live->path ? &*app.live->path : nullptr;
  request.file_name = fmt::format("{}.{}", export_stem(path), format.extension);
  if (path && path->has_parent_path() && path->parent_path() != *path) request.folder = path->parent_path();
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, format.purpose, current_tab_id(app), request);
}

namespace {

// What a layered export's worker renders and writes: the snapshot of the layers (tiles of
// their own sharing the packed pixels) and what the main thread worked out about them.
struct LayeredSteps {
  DocumentLayers layers;
  std::uint32_t width = 0, height = 0;
  std::vector<ExportEntry> order;
  std::vector<ExportLayerPixels> rendered;
  fs::path destination;
  LayeredExportKind kind = LayeredExportKind::OpenRaster;
  float dpi = 72.0f;
  std::optional<std::array<std::uint8_t, 3>> page;  // SVG: the page colour under the artwork
  std::map<std::uint64_t, std::shared_ptr<const TextBlock>> texts;  // SVG: text layers' text, by layer id
  std::uint32_t psd_background = 0;                   // PSD: the page colour as a Background layer
  ColorMixing psd_mixing = ColorMixing::LinearLight;  // PSD: how the document mixes its layers
  bool psd_burn_panels = false;                       // PSD: comic panels drawn onto the merged image
  PsdEffectsPlan psd_effects;
  std::vector<std::optional<std::vector<std::uint8_t>>> psd_text;  // PSD: editable text, by layer index
  std::optional<ExportClipBases> clip_bases;  // SVG, OpenRaster: each clipping base rendered once
  // SVG: the parts blended differently in viewers are drawn as pictures (the user chose
  // Flatten), found once every layer is rendered.
  bool flatten = false;
  std::uint32_t page_packed = 0;  // SVG: the page colour the pictures are composited over
};

// On the worker: every layer rendered, a Cancel heard between them, then the file written.
std::expected<ExportDone, ExportFailure> write_layered_export(LayeredSteps& steps,
                                                              const std::shared_ptr<TileStore>& store,
                                                              ExportProgress& progress) {
  const auto fail = [&](const std::string& why) -> std::expected<ExportDone, ExportFailure> {
    if (progress.stopped()) return std::unexpected(export_cancelled());
    return std::unexpected(writing_failed(steps.destination, why));
  };
  const auto written = [](std::expected<ExportWritten, std::string> outcome, const fs::path& path)
      -> std::expected<ExportDone, ExportFailure> {
    if (!outcome) return std::unexpected(writing_failed(path, outcome.error()));
    return ExportDone{std::move(*outcome), std::nullopt, false};
  };
  if (steps.kind == LayeredExportKind::Psd)
    if (auto limit = psd_layer_limit_error(steps.layers.layers.size(), steps.layers.folders.size(),
                                           steps.psd_background & kPsdBackgroundLayer))
      return fail(*limit);
  // Where pixels too large to hold beside the document wait for the file: beside it.
  const fs::path keep_in = steps.destination.has_parent_path() ? steps.destination.parent_path() : fs::path(".");
  {
    ExportClipBases bases(steps.layers, steps.width, steps.height);  // each clipping base rendered once
    for (std::size_t i = 0; i < steps.order.size(); ++i) {
      if (progress.stopped()) return std::unexpected(export_cancelled());
      progress.say(tr_args("dialog.export.layer_of",
                           {{"index", std::to_string(i + 1)}, {"count", std::to_string(steps.order.size())}}));
      const ExportEntry& entry = steps.order[i];
      auto layer = entry.masked_folder ? render_masked_folder(steps.layers, *entry.masked_folder, steps.width, steps.height)
                   : steps.kind == LayeredExportKind::Psd
                       ? render_psd_layer(steps.layers, entry.layer, store, steps.width, steps.height, &keep_in,
                                          progress.stop_token())
                   : steps.kind == LayeredExportKind::Svg && steps.flatten
                       ? render_svg_export_layer(steps.layers, entry.layer, steps.width, steps.height, &bases)
                   // A large layer is composited again as its picture is written, not held.
                   : steps.kind == LayeredExportKind::Svg
                       ? plan_svg_export_layer(steps.layers, entry.layer, steps.width, steps.height, bases,
                                               progress.stop_token())
                       : plan_openraster_layer(steps.layers, entry.layer, steps.width, steps.height, &bases,
                                               progress.stop_token());
      if (!layer) return fail(layer.error());
      if (steps.kind == LayeredExportKind::Svg && !entry.masked_folder)
        if (const auto text = steps.texts.find(steps.layers.layers[entry.layer].id); text != steps.texts.end())
          layer->text = text->second;
      if (const auto block = steps.psd_effects.blocks.find(entry.layer); block != steps.psd_effects.blocks.end())
        layer->effects_block = block->second;
      if (!entry.masked_folder && entry.layer < steps.psd_text.size() && steps.psd_text[entry.layer])
        layer->text_block = *steps.psd_text[entry.layer];
      steps.rendered.push_back(std::move(*layer));
    }
  }
  if (steps.kind == LayeredExportKind::Svg) {
    std::vector<SvgFlatPiece> pieces;
    if (steps.flatten) {
      std::vector<std::size_t> order;
      for (const ExportEntry& entry : steps.order) order.push_back(entry.layer);
      SvgFlatSteps flat(order, svg_flatten_units(steps.layers, order, steps.rendered, steps.width, steps.height,
                                                 steps.page.has_value()),
                        steps.width, steps.height, steps.page_packed);
      if (auto drawn = draw_flat_parts(flat, steps.layers, store, progress); !drawn) return fail(drawn.error());
      pieces = flat.take_pieces();
    }
    // An SVG holds no merged image: the layers are all it needs, with the masks of their
    // masked folders.
    auto masks = read_svg_folder_masks(steps.layers, steps.rendered, store, steps.width, steps.height);
    if (!masks) return fail(masks.error());
    std::vector<SymbolDefinition> symbols;
    for (const auto& symbol : steps.layers.symbols)
      if (symbol) symbols.push_back(*symbol);
    auto images = encode_svg_folder_masks(*masks, steps.width, steps.height);
    if (!images) return fail(images.error());
    // Each picture is encoded into the staged file as it is written, never held as text: a
    // Cancel between them (or in a layer composited again for its picture) leaves nothing.
    auto items = svg_layers_from_pixels(steps.rendered, *images, nullptr, pieces, SvgPictures::AsWritten);
    if (!items) return fail(items.error());
    progress.say(std::string(tr("dialog.export.writing")));
    const std::string cancelled = "the export was cancelled";
    auto outcome = write_verified_export_through(
        steps.destination,
        [&](int fd) -> std::expected<std::uint64_t, std::string> {
          auto bytes = stream_svg_document(fd, *items, steps.width, steps.height, steps.page, symbols,
                                           [&]() -> std::expected<void, std::string> {
                                             if (progress.stopped()) return std::unexpected(cancelled);
                                             return {};
                                           },
                                           steps.layers.color_mixing);
          if (!bytes) return bytes;
          if (!progress.begin_writing()) return std::unexpected(cancelled);
          return bytes;
        },
        {ReadBackKind::Svg, steps.width, steps.height});
    if (!outcome && progress.stopped()) return std::unexpected(export_cancelled());
    return written(std::move(outcome), steps.destination);
  }
  if (progress.stopped()) return std::unexpected(export_cancelled());
  // Both files end with the merged image: it is composited only once every layer is in the
  // file and let go of, so the layers and it are never held together. Cancel holds until it
  // is made; a cancelled export leaves no file.
  const auto merged_last = [&](std::uint32_t paper) -> std::expected<std::vector<std::uint8_t>, std::string> {
    progress.say(std::string(tr("dialog.export.compositing")));
    auto merged = composite_document_rgba(steps.layers, steps.width, steps.height, paper, nullptr,
                                          progress.stop_token());
    if (!merged) return merged;
    // The merged image shows the page as it looks, panels and all; the layers stay as drawn.
    if (steps.psd_burn_panels)
      burn_panels_into_image(*merged, steps.width, steps.height, steps.layers.panels, 1.0f, 0.0f, kWhitePaper);
    steps.layers = {};  // the snapshot's tiles go before the merged image is written
    if (!progress.begin_writing()) return std::unexpected(std::string("the export was cancelled"));
    progress.say(std::string(tr("dialog.export.writing")));
    return merged;
  };
  ExportFolderMasks folder_masks;
  if (steps.kind == LayeredExportKind::Psd) {
    auto masks = read_export_folder_masks(steps.layers, store, steps.width, steps.height);
    if (!masks) return fail(masks.error());
    folder_masks = std::move(*masks);
  }
  progress.say(std::string(tr("dialog.export.writing")));
  std::vector<std::uint8_t> merged_pixels;
  auto outcome =
      steps.kind == LayeredExportKind::Psd
          ? write_psd_export(steps.destination, steps.width, steps.height, steps.dpi, std::move(steps.rendered),
                             folder_masks, steps.psd_background,
                             [&](PsdMergedBottom bottom) -> std::expected<PsdMergedImage, std::string> {
                               // The picture the file's layers give when it opens again, so
                               // it does not change as they land.
                               steps.layers = psd_merged_layers(std::move(steps.layers), bottom);
                               const std::uint32_t paper = psd_merged_background(steps.psd_background, bottom);
                               // A large one is kept aside beside the file rather than held
                               // whole beside the document, unless panels are drawn onto it.
                               if (!steps.psd_burn_panels &&
                                   std::uint64_t{steps.width} * steps.height * 4 >= kDeferredLayerBytes) {
                                 progress.say(std::string(tr("dialog.export.compositing")));
                                 auto kept = kept_merged_image(steps.layers, steps.width, steps.height, paper,
                                                               keep_in, progress.stop_token());
                                 if (!kept) return std::unexpected(kept.error());
                                 if (!progress.begin_writing()) return std::unexpected(std::string("the export was cancelled"));
                                 progress.say(std::string(tr("dialog.export.writing")));
                                 return PsdMergedImage(std::move(*kept));
                               }
                               auto merged = merged_last(paper);
                               if (!merged) return std::unexpected(merged.error());
                               merged_pixels = std::move(*merged);
                               return PsdMergedImage(std::span<const std::uint8_t>(merged_pixels));
                             },
                             steps.psd_mixing)
          : write_openraster_export(steps.destination, steps.width, steps.height, std::move(steps.rendered),
                                    [&](const CompositeBandSink& sink) -> std::expected<void, std::string> {
                                      // Composited as it is written: Cancel holds until the last row is in.
                                      progress.say(std::string(tr("dialog.export.compositing")));
                                      auto done = composite_document_bands(steps.layers, steps.width, steps.height,
                                                                           steps.psd_background, sink, nullptr,
                                                                           progress.stop_token());
                                      if (!done) return done;
                                      if (!progress.begin_writing()) return std::unexpected(std::string("the export was cancelled"));
                                      progress.say(std::string(tr("dialog.export.writing")));
                                      return {};
                                    },
                                    ora_mixing_of(steps.layers.color_mixing));
  if (!outcome && progress.stopped()) return std::unexpected(export_cancelled());
  return written(std::move(outcome), steps.destination);
}

// The editable text blocks of a PSD export, by layer index; the layer that cannot be
// described stops the export here, before anything is rendered.
std::expected<std::vector<std::optional<std::vector<std::uint8_t>>>, std::string> psd_text_blocks(App& app) {
  const LoadedDocument& doc = app.live->content;
  const auto& layers = doc.layers_state.layers;
  std::vector<PsdTextExportLayer> sources(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    sources[i].name = layers[i].name;
    if (!layers[i].text) continue;
    sources[i].text = &layers[i].text->data;
    if (const auto engine = layers[i].text->epoch; engine && *engine <= 2) sources[i].engine = static_cast<TextEngine>(*engine);
  }
  return prepare_psd_text_blocks(sources, app.documents_asks.text_font_registry(app));
}

// An animation leaves as a stack of its frames (the play range when one is set), one plain
// layer each, the first at the bottom. The frames are composited here, one after another,
// and the document returns to the frame that was current.
void start_psd_frames_export(App& app, fs::path chosen) {
  app.documents_asks.settle_layer_effects_refresh(app);  // the generated effect layers as their owners are
  LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  const auto range = psd_frames_range(doc.width, doc.height, t.frame_count, t.loop_range);
  const std::string title(tr("dialog.export.failed"));
  if (!range) {
    show_notice(app, title,
                range.error().too_large
                    ? std::string(tr("dialog.export.psd_frames_too_large"))
                    : tr_args("dialog.export.psd_frames_budget", {{"estimate", std::to_string(range.error().estimate_mib)},
                                                                  {"budget", std::to_string(kPsdFramesBudgetMib)}}));
    return;
  }
  const auto [first, last] = *range;
  const std::uint64_t frames = std::uint64_t{last} - first + 1, area = std::uint64_t{doc.width} * doc.height;
  const std::uint32_t current = t.current_frame;
  std::vector<std::vector<std::uint8_t>> pixels;
  std::optional<std::string> error;
  for (std::uint32_t f = first; f <= last && !error; ++f) {
    app.documents_asks.go_to_frame(app, f);
    auto rgba = composite_document_rgba(app.live->content.layers_state, doc.width, doc.height, 0);
    if (!rgba || rgba->size() != area * 4)
      error = tr_args("dialog.export.frame_unreadable",
                      {{"index", std::to_string(f - first + 1)}, {"count", std::to_string(frames)},
                       {"error", rgba ? std::string(tr("dialog.export.frame_wrong_size")) : tr_error_text(rgba.error())}});
    else
      pixels.push_back(std::move(*rgba));
  }
  app.documents_asks.go_to_frame(app, current);
  auto merged = error ? std::expected<std::vector<std::uint8_t>, std::string>{}
                      : composite_document_rgba(app.live->content.layers_state, doc.width, doc.height, 0);
  if (!error && !merged) error = merged.error();
  if (error) {
    const ExportFailure failure = writing_failed(chosen, *error);
    show_notice(app, failure.title, failure.body);
    return;
  }
  // The frames are composited above, as the timeline shows them; the worker writes them.
  run_export_on_worker(
      app, chosen, std::nullopt,
      [pixels = std::move(pixels), merged = std::move(*merged), chosen, width = doc.width, height = doc.height,
       dpi = doc.dpi](ExportProgress& progress) -> std::expected<ExportDone, ExportFailure> {
        std::vector<std::string> names;
        std::vector<PsdFrame> frames;
        for (std::size_t i = 0; i < pixels.size(); ++i) names.push_back(fmt::format("Frame {}", i + 1));
        for (std::size_t i = 0; i < pixels.size(); ++i) frames.push_back({names[i], pixels[i]});
        auto bytes = write_psd_frames_document(width, height, dpi, builtin_srgb_profile(), frames, merged);
        if (!bytes) return std::unexpected(writing_failed(chosen, bytes.error()));
        if (!progress.begin_writing()) return std::unexpected(export_cancelled());
        progress.say(std::string(tr("dialog.export.writing")));
        auto written = write_verified_export(chosen, *bytes, {ReadBackKind::Psd, width, height});
        if (!written) return std::unexpected(writing_failed(chosen, written.error()));
        return ExportDone{std::move(*written), std::nullopt, false};
      });
}

}  // namespace

void export_layered_to(App& app, LayeredExportKind kind, fs::path chosen) {
  if (!app.live) return;
  const LayeredFormat format = layered_format(kind);
  fs::path destination = chosen;
  if (!ends_with_extension(destination, {format.extension})) destination += fmt::format(".{}", format.extension);
  const PendingReplace request{format.replace, destination};
  if (park_unconfirmed_replace(app, request, chosen)) return;
  start_layered_export(app, kind, std::move(destination));
}

void start_layered_export(App& app, LayeredExportKind kind, fs::path chosen) {
  if (wait_for_colour_solves(app, [kind, chosen](App& a) { start_layered_export(a, kind, chosen); })) return;
  app.documents_asks.settle_layer_effects_refresh(app);  // the generated effect layers as their owners are
  if (!app.live) return;
  if (app.running_export || app.job || app.running_save) {
    show_notice(app, std::string(tr("dialog.export.not_started")), std::string(tr("dialog.export.busy")));
    return;
  }
  if (!finish_pending_edits(app)) return;
  if (kind == LayeredExportKind::Psd && app.documents_asks.timeline_active(app) && app.live->content.timeline.frame_count >= 2)
    return start_psd_frames_export(app, std::move(chosen));
  auto steps = std::make_shared<LayeredSteps>();
  if (kind == LayeredExportKind::Psd) {
    auto text = psd_text_blocks(app);
    if (!text)
      return show_notice(app, std::string(tr("dialog.export.psd_stopped_title")),
                         tr_args("dialog.export.psd_stopped_text", {{"error", tr_error_text(text.error())}}));
    steps->psd_text = std::move(*text);
  }
  const LoadedDocument& doc = app.live->content;
  auto layers = export_snapshot(app, chosen);
  if (!layers) return;
  steps->layers = std::move(*layers);
  steps->width = doc.width;
  steps->height = doc.height;
  if (kind == LayeredExportKind::OpenRaster) {
    steps->order = openraster_export_entries(steps->layers);
  } else {
    // A PSD holds adjustment layers as Photoshop's own; an SVG cannot, unless flattened into
    // pictures of what they make of the layers below.
    const bool flatten = kind == LayeredExportKind::Svg && app.svg_flatten;
    const AdjustmentLayers adjustments =
        kind == LayeredExportKind::Psd || flatten ? AdjustmentLayers::Keep : AdjustmentLayers::Leave;
    // Effects Photoshop can hold travel as effects: their generated layers stay out.
    if (kind == LayeredExportKind::Psd) steps->psd_effects = plan_psd_effects(steps->layers);
    for (const std::size_t index : exported_layer_indices(steps->layers, adjustments))
      if (!steps->psd_effects.skipped.contains(steps->layers.layers[index].id)) steps->order.push_back({index, std::nullopt});
  }
  steps->destination = chosen;
  steps->kind = kind;
  steps->dpi = doc.dpi;
  if (kind == LayeredExportKind::Svg) steps->texts = document_text_blocks(doc);
  // The page colour is written under an SVG's artwork only when the preferences ask for it.
  const std::uint32_t page = doc.layers_state.page_color;
  if (app.settings.svg_include_page && (page & 1) != 0) {
    steps->page = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page >> 16),
                                              static_cast<std::uint8_t>(page >> 24)};
    steps->page_packed = page;
  }
  steps->flatten = kind == LayeredExportKind::Svg && std::exchange(app.svg_flatten, false);
  if (kind == LayeredExportKind::Psd) {
    steps->psd_background = page;
    steps->psd_mixing = steps->layers.color_mixing;
    steps->psd_burn_panels = !doc.layers_state.panels.empty() && app.settings.burn_panels_into_export.value_or(true);
  }
  run_export_on_worker(app, chosen, std::nullopt, [steps, store = app.store](ExportProgress& progress) {
    return write_layered_export(*steps, store, progress);
  });
}

void start_export_once_colours_solved(App& app, std::function<void(App&)> start) {
  if (!wait_for_colour_solves(app, start)) start(app);
}

bool start_export_after_colour_solves(App& app) {
  // A save asked for meanwhile waited for the same solves: it goes first, the export after it.
  if (!app.export_after_solves || app.documents_asks.colour_solves_running(app) || app.job || app.running_save ||
      app.running_export)
    return false;
  DocumentsPart::ExportAfterSolves waited = std::move(*std::exchange(app.export_after_solves, std::nullopt));
  // The tab that asked closed meanwhile: its export went with it.
  if (current_tab_id(app) != waited.tab_id) return false;
  waited.start(app);
  return true;
}

bool poll_image_export(DocumentsPart& app) {
  if (!app.running_export) return false;
  RunningExport& running = *app.running_export;
  if (running.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // The status line follows the worker.
    const std::string detail = running.progress->detail();
    if (!app.status || app.status->detail != detail) {
      show_status(app, tr_args("dialog.export.exporting", {{"name", running.destination.filename().string()}}), detail,
                  false);
      request_app_redraw(app);
    }
    return false;
  }
  auto done = running.result.get();
  const fs::path destination = std::move(running.destination);
  const std::optional<ExportTarget> flat_target = running.flat_target;
  app.running_export.reset();
  app.status.reset();
  if (!done && done.error().cancelled) {
    show_status(app, done.error().title, {}, false);
  } else if (!done) {
    show_notice(app, done.error().title, done.error().body);
  } else {
    const ExportWritten& written = done->written;
    app.documents_asks.note_export_finished(app, destination);
    if (written.leftover_warning) show_notice(app, std::string(tr("dialog.export_toast.title")), tr_error_text(*written.leftover_warning));
    // A flat image is told what it could not carry once it is in place.
    if (flat_target && app.live) {
      auto features = collect_export_features(app.live->content, app_workspace_code(app) == 2);
      if (done->blending_flattened) std::erase(features, kTranslucentBlendingFeature);
      const auto notes = translated_export_notes(export_notes(*flat_target, std::move(features)));
      if (auto body = exported_with_changes_body(save_display_name(destination), *flat_target, notes, done->note))
        show_notice(app, std::string(tr("dialog.export.with_changes")), tr_error_text(*body, "export_note."));
    }
  }
  request_app_redraw(app);
  return true;
}

bool cancel_image_export(DocumentsPart& app) {
  if (!app.running_export || !app.running_export->progress->cancel()) return false;
  request_app_redraw(app);
  return true;
}

std::optional<ImageExportLine> image_export_line(const DocumentsPart& app) {
  if (!app.running_export) return std::nullopt;
  const RunningExport& running = *app.running_export;
  ImageExportLine line;
  line.text = tr_args("dialog.export.exporting", {{"name", running.destination.filename().string()}});
  if (const std::string detail = running.progress->detail(); !detail.empty()) line.text += " " + detail;
  line.cancellable = !running.progress->writing() && !running.progress->stopped();
  return line;
}

void choose_watermark_image_command(DocumentsPart& app) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = tr("dialog.import.image");
  request.filters = {{std::string(tr("open.filter.image")), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tga", "tif", "tiff", "heic", "heif",
                                "avif"}}};
  if (app.settings.last_image_dir) request.folder = app.settings.last_image_dir;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::ChooseWatermark, 0, request);
}

void set_watermark_image(AppCore& app, const fs::path& path) {
  // Read once now, so that a file that cannot be used is reported when it is chosen rather
  // than at the next export.
  auto image = load_raster_image(path);
  if (!image) {
    show_notice(app, std::string(tr("dialog.watermark.title")),
                tr_args("dialog.export.unreadable", {{"name", path.filename().string()}, {"error", tr_error_text(image.error())}}));
    return;
  }
  if (!app.settings.watermark) app.settings.watermark = WatermarkSettings{};
  app.settings.watermark->path = path;
  app.settings.watermark_enabled = true;
  if (path.has_parent_path()) app.settings.last_image_dir = path.parent_path();
  save_settings_or_notify(app);
  request_app_redraw(app);
}

void finish_image_export(DocumentsPart& app) {
  if (app.running_export && app.running_export->result.valid()) app.running_export->result.wait();
}

void import_image_layer_command(DocumentsPart& app) {
  if (!app.live) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = tr("dialog.import.panel_title");
  request.filters = {{std::string(tr("dialog.import.filter_images")), {"png", "jpg", "jpeg", "webp", "tif", "tiff", "gif", "bmp", "tga", "heic", "heif",
                                 "avif"}}};
  if (app.live->path && app.live->path->has_parent_path()) request.folder = app.live->path->parent_path();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::ImportImageLayer, current_tab_id(app), request);
}

void import_image_layer_from(DocumentsPart& app, const fs::path& path) {
  if (!app.live || !app.store) return;
  auto image = decode_import_image(path);
  if (!image) return show_notice(app, std::string(tr("dialog.import.image_title")), tr_error_text(import_failure_body(path, image.error().display())));
  const std::optional<std::string> note = color_profile_converted_note(image->profile, "This image");
  run_layer_command(app, [&](LayerCommandContext& ctx) {
    const std::uint64_t index =
        add_image_layer_to_document(ctx.doc, ctx.tiles, ctx.width, ctx.height, *image, image_layer_name(path),
                                    new_layer_position(ctx));
    if (index < ctx.doc.layers.size())
      push_undo_entry(ctx.history, LayerAddedEntry{index, ctx.doc.layers[index].id});
  });
  if (note) show_notice(app, std::string(tr("dialog.import.profile_converted")), tr_error_text(*note, "import_note."));
}

// ---- what a PDF export says afterwards
namespace {

// The builder's reasons in the interface language (an unknown one as it came).
std::string pdf_flat_reason_text(const std::string& reason) {
  if (reason == "comic panel clipping needs the complete canvas") return std::string(tr("dialog.export.pdf_reason_panels"));
  if (reason == "the layered export exceeds its image memory budget")
    return std::string(tr("dialog.export.pdf_reason_budget"));
  return reason;
}

}  // namespace

std::optional<std::string> pdf_export_note(const std::vector<std::string>& image_layers,
                                           const std::optional<std::string>& flat_reason) {
  std::vector<std::string> parts;
  if (flat_reason)
    parts.push_back(tr_args("dialog.export.pdf_page_as_image", {{"reason", pdf_flat_reason_text(*flat_reason)}}));
  if (!image_layers.empty()) {
    const std::string count = std::to_string(image_layers.size());
    const std::string names = fmt::format("{}", fmt::join(image_layers, "\n"));
    parts.push_back(tr_args(image_layers.size() == 1 ? "dialog.export.pdf_layer_as_image"
                                                     : "dialog.export.pdf_layers_as_images",
                            {{"count", count}, {"names", names}}));
  }
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, "\n\n"));
}

namespace {

const char* pdf_picture_reason_key(PdfPictureReason reason) {
  switch (reason) {
    case PdfPictureReason::PatternPaint: return "dialog.export.pdf_object_reason_pattern";
    case PdfPictureReason::RepeatingGradient: return "dialog.export.pdf_object_reason_repeating";
    case PdfPictureReason::Mesh: return "dialog.export.pdf_object_reason_mesh";
    case PdfPictureReason::BlendMode: return "dialog.export.pdf_object_reason_blend";
    case PdfPictureReason::OpacityMask: break;
  }
  return "dialog.export.pdf_object_reason_mask";
}

}  // namespace

std::optional<std::string> pdf_export_note(const PdfPageContent& content) {
  if (const auto* flat = std::get_if<PdfFlatPage>(&content)) return pdf_export_note(flat->layers, flat->reason);
  const auto& layered = std::get<PdfLayeredContent>(content);
  std::optional<std::string> note = pdf_export_note(layered.pixel_layers, std::nullopt);
  if (layered.pictured_objects.empty()) return note;
  // Which objects went in as pictures of themselves, and why: the rest of their layer stays paths.
  std::vector<std::string> lines;
  for (const PdfLayerPicture& p : layered.pictured_objects)
    lines.push_back(tr_args("dialog.export.pdf_object_line",
                            {{"layer", p.layer},
                             {"object", p.object.name.empty() ? std::string(tr("dialog.export.pdf_unnamed_object"))
                                                              : p.object.name},
                             {"reason", std::string(tr(pdf_picture_reason_key(p.object.reason)))}}));
  const std::string objects =
      tr_args(lines.size() == 1 ? "dialog.export.pdf_object_as_image" : "dialog.export.pdf_objects_as_images",
              {{"count", std::to_string(lines.size())}, {"names", fmt::format("{}", fmt::join(lines, "\n"))}});
  return note ? *note + "\n\n" + objects : objects;
}

}  // namespace quoril
