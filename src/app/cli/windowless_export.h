// One conversion without a window: a file opened as the window opens it and written as the
// window's export of the format writes it. It runs the window's own commands on an App that
// has no window (a CPU tile store, the save panels answered with the output's path), so what
// it writes is what the window writes for the same document and the same preferences, and
// every notice the commands raise is kept for the caller to print.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "settings/app_settings.h"

namespace quoril {

// What an output's name asks for.
enum class ExportOutput : std::uint8_t {
  Native,      // .quoril: File > Save As
  Png,         // File > Export As > PNG (a Book: its pages as PNG files)
  Jpeg,        // .jpg, .jpeg
  Pdf,         // a Book: its pages as one PDF
  CmykTiff,    // .tif, .tiff, converted through the press profile
  Psd,         // .psd
  OpenRaster,  // .ora
  Svg,         // .svg
  Gif,         // File > Export Animation as GIF
  Apng,        // .apng: the animation as an animated PNG
  Mp4,         // .mp4: H.264
  PngFrames,   // a folder: the animation's frames as numbered PNGs with their timing file
};

// The output its name asks for: a folder (`to_folder`) holds PNG frames; otherwise the
// extension decides. None for an extension no export writes.
std::optional<ExportOutput> export_output_of(const std::filesystem::path& out, bool to_folder);

struct WindowlessExport {
  std::filesystem::path input;
  std::filesystem::path output;  // PngFrames: the folder
  ExportOutput kind = ExportOutput::Png;
  // CMYK TIFF: this profile instead of the one the preferences name.
  std::optional<std::filesystem::path> press_profile;
  // Told the status line's text each time it changes while the export runs ("Exporting
  // frame 3 of 40"); may be empty.
  std::function<void(const std::string&)> progress;
  // SVG and PDF: whether the parts that blend differently in viewers are drawn as pictures
  // (the note's Flatten or Keep as Vectors); none keeps them and warns.
  std::optional<bool> flatten;
};

struct WindowlessExportResult {
  bool written = false;
  // What the open and the export had to say (the window's notices and export notes), in
  // order; on failure the last ones tell why.
  std::vector<std::string> notes;
  // Written: a short account of what went out ("2 layers, 3 vector objects", "6 frames, 24x16").
  std::string summary;
  // What the caller should see on standard error although the file was written: the note
  // about parts a viewer blends differently, when neither answer was given.
  std::vector<std::string> warnings;
};

// Opens, exports and closes the one file; `settings` are the preferences the window would
// run with (they are not written back).
WindowlessExportResult run_windowless_export(const AppSettings& settings, const WindowlessExport& request);

}  // namespace quoril
