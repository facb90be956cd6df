// Exporting the live document as one image (File > Export As > PNG with Ctrl+E, JPEG) and
// importing an image file as a new layer (File > Import).
//
// An export asks where through the save panel (the panel confirms replacing the file it named),
// composites the document on the main thread, which owns the tiles, then prepares, encodes,
// writes and reads the file back on a worker thread of its own, so the window stays live
// while it runs: the status bar says "Exporting…", and the end shows the "Export complete"
// toast or a notice with the reason. One export runs at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/layers.h"
#include "io/raster/export_encoders.h"
#include "io/raster/export_notes.h"
#include "io/raster/pdf_document.h"
#include "ui/dialogs/export_options.h"

namespace quoril {

struct App;

enum class ImageExportKind : std::uint8_t { Png, Jpeg, Pdf, CmykTiff };

// Why an export on its worker wrote nothing: the notice's title and body.
struct ExportFailure {
  std::string title;
  std::string body;
};

// The export on its worker; its result once the file is in place (or why not).
struct RunningExport {
  std::filesystem::path destination;
  // The main-thread part of a layered export, which renders one layer a call and starts the
  // worker after the last (true then); absent once the worker runs.
  std::function<bool(App&)> step;
  // A flat image's format, whose notes follow the written file; none for layered files,
  // whose notes came before their panel.
  std::optional<ExportTarget> flat_target;
  // What the format's own writer has to say beside those notes (a PDF's pictured layers).
  std::optional<std::string> note;
  // A PDF drew the parts a reader would blend differently as pictures: its blending note is moot.
  bool blending_flattened = false;
  std::future<std::expected<ExportWritten, ExportFailure>> result;
};

// The command: settles the open edits and shows the format's save panel.
void export_image_command(App& app, ImageExportKind kind);
// File > Export As > PDF from the window: where translucent vector paint would read
// differently in readers, the note offers Flatten (ConfirmExport and FlattenExport then go on
// to the panel), else straight to the panel.
void export_pdf_command(App& app);
// Whether a PDF of the document would offer Flatten (`features`: collect_export_features),
// and the note that says why.
bool pdf_flatten_offer(const App& app, const std::vector<std::uint8_t>& features);
std::vector<std::string> pdf_blending_notes();
// The panel's answer: the export starts on its worker (the format's extension is added when
// the name has none of its extensions; an existing file of that name is replaced only when
// the user says so).
void export_image_to(App& app, ImageExportKind kind, std::filesystem::path chosen);
// The export to this very file, whether or not it exists.
void start_image_export(App& app, ImageExportKind kind, std::filesystem::path destination);
// File > Export As > OpenRaster, PSD or SVG: the save panel, then the layers rendered one per
// frame with the progress in the status bar, and the file written on a worker. An SVG
// carries each layer as an image (or a rectangle of one colour) at its place.
enum class LayeredExportKind : std::uint8_t { OpenRaster, Psd, Svg };
// The command says first what the format cannot carry, when anything (ConfirmExport then
// opens the panel); otherwise the panel opens at once. An SVG of a document without artwork
// is refused.
// The export notes in the user's language, line by line where the table has both halves.
std::vector<std::string> translated_export_notes(std::vector<std::string> lines);
// Whether an SVG of the document as it is now offers Flatten: `features` (the export notes'
// codes) name translucent blending and some part's look depends on where it is blended.
bool svg_flatten_offer(const App& app, const std::vector<std::uint8_t>& features);
void export_layered_command(App& app, LayeredExportKind kind);
void open_layered_export_panel(App& app, LayeredExportKind kind);
void export_layered_to(App& app, LayeredExportKind kind, std::filesystem::path chosen);
void start_layered_export(App& app, LayeredExportKind kind, std::filesystem::path destination);

// Collects a finished export: the toast on success, a notice on failure. True when one ended.
bool poll_image_export(App& app);
// Waits for a running export (at shutdown).
void finish_image_export(App& app);

// What the Export As chooser shows about the live document: its size, whether it holds
// vector artwork, the watermark switch and the summary of the flattened formats.
ExportOptionsFacts export_chooser_facts(const App& app);
// The crop and downscale of a flattened export of a width x height canvas with the options.
std::optional<CropRect> export_crop_of(const ExportOptionsFields& options, std::uint32_t width, std::uint32_t height);
ExportResize export_resize_of(const ExportOptionsFields& options);
// The watermark's Settings…: the image panel; the chosen image becomes the watermark.
void choose_watermark_image_command(App& app);
void set_watermark_image(App& app, const std::filesystem::path& path);

// The stem the panel proposes: the document file's name up to its last dot ("artwork" for
// an untitled document or an empty stem).
std::string export_stem(const std::filesystem::path* document_path);

// File > Import > Image: the open panel, then the image as a new layer above the active one,
// one undo step.
void import_image_layer_command(App& app);
void import_image_layer_from(App& app, const std::filesystem::path& path);

// What a PDF export tells the user after the file is in place: why the whole page went out
// as one picture, and which layers the page holds as pictures rather than as artwork.
// None when every layer went out as artwork and the page kept its structure.
std::optional<std::string> pdf_export_note(const std::vector<std::string>& image_layers,
                                           const std::optional<std::string>& flat_reason);
// The note of a built page: its pictured layers, or the flat page's reason and layers.
std::optional<std::string> pdf_export_note(const PdfPageContent& content);
// The open document's PDF page content as the PDF export builds it (objects pictured at
// print resolution, text as real text); reads tiles, so it runs where they live. A page
// printed `page_scale` times the document's size (an export set's) is pictured for that size.
std::expected<PdfPageContent, std::string> document_pdf_content(App& app, bool flatten = false, float page_scale = 1.0f);

// A flattened PDF page of the document as it is now, its parts drawn one a step (the window
// drawing between them, `flat` telling how far) from its own copy of the layers, then built
// from them: the page document_pdf_content(app, true, page_scale) builds in one go. None when
// the page flattens nothing.
struct PdfFlattenSteps {
  DocumentLayers layers;
  std::uint32_t width = 0, height = 0;
  bool panels_burned = false;
  float picture_scale = 1.0f;
  PdfTextGlyphs glyphs;
  SvgFlatSteps flat;
  // Once `flat` is done; takes its pictures.
  std::expected<PdfPageContent, std::string> content(const std::shared_ptr<TileStore>& store);
};
std::expected<std::shared_ptr<PdfFlattenSteps>, std::string> stepped_pdf_flatten(App& app, float page_scale = 1.0f);

}  // namespace quoril
