#include "app/documents/layered_open.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <system_error>

#include "app/app.h"
#include "app/app_gpu.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/documents/picture_opening.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "canvas/cpu/sharp_view.h"
#include "records/doc_restore_records.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/layered_import.h"
#include "io/raster/openraster_import.h"
#include "io/raster/psd_import.h"
#include "document_commands/layer_commands.h"
#include "io/raster/svg_import.h"
#include "settings/settings.h"
#include "text/imported_text_fonts.h"
#include "text/text_block.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// The imported texts as the text records of the layers made from them (layer i has id i + 1),
// their fonts matched to the installed families; the families used, in layer order.
std::vector<std::string> keep_imported_texts(App& app, LoadedDocument& content,
                                             std::vector<std::optional<ImportedText>>& texts) {
  std::vector<std::string> families;
  if (std::ranges::none_of(texts, [](const auto& t) { return t.has_value(); })) return families;
  FontRegistry& registry = app.documents_asks.text_font_registry(app);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i]) continue;
    const std::uint64_t id = i + 1;
    auto layer = std::ranges::find(content.layers_state.layers, id, &Layer::id);
    if (layer == content.layers_state.layers.end()) continue;
    TextLayerData data = std::move(texts[i]->record);
    const ImportedTextFont font =
        match_imported_text_font(&registry, data.font_family, data.size, texts[i]->leading, data.bold, data.italic);
    data.font_family = font.family;
    data.bold = font.bold;
    data.italic = font.italic;
    data.size = font.size;
    data.line_spacing = font.line_spacing;
    layer->text = std::make_shared<const TextLayerRecord>(
        TextLayerRecord{std::move(data), {}, static_cast<std::uint8_t>(TextEngine::Shaped)});
    families.push_back(font.family);
  }
  return families;
}

// The "Imported with changes" body in the user's language: the readers write their notes in
// English, so each note is matched to its stored form here; a note no form knows shows as it came.
std::string imported_with_changes_text(std::string_view name, std::string_view source_name,
                                       const std::vector<std::string>& notes) {
  std::string joined;
  for (const std::string& note : notes) {
    if (!joined.empty()) joined += "\n\n";
    joined += tr_error_text(note, "import_note.");
  }
  return tr_args("import.with_changes.body",
                 {{"name", name}, {"source", tr_error_text(source_name, "import_note.")}, {"notes", joined}});
}

}  // namespace

namespace {

// A layered file read and built on a worker: the document with its layers' tiles, the texts
// still to be matched to the installed fonts (which the main thread holds), and the notes.
struct BuiltLayered {
  std::expected<LoadedDocument, std::string> built;
  // The failure was the file's: a layer whose pixels were decoded as it was built could not be.
  bool unreadable = false;
  std::vector<std::optional<ImportedText>> texts;
  std::vector<std::string> notes;
  bool notes_keep_stored_picture = false;
};

// Any thread: the layers made into tiles in the store; their pixels are released as it goes.
BuiltLayered build_layered(const std::shared_ptr<TileStore>& store, LayeredImport&& import, const fs::path& path) {
  BuiltLayered out;
  out.notes = std::move(import.notes);
  out.notes_keep_stored_picture = import.notes_keep_stored_picture;
  out.texts.reserve(import.layers.size());
  for (ImportedLayer& layer : import.layers) {
    out.texts.push_back(std::exchange(layer.text, std::nullopt));
    if (layer.later_pixels)
      layer.later_pixels = [decode = std::move(layer.later_pixels), &out](std::vector<std::uint8_t>& plane) {
        auto decoded = decode(plane);
        if (!decoded) out.unreadable = true;
        return decoded;
      };
    if (layer.later_done)
      layer.later_done = [done = std::move(layer.later_done), &out]() {
        auto finished = done();
        if (!finished) out.unreadable = true;
        return finished;
      };
  }
  out.built = build_layered_document(store, std::move(import), save_display_name(path));
  return out;
}

// Main thread: the built document in a new tab, its texts in the installed fonts, one notice
// of what changed on the way.
void land_layered(App& app, BuiltLayered read, const fs::path& path, std::string_view format_name,
                  std::string_view source_name, const OpeningPicture* picture = nullptr) {
  const std::string name = save_display_name(path);
  // A file read with changes may open as another picture than the one its writer stored; a
  // profile that converted both alike leaves them one picture.
  const bool as_stored = read.notes.empty() || read.notes_keep_stored_picture;
  std::vector<std::string> notes = std::move(read.notes);
  auto& built = read.built;
  if (!built) return show_notice(app, tr_args("import.failed.title", {{"format", format_name}}), tr_error_text(built.error()));
  const std::vector<std::string> families = keep_imported_texts(app, *built, read.texts);
  if (auto note = imported_missing_fonts_note(families, app.documents_asks.installed_font_families(app), source_name)) {
    notes.push_back(std::move(*note));
    app.documents_asks.mark_fonts_reported(app, families);
  }
  // Animation keys move one layer at a time, so a layer with live effects would come apart
  // from the layers drawn from them: such a file opens in Illustration.
  const bool animation_cannot_keep =
      std::ranges::any_of(built->layers_state.layers, [](const Layer& l) { return l.live_effects != nullptr; });
  auto doc = std::make_unique<OpenDocument>();
  doc->content = std::move(*built);
  if (!install_document_in_new_tab(app, std::move(doc), &path)) return;
  // The stored picture shown while the layers were read is the canvas's first look: its tiles
  // composite at once and replace it, with no look of the layers to make first.
  if (picture && as_stored) offer_opening_picture_levels(app, *picture);
  const std::string_view kModeTitle = tr("import.animation_effects.title");
  const std::string_view kModeBody = tr("import.animation_effects.text");
  const bool left_animation = animation_cannot_keep && app.documents_asks.leave_animation_mode(app);
  if (left_animation) notes.push_back(tr_args("import.animation_effects.opened_in_illustration", {{"reason", kModeBody}}));
  if (!notes.empty()) show_notice(app, std::string(tr("import.with_changes.title")), imported_with_changes_text(name, source_name, notes));
  else if (left_animation) show_notice(app, std::string(kModeTitle), std::string(kModeBody));
}

// The landing of a file that could not be read: its notice.
FileLanding import_failed(std::string_view format_name, const fs::path& path, std::string reason) {
  return [format = std::string(format_name), name = save_display_name(path), reason = std::move(reason)](App& app) {
    show_notice(app, tr_args("import.failed.title", {{"format", format}}),
                tr_args("import.failed.text", {{"name", name}, {"reason", tr_error_text(reason)}}));
  };
}

// Any thread: a PSD or OpenRaster file read and built, and what lands it.
template <class Reader>
FileLanding read_layered_file(const std::shared_ptr<TileStore>& store, const fs::path& path, Reader reader,
                              std::string_view format_name, std::string_view source_name,
                              std::shared_ptr<const OpeningPicture> picture = nullptr) {
  auto imported = reader(path);
  if (!imported) return import_failed(format_name, path, std::move(imported.error()));
  auto read = std::make_shared<BuiltLayered>(build_layered(store, std::move(*imported), path));
  // A layer that could not be decoded as it was built fails the open as a read would.
  if (!read->built && read->unreadable) return import_failed(format_name, path, std::move(read->built.error()));
  return [read, path, format = std::string(format_name), source = std::string(source_name), picture](App& app) {
    land_layered(app, std::move(*read), path, format, source, picture.get());
  };
}

}  // namespace

void import_openraster_file(App& app, const fs::path& path) {
  if (app.book_open)
    return show_notice(app, std::string(tr("open.book_open.title")), std::string(tr("import.book_open.openraster")));
  open_file_on_worker(app, path, [path](const std::shared_ptr<TileStore>& store) {
    return read_layered_file(store, path, [](const fs::path& p) { return read_openraster_file(p); }, "OpenRaster",
                             "its source program");
  });
}

namespace {

std::string svg_partial_import_body(const std::string& name, const std::vector<std::string>& notes) {
  std::string joined;
  for (const std::string& note : notes) joined += (joined.empty() ? "" : "\n\n") + tr_error_text(note, "import_note.");
  return tr_args("import.svg_partial.text", {{"name", name}, {"notes", joined}});
}

// Where the window fits a canvas, as it stood when the open began: the drawing surface and the
// canvas area the interface laid out (physical pixels).
struct PageFit {
  std::uint32_t surface_width = 0, surface_height = 0;
  std::optional<std::array<float, 4>> area;
};

// The scale the fitted view shows a page of this size at, within (0, 1].
double fitted_page_scale(const PageFit& fit, std::uint32_t width, std::uint32_t height) {
  if (fit.surface_width == 0 || fit.surface_height == 0) return 1.0;
  const MainCanvasLayout fitted = fit_document_canvas(fit.surface_width, fit.surface_height, width, height, fit.area);
  const double shown = double(fitted.placement[2]) * double(fit.surface_width) / double(width);
  return std::isfinite(shown) && shown > 0.0 ? std::min(shown, 1.0) : 1.0;
}

// Any thread: the built document's page drawn once at the size the fitted view shows it (at
// most the reduced size of `picture`, made for the canvas's size), so the window shows the
// whole page fitted while the full-size tiles are drawn: a page drawn larger than the view
// shows it would cost the tiles the time of its pixels and show no more. Only a stack that the
// view's drawing shows exactly gets one (plain graphic layers on the page, as a close view
// draws them); others open in the status line until they land.
bool show_svg_page_at_view_size(OpeningPicture& picture, const LoadedDocument& doc, const PageFit& fit,
                                std::span<const std::shared_ptr<const PreparedVectorArtwork>> artwork) {
  const DocumentLayers& layers = doc.layers_state;
  const auto run = sharp_view_run(layers);
  if (!run || run->shows_below || doc.width == 0 || doc.height == 0) return false;
  begin_opening_picture(picture, doc.width, doc.height);
  SharpViewRequest request;
  {
    std::lock_guard hold(picture.lock);
    const double scale = std::min(1.0 / double(picture.step), fitted_page_scale(fit, doc.width, doc.height));
    const auto edge = [scale](std::uint32_t canvas_edge, std::uint32_t preview_edge) {
      return std::clamp<std::uint32_t>(std::uint32_t(std::ceil(double(canvas_edge) * scale)), 1, preview_edge);
    };
    request.width = edge(doc.width, picture.preview_width);
    request.height = edge(doc.height, picture.preview_height);
    request.scale = PixelScale{scale, 0.0, 0.0};
  }
  // The page as one opaque pixel under the whole picture: its colour is the same bytes in the
  // composite's form.
  const std::uint32_t page = (layers.page_color & 1) != 0 ? layers.page_color : 0xFFFFFF01u;
  request.below = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
      std::uint8_t(page >> 24), std::uint8_t(page >> 16), std::uint8_t(page >> 8), 255});
  request.below_rect = {0, 0, 1, 1};
  for (const std::uint64_t index : run->layers)
    request.layers.push_back({layers.layers[index].graphic, layers.layers[index].opacity,
                              index < artwork.size() ? artwork[index] : nullptr});
  request.mixing = layers.color_mixing;
  request.symbols = layers.symbols;
  // Drawn over an opaque page, the picture's bytes are its straight sRGB colours.
  std::vector<std::uint8_t> pixels = render_sharp_view(request);
  std::lock_guard hold(picture.lock);
  if (pixels.size() != std::size_t(request.width) * request.height * 4 || picture.width != doc.width ||
      picture.height != doc.height)
    return false;
  // The whole preview is this picture, at its own size: the window stretches it over the page.
  picture.preview_width = request.width;
  picture.preview_height = request.height;
  picture.preview = std::move(pixels);
  picture.whole = true;
  ++picture.revision;
  return true;
}

// The longest the tiles wait for a frame to put the page on the screen: they take every core,
// and the window's frames would wait for them to show it.
constexpr auto kPageShowLimit = std::chrono::milliseconds(300);

}  // namespace

void import_svg_file(App& app, const fs::path& path) {
  if (app.book_open)
    return show_notice(app, std::string(tr("open.book_open.title")), std::string(tr("import.book_open.svg")));
  const SvgOutlineStrokes outline = app.settings.svg_outline_uneven_strokes ? SvgOutlineStrokes::Yes : SvgOutlineStrokes::No;
  // With a window the canvas shows the whole page first, then the document once its tiles are
  // drawn; nothing of it can be edited or saved before (picture_opening.h).
  auto picture = app.main_window ? std::make_shared<OpeningPicture>() : nullptr;
  PageFit fit;
  if (app.gpu) {
    fit.surface_width = app.gpu->surface.configuration.width;
    fit.surface_height = app.gpu->surface.configuration.height;
    fit.area = app.canvas_area;
  }
  StoppableFileRead read = [path, outline, picture, fit](const std::shared_ptr<TileStore>& store,
                                                    const std::atomic<bool>& dropped) -> FileLanding {
    SvgBuiltWatch shown;
    if (picture)
      shown = [&](const LoadedDocument& doc, std::span<const std::shared_ptr<const PreparedVectorArtwork>> artwork) {
        if (show_svg_page_at_view_size(*picture, doc, fit, artwork))
          wait_until_opening_presented(*picture, dropped, kPageShowLimit);
        // Tests and benches hold the open here to look at the page before its tiles.
        opening_picture_watch(picture, &dropped).after_strip();
        // A cancelled open draws no tiles; its landing never runs.
        return !dropped.load(std::memory_order_relaxed);
      };
    auto opened = open_svg_document(store, path, outline, shown);
    if (!opened) return import_failed("SVG", path, std::move(opened.error()));
    auto content = std::make_shared<LoadedDocument>(std::move(opened->content));
    return [content, notes = std::move(opened->notes), name = save_display_name(path), path](App& app) {
      auto doc = std::make_unique<OpenDocument>();
      doc->content = std::move(*content);
      if (!install_document_in_new_tab(app, std::move(doc), &path)) return;
      if (!notes.empty()) show_notice(app, std::string(tr("import.with_changes.title")), svg_partial_import_body(name, notes));
    };
  };
  open_file_on_worker(app, path, std::move(read), OpeningLanding::Document, picture);
}

void import_svg_layers_command(DocumentsPart& app) {
  if (!app.live) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr("import.svg_layers.panel_title"));
  request.filters = {{std::string(tr("open.filter.svg")), {"svg", "svgz"}}};
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::ImportSvgLayers, current_tab_id(app), request);
}

void import_svg_layers_from(DocumentsPart& app, const fs::path& path) {
  if (!app.live || !app.store) return;
  const SvgOutlineStrokes outline = app.settings.svg_outline_uneven_strokes ? SvgOutlineStrokes::Yes : SvgOutlineStrokes::No;
  auto scene = read_svg_file_on_worker(path, outline);
  const std::string name = save_display_name(path);
  if (!scene)
    return show_notice(app, tr_args("import.failed.title", {{"format", "SVG"}}),
                       tr_args("import.failed.text", {{"name", name}, {"reason", tr_error_text(scene.error())}}));
  std::expected<std::vector<std::string>, std::string> added = std::vector<std::string>{};
  run_layer_command(app, [&](LayerCommandContext& ctx) {
    added = add_svg_scene_to_document(ctx.doc, ctx.history, ctx.tiles, ctx.width, ctx.height, std::move(*scene));
  });
  if (!added) return show_notice(app, tr_args("import.failed.title", {{"format", "SVG"}}),
                                   tr_args("import.failed.text", {{"name", name}, {"reason", tr_error_text(added.error())}}));
  if (!added->empty()) show_notice(app, std::string(tr("import.with_changes.title")), svg_partial_import_body(name, *added));
}

void import_psd_file(App& app, const fs::path& path) {
  if (app.book_open)
    return show_notice(app, std::string(tr("open.book_open.title")), std::string(tr("import.book_open.psd")));
  const auto read = [path](const std::shared_ptr<TileStore>& store, std::shared_ptr<const OpeningPicture> picture) {
    return read_layered_file(store, path, [](const fs::path& p) { return read_psd_file(p, PsdPixels::Later); }, "PSD",
                             "Photoshop", std::move(picture));
  };
  if (!app.main_window)
    return open_file_on_worker(app, path, [read](const std::shared_ptr<TileStore>& store) { return read(store, nullptr); });
  // With a window the canvas first shows the picture the file's writer stored after its
  // layers, from the end of the file, while the layers are read and built: seconds for a
  // large many-layered file. A file without one opens in the status line as before.
  auto picture = std::make_shared<OpeningPicture>();
  StoppableFileRead shown = [path, picture](const std::shared_ptr<TileStore>& store,
                                            const std::atomic<bool>& dropped) -> FileLanding {
    // The layer records are read, and the file's layer bytes brought in, beside the stored
    // picture's decode, which keeps one core: the layers are built as soon as it shows. Any
    // way out of here waits for that read.
    std::future<std::expected<LayeredImport, std::string>> records;
    try {
      records = std::async(std::launch::async, [path] { return read_psd_file(path, PsdPixels::Later); });
    } catch (const std::system_error&) {
      // No thread to spare: the records are read after the picture, as they would be anyway.
    }
    const auto layers = [&records](const fs::path& p) {
      return records.valid() ? records.get() : read_psd_file(p, PsdPixels::Later);
    };
    if (auto look = read_psd_merged_look(path)) {
      begin_opening_picture(*picture, look->width, look->height);
      take_opening_picture_look(*picture, look->width, look->height, look->rgba);
      // Opaque, it is the canvas's own picture at every level whatever the paper or the mixing.
      bool opaque = true;
      for (std::size_t i = 3; i < look->rgba.size() && opaque; i += 4) opaque = look->rgba[i] == 255;
      if (opaque) {
        std::lock_guard hold(picture->lock);
        picture->look_is_document = true;
      }
      wait_until_opening_presented(*picture, dropped, kPageShowLimit);
    }
    // Tests and benches hold the open here to look at the picture before the layers.
    opening_picture_watch(picture, &dropped).after_strip();
    if (dropped.load(std::memory_order_relaxed)) return {};  // a cancelled open builds no layers
    return read_layered_file(store, path, layers, "PSD", "Photoshop", picture);
  };
  open_file_on_worker(app, path, std::move(shown), OpeningLanding::Document, picture);
}

void import_layered_command(DocumentsPart& app) {
  if (app.book_open)
    return show_notice(app, std::string(tr("open.book_open.title")), std::string(tr("import.book_open.layered")));
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr("import.layered.panel_title"));
  request.filters = {{std::string(tr("import.layered.filter")), {"psd", "psb", "ora", "svg", "svgz"}}};
  std::error_code error;
  if (app.settings.last_open_dir && fs::is_directory(*app.settings.last_open_dir, error))
    request.folder = app.settings.last_open_dir;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::ImportLayered, 0, request);
}

}  // namespace quoril
