// SVG files as new documents: the file is read on a worker thread with a large stack (the
// conversion recurses once per group level), its layer groups become vector layers of
// editable objects and its embedded images raster layers, bottom first, over a white page.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/native/load/doc_restore.h"
#include "io/svg/svg_reader.h"

namespace quoril {

class TileStore;

inline constexpr std::uint32_t kSvgCanvasEdgeMax = 16'384;

struct SvgDocument {
  LoadedDocument content;
  std::vector<std::string> notes;  // what did not come across exactly
  std::uint64_t vector_layers = 0, image_layers = 0;
};

// The scene of the file, read on the "svg-import" thread (16 MiB stack); the reader's texts,
// "the SVG reader could not start: {}" when the thread cannot be made.
std::expected<SvgScene, std::string> read_svg_file_on_worker(const std::filesystem::path& path,
                                                             SvgOutlineStrokes outline);

// The new document; errors are the reader's texts and "It declares a {}x{} canvas. The
// maximum is {}x{}.".
std::expected<SvgDocument, std::string> open_svg_document(const std::shared_ptr<TileStore>& store,
                                                          const std::filesystem::path& path,
                                                          SvgOutlineStrokes outline);

}  // namespace quoril
