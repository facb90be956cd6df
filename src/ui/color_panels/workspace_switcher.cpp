/*
 * Lays out one row of ImGui items per frame and turns clicks into actions appended to the caller's
 * list. workspace_switcher measures the parts it draws whatever is starred, gives the leftover
 * width to quick_access_fit, then draws from left to right. The label, refusal and fit functions
 * draw nothing; a refusal reason both disables its button and becomes the hover text. No state is
 * kept here between frames, so the input has to be filled in anew each time.
 */
#include "ui/color_panels/workspace_switcher.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"

namespace quoril {

namespace {

constexpr char32_t kGlyphHome = 0xE2C2, kGlyphQuickAccess = 0xE3E2, kGlyphMore = 0xE1FE;

// Reserves a 1-point item so the layout advances, then draws the line over it; the 0.5 offset
// centres the line on that column. The cursor ends on a new line, so follow it with space().
void divider() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::Dummy(ImVec2(1, h));
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 0.5f, at.y), ImVec2(at.x + 0.5f, at.y + h),
                                      ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

// The first SameLine replaces any item spacing the previous item asked for, so the gap is exactly
// `w`; the second lets the next item start right at its end.
void space(float w) {
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(w, 1));
  ImGui::SameLine(0, 0);
}

bool selectable_button(const std::string& text, bool selected, bool enabled, const std::string& hover) {
  ImGui::BeginDisabled(!enabled);
  // The explicit size keeps the selectable as wide as its text; without it, it would stretch
  // across the rest of the row.
  const bool clicked = ImGui::Selectable(text.c_str(), selected, 0, ImGui::CalcTextSize(text.c_str()));
  ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered unless asked, and the hover text is where the
  // reason is given.
  if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover.c_str());
  ImGui::SameLine();
  return clicked && enabled;
}

}  // namespace

std::string book_button_label(const WorkspaceSwitcherInput& in) {
  return fmt::format("{}{}", tr("switcher.book"), in.book_open && in.book_unsaved ? " *" : "");
}

std::optional<std::string> book_button_disabled_reason(const WorkspaceSwitcherInput& in) {
  // Both must hold: Animation mode with no document open leaves the button enabled.
  if (in.mode == 2 && in.document_open) return std::string(tr("switcher.book_off_in_animation"));
  return std::nullopt;
}

std::optional<std::string> animation_disabled_reason(const WorkspaceSwitcherInput& in) {
  // An open Book is tested first, so its reason wins when the Book screen shows as well.
  if (in.book_open) return std::string(tr("switcher.animation_off_in_book"));
  if (in.book_screen) return std::string(tr("switcher.animation_off_on_book_screen"));
  return std::nullopt;
}

std::size_t quick_access_fit(std::span<const float> widths, float gap, float available, float overflow_width) {
  float total = 0;
  // Each width counts with one gap. Widths 40, 40, 40 with gap 8 total 144; with 130 available and
  // an overflow button of 20 the limit is 130 - 28 = 102, the sums 48 and 96 pass, 144 does not,
  // and the result is 2.
  for (float w : widths) total += w + gap;
  const float limit = total <= available ? available : std::max(available - (overflow_width + gap), 0.0f);
  float running = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    running += widths[i] + gap;
    if (running > limit) return i;
  }
  return widths.size();
}

void quick_access_overflow_column(std::span<const StarredCommand> starred, std::size_t start, std::size_t end,
                                  std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(160, 0));
  for (std::size_t i = start; i < std::min(end, starred.size()); ++i) {
    // The index as id keeps two commands with the same label apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button(starred[i].label.c_str())) {
      actions.push_back(starred[i].action);
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
}

std::string quick_access_overflow_hover(std::size_t hidden) {
  return tr_args(hidden == 1 ? "switcher.more_starred_one" : "switcher.more_starred_many", {{"count", std::to_string(hidden)}});
}

void workspace_switcher(const WorkspaceSwitcherInput& in, std::vector<AppAction>& actions) {
  if (in.compact) return;
  ImGui::PushID("workspace_switcher");
  // The row starts at the cursor, whatever line the caller drew last (the spaces below
  // continue the current line).
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::SameLine(0, 0);
  // The toolkit lays out left to right: the cluster is drawn in its on-screen order, Quick
  // Access first, then the mode caption and buttons, the Book and the Home buttons.
  static constexpr const char* kLabels[] = {"mode.illustration.label", "mode.vector.label", "mode.animation.label"};
  static constexpr const char* kTips[] = {"mode.illustration.tip", "mode.vector.tip", "mode.animation.tip"};
  const std::string home = icon_label(kGlyphHome, std::string(tr("switcher.home"))), book = book_button_label(in);
  const std::string mode_word(tr("switcher.mode"));
  const float gap = ImGui::GetStyle().ItemSpacing.x, pad = ImGui::GetStyle().FramePadding.x;
  // The plain numbers repeat the space() and divider() widths drawn below, so a change there has
  // to be made here too, or the starred buttons are fitted to the wrong room.
  float fixed = ImGui::CalcTextSize(home.c_str()).x + ImGui::CalcTextSize(book.c_str()).x +
                ImGui::CalcTextSize(mode_word.c_str()).x + 6 + 6 + 6 + 1 + 4 + 4 + 14 + 7 * gap;
  for (const char* key : kLabels) fixed += ImGui::CalcTextSize(std::string(tr(key)).c_str()).x + gap;

  if (!in.starred.empty()) {
    // On screen: the overflow button, the starred buttons (the first nearest the glyph), the
    // Quick Access glyph, then a divider.
    std::vector<float> widths;
    for (const StarredCommand& c : in.starred) widths.push_back(ImGui::CalcTextSize(c.label.c_str()).x + 2 * pad);
    const std::string more = icon_utf8(kGlyphMore);
    const float glyph_w = ImGui::CalcTextSize(icon_utf8(kGlyphQuickAccess).c_str()).x;
    const float room = in.available.value_or(ImGui::GetContentRegionAvail().x) - fixed - glyph_w - 6 - 1 - 10 - 2 * gap;
    const std::size_t shown = quick_access_fit(widths, gap, room, ImGui::CalcTextSize(more.c_str()).x + 2 * pad);
    if (shown < in.starred.size()) {
      open_popup_on_click(ImGui::Button((more + "##more_starred").c_str()), "##starred_overflow");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", quick_access_overflow_hover(in.starred.size() - shown).c_str());
      if (ImGui::BeginPopup("##starred_overflow")) {
        quick_access_overflow_column(in.starred, shown, in.starred.size(), actions);
        ImGui::EndPopup();
      }
      ImGui::SameLine();
    }
    // Counts down so the first command lands beside the glyph: with 3 shown the order is 2, 1, 0.
    // Testing before the decrement ends the loop at 0 without using a wrapped index.
    for (std::size_t i = shown; i-- > 0;) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Button(in.starred[i].label.c_str())) actions.push_back(in.starred[i].action);
      ImGui::PopID();
      ImGui::SameLine();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(icon_utf8(kGlyphQuickAccess).c_str());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr_args("switcher.quick_access_hover", {{"chord", in.palette_chord}}).c_str());
    space(6);
    divider();
    space(10);
  }
  space(14);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(mode_word.c_str());
  space(4);
  for (int m = 0; m < 3; ++m) {
    const auto off = m == 2 ? animation_disabled_reason(in) : std::nullopt;
    // Clicking the mode already in force queues nothing.
    if (selectable_button(std::string(tr(kLabels[m])), in.mode == m, !off, off.value_or(std::string(tr(kTips[m])))) &&
        in.mode != m)
      actions.push_back(make_action<ActionTag::SwitchMode>(static_cast<std::uint8_t>(m)));
  }
  space(4);
  divider();
  space(6);
  const auto book_off = book_button_disabled_reason(in);
  if (selectable_button(book, in.book_screen, !book_off, book_off.value_or(std::string(tr("switcher.book_hover")))))
    actions.push_back(make_action<ActionTag::TogglePageManager>());
  space(6);
  if (selectable_button(home, in.home_screen, true, std::string(tr("switcher.home_hover"))))
    actions.push_back(make_action<ActionTag::Home>());
  space(6);
  // The last space() left the line open; this closes it for the caller's next item.
  ImGui::NewLine();
  ImGui::PopID();
}

}  // namespace quoril
