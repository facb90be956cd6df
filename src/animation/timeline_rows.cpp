/*
 * Walks the layers from the last index to the first and adds a folder row whenever the walk enters
 * a folder that the previous layer was not in, then the layer's own row unless a folder around it
 * is collapsed.
 */
#include "animation/timeline_rows.h"

#include <algorithm>

namespace quoril {

std::vector<TimelineRowSlot> timeline_row_slots(const DocumentLayers& doc) {
  const auto folder_of = [&](std::uint64_t id) -> const FolderNode* {
    for (const FolderNode& f : doc.folders)
      if (f.id == id) return &f;
    return nullptr;
  };
  std::vector<TimelineRowSlot> out;
  std::vector<std::uint64_t> open;  // the folders of the row above, outermost first
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    const Layer& layer = doc.layers[i];
    std::vector<std::uint64_t> chain;
    if (layer.folder && folder_of(*layer.folder)) {
      chain = folder_chain(doc.folders, *layer.folder);
      chain.insert(chain.begin(), *layer.folder);
      std::reverse(chain.begin(), chain.end());
    }
    // Folders shared with the previous layer were handled then: with open {A, B} and chain {A, C},
    // common is 1, so only C can get a row, at depth 1.
    std::size_t common = 0;
    while (common < chain.size() && common < open.size() && chain[common] == open[common]) ++common;
    bool hidden = false;
    for (std::size_t d = 0; d < chain.size() && !hidden; ++d) {
      const FolderNode* f = folder_of(chain[d]);
      if (!f) continue;
      if (d >= common) out.push_back({f->id, 0, static_cast<std::uint8_t>(d)});
      hidden = f->collapsed;
    }
    open = std::move(chain);
    if (!hidden) out.push_back({std::nullopt, i, static_cast<std::uint8_t>(open.size())});
  }
  return out;
}

}  // namespace quoril
