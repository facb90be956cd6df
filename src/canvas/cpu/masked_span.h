// A masked folder's own part of the render list, for exports that composite such a folder
// alone so that its mask can be applied to the folder's result. The folder must be isolated
// (a pass-through folder has no result of its own for the mask to cut).
#pragma once

#include "canvas/cpu/render_list.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

struct DocumentLayers;

// One step over the entries of the span: the entry as the span gives it (depth relative to
// the masked folder, the folder's own open entry visible), nothing for a layer that is left
// out (index outside the layer list, or a layer that reads the composite below it), or the
// text of a nested entry whose depth escaped the masked folder.
std::expected<std::optional<RenderItem>, std::string> next_masked_span_entry(
    const RenderItem& item, const DocumentLayers& doc, std::uint64_t folder_id, std::uint64_t base_depth);

// The entries from the folder's open entry to its close entry, both kept, or the reason the
// folder cannot be composited alone.
std::expected<std::vector<RenderItem>, std::string> masked_folder_span(std::span<const RenderItem> list,
                                                                       const DocumentLayers& doc,
                                                                       std::uint64_t folder_id);

}  // namespace quoril
