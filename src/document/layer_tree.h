// Making layers and folders, the folder tree, tree moves, loading and the layer-tree
// snapshot that makes structural commands undoable. All main-thread operations on
// `DocumentLayers`; refusals change nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/layers.h"

namespace quoril {

// ---- Creation -------------------------------------------------------------------------

// Linear RGBA, straight alpha (the tile maker premultiplies).
using LinearColor = std::array<double, 4>;
struct PaperColor {
  LinearColor rgba{1, 1, 1, 1};
};

Layer make_layer(std::uint64_t id, std::string name, std::uint64_t cell_count);
Layer make_filled_layer(const std::shared_ptr<TileStore>& store, std::uint64_t id,
                        std::string name, std::uint64_t cell_count, const LinearColor& rgba);
// "Prefix N" numbering: one more than the largest valid u32 number after the prefix.
std::string next_numbered_name(const DocumentLayers& doc, std::string_view prefix);
std::uint64_t new_layer_insert_index(const DocumentLayers& doc, std::uint64_t index,
                                     bool into_folder);
std::uint64_t add_raster_layer(DocumentLayers& doc, std::uint64_t index);
// An empty raster layer with the given name, placed as New Layer places it; its index.
std::uint64_t add_named_raster_layer(DocumentLayers& doc, std::uint64_t index, std::string name);
std::uint64_t add_graphic_layer(DocumentLayers& doc);
void insert_paper_layer(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                        const LinearColor& rgba);
std::expected<std::uint64_t, GpuTileError> duplicate_layers(DocumentLayers& doc,
                                                            const std::shared_ptr<TileStore>& store,
                                                            std::uint64_t source,
                                                            std::uint64_t target);
// None when the folder ids are used up.
std::optional<std::uint64_t> new_folder_node(DocumentLayers& doc);
DocumentLayers build_new_document(const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                  std::uint32_t height,
                                  std::optional<PaperColor> paper);
DocumentLayers document_layers_from_layers(std::vector<Layer> layers, std::uint64_t active,
                                           std::uint64_t tile_count,
                                           std::uint64_t tiles_across);

// ---- Folder tree ----------------------------------------------------------------------

// The state of a folder before a property edit; the folder-properties undo record.
struct FolderProps {
  std::string name;
  float opacity = 1.0f;
  bool visible = true;
  BlendMode blend_mode = BlendMode::Normal;
  std::uint64_t id = 0;
  float fill = 1.0f;
  friend bool operator==(const FolderProps&, const FolderProps&) = default;
};
FolderProps folder_props_of(const FolderNode& folder);

bool layer_is_effectively_visible(const DocumentLayers& doc, std::uint64_t index);
std::optional<LayerMask> replace_folder_mask(DocumentLayers& doc, std::uint64_t folder_id,
                                             std::optional<LayerMask> mask);
// Removes the folder and its sub-folders; the layers directly in them stay in place and
// join the removed folder's parent (the top level for a top-level folder).
void remove_folder_nodes(DocumentLayers& doc, std::uint64_t folder_id);
// Restores exactly what was recorded, including an opacity outside 0..1.
void restore_folder_properties(DocumentLayers& doc, const FolderProps& props);

// ---- Folder helpers -------------------------------------------------------------------

inline constexpr std::uint8_t kMaxFolderDepth = 7;

std::uint8_t folder_depth(const std::vector<FolderNode>& folders, std::uint64_t id);
std::uint64_t folder_end_index(const DocumentLayers& doc, std::uint64_t id);
std::vector<std::uint64_t> descendant_folders(const DocumentLayers& doc, std::uint64_t id);
struct FolderMoveDepth {
  bool too_deep = false;
  std::uint8_t new_depth = 0;
};
FolderMoveDepth folder_move_too_deep(const DocumentLayers& doc, std::uint64_t id,
                                     std::optional<std::uint64_t> new_parent);
// A queued tile list; none is the whole layer.
using QueuedTiles = std::optional<std::vector<std::uint64_t>>;
void merge_tile_lists(QueuedTiles& queued, QueuedTiles incoming, std::uint64_t limit);

// ---- Tree moves -----------------------------------------------------------------------

void set_layer_folder(DocumentLayers& doc, std::uint64_t index, bool into,
                      std::uint64_t folder);
bool move_layer_to(DocumentLayers& doc, std::uint64_t index, std::uint64_t target,
                   std::uint8_t above);
std::optional<std::uint64_t> group_into_new_folder(DocumentLayers& doc);
void move_folder_block(DocumentLayers& doc, std::uint64_t folder, bool into,
                       std::uint64_t new_parent, std::optional<std::uint64_t> anchor,
                       std::uint8_t above);
bool move_layers_into_folder(DocumentLayers& doc, const std::vector<std::uint64_t>& ids,
                             std::uint64_t active_id, bool into, std::uint64_t folder);
bool move_layers_next_to(DocumentLayers& doc, const std::vector<std::uint64_t>& ids,
                         std::uint64_t active_id, std::uint64_t anchor, std::uint8_t above);

// ---- Loading and restoring ------------------------------------------------------------

struct LoadedFolder {
  std::optional<std::uint64_t> parent;
  std::string name;
  std::uint64_t id = 0;
  float opacity = 1.0f;
  std::optional<std::uint8_t> color_label;
  bool visible = true;
  bool collapsed = false;
  BlendMode blend_mode = BlendMode::Normal;
  std::vector<std::uint64_t> member_layers;
  float fill = 1.0f;
};

struct FolderMaskSnapshot {
  std::uint64_t folder_id = 0;
  TileGrid tiles;
  bool enabled = true;
};

struct LayerTreeSnapshot {
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> placement;
  std::vector<FolderNode> folders;
  std::vector<std::uint64_t> selected_layers;
  std::uint64_t active_layer = 0;
  std::uint64_t next_folder_id = 0;
  std::vector<FolderMaskSnapshot> folder_masks;
};

// The largest folder or layer id a file may carry: the one after it must still be a valid id.
inline constexpr std::uint64_t kMaxLoadedFolderId = ~std::uint64_t{0} - 1;
inline constexpr std::uint64_t kMaxLoadedLayerId = ~std::uint64_t{0} - 1;

// Refuses a layer id of 2^64 - 1, which would leave no next id.
std::expected<DocumentLayers, std::string> build_loaded_layers(std::vector<Layer> layers,
                                                               std::uint64_t active,
                                                               std::uint32_t width,
                                                               std::uint32_t height);
// Refuses (changing nothing) a folder id of 2^64 - 1, which would leave no next id.
std::expected<void, std::string> install_loaded_folder_tree(DocumentLayers& doc,
                                                            std::vector<LoadedFolder> folders);
std::pair<std::vector<Layer>, std::uint64_t> replace_all_layers(DocumentLayers& doc,
                                                                std::vector<Layer> layers,
                                                                std::uint64_t active,
                                                                std::uint32_t width,
                                                                std::uint32_t height);
std::expected<LayerTreeSnapshot, GpuTileError> snapshot_layer_tree(const DocumentLayers& doc,
                                                                   const std::shared_ptr<TileStore>& store,
                                                                   bool allow_abandoned);
void restore_layer_tree(DocumentLayers& doc, LayerTreeSnapshot snapshot);
std::optional<std::pair<std::uint64_t, SelectionChannel>> take_selection_channel(
    DocumentLayers& doc, std::uint64_t channel_id);

}  // namespace quoril
