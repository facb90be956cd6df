/*
 * Checks how a flat list of layers and folder open and close marks becomes a tree. Small helpers
 * write the marks, and a wrapper starts build_pdf_folder_tree at the first item and hands back its
 * nodes or its refusal text. One test follows a mixed list through to the node ranges, which index
 * the input list and end one past the last item covered. The other pins the deepest nesting
 * accepted and the messages for refused lists.
 */
#include "io/pdf/pdf_folder_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace quoril {
namespace {

PdfStackItem layer(std::size_t i) { return {PdfStackKind::Layer, i}; }
PdfStackItem open(std::uint64_t id, bool visible = true, bool pass_through = false) {
  return {PdfStackKind::FolderOpen, 0, visible, pass_through, id};
}
PdfStackItem close(std::uint64_t id) { return {PdfStackKind::FolderClose, 0, true, false, id}; }

std::expected<std::vector<PdfStackNode>, std::string> tree(const std::vector<PdfStackItem>& items) {
  std::size_t position = 0;
  return build_pdf_folder_tree(items, position, false, std::nullopt, 0);
}

// Folders 1..n, each inside the one before, holding layer 0 innermost.
std::vector<PdfStackItem> nested(std::uint64_t n) {
  std::vector<PdfStackItem> items;
  for (std::uint64_t id = 1; id <= n; ++id) items.push_back(open(id));
  items.push_back(layer(0));
  // Closes run from the innermost id outwards: nested(2) gives open 1, open 2, layer 0, close 2,
  // close 1.
  for (std::uint64_t id = n; id >= 1; --id) items.push_back(close(id));
  return items;
}

TEST(PdfFolderTree, KeepsVisibleFoldersDropsHiddenOnesAndDissolvesPassThrough) {
  // 0: layer, 1: folder 5 { 2: layer, 3: hidden 6 { 4: layer } 5, 6: pass-through 7 { 7, 8: layers } 9 } 10,
  // 11: empty folder 8 { } 12.
  const std::vector<PdfStackItem> items = {layer(10), open(5),   layer(11), open(6, false), layer(12),
                                           close(6),  open(7, true, true), layer(13), layer(14), close(7),
                                           close(5),  open(8),   close(8)};
  auto top = tree(items);
  ASSERT_TRUE(top) << top.error();
  ASSERT_EQ(top->size(), 3u);
  EXPECT_EQ((*top)[0].layer, 10u);
  EXPECT_EQ((*top)[0].first, 0u);
  EXPECT_EQ((*top)[0].end, 1u);
  const PdfStackNode& folder = (*top)[1];
  EXPECT_FALSE(folder.layer);
  EXPECT_EQ(folder.folder_id, 5u);
  EXPECT_EQ(folder.first, 1u);
  // Folder 5 closes at position 10, so its half-open range ends at 11 and takes in both of its
  // marks.
  EXPECT_EQ(folder.end, 11u);
  ASSERT_EQ(folder.children.size(), 3u);
  // Layer 12 went with its hidden folder, while 13 and 14 hang directly under folder 5. Dropping
  // and dissolving renumber nothing: positions 7 and 8 are still those of the input list.
  const std::size_t layers[] = {11, 13, 14}, firsts[] = {2, 7, 8};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(folder.children[k].layer, layers[k]);
    EXPECT_EQ(folder.children[k].first, firsts[k]);
    EXPECT_EQ(folder.children[k].end, firsts[k] + 1);
  }
  const PdfStackNode& empty = (*top)[2];
  EXPECT_EQ(empty.folder_id, 8u);
  EXPECT_TRUE(empty.children.empty());
  EXPECT_EQ(empty.first, 11u);
  EXPECT_EQ(empty.end, 13u);
}

TEST(PdfFolderTree, EightLevelsExportAndBrokenListsAreRefused) {
  auto eight = tree(nested(8));
  ASSERT_TRUE(eight) << eight.error();
  const PdfStackNode* node = &(*eight)[0];
  // Seven steps lead from folder 1 to folder 8.
  for (int level = 1; level < 8; ++level) node = &node->children.at(0);
  EXPECT_EQ(node->children.at(0).layer, 0u);

  // The list that closes an outer folder first has as many closes as opens, so only comparing ids
  // can refuse it.
  struct Case {
    const char* what;
    std::vector<PdfStackItem> items;
    const char* refusal;
  } cases[] = {
      {"nine levels", nested(9), "PDF folder nesting is too deep."},
      {"a close at the top", {layer(0), close(3)}, "PDF export found an unbalanced folder."},
      {"a close naming an outer folder", {open(1), open(2), layer(0), close(1), close(2)},
       "PDF export found an unbalanced folder."},
      {"a list ending inside a folder", {open(1), layer(0)}, "PDF export found an unclosed folder."},
      {"a hidden folder left open", {layer(0), open(1, false)}, "PDF export found an unclosed folder."},
  };
  for (const Case& c : cases) {
    auto result = tree(c.items);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.refusal) << c.what;
  }
}

}  // namespace
}  // namespace quoril
