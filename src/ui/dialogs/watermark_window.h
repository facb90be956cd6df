// The Watermark window: where the image stamped onto PNG, JPEG and timelapse exports is
// chosen and placed. A fixed floating window (not a modal: Escape leaves it up) with the
// image row, the placement preview (a click on a corner or the middle places the
// watermark), the position choice and the size, opacity and margin rows. Every change is an
// action; the window holds nothing between frames but the caller's open flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

// The chosen image as the preview shows it: none chosen, failed to load, or loaded as a
// texture of the given pixel size.
struct WatermarkPreviewImage {
  enum class State : std::uint8_t { None, Failed, Loaded };
  State state = State::None;
  void* texture = nullptr;
  std::uint32_t width = 0, height = 0;
};

// The size the preview texture is made at: the largest that fits 512 × 512 with the aspect
// kept (small images are enlarged), each side at least 1.
std::pair<std::uint32_t, std::uint32_t> watermark_thumbnail_size(std::uint32_t width, std::uint32_t height);

// The watermark's rectangle in canvas pixels on a canvas_w × canvas_h canvas, for an image
// of image_w × image_h: as wide as the scale's share of the canvas (at most the canvas's
// height tall), kept `margin_px` from the edges of its corner, or centred.
UiRect watermark_canvas_rect(const WatermarkSettings& settings, std::uint32_t canvas_w, std::uint32_t canvas_h,
                             std::uint32_t image_w, std::uint32_t image_h);

// The preview area's size in points for the available width: 200..320 wide with the
// canvas's aspect, at most 170 tall.
UiPoint watermark_preview_size(float available_width, std::uint32_t canvas_w, std::uint32_t canvas_h);

// The place a click at (u, v) of the preview (each 0..1) picks: the nearest corner (ties
// go left, then up), or the centre when it is strictly nearer.
WatermarkCorner watermark_corner_at(float u, float v);

// The name shown for the chosen image: the path's last component; none without a path or
// when the path ends in no file name ("..", the root alone).
std::optional<std::string> watermark_file_name(const std::optional<std::filesystem::path>& path);

// The placement preview: the canvas (its texture, else white) with the watermark drawn where
// the export stamps it; a click appends SetWatermarkCorner when the place changes. Nothing
// is drawn for an empty canvas.
void watermark_placement_preview(UiContext& context, const WatermarkSettings& settings, std::uint32_t canvas_w,
                                 std::uint32_t canvas_h, void* canvas_texture, const WatermarkPreviewImage& image,
                                 std::vector<AppAction>& actions);

// The size, opacity and margin rows; each change appends its action.
void watermark_value_rows(const WatermarkSettings& settings, std::vector<AppAction>& actions);
// The placement block: the preview, the hint to click a corner, then the value rows.
void watermark_corner_picker(UiContext& context, const WatermarkSettings& settings, std::uint32_t canvas_w,
                             std::uint32_t canvas_h, void* canvas_texture, const WatermarkPreviewImage& image,
                             std::vector<AppAction>& actions);

struct WatermarkWindowInput {
  WatermarkSettings settings;  // the record, or its defaults when none is stored yet
  std::uint32_t canvas_width = 0, canvas_height = 0;
  void* canvas_texture = nullptr;
  WatermarkPreviewImage image;
};

// The window, drawn while `open`; its Close button clears `open`.
void watermark_window(UiContext& context, const WatermarkWindowInput& in, bool& open, std::vector<AppAction>& actions);

}  // namespace quoril
