// The GIMP-made layers.psd fixture opened by our reader as a document, for the tests that
// export it again and show the result to other programs. Quoril blends in linear light where
// GIMP and Krita blend the stored sRGB values, so a translucent or Multiply pixel differs by
// design: those tests compare pictures on a hard-edged copy (every layer Normal and fully
// opaque, the mask and the hidden layer kept), whose pixels do not depend on where blending
// happens, and check the modes and opacities on the layers themselves.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "diagnostics/outside_programs.h"
#include "io/native/load/doc_restore.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"

namespace quoril::test {

enum class Edges : std::uint8_t { AsMade, Hard };

inline std::expected<LoadedDocument, std::string> open_layers_fixture(const std::shared_ptr<TileStore>& store,
                                                                      Edges edges) {
  const char* root = std::getenv("QUORIL_SOURCE_DIR");
  const auto bytes = read_file_bytes(std::filesystem::path(root ? root : ".") / "tests/io_psd/fixtures/layers.psd");
  auto import = read_psd_bytes(bytes);
  if (!import) return std::unexpected(import.error());
  auto doc = build_layered_document(store, std::move(*import), "layers.psd");
  if (doc && edges == Edges::Hard)
    for (Layer& layer : doc->layers_state.layers) {
      layer.opacity = 1.0f;
      layer.blend_mode = BlendMode::Normal;
    }
  return doc;
}

}  // namespace quoril::test
