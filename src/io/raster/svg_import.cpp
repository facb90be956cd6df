#include "io/raster/svg_import.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "canvas/cpu/vector_layer_tiles.h"
#include "canvas/cpu/vector_raster.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "io/raster/image_document.h"
#include "io/raster/layered_import.h"
#include "io/svg/svg_scene_layers.h"

namespace quoril {

namespace {

constexpr std::size_t kSvgWorkerStack = 16u << 20;

// The image's tiles where it sits on the canvas; its pixels are spent.
TileGrid svg_image_tiles(const std::shared_ptr<TileStore>& store, SvgImage&& image, std::uint32_t width,
                         std::uint32_t height) {
  DecodedImage picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels = std::move(image.pixels);
  return placed_image_tiles(store, width, height, picture, image.x, image.y);
}

// The part of the image on the canvas as a layer's picture kept within its bounds; an image
// wholly off the canvas leaves the layer empty.
void place_svg_image(ImportedLayer& layer, SvgImage&& image, std::uint32_t width, std::uint32_t height) {
  const std::int64_t x0 = std::max<std::int64_t>(image.x, 0), y0 = std::max<std::int64_t>(image.y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(image.x + std::int64_t{image.width}, width);
  const std::int64_t y1 = std::min<std::int64_t>(image.y + std::int64_t{image.height}, height);
  if (x1 <= x0 || y1 <= y0) return;
  const auto w = std::uint32_t(x1 - x0), h = std::uint32_t(y1 - y0);
  if (w == image.width && h == image.height) {
    layer.pixels = std::move(image.pixels);
  } else {
    layer.pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t row = 0; row < h; ++row)
      std::memcpy(&layer.pixels[std::size_t{row} * w * 4],
                  &image.pixels[(std::size_t(y0 - image.y + row) * image.width + std::size_t(x0 - image.x)) * 4],
                  std::size_t{w} * 4);
  }
  layer.bounds = ImportedBounds{std::uint32_t(x0), std::uint32_t(y0), w, h};
}

struct WorkerJob {
  std::filesystem::path path;
  SvgOutlineStrokes outline;
  SvgLayerFolders folders;
  std::optional<std::expected<SvgScene, std::string>> result;
};

void* run_worker(void* arg) {
  auto* job = static_cast<WorkerJob*>(arg);
  try {
    job->result = read_svg_file_scene(job->path.string(), job->outline, job->folders);
  } catch (const std::bad_alloc&) {
    job->result = std::unexpected(std::string("not enough memory to read the SVG"));
  }
  return nullptr;
}

}  // namespace

std::expected<SvgScene, std::string> read_svg_file_on_worker(const std::filesystem::path& path,
                                                             SvgOutlineStrokes outline, SvgLayerFolders folders) {
  WorkerJob job{path, outline, folders, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSvgWorkerStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, run_worker, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return std::unexpected(fmt::format("the SVG reader could not start: {}", std::strerror(started)));
  pthread_setname_np(thread, "svg-import");
  pthread_join(thread, nullptr);
  if (!job.result) return std::unexpected(std::string("the SVG reader stopped unexpectedly"));
  return std::move(*job.result);
}

std::expected<SvgDocument, std::string> open_svg_document(const std::shared_ptr<TileStore>& store,
                                                          const std::filesystem::path& path,
                                                          SvgOutlineStrokes outline,
                                                          const SvgBuiltWatch& built_watch) {
  // A new document keeps the file's nested layers as folders.
  auto scene = read_svg_file_on_worker(path, outline, SvgLayerFolders::Keep);
  if (!scene) return std::unexpected(scene.error());
  if (scene->width > kSvgCanvasEdgeMax || scene->height > kSvgCanvasEdgeMax)
    return std::unexpected(fmt::format("It declares a {}x{} canvas. The maximum is {}x{}.", scene->width,
                                       scene->height, kSvgCanvasEdgeMax, kSvgCanvasEdgeMax));
  SvgDocument out;
  out.notes = std::move(scene->notes);
  const std::uint32_t width = scene->width, height = scene->height;
  const bool drawn = svg_scene_has_items(*scene);
  const bool linear_light = scene->linear_light;
  const bool scene_linear_modes = scene->linear_modes;
  std::uint64_t next_id = 1;
  std::vector<SymbolDefinition> symbols;
  std::vector<SvgImportedFolder> folders;
  auto layers = svg_scene_layers(std::move(*scene), next_id, &symbols, &folders);
  if (!layers) return std::unexpected(layers.error());
  LayeredImport import;
  for (SvgImportedFolder& source : folders) {
    ImportedFolder folder;
    folder.name = std::move(source.name);
    folder.opacity = source.opacity;
    folder.blend_mode = source.blend;
    folder.visible = source.visible;
    folder.parent = source.parent;
    if (!source.mask.empty()) folder.mask = ImportedMask{std::move(source.mask)};
    import.folders.push_back(std::move(folder));
  }
  import.width = width;
  import.height = height;
  import.resolution = 72.0f;
  // SVG viewers mix what shows through on its stored sRGB values; a file that says it was
  // composited in linear light (as the program's own exports of such a document do) keeps it.
  import.color_mixing = !linear_light       ? ColorMixing::StoredValues
                       : scene_linear_modes ? ColorMixing::LinearModes
                                            : ColorMixing::LinearLight;
  for (SymbolDefinition& symbol : symbols)
    import.symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(symbol)));
  for (SvgImportedLayer& source : *layers) {
    ImportedLayer layer;
    layer.name = std::move(source.name);
    layer.visible = source.visible;
    layer.opacity = source.opacity;
    layer.blend_mode = source.blend;
    if (source.image) {
      place_svg_image(layer, std::move(*source.image), width, height);
      ++out.image_layers;
    } else {
      layer.vector_nodes = std::move(source.nodes);
      ++out.vector_layers;
    }
    // Live effects keep their output layers, which the scene lists before their owner.
    layer.effects = std::move(source.effects);
    layer.effect_layers = std::move(source.effect_layers);
    if (source.folder) import.folders[*source.folder].members.push_back(import.layers.size());
    import.layers.push_back(std::move(layer));
  }
  // A file that draws nothing opens as the empty picture it is, at its size, ready to draw on.
  if (!drawn) {
    if (import.layers.empty()) {
      ImportedLayer empty;
      empty.name = "Artwork";
      import.layers.push_back(std::move(empty));
    }
    out.notes.push_back(fmt::format("The SVG draws nothing: it opened as an empty {} \u00d7 {} canvas.", width, height));
  }
  auto built = build_layered_document(store, std::move(import), path.filename().string(), VectorLayerTiles::Leave);
  if (!built) return std::unexpected(built.error());
  out.content = std::move(*built);
  out.content.next_object_id = next_id;
  out.content.layers_state.next_symbol_id = kSvgFirstSymbolId + symbols.size();
  out.content.layers_state.page_color = 0xFFFFFF01u;  // a white page under the artwork
  DocumentLayers& doc = out.content.layers_state;
  // Only a watch, which may show the page drawn at a view's size before the tiles, needs every
  // layer's artwork made ready at once; without one each layer's is made as its tiles are
  // drawn, so no more than one layer's draw list is held at a time.
  std::vector<std::shared_ptr<const PreparedVectorArtwork>> artwork(doc.layers.size());
  if (built_watch) {
    for (std::size_t i = 0; i < doc.layers.size(); ++i)
      if (doc.layers[i].graphic) artwork[i] = prepare_vector_artwork(doc.layers[i].graphic, doc.symbols);
    if (!built_watch(out.content, artwork)) return std::unexpected(std::string("the open was cancelled"));
  }
  // The tiles last, from the artwork the watch's page was drawn from where there is one.
  const ColorMixing mixing = doc.color_mixing;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (artwork[i]) {
      render_vector_layer_tiles(doc.layers[i], store, width, height, *artwork[i], doc.symbols, mixing);
      artwork[i].reset();
    } else if (doc.layers[i].graphic) {
      render_vector_layer_tiles(doc.layers[i], store, width, height, std::nullopt, doc.symbols, mixing);
    }
  }
  return out;
}

namespace {

// Pattern paints name scene symbols by index; moved past the document's own symbols.
void shift_svg_pattern_symbols(std::vector<SvgItem>& items, std::uint64_t by) {
  const auto shift_object = [by](SvgObject& object) {
    for (AppearanceItem& row : object.rows)
      if (auto* pattern = std::get_if<PatternPaint>(&row.paint)) pattern->symbol += by;
  };
  for (SvgItem& item : items) {
    if (auto* object = std::get_if<SvgObject>(&item.payload)) shift_object(*object);
    if (auto* group = std::get_if<SvgGroup>(&item.payload)) {
      shift_svg_pattern_symbols(group->children, by);
      if (group->clip) shift_object(*group->clip);
    }
  }
}

std::uint64_t largest_vector_id(const std::vector<std::shared_ptr<const VectorNode>>& nodes) {
  std::uint64_t most = 0;
  for (const auto& node : nodes) {
    if (!node) continue;
    most = std::max(most, node->id());
    if (const VectorGroup* group = node->group()) most = std::max(most, largest_vector_id(group->children));
  }
  return most;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> add_svg_scene_to_document(
    DocumentLayers& doc, UndoHistory& history, const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
    std::uint32_t canvas_height, SvgScene&& scene) {
  if (!svg_scene_has_items(scene)) return std::unexpected(std::string("the SVG contains no importable paths or images"));
  std::vector<std::string> notes = std::move(scene.notes);
  // Here the groups a new document would keep as folders are taken apart too.
  if (scene.groups_foldered) {
    SvgImportCounts split;
    split.groups_split = scene.groups_foldered;
    for (std::string& note : svg_import_notes(split)) notes.push_back(std::move(note));
  }
  if (scene.width > canvas_width || scene.height > canvas_height)
    notes.push_back(fmt::format(
        "The SVG is {} \u00d7 {} and this canvas {} \u00d7 {}: artwork outside the canvas is clipped. Enlarge the "
        "canvas to show it all (Image > Canvas Size\u2026, or Canvas Size in the command palette in Vector).",
        scene.width, scene.height, canvas_width, canvas_height));
  // New objects and symbols take ids after every one the document already uses.
  std::uint64_t next_id = 1;
  for (const Layer& layer : doc.layers)
    if (layer.graphic) next_id = std::max(next_id, largest_vector_id(layer.graphic->nodes) + 1);
  for (const auto& symbol : doc.symbols)
    if (symbol) next_id = std::max(next_id, largest_vector_id(symbol->roots) + 1);
  const std::uint64_t symbol_shift = doc.next_symbol_id - kSvgFirstSymbolId;
  for (SvgLayerGroup& group : scene.layers) shift_svg_pattern_symbols(group.items, symbol_shift);
  for (SvgPatternSymbol& pattern : scene.patterns) shift_svg_pattern_symbols(pattern.items, symbol_shift);
  std::vector<SymbolDefinition> symbols;
  auto layers = svg_scene_layers(std::move(scene), next_id, &symbols);
  if (!layers) return std::unexpected(layers.error());

  begin_undo_group(history);
  if (!symbols.empty()) {
    push_undo_entry(history, SymbolDefinitionsEntry{doc.symbols});
    for (SymbolDefinition& symbol : symbols) {
      symbol.id += symbol_shift;
      doc.symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(symbol)));
    }
    doc.next_symbol_id += symbols.size();
  }
  std::vector<std::uint64_t> added_ids;  // the id each scene layer took
  for (SvgImportedLayer& source : *layers) {
    std::uint64_t at = 0;
    if (source.image) {
      at = add_raster_layer(doc, doc.active_layer + 1);
      Layer& layer = doc.layers[at];
      layer.name = std::move(source.name);
      layer.tiles = svg_image_tiles(store, std::move(*source.image), canvas_width, canvas_height);
      layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
    } else {
      at = add_graphic_layer(doc);
      Layer& layer = doc.layers[at];
      layer.name = std::move(source.name);
      auto content = std::make_shared<GraphicContent>();
      content->nodes = std::move(source.nodes);
      layer.graphic = std::move(content);
      render_vector_layer_tiles(layer, store, canvas_width, canvas_height, std::nullopt, doc.symbols,
                                doc.color_mixing);
      layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
    }
    doc.layers[at].visible = source.visible;
    doc.layers[at].opacity = std::clamp(source.opacity, 0.0f, 1.0f);
    doc.layers[at].blend_mode = source.blend;
    // Live effects name the layers that show their output, added before their owner.
    if (source.effects) {
      auto live = std::make_shared<LayerEffects>(*source.effects);
      live->outputs.clear();
      for (const std::size_t index : source.effect_layers)
        if (index < added_ids.size()) live->outputs.push_back(added_ids[index]);
      if (live->outputs.size() == source.effect_layers.size()) doc.layers[at].live_effects = std::move(live);
    }
    added_ids.push_back(doc.layers[at].id);
    doc.active_layer = at;
    doc.selected_layers = {at};
    push_undo_entry(history, LayerAddedEntry{at, doc.layers[at].id});
  }
  end_undo_group(history);
  return notes;
}

}  // namespace quoril
