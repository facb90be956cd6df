// The canvas scrollbars' two needs of the canvas view: which part of the document the
// canvas viewport shows, and centring the view on a document point when a thumb is dragged.
#pragma once

#include <array>
#include <optional>

#include "app/app_parts.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;

// The viewport's corners (physical pixels of the window) in document pixels: top-left,
// top-right, bottom-right, bottom-left. None without a document.
std::optional<std::array<UiPoint, 4>> visible_document_region(const CanvasPart& app, const UiRect& viewport_px);
// Pans the view so that the document point lands in the viewport's centre.
void centre_view_on_document_point(CanvasPart& app, UiPoint point, const UiRect& viewport_px);

}  // namespace quoril
