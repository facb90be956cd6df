#include "ui/layers/status_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "ui/color_panels/zoom_controls.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr char32_t kGlyphResize = 0xED6E, kGlyphFourSquares = 0xE464, kGlyphCaretUp = 0xE13C, kGlyphClockwise = 0xE036,
                   kGlyphFloppy = 0xE248, kGlyphExport = 0xEAF0, kGlyphPrinter = 0xE3DC, kGlyphWarning = 0xE4E0,
                   kGlyphCheck = 0xE182;
constexpr float kMinSlider = 56.0f, kMaxSlider = 110.0f, kToolIconSide = 14.0f;

ImVec4 im4(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(straight_color(c)); }

void separator() {
  ImGui::SameLine();
  paint_mid_separator();
  ImGui::SameLine();
}

void note(std::string_view text, Rgba8 color, const char* hover) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, im4(color));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
}

bool status_chip(const UiPalette& p, const std::string& text, const char* hover) {
  ImGui::PushStyleColor(ImGuiCol_Button, im4(p.accent_color));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im4(p.accent_color));
  ImGui::PushStyleColor(ImGuiCol_Text, im4(p.on_accent_color));
  const bool clicked = ImGui::Button(text.c_str());
  ImGui::PopStyleColor(3);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  return clicked;
}

// The view controls of one layout; `actions` null measures only (nothing is queued).
void draw_view_controls(UiContext& context, const ViewControlsLayout& l, const StatusBarInput& in,
                        std::vector<AppAction>* actions) {
  zoom_controls(context, {in.zoom, in.rotation, in.fit_chord, in.actual_chord},
                {l.slider_width, l.rotation, l.fit, l.actual, l.rotate_cw, l.reset_rotation}, actions);
}

}  // namespace

StatusReadoutText status_readout_text(std::uint8_t readout, std::uint32_t width, std::uint32_t height,
                                      std::uint64_t layer_count, std::string_view active_name,
                                      const std::function<std::pair<std::string, bool>(std::string_view)>& elide) {
  StatusReadoutText out;
  const std::string readout_hover(tr("statusbar.readout_hover"));
  out.hover = readout_hover;
  const std::string caret = icon_utf8(kGlyphCaretUp);
  switch (readout) {
    case 0:
      out.text = fmt::format("{}  {} × {} px  {}", icon_utf8(kGlyphResize), width, height, caret);
      break;
    case 1: {
      auto [name, shortened] = elide(active_name);
      out.text = fmt::format("{}  {}  {}", icon_utf8(kGlyphFourSquares),
                             tr_args("statusbar.readout_layers", {{"count", std::to_string(layer_count)}, {"name", name}}),
                             caret);
      if (shortened) out.hover = fmt::format("{}\n\n{}", active_name, readout_hover);
      break;
    }
    default:
      out.text = caret;
      break;
  }
  return out;
}

ViewControlsLayout view_controls_layout(int n) {
  ViewControlsLayout l;
  switch (n) {
    case 1: break;
    case 2: l.reset_rotation = false; break;
    case 3: l = {kMinSlider, true, true, false, true, false}; break;
    case 4: l = {kMinSlider, true, false, false, true, false}; break;
    case 5: l = {kMinSlider, true, false, false, false, false}; break;
    default: l = {kMinSlider, false, false, false, false, false}; break;
  }
  return l;
}

std::optional<ViewControlsPlacement> place_view_controls(float centre_x, float bar_left, float bar_right,
                                                         float cursor_x,
                                                         const std::function<float(const ViewControlsLayout&)>& measure) {
  const float centre = std::isfinite(centre_x) && centre_x > 0 ? centre_x : (bar_left + bar_right) / 2.0f;
  const float allowed = std::max(std::min(bar_right - cursor_x, 2.0f * (bar_right - centre)), 0.0f);
  for (int n = 1; n <= 6; ++n) {
    const ViewControlsLayout l = view_controls_layout(n);
    const float measured = measure(l);
    if (measured > allowed) continue;
    const float sliders = l.rotation ? 2.0f : 1.0f;
    ViewControlsPlacement p;
    p.layout = l;
    p.layout.slider_width = std::clamp((allowed - measured) / sliders + kMinSlider, kMinSlider, kMaxSlider);
    p.width = measured + sliders * (p.layout.slider_width - kMinSlider);
    p.left = std::min(centre - p.width / 2.0f, bar_right - p.width);
    return p;
  }
  return std::nullopt;
}

void status_bar(UiContext& context, const StatusBarInput& in, std::vector<AppAction>& actions) {
  const UiPalette p = ui_palette(context);
  const float bar_left = ImGui::GetCursorScreenPos().x;
  const float bar_right = bar_left + ImGui::GetContentRegionAvail().x;
  ImGui::PushID("status_bar");

  // 1. The active tool: a painted icon in a 14-point square, or its glyph, then its name.
  if (in.tool_icon) {
    const float row = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kToolIconSide, row));
    in.tool_icon(at.x, at.y + (row - kToolIconSide) / 2.0f, kToolIconSide);
    ImGui::SameLine();
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(in.tool_text.c_str());

  // 2. The readout button and its menu.
  if (in.document_open) {
    separator();
    const StatusReadoutText r = status_readout_text(
        in.readout, in.canvas_width, in.canvas_height, in.layer_count, in.active_layer_name,
        [&](std::string_view name) {
          ElidedText e = elide_text_to_width(context, name, FontChoice{}, 120.0f);
          return std::pair<std::string, bool>(std::move(e.text), e.elided);
        });
    if (ImGui::Button((r.text + "##readout").c_str())) ImGui::OpenPopup("##readout_menu");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.hover.c_str());
    if (ImGui::BeginPopup("##readout_menu")) {
      static constexpr const char* kNameKeys[] = {"statusbar.readout.dimensions", "statusbar.readout.layer",
                                                  "statusbar.readout.none"};
      for (std::uint8_t i = 0; i < 3; ++i) {
        if (ImGui::Selectable(std::string(tr(kNameKeys[i])).c_str(), in.readout == i)) {
          if (i != in.readout) actions.push_back(make_action<T::SetStatusReadout>(i));
          ImGui::CloseCurrentPopup();
        }
      }
      ImGui::EndPopup();
    }
  }

  if (in.artboard_navigator) {
    separator();
    ImGui::PushID("status_artboards");
    in.artboard_navigator();
    ImGui::PopID();
  }

  // 4-8. The notes, each only while its condition holds, in this order.
  if (in.saving || in.export_state == 1) {
    separator();
    note(in.export_state != 0 ? icon_label(kGlyphExport, tr("dialog.busy.exporting"))
                                : icon_label(kGlyphFloppy, tr("dialog.busy.saving")),
         p.accent_color, nullptr);
  }
  if (in.progress) {
    separator();
    // The bar and Cancel come before the line: its text changes as the work goes on (the
    // share done, the next step), and a button that moved with it would be hard to hit.
    ImGui::ProgressBar(in.progress->done, ImVec2(80, ImGui::GetTextLineHeight()), "");
    if (in.progress->cancel) {
      ImGui::SameLine();
      const std::string cancel = std::string(tr("dialog.cancel")) + "##progress";
      if (ImGui::SmallButton(cancel.c_str())) actions.push_back(make_action<T::CancelCanvasPreparation>());
    }
    ImGui::SameLine();
    note(icon_label(kGlyphClockwise, in.progress->text), p.text_color, nullptr);
  }
  if (in.soft_proof) {
    separator();
    note(icon_label(kGlyphPrinter, tr("statusbar.soft_proof")), p.accent_color,
         std::string(tr("statusbar.soft_proof_hover")).c_str());
  }
  if (in.backup_failure) {
    separator();
    note(icon_label(kGlyphWarning, tr("statusbar.backup_failed")), p.accent_color, in.backup_failure->c_str());
  }
  if (in.message_level <= 1) {
    separator();
    const bool problem = in.message_level == 1;
    note(icon_label(problem ? kGlyphWarning : kGlyphCheck, in.message_title), problem ? p.accent_color : p.text_weak_color,
         in.message_detail ? in.message_detail->c_str() : nullptr);
  }
  if (in.update_state >= 1 && in.update_state <= 3) {
    separator();
    note(icon_label(kGlyphClockwise, tr("statusbar.updating")), p.text_color, nullptr);
  } else if (in.update_state == 4 || in.update_state == 5) {
    separator();
    const bool ready = in.update_state == 5;
    if (status_chip(p, icon_label(kGlyphClockwise, tr(ready ? "statusbar.update_ready" : "statusbar.update_available")),
                    std::string(tr(ready ? "statusbar.update_ready_hover" : "statusbar.update_available_hover")).c_str()))
      actions.push_back(make_action<T::ShowUpdateWindow>());
  }

  // 9. The view controls, centred, measured first in an invisible pass.
  if (in.document_open) {
    ImGui::SameLine();
    const float cursor_x = ImGui::GetCursorScreenPos().x;
    auto measure = [&](const ViewControlsLayout& l) {
      ImGui::PushID("measure");
      const ImVec2 start = ImGui::GetCursorScreenPos();
      ImGui::BeginGroup();
      ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.0f);
      draw_view_controls(context, l, in, nullptr);
      ImGui::PopStyleVar();
      ImGui::EndGroup();
      const float w = ImGui::GetItemRectSize().x;
      ImGui::PopID();
      ImGui::SetCursorScreenPos(start);
      return w;
    };
    // The measuring pass draws nothing visible and takes no input: it runs in a clipped child.
    std::optional<ViewControlsPlacement> placed;
    {
      const ImVec2 start = ImGui::GetCursorScreenPos();
      ImGui::PushClipRect(ImVec2(0, 0), ImVec2(0, 0), false);
      ImGui::BeginDisabled();
      placed = place_view_controls(in.centre_x, bar_left, bar_right, cursor_x, measure);
      ImGui::EndDisabled();
      ImGui::PopClipRect();
      ImGui::SetCursorScreenPos(start);
    }
    if (placed) {
      if (placed->left > cursor_x) ImGui::SetCursorScreenPos(ImVec2(std::round(placed->left * 32.0f) / 32.0f, ImGui::GetCursorScreenPos().y));
      draw_view_controls(context, placed->layout, in, &actions);
    }
  }
  ImGui::PopID();
}

}  // namespace quoril
