#include "ui/layers/status_bar.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ui/color_panels/zoom_controls.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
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

// The room the notes leave before a note no longer starts: its separator and an ellipsis.
constexpr float kMinNoteRoom = 28.0f;
constexpr float kProgressBarWidth = 80.0f, kMinProgressBarWidth = 32.0f;
// A progress line with less room than this after its bar and Cancel shows no words at all: an
// ellipsis alone tells nothing.
constexpr float kMinProgressWords = 48.0f;

// A note shortened with an ellipsis to end before `right`; a shortened note shows its whole
// text on hover, before its own hover text.
void note(const UiContext& context, std::string_view text, Rgba8 color, const char* hover, float right) {
  const ElidedText shown = elide_text_to_width(context, text, FontChoice{},
                                               std::max(right - ImGui::GetCursorScreenPos().x, 0.0f));
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, im4(color));
  ImGui::TextUnformatted(shown.text.data(), shown.text.data() + shown.text.size());
  ImGui::PopStyleColor();
  if (!ImGui::IsItemHovered()) return;
  if (shown.elided) {
    const std::string whole(text);
    ImGui::SetTooltip("%s", hover ? fmt::format("{}\n\n{}", whole, hover).c_str() : whole.c_str());
  } else if (hover) {
    ImGui::SetTooltip("%s", hover);
  }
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

  // The view controls' layouts measured first, in an invisible pass that draws nothing and
  // takes no input (a clipped, disabled group): their place is chosen before the notes, so no
  // status text moves them.
  std::array<float, 6> measured{};
  // The navigator's width with its separator, while it gives way to a progress line.
  float navigator_room = 0;
  if (in.document_open) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushClipRect(ImVec2(0, 0), ImVec2(0, 0), false);
    ImGui::BeginDisabled();
    ImGui::PushID("measure");
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.0f);
    for (int n = 1; n <= 6; ++n) {
      ImGui::PushID(n);
      ImGui::SetCursorScreenPos(start);
      ImGui::BeginGroup();
      draw_view_controls(context, view_controls_layout(n), in, nullptr);
      ImGui::EndGroup();
      measured[static_cast<std::size_t>(n - 1)] = ImGui::GetItemRectSize().x;
      ImGui::PopID();
    }
    if (in.artboard_navigator && in.progress) {
      ImGui::SetCursorScreenPos(start);
      ImGui::BeginGroup();
      in.artboard_navigator();
      ImGui::EndGroup();
      navigator_room = ImGui::GetItemRectSize().x + 1.0f + 2.0f * ImGui::GetStyle().ItemSpacing.x;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::EndDisabled();
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(start);
  }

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
    open_popup_on_click(ImGui::Button((r.text + "##readout").c_str()), "##readout_menu");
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

  // The navigator's picker is wider than the notes' room in a laptop's window: while a long
  // piece of work shows its progress and Cancel, the navigator gives way to them and they take
  // its room, so the view controls stay where they were (the Artboards panel still steps
  // through the artboards meanwhile).
  if (in.artboard_navigator && !in.progress) {
    separator();
    ImGui::PushID("status_artboards");
    in.artboard_navigator();
    ImGui::PopID();
  }

  // 9 first: the view controls' place, centred beside what comes before the notes.
  std::optional<ViewControlsPlacement> placed;
  ImGui::SameLine();
  const float notes_left = ImGui::GetCursorScreenPos().x;
  if (in.document_open) {
    placed = place_view_controls(in.centre_x, bar_left, bar_right, notes_left + navigator_room,
                                 [&](const ViewControlsLayout& l) {
                                   for (int n = 1; n <= 6; ++n)
                                     if (view_controls_layout(n) == l) return measured[static_cast<std::size_t>(n - 1)];
                                   return bar_right - bar_left;
                                 });
    if (placed) placed->left = std::round(std::max(placed->left, notes_left + navigator_room) * 32.0f) / 32.0f;
  }
  // 4-8. The notes, each only while its condition holds, in this order, ending before the
  // view controls (or the bar's end) with an ellipsis; one with no room left is not shown.
  const float notes_right = (placed ? placed->left : bar_right) - ImGui::GetStyle().ItemSpacing.x;
  const auto next_note = [&] {
    ImGui::SameLine();
    if (notes_right - ImGui::GetCursorScreenPos().x < kMinNoteRoom) return false;
    paint_mid_separator();
    ImGui::SameLine();
    return true;
  };
  if ((in.saving || in.export_state == 1) && next_note()) {
    note(context,
         in.export_state != 0 ? icon_label(kGlyphExport, tr("dialog.busy.exporting"))
                              : icon_label(kGlyphFloppy, tr("dialog.busy.saving")),
         p.accent_color, nullptr, notes_right);
  }
  if (in.progress && next_note()) {
    // The bar and Cancel come before the line: its text changes as the work goes on (the
    // share done, the next step), and a button that moved with it would be hard to hit.
    // The line takes the room the notes have, which the view controls leave the same whether or
    // not it shows: where it does not fit whole, the bar shows the share done itself and the
    // whole line shows on hover.
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string line = icon_label(kGlyphClockwise, in.progress->text);
    const std::string cancel = std::string(tr("dialog.cancel"));
    // In a bar narrower still, the bar itself narrows before Cancel would cover the controls.
    const float room = notes_right - ImGui::GetCursorScreenPos().x;
    const float cancel_room =
        in.progress->cancel ? style.ItemSpacing.x + ImGui::CalcTextSize(cancel.c_str()).x + 2.0f * style.FramePadding.x : 0.0f;
    const float bar = std::clamp(room - cancel_room, kMinProgressBarWidth, kProgressBarWidth);
    const float words_room = room - bar - cancel_room - style.ItemSpacing.x;
    const bool whole = measure_text_width(context, line, FontChoice{}) <= words_room;
    const std::string share = whole ? std::string() : fmt::format("{}%", int(std::floor(in.progress->done * 100.0f)));
    ImGui::ProgressBar(in.progress->done, ImVec2(bar, ImGui::GetTextLineHeight()), share.c_str());
    if (!whole && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", line.c_str());
    if (in.progress->cancel) {
      ImGui::SameLine();
      if (ImGui::SmallButton((cancel + "##progress").c_str())) actions.push_back(make_action<T::CancelCanvasPreparation>());
      if (!whole && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", line.c_str());
    }
    if (whole || words_room >= kMinProgressWords) {
      ImGui::SameLine();
      note(context, line, p.text_color, nullptr, notes_right);
    }
  }
  if (in.soft_proof && next_note()) {
    note(context, icon_label(kGlyphPrinter, tr("statusbar.soft_proof")), p.accent_color,
         std::string(tr("statusbar.soft_proof_hover")).c_str(), notes_right);
  }
  if (in.backup_failure && next_note()) {
    note(context, icon_label(kGlyphWarning, tr("statusbar.backup_failed")), p.accent_color, in.backup_failure->c_str(),
         notes_right);
  }
  if (in.message_level <= 1 && next_note()) {
    const bool problem = in.message_level == 1;
    note(context, icon_label(problem ? kGlyphWarning : kGlyphCheck, in.message_title),
         problem ? p.accent_color : p.text_weak_color, in.message_detail ? in.message_detail->c_str() : nullptr,
         notes_right);
  }
  if (in.update_state >= 1 && in.update_state <= 3) {
    if (next_note()) note(context, icon_label(kGlyphClockwise, tr("statusbar.updating")), p.text_color, nullptr, notes_right);
  } else if ((in.update_state == 4 || in.update_state == 5) && next_note()) {
    const bool ready = in.update_state == 5;
    if (status_chip(p, icon_label(kGlyphClockwise, tr(ready ? "statusbar.update_ready" : "statusbar.update_available")),
                    std::string(tr(ready ? "statusbar.update_ready_hover" : "statusbar.update_available_hover")).c_str()))
      actions.push_back(make_action<T::ShowUpdateWindow>());
  }

  // 9. The view controls, where they were placed.
  if (placed) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(placed->left, ImGui::GetCursorScreenPos().y));
    draw_view_controls(context, placed->layout, in, &actions);
  }
  ImGui::PopID();
}

}  // namespace quoril
