// Random documents with colliding ids, tangled folders and side entries of every kind: the
// load tail never fails on them and always leaves a document that keeps the model's rules.
#include "io/native/load/doc_restore.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "doc_restore_test_support.h"
#include "effects/layer_effect_entries.h"

namespace quoril {
namespace {

// The generator starts from a constant seed, so with one standard library the 300 rounds repeat
// exactly and the round number printed by a failed check is enough to find its document again.
TEST(DocRestoreRandom, RestoredDocumentsKeepTheModelsRules) {
  auto store = make_tile_store(nullptr, 8);
  std::mt19937_64 rng(1234);
  // Gives 0 to n - 1. n must be at least 1, because n - 1 is unsigned and would wrap for 0.
  auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
  for (int round = 0; round < 300; ++round) {
    auto d = test::decoded_with_layers({});
    auto& r = d.record;
    const std::uint64_t layers = 1 + pick(6);
    // Up to six layers draw their ids from 0 to 5, so repeated ids are common.
    for (std::uint64_t i = 0; i < layers; ++i) {
      r.layers.push_back(test::stored_layer(pick(6)));
      if (pick(3) == 0) r.layers.back().tiles[0] = test::solid_blob(1, 2, 3, 4);
    }
    if (pick(2)) {
      r.history.undo.emplace_back(std::in_place_type<SavedLayerRemoved>, 0u, test::stored_layer(pick(8)));
    }
    // The bound is drawn again before each pass: g = 3 can never pass, so folder ids stay within
    // 20 to 22. A parent drawn from 20 to 23 may therefore be the folder itself or one that does
    // not exist.
    for (std::uint64_t g = 0; g < pick(4); ++g) {
      GroupData group{20 + g, "F", static_cast<std::uint32_t>(pick(40)), 1.0f, true, {}};
      for (std::uint64_t m = 0; m < pick(4); ++m) group.members.push_back(pick(8));
      r.groups.push_back(group);
      if (pick(2)) r.folder_parents.emplace_back(20 + g, 20 + pick(4));
    }
    for (std::uint64_t i = 0; i < pick(3); ++i) {
      r.masks.push_back(MaskData{pick(8), true, {test::solid_blob(9, 9, 9, 255)}});
      r.locked_layer_ids.push_back(pick(8));
      r.clone_layer_links.push_back(CloneLayerLink{pick(8), pick(8), 0, 0});
      LayerEffectEntry fx{pick(8), {pick(8)}, {}};
      fx.effects.overlays.push_back(EffectOverlayWire{{1, 1, 1}, 0, 1});
      r.layer_effects.push_back(fx);
      r.colorize_layers.push_back(ColorizeLayerData{pick(8), pick(8), {}, 0, {}, {}});
    }
    auto doc = restore_document(std::move(d), store);
    ASSERT_TRUE(doc) << doc.error();
    const DocumentLayers& ls = doc->layers_state;
    std::set<std::uint64_t> ids;
    for (const auto& l : ls.layers) {
      EXPECT_TRUE(ids.insert(l.id).second) << "round " << round;
      // The next id has to lie strictly above each live id, or a layer added later could take one
      // in use.
      EXPECT_LT(l.id, ls.next_layer_id);
      if (l.folder) {
        EXPECT_TRUE(find_folder(ls, *l.folder));
      }
    }
    // A clone may follow a layer that only the history holds (undo brings it back).
    std::set<std::uint64_t> known = ids;
    for_each_history_layer(std::as_const(*doc->undo_history),
                           [&](const Layer& l) { known.insert(l.id); });
    for (const auto& f : ls.folders) EXPECT_TRUE(folder_run(ls, f.id).contiguous()) << round;
    for (const auto& l : ls.layers) {
      if (l.clone_source) {
        EXPECT_TRUE(known.contains(l.clone_source->source_id));
      }
      if (!l.live_effects) continue;
      for (std::uint64_t out : l.live_effects->outputs) EXPECT_NE(out, l.id);
    }
    // The index is unsigned, so this also fails on an empty layer list.
    EXPECT_LT(ls.active_layer, ls.layers.size());
  }
}

}  // namespace
}  // namespace quoril
