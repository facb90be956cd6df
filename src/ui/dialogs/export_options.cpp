#include "ui/dialogs/export_options.h"

#include <imgui/imgui.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr std::array<const char*, 4> kAspectNames{"Native", "9:16 (vertical)", "1:1 (square)", "16:9 (wide)"};
constexpr std::array<std::uint32_t, 5> kWidthPresets{2048, 1600, 1200, 1080, 800};
constexpr std::uint32_t kWidthMin = 16, kWidthMax = 16384;
constexpr float kContentWidth = 420.0f;
constexpr std::uint8_t kPdf = 2, kPsd = 3, kOpenRaster = 4, kSvg = 6;

void hover_text(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A toggle button shown pressed when it is the current choice.
bool choice_button(const char* label, bool chosen) {
  if (chosen) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(label);
  if (chosen) ImGui::PopStyleColor();
  return clicked;
}

// Wrapped at a fixed width: wrapping at the edge of a window that sizes itself to its
// content makes it grow and shrink from frame to frame.
void small_wrapped(std::string_view text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContentWidth);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

}  // namespace

bool export_format_is_flattened(std::uint8_t format) { return format <= kPdf || format == 5; }

std::string_view export_format_description(std::uint8_t format, bool has_vector_layer) {
  switch (format) {
    case 0: return "A flattened image that keeps transparency. The everyday choice for sharing and for the web.";
    case 1: return "A flattened image with no transparency and a smaller file. Best for photos and social posts.";
    case kPdf:
      return has_vector_layer
                 ? "Vector layers stay vectors where PDF can express them; the rest is embedded as images."
                 : "A single-page PDF of the flattened image at the canvas resolution. For print handoff and sharing.";
    case kPsd: return "Layers, folders, masks, opacity and blend modes for Photoshop and the apps that read it.";
    case kOpenRaster:
      return "Layered .ora for GIMP, Krita and MyPaint: layers, folders, opacity and blend modes come across.";
    case 5:
      return "Flattened and converted to CMYK through the press profile chosen in View > Proofing > Proof Setup, with "
             "the profile embedded. For print.";
    default: return "Supported graphic objects as vectors, raster layers embedded. Graphic text exports as paths.";
  }
}

std::string export_summary_line(std::uint8_t format, const ExportOptionsFields& fields, const ExportOptionsFacts& facts) {
  const std::string size = std::to_string(facts.canvas_width) + " \u00d7 " + std::to_string(facts.canvas_height);
  if (format == kSvg) return "Writes the graphic objects as vectors on a " + size + " px page.";
  if (format == kPsd || format == kOpenRaster) return "Writes every layer at " + size + " px.";
  return facts.flattened_summary ? facts.flattened_summary(fields, format == kPdf) : std::string{};
}

void export_options_rows(const UiContext&, std::uint8_t format, ExportOptionsFields& fields,
                         const ExportOptionsFacts& facts, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 2));
  small_wrapped(export_format_description(format, facts.has_vector_layer));
  ImGui::Separator();
  if (export_format_is_flattened(format)) {
    constexpr float kLabel = 90.0f;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Crop to");
    ImGui::SameLine(kLabel);
    // Choices are buttons in the dialog itself: a drop-down's list would open above the
    // modal's backdrop, which takes the click as a dismissal.
    const std::uint8_t aspect = std::min<std::uint8_t>(fields.aspect, 3);
    for (std::uint8_t i = 0; i < kAspectNames.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      if (choice_button(kAspectNames[i], i == aspect)) fields.aspect = i;
      hover_text("Center-crop the export to a social aspect. Native keeps the whole canvas.");
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Width");
    ImGui::SameLine(kLabel);
    if (choice_button("Full size", fields.width_tag != 1)) fields.width_tag = 0;
    for (std::uint32_t w : kWidthPresets) {
      ImGui::SameLine();
      if (choice_button(std::to_string(w).c_str(), fields.width_tag == 1 && fields.width == w)) {
        fields.width_tag = 1;
        fields.width = w;
      }
    }
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(kLabel);
    ImGui::SetNextItemWidth(120.0f);
    int shown = static_cast<int>(fields.width_tag == 1 ? fields.width : std::max(facts.canvas_width, kWidthMin));
    shown = std::clamp(shown, static_cast<int>(kWidthMin), static_cast<int>(kWidthMax));
    if (ImGui::DragInt("##export_width_px", &shown, 1.0f, static_cast<int>(kWidthMin), static_cast<int>(kWidthMax),
                       "%d px", ImGuiSliderFlags_AlwaysClamp)) {
      fields.width_tag = 1;
      fields.width = static_cast<std::uint32_t>(shown);
    }
    hover_text(
        "Scale the export to this width, keeping the shape. The document itself is not resized; a width past the "
        "canvas exports at full size.");

    bool watermark = facts.watermark_enabled;
    if (ImGui::Checkbox("Add watermark", &watermark))
      actions.push_back(AppAction{ActionTag::SetWatermarkEnabled, static_cast<std::uint8_t>(watermark)});
    ImGui::SameLine();
    if (ImGui::Button("Settings\u2026")) actions.push_back(AppAction{ActionTag::RequestWatermarkImage, std::monostate{}});
  } else if (format == kPsd || format == kOpenRaster) {
    small_wrapped("The crop and the width apply to flattened images only; a layered file keeps the whole canvas.");
  }
  ImGui::Dummy(ImVec2(0, 4));
  small_wrapped(export_summary_line(format, fields, facts));
}

}  // namespace quoril
