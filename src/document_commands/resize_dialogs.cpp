/*
 * Turns the raw numbers typed into two dialogs into sizes the document accepts, and runs the
 * resulting actions. Drafts keep the typed floats; the view is recomputed from the draft on each
 * call, and the Image Size action is built from that same view, so what is shown is what gets
 * applied. The canvas resize itself is done by the functions called at the end.
 */
#include "document_commands/resize_dialogs.h"

#include <algorithm>
#include <cmath>

#include "document_commands/command_support.h"
#include "edit/undo_history.h"

namespace quoril {

namespace {

float effective_dpi(const ImageSizeDraft& d) {
  // NaN and infinity fall back to the document's present resolution instead of being clamped.
  if (!std::isfinite(d.dpi)) return d.current_dpi;
  return std::clamp(d.dpi, 1.0f, 2400.0f);
}

std::uint32_t clamp_even(double v) {
  // Clamping comes before the cast, which is undefined for values out of range. Both limits are
  // even, so clearing the lowest bit cannot leave the range: 1001 becomes 1000 and 16 stays 16.
  v = std::clamp(v, double{kDialogMinSide}, double{kDialogMaxSide});
  return static_cast<std::uint32_t>(v) & ~std::uint32_t{1};
}

}  // namespace

std::uint32_t dialog_pixel_size(float value) {
  // NaN has to be caught here, because clamping would let it through to the integer cast.
  if (std::isnan(value)) return kDialogMinSide;
  return clamp_even(std::round(static_cast<double>(value)));
}

ImageSizeDraft open_image_size_draft(const DocumentCanvas& canvas) {
  ImageSizeDraft d;
  d.current_width = canvas.width;
  d.current_height = canvas.height;
  d.current_dpi = canvas.dpi;
  d.width = static_cast<float>(canvas.width);
  d.dpi = canvas.dpi;
  d.resample = true;
  return d;
}

ImageSizeView image_size_view(const ImageSizeDraft& d) {
  ImageSizeView v;
  const bool resample = d.resample.value_or(false);
  if (resample && d.current_width > 0) {
    v.width = dialog_pixel_size(d.width);
    // The height follows the already rounded width. For a 1920 x 1080 document and a width of
    // 1000, 562.5 rounds to 563 and then becomes 562.
    v.height = clamp_even(std::round(static_cast<double>(d.current_height) * v.width / d.current_width));
  } else {
    v.width = d.current_width;
    v.height = d.current_height;
  }
  v.dpi = effective_dpi(d);
  v.print_width_in = static_cast<float>(v.width) / std::max(v.dpi, 1.0f);
  v.print_height_in = static_cast<float>(v.height) / std::max(v.dpi, 1.0f);
  const bool size_changes = resample && (v.width != d.current_width || v.height != d.current_height);
  v.apply_enabled = size_changes || v.dpi != d.current_dpi;
  return v;
}

ApplyImageSize image_size_action(const ImageSizeDraft& d) {
  ImageSizeView v = image_size_view(d);
  return ApplyImageSize{d.resample.value_or(false), v.width, v.height, v.dpi};
}

bool apply_image_size(CanvasResizeContext& ctx, const ApplyImageSize& a) {
  if (!a.resample) {
    const float before = ctx.canvas.dpi;
    set_document_dpi(ctx, false, a.dpi);
    return ctx.canvas.dpi != before;
  }
  return resample_canvas(ctx, DocumentCanvas{a.width, a.height, a.dpi});
}

void open_canvas_size_dialog(CanvasSizeDialog& dialog, const DocumentCanvas& canvas) {
  dialog.open = true;
  dialog.anchor = 4;
  dialog.width = static_cast<float>(canvas.width);
  dialog.height = static_cast<float>(canvas.height);
}

std::string_view canvas_anchor_label(std::uint8_t anchor) { return kCanvasAnchorLabels[std::min<std::uint8_t>(anchor, 8)]; }

std::array<float, 2> canvas_anchor_fraction(std::uint8_t anchor) {
  // Anchors run row by row: 5 is column 2, row 1, which gives (1.0, 0.5), the middle of the right
  // edge.
  const std::uint8_t i = std::min<std::uint8_t>(anchor, 8);
  return {0.5f * static_cast<float>(i % 3), 0.5f * static_cast<float>(i / 3)};
}

ResizeCanvasAction canvas_size_action(const CanvasSizeDialog& dialog) {
  auto [ax, ay] = canvas_anchor_fraction(dialog.anchor);
  // A NaN field counts as 0 and is then lifted to the smallest size.
  auto side = [](float v) { return dialog_pixel_size(std::isnan(v) ? 0.0f : v); };
  return ResizeCanvasAction{side(dialog.width), side(dialog.height), ax, ay};
}

bool apply_resize_canvas(CanvasResizeContext& ctx, const ResizeCanvasAction& a) {
  if (ctx.hooks.book_open && ctx.hooks.book_open()) {
    command_support::notice(ctx.cmd, "Book page size is fixed",
                            "Every page in a Book uses the Book's shared canvas size. Close the Book to resize a "
                            "standalone document.");
    return false;
  }
  return resize_canvas_anchored(ctx, DocumentCanvas{a.width, a.height, ctx.canvas.dpi}, a.anchor_x, a.anchor_y);
}

}  // namespace quoril
