// The open and save panels as the commands use them: at most one is open at a time; its
// answer is collected by the background poll of a later frame and continues the command
// that showed it (Open, or Save As for the tab it was asked for).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/app_parts.h"
#include "platform/file_dialog.h"

namespace quoril {

struct App;

struct PendingFileDialog {
  enum class Purpose : std::uint8_t {
    OpenDocument, SaveAs, ImportPalette, ExportPng, ExportJpeg, ImportImageLayer, ChooseWatermark, ExportOra,
    ExportPsd, ExportPdf, ExportPlacedOriginal, ReplacePlacedContents, ReferenceImages, ImportLayered,
    ImportGif, ImportImageSequence, ExportCmykTiff, ChoosePressProfile, ExportSvg, BookOpen, BookSaveAs, BookExport,
    ImportSvgLayers, ExportAnimation, ImportAudio, ExportTimelapse, ExportSets, SaveStyle, ApplyStyle,
    RelinkAudio, UnembedAudio, LoadColorLookup
  };
  Purpose purpose = Purpose::OpenDocument;
  std::uint64_t tab_id = 0;  // SaveAs, exports, import: the tab whose document it is for
  std::uint64_t layer_id = 0;  // Export Original, Replace Contents, Color Lookup: the layer it is for
  std::uint8_t export_format = 0;  // Export Animation: the format byte
  std::string payload;  // Save Appearance Style: the encoded style, written once a name is chosen
  std::unique_ptr<FileDialog> dialog;
};

// Shows a panel for the purpose through App::show_file_dialog; a panel that cannot be shown
// becomes a notice. False when another panel is already open or this one failed.
bool show_file_panel(DocumentsPart& app, PendingFileDialog::Purpose purpose, std::uint64_t tab_id,
                     const FileDialogRequest& request);
// Collects the open panel's answer, if it has one, and continues its command.

}  // namespace quoril
