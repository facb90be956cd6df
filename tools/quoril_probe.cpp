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
//   quoril-probe import IMAGE [OUT.png]
//                                     the image through the real import path into a new
//                                     document, its composite written as 8-bit RGBA PNG; a
//                                     refused file prints the import's error and exits 1.
//                                     Without OUT only the document is made (the open's own
//                                     time) and its size and layer count printed
//   quoril-probe convert IN OUT       what `quoril --export OUT IN` does: IN opened as the
//                                     window opens it, OUT written as the window's export of
//                                     its format writes it (see `quoril --help`)
#include "app/cli/command_line.h"
#include "files/bounded_read.h"
#include "records/doc_file.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "io/native/container/zip_reader.h"
#include "tiles/tile_blob.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"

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
             "       quoril-probe import IMAGE [OUT.png]\n"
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
  if (!out) {
    fmt::print("OK {}x{} {} layers\n", content.width, content.height, content.layers_state.layers.size());
    return 0;
  }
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

// The program's own conversion (quoril --export OUT IN), so the tests of this tool hold the
// command line's code.
int convert_command(const char* in, const char* out) {
  ExportCommand command;
  command.output = out;
  command.inputs.emplace_back(in);
  return run_export_command(command, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "open" && argc == 3) return open_command(argv[2]);
  if (command == "zip-list" && argc == 3) return zip_list_command(argv[2]);
  if (command == "flatten" && argc == 4) return flatten_command(argv[2], argv[3]);
  if (command == "import" && (argc == 3 || argc == 4)) return import_command(argv[2], argc == 4 ? argv[3] : nullptr);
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
