// The live document's view aids (rulers, guides, symmetry, perspective), made from its stored
// records on first use and stored back into them before a save.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app_parts.h"

namespace quoril {

struct ViewAids;
struct OpenDocument;

// The live document's aids with the ruler of the active layer live; none without a document.
ViewAids* live_view_aids(DocumentsPart& app);

// After a change of the aids (an action, an undo step): the document's stored rulers and
// guides follow, and the canvas is drawn again.
void store_view_aids(DocumentsPart& app);

// The encoded drawing aids entry a save of the document writes: the live setup, else the one
// it was opened with; none when the document never had one.
std::optional<std::vector<std::uint8_t>> stored_drawing_aids(const OpenDocument& doc);

}  // namespace quoril
