// Exporting the live document as one image (File > Export As > PNG with Ctrl+E, JPEG) and
// importing an image file as a new layer (File > Import).
//
// An export asks where through the save panel (the panel itself confirms replacing a file),
// composites the document on the main thread, which owns the tiles, then prepares, encodes,
// writes and reads the file back on a worker thread of its own, so the window stays live
// while it runs: the status bar says "Exporting…", and the end shows the "Export complete"
// toast or a notice with the reason. One export runs at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <string>

#include "io/raster/export_encoders.h"

namespace quoril {

struct App;

enum class ImageExportKind : std::uint8_t { Png, Jpeg };

// The export on its worker; its result once the file is in place (or why not).
struct RunningExport {
  std::filesystem::path destination;
  std::future<std::expected<ExportWritten, std::string>> result;
};

// The command: settles the open edits and shows the format's save panel.
void export_image_command(App& app, ImageExportKind kind);
// The panel's answer: the export starts on its worker (the format's extension is added when
// the name has none of its extensions).
void export_image_to(App& app, ImageExportKind kind, std::filesystem::path chosen);
// Collects a finished export: the toast on success, a notice on failure. True when one ended.
bool poll_image_export(App& app);
// Waits for a running export (at shutdown).
void finish_image_export(App& app);

// The stem the panel proposes: the document file's name up to its last dot ("artwork" for
// an untitled document or an empty stem).
std::string export_stem(const std::filesystem::path* document_path);

// File > Import > Image: the open panel, then the image as a new layer above the active one,
// one undo step.
void import_image_layer_command(App& app);
void import_image_layer_from(App& app, const std::filesystem::path& path);

}  // namespace quoril
