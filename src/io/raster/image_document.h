// Images into documents: straight sRGB RGBA8 pixels become layer tiles (premultiplied in
// linear light, stored sRGB-encoded, the tiles' own form), and an opened image becomes a new
// untitled document with a white "Paper" layer and the image layer above it.
//
// Entry points for the application:
//   open_image_document  decode a file and build its new document (no GPU, no window)
//   image_layer_tiles    the tiles of an image centred on a canvas, for Import Image
//   placed_image_tiles   the tiles of an image placed at a corner of its own on a canvas
//   canvas_layer_tiles   the tiles of a canvas-size picture, consumed as they are made
//   placed_layer_tiles   the same for a picture covering part of the canvas
//   made_layer_tiles     the same for a picture whose rows are made as its tiles need them
//   image_layer_name     a layer name from the file name
//   add_image_layer_to_document  Import Image's document change: a new raster layer above
//                        the active one, named and filled; the caller records the undo step
#pragma once

#include "tiles/tile.h"
#include "tiles/tile_store.h"
#include "document/tile_copy.h"
#include "io/native/load/doc_restore.h"
#include "io/raster/image_import.h"
#include "io/raster/image_sequence.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr float kImageDocumentDpi = 96.0f;


// Every cell of a canvas_width x canvas_height grid (row-major, 256 px cells); cells with no
// visible pixel stay empty. The image is centred; what falls outside the canvas is cut.
TileGrid image_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                           std::uint32_t canvas_height, const DecodedImage& image);

// The same for an image whose top-left corner sits at (x, y) on the canvas: only the cells it
// reaches are visited, so a small picture on a large canvas costs what the picture does.
TileGrid placed_image_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, const DecodedImage& image, std::int64_t x, std::int64_t y);

// The same for a canvas-size picture (straight sRGB RGBA8, width x height x 4), consumed as it
// goes: its memory is handed back a row of tiles at a time and freed at the end.
TileGrid canvas_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, std::vector<std::uint8_t>&& pixels);

// The same for a picture of `width` x `height` whose top-left corner sits at (left, top) of
// the canvas, consumed as it goes in the same way; or kept whole for its owner to use again
// (a span of `width` x `height` x 4 bytes).
TileGrid placed_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, std::vector<std::uint8_t>&& pixels, std::uint32_t left,
                            std::uint32_t top, std::uint32_t width, std::uint32_t height);
TileGrid placed_layer_tiles(const std::shared_ptr<TileStore>& store, std::uint32_t canvas_width,
                            std::uint32_t canvas_height, std::span<const std::uint8_t> pixels, std::uint32_t left,
                            std::uint32_t top, std::uint32_t width, std::uint32_t height);

// The same for a picture made as its tiles need it: `rows` writes the picture's rows from
// `first` into the span it is given (whole rows of straight sRGB RGBA8), asked for side by side
// on the task pool, each row once, a band of tile rows at a time. The picture is never held
// whole; `bands` keeps the bands' memory from one picture to the next. The first failure of
// `rows` met, if any, and no tiles.
using PictureRowsMaker = std::function<std::expected<void, std::string>(std::uint64_t first, std::span<std::uint8_t> rows)>;
struct PictureBands {
  std::mutex lock;
  std::vector<std::vector<std::uint8_t>> free;
  std::vector<TileBlob> free_cells;  // raw tile blocks no tile kept, their pages present
};
// Where `runs` writes rows: column x of the k-th row asked for at `at + k * stride + (x - x0) * 4`,
// a run holding the columns from x0 up to the next run's x0 (the last one to the picture's
// width). The same bytes `rows` would give those rows.
struct PictureRowRun {
  std::uint8_t* at = nullptr;
  std::size_t stride = 0;
  std::uint64_t x0 = 0;
};
using PictureRunsMaker = std::function<std::expected<void, std::string>(std::uint64_t first, std::uint64_t count,
                                                                       std::span<const PictureRowRun> runs)>;
// With `runs` given, the cells the picture covers whole are written straight into their tiles'
// raw blocks, with no band between.
std::expected<TileGrid, std::string> made_layer_tiles(const std::shared_ptr<TileStore>& store,
                                                      std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                      const PictureRowsMaker& rows, std::uint32_t left,
                                                      std::uint32_t top, std::uint32_t width, std::uint32_t height,
                                                      PictureBands& bands, const PictureRunsMaker& runs = {});

// The file name without its last extension (a leading dot starts none), invalid UTF-8
// replaced; "Imported image" when that is blank.
std::string image_layer_name(const std::filesystem::path& path);

// Adds the image, centred, as a new raster layer above the active layer (it becomes the
// active and only selected layer). Returns the new layer's index. No undo is recorded here.
// `at`: where the layer goes (above the active layer when not given).
std::uint64_t add_image_layer_to_document(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                          const DecodedImage& image, std::string name,
                                          std::optional<std::uint64_t> at = std::nullopt);

struct ImageDocument {
  LoadedDocument content;
  // The "Color profile converted" note, when the file's profile was converted.
  std::optional<std::string> profile_note;
};

// The new document of an image of the file's size, at 96 dpi: Paper (opaque white) and the
// image layer, which is active. Errors are the import's texts (ImageImportError::display).
// A PNG's tiles are made as its rows are decoded; `stop` (when given) ends that decode at its
// next strip of rows, failing with an empty text. `watch` (when given) is told of the rows as
// they are decoded, so the picture can be shown before it is whole.
struct PictureRowsWatch {
  // The picture's size, once its header is read and before any of its rows: a PNG's or a
  // JPEG's from its first bytes before the rest of the file is read, then again from the
  // decoder (or with the first look).
  std::function<void(std::uint32_t width, std::uint32_t height)> size;
  // A strip of straight sRGB RGBA8 rows from `first_row`, `rows` of them, once its tiles are
  // made (on the task pool, while the next strip decodes).
  std::function<void(std::uint32_t first_row, std::uint32_t rows, std::span<const std::uint8_t> rgba)> rows;
  // On the decoding thread after each strip (and a first look) was handed on, before
  // the next one decodes.
  std::function<void()> after_strip;
  // A PNG inflated whole before its first strip: how many of its rows are inflated, a few times
  // a second from a thread of the decoder's while no strip comes.
  std::function<void(std::uint32_t rows)> inflated;
  // And the rows that inflate is done with, from the top, ahead of their strips (as `rows`
  // gets them, in bands of kPngInflatedBand, from the decoder's other thread): the same rows
  // the strips bring where its last `inflated` count is the height.
  std::function<void(std::uint32_t first, std::uint32_t rows, std::span<const std::uint8_t> rgba)> inflated_rows;
  // A JPEG's or an interlaced PNG's first look at the whole picture (ImportStripSink::look),
  // before its rows; a JPEG's EXIF thumbnail comes as a look before that one, which replaces it.
  std::uint32_t look_edge = 0;
  std::function<void(std::uint32_t width, std::uint32_t height, const RgbaImage& look)> look;
  // Before an open reads its file itself when the read ahead given to it could not be used
  // (another file was saved over it, or it ran out of memory): what that read ahead showed
  // is not this picture.
  std::function<void()> start_over;
};
std::expected<ImageDocument, ImageImportError> open_image_document(const std::shared_ptr<TileStore>& store,
                                                                   const std::filesystem::path& path,
                                                                   const std::atomic<bool>* stop = nullptr,
                                                                   const PictureRowsWatch* watch = nullptr);
// A picture named on the command line, read whole, given its first look (`watch`'s size and
// look) and decoded (its rows to `watch` as they come) on threads of their own from the
// program's start, while its window and GL context are still being made. Only a PNG, a JPEG, a
// TIFF or a WebP, which show before they are whole; none for another file. The open of the same path waits for
// that decode and takes the document it made, its tiles packed ahead for the open's tile store,
// unless another file was renamed over it since (it is then opened as it is now). Dropped
// unused, its decode stops at its next strip, its memory goes when its threads end, and it is
// never waited for.
struct EarlyPictureRead;
// `stop` (one of its own when not given) ends its decode at the next strip; it is set when the
// read ahead is dropped, and the watch's `after_strip` may wait on it.
std::shared_ptr<EarlyPictureRead> start_early_picture_read(const std::filesystem::path& path, PictureRowsWatch watch,
                                                           std::shared_ptr<std::atomic<bool>> stop = nullptr);
// Waits until the file is read, its look made and its decode ended (the open does this itself).
void finish_early_picture_read(EarlyPictureRead& early);
std::expected<ImageDocument, ImageImportError> open_image_document(const std::shared_ptr<TileStore>& store,
                                                                   const std::filesystem::path& path,
                                                                   const std::atomic<bool>* stop,
                                                                   const PictureRowsWatch* watch,
                                                                   const std::shared_ptr<EarlyPictureRead>& early);
// The image's pixels are spent as its tiles are made (canvas_layer_tiles).
ImageDocument image_document_from_pixels(const std::shared_ptr<TileStore>& store, DecodedImage image,
                                         std::string layer_name);

// The new document of an image sequence or an animated GIF, at 96 dpi: Paper and the
// sequence layer (active), whose drawings are cels exposed one after another for their
// holds on a timeline at the sequence's rate. The first drawing is the layer's own pixels
// (its cel keeps no tiles of its own); every other layer shows an empty cel throughout.
LoadedDocument sequence_document(const std::shared_ptr<TileStore>& store, PreparedSequence&& sequence);

}  // namespace quoril
