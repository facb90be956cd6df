// The layer stack of a PDF page as a tree: the stack is listed flat in compositing order with
// a marker where each folder opens and where it closes, and this turns that list into layers
// and folders, leaving out hidden folders and dissolving pass-through folders into their parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

struct FolderNode;

enum class PdfStackKind : std::uint8_t { Layer = 0, FolderOpen = 1, FolderClose = 2 };

struct PdfStackItem {
  PdfStackKind kind = PdfStackKind::Layer;
  std::size_t layer = 0;                  // a layer: its index in the document's layers
  bool visible = true;                    // a folder open: whether the folder shows
  bool pass_through = false;              // a folder open: whether it dissolves into its parent
  std::uint64_t folder_id = 0;            // a folder open or close: the folder's id
  const FolderNode* folder = nullptr;     // a folder open: the folder itself
};

struct PdfStackNode {
  std::optional<std::size_t> layer;  // set for a layer node
  std::uint64_t folder_id = 0;
  const FolderNode* folder = nullptr;
  std::vector<PdfStackNode> children;
  std::size_t first = 0, end = 0;  // the flat items the node covers: [first, end)
};

// Folders may nest eight deep; a ninth level is refused.
inline constexpr std::size_t kPdfFolderDepthLimit = 9;

// Consumes items from `position`. Called with position 0, no folder and depth 0 for a whole
// stack; inside a folder the call returns after consuming that folder's close marker.
// Refusals: "PDF folder nesting is too deep.", "PDF export found an unbalanced folder.",
// "PDF export found an unclosed folder."; a refusal keeps none of the nodes built.
std::expected<std::vector<PdfStackNode>, std::string> build_pdf_folder_tree(
    std::span<const PdfStackItem> items, std::size_t& position, bool inside_folder,
    std::optional<std::uint64_t> folder_id, std::size_t depth);

}  // namespace quoril
