#include "app/workspace_state.h"
#include "app/panels/export_sets_host.h"

#include "app/panels/export_set_worker.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <functional>
#include <future>
#include <unordered_set>
#include <atomic>
#include <optional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/export_job.h"
#include "app/effects/effects_mode.h"
#include "io/raster/export_notes.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "app/open_document.h"
#include "app/tools/layer_bounds.h"
#include "app/tools/object_commands_host.h"
#include "app/documents/detached_layers.h"
#include "app/book/page_thumbnails.h"
#include "canvas/cpu/vector_raster.h"
#include "document/canvas_raster.h"
#include "io/raster/image_document.h"
#include "vector/draw_list.h"
#include "io/raster/layered_export.h"
#include "io/raster/svg_document.h"
#include "io/raster/svg_flatten.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "vector/geometry/node_bounds.h"
#include "vector/geometry/node_edits.h"
#include "io/native/load/doc_restore_carried.h"
#include "platform/window.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "vector/deliverable_edits.h"
#include "vector/export_set_jobs.h"

namespace quoril {

namespace fs = std::filesystem;

// What the window holds of a running run: the control shared with the worker (its cancel
// flag is read under the lock, and held for the final rename, so a cancel that comes first
// always stops publication) and the count of files written, for the progress line.
struct ExportRunControl {
  std::shared_ptr<ExportControl> control = std::make_shared<ExportControl>();
  std::shared_ptr<std::atomic<std::uint32_t>> written = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::uint32_t total = 0;
};

struct ExportSetsState {
  std::vector<ExportSet> waiting;  // the sets whose destination the panel is asking for
  // Beside each waiting set, the raster layers chosen with the selection it was made from.
  std::vector<std::vector<std::uint64_t>> waiting_layers;
  bool flatten = false;  // their SVG text and PDF pages draw their flattened parts as pictures
  std::future<ExportSetOutcome> result;
  std::shared_ptr<ExportRunControl> control;
  std::function<void(std::size_t)> before_file;  // a test's stand-in for a worker that dies
  // A window torn down mid-run cancels it, so nothing is published for a window that is gone,
  // and waits for the worker to stop.
  ~ExportSetsState() {
    if (control) cancel_export(*control->control);
    if (result.valid()) result.wait();
  }
};

namespace {

ExportSetsState& state(PanelsPart& app) {
  if (!app.export_sets) app.export_sets = std::make_shared<ExportSetsState>();
  return *app.export_sets;
}

std::string text_of(std::string_view key) { return std::string(tr(key)); }

void refuse(AppCore& app, std::string body) { show_notice(app, text_of("notice.export_sets.cannot"), std::move(body)); }

// What the SVG route writes from, taken once a run on the main thread: the layers with tiles
// of their own and what the SVG text draws with.
struct ExportRun {
  DocumentLayers layers;
  std::uint32_t width = 0, height = 0;
  std::optional<std::array<std::uint8_t, 3>> page;
  std::vector<SymbolDefinition> symbols;
  // The switched-on folder masks as packed tiles, for the whole-canvas SVG text.
  std::map<std::uint64_t, std::vector<SharedBytes>> folder_masks;
};

// The whole canvas as SVG text: every exported layer rendered from the run's own copy. With
// `flatten_store`, the parts blended differently in viewers are drawn as pictures of the
// document's pixels at `scale` (new tiles of the trimmed artwork go to that store).
std::expected<std::string, std::string> canvas_svg(const ExportRun& run,
                                                   const std::shared_ptr<TileStore>& flatten_store = nullptr,
                                                   float scale = 1.0f,
                                                   const std::optional<std::array<float, 4>>& region = std::nullopt) {
  std::vector<ExportLayerPixels> rendered;
  ExportClipBases bases(run.layers, run.width, run.height);
  const std::vector<std::size_t> order = exported_layer_indices(run.layers, AdjustmentLayers::Leave);
  for (const std::size_t index : order) {
    auto layer = render_svg_export_layer(run.layers, index, run.width, run.height, &bases);
    if (!layer) return std::unexpected(layer.error());
    rendered.push_back(std::move(*layer));
  }
  std::vector<SvgFlatPiece> pieces;
  if (flatten_store) {
    const std::uint32_t page = run.page ? 1u | std::uint32_t{(*run.page)[0]} << 8 | std::uint32_t{(*run.page)[1]} << 16 |
                                              std::uint32_t{(*run.page)[2]} << 24
                                        : 0u;
    SvgFlattenCache cache;
    for (const SvgFlattenUnit& unit :
         svg_flatten_units(run.layers, order, rendered, run.width, run.height, run.page.has_value())) {
      auto piece =
          render_svg_flat_piece(run.layers, order, unit, flatten_store, run.width, run.height, page, &cache, scale);
      if (!piece) return std::unexpected(piece.error());
      pieces.push_back(std::move(*piece));
    }
  }
  // Each masked folder around the rendered layers keeps its mask, read once however many
  // layers it holds.
  SvgFolderMaskValues masks;
  for (const ExportLayerPixels& layer : rendered)
    for (const ExportFolderLink& folder : layer.folders)
      if (const auto blobs = run.folder_masks.find(folder.id); blobs != run.folder_masks.end() && !masks.contains(folder.id))
        masks.emplace(folder.id, mask_plane_from_blobs(blobs->second, run.width, run.height));
  auto images = encode_svg_folder_masks(masks, run.width, run.height);
  if (!images) return std::unexpected(images.error());
  auto items = svg_layers_from_pixels(rendered, *images, nullptr, pieces);
  if (!items) return std::unexpected(items.error());
  return write_svg_document(*items, run.width, run.height, run.page, run.symbols, region, run.layers.color_mixing);
}

// An object set's PNG pixels: the chosen objects alone over transparency, each layer's part a
// group with the layer's opacity and blend, mapped from the region onto the output size. Our
// own rasteriser draws them from the objects the SVG text was written from.
std::vector<std::uint8_t> object_set_pixels(const std::vector<SvgExportLayer>& objects,
                                            std::span<const SharedRecord<SymbolDefinition>> symbols,
                                            const std::array<float, 4>& region, std::uint32_t out_width,
                                            std::uint32_t out_height) {
  const float sx = float(out_width) / std::max(region[2] - region[0], 1e-6f);
  const float sy = float(out_height) / std::max(region[3] - region[1], 1e-6f);
  VectorNodeList roots;
  for (const SvgExportLayer& layer : objects) {
    const auto* content = std::get_if<SvgVectorContent>(&layer.content);
    if (!content) continue;
    VectorGroup group;
    group.children = content->nodes;
    group.opacity = layer.opacity;
    group.blend = layer.blend;
    group.transform = {sx, 0, 0, sy, -region[0] * sx, -region[1] * sy};
    roots.push_back(make_vector_node(std::move(group)));
  }
  const PatternTileCache patterns = render_pattern_tiles(roots, symbols);
  std::vector<std::uint8_t> pixels = render_vector_region(
      build_draw_list(roots), CanvasRegion{0, 0, std::int64_t(out_width), std::int64_t(out_height)}, &patterns);
  tile_to_straight_rgba8(pixels);
  return pixels;
}

// A raster layer exported with a selection's objects, and where it lies: a Text tool layer's
// laid-out text, any other's pixels, measured as every other place measures the selection.
struct ChosenLayerBox {
  std::uint64_t id = 0;
  std::array<float, 4> box{};
};

bool has_layer(std::span<const ChosenLayerBox> layers, std::uint64_t id) {
  return std::ranges::any_of(layers, [&](const ChosenLayerBox& l) { return l.id == id; });
}

// Those of `ids` still in the document, still shown and not empty, each with its box now.
std::vector<ChosenLayerBox> chosen_layer_boxes(ToolsPart& app, std::span<const std::uint64_t> ids) {
  std::vector<ChosenLayerBox> out;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 1; i < doc.layers.size(); ++i)
    if (std::ranges::find(ids, doc.layers[i].id) != ids.end() && layer_is_effectively_visible(doc, i))
      if (const auto box = raster_layer_bounds(app, i)) out.push_back({doc.layers[i].id, *box});
  return out;
}

// An object set's objects: each visible graphic layer cut down to the listed members (hidden
// ones never), and the raster layers chosen with them, their bounds' union as the region and
// its size at the scale. With `pictures` Drawn, each chosen raster layer's pixels (a Text tool
// layer's text) are among the items, where the layer stands among the objects' layers.
struct ChosenObjects {
  std::vector<SvgExportLayer> layers;
  std::array<float, 4> region{};
};
enum class LayerPictures : std::uint8_t { RegionOnly, Drawn };
std::expected<ChosenObjects, std::string> chosen_objects(const DocumentLayers& doc, const std::vector<std::uint64_t>& ids,
                                                         std::span<const ChosenLayerBox> raster = {},
                                                         LayerPictures pictures = LayerPictures::RegionOnly,
                                                         std::uint32_t width = 0, std::uint32_t height = 0) {
  const std::unordered_set<std::uint64_t> wanted(ids.begin(), ids.end());
  std::unordered_set<std::uint64_t> found;
  ChosenObjects out;
  std::optional<BoundsRect> box;
  const auto widen = [&](const BoundsRect& b) {
    box = box ? BoundsRect{std::fmin((*box)[0], b[0]), std::fmin((*box)[1], b[1]), std::fmax((*box)[2], b[2]),
                           std::fmax((*box)[3], b[3])}
              : b;
  };
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic && has_layer(raster, layer.id) && layer_is_effectively_visible(doc, i)) {
      widen(std::ranges::find(raster, layer.id, &ChosenLayerBox::id)->box);
      if (pictures == LayerPictures::RegionOnly) continue;
      // Drawn alone: the folders round it and a clipping base are not part of the selection.
      auto pixels = render_svg_export_layer(doc, i, width, height);
      if (!pixels) return std::unexpected(pixels.error());
      pixels->folders.clear();
      pixels->clipped = false;
      auto items = svg_layers_from_pixels(std::span<const ExportLayerPixels>(&*pixels, 1));
      if (!items) return std::unexpected(items.error());
      for (SvgExportLayer& item : *items) {
        item.layer.reset();
        out.layers.push_back(std::move(item));
      }
      continue;
    }
    if (!layer.graphic || !layer_is_effectively_visible(doc, i)) continue;
    VectorNodeList chosen = export_set_subtree(layer.graphic->nodes, wanted, found);
    if (chosen.empty()) continue;
    for (const VectorNodeRef& n : chosen)
      if (const auto b = find_node_bounds(chosen, n->id(), kIdentityTransform)) widen(*b);
    out.layers.push_back({SvgVectorContent{std::move(chosen)}, layer.opacity, layer.blend_mode, {}});
  }
  // A selection of raster layers alone names no object.
  const bool layers_alone = ids.empty() && !raster.empty();
  if (!layers_alone &&
      (ids.empty() || found.empty() || !std::all_of(ids.begin(), ids.end(), [&](std::uint64_t id) { return found.contains(id); })))
    return std::unexpected(text_of("notice.export_sets.objects_missing"));
  if (!box) return std::unexpected(text_of("notice.export_sets.no_bounds"));
  out.region = {(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
  return out;
}

// An object set's objects as a run of their own: every graphic layer cut down to the chosen
// members (its tiles drawn again from them into `store`), the raster layers chosen with them
// as they are, everything else hidden, and no folder round them, as the set's text draws
// them. What an object set flattens from, and a selection with raster layers is drawn from.
ExportRun objects_alone_run(const ExportRun& run, const std::vector<std::uint64_t>& ids,
                            const std::shared_ptr<TileStore>& store, std::span<const ChosenLayerBox> raster = {}) {
  ExportRun alone;
  alone.layers = run.layers;
  alone.width = run.width, alone.height = run.height;
  alone.page = run.page;
  alone.symbols = run.symbols;
  const std::unordered_set<std::uint64_t> wanted(ids.begin(), ids.end());
  for (std::size_t i = 0; i < alone.layers.layers.size(); ++i) {
    Layer& layer = alone.layers.layers[i];
    if (!layer.graphic && has_layer(raster, layer.id) && layer_is_effectively_visible(run.layers, i)) {
      layer.visible = true;
      layer.folder.reset();
      layer.clipped = false;
      continue;
    }
    std::unordered_set<std::uint64_t> found;
    VectorNodeList chosen;
    if (layer.graphic && layer_is_effectively_visible(run.layers, i)) chosen = export_set_subtree(layer.graphic->nodes, wanted, found);
    layer.visible = !chosen.empty();
    layer.folder.reset();
    layer.mask.reset();
    layer.clipped = false;
    if (!layer.visible) continue;
    auto content = std::make_shared<GraphicContent>(*layer.graphic);
    content->nodes = std::move(chosen);
    layer.graphic = std::move(content);
    layer.tiles = TileGrid(alone.layers.tile_count);
    layer.occupancy = new_tile_occupancy(alone.layers.tile_count, alone.layers.tiles_across);
    render_vector_layer_tiles(layer, store, run.width, run.height, std::nullopt, alone.layers.symbols,
                              alone.layers.color_mixing);
    layer.occupancy = tile_occupancy(layer.tiles, alone.layers.tiles_across);
  }
  alone.layers.folders.clear();
  alone.layers.folder_masks.clear();
  return alone;
}

void show_progress(AppCore& app, const ExportRunControl& control) {
  app.status = StatusLine{text_of("status.exporting_sets"),
                          tr_args("status.exporting_sets.progress",
                                  {{"done", std::to_string(control.written->load())}, {"count", std::to_string(control.total)}}),
                          false};
}

}  // namespace

bool export_sets_running(const PanelsPart& app) { return app.export_sets && app.export_sets->result.valid(); }

void export_export_sets(PanelsPart& app, std::vector<ExportSet> sets) {
  if (!app.live) return;
  ExportSetsState& s = state(app);
  if (s.result.valid())
    return show_notice(app, text_of("notice.export_sets.running.title"), text_of("notice.export_sets.running.body"));
  if (sets.empty())
    return show_notice(app, text_of("notice.export_sets.nothing.title"), text_of("notice.export_sets.nothing.body"));
  const std::vector<std::uint64_t> selected = scoped_object_ids(app);
  // "The selection" is the chosen objects and the raster layers chosen with them; a saved
  // set takes the objects and the layers it names.
  std::vector<std::vector<std::uint64_t>> set_layers;
  std::optional<std::vector<std::uint64_t>> layers;
  for (ExportSet& set : sets) {
    const auto* objects = std::get_if<std::vector<std::uint64_t>>(&set.scope);
    const bool from_selection = objects && objects->empty();
    if (from_selection && !layers) layers = chosen_raster_layer_ids(app);
    set_layers.push_back(from_selection ? *layers : set.layers);
    if (from_selection && selected.empty() && !layers->empty()) continue;  // the layers alone
    auto scope = resolve_export_scope(set.scope, selected);
    if (!scope) return refuse(app, scope.error());
    set.scope = std::move(*scope);
  }
  s.waiting = std::move(sets);
  s.waiting_layers = std::move(set_layers);
  s.flatten = false;
  // A PNG of objects is drawn by the SVG renderer, but one that also takes chosen raster layers
  // is drawn by File > Export's compositor, which carries everything: nothing to ask about.
  bool svg_renderer = false;
  for (std::size_t k = 0; k < s.waiting.size(); ++k) {
    const ExportSet& set = s.waiting[k];
    const bool with_layers = !s.waiting_layers[k].empty();
    svg_renderer = svg_renderer || set.format == 1 ||
                   (set.format == 0 && !with_layers && std::holds_alternative<std::vector<std::uint64_t>>(set.scope));
  }
  const bool pdf_sets = std::ranges::any_of(s.waiting, [](const ExportSet& set) { return set.format == 2; });
  if (svg_renderer || pdf_sets) {
    const auto features = collect_export_features(app.live->content, app_workspace_code(app) == 2);
    std::vector<std::string> lines;
    bool offer = false;
    if (svg_renderer) {
      lines = translated_export_notes(export_notes(ExportTarget::Svg, features));
      // SVG files can draw the parts that would blend differently as pictures.
      const bool svg_sets = std::ranges::any_of(s.waiting, [](const ExportSet& set) { return set.format == 1; });
      offer = !lines.empty() && svg_sets && svg_flatten_offer(app, features);
    }
    // PDF pages too, where a reader's blending would show: asked about only then.
    if (pdf_sets && pdf_flatten_offer(app, features)) {
      for (std::string& line : pdf_blending_notes()) lines.push_back(std::move(line));
      offer = true;
    }
    if (!lines.empty()) return show_export_sets_question(app, std::move(lines), offer);
  }
  ask_export_sets_destination(app);
}

void drop_waiting_export_sets(PanelsPart& app) {
  state(app).waiting.clear();
  state(app).waiting_layers.clear();
  state(app).flatten = false;
}

void flatten_waiting_export_sets(PanelsPart& app) { state(app).flatten = true; }

void ask_export_sets_destination(PanelsPart& app) {
  ExportSetsState& s = state(app);
  if (!app.live || s.waiting.empty()) return;
  const std::vector<ExportSet>& sets = s.waiting;
  FileDialogRequest request;
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  if (sets.size() == 1) {
    request.mode = FileDialogRequest::Mode::Save;
    request.title = text_of("dialog.export_sets.file_title");
    const std::string extension(export_set_extension(sets.front().format));
    request.filters = {{extension, {extension}}};
    request.file_name = fmt::format("{}.{}", sets.front().name, extension);
  } else {
    request.mode = FileDialogRequest::Mode::ChooseFolder;
    request.title = text_of("dialog.export_sets.folder_title");
  }
  (void)show_file_panel(app, PendingFileDialog::Purpose::ExportSets, current_tab_id(app), request);
}

namespace {

// The composite a run's PNG sets and flat PDF pages are cut from: drawn once, on the worker,
// from the run's own copy of the layers by the compositor File > Export and the command line
// draw with, so a set's file has the same pixels as the document exported whole. The
// window's GPU picture is made for the screen and is not read for files.
struct RunComposite {
  DocumentLayers layers;
  std::uint32_t width = 0, height = 0;
  std::once_flag once;
  std::expected<std::vector<std::uint8_t>, std::string> pixels;

  std::expected<std::vector<std::uint8_t>, std::string> crop(const std::array<std::uint32_t, 4>& source) {
    std::call_once(once, [this] {
      pixels = composite_document_rgba(layers, width, height, 0);
      layers = {};  // the copy's tiles go once the picture is made
    });
    if (!pixels) return std::unexpected(pixels.error());
    return crop_export_snapshot(*pixels, width, source);
  }
};

std::shared_ptr<RunComposite> take_run_composite(DocumentsPart& app) {
  auto layers = detach_page_layers(app.store, app.live->content.layers_state);
  if (!layers) return nullptr;
  auto composite = std::make_shared<RunComposite>();
  composite->layers = std::move(*layers);
  composite->width = app.live->content.width;
  composite->height = app.live->content.height;
  return composite;
}

// The layers, symbols, page colour and folder masks the SVG text is written from.
std::expected<ExportRun, std::string> take_svg_export_run(DocumentsPart& app) {
  const LoadedDocument& doc = app.live->content;
  auto layers = detach_page_layers(app.store, doc.layers_state);
  if (!layers) return std::unexpected(text_of("notice.export_sets.readback"));
  ExportRun run;
  run.layers = std::move(*layers);
  run.width = doc.width;
  run.height = doc.height;
  const std::uint32_t page = doc.layers_state.page_color;
  if (app.settings.svg_include_page && (page & 1) != 0)
    run.page = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page >> 16),
                                           static_cast<std::uint8_t>(page >> 24)};
  for (const auto& symbol : run.layers.symbols)
    if (symbol) run.symbols.push_back(*symbol);
  for (const auto& [id, mask] : doc.layers_state.folder_masks) {
    if (!mask.enabled) continue;
    auto blobs = snapshot_grid_blobs(app.store, mask.tiles);
    if (!blobs) return std::unexpected(text_of("notice.export_sets.readback"));
    run.folder_masks.emplace(id, std::move(*blobs));
  }
  return run;
}

// One SVG-route set: its layers (an object set's chosen objects only), its region and size,
// and the text made to show that region.
std::expected<ExportSetPayload, std::string> svg_route_payload(const ExportRun& run, const ExportSet& set,
                                                               std::array<float, 4> region,
                                                               std::map<std::pair<float, std::array<float, 4>>, std::string>& canvas_texts,
                                                               const std::shared_ptr<TileStore>& flatten_store,
                                                               std::span<const ChosenLayerBox> raster) {
  const auto* ids = std::get_if<std::vector<std::uint64_t>>(&set.scope);
  std::optional<ChosenObjects> chosen;
  if (ids) {
    // Flattened, the raster layers come in with the run drawn below, not as items.
    const bool drawn = !(flatten_store && set.format == 1);
    auto objects = chosen_objects(run.layers, *ids, raster, drawn ? LayerPictures::Drawn : LayerPictures::RegionOnly,
                                  run.width, run.height);
    if (!objects) return std::unexpected(objects.error());
    chosen = std::move(*objects);
    region = chosen->region;
  }
  auto size = export_output_size(region[2] - region[0], region[3] - region[1], set.scale);
  if (!size) return std::unexpected(size.error());
  std::string text;
  if (chosen && flatten_store && set.format == 1) {
    // Flattened, the objects are drawn as the whole-canvas text draws a document of them alone,
    // their blended parts pictures at the set's scale; the viewport then cuts it to their box.
    auto whole = canvas_svg(objects_alone_run(run, *ids, flatten_store, raster), flatten_store, set.scale);
    if (!whole) return std::unexpected(whole.error());
    text = std::move(*whole);
  } else if (chosen) {
    text = write_svg_document(chosen->layers, run.width, run.height, run.page, run.symbols, std::nullopt,
                              run.layers.color_mixing);
  } else {
    // Flattened pictures are drawn at the set's scale, so each scale has a text of its own.
    const float picture_scale = flatten_store ? set.scale : 1.0f;
    // An artboard's text holds only what meets the artboard.
    auto known = canvas_texts.find({picture_scale, region});
    if (known == canvas_texts.end()) {
      auto whole = canvas_svg(run, flatten_store, picture_scale, region);
      if (!whole) return std::unexpected(whole.error());
      known = canvas_texts.emplace(std::pair{picture_scale, region}, std::move(*whole)).first;
    }
    text = known->second;
  }
  auto shown = set_svg_viewport(std::move(text), run.width, run.height, region, (*size)[0], (*size)[1]);
  if (!shown) return std::unexpected(shown.error());
  const auto [out_width, out_height] = *size;
  if (set.format == 1) return ExportSetPayload{ExportSetPayload::Svg{std::move(*shown), out_width, out_height}};
  auto draw = [layers = std::move(chosen->layers), symbols = run.layers.symbols, region, out_width,
               out_height]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    return object_set_pixels(layers, symbols, region, out_width, out_height);
  };
  return ExportSetPayload{ExportSetPayload::SvgToPng{std::move(*shown), out_width, out_height, std::move(draw)}};
}

// What a run's PDF sets share: the document's page built once, and for a page only the whole
// canvas can show, the composite it is cut from.
struct PdfSetsSource {
  std::shared_ptr<const std::vector<PdfDrawItem>> items;
  bool flat = false;
};

// One PDF set: a page of its region (an object set's: its objects' box), the page's size the
// region at the set's scale; the page holds the document's artwork as the PDF export draws
// it, or the region's pixels when the page can only go out flat.
std::expected<ExportSetPayload, std::string> pdf_route_payload(App& app, const ExportSet& set, const ExportSetPlan& plan,
                                                               std::optional<ExportRun>& svg_run,
                                                               std::optional<PdfSetsSource>& source,
                                                               std::shared_ptr<RunComposite>& composite,
                                                               float page_scale, std::span<const ChosenLayerBox> raster) {
  const LoadedDocument& doc = app.live->content;
  std::array<float, 4> region = plan.region;
  if (const auto* ids = std::get_if<std::vector<std::uint64_t>>(&set.scope)) {
    if (!svg_run) {
      auto run = take_svg_export_run(app);
      if (!run) return std::unexpected(run.error());
      svg_run = std::move(*run);
    }
    auto objects = chosen_objects(svg_run->layers, *ids, raster);
    if (!objects) return std::unexpected(objects.error());
    region = objects->region;
  }
  const float x0 = std::clamp(std::floor(region[0]), 0.0f, float(doc.width)),
              y0 = std::clamp(std::floor(region[1]), 0.0f, float(doc.height)),
              x1 = std::clamp(std::ceil(region[2]), 0.0f, float(doc.width)),
              y1 = std::clamp(std::ceil(region[3]), 0.0f, float(doc.height));
  // A page has no pixel limit; an empty region (objects off the canvas) is refused as the
  // other routes refuse it.
  if (!(x1 > x0 && y1 > y0)) return std::unexpected(export_output_size(0, 0, 1).error());
  const PdfCrop page{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
  // A larger scale makes a larger page of the same drawing: fewer pixels an inch.
  const float dpi = (std::isfinite(doc.dpi) && doc.dpi > 0 ? doc.dpi : 72.0f) / set.scale;
  if (!source) {
    auto content = document_pdf_content(app, state(app).flatten, page_scale);
    if (!content) return std::unexpected(content.error());
    PdfSetsSource made;
    if (auto* layered = std::get_if<PdfLayeredContent>(&*content))
      made.items = std::make_shared<const std::vector<PdfDrawItem>>(std::move(layered->items));
    else
      made.flat = true;
    source = std::move(made);
  }
  ExportWrittenPayload written;
  if (!source->flat) {
    written.write = [items = source->items, width = doc.width, height = doc.height, page,
                     dpi]() -> std::expected<std::vector<std::uint8_t>, std::string> {
      return write_pdf_vector_pages(*items, width, height, {page}, dpi);
    };
    return ExportSetPayload{std::move(written)};
  }
  if (!composite) composite = take_run_composite(app);
  if (!composite) return std::unexpected(text_of("notice.export_sets.readback"));
  written.held = std::uint64_t{page.width} * page.height * 4;
  written.write = [composite, page, dpi]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto pixels = composite->crop({page.x, page.y, page.width, page.height});
    if (!pixels) return std::unexpected(pixels.error());
    PdfWriter writer;
    PdfPageImage image;
    image.pixels = std::move(*pixels);
    image.width = page.width;
    image.height = page.height;
    image.dpi = dpi;
    if (auto added = write_pdf_raster_page(writer, image); !added) return std::unexpected(added.error());
    return finish_pdf_document(std::move(writer));
  };
  return ExportSetPayload{std::move(written)};
}

// A selection's PNG with raster layers among it: the chosen objects and layers alone, drawn
// by the compositor File > Export draws with, in their stacking order and blends, cut to
// their box's whole pixels and scaled to the set's size.
std::expected<ExportSetPayload, std::string> selection_pixels_payload(App& app, const ExportRun& run, const ExportSet& set,
                                                                      std::span<const ChosenLayerBox> raster) {
  const auto& ids = std::get<std::vector<std::uint64_t>>(set.scope);
  auto objects = chosen_objects(run.layers, ids, raster);
  if (!objects) return std::unexpected(objects.error());
  const std::array<float, 4>& region = objects->region;
  const float x0 = std::clamp(std::floor(region[0]), 0.0f, float(run.width)),
              y0 = std::clamp(std::floor(region[1]), 0.0f, float(run.height)),
              x1 = std::clamp(std::ceil(region[2]), 0.0f, float(run.width)),
              y1 = std::clamp(std::ceil(region[3]), 0.0f, float(run.height));
  auto size = export_output_size(x1 - x0, y1 - y0, set.scale);
  if (!size) return std::unexpected(size.error());
  auto alone = detach_page_layers(app.store, objects_alone_run(run, ids, app.store, raster).layers);
  if (!alone) return std::unexpected(text_of("notice.export_sets.readback"));
  const std::array<std::uint32_t, 4> source{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
  auto draw = [layers = std::make_shared<const DocumentLayers>(std::move(*alone)), width = run.width, height = run.height,
               source]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto pixels = composite_document_rgba(*layers, width, height, 0);
    if (!pixels) return std::unexpected(pixels.error());
    return crop_export_snapshot(*pixels, width, source);
  };
  return ExportSetPayload{ExportSetPayload::Pixels{{}, (*size)[0], (*size)[1], source[2], source[3], std::move(draw)}};
}

}  // namespace

std::expected<std::vector<ExportSetJob>, std::string> prepare_export_set_jobs(std::vector<ExportSet> sets, App& app,
                                                                              std::vector<std::vector<std::uint64_t>> set_layers) {
  if (!app.live) return std::unexpected(text_of("notice.export_sets.readback"));
  const LoadedDocument& doc = app.live->content;
  const std::span<const Artboard> artboards =
      doc.carried ? std::span<const Artboard>(doc.carried->record.advanced.deliverables.artboards)
                  : std::span<const Artboard>();
  std::vector<ExportSetJob> jobs;
  std::uint64_t budget = kExportRunBytesMax;
  std::shared_ptr<RunComposite> composite;
  std::optional<ExportRun> svg_run;
  std::map<std::pair<float, std::array<float, 4>>, std::string> canvas_texts;
  std::optional<PdfSetsSource> pdf_source;
  // The run's PDF pages share one drawing, pictured for the largest of them.
  float pdf_scale = 1.0f;
  for (const ExportSet& set : sets)
    if (set.format == 2 && std::isfinite(set.scale)) pdf_scale = std::max(pdf_scale, set.scale);
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const ExportSet& set = sets[k];
    std::vector<ChosenLayerBox> raster;
    if (k < set_layers.size() && !set_layers[k].empty()) {
      raster = chosen_layer_boxes(app, set_layers[k]);
      // Chosen layers emptied or hidden since: the objects still go out alone; with no object
      // either, there is nothing to draw.
      const auto* ids = std::get_if<std::vector<std::uint64_t>>(&set.scope);
      if (raster.empty() && ids && ids->empty()) return std::unexpected(text_of("notice.export_sets.no_bounds"));
    }
    auto plan = plan_export_set(set, artboards, doc.width, doc.height);
    if (!plan) return std::unexpected(plan.error());
    ExportSetPayload payload;
    if (set.format == 2) {
      auto made = pdf_route_payload(app, set, *plan, svg_run, pdf_source, composite, pdf_scale, raster);
      if (!made) return std::unexpected(made.error());
      payload = std::move(*made);
    } else if (!plan->svg_route) {
      if (!composite) composite = take_run_composite(app);
      if (!composite) return std::unexpected(text_of("notice.export_sets.readback"));
      payload.value = ExportSetPayload::Pixels{{}, plan->out_width, plan->out_height, plan->source[2], plan->source[3],
                                               [composite, source = plan->source] { return composite->crop(source); }};
    } else {
      if (!svg_run) {
        auto run = take_svg_export_run(app);
        if (!run) return std::unexpected(run.error());
        svg_run = std::move(*run);
      }
      auto made = set.format == 0 && !raster.empty()
                      ? selection_pixels_payload(app, *svg_run, set, raster)
                      : svg_route_payload(*svg_run, set, plan->region, canvas_texts,
                                          state(app).flatten ? app.store : nullptr, raster);
      if (!made) return std::unexpected(made.error());
      payload = std::move(*made);
    }
    if (auto charged = charge_export_budget(budget, export_payload_bytes(payload)); !charged)
      return std::unexpected(charged.error());
    jobs.push_back(ExportSetJob{export_file_name(set), std::move(payload)});
  }
  return jobs;
}

void export_sets_to(App& app, const fs::path& chosen) {
  ExportSetsState& s = state(app);
  std::vector<ExportSet> sets = std::exchange(s.waiting, {});
  std::vector<std::vector<std::uint64_t>> set_layers = std::exchange(s.waiting_layers, {});
  if (!app.live || sets.empty() || s.result.valid()) return;
  const bool single = sets.size() == 1;
  fs::path destination = chosen;
  std::error_code ec;
  if (single) {
    const std::string extension = "." + std::string(export_set_extension(sets.front().format));
    if (destination.extension() != extension) destination += extension;
    if (fs::exists(destination, ec)) return refuse(app, text_of("notice.export_sets.exists"));
  } else {
    destination = chosen / "Vector Export";
    for (int n = 2; fs::exists(destination, ec); ++n) destination = chosen / fmt::format("Vector Export {}", n);
  }
  auto jobs = prepare_export_set_jobs(std::move(sets), app, std::move(set_layers));
  s.flatten = false;
  if (!jobs) return refuse(app, jobs.error());
  auto control = std::make_shared<ExportRunControl>();
  control->total = std::uint32_t(jobs->size());
  auto result = start_export_set_worker(std::move(*jobs), destination, single, control->control, control->written,
                                        s.before_file);
  if (!result) return refuse(app, result.error());
  s.control = std::move(control);
  s.result = std::move(*result);
  show_progress(app, *s.control);
  request_app_redraw(app);
}

bool poll_export_sets(PanelsPart& app) {
  ExportSetsState& s = state(app);
  if (!s.result.valid()) return false;
  if (s.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (s.control) show_progress(app, *s.control);
    return false;
  }
  std::expected<fs::path, std::string> outcome = std::unexpected(text_of("notice.export_sets.worker_stopped"));
  try {
    outcome = s.result.get();
  } catch (...) {
    // A worker that died reported nothing: the run is a failure like any other.
  }
  s.control.reset();
  app.status.reset();
  const bool quit_waits = app.quitting && app.shutdown_deadline.has_value();
  if (!outcome) {
    show_notice(app, text_of("notice.export_sets.unpublished"), tr_error_text(outcome.error()));
    if (quit_waits) cancel_quit(app);  // the failure is seen before anything closes
  } else if (!quit_waits) {
    note_export_finished(app, *outcome);
  }
  request_app_redraw(app);
  return true;
}

std::optional<ExportSetsProgress> export_sets_progress(const PanelsPart& app) {
  if (!export_sets_running(app) || !app.export_sets->control) return std::nullopt;
  const ExportRunControl& c = *app.export_sets->control;
  ExportControlLock hold(*c.control);
  return ExportSetsProgress{c.written->load(), c.total, c.control->cancelled};
}

void cancel_export_sets(PanelsPart& app) {
  if (!export_sets_running(app) || !app.export_sets->control) return;
  cancel_export(*app.export_sets->control->control);
  request_app_redraw(app);
}

void set_export_sets_before_file(PanelsPart& app, std::function<void(std::size_t)> call) { state(app).before_file = std::move(call); }

}  // namespace quoril
