#include "canvas/cpu/masked_span.h"

#include "document/layers.h"

#include <fmt/format.h>

#include <algorithm>

namespace quoril {

std::expected<std::optional<RenderItem>, std::string> next_masked_span_entry(
    const RenderItem& item, const DocumentLayers& doc, std::uint64_t folder_id, std::uint64_t base_depth) {
  if (item.kind == RenderItemKind::Layer) {
    // An adjustment inside the folder would read whatever lies below the folder in the
    // document, which the folder's own composite does not have.
    if (item.key >= doc.layers.size() || doc.layers[item.key].adjustment) return std::optional<RenderItem>{};
    return std::optional<RenderItem>{item};
  }
  if (item.depth < base_depth)
    return std::unexpected(std::string(item.kind == RenderItemKind::GroupBegin
                                           ? "nested folder depth escaped its masked parent"
                                           : "nested folder close escaped its masked parent"));
  RenderItem out = item;
  out.depth = item.depth - base_depth;
  if (item.kind == RenderItemKind::GroupBegin && item.key == folder_id && item.depth == base_depth) out.flag_a = 1;
  return std::optional<RenderItem>{out};
}

std::expected<std::vector<RenderItem>, std::string> masked_folder_span(std::span<const RenderItem> list,
                                                                       const DocumentLayers& doc,
                                                                       std::uint64_t folder_id) {
  const auto open = std::find_if(list.begin(), list.end(), [&](const RenderItem& it) {
    return it.kind == RenderItemKind::GroupBegin && it.key == folder_id;
  });
  if (open == list.end()) return std::unexpected(fmt::format("masked folder {} is absent from the composite stream", folder_id));
  if (open->pure_pass_through())
    return std::unexpected(fmt::format("masked folder {} remained pass-through in the composite stream", folder_id));
  const auto close = std::find_if(open + 1, list.end(), [&](const RenderItem& it) {
    return it.kind == RenderItemKind::GroupEnd && it.key == folder_id;
  });
  if (close == list.end()) return std::unexpected(fmt::format("masked folder {} has no composite close", folder_id));
  std::vector<RenderItem> span;
  for (auto it = open; it != close + 1; ++it) {
    auto entry = next_masked_span_entry(*it, doc, folder_id, open->depth);
    if (!entry) return std::unexpected(entry.error());
    if (*entry) span.push_back(**entry);
  }
  return span;
}

}  // namespace quoril
