// The models behind the Image Size and Canvas Size dialogs: their fields, the values derived
// from them every frame, and the actions they apply. The window draws them; nothing here
// knows about drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "document_commands/canvas_resize.h"

namespace quoril {

inline constexpr std::uint32_t kDialogMinSide = 16;
inline constexpr std::uint32_t kDialogMaxSide = 16384;

// round half away from zero, limited to 16..16384, lowest bit cleared; NaN gives 16.
std::uint32_t dialog_pixel_size(float value);

// ---- Image Size --------------------------------------------------------------------------

struct ImageSizeDraft {
  std::uint32_t current_width = 0, current_height = 0;
  float current_dpi = 72.0f;
  float width = 0;  // edited
  float dpi = 72.0f;  // edited
  std::optional<bool> resample;  // none: the dialog is closed
};

struct ApplyImageSize {
  bool resample = true;
  std::uint32_t width = 0, height = 0;
  float dpi = 72.0f;
  friend bool operator==(const ApplyImageSize&, const ApplyImageSize&) = default;
};

struct ImageSizeView {
  std::uint32_t width = 0, height = 0;
  float dpi = 72.0f;
  float print_width_in = 0, print_height_in = 0;
  bool apply_enabled = false;
};

ImageSizeDraft open_image_size_draft(const DocumentCanvas& canvas);
ImageSizeView image_size_view(const ImageSizeDraft& draft);
ApplyImageSize image_size_action(const ImageSizeDraft& draft);
// With resample: everything resampled to the new size and the resolution set, as one step;
// without: only the resolution.
bool apply_image_size(CanvasResizeContext& ctx, const ApplyImageSize& action);

// ---- Canvas Size -------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 9> kCanvasAnchorLabels = {
    "Top-Left", "Top", "Top-Right", "Left", "Center", "Right", "Bottom-Left", "Bottom", "Bottom-Right"};

struct CanvasSizeDialog {
  bool open = false;
  std::uint8_t anchor = 4;
  float width = 0, height = 0;
};

struct ResizeCanvasAction {
  std::uint32_t width = 0, height = 0;
  float anchor_x = 0.5f, anchor_y = 0.5f;
  friend bool operator==(const ResizeCanvasAction&, const ResizeCanvasAction&) = default;
};

void open_canvas_size_dialog(CanvasSizeDialog& dialog, const DocumentCanvas& canvas);
std::string_view canvas_anchor_label(std::uint8_t anchor);
// (0.5 * column, 0.5 * row) of the anchor index; an index above 8 acts as 8.
std::array<float, 2> canvas_anchor_fraction(std::uint8_t anchor);
ResizeCanvasAction canvas_size_action(const CanvasSizeDialog& dialog);
// Refused while a Book fixes the page size.
bool apply_resize_canvas(CanvasResizeContext& ctx, const ResizeCanvasAction& action);

}  // namespace quoril
