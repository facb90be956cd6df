// Layered files into documents: what a layered reader (OpenRaster) hands over — canvas-size
// straight RGBA layers bottom first, a folder list whose position is the folder's id, and the
// notes of what did not come across exactly — and the new document built from it.
//
// Ids in the built document: the layer made from imported layer i is layer i + 1, the folder
// made from imported folder j is folder j. The last layer is active.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/blend_mode.h"
#include "records/doc_extension_records.h"
#include "records/fill_adjustment_records.h"
#include "records/scene_side_records.h"
#include "io/native/load/doc_restore.h"
#include "io/raster/image_document.h"

namespace quoril {

class TileStore;
struct VectorNode;
struct LayerEffects;
struct VectorMask;

// The part of the canvas a plane covers, inside the canvas.
struct ImportedBounds {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// A canvas-size coverage plane (255 shows) and whether the mask is switched on; with
// `bounds`, the plane covers only those and every other pixel is `outside`.
struct ImportedMask {
  std::vector<std::uint8_t> plane;
  bool enabled = true;
  std::optional<ImportedBounds> bounds;
  std::uint8_t outside = 255;
};

// An editable text that came with a layer, in the source file's terms: `record.font_family`
// is its PostScript font name and `record.size` its em size in px; the opening side matches
// the font and converts size and leading (the line distance in px, 0 when unknown).
struct ImportedText {
  TextLayerData record;
  float leading = 0.0f;
};

struct ImportedLayer {
  std::string name;
  std::vector<std::uint8_t> pixels;  // width x height x 4 of the canvas (or `bounds`), straight sRGB RGBA8
  std::optional<ImportedBounds> bounds;  // set: `pixels` cover these, the rest is transparent
  // Set where the reader decodes the pixels only as the layer is built: `pixels` is empty, and
  // this fills the plane it is given (resized to `bounds`, its pages used again) or says why
  // it could not. Called once.
  std::function<std::expected<void, std::string>(std::vector<std::uint8_t>& plane)> later_pixels;
  // Beside it, the same pixels a band of rows at a time, so the layer's tiles are made as its
  // rows decode and it is never held whole: rows of `bounds` from `first` into `rows` (whole
  // rows), asked for side by side on several threads, each row once. `later_done` follows
  // once every row came; a band that fails leaves the failure's own words to `later_pixels`.
  std::function<std::expected<void, std::string>(std::uint64_t first, std::span<std::uint8_t> rows)> later_rows;
  // And, where the reader can, the same rows written straight into the memory they end up in
  // (the tiles' own) instead of whole rows: see PictureRowRun.
  PictureRunsMaker later_runs;
  std::function<std::expected<void, std::string>()> later_done;
  float opacity = 1.0f;
  bool visible = true;
  bool clipped = false;
  bool locked = false;
  bool transparency_locked = false;
  bool selected = false;  // the file's own choice of layers to work on; the top one is made active
  BlendMode blend_mode = BlendMode::Normal;
  Knockout knockout = Knockout::None;
  float fill_opacity = 1.0f;  // kept apart from opacity on a knockout layer
  std::optional<ImportedMask> mask;
  // An editable vector mask: `mask` is then its rendering, `painted_mask` the painted part.
  std::shared_ptr<const VectorMask> vector_mask;
  std::optional<ImportedMask> painted_mask;
  std::optional<AdjustmentKind> adjustment;  // an adjustment layer: no pixels
  std::optional<FillKind> fill;              // a fill layer, its pixels as drawn
  // A vector layer's editable artwork; its tiles are drawn from it (no pixels needed).
  std::vector<std::shared_ptr<const VectorNode>> vector_nodes;
  // Live effects, drawn into the layers listed (indices in the layer list, one a slot).
  std::shared_ptr<const LayerEffects> effects;
  std::vector<std::size_t> effect_layers;
  // A placed (smart object) layer's embedded original and the corners it sits on; the pixels
  // are the source program's rendering of it. Its layer id is filled in by the import.
  std::optional<PlacedImageData> placed_original;
  // A text layer's words; the pixels above stay the source program's rendering.
  std::optional<ImportedText> text;
};

struct ImportedFolder {
  std::optional<std::size_t> parent;  // index in the folder list
  std::string name;
  float opacity = 1.0f;
  bool visible = true;
  bool collapsed = false;
  BlendMode blend_mode = BlendMode::Normal;
  std::vector<std::size_t> members;  // indices in the layer list
  std::optional<ImportedMask> mask;
  float fill = 1.0f;  // a Pass Through folder's Fill; others have it folded into opacity
};

struct LayeredImport {
  std::vector<ImportedLayer> layers;  // bottom first
  std::vector<ImportedFolder> folders;
  std::vector<std::string> notes;
  // The notes say only how colours were carried into sRGB, the same way for the layers as for
  // the picture the file's writer stored: the layers still open as that picture shows them.
  bool notes_keep_stored_picture = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 96.0f;
  ColorMixing color_mixing = ColorMixing::LinearLight;  // how the new document mixes its layers
  bool bottom_is_background = true;  // as the document's `bottom_layer_is_background`
  // The symbols that pattern paints of the vector layers name; their tiles are drawn from them.
  std::vector<std::shared_ptr<const SymbolDefinition>> symbols;
};

inline constexpr std::uint32_t kLayeredImportEdgeMax = 16'384;

// Whether the vector layers' tiles are drawn from their artwork as the document is built, or
// left empty for the caller to draw (an open that shows the page before its tiles).
enum class VectorLayerTiles : std::uint8_t { Draw, Leave };

// The new document, or the body of the refusal ("{name} does not contain any importable
// layers.", "{name} has an unsupported {w}x{h} canvas. The maximum is 16384x16384.").
// Each layer's pixels are released once its tiles are made; the layers that decode later do so
// one after another into one plane.
std::expected<LoadedDocument, std::string> build_layered_document(const std::shared_ptr<TileStore>& store,
                                                                  LayeredImport&& import,
                                                                  std::string_view display_name,
                                                                  VectorLayerTiles vector_tiles = VectorLayerTiles::Draw);

}  // namespace quoril
