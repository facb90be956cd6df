/*
 * Turns small documents into a sequence of folder-open, layer and folder-close steps and compares
 * it with the expected one. The documents come from the fixture helpers, and some have folder
 * links that lead nowhere or in a circle. Layers come out from the highest index down.
 */
#include "document/layer_tree_flatten.h"

#include <gtest/gtest.h>

#include "document/doc_fixture.h"

namespace quoril {
namespace {

using testing::doc_with_layers;
using testing::put_in_folder;

using Step = LayerTreeStep;

TEST(LayerTreeFlatten, SequencesOpenAndCloseFoldersAroundTheirLayers) {
  EXPECT_TRUE(collect_layer_records(DocumentLayers{}).empty());
  auto flat = doc_with_layers(3);
  EXPECT_EQ(collect_layer_records(flat), (std::vector<LayerTreeEntry>{
                                             {Step::Layer, 0, 2, 0, 0}, {Step::Layer, 0, 1, 0, 0}, {Step::Layer, 0, 0, 0, 0}}));

  // Folder A (1) holds B (2) with layer 3 and C (3) with layers 1 and 2.
  auto doc = doc_with_layers(4);
  put_in_folder(doc, 1, std::nullopt, {});
  put_in_folder(doc, 2, 1, {3});
  put_in_folder(doc, 3, 1, {1, 2});
  // After kind, depth and id, an open step gives the lowest and highest layer index inside, nested
  // folders included: A spans 1 to 3 although it holds no layer directly.
  EXPECT_EQ(collect_layer_records(doc), (std::vector<LayerTreeEntry>{
                                            {Step::FolderOpen, 0, 1, 1, 3},
                                            {Step::FolderOpen, 1, 2, 3, 3},
                                            {Step::Layer, 2, 3, 0, 0},
                                            {Step::FolderClose, 1, 2, 0, 0},
                                            {Step::FolderOpen, 1, 3, 1, 2},
                                            {Step::Layer, 2, 2, 0, 0},
                                            {Step::Layer, 2, 1, 0, 0},
                                            {Step::FolderClose, 1, 3, 0, 0},
                                            {Step::FolderClose, 0, 1, 0, 0},
                                            {Step::Layer, 0, 0, 0, 0},
                                        }));
}

TEST(LayerTreeFlatten, MissingFoldersAndCyclesEndThePath) {
  auto doc = doc_with_layers(2);
  doc.layers[1].folder = 42;  // no node
  auto steps = collect_layer_records(doc);
  ASSERT_EQ(steps.size(), 4u);
  // A folder id without a node still gets an open and close pair, at depth 0 and around layer 1
  // alone.
  EXPECT_EQ(steps[0], (LayerTreeEntry{Step::FolderOpen, 0, 42, 1, 1}));
  EXPECT_EQ(steps[2], (LayerTreeEntry{Step::FolderClose, 0, 42, 0, 0}));

  auto loop = doc_with_layers(2);
  put_in_folder(loop, 1, 2, {1});
  put_in_folder(loop, 2, 1, {});
  auto cyc = collect_layer_records(loop);
  // Folders 1 and 2 are each other's parent, so the climb from layer 1 ends after both: 2 opens
  // outermost, then 1.
  EXPECT_EQ(cyc[0].id, 2u);
  EXPECT_EQ(cyc[1].id, 1u);
  EXPECT_EQ(cyc[2], (LayerTreeEntry{Step::Layer, 2, 1, 0, 0}));
}

}  // namespace
}  // namespace quoril
