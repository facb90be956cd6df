// SVG files as new documents: the file is read on a worker thread with a large stack (the
// conversion recurses once per group level), its layer groups become vector layers of
// editable objects and its embedded images raster layers, bottom first, over a white page.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/native/load/doc_restore.h"
#include "io/svg/svg_reader.h"

namespace quoril {

class TileStore;
struct PreparedVectorArtwork;

inline constexpr std::uint32_t kSvgCanvasEdgeMax = 16'384;

struct SvgDocument {
  LoadedDocument content;
  std::vector<std::string> notes;  // what did not come across exactly
  std::uint64_t vector_layers = 0, image_layers = 0;
};

// The scene of the file, read on the "svg-import" thread (16 MiB stack); the reader's texts,
// "the SVG reader could not start: {}" when the thread cannot be made.
std::expected<SvgScene, std::string> read_svg_file_on_worker(const std::filesystem::path& path,
                                                             SvgOutlineStrokes outline,
                                                             SvgLayerFolders folders = SvgLayerFolders::Merge);

// Told once the file is read and its document built, before its vector layers' tiles are
// drawn (most of a large file's open): the document then, whose graphic layers hold their
// artwork and empty tiles, and each layer's artwork made ready to draw (null for a layer
// without), which the tiles are drawn from next. False stops the open, which fails with "the
// open was cancelled".
using SvgBuiltWatch =
    std::function<bool(const LoadedDocument&, std::span<const std::shared_ptr<const PreparedVectorArtwork>>)>;

// The new document; errors are the reader's texts and "It declares a {}x{} canvas. The
// maximum is {}x{}.".
std::expected<SvgDocument, std::string> open_svg_document(const std::shared_ptr<TileStore>& store,
                                                          const std::filesystem::path& path,
                                                          SvgOutlineStrokes outline,
                                                          const SvgBuiltWatch& built = nullptr);

struct DocumentLayers;
struct UndoHistory;

// Import SVG Layers: the scene's layers added above the active layer of a live document of
// the given canvas, each vector run a graphic layer and each image a raster layer, the newest
// active and alone selected; its pattern symbols join the document's. Everything is recorded
// as one undo step. Returns the notes: the scene's, then the clipping note when the canvas is
// narrower or shorter than the SVG. Fails with the conversion's error, adding nothing.
std::expected<std::vector<std::string>, std::string> add_svg_scene_to_document(
    DocumentLayers& doc, UndoHistory& history, const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
    std::uint32_t canvas_height, SvgScene&& scene);

}  // namespace quoril
