/*
 * Writes captions in the small theme font and formats a colour as a decimal line and a hex line.
 */
#include "ui/color_panels/panel_text.h"

#include <imgui.h>

#include <fmt/format.h>

#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

void caption(const UiContext& context, std::string_view text) {
  ImFont* small = context.font(FontFamily::Proportional, kTextSmall);
  // Without a small font the current one stays in use, and the pop below repeats the test to keep
  // the stack balanced.
  if (small) ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, straight_color(ui_palette(context).text_weak_color));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  if (small) ImGui::PopFont();
}

std::string color_readout(Rgb8 c) {
  return fmt::format("RGB  {:>3}  {:>3}  {:>3}\nHEX  #{:02X}{:02X}{:02X}", c[0], c[1], c[2], c[0], c[1], c[2]);
}

}  // namespace quoril
