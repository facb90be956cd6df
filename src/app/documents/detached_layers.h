// A document's layers with tiles of their own, taken on the main thread for a worker to read
// (a save, an export, a Home picture, a Book page's thumbnail).
#pragma once

#include <memory>
#include <optional>

#include "document/layers.h"

namespace quoril {

struct TileStore;

// Main thread: the page's layers with tiles of their own, for a worker to composite; none when
// its tiles cannot be read back.
std::optional<DocumentLayers> detach_page_layers(const std::shared_ptr<TileStore>& store, const DocumentLayers& layers);

}  // namespace quoril
