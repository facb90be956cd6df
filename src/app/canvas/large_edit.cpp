/*
 * Counts the canvas cells an edit may have changed on screen, and asks the compositor for a coarse
 * picture when there are many. A look taken before the edit records tile addresses and the
 * settings of layers and folders; afterwards it is compared with the document as it is then. Tiles
 * are compared by address, not by pixels, so the cost does not grow with the tile size. Each cell
 * counts once, however many layers changed in it.
 */
#include "app/canvas/large_edit.h"

#include <algorithm>
#include <iterator>

#include "app/app.h"
#include "canvas/coarse_composite.h"
#include "canvas/compositor.h"

namespace quoril {

namespace {

// The pointers serve as identities only and are not read through here. An empty cell gives null.
std::vector<const Tile*> addresses(const TileGrid& grid) {
  std::vector<const Tile*> out(grid.size());
  std::ranges::transform(grid, out.begin(), [](const TileRef& t) { return t.get(); });
  return out;
}

// The layer's own folder comes first, then its folder chain. Keeping the whole chain lets a change
// to an outer folder reach the layers nested deeper, and shows when a layer's folders were
// rearranged.
std::vector<std::uint64_t> folders_of(const DocumentLayers& doc, const Layer& layer) {
  if (!layer.folder) return {};
  std::vector<std::uint64_t> out{*layer.folder};
  std::ranges::copy(folder_chain(doc.folders, *layer.folder), std::back_inserter(out));
  return out;
}

// A layer without a mask gets an empty list, which compares like a mask with no tiles.
TilesLook::LayerLook look_at(const DocumentLayers& doc, const Layer& layer) {
  return {layer.id,
          layer.opacity,
          layer.blend_mode,
          layer.visible,
          folders_of(doc, layer),
          addresses(layer.tiles),
          layer.mask ? addresses(layer.mask->tiles) : std::vector<const Tile*>{}};
}

std::vector<TilesLook::FolderLook> look_at_folders(const DocumentLayers& doc) {
  std::vector<TilesLook::FolderLook> out;
  out.reserve(doc.folders.size());
  for (const FolderNode& folder : doc.folders) {
    const auto mask = doc.folder_masks.find(folder.id);
    const bool masked = mask != doc.folder_masks.end();
    out.push_back({folder.id, folder.parent, folder.opacity, folder.blend_mode, folder.visible,
                   masked && mask->second.enabled,
                   masked ? addresses(mask->second.tiles) : std::vector<const Tile*>{}, folder.fill});
  }
  return out;
}

// The mask's tiles are left out on purpose: the caller compares them cell by cell, so a small mask
// edit does not count every cell of the folder.
bool same_look(const TilesLook::FolderLook& a, const TilesLook::FolderLook& b) {
  return a.parent == b.parent && a.opacity == b.opacity && a.blend_mode == b.blend_mode && a.visible == b.visible &&
         a.mask_enabled == b.mask_enabled && a.fill == b.fill;
}

}  // namespace

TilesLook look_at_tiles(const DocumentLayers& doc) {
  TilesLook look;
  look.cells = doc.tile_count;
  look.layers.reserve(doc.layers.size());
  for (const Layer& layer : doc.layers) look.layers.push_back(look_at(doc, layer));
  look.folders = look_at_folders(doc);
  return look;
}

std::uint64_t cells_changed_since(const TilesLook& before, const DocumentLayers& now) {
  // Another canvas size: every cell is another picture.
  if (before.cells != now.tile_count) return std::max(before.cells, now.tile_count);
  // One flag per cell, so marking a cell twice does not count it twice.
  std::vector<std::uint8_t> changed(now.tile_count, 0);
  const auto mark_present = [&](const std::vector<const Tile*>& tiles) {
    for (std::size_t i = 0; i < tiles.size() && i < changed.size(); ++i)
      if (tiles[i]) changed[i] = 1;
  };
  // A cell past the end of a list counts as empty: {p, q} against {p, r, s} marks cells 1 and 2.
  // That also covers a mask that was added or removed.
  const auto mark_different = [&](const std::vector<const Tile*>& a, const std::vector<const Tile*>& b) {
    for (std::size_t i = 0; i < changed.size(); ++i)
      if ((i < a.size() ? a[i] : nullptr) != (i < b.size() ? b[i] : nullptr)) changed[i] = 1;
  };
  std::vector<std::uint8_t> matched(before.layers.size(), 0);
  std::vector<TilesLook::LayerLook> layers_now;
  layers_now.reserve(now.layers.size());
  for (const Layer& layer : now.layers) {
    layers_now.push_back(look_at(now, layer));
    const TilesLook::LayerLook& after = layers_now.back();
    const auto was = std::ranges::find(before.layers, layer.id, &TilesLook::LayerLook::id);
    // A new layer, or one whose settings or folders changed, can look different wherever it has
    // tiles, before or after. With the same settings only the cells whose layer or mask tile was
    // replaced count.
    if (was == before.layers.end() || was->opacity != after.opacity || was->blend_mode != after.blend_mode ||
        was->visible != after.visible || was->folders != after.folders) {
      mark_present(after.tiles);
      if (was != before.layers.end()) mark_present(was->tiles);
    } else {
      mark_different(was->tiles, after.tiles);
      mark_different(was->mask, after.mask);
    }
    if (was != before.layers.end()) matched[std::size_t(was - before.layers.begin())] = 1;
  }
  // Layers that are gone: each cell they had now shows what lay under them.
  for (std::size_t i = 0; i < before.layers.size(); ++i)
    if (!matched[i]) mark_present(before.layers[i].tiles);
  // A folder's look is drawn over every cell of the layers in it, before and after the step.
  const auto mark_folder = [&](std::uint64_t folder) {
    using Looks = std::vector<TilesLook::LayerLook>;
    // Both sides are searched, as a layer may have had tiles, or been in the folder, on one side
    // only.
    for (const Looks* side : std::initializer_list<const Looks*>{&before.layers, &layers_now})
      for (const TilesLook::LayerLook& layer : *side)
        if (std::ranges::find(layer.folders, folder) != layer.folders.end()) mark_present(layer.tiles);
  };
  const std::vector<TilesLook::FolderLook> folders_now = look_at_folders(now);
  for (const TilesLook::FolderLook& folder : folders_now) {
    const auto was = std::ranges::find(before.folders, folder.id, &TilesLook::FolderLook::id);
    if (was == before.folders.end() || !same_look(*was, folder))
      mark_folder(folder.id);
    else
      mark_different(was->mask, folder.mask);
  }
  // Deleted folders do not turn up in the loop above, so they are looked for from the old side.
  for (const TilesLook::FolderLook& folder : before.folders)
    if (std::ranges::find(folders_now, folder.id, &TilesLook::FolderLook::id) == folders_now.end())
      mark_folder(folder.id);
  // Layers in another order over each other: where each one moved, the stack is another.
  std::vector<std::uint64_t> order_before, order_now;
  // Both lists keep only the layers present before and after, so they have the same length and can
  // be compared by position. Deleting B from A, B, C leaves A, C in both, and nothing counts as
  // moved.
  for (std::size_t i = 0; i < before.layers.size(); ++i)
    if (matched[i]) order_before.push_back(before.layers[i].id);
  for (const Layer& layer : now.layers)
    if (std::ranges::find(before.layers, layer.id, &TilesLook::LayerLook::id) != before.layers.end())
      order_now.push_back(layer.id);
  // Moving the last of 1, 2, 3 to the front gives 3, 1, 2: every position differs, so all three
  // are marked. The old tiles are enough here, since cells where a layer's tiles changed were
  // marked above.
  for (std::size_t k = 0; k < order_now.size(); ++k)
    if (order_now[k] != order_before[k])
      mark_present(std::ranges::find(before.layers, order_now[k], &TilesLook::LayerLook::id)->tiles);
  return std::uint64_t(std::ranges::count(changed, 1));
}

void show_large_edit_whole(CanvasPart& app, std::uint64_t cells_changed) {
  // A count equal to the limit still takes the normal path; only more than that asks for the
  // coarse picture.
  if (cells_changed <= kCoarseAfterTiles || !app.gpu || !app.gpu->compositor) return;
  ask_coarse_picture_of_edit(*app.gpu->compositor);
}

}  // namespace quoril
