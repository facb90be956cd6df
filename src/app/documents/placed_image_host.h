// Export Original and Replace Contents in the window: the save and open panels, reading and
// decoding the replacement within its limit, and the notices. The document side is
// document_commands/placed_images.
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <filesystem>

namespace quoril {

struct App;

// Export Original…: the save panel for the active layer's embedded file.
void export_placed_original_command(DocumentsPart& app);
// Writes the layer's embedded file to the chosen path and reports the result.
void write_placed_original(DocumentsPart& app, const std::filesystem::path& path, std::uint64_t layer_id);
// Replace Contents…: the open panel, when the active layer's contents may be replaced.
void replace_placed_contents_command(DocumentsPart& app);
void replace_placed_contents_from(DocumentsPart& app, const std::filesystem::path& path, std::uint64_t layer_id);

}  // namespace quoril
