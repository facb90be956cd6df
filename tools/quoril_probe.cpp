// quoril-probe: looks at native documents from the command line, through the same code the
// program uses.
//
//   quoril-probe open FILE            the loader's error text, or OK with the canvas, the
//                                     resolution, the layer count, each repair warning and
//                                     a summary of what was restored
//   quoril-probe save-new W H N OUT [--noise SEED]
//                                     saves a new W x H document of N raster layers through
//                                     the normal save path (a single record stream when
//                                     MORVINEL_CLASSIC_SAVE selects it); the layers are empty,
//                                     or with --noise every layer is filled with opaque
//                                     random pixels drawn from SEED, so saves of real size
//                                     can be tested and timed
//   quoril-probe flatten FILE OUT.png the document's composite through the CPU reference
//                                     compositor, as a PNG (straight sRGB colour)
//   quoril-probe zip-list FILE        each ZIP entry with its size and CRC check, or why it
//                                     was dropped; exits 1 when any entry is damaged
//   quoril-probe import IMAGE OUT.png the image through the real import path into a new
//                                     document, its composite written as 8-bit RGBA PNG; a
//                                     refused file prints the import's error and exits 1
//   quoril-probe convert IN OUT       any file the program opens (native documents, images,
//                                     .svg, .ora) as a document, written in the format OUT's
//                                     extension names (.quoril, .png, .jpg, .tif, .svg, .ora,
//                                     .pdf); prints the layer and
//                                     vector-object counts. Formats without a writer yet are
//                                     refused with exit 2. An animated document (an
//                                     animated GIF, an image folder, or a native document
//                                     with a timeline) goes out as an animation when OUT
//                                     ends in .gif, .apng (or .png), .mp4, or names a folder
//                                     (ending in "/" or existing): numbered PNGs and their
//                                     timing file; it prints the frame count
#include "files/bounded_read.h"
#include "records/doc_file.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_model.h"
#include "vector/tree_walk.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "io/native/container/zip_reader.h"
#include "tiles/tile_blob.h"
#include "common/pixel_resize.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/export_encoders.h"
#include "io/raster/layered_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/pdf_document.h"
#include "io/raster/openraster_import.h"
#include "io/raster/read_back.h"
#include "io/raster/svg_document.h"
#include "io/raster/svg_import.h"
#include "io/raster/image_sequence.h"
#include "io/animation/animation_export.h"
#include "animation/frame_cels.h"

#include <thread>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

using namespace quoril;

int usage() {
  std::fputs("usage: quoril-probe open FILE\n"
             "       quoril-probe save-new WIDTH HEIGHT LAYERS OUT [--noise SEED]\n"
             "       quoril-probe flatten FILE OUT.png\n"
             "       quoril-probe zip-list FILE\n"
             "       quoril-probe import IMAGE OUT.png\n"
             "       quoril-probe convert IN OUT\n",
             stderr);
  return 2;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

int open_command(const char* path) {
  auto loaded = decode_document_at_path(path);
  if (!loaded) {
    fmt::print("{}\n", loaded.error().display());
    return 1;
  }
  const uint32_t version = loaded->record.version;
  auto restored = restore_document(std::move(*loaded), make_tile_store(nullptr, kMinCachePages));
  if (!restored) {
    fmt::print("{}\n", restored.error());
    return 1;
  }
  const LoadedDocument& d = *restored;
  const auto& layers = d.layers_state.layers;
  fmt::print("OK {}x{} {} dpi {} layers (version {})\n", d.width, d.height, d.dpi, layers.size(),
             version);
  for (const std::string& warning : d.warnings) fmt::print("{}\n", warning);
  auto count = [&](auto has) { return std::count_if(layers.begin(), layers.end(), has); };
  fmt::print(
      "restored: {} folders, {} layer masks, {} folder masks, {} fills, {} adjustments, {} "
      "effect stacks, {} clones, {} Colorize links, {} selection channels, {} frames, {} cels, "
      "undo history {}\n",
      d.layers_state.folders.size(), count([](const Layer& l) { return l.mask.has_value(); }),
      d.layers_state.folder_masks.size(), count([](const Layer& l) { return bool(l.fill); }),
      count([](const Layer& l) { return bool(l.adjustment); }),
      count([](const Layer& l) { return bool(l.live_effects); }),
      count([](const Layer& l) { return l.clone_source.has_value(); }),
      count([](const Layer& l) { return bool(l.colorize); }),
      d.layers_state.selection_channels.size(), d.timeline.frame_count, d.timeline.cels.size(),
      undo_history_is_empty(*d.undo_history) ? "empty" : "kept");
  return 0;
}

std::optional<uint64_t> parse_u64(std::string_view text) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// splitmix64: a fixed, well-mixed sequence from any seed.
uint64_t next_random(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Every cell of every layer becomes a tile of opaque random pixels.
void fill_with_noise(DocFile& doc, uint64_t seed) {
  uint64_t state = seed;
  std::vector<uint8_t> pixels(kTileBytes);
  for (LayerData& layer : doc.layers) {
    for (StoredTile& tile : layer.tiles) {
      for (std::size_t i = 0; i < pixels.size(); i += 8) {
        const uint64_t r = next_random(state);
        std::memcpy(pixels.data() + i, &r, 8);
        pixels[i + 3] = 255;
        pixels[i + 7] = 255;
      }
      tile = pack_tile(pixels);
    }
  }
}

DocFile new_document(uint32_t width, uint32_t height, uint32_t layers) {
  DocFile doc;
  doc.width = width;
  doc.height = height;
  doc.dpi = 72.0f;
  doc.tile_size = 256;
  const uint64_t cells = uint64_t{(width + 255) / 256} * ((height + 255) / 256);
  for (uint32_t i = 0; i < layers; ++i) {
    LayerData layer;
    layer.id = i;
    layer.name = fmt::format("Layer {}", i + 1);
    layer.tiles.resize(cells);
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = layers == 0 ? 0 : layers - 1;
  return doc;
}

int save_new_command(uint32_t width, uint32_t height, uint32_t layers, std::optional<uint64_t> noise,
                     const char* out) {
  if (width == 0 || width > 16384 || height == 0 || height > 16384 || layers == 0) {
    std::fputs("quoril-probe: the canvas must be 1 to 16384 pixels a side, with a layer\n",
               stderr);
    return 2;
  }
  DocFile doc = new_document(width, height, layers);
  if (noise) fill_with_noise(doc, *noise);
  auto body = write_native_container(std::move(doc), std::nullopt);
  if (!body) {
    fmt::print(stderr, "{}\n", body.error());
    return 1;
  }
  auto saved = save_native_document_staged(std::move(*body), out);
  if (!saved) {
    fmt::print(stderr, "{}\n", saved.error());
    return 1;
  }
  if (saved->durability_warning) fmt::print(stderr, "{}\n", *saved->durability_warning);
  return 0;
}

int zip_list_command(const char* path) {
  // A developer tool: any size the machine can hold.
  auto bytes = read_bounded_file(path, std::uint64_t{1} << 40);
  if (!bytes) {
    fmt::print("{}: could not be read\n", path);
    return 1;
  }
  const auto walked = walk_zip_archive(*bytes, ZipFaultPolicy::ContinuePastFaults);
  if (!walked) {
    fmt::print("{}\n", walked.error());
    return 1;
  }
  int status = 0;
  for (const auto& item : *walked) {
    if (item.data) {
      fmt::print("{} {} bytes CRC ok\n", item.name, item.data->size());
    } else {
      fmt::print("{}: {}\n", item.name, describe_zip_entry_fault(item.data.error()));
      status = 1;
    }
  }
  return status;
}

int flatten_command(const char* path, const char* out) {
  auto loaded = decode_document_at_path(path);
  if (!loaded) {
    fmt::print(stderr, "{}\n", loaded.error().display());
    return 1;
  }
  auto restored = restore_document(std::move(*loaded), make_tile_store(nullptr, kMinCachePages));
  if (!restored) {
    fmt::print(stderr, "{}\n", restored.error());
    return 1;
  }
  const LoadedDocument& d = *restored;
  RasterExportOptions options;
  options.dpi = 0.0f;
  if (auto written = export_document_image(d.layers_state, d.width, d.height, options, out); !written) {
    fmt::print(stderr, "{}\n", written.error());
    return 1;
  }
  return 0;
}

int import_command(const char* image, const char* out) {
  auto doc = open_image_document(make_tile_store(nullptr, kMinCachePages), image);
  if (!doc) {
    fmt::print("{}\n", doc.error().display());
    return 1;
  }
  const LoadedDocument& content = doc->content;
  RasterExportOptions options;
  options.dpi = 0.0f;
  auto written = export_document_image(content.layers_state, content.width, content.height, options, out);
  if (!written) {
    fmt::print("{}\n", written.error());
    return 1;
  }
  if (doc->profile_note) fmt::print("{}\n", *doc->profile_note);
  fmt::print("OK {}x{}\n", content.width, content.height);
  return 0;
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

std::expected<LoadedDocument, std::string> open_any(const char* path, const std::shared_ptr<TileStore>& store) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec) || lower_extension(path) == ".gif") {
    auto prepared = std::filesystem::is_directory(path, ec) ? prepare_image_sequence(store, path)
                                                            : prepare_gif_import(store, path);
    if (!prepared) return std::unexpected(prepared.error());
    return sequence_document(store, std::move(*prepared));
  }
  if (lower_extension(path) == ".quoril") {
    auto loaded = decode_document_at_path(path);
    if (!loaded) return std::unexpected(loaded.error().display());
    return restore_document(std::move(*loaded), store);
  }
  if (lower_extension(path) == ".svg") {
    auto doc = open_svg_document(store, path, SvgOutlineStrokes::No);
    if (!doc) return std::unexpected(doc.error());
    for (const std::string& note : doc->notes) fmt::print(stderr, "note: {}\n", note);
    return std::move(doc->content);
  }
  if (lower_extension(path) == ".ora") {
    auto imported = read_openraster_file(path);
    if (!imported) return std::unexpected(imported.error());
    return build_layered_document(store, std::move(*imported), std::filesystem::path(path).filename().string());
  }
  auto doc = open_image_document(store, path);
  if (!doc) return std::unexpected(doc.error().display());
  return std::move(doc->content);
}

// Every frame of the document's timeline, composited as the export does, through the worker
// of the format OUT names. 0, or 1 with the error printed.
int export_animation(LoadedDocument& doc, const std::filesystem::path& out, AnimationExportFormat format) {
  Timeline& t = doc.timeline;
  const auto size = clamp_animation_export_size(doc.width, doc.height, format);
  auto destination = inspect_animation_destination(out, format);
  if (!destination) {
    fmt::print(stderr, "{}\n", destination.error());
    return 1;
  }
  AnimationExportSpec spec;
  spec.format = format;
  spec.destination = std::move(*destination);
  spec.frame_count = t.frame_count;
  spec.fps = t.frame_rate;
  spec.width = size.width;
  spec.height = size.height;
  auto render = [&](std::uint32_t frame) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (frame != t.current_frame) {
      store_frame_tiles(t, doc.layers_state);
      t.current_frame = frame;
      load_frame_into_layers(t, doc.layers_state);
    }
    auto pixels = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
    if (!pixels || size == AnimationFrameSize{doc.width, doc.height}) return pixels;
    const auto resized = resample_rgba(*pixels, doc.width, doc.height, size.width, size.height);
    return std::vector<std::uint8_t>(resized.begin(), resized.end());
  };
  if (format == AnimationExportFormat::Gif) {
    const std::uint64_t stride = std::max<std::uint64_t>(1, std::uint64_t{size.width} * size.height * t.frame_count / 65536);
    for (std::uint32_t f = 0; f < t.frame_count; ++f) {
      auto frame = render(f);
      if (!frame) {
        fmt::print(stderr, "{}\n", frame.error());
        return 1;
      }
      collect_palette_sample(*frame, stride, spec.colour_sample);
    }
  }
  auto [sender, receiver] = make_frame_channel();
  ExportWorkerHandle worker = spawn_export_worker(std::move(spec), std::move(receiver));
  for (std::uint32_t f = 0; f < t.frame_count; ++f) {
    auto frame = render(f);
    if (!frame) {
      fmt::print(stderr, "{}\n", frame.error());
      break;  // the short stream removes the staging output
    }
    FrameSendOutcome sent;
    while ((sent = sender.try_send(*frame)) == FrameSendOutcome::Full) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (sent == FrameSendOutcome::Disconnected) break;
  }
  { FrameSender closed = std::move(sender); }
  const ExportWorkerResult result = worker.join();
  if (const auto* written = std::get_if<AnimationWritten>(&result)) {
    fmt::print("OK {} frames, {}x{}, {} fps\n", written->frames, size.width, size.height, t.frame_rate);
    return 0;
  }
  if (const auto* failed = std::get_if<ExportFailed>(&result)) fmt::print(stderr, "{}\n", failed->message);
  else fmt::print(stderr, "the frame stream ended before every frame was written\n");
  return 1;
}

// The layered exports as the export command writes them: every exported layer rendered,
// then the SVG (vector layers as vectors) or the OpenRaster archive.
std::expected<void, std::string> write_layered(const LoadedDocument& doc, const std::shared_ptr<TileStore>& store,
                                               const std::string& ext, const char* out) {
  std::vector<ExportLayerPixels> rendered;
  for (const std::size_t index : exported_layer_indices(doc.layers_state)) {
    auto layer = ext == ".svg" ? render_svg_export_layer(doc.layers_state, index, doc.width, doc.height)
                               : render_export_layer(doc.layers_state, index, doc.width, doc.height, ClipHandling::Bake);
    if (!layer) return std::unexpected(layer.error());
    rendered.push_back(std::move(*layer));
  }
  if (ext == ".svg") {
    auto masks = read_svg_folder_masks(doc.layers_state, rendered, store, doc.width, doc.height);
    if (!masks) return std::unexpected(masks.error());
    auto images = encode_svg_folder_masks(*masks, doc.width, doc.height);
    if (!images) return std::unexpected(images.error());
    auto items = svg_layers_from_pixels(rendered, *images);
    if (!items) return std::unexpected(items.error());
    std::vector<SymbolDefinition> symbols;
    for (const auto& symbol : doc.layers_state.symbols)
      if (symbol) symbols.push_back(*symbol);
    const std::string svg = write_svg_document(*items, doc.width, doc.height, std::nullopt, symbols);
    auto written = write_verified_export(out, {reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()},
                                         {ReadBackKind::Svg, doc.width, doc.height});
    if (!written) return std::unexpected(written.error());
    return {};
  }
  auto merged = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  if (!merged) return std::unexpected(merged.error());
  auto written = write_openraster_export(out, ExportImage{std::move(*merged), doc.width, doc.height}, rendered);
  if (!written) return std::unexpected(written.error());
  return {};
}

int convert_command(const char* in, const char* out) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = open_any(in, store);
  if (!doc) {
    fmt::print(stderr, "{}\n", doc.error());
    return 1;
  }
  const std::string ext = lower_extension(out);
  const std::string_view out_text = out;
  std::error_code ec;
  const bool to_folder = out_text.ends_with('/') || std::filesystem::is_directory(out, ec);
  const bool animated = doc->timeline.frame_count > 1;
  if (to_folder || ext == ".gif" || ext == ".apng" || ext == ".mp4" || (ext == ".png" && animated)) {
    if (!animated) {
      fmt::print(stderr, "quoril-probe: {} has a single frame, not an animation\n", in);
      return 1;
    }
    if (to_folder) {
      std::filesystem::create_directories(out, ec);
      return export_animation(*doc, std::filesystem::path(out) / "frame.png", AnimationExportFormat::PngSequence);
    }
    const AnimationExportFormat format = ext == ".gif"   ? AnimationExportFormat::Gif
                                         : ext == ".mp4" ? AnimationExportFormat::Mp4
                                                         : AnimationExportFormat::Apng;
    return export_animation(*doc, out, format);
  }
  if (ext == ".quoril") {
    auto model = build_container_model(save_model_inputs(*doc, store));
    if (!model) {
      fmt::print(stderr, "{}\n", save_model_error_text(model.error()));
      return 1;
    }
    auto body = write_native_container(std::move(*model), std::nullopt);
    if (!body) {
      fmt::print(stderr, "{}\n", body.error());
      return 1;
    }
    if (auto saved = save_native_document_staged(std::move(*body), out); !saved) {
      fmt::print(stderr, "{}\n", saved.error());
      return 1;
    }
  } else if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff") {
    RasterExportOptions options;
    options.dpi = 0.0f;
    options.format = ext == ".png"                    ? RasterExportFormat::Png
                     : ext == ".jpg" || ext == ".jpeg" ? RasterExportFormat::Jpeg
                                                       : RasterExportFormat::CmykTiff;
    if (auto written = export_document_image(doc->layers_state, doc->width, doc->height, options, out); !written) {
      fmt::print(stderr, "{}\n", written.error());
      return 1;
    }
  } else if (ext == ".svg" || ext == ".ora") {
    if (auto written = write_layered(*doc, store, ext, out); !written) {
      fmt::print(stderr, "{}\n", written.error());
      return 1;
    }
  } else if (ext == ".pdf") {
    auto content = build_layered_pdf_content(doc->layers_state, doc->width, doc->height);
    if (!content) {
      fmt::print(stderr, "{}\n", content.error());
      return 1;
    }
    std::expected<ExportWritten, std::string> written;
    if (auto* layered = std::get_if<PdfLayeredContent>(&*content)) {
      written = write_vector_pdf(std::move(layered->items), doc->width, doc->height, std::nullopt, {}, doc->dpi,
                                 std::nullopt, out);
    } else {
      auto merged = composite_document_rgba(doc->layers_state, doc->width, doc->height, 0);
      if (!merged) {
        fmt::print(stderr, "{}\n", merged.error());
        return 1;
      }
      written = write_raster_pdf(ExportImage{std::move(*merged), doc->width, doc->height}, std::nullopt, {}, doc->dpi,
                                 std::nullopt, out);
    }
    if (!written) {
      fmt::print(stderr, "{}\n", written.error());
      return 1;
    }
  } else {
    fmt::print(stderr, "quoril-probe: no writer for \"{}\" yet\n", ext);
    return 2;
  }
  std::size_t objects = 0;
  for (const Layer& l : doc->layers_state.layers)
    if (l.graphic) objects += collect_leaf_objects(l.graphic->nodes).size();
  fmt::print("OK {} layers, {} vector objects\n", doc->layers_state.layers.size(), objects);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "open" && argc == 3) return open_command(argv[2]);
  if (command == "zip-list" && argc == 3) return zip_list_command(argv[2]);
  if (command == "flatten" && argc == 4) return flatten_command(argv[2], argv[3]);
  if (command == "import" && argc == 4) return import_command(argv[2], argv[3]);
  if (command == "convert" && argc == 4) return convert_command(argv[2], argv[3]);
  if (command == "save-new" && (argc == 6 || argc == 8)) {
    const auto w = parse_u32(argv[2]);
    const auto h = parse_u32(argv[3]);
    const auto n = parse_u32(argv[4]);
    if (!w || !h || !n) return usage();
    std::optional<uint64_t> noise;
    if (argc == 8) {
      if (std::string_view(argv[6]) != "--noise") return usage();
      noise = parse_u64(argv[7]);
      if (!noise) return usage();
    }
    return save_new_command(*w, *h, *n, noise, argv[5]);
  }
  return usage();
}
