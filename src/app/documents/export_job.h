// Exporting the live document as one image (File > Export As > PNG with Ctrl+E, JPEG) and
// importing an image file as a new layer (File > Import).
//
// An export asks where through the save panel (the panel confirms replacing the file it named),
// then takes the document as it is on the main thread: its layers with tiles of their own that
// share the packed pixels (GPU-newer tiles read back first), no pixels copied. A worker of its
// own composites, renders the layers, encodes, writes and reads the file back from that
// snapshot, so the window keeps drawing and painting while it runs and an edit made meanwhile
// stays in the document and out of the file. The status bar and a small window say how far it
// is, with Cancel until the file is being put in place (a cancelled export writes nothing); the
// end shows the "Export complete" toast or a notice with the reason. One export runs at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "document/layers.h"
#include "io/raster/export_encoders.h"
#include "io/raster/export_notes.h"
#include "io/raster/pdf_document.h"
#include "ui/dialogs/export_options.h"

namespace quoril {

struct App;

enum class ImageExportKind : std::uint8_t { Png, Jpeg, Pdf, CmykTiff };

// Why an export on its worker wrote nothing: the notice's title and body; a cancelled one
// says so in the status bar instead.
struct ExportFailure {
  std::string title;
  std::string body;
  bool cancelled = false;
};

// What an export's worker says of how far it is, and the Cancel between the window and it.
// Any thread.
class ExportProgress {
 public:
  void say(std::string detail);
  std::string detail() const;
  std::stop_token stop_token() const { return stop_.get_token(); }
  bool stopped() const { return stop_.stop_requested(); }
  // The worker is about to put the file in place: false when Cancel came first (nothing is
  // written then). From here on the export runs to its end, so a staged write is never cut.
  bool begin_writing();
  // Cancel: true when the export stops before its file is written, false once it is writing.
  bool cancel();
  bool writing() const;

 private:
  mutable std::mutex mutex_;
  std::string detail_;
  bool writing_ = false;
  std::stop_source stop_;
};

// A finished export: the file, and what the format's own writer has to say beside the notes
// (a PDF's pictured layers); `blending_flattened`: a PDF drew the parts a reader would blend
// differently as pictures, so its blending note is moot.
struct ExportDone {
  ExportWritten written;
  std::optional<std::string> note;
  bool blending_flattened = false;
};

// The export on its worker; its result once the file is in place (or why not).
struct RunningExport {
  std::filesystem::path destination;
  // A flat image's format, whose notes follow the written file; none for layered files,
  // whose notes came before their panel.
  std::optional<ExportTarget> flat_target;
  std::shared_ptr<ExportProgress> progress = std::make_shared<ExportProgress>();
  std::future<std::expected<ExportDone, ExportFailure>> result;
};

// The command: settles the open edits and shows the format's save panel.
void export_image_command(App& app, ImageExportKind kind);
// File > Export As > PDF from the window: where translucent vector paint would read
// differently in readers, the note offers Flatten (ConfirmExport and FlattenExport then go on
// to the panel), else straight to the panel.
void export_pdf_command(App& app);
// Whether a PDF of the document would offer Flatten (`features`: collect_export_features),
// and the note that says why.
bool pdf_flatten_offer(const DocumentsPart& app, const std::vector<std::uint8_t>& features);
std::vector<std::string> pdf_blending_notes();
// The panel's answer: the export starts on its worker (the format's extension is added when
// the name has none of its extensions; an existing file of that name is replaced only when
// the user says so).
void export_image_to(App& app, ImageExportKind kind, std::filesystem::path chosen);
// The export to this very file, whether or not it exists.
void start_image_export(App& app, ImageExportKind kind, std::filesystem::path destination);
// An export that waits for colour layers being solved starts once none is and no save or
// other export runs (true then; false while it still waits or none waits). An export for a
// tab no longer live is dropped.
bool start_export_after_colour_solves(App& app);
// Runs an export's start now, or, while the live document's colour layers are being solved,
// once they have landed or been cancelled (as above; a second export asked for meanwhile is
// refused with a notice).
void start_export_once_colours_solved(App& app, std::function<void(App&)> start);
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
bool svg_flatten_offer(const DocumentsPart& app, const std::vector<std::uint8_t>& features);
void export_layered_command(DocumentsPart& app, LayeredExportKind kind);
void open_layered_export_panel(DocumentsPart& app, LayeredExportKind kind);
void export_layered_to(App& app, LayeredExportKind kind, std::filesystem::path chosen);
void start_layered_export(App& app, LayeredExportKind kind, std::filesystem::path destination);

// Collects a finished export: the toast on success, a notice on failure, the status line on a
// cancel; meanwhile the status line follows the worker's progress. True when one ended.
bool poll_image_export(DocumentsPart& app);
// The progress window's Cancel: the worker stops at its next step and writes nothing; false
// (and the export goes on) when there is none or its file is already being put in place.
bool cancel_image_export(DocumentsPart& app);
// The running export's progress line and whether Cancel still applies; none without one.
struct ImageExportLine {
  std::string text;
  bool cancellable = false;
};
std::optional<ImageExportLine> image_export_line(const DocumentsPart& app);
// Waits for a running export (at shutdown).
void finish_image_export(DocumentsPart& app);

// What the Export As chooser shows about the live document: its size, whether it holds
// vector artwork, the watermark switch and the summary of the flattened formats.
ExportOptionsFacts export_chooser_facts(const DocumentsPart& app);
// The crop and downscale of a flattened export of a width x height canvas with the options.
std::optional<CropRect> export_crop_of(const ExportOptionsFields& options, std::uint32_t width, std::uint32_t height);
ExportResize export_resize_of(const ExportOptionsFields& options);
// The watermark's Settings…: the image panel; the chosen image becomes the watermark.
void choose_watermark_image_command(DocumentsPart& app);
void set_watermark_image(AppCore& app, const std::filesystem::path& path);

// The stem the panel proposes: the document file's name up to its last dot ("artwork" for
// an untitled document or an empty stem).
std::string export_stem(const std::filesystem::path* document_path);

// File > Import > Image: the open panel, then the image as a new layer above the active one,
// one undo step.
void import_image_layer_command(DocumentsPart& app);
void import_image_layer_from(DocumentsPart& app, const std::filesystem::path& path);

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

}  // namespace quoril
