// Animations from image files: File > Import GIF as Animation Frames and Import Image
// Sequence (a folder of numbered images, or a PNG sequence with its timing file). Each opens
// a new untitled document in a tab of its own, Paper and one layer whose drawings are the
// frames, held on a timeline at the file's rate; what did not come across exactly is one
// notice. Every failure is one notice and leaves the open documents as they were.
#pragma once

#include "app/app_parts.h"

#include <filesystem>

namespace quoril {

struct App;

void import_gif_command(DocumentsPart& app);
void import_gif_from(App& app, const std::filesystem::path& path);
void import_image_sequence_command(DocumentsPart& app);
void import_image_sequence_from(App& app, const std::filesystem::path& folder);

}  // namespace quoril
