#include "animation/timeline_rows.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

// Bottom to top: the paper, two layers in folder 2 (inside folder 1), one layer in folder 1,
// one at the top level. Listed top first, each folder over its contents.
DocumentLayers nested_folders() {
  DocumentLayers doc;
  doc.folders = {{.id = 1, .name = "Outer"}, {.id = 2, .parent = 1, .name = "Inner"}};
  for (const std::optional<std::uint64_t> folder : {std::optional<std::uint64_t>{}, {2}, {2}, {1}, {}}) {
    Layer layer;
    layer.id = doc.layers.size() + 10;
    layer.folder = folder;
    doc.layers.push_back(std::move(layer));
  }
  return doc;
}

std::vector<std::string> listed(const DocumentLayers& doc) {
  std::vector<std::string> out;
  for (const TimelineRowSlot& s : timeline_row_slots(doc))
    out.push_back((s.folder_id ? "folder " + std::to_string(*s.folder_id) : "layer " + std::to_string(s.layer_index)) +
                  " @" + std::to_string(s.depth));
  return out;
}

TEST(TimelineRows, FoldersSitOverTheirContentsAndCollapsedOnesHideThem) {
  DocumentLayers doc = nested_folders();
  EXPECT_EQ(listed(doc), (std::vector<std::string>{"layer 4 @0", "folder 1 @0", "layer 3 @1", "folder 2 @1",
                                                   "layer 2 @2", "layer 1 @2", "layer 0 @0"}));
  doc.folders[1].collapsed = true;
  EXPECT_EQ(listed(doc), (std::vector<std::string>{"layer 4 @0", "folder 1 @0", "layer 3 @1", "folder 2 @1", "layer 0 @0"}));
  doc.folders[0].collapsed = true;
  EXPECT_EQ(listed(doc), (std::vector<std::string>{"layer 4 @0", "folder 1 @0", "layer 0 @0"}));
  // A layer naming a folder that is gone sits at the top level.
  doc.folders.clear();
  EXPECT_EQ(listed(doc).size(), 5u);
  EXPECT_EQ(listed(doc)[1], "layer 3 @0");
}

}  // namespace
}  // namespace quoril
