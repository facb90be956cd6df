// Layered files opened as documents (Photoshop, OpenRaster): each becomes a new untitled tab beside the
// live document, and one notice tells what did not arrive exactly as the source had it.
// Every failure is one notice; nothing of the open documents changes then.
#pragma once

#include "app/app_parts.h"

#include <filesystem>
#include <string_view>

namespace quoril {

struct App;
struct LayeredImport;

void import_openraster_file(App& app, const std::filesystem::path& path);
// Opens an SVG as a new document whose vector objects are editable; notices on failure.
void import_svg_file(App& app, const std::filesystem::path& path);
// A PSD or PSB file as a new document with its layers, folders and masks.
void import_psd_file(App& app, const std::filesystem::path& path);
// Import SVG Layers: the open panel for one SVG, whose layers then join the live document.
void import_svg_layers_command(DocumentsPart& app);
// The file's layers added to the live document as one undo step; notices on failure and for
// what did not come across.
void import_svg_layers_from(DocumentsPart& app, const std::filesystem::path& path);
// Import > Photoshop, OpenRaster or SVG: the open panel for layered files.
void import_layered_command(DocumentsPart& app);

}  // namespace quoril
