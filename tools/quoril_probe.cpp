// quoril-probe: looks at native documents from the command line, through the same code the
// program uses.
//
//   quoril-probe open FILE            the loader's error text, or OK with the canvas, the
//                                     resolution, the layer count and each repair warning
//   quoril-probe save-new W H N OUT   saves a new W x H document of N empty raster layers
//                                     through the normal save path (a single record stream
//                                     when MORVINEL_CLASSIC_SAVE selects it)
#include "common/environment.h"
#include "io/native/container_layout.h"
#include "io/native/container_writer.h"
#include "io/native/doc_file.h"
#include "io/native/doc_file_loader.h"
#include "io/native/record_writer.h"
#include "io/native/save_native.h"
#include "io/native/save_record_version.h"
#include "io/native/stream_versioned.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

using namespace quoril;

int usage() {
  std::fputs("usage: quoril-probe open FILE\n"
             "       quoril-probe save-new WIDTH HEIGHT LAYERS OUT\n",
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
  const DocFile& d = loaded->record;
  fmt::print("OK {}x{} {} dpi {} layers (version {})\n", d.width, d.height, d.dpi,
             d.layers.size(), d.version);
  for (const std::string& warning : loaded->warnings) fmt::print("{}\n", warning);
  return 0;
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

std::expected<SaveBody, std::string> container_body(const DocFile& doc) {
  std::vector<uint8_t> manifest(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(manifest);
  if (auto encoded = encode_manifest_body(doc, sink); !encoded)
    return std::unexpected(fmt::format("encode failed: {}", encoded.error().message()));
  auto container = assemble_native_container(manifest, {}, std::nullopt);
  if (!container) return std::unexpected(std::move(container.error()));
  return SaveBody{std::move(*container)};
}

int save_new_command(uint32_t width, uint32_t height, uint32_t layers, const char* out) {
  if (width == 0 || width > 16384 || height == 0 || height > 16384 || layers == 0) {
    std::fputs("quoril-probe: the canvas must be 1 to 16384 pixels a side, with a layer\n",
               stderr);
    return 2;
  }
  DocFile doc = new_document(width, height, layers);
  std::expected<SaveBody, std::string> body;
  if (container_save_switch()) {
    body = container_body(doc);
  } else {
    // A document of empty raster layers needs nothing a later layout adds.
    const uint32_t version = choose_record_version(RecordVersionFacts{});
    auto record = std::make_shared<VersionedDocFile>(versioned_doc_file(std::move(doc), version));
    body = SaveBody{DocumentRecordEncoder([record](RecordSink& sink) {
      return encode_versioned_doc_file(*record, sink);
    })};
  }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "open" && argc == 3) return open_command(argv[2]);
  if (command == "save-new" && argc == 6) {
    const auto w = parse_u32(argv[2]);
    const auto h = parse_u32(argv[3]);
    const auto n = parse_u32(argv[4]);
    if (!w || !h || !n) return usage();
    return save_new_command(*w, *h, *n, argv[5]);
  }
  return usage();
}
