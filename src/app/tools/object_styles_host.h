// Save and Apply Appearance Style: the look of one object kept in a file of its own and given
// to the selected objects of any document. Saving encodes the style before the save panel
// shows (a refusal comes before the user picks a name) and never changes the document;
// applying is one undo step that brings the style's symbols and shared gradients along.
#pragma once

#include "app/app_parts.h"

#include <filesystem>
#include <string>

namespace quoril {

struct App;

// Encodes the selection's common appearance (the drawing defaults' with nothing selected) and
// asks where to save it.
void save_appearance_style(App& app);
// The save panel's answer: writes `bytes` as a new file, never over an existing one.
void write_appearance_style_to(AppCore& app, const std::filesystem::path& path, const std::string& bytes);

// Asks for a style file to apply.
void apply_appearance_style(App& app);
// The open panel's answer: reads the style and gives its appearance to the selection.
void apply_appearance_style_from(ToolsPart& app, const std::filesystem::path& path);

}  // namespace quoril
