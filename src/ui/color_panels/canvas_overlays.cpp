/*
 * Draws a title at the canvas centre and a smaller, weaker hint 26 units below it, both anchored
 * by their centres so text length does not shift them.
 */
#include "ui/color_panels/canvas_overlays.h"

namespace quoril {

void no_project_placeholder(Painter& painter, const UiPalette& palette, UiRect canvas) {
  const UiPoint c = canvas.center();
  painter.text(c, TextAnchor::center(), "No project open", TextStyle{FontFamily::Proportional, 20, palette.text_color});
  painter.text({c.x, c.y + 26}, TextAnchor::center(),
               "File > New\xE2\x80\xA6 to create one, or File > Open\xE2\x80\xA6 for an existing file",
               TextStyle{FontFamily::Proportional, 13, palette.text_weak_color});
}

}  // namespace quoril
