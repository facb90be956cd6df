// The open document's layer state: the ordered layer list (bottom first), the folder tree,
// folder masks, selection, id counters and the two change counters.
//
// Invariants kept by every operation of the document model:
//  1. `layers` is never empty once a document exists.
//  2. `active_layer` < layers.size().
//  3. `selected_layers` is ascending, without duplicates and non-empty.
//  4. Layer ids are unique; folder ids are unique.
//  5. After every structural change, every layer `folder`, folder `parent` and
//     `folder_masks` key names an existing folder (`prune_folder_links`).
//  6. The bottom layer keeps index 0; only `insert_paper_layer` adds a layer under it.
//  7. The members of a folder (with its sub-folders) form one contiguous run of layers.
//
// Records that belong to other parts of the program (text, vector strokes, effects, ...)
// are held as shared immutable records: an edit replaces the pointer, never the pointee, so
// sharing one between a layer, its copies and undo snapshots behaves like a deep copy.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/blend_mode.h"
#include "document/selection_channel.h"
#include "document/tile_copy.h"

namespace quoril {

struct TextLayerRecord;
struct VectorStrokeContent;
struct VectorNode;
struct FillLayerRecord;
struct AdjustmentLayerRecord;
struct PlacedImage;
struct RetainedTransform;
struct ColorizeLink;
struct LayerEffects;
struct VectorMask;
struct SymbolDefinition;
struct SharedGradient;
struct Artboard;
struct ExportSet;

template <typename T>
using SharedRecord = std::shared_ptr<const T>;

// Per tile column and row, how many cells of a grid hold a tile, and the bounding box of
// the occupied cells (meaningful only while `present` > 0; all zero otherwise).
struct TileOccupancy {
  std::vector<std::uint32_t> column_counts;
  std::vector<std::uint32_t> row_counts;
  std::uint64_t tiles_across = 0;
  std::uint64_t present = 0;
  std::uint64_t min_column = 0, max_column = 0, min_row = 0, max_row = 0;
  friend bool operator==(const TileOccupancy&, const TileOccupancy&) = default;
};

// A raster mask: present tiles hold the value in R, G and B with alpha 255; an empty cell
// reads as 255 (reveal) over the whole cell.
struct LayerMask {
  TileGrid tiles;
  bool enabled = true;
};

struct CloneLink {
  std::uint64_t source_id = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  friend bool operator==(const CloneLink&, const CloneLink&) = default;
};
// How far a clone's offset reaches each way, in canvas pixels.
inline constexpr std::int32_t kCloneOffsetLimit = 16384;

// The content of a graphic layer: its top-level vector objects and two further values.
struct GraphicContent {
  std::vector<std::shared_ptr<const VectorNode>> nodes;
  std::uint64_t value_a = 0;
  std::uint64_t value_b = 0;
};

struct Layer {
  std::uint64_t id = 0;
  std::string name;
  TileGrid tiles;
  TileOccupancy occupancy;
  float opacity = 1.0f;
  BlendMode blend_mode = BlendMode::Normal;
  bool visible = true;
  bool locked = false;
  bool transparency_locked = false;
  bool clipped = false;
  bool reference = false;
  std::optional<std::uint8_t> color_label;
  std::optional<std::uint64_t> folder;
  std::optional<CloneLink> clone_source;
  std::optional<LayerMask> mask;
  SharedRecord<VectorMask> vector_mask;
  std::optional<LayerMask> painted_mask;  // only with a vector mask
  SharedRecord<TextLayerRecord> text;
  SharedRecord<VectorStrokeContent> vector_strokes;
  SharedRecord<GraphicContent> graphic;
  SharedRecord<FillLayerRecord> fill;
  SharedRecord<AdjustmentLayerRecord> adjustment;
  SharedRecord<PlacedImage> placed_image;
  SharedRecord<RetainedTransform> retained_transform;
  SharedRecord<ColorizeLink> colorize;
  SharedRecord<LayerEffects> live_effects;
  Knockout knockout = Knockout::None;
  // Fades the layer's own content as its opacity does, but not the hole its knockout makes;
  // only a knockout layer keeps it apart from its opacity.
  float fill_opacity = 1.0f;
};

struct FolderNode {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> parent;
  std::string name;
  float opacity = 1.0f;
  BlendMode blend_mode = BlendMode::Normal;
  bool visible = true;
  std::optional<std::uint8_t> color_label;
  bool collapsed = false;  // view state: no revision, no undo, not saved
  // Fades the folder's content as its opacity does. On a Pass Through folder below 1 it also
  // weakens the blend modes of what it holds: they see the backdrop at 1 - fill (a layered
  // file's group Fill).
  float fill = 1.0f;
};

// A comic panel drawn by the Panel tool.
struct Panel {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // two corners, either order
  float rotation = 0;                     // radians about the centre
  float border_width = 0;
  std::array<std::uint8_t, 4> border_rgba{};
  std::optional<std::array<std::uint8_t, 4>> fill_rgba;
  friend bool operator==(const Panel&, const Panel&) = default;
};

struct SelectedFolder {
  std::uint64_t id = 0;
  std::uint64_t change_stamp = 0;
};

// Which layer list this is, as a number no other list in the process carries: the revision
// counts one list's changes only, so two documents (or two pages of a Book) can stand at the
// same revision with different layers. A copy is a list of its own that changes apart from
// its source and draws a new number; a move hands the number over and leaves the source a
// new one.
class LayerListIdentity {
 public:
  LayerListIdentity();
  LayerListIdentity(const LayerListIdentity&);
  LayerListIdentity(LayerListIdentity&& other) noexcept;
  LayerListIdentity& operator=(const LayerListIdentity&);
  LayerListIdentity& operator=(LayerListIdentity&& other) noexcept;
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_;
};

// Where the document mixes what shows through its layers: in linear light (the canvas's own
// way, and the default), or on the stored sRGB-encoded values, as 8- and 16-bit documents
// from other painting programs were made to look (their opacity, masks, edges and blend
// modes all mix the encoded numbers). LinearModes mixes in linear light too, and its blend
// modes also work on the linear values, as float documents of other programs are drawn
// (linear light throughout); in the others a mode works on the encoded colour.
enum class ColorMixing : std::uint8_t { LinearLight = 0, StoredValues = 1, LinearModes = 2 };
inline constexpr std::uint8_t kLastColorMixing = 2;

struct DocumentLayers {
  std::vector<Layer> layers;
  std::vector<std::uint64_t> selected_layers;
  std::uint64_t active_layer = 0;
  std::optional<SelectedFolder> selected_folder;
  std::vector<FolderNode> folders;
  std::map<std::uint64_t, LayerMask> folder_masks;
  std::uint64_t next_layer_id = 0;
  std::uint64_t next_folder_id = 0;
  std::uint64_t tile_count = 0;
  std::uint64_t tiles_across = 0;
  std::uint64_t revision = 0;
  std::uint64_t change_stamp = 0;
  bool new_layer_at_top_level = false;
  std::uint32_t page_color = 0;
  ColorMixing color_mixing = ColorMixing::LinearLight;
  // Whether the bottom layer, where it lies outside every folder, is the document's Background:
  // what a deep knockout, and a shallow one outside every folder, cuts down to with the paper
  // under it. A layered file with no Background layer clears it, and they cut to the paper alone.
  bool bottom_layer_is_background = true;

  std::vector<SelectionChannel> selection_channels;
  std::uint64_t next_channel_id = 1;
  std::vector<SharedRecord<Artboard>> artboards;
  std::uint64_t next_artboard_id = 1;
  std::vector<SharedRecord<ExportSet>> export_sets;
  std::uint64_t next_export_set_id = 1;
  std::vector<SharedRecord<SymbolDefinition>> symbols;
  std::uint64_t next_symbol_id = 1;
  std::vector<SharedRecord<SharedGradient>> shared_gradients;
  std::uint64_t next_shared_gradient_id = 1;
  std::vector<Panel> panels;
  LayerListIdentity identity;
};

// What a cache that holds layer indices, layer ids or folder indices was made for: one list
// at one revision, with its counts (a change that forgot the revision still shows in them).
// A cache whose stamp differs from its document's is rebuilt or dropped.
struct LayerListStamp {
  std::uint64_t identity = 0;
  std::uint64_t revision = 0;
  std::uint64_t layers = 0;
  std::uint64_t folders = 0;
  bool operator==(const LayerListStamp&) const = default;
};
LayerListStamp layer_list_stamp(const DocumentLayers& doc);

inline constexpr std::size_t kMaxFolderChain = 8;
inline constexpr std::uint64_t kNoFolderId = ~std::uint64_t{0};

// The process-wide stamp counter: starts at 1, each draw returns the value before the add.
std::uint64_t draw_layer_change_stamp();
// revision + 1 and a new change stamp: every structural change.
void note_structure_changed(DocumentLayers& doc);

Layer& active_layer(DocumentLayers& doc);
const Layer& active_layer(const DocumentLayers& doc);
// Index of the layer with the id, if any.
std::optional<std::uint64_t> layer_index_of(const DocumentLayers& doc, std::uint64_t id);
const FolderNode* find_folder(const DocumentLayers& doc, std::uint64_t id);
FolderNode* find_folder(DocumentLayers& doc, std::uint64_t id);

void select_single_layer(DocumentLayers& doc, std::uint64_t index);
void toggle_layer_selection(DocumentLayers& doc, std::uint64_t index);
void extend_layer_selection(DocumentLayers& doc, std::uint64_t index);
std::optional<Layer> take_layer_at(DocumentLayers& doc, std::uint64_t index);
void prune_folder_links(DocumentLayers& doc);
void set_layer_name(DocumentLayers& doc, std::uint64_t index, std::string name);
bool set_reference_layer(DocumentLayers& doc, std::uint64_t index, bool on);
bool layer_is_plain(const Layer& layer);
bool bottom_layer_is_empty(const DocumentLayers& doc);
bool bottom_layer_is_opaque(const DocumentLayers& doc);
// Keyframe channel types of an adjustment kind, in parameter order; none for other kinds.
std::optional<std::vector<std::uint8_t>> adjustment_channels(std::uint16_t kind_tag);

// Ancestors of folder f (at most 8), nearest first, stopping at a missing folder, a folder
// without parent or a repeated id.
std::vector<std::uint64_t> folder_chain(const std::vector<FolderNode>& folders, std::uint64_t f);
// The layer's own folder or one of that folder's first 7 ancestors is g.
bool layer_in_folder(const DocumentLayers& doc, const Layer& layer, std::uint64_t g);

// The layers inside folder g: lowest and highest index and how many there are.
struct FolderRun {
  std::optional<std::uint64_t> first, last;
  std::uint64_t count = 0;
  bool contiguous() const { return count == 0 || count == *last - *first + 1; }
};
FolderRun folder_run(const DocumentLayers& doc, std::uint64_t g);

}  // namespace quoril
