/*
 * Draws the part of the export dialog that changes with the chosen format. A caller passes the
 * format index, the editable fields and read-only facts to the row drawer each frame. It shows a
 * description, the controls for flattened formats, and then a summary line. Crop and width clicks
 * write straight into the fields, and since the summary is built last it already reflects them in
 * the same frame. Watermark and PNG level changes are only queued as actions, so their controls
 * keep showing the facts until the caller supplies new ones.
 */
#include "ui/dialogs/export_options.h"

#include <imgui/imgui.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Indexed by the aspect field, so the order here must match its values: 0 native, 1 vertical, 2
// square, 3 wide.
constexpr std::array<std::string_view, 4> kAspectKeys{"dialog.export.native", "dialog.export.vertical", "dialog.export.square",
                                                      "dialog.export.wide"};
constexpr std::array<std::uint32_t, 5> kWidthPresets{2048, 1600, 1200, 1080, 800};
// Limits of the width drag control; a wider canvas still exports at full size while no width is
// set.
constexpr std::uint32_t kWidthMin = 16, kWidthMax = 16384;
constexpr float kContentWidth = 420.0f;
// Positions in the chooser's format list. Reordering that list means changing these as well as the
// bare 1 and 5 used for JPEG and CMYK TIFF below.
constexpr std::uint8_t kPng = 0, kPdf = 2, kPsd = 3, kOpenRaster = 4, kSvg = 6;
constexpr int kPngLevelMax = 12;

// Refers to the last submitted item, so call it directly after the control it explains. The "%s"
// keeps a percent sign in a translation from being read as a format directive.
void hover_text(std::string_view key) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(key)).c_str());
}

// A toggle button shown pressed when it is the current choice.
bool choice_button(std::string_view label, bool chosen) {
  if (chosen) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(std::string(label).c_str());
  if (chosen) ImGui::PopStyleColor();
  return clicked;
}

// Wrapped at a fixed width: wrapping at the edge of a window that sizes itself to its
// content makes it grow and shrink from frame to frame.
void small_wrapped(std::string_view text) {
  // The wrap position is measured from the window's left edge, hence the cursor offset added to
  // the width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContentWidth);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  // A string_view need not end in a null byte, so both ends are passed.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

}  // namespace

// True for 0, 1, 2 and 5; false for the layered formats 3 and 4, for SVG at 6 and for anything
// above.
bool export_format_is_flattened(std::uint8_t format) { return format <= kPdf || format == 5; }

std::string_view export_format_description(std::uint8_t format, bool has_vector_layer, std::size_t pdf_pages) {
  // With artboards the PDF has a page for each of them, whichever way its layers are written.
  if (format == kPdf && pdf_pages > 0)
    return tr(has_vector_layer ? "dialog.export.about_pdf_vector_artboards" : "dialog.export.about_pdf_artboards");
  switch (format) {
    case 0: return tr("dialog.export.about_png");
    case 1: return tr("dialog.export.about_jpeg");
    case kPdf: return tr(has_vector_layer ? "dialog.export.about_pdf_vector" : "dialog.export.about_pdf");
    case kPsd: return tr("dialog.export.about_psd");
    case kOpenRaster: return tr("dialog.export.about_ora");
    case 5: return tr("dialog.export.about_cmyk_tiff");
    default: return tr("dialog.export.about_svg");
  }
}

std::string export_summary_line(std::uint8_t format, const ExportOptionsFields& fields, const ExportOptionsFacts& facts) {
  const std::string width = std::to_string(facts.canvas_width), height = std::to_string(facts.canvas_height);
  if (format == kSvg) return tr_args("dialog.export.writes_svg", {{"width", width}, {"height", height}});
  if (format == kPsd || format == kOpenRaster)
    return tr_args("dialog.export.writes_layers", {{"width", width}, {"height", height}});
  // Calling an empty std::function would throw, so a caller that supplies no summary gets an empty
  // line instead.
  return facts.flattened_summary ? facts.flattened_summary(fields, format == kPdf) : std::string{};
}

void export_options_rows(const UiContext&, std::uint8_t format, ExportOptionsFields& fields,
                         const ExportOptionsFacts& facts, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 2));
  small_wrapped(export_format_description(format, facts.has_vector_layer, facts.pdf_pages));
  ImGui::Separator();
  if (export_format_is_flattened(format)) {
    constexpr float kLabel = 90.0f;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(tr("dialog.export.crop_to")).c_str());
    ImGui::SameLine(kLabel);
    // Choices are buttons in the dialog itself: a drop-down's list would open above the
    // modal's backdrop, which takes the click as a dismissal.
    const std::uint8_t aspect = std::min<std::uint8_t>(fields.aspect, 3);
    // The highlighted index was capped at 3, so an out-of-range aspect shows as wide; the field
    // itself changes only on a click.
    for (std::uint8_t i = 0; i < kAspectKeys.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      if (choice_button(tr(kAspectKeys[i]), i == aspect)) fields.aspect = i;
      hover_text("dialog.export.crop_hover");
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(tr("prompt.shape.width")).c_str());
    ImGui::SameLine(kLabel);
    // Full size resets the tag alone. The stored width stays but has no effect until the tag is 1
    // again.
    if (choice_button(tr("dialog.export.full_size"), fields.width_tag != 1)) fields.width_tag = 0;
    for (std::uint32_t w : kWidthPresets) {
      ImGui::SameLine();
      // Compares the value, not how it was set: dragging to exactly 1200 also lights the 1200
      // button.
      if (choice_button(std::to_string(w), fields.width_tag == 1 && fields.width == w)) {
        fields.width_tag = 1;
        fields.width = w;
      }
    }
    // An empty item starts a new line, which SameLine then moves to the label column so the drag
    // control sits under the buttons.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(kLabel);
    ImGui::SetNextItemWidth(120.0f);
    // At full size the control shows the canvas width, limited to its range: a canvas 20000 wide
    // reads 16384, one 10 wide reads 16. This works on a copy, so displaying a limited number does
    // not alter the fields.
    int shown = static_cast<int>(fields.width_tag == 1 ? fields.width : std::max(facts.canvas_width, kWidthMin));
    shown = std::clamp(shown, static_cast<int>(kWidthMin), static_cast<int>(kWidthMax));
    if (ImGui::DragInt("##export_width_px", &shown, 1.0f, static_cast<int>(kWidthMin), static_cast<int>(kWidthMax),
                       "%d px", ImGuiSliderFlags_AlwaysClamp)) {
      // The first drag away from full size also switches the export to scaling.
      fields.width_tag = 1;
      fields.width = static_cast<std::uint32_t>(shown);
    }
    hover_text("dialog.export.width_hover");

    bool watermark = facts.watermark_enabled;
    // Text after "###" alone forms the widget's id, so changing the language does not change its
    // identity.
    if (ImGui::Checkbox((std::string(tr("dialog.export.add_watermark")) + "###add_watermark").c_str(), &watermark))
      actions.push_back(AppAction{ActionTag::SetWatermarkEnabled, static_cast<std::uint8_t>(watermark)});
    ImGui::SameLine();
    if (ImGui::Button((std::string(tr("dialog.export.watermark_settings")) + "###watermark_settings").c_str()))
      actions.push_back(AppAction{ActionTag::RequestWatermarkImage, std::monostate{}});
    if (format == kPng) {
      // On the watermark's line: the chooser keeps the size and place it has for every
      // flattened format.
      ImGui::SameLine(0.0f, 16.0f);
      ImGui::TextUnformatted(std::string(tr("dialog.export.png_level")).c_str());
      ImGui::SameLine();
      ImGui::SetNextItemWidth(64.0f);
      // A stored level above 12 is shown as 12, and an action is pushed only when the user moves
      // the slider.
      int level = std::clamp(static_cast<int>(facts.png_level), 0, kPngLevelMax);
      if (ImGui::SliderInt("##png_level", &level, 0, kPngLevelMax, "%d", ImGuiSliderFlags_AlwaysClamp))
        actions.push_back(AppAction{ActionTag::SetPngCompressionLevel, static_cast<std::uint32_t>(level)});
      hover_text("dialog.export.png_level_hover");
    }
  } else if (format == kPsd || format == kOpenRaster) {
    small_wrapped(tr("dialog.export.layered_note"));
  }
  ImGui::Dummy(ImVec2(0, 4));
  small_wrapped(export_summary_line(format, fields, facts));
}

}  // namespace quoril
