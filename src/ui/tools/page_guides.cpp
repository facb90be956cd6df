/*
 * Draws a page's trim and safe outlines over the canvas and runs the popup menu of a page row. A
 * guide's corners go through the caller's mapping one by one and are then joined by lines. A menu
 * click becomes a choice that either fills the rename buffer or appends an action to the caller's
 * list; the action is not carried out here.
 */
#include "ui/tools/page_guides.h"

#include <imgui.h>

#include <algorithm>

#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr char32_t kRenameGlyph = 0xE3B4, kSetupGlyph = 0xE6B8;

}  // namespace

std::vector<PageGuide> page_guides_to_draw(const GuideRect& trim, const GuideRect& safe) {
  std::vector<PageGuide> out;
  // Only the left edges are compared: with trim at 10 and safe at 10.4, the trim guide alone is
  // drawn.
  if (safe[0] - trim[0] > 0.5f) out.push_back(PageGuide::Safe);
  if (trim[0] > 0.5f) out.push_back(PageGuide::Trim);
  return out;
}

std::array<UiPoint, 4> guide_corners(const GuideRect& r, const std::function<UiPoint(UiPoint)>& to_screen) {
  return {to_screen({r[0], r[1]}), to_screen({r[2], r[1]}), to_screen({r[2], r[3]}), to_screen({r[0], r[3]})};
}

void page_guide_outline(const GuideRect& r, PageGuide guide, const std::function<UiPoint(UiPoint)>& to_screen) {
  const bool trim = guide == PageGuide::Trim;
  const ImU32 colour = trim ? IM_COL32(82, 168, 255, 255) : IM_COL32(255, 150, 92, 255);
  const auto c = guide_corners(r, to_screen);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < 4; ++i) {
    // The modulo closes the outline, running the fourth edge from corner 3 back to corner 0.
    const UiPoint a = c[i], b = c[(i + 1) % 4];
    dl->AddLine(ImVec2(a.x, a.y), ImVec2(b.x, b.y), colour, 1.5f);
  }
  dl->AddText(ImGui::GetFont(), 11.0f, ImVec2(c[0].x + 4, c[0].y + 2), colour, trim ? "trim" : "safe");
}

// At 254 dpi a millimetre is 10 pixels, so 50 pixels give 5 mm. The floor avoids a division by
// zero at 0 dpi.
float pixels_to_millimetres(float pixels, float dpi) { return pixels / std::max(dpi / 25.4f, 0.01f); }

PageRowChoice page_row_choice(const PageRowMenuInput& in, bool rename_chosen) {
  PageRowChoice c;
  if (rename_chosen) {
    c.rename = in.name;
  } else {
    c.action = make_action<ActionTag::OpenPageSetup>(in.page);
  }
  return c;
}

// Multiplying by an odd constant modulo 2^64 keeps the ids of different pages distinct. Code that
// reads the buffer has to use the same id.
std::uint64_t page_rename_buffer_id(std::uint64_t page) { return ui_id("book_page_title") ^ (page * 0x9E3779B97F4A7C15ull); }

std::string page_row_rename_label() { return icon_label(kRenameGlyph, "Rename page"); }
std::string page_row_setup_label() { return icon_label(kSetupGlyph, "Page setup…"); }

void page_row_menu(UiContext& ui, const PageRowMenuInput& in, std::vector<AppAction>& actions) {
  const std::string rename = page_row_rename_label();
  const std::string setup = page_row_setup_label();
  const float pad = ImGui::GetStyle().FramePadding.x;
  const float width = std::max({0.0f, ImGui::CalcTextSize(rename.c_str()).x + 2 * pad,
                                ImGui::CalcTextSize(setup.c_str()).x + 2 * pad}) + 16.0f;
  // The popup's name is the same for each row, so the page id scopes it. PopID stands outside the
  // popup test because it must also run while the menu is closed.
  ImGui::PushID(static_cast<int>(in.page));
  if (ImGui::BeginPopupContextItem("##page_row_menu")) {
    ImGui::Dummy(ImVec2(width, 0));
    std::optional<PageRowChoice> choice;
    if (ImGui::Button(rename.c_str(), ImVec2(width, 0))) choice = page_row_choice(in, true);
    if (ImGui::Button(setup.c_str(), ImVec2(width, 0))) choice = page_row_choice(in, false);
    if (choice) {
      if (choice->rename) ui.memory().set<std::string>(page_rename_buffer_id(in.page), *choice->rename);
      if (choice->action) actions.push_back(*choice->action);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

}  // namespace quoril
