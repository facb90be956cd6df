// Fuzz target for OpenRaster files: the archive, its stack.xml and every layer image through
// the real import, with a small pixel budget so that runs stay quick. Any bytes give a layered
// import within the limits or an error sentence, never a crash.
#include "fuzz_driver.h"
#include "io/native/container/zip_writer.h"
#include "io/raster/openraster_import.h"
#include "io_raster/raster_fixtures.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kBudget = 16ull << 20;
  auto imported = quoril::read_openraster_archive({data, size}, {kBudget});
  if (!imported) {
    if (imported.error().empty()) std::abort();
    return 0;
  }
  const std::uint64_t layer_bytes = std::uint64_t{imported->width} * imported->height * 4;
  if (layer_bytes * imported->layers.size() > kBudget) std::abort();
  for (const quoril::ImportedLayer& layer : imported->layers) {
    if (layer.pixels.size() != layer_bytes) std::abort();
    if (!(layer.opacity >= 0.0f && layer.opacity <= 1.0f)) std::abort();
  }
  for (std::size_t j = 0; j < imported->folders.size(); ++j) {
    const auto& folder = imported->folders[j];
    if (folder.parent && *folder.parent >= j) std::abort();  // outer folders come first
    for (std::size_t member : folder.members)
      if (member >= imported->layers.size()) std::abort();
  }
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  auto archive = [](std::string_view stack, bool tile) {
    StoredZipBuilder zip;
    append_stored_zip_entry(zip, "mimetype", {reinterpret_cast<const uint8_t*>("image/openraster"), 16});
    append_stored_zip_entry(zip, "stack.xml", {reinterpret_cast<const uint8_t*>(stack.data()), stack.size()});
    append_stored_zip_entry(zip, "a.png", test::encode_rgba_png(test::pattern_rgba(5, 3, true), 5, 3));
    if (tile) append_stored_zip_entry(zip, "t.png", test::encode_rgba_png(test::pattern_rgba(2, 2, false), 2, 2));
    return finish_zip_archive(std::move(zip));
  };
  return {
      archive("<image w='8' h='6'><stack><stack x='2' y='-1' isolation='auto'><layer src='a.png' x='-3' "
              "composite-op='svg:multiply' opacity='0.5'/></stack><layer src='t.png' background_tile=''/>"
              "<layer src='missing.png'/></stack></image>",
              true),
      archive("<?xml version='1.0'?><image w='4' h='4'><stack><layer name='&amp;' src='a.png' "
              "composite-op='svg:exclusion' visibility='hidden'/></stack></image>",
              false),
  };
}
