#include "io/pdf/pdf_folder_tree.h"

#include <iterator>

namespace quoril {

std::expected<std::vector<PdfStackNode>, std::string> build_pdf_folder_tree(
    std::span<const PdfStackItem> items, std::size_t& position, bool inside_folder,
    std::optional<std::uint64_t> folder_id, std::size_t depth) {
  if (depth >= kPdfFolderDepthLimit) return std::unexpected(std::string("PDF folder nesting is too deep."));
  std::vector<PdfStackNode> out;
  while (position < items.size()) {
    const std::size_t index = position++;
    const PdfStackItem& item = items[index];
    switch (item.kind) {
      case PdfStackKind::Layer: out.push_back(PdfStackNode{item.layer, 0, nullptr, {}, index, index + 1}); break;
      case PdfStackKind::FolderOpen: {
        auto children = build_pdf_folder_tree(items, position, true, item.folder_id, depth + 1);
        if (!children) return std::unexpected(std::move(children.error()));
        if (!item.visible) break;
        if (item.pass_through) {
          out.insert(out.end(), std::make_move_iterator(children->begin()), std::make_move_iterator(children->end()));
          break;
        }
        out.push_back(PdfStackNode{std::nullopt, item.folder_id, item.folder, std::move(*children), index, position});
        break;
      }
      case PdfStackKind::FolderClose:
        if (inside_folder && folder_id && item.folder_id == *folder_id) return out;
        return std::unexpected(std::string("PDF export found an unbalanced folder."));
    }
  }
  if (inside_folder) return std::unexpected(std::string("PDF export found an unclosed folder."));
  return out;
}

}  // namespace quoril
