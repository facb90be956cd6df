/*
 * Draws small immediate-mode rows and reports what the user did by appending actions to the
 * caller's list. Values come in as arguments each frame and are not changed here, so an edit shows
 * only once the caller passes the new value back. Looked-up texts are copied into strings before
 * they reach the toolkit, and colours are converted from premultiplied to straight alpha on the
 * way.
 */
#include "ui/gui/panel_rows.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/commands/localisation.h"
#include "ui/gui/painter.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// Looked-up texts are slices of the language table, not null-terminated.
std::string text(std::string_view key) { return std::string(tr(key)); }

// Without a font the body still runs, in whatever font is current. Push and pop hang on the same
// pointer, so the font stack stays balanced.
void with_font(UiContext& context, FontFamily family, float size_pt, const std::function<void()>& body) {
  ImFont* font = context.font(family, size_pt);
  if (font) ImGui::PushFont(font);
  body();
  if (font) ImGui::PopFont();
}

ImVec4 straight(Rgba8 color) { return ImGui::ColorConvertU32ToFloat4(straight_color(color)); }

}  // namespace

// Infinity gives the default 12, not the maximum, and NaN is caught here because clamp would pass
// it through. Finite values are clamped: -5 gives 0 and 250 gives 100.
float stored_path_close_distance(float value) {
  if (!std::isfinite(value)) return kPathCloseDistanceDefault;
  return std::clamp(value, 0.0f, kPathCloseDistanceMax);
}

void path_close_distance_row(float distance, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted(text("tooloptions.close_paths_when_ends_are_within").c_str());
  ImGui::SameLine();
  // The px suffix may hold a percent sign in some language: escape it for the format.
  std::string suffix = text("tooloptions.px");
  // Doubles each percent sign. Searching on from two places later steps over the pair just made;
  // otherwise the loop would find it again and never end.
  for (std::size_t at = suffix.find('%'); at != std::string::npos; at = suffix.find('%', at + 2)) suffix.insert(at, 1, '%');
  float value = distance;
  ImGui::SetNextItemWidth(70);
  if (ImGui::DragFloat("##path_close_distance", &value, 0.5f, 0.0f, kPathCloseDistanceMax, ("%.1f" + suffix).c_str(),
                       ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(make_action<ActionTag::SetPathCloseDistance>(value));
}

std::string timelapse_elapsed_text(double seconds) {
  // The test for a finite, positive value comes before the cast, which is undefined for NaN or a
  // negative value below -1. For example, 59.9 reads 0:59 and 3725 reads 1:02:05.
  const std::uint64_t whole = std::isfinite(seconds) && seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  const std::uint64_t hours = whole / 3600, minutes = whole / 60 % 60, secs = whole % 60;
  if (hours == 0) return fmt::format("{}:{:02}", whole / 60, secs);
  return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
}

void paint_timelapse_status_dot(Painter& painter, UiRect box, bool recording, Rgba8 color) {
  painter.circle_filled(box.center(), 4.0f, recording ? color : scale_channels(color, 0.25f));
}

void timelapse_status_row(UiContext& context, bool recording, Rgba8 color, std::string_view status,
                          double elapsed_seconds) {
  // The position is read before Dummy moves the cursor. Drawing into the draw list takes up no
  // layout space, so Dummy reserves the dot's box and SameLine can place the status after it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(10, 10));
  DrawListPainter painter(ImGui::GetWindowDrawList(), context);
  paint_timelapse_status_dot(painter, UiRect::from_min_max(at.x, at.y, at.x + 10, at.y + 10), recording, color);
  ImGui::PushStyleColor(ImGuiCol_Text, straight(color));
  ImGui::SameLine();
  with_font(context, FontFamily::Semibold, kTextBody,
            [&] { ImGui::TextUnformatted(status.data(), status.data() + status.size()); });
  ImGui::SameLine();
  ImGui::TextUnformatted(timelapse_elapsed_text(elapsed_seconds).c_str());
  ImGui::PopStyleColor();
}

void busy_heading_row(UiContext& context, std::string_view text) {
  ImGui::BeginGroup();
  // The spinner is sized inside the font scope, so its height follows the heading's font and not
  // the surrounding text.
  with_font(context, FontFamily::Semibold, kBusyHeadingTextSize, [&] {
    busy_spinner(ImGui::GetTextLineHeight());
    ImGui::SameLine(0, 8);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
  });
  ImGui::EndGroup();
}

void top_strip_frame(Painter& painter, UiRect strip, Rgba8 border, const std::function<void()>& contents) {
  // A one-point line is centred on its coordinate: with the bottom edge at 40 it runs at 39.5 and
  // covers 39 to 40, staying inside the strip.
  const float y = strip.max.y - 0.5f;
  painter.line({strip.min.x, y}, {strip.max.x, y}, Stroke{1.0f, border});
  if (contents) contents();
}

void swatch_context_menu(std::uint64_t palette, std::uint64_t swatch, std::vector<AppAction>& actions) {
  if (ImGui::MenuItem(text("rows.remove_swatch").c_str())) {
    actions.push_back(make_action<ActionTag::RemoveSwatch>(payload::U64x2{palette, swatch}));
    ImGui::CloseCurrentPopup();
  }
}

void text_edit_finish_bar(bool text_box_took_ctrl_enter, std::vector<AppAction>& actions) {
  ImGui::PushID("text_edit_finish_bar");
  // The button must stay on the left of the || so that it is drawn even when Ctrl+Enter was taken.
  if (ImGui::Button(text("rows.done").c_str()) || text_box_took_ctrl_enter)
    actions.push_back(make_action<ActionTag::CommitTextEdit>());
  ImGui::SameLine();
  // Escape cancels wherever the pointer is: the key is read from the frame's input.
  if (ImGui::Button(text("rows.cancel").c_str()) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    actions.push_back(make_action<ActionTag::CancelTextEdit>());
  ImGui::SameLine();
  // The note goes through "%s" so that a percent sign in a translation is printed and not read as
  // a format.
  ImGui::TextDisabled("%s", text("rows.ctrl_enter_to_finish").c_str());
  ImGui::PopID();
}

}  // namespace quoril
