// Large edits shown whole: a step that changes the picture over many tiles (a filter applied,
// an undo or redo of one) asks the compositor for a coarse picture of the edited canvas, so the
// view shows it whole at once and sharp as the tiles follow, not a band of it at a time. A step
// over a few tiles composites them at once, as before.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "document/layers.h"

namespace quoril {

struct CanvasPart;

// Which tile each layer (and its mask) holds in each cell, and the layer's own look, taken
// before a step: the cells it changed are counted after it. Addresses only: the tiles a step
// replaces stay alive in its undo entry.
struct TilesLook {
  struct LayerLook {
    std::uint64_t id = 0;
    float opacity = 1.0f;
    BlendMode blend_mode = BlendMode::Normal;
    bool visible = true;
    std::vector<std::uint64_t> folders;  // its folder, then that folder's ancestors
    std::vector<const Tile*> tiles, mask;
  };
  struct FolderLook {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> parent;
    float opacity = 1.0f;
    BlendMode blend_mode = BlendMode::Normal;
    bool visible = true;
    bool mask_enabled = false;
    std::vector<const Tile*> mask;
    float fill = 1.0f;
  };
  std::vector<LayerLook> layers;
  std::vector<FolderLook> folders;
  std::uint64_t cells = 0;
};
TilesLook look_at_tiles(const DocumentLayers& doc);
// The cells whose tiles or layers differ between the look and the document now: every cell of a
// layer that came, went, moved in the stack or into another folder or changed its opacity, mode
// or visibility, every cell of the layers in a folder that came, went, moved or changed its
// opacity, mode, visibility or mask's use, and each cell where a layer or a folder's mask holds
// another tile.
std::uint64_t cells_changed_since(const TilesLook& before, const DocumentLayers& now);

// Asks for the coarse picture when the edit just made changed more cells than a view composites
// tile by tile before it shows them.
void show_large_edit_whole(CanvasPart& app, std::uint64_t cells_changed);

}  // namespace quoril
