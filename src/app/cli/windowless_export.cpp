#include "app/frame/file_panel_answers.h"
#include "app/cli/windowless_export.h"

#include <fmt/format.h>

#include <chrono>
#include <expected>
#include <memory>
#include <system_error>
#include <thread>

#include "app/animation/animation_export_host.h"
#include "app/app.h"
#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/animation_import.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/export_job.h"
#include "app/documents/file_panels.h"
#include "app/effects/effects_mode.h"
#include "app/effects/linked_layers_host.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/text_tool_host.h"
#include "book/book_state.h"
#include "color/icc/press_profile.h"
#include "document/layers.h"
#include "files/same_file.h"
#include "io/raster/export_notes.h"
#include "platform/file_dialog.h"
#include "tiles/tile_store.h"
#include "ui/book/book_export_dialog.h"
#include "vector/tree_walk.h"
#include "app/workspace_state.h"

namespace quoril {

namespace fs = std::filesystem;

std::optional<ExportOutput> export_output_of(const fs::path& out, bool to_folder) {
  if (to_folder) return ExportOutput::PngFrames;
  const std::string key = extension_key(out);
  if (key == "quoril") return ExportOutput::Native;
  if (key == "png") return ExportOutput::Png;
  if (key == "jpg" || key == "jpeg") return ExportOutput::Jpeg;
  if (key == "pdf") return ExportOutput::Pdf;
  if (key == "tif" || key == "tiff") return ExportOutput::CmykTiff;
  if (key == "psd") return ExportOutput::Psd;
  if (key == "ora") return ExportOutput::OpenRaster;
  if (key == "svg") return ExportOutput::Svg;
  if (key == "gif") return ExportOutput::Gif;
  if (key == "apng") return ExportOutput::Apng;
  if (key == "mp4") return ExportOutput::Mp4;
  return std::nullopt;
}

namespace {

using namespace std::chrono_literals;

// The save panel as the user would answer it: with the output's path, at once.
struct AnsweringPanel : FileDialog {
  fs::path chosen;
  explicit AnsweringPanel(fs::path path) : chosen(std::move(path)) {}
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

bool is_animation(ExportOutput kind) {
  return kind == ExportOutput::Gif || kind == ExportOutput::Apng || kind == ExportOutput::Mp4 ||
         kind == ExportOutput::PngFrames;
}

// An App without a window, whose notices are kept as they are raised (each one replaces the
// last in the App's own slot, and asks for a redraw as it does).
class Windowless {
 public:
  explicit Windowless(const AppSettings& settings) {
    app.store = make_tile_store(nullptr, kMinCachePages);
    app.settings = settings;
    app.home.pictures_collected = false;  // no frame stores a Home picture here
    app.request_redraw = [this] { keep_notice(); };
    app.show_file_dialog = [this](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
      return std::make_unique<AnsweringPanel>(chosen);
    };
  }

  App app;
  fs::path chosen;  // what the next save panel answers
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
  std::function<void(const std::string&)> progress;

  // What the status bar would show now, when it changed.
  void tell_progress(std::optional<std::string> line = std::nullopt) {
    if (!progress) return;
    if (!line && app.status) line = app.status->detail.empty() ? app.status->title : app.status->title + " " + app.status->detail;
    if (!line || *line == last_progress_) return;
    last_progress_ = *line;
    progress(*line);
  }

  void keep_notice() {
    if (!app.notice || (last_ && *last_ == *app.notice)) return;
    last_ = *app.notice;
    notes.push_back(app.notice->body.empty() ? app.notice->title : fmt::format("{}: {}", app.notice->title, app.notice->body));
  }
  void note(std::string text) { notes.push_back(std::move(text)); }

  // The installed fonts, as the window holds them once its start-up scan has arrived: the
  // texts of an imported file are matched to them, and a PSD's editable text is described
  // with them. The scan's result replaces the empty registry the App starts with.
  void wait_for_fonts() {
    const FontRegistry* before = &text_font_registry(app);
    for (int i = 0; i < 6000 && !text_fonts_known(app) && &text_font_registry(app) == before; ++i)
      std::this_thread::sleep_for(5ms);
  }

  // The save panel the command just showed, answered with `chosen`.
  void answer_panel() { poll_file_panel(app); }

  // The running flat or layered export to its end on its worker: woken by its result, so a
  // small file's conversion ends as soon as it is written, not at the next millisecond.
  void finish_image_export() {
    while (app.running_export) {
      if (poll_image_export(app)) break;
      tell_progress();
      if (app.running_export && app.running_export->result.valid())
        app.running_export->result.wait_for(1ms);
      else
        std::this_thread::sleep_for(1ms);
    }
    keep_notice();
  }
  void finish_animation_export() {
    while (animation_export_running(app)) {
      if (!pump_animation_export(app)) std::this_thread::sleep_for(1ms);
      tell_progress(animation_export_progress(app));
    }
    keep_notice();
  }
  void finish_book_export() {
    while (book_export_running(app)) {
      drive_book_export(app);
      tell_progress();
      std::this_thread::sleep_for(1ms);
    }
    keep_notice();
  }
  void finish_save() {
    resolve_app_linked_layers(app);  // the save reads colour layers as solved: no frame lands them here
    start_pending_save_or_export(app);
    while (app.running_save) {
      report_save_outcome(app);
      if (app.running_save) std::this_thread::sleep_for(1ms);
    }
    keep_notice();
  }

 private:
  std::optional<Notice> last_;
  std::string last_progress_;
};

// Whether the document holds text the export lays out with the installed fonts: a text layer
// or a text object, in a layer or a symbol.
bool holds_text(const DocumentLayers& layers) {
  bool found = false;
  const auto visit = [&](const VectorNode& node, std::span<const std::size_t>) {
    if (const VectorObject* o = node.object(); o && o->live && std::holds_alternative<LiveText>(*o->live)) found = true;
    return !found;
  };
  for (const Layer& layer : layers.layers) {
    if (layer.text) return true;
    if (layer.graphic) walk_vector_tree(layer.graphic->nodes, visit);
  }
  for (const auto& symbol : layers.symbols)
    if (symbol) walk_vector_tree(symbol->roots, visit);
  return found;
}

std::string still_summary(const LoadedDocument& doc) {
  std::size_t objects = 0;
  for (const Layer& layer : doc.layers_state.layers)
    if (layer.graphic) objects += collect_leaf_objects(layer.graphic->nodes).size();
  const std::size_t layers = doc.layers_state.layers.size();
  return fmt::format("{} layer{}, {} vector object{}", layers, layers == 1 ? "" : "s", objects, objects == 1 ? "" : "s");
}

// Opens the input as the window does: a folder as an image sequence, a GIF as animation frames
// when an animation is asked for, anything else as a file named on the command line.
void open_input(Windowless& w, const fs::path& input, ExportOutput kind) {
  std::error_code error;
  if (fs::is_directory(input, error)) return import_image_sequence_from(w.app, input);
  if (extension_key(input) == "gif" && is_animation(kind)) return import_gif_from(w.app, input);
  open_path(w.app, input, OpenedBy::Command);
}

// An image opens over a white Paper layer to paint on, as File > Open shows it. Converted to a
// PNG, the picture is the file's own: the Paper is left out, so what the file held transparent
// stays transparent instead of coming out opaque on white. Formats without transparency keep it.
void leave_out_image_paper(Windowless& w, const WindowlessExport& request) {
  if (request.kind != ExportOutput::Png || !w.app.live) return;
  const std::string key = extension_key(request.input);
  std::error_code error;
  const bool document_key = key == "quoril" || key == "morvinel" || key == "quorilbook" || key == "psd" ||
                            key == "psb" || key == "ora" || key == "svg" || key == "svgz";
  if (document_key || fs::is_directory(request.input, error)) return;
  DocumentLayers& layers = w.app.live->content.layers_state;
  if (layers.layers.size() != 2 || layers.layers[0].name != "Paper" || !layers.layers[0].visible) return;
  layers.layers[0].visible = false;
  note_structure_changed(layers);
}

bool export_book(Windowless& w, const WindowlessExport& request) {
  if (request.kind != ExportOutput::Png && request.kind != ExportOutput::Pdf) {
    w.note("A Book exports its pages as PNG files (.png) or as one PDF (.pdf).");
    return false;
  }
  run_app_action(w.app, make_action<ActionTag::ExportBookPages>());
  const BookExportChoice* offered = book_export_options(w.app);
  if (!offered) return false;
  BookExportChoice choice = *offered;
  choice.pdf = request.kind == ExportOutput::Pdf;
  run_app_action(w.app, make_action<ActionTag::StartBookExport>(RecordPayload::of(choice)));
  w.answer_panel();
  w.finish_book_export();
  return export_toast_shown(w.app);
}

bool export_animation(Windowless& w, const WindowlessExport& request, std::string& summary) {
  const LoadedDocument& doc = w.app.live->content;
  if (doc.timeline.frame_count < 2) {
    w.note(request.kind == ExportOutput::PngFrames
               ? fmt::format("{} has a single frame, not an animation: add --format png to write it into the folder "
                             "as a picture.",
                             request.input.string())
               : fmt::format("{} has a single frame, not an animation: name a still format (.png, .psd, ...) instead.",
                             request.input.string()));
    return false;
  }
  set_windowless_mode(w.app, DocumentMode::Animation);
  if (auto refusal = live_animation_refusal(w.app)) {
    w.note(fmt::format("{}: {}", refusal->first, refusal->second));
    return false;
  }
  const AnimationExportFormat format = request.kind == ExportOutput::Gif    ? AnimationExportFormat::Gif
                                       : request.kind == ExportOutput::Mp4  ? AnimationExportFormat::Mp4
                                       : request.kind == ExportOutput::Apng ? AnimationExportFormat::Apng
                                                                            : AnimationExportFormat::PngSequence;
  fs::path destination = request.output;
  bool made_folder = false;
  if (format == AnimationExportFormat::PngSequence) {
    std::error_code error;
    made_folder = fs::create_directories(destination, error);
    destination /= std::string(animation_format_info(format).default_name);
  }
  summary = fmt::format("{} frames, {}x{}", doc.timeline.frame_count, doc.width, doc.height);
  // The output was named on the command line: it is the answer the Replace window would
  // have had, so the export starts as it does after that answer.
  start_animation_export(w.app, format, destination);
  w.finish_animation_export();
  const bool written = export_toast_shown(w.app);
  std::error_code error;
  if (!written && made_folder) fs::remove(request.output, error);  // only while still empty
  return written;
}

// The note the window asks with before an SVG or PDF whose look depends on translucent
// blending: the command line cannot ask, so without an answer it keeps the vectors and says so.
void warn_unanswered_blending(Windowless& w, const WindowlessExport& request, std::vector<std::string> lines) {
  if (request.flatten) return;
  lines.push_back("Give --flatten to draw these parts as pictures of what the canvas shows, or --keep-vectors to keep "
                  "them as vectors without this note.");
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  w.warnings.push_back(std::move(text));
}

// An answer given on the command line (--flatten or --keep-vectors) leaves the blending note
// out of the finished export's notice too; a notice that listed nothing else goes with it.
void drop_answered_blending_note(Windowless& w, const std::vector<std::string>& note) {
  w.keep_notice();
  w.app.notice.reset();  // kept above: what is printed is the notes
  for (auto it = w.notes.begin(); it != w.notes.end();) {
    std::string& text = *it;
    bool dropped = false;
    for (const std::string& line : note)
      if (const auto at = text.find(line); at != std::string::npos) {
        std::size_t from = at, to = at + line.size();
        while (from > 0 && text[from - 1] == ' ') --from;
        while (to < text.size() && text[to] == '\n') ++to;
        text.erase(from, to - from);
        dropped = true;
      }
    while (dropped && !text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Its opening line alone is left when the note was all it listed.
    if (dropped && text.find('\n') == std::string::npos) it = w.notes.erase(it);
    else ++it;
  }
}

bool export_still(Windowless& w, const WindowlessExport& request) {
  const auto features = [&] { return collect_export_features(w.app.live->content, app_workspace_code(w.app) == 2); };
  switch (request.kind) {
    case ExportOutput::Native:
      save_document_as(w.app);
      w.answer_panel();
      w.finish_save();
      return w.app.live && w.app.live->path && paths_refer_to_same_file(*w.app.live->path, request.output) &&
             !document_unsaved(*w.app.live);
    case ExportOutput::Png:
    case ExportOutput::Jpeg:
    case ExportOutput::Pdf:
    case ExportOutput::CmykTiff: {
      const ImageExportKind kind = request.kind == ExportOutput::Jpeg  ? ImageExportKind::Jpeg
                                   : request.kind == ExportOutput::Pdf ? ImageExportKind::Pdf
                                   : request.kind == ExportOutput::CmykTiff ? ImageExportKind::CmykTiff
                                                                            : ImageExportKind::Png;
      const bool blending = kind == ImageExportKind::Pdf && pdf_flatten_offer(w.app, features());
      if (blending) warn_unanswered_blending(w, request, pdf_blending_notes());
      export_image_command(w.app, kind);
      // As the note's Flatten answers it, for this export only.
      if (blending) w.app.pdf_flatten = request.flatten.value_or(false);
      w.answer_panel();
      w.finish_image_export();
      if (blending && request.flatten) drop_answered_blending_note(w, pdf_blending_notes());
      return export_toast_shown(w.app);
    }
    case ExportOutput::Psd:
    case ExportOutput::OpenRaster:
    case ExportOutput::Svg: {
      const LayeredExportKind kind = request.kind == ExportOutput::Psd   ? LayeredExportKind::Psd
                                     : request.kind == ExportOutput::Svg ? LayeredExportKind::Svg
                                                                         : LayeredExportKind::OpenRaster;
      const ExportTarget target = request.kind == ExportOutput::Psd   ? ExportTarget::Psd
                                  : request.kind == ExportOutput::Svg ? ExportTarget::Svg
                                                                      : ExportTarget::OpenRaster;
      // The window lists what the format cannot carry and asks to go on: the list is printed
      // and the answer is Continue.
      // An answer to the blending question given on the command line (--flatten or
      // --keep-vectors) leaves its note out of the list.
      std::vector<std::uint8_t> listed = features();
      const bool blending = kind == LayeredExportKind::Svg && svg_flatten_offer(w.app, features());
      if (request.flatten) std::erase(listed, kTranslucentBlendingFeature);
      // Flattening draws the adjustment layers and the modes SVG has no name for (Photoshop's
      // Soft Light among them) as pictures: their effect is in the file.
      if (blending && request.flatten.value_or(false)) {
        std::erase(listed, kAdjustmentLayerFeature);
        std::erase(listed, kUnnamedBlendModeFeature);
        std::erase(listed, kPhotoshopSoftLightFeature);
      }
      for (std::string& line : translated_export_notes(export_notes(target, listed))) w.note(std::move(line));
      // The blending note says why when it is the reason; adjustment layers and unnamed modes
      // were listed above.
      const std::vector<std::uint8_t> present = features();
      const bool translucent = std::find(present.begin(), present.end(), kTranslucentBlendingFeature) != present.end();
      if (blending)
        warn_unanswered_blending(w, request,
                                 translucent ? translated_export_notes(export_notes(ExportTarget::Svg, {kTranslucentBlendingFeature}))
                                             : std::vector<std::string>{});
      export_layered_command(w.app, kind);
      if (blending && request.flatten.value_or(false))
        run_app_action(w.app, make_action<ActionTag::FlattenExport>());
      else
        run_app_action(w.app, make_action<ActionTag::ConfirmExport>());
      w.answer_panel();
      w.finish_image_export();
      return export_toast_shown(w.app);
    }
    default: return false;
  }
}

}  // namespace

WindowlessExportResult run_windowless_export(const AppSettings& settings, const WindowlessExport& request) {
  Windowless w(settings);
  w.chosen = request.output;
  w.progress = request.progress;
  WindowlessExportResult result;
  const auto done = [&](bool written) {
    w.keep_notice();
    result.written = written;
    result.notes = std::move(w.notes);
    result.warnings = std::move(w.warnings);
    return std::move(result);
  };
  if (request.press_profile) {
    // A profile named here is the one used: not one the preferences fall back on.
    if (auto opened = open_press_profile_file(*request.press_profile); !opened) {
      w.note(fmt::format("The press profile {} cannot be used: {}", request.press_profile->string(), opened.error()));
      return done(false);
    }
    w.app.settings.soft_proof_profile = fs::absolute(*request.press_profile).string();
  }
  // The window takes a brush file into its brush library: that is no document to convert,
  // and the library on disk is not the command line's to change.
  if (const std::string key = extension_key(request.input); key == "abr" || key == "qbrush") {
    w.note(fmt::format("{} is a brush file: open it in the window to add its brushes; it is not a document to convert.",
                       request.input.string()));
    return done(false);
  }
  // The texts of a Photoshop or OpenRaster file are matched to the installed fonts as it opens.
  if (const std::string key = extension_key(request.input); key == "psd" || key == "psb" || key == "ora")
    w.wait_for_fonts();
  open_input(w, request.input, request.kind);
  if (!w.app.live && !w.app.book_open) {
    if (w.notes.empty()) w.note(fmt::format("{} could not be opened.", request.input.string()));
    return done(false);
  }
  if (w.app.book_open) {
    const BookState* book = open_book(w.app);
    if (book)
      result.summary = book->pages.size() == 1 ? std::string("a Book of 1 page")
                                               : fmt::format("a Book of {} pages", book->pages.size());
    return done(export_book(w, request));
  }
  if (is_animation(request.kind)) return done(export_animation(w, request, result.summary));
  // A PDF carries its text objects as words in the installed fonts and a PSD describes its text
  // layers and objects with them: the window has them once its start-up scan arrived, so the
  // export waits for them too, or it would write outlines where the window writes words, and a
  // text layer's pixels alone where the window writes its editable text. A document without
  // text does not wait.
  if ((request.kind == ExportOutput::Pdf || request.kind == ExportOutput::Psd) &&
      holds_text(w.app.live->content.layers_state))
    w.wait_for_fonts();
  result.summary = still_summary(w.app.live->content);
  leave_out_image_paper(w, request);
  return done(export_still(w, request));
}

}  // namespace quoril
