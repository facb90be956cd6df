#include "io/raster/svg_import.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstring>
#include <optional>

#include "document/layers.h"
#include "io/raster/layered_import.h"
#include "io/svg/svg_scene_layers.h"

namespace quoril {

namespace {

constexpr std::size_t kSvgWorkerStack = 16u << 20;

struct WorkerJob {
  std::filesystem::path path;
  SvgOutlineStrokes outline;
  std::optional<std::expected<SvgScene, std::string>> result;
};

void* run_worker(void* arg) {
  auto* job = static_cast<WorkerJob*>(arg);
  try {
    job->result = read_svg_file_scene(job->path.string(), job->outline);
  } catch (const std::bad_alloc&) {
    job->result = std::unexpected(std::string("not enough memory to read the SVG"));
  }
  return nullptr;
}

}  // namespace

std::expected<SvgScene, std::string> read_svg_file_on_worker(const std::filesystem::path& path,
                                                             SvgOutlineStrokes outline) {
  WorkerJob job{path, outline, std::nullopt};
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
                                                          SvgOutlineStrokes outline) {
  auto scene = read_svg_file_on_worker(path, outline);
  if (!scene) return std::unexpected(scene.error());
  if (scene->width > kSvgCanvasEdgeMax || scene->height > kSvgCanvasEdgeMax)
    return std::unexpected(fmt::format("It declares a {}x{} canvas. The maximum is {}x{}.", scene->width,
                                       scene->height, kSvgCanvasEdgeMax, kSvgCanvasEdgeMax));
  SvgDocument out;
  out.notes = std::move(scene->notes);
  const std::uint32_t width = scene->width, height = scene->height;
  std::uint64_t next_id = 1;
  std::vector<SymbolDefinition> symbols;
  auto layers = svg_scene_layers(std::move(*scene), next_id, &symbols);
  if (!layers) return std::unexpected(layers.error());
  LayeredImport import;
  import.width = width;
  import.height = height;
  import.resolution = 72.0f;
  for (SvgImportedLayer& source : *layers) {
    ImportedLayer layer;
    layer.name = std::move(source.name);
    layer.visible = source.visible;
    if (source.image) {
      // Placed on a canvas-size plane, cut to the canvas.
      const SvgImage& image = *source.image;
      layer.pixels.assign(std::size_t(width) * height * 4, 0);
      for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::int64_t cy = image.y + y;
        if (cy < 0 || cy >= height) continue;
        for (std::uint32_t x = 0; x < image.width; ++x) {
          const std::int64_t cx = image.x + x;
          if (cx < 0 || cx >= width) continue;
          std::memcpy(&layer.pixels[(std::size_t(cy) * width + cx) * 4], &image.pixels[(std::size_t(y) * image.width + x) * 4], 4);
        }
      }
      ++out.image_layers;
    } else {
      layer.vector_nodes = std::move(source.nodes);
      ++out.vector_layers;
    }
    import.layers.push_back(std::move(layer));
  }
  auto built = build_layered_document(store, std::move(import), path.filename().string());
  if (!built) return std::unexpected(built.error());
  out.content = std::move(*built);
  out.content.next_object_id = next_id;
  for (SymbolDefinition& symbol : symbols)
    out.content.layers_state.symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(symbol)));
  out.content.layers_state.next_symbol_id = kSvgFirstSymbolId + symbols.size();
  out.content.layers_state.page_color = 0xFFFFFF01u;  // a white page under the artwork
  return out;
}

}  // namespace quoril
