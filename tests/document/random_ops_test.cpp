// Long random sequences of layer and folder operations, with the document's invariants
// checked after every step.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "document/doc_fixture.h"

namespace quoril {
namespace {

// A failed ASSERT leaves only this function, so the caller has to test for a fatal failure itself.
// The step text is attached to each failure reported from here.
void check_invariants(const DocumentLayers& doc, std::uint64_t bottom_id, const std::string& step) {
  SCOPED_TRACE(step);
  ASSERT_FALSE(doc.layers.empty());
  ASSERT_EQ(doc.layers[0].id, bottom_id);
  ASSERT_LT(doc.active_layer, doc.layers.size());
  ASSERT_FALSE(doc.selected_layers.empty());
  // Strictly increasing means sorted and free of duplicates, so checking the last index below
  // bounds them all.
  for (std::size_t i = 1; i < doc.selected_layers.size(); ++i)
    ASSERT_LT(doc.selected_layers[i - 1], doc.selected_layers[i]);
  ASSERT_LT(doc.selected_layers.back(), doc.layers.size());

  // Both id sets are filled before any reference is followed, so a folder may name a parent that
  // comes later in the list.
  std::set<std::uint64_t> layer_ids, folder_ids;
  for (const auto& l : doc.layers) {
    ASSERT_TRUE(layer_ids.insert(l.id).second) << "duplicate layer id " << l.id;
    ASSERT_LT(l.id, doc.next_layer_id);
    // Occupancy is updated along with each tile change; recounting it from the tiles exposes an
    // update that was missed or made twice.
    ASSERT_EQ(l.occupancy, tile_occupancy(l.tiles, doc.tiles_across)) << "occupancy drift on " << l.id;
  }
  for (const auto& f : doc.folders) {
    ASSERT_TRUE(folder_ids.insert(f.id).second) << "duplicate folder id " << f.id;
    ASSERT_LT(f.id, doc.next_folder_id);
  }
  for (const auto& l : doc.layers) {
    if (l.folder) {
      ASSERT_TRUE(folder_ids.contains(*l.folder));
    }
  }
  for (const auto& f : doc.folders) {
    if (f.parent) {
      ASSERT_TRUE(folder_ids.contains(*f.parent));
    }
    ASSERT_LE(folder_depth(doc.folders, f.id), kMaxFolderDepth);
    // The members of a folder, with its sub-folders, form one run of layers.
    ASSERT_TRUE(folder_run(doc, f.id).contiguous()) << "folder " << f.id << " is not contiguous";
  }
}

TEST(RandomLayerOps, InvariantsHoldAfterEveryStep) {
  auto store = make_tile_store(nullptr, 8);
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    // Picks from 0 to n - 1 inclusive. n must not be 0, as n - 1 would wrap round to the largest
    // value.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    DocumentLayers doc = build_new_document(store, 700, 520, std::nullopt);
    const std::uint64_t bottom = doc.layers[0].id;
    for (int step = 0; step < 300; ++step) {
      std::size_t n = doc.layers.size();
      auto any_layer = [&] { return std::uint64_t(pick(n)); };
      auto any_folder = [&]() -> std::uint64_t {
        // With no folders this id can't match, so the operations also meet a folder that does not
        // exist.
        return doc.folders.empty() ? 12345 : doc.folders[pick(doc.folders.size())].id;
      };
      int op = int(pick(14));
      // Written before the operation, because a failure is seen only after the state has changed.
      // Layer 4 in folder 2 reads "4@2", and folder 3 inside folder 2 reads "3<2".
      std::string dump;
      for (auto& l : doc.layers) dump += std::to_string(l.id) + (l.folder ? "@" + std::to_string(*l.folder) : "") + " ";
      dump += "| ";
      for (auto& f : doc.folders) dump += std::to_string(f.id) + (f.parent ? "<" + std::to_string(*f.parent) : "") + " ";
      switch (op) {
        // Inserts at the active index or just above it, but never at 0, which would displace the
        // bottom layer.
        case 0: case 1: add_raster_layer(doc, std::max<std::uint64_t>(1, doc.active_layer + pick(2))); break;
        case 2: {
          // When only the bottom layer is left, the index passed is 1, past the end, and the
          // invariants must hold after that too.
          auto i = any_layer();
          take_layer_at(doc, i ? i : 1);  // the commands never take the bottom layer
          break;
        }
        case 3: select_single_layer(doc, any_layer()); break;
        case 4: toggle_layer_selection(doc, any_layer()); break;
        case 5: group_into_new_folder(doc); break;
        // Source and target are picked independently, so a layer may be moved onto itself.
        case 6: move_layer_to(doc, any_layer(), any_layer(), std::uint8_t(pick(2))); break;
        case 7: set_layer_folder(doc, any_layer(), pick(2), any_folder()); break;
        case 8: move_folder_block(doc, any_folder(), pick(2), any_folder(),
                                  pick(2) ? std::optional<std::uint64_t>(doc.layers[any_layer()].id) : std::nullopt,
                                  std::uint8_t(pick(2)));
          break;
        // Both ids can name the same layer, so repeated entries in the list are exercised too.
        case 9: move_layers_into_folder(doc, {doc.layers[any_layer()].id, doc.layers[any_layer()].id},
                                        doc.layers[any_layer()].id, pick(2), any_folder());
          break;
        case 10: move_layers_next_to(doc, {doc.layers[any_layer()].id}, doc.layers[any_layer()].id,
                                     doc.layers[any_layer()].id, std::uint8_t(pick(2)));
          break;
        case 11: if (!doc.folders.empty()) remove_folder_nodes(doc, any_folder()); break;
        case 12: {
          auto idx = any_layer();
          // The cell is either filled on demand or emptied; both paths must keep the occupancy
          // counts in step.
          auto cell = pick(doc.tile_count);
          if (pick(2)) layer_tile_mut(doc, idx, cell, store);
          else set_layer_cell(doc.layers[idx], cell, nullptr);
          break;
        }
        case 13: {
          auto src = any_layer();
          (void)duplicate_layers(doc, store, src, src + 1);
          break;
        }
      }
      check_invariants(doc, bottom, "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                                        " op " + std::to_string(op) + " before: " + dump);
      // Stops at the first broken step, since later steps would only build on a damaged document.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace quoril
