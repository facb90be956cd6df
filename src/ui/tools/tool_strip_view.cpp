// The tool strip's drawing: the scroll area, rows of slot buttons, group markers, tooltips,
// the press-and-hold record and the flyouts with their own-key buttons.
#include "ui/tools/tool_strip_view.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/tools/paint_target_chips.h"
#include "ui/tools/painted_tool_icons.h"
#include "ui/tools/strip_rules.h"
#include "ui/tools/tool_catalog.h"

namespace quoril {

namespace {

// Key under which the press record is kept in UI memory between frames.
constexpr std::uint64_t kPressMemory = ui_id("tool_strip_press");
constexpr char32_t kGiveOwnKeyGlyph = 0xE3E2;
constexpr char32_t kPutBackGlyph = 0xE3E4;

// An alpha of 255 leaves the colour untouched. A lower one is passed on as a fraction, so 150
// scales by about 0.59.
ImU32 col(Rgba8 c, std::uint8_t alpha = 255) {
  if (alpha != 255) c = scale_channels(c, alpha / 255.0f);
  return straight_color(c);
}

struct Caption {
  std::size_t slot;
  const char* key;
};
// The numbers are slot positions in default_vector_tool_strip_groups. They hold only for that
// exact arrangement, which is why tool_strip_panel compares the layout with it before showing
// captions.
constexpr std::array<Caption, 7> kCaptions = {{{0, "toolstrip.section_select"},
                                               {2, "toolstrip.section_shapes"},
                                               {4, "toolstrip.section_draw"},
                                               {7, "toolstrip.section_modify"},
                                               {10, "toolstrip.section_type"},
                                               {11, "toolstrip.section_view"},
                                               {14, "toolstrip.section_color"}}};

// Returns null for a slot that continues the section above it, such as slot 1 or 3.
const char* caption_for(std::size_t slot) {
  for (const Caption& c : kCaptions)
    if (c.slot == slot) return c.key;
  return nullptr;
}

// What one frame's slots and flyouts share. press refers to the working copy in tool_strip_panel,
// which is stored again at the end of the frame, and settled is worked out before the first slot
// is drawn.
struct StripFrame {
  UiContext& ui;
  const ToolStripInput& in;
  std::vector<AppAction>& actions;
  ToolStripPress& press;
  PressFrame settled;
  UiPalette palette;
  bool chosen = false;  // a flyout row handled the press this frame
};

// Queues the choice without changing in.active, so the rest of this frame still draws the former
// tool as active.
void select(StripFrame& f, ToolId tool) { f.actions.push_back(make_action<ActionTag::SelectTool>(tool)); }

// Centres the glyph on the given point by its measured size, falling back to ImGui's current font
// when no 20 point font is available.
void draw_glyph(ImDrawList* dl, ImVec2 centre, ToolId tool, ImU32 colour, const UiContext& ui) {
  ImFont* font = ui.font(FontFamily::Proportional, 20.0f);
  if (font == nullptr) font = ImGui::GetFont();
  const std::string glyph = tool_icon_glyph(tool);
  const ImVec2 size = font->CalcTextSizeA(20.0f, 1e9f, 0.0f, glyph.c_str());
  dl->AddText(font, 20.0f, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), colour, glyph.c_str());
}

// Shared by the painted icon in a flyout row and by flyout_row_caption, which reserves blanks for
// it. The two have to agree or the icon would run into the label.
constexpr float kFlyoutIconSide = 16.0f;

// The flyout of a group slot: its tools, then the default-group tools that stand alone.
void flyout(StripFrame& f, std::size_t slot, const char* popup_id, ImVec2 button_min, ImVec2 button_max, ToolId face) {
  const bool raster = !f.in.vector_mode;
  ImGui::SetNextWindowPos(ImVec2(button_max.x + 2.0f, button_min.y));
  // EndPopup may be called only when BeginPopup returned true, so a closed flyout leaves here.
  if (!ImGui::BeginPopup(popup_id)) return;
  const std::vector<FlyoutEntry> entries = flyout_entries(*f.in.layout, slot, raster);
  const ImGuiStyle& style = ImGui::GetStyle();
  float widest = 0;
  for (const FlyoutEntry& e : entries) widest = std::max(widest, ImGui::CalcTextSize(flyout_row_caption(e.tool).c_str()).x);
  // One width for each row, taken from the longest caption, so the highlight, the hit test and the
  // column of own-key buttons line up.
  const float row_width = widest + style.FramePadding.x * 2.0f;
  const bool long_press_here = f.press.pressed && f.press.slot == slot && f.press.fired;
  const ImVec2 latest(f.press.latest_x, f.press.latest_y);
  for (const FlyoutEntry& e : entries) {
    ImGui::PushID(e.tool);
    const std::string caption = flyout_row_caption(e.tool);
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const ImVec2 row_max(row_min.x + row_width, row_min.y + ImGui::GetTextLineHeightWithSpacing());
    // The hit test is done by hand from the press record. During a press-and-hold the strip button
    // is still ImGui's active item, so the rows under the pointer don't report hover themselves.
    // The upper bounds are exclusive, so a shared edge belongs to one row.
    const bool under_pointer = latest.x >= row_min.x && latest.x < row_max.x && latest.y >= row_min.y && latest.y < row_max.y;
    // Drawn before the Selectable so that the highlight lies behind the caption.
    if (long_press_here && under_pointer)
      ImGui::GetWindowDrawList()->AddRectFilled(row_min, row_max, col(f.palette.accent_color));
    const bool clicked = ImGui::Selectable(caption.c_str(), e.tool == f.in.active, ImGuiSelectableFlags_DontClosePopups,
                                           ImVec2(row_width, 0));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tool_tip(e.tool).c_str());
    if (tool_has_painted_icon(e.tool)) {
      // Where the glyph of an unpainted row stands.
      const float h = ImGui::GetItemRectSize().y, side = std::min(h - 2.0f, kFlyoutIconSide);
      paint_tool_square_icon(e.tool, row_min.x, row_min.y + (h - side) * 0.5f, side, e.tool == f.in.active, f.ui);
    }
    // A row is chosen either by an ordinary click or by letting go of a long press over it. The
    // slot test keeps a release that began on another group from choosing here.
    if (clicked || (f.settled.long_press_release && f.press.slot == slot && under_pointer)) {
      select(f, e.tool);
      f.chosen = true;
      ImGui::CloseCurrentPopup();
    }
    // The own-key buttons exist only on the raster strip, since moving a tool into its own slot is
    // an operation on that strip.
    if (raster) {
      ImGui::SameLine();
      const std::string glyph = icon_utf8(e.own_key ? kPutBackGlyph : kGiveOwnKeyGlyph);
      const float pin_width = ImGui::CalcTextSize(glyph.c_str()).x + style.FramePadding.x * 2.0f;
      if (ImGui::Selectable(glyph.c_str(), e.own_key, ImGuiSelectableFlags_DontClosePopups, ImVec2(pin_width, 0))) {
        if (e.own_key) {
          f.actions.push_back(make_action<ActionTag::ClearToolStripSlot>(e.tool));
        } else {
          // The position sent is the one after this group, so a tool from slot 3 asks for 4. It
          // has to fit in a byte, and the cap at 255 keeps a larger number from wrapping round to
          // 0.
          f.actions.push_back(make_action<ActionTag::SetToolStripSlot>(
              payload::U8x2{e.tool, static_cast<std::uint8_t>(std::min<std::size_t>(slot + 1, 255))}));
        }
        f.chosen = true;
        ImGui::CloseCurrentPopup();
      }
      if (ImGui::IsItemHovered()) {
        const std::string label = tool_label(e.tool);
        ImGui::SetTooltip("%s", tr_args(e.own_key ? "toolstrip.value_has_its_own_key_put_db2c"
                                                  : "toolstrip.give_value_its_own_key_on_031b",
                                        {TrArg{"value", label}})
                                    .c_str());
      }
    }
    ImGui::PopID();
  }
  // Handles a long press released away from the rows. Over the strip button itself it selects the
  // face tool, and anywhere else it just closes the flyout. The chosen flag keeps a release that
  // already picked a row from selecting a second time.
  if (f.settled.long_press_release && f.press.slot == slot && !f.chosen) {
    if (latest.x >= button_min.x && latest.x < button_max.x && latest.y >= button_min.y && latest.y < button_max.y)
      select(f, face);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Draws one slot and handles its input. A single tool is selected on click, while a group also
// records the press, may open its flyout after a hold and leaves the meaning of a click to
// group_click.
void slot_button(StripFrame& f, std::size_t slot) {
  const ToolSlot& tools = (*f.in.layout)[slot];
  const ToolId face = slot_face(tools, f.in.active);
  const bool holds_active = slot_holds(tools, f.in.active);
  const bool group = tools.size() > 1;
  // Each button uses the same "tool" label, so the slot number is what keeps their IDs apart. The
  // popup's ID depends on this scope too.
  ImGui::PushID(static_cast<int>(slot));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + kStripButtonWidth, min.y + kStripButtonHeight);
  // Reports a click on release, while the activation read below marks the press. The hold logic
  // needs both moments.
  const bool clicked = ImGui::InvisibleButton("tool", ImVec2(kStripButtonWidth, kStripButtonHeight));
  const bool hovered = ImGui::IsItemHovered();
  const bool activated = ImGui::IsItemActivated();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const UiPalette& p = f.palette;
  // Skips only the painting for a button that is scrolled out of view. The code that scrolls to a
  // newly active tool still has to run for it.
  if (ImGui::IsItemVisible()) {
    if (holds_active) {
      dl->AddRectFilled(min, max, col(p.accent_color), 4.0f);
      dl->AddRect(min, max, col(p.accent_soft_color, 150), 4.0f, 0, 1.0f);
    } else if (hovered) {
      dl->AddRectFilled(min, max, col(p.widget_hover_color), 4.0f);
      dl->AddRect(min, max, col(p.border_color), 4.0f, 0, 1.0f);
    }
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    if (tool_has_painted_icon(face)) {
      paint_tool_square_icon(face, centre.x - 10.0f, centre.y - 10.0f, 20.0f, holds_active, f.ui);
    } else {
      draw_glyph(dl, centre, face, col(holds_active ? p.on_accent_color : p.icon_color), f.ui);
    }
    if (group) {
      const ImVec2 corner(max.x - 3.0f, max.y - 3.0f);
      dl->AddTriangleFilled(corner, ImVec2(corner.x - 6.0f, corner.y), ImVec2(corner.x, corner.y - 6.0f),
                            col(holds_active ? p.on_accent_color : p.text_color, 160));
    }
  }
  if (hovered) {
    std::string tip = tool_tip(face);
    if (group) {
      tip += "  (group · ";
      tip += tr(is_guide_group(tools) ? "toolstrip.click_toggles_flyout_double_click_opens_9da4"
                                      : "toolstrip.click_selects_corner_arrow_opens_tools");
      tip += ")";
    }
    ImGui::SetTooltip("%s", tip.c_str());
  }
  // A newly active tool scrolled out of sight comes into view.
  if (holds_active && f.press.last_active != f.in.active) {
    // The window here is the scrolling child. The view moves only if the button is at least partly
    // cut off, so choosing a tool in plain sight doesn't make the strip jump.
    const float top = ImGui::GetWindowPos().y + 1.0f, bottom = top + ImGui::GetWindowHeight() - 2.0f;
    if (min.y < top || max.y > bottom) ImGui::SetScrollHereY(0.5f);
  }
  // A lone tool has no flyout, so it needs no press record. This early exit has to pop the ID
  // itself.
  if (!group) {
    if (clicked) select(f, face);
    ImGui::PopID();
    return;
  }
  char popup_id[32];
  // The popup is queried, opened and begun with the same ID stack, which is why flyout is called
  // before PopID at the end.
  std::snprintf(popup_id, sizeof popup_id, "flyout%zu", slot);
  // Adding the slot number gives each group its own remembered flag.
  const std::uint64_t open_at_press_id = ui_id("tool_strip_flyout_open_at_press") + slot;
  if (activated) {
    const ImVec2 at = ImGui::GetIO().MouseClickedPos[0];
    begin_strip_press(f.press, slot, ImGui::GetTime(), at.x, at.y);
    // Kept in UI memory because the release that reads it normally comes in a later frame.
    f.ui.memory().set<bool>(open_at_press_id, ImGui::IsPopupOpen(popup_id));
    // Asks for a frame even if the pointer stays still, so that a hold can be noticed without
    // further input.
    f.ui.repaint().request_after(std::chrono::milliseconds(350));
  }
  const bool fired_here = f.press.pressed && f.press.slot == slot && f.press.fired;
  // The hold stays marked as fired over several frames, so the popup is opened only if it isn't
  // open yet.
  if (fired_here && !ImGui::IsPopupOpen(popup_id)) ImGui::OpenPopup(popup_id);
  if (clicked) {
    const ImVec2 at = ImGui::GetIO().MousePos;
    GroupClickInput g;
    // Tells group_click that this click is the end of a long press, whose release flyout deals
    // with below.
    g.long_press_fired = f.settled.long_press_release && f.press.slot == slot;
    g.double_click = ImGui::IsMouseDoubleClicked(0);
    // The corner is the lower right one, tested where the pointer is at release rather than where
    // the press began.
    g.in_corner = at.x >= max.x - kFlyoutCornerArea && at.y >= max.y - kFlyoutCornerArea;
    g.holds_active = holds_active;
    g.guide_group = is_guide_group(tools);
    switch (group_click(g)) {
      case GroupClick::Nothing: break;
      case GroupClick::OpenFlyout: ImGui::OpenPopup(popup_id); break;
      case GroupClick::ToggleFlyout:
        // A click outside an open popup closes it on the press; the release must not reopen it.
        if (!f.ui.memory().get_or<bool>(open_at_press_id, false)) ImGui::OpenPopup(popup_id);
        break;
      case GroupClick::SelectFace: select(f, face); break;
    }
  }
  // Called each frame rather than only after a click, because an ImGui popup stays up only while
  // it is submitted. It comes after the OpenPopup calls, so a flyout opened now can appear in this
  // frame.
  flyout(f, slot, popup_id, min, max, face);
  ImGui::PopID();
}

}  // namespace

void paint_airbrush_icon(float x, float y, float side, bool active, const UiContext& ui) {
  const UiPalette p = ui_palette(ui);
  const float u = side / 20.0f;
  const ImU32 c = col(active ? p.on_accent_color : p.icon_color);
  // The floor keeps thin lines visible in small icons. At side 20 the width is 1.5, at side 16 it
  // is 1.2, and anything smaller stays at 1.2.
  const float w = std::max(1.5f * u, 1.2f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  auto at = [&](float bx, float by) { return ImVec2(x + bx * u, y + by * u); };
  // Truncated to whole points, so both 1.5 at side 20 and 1.2 at side 16 become a radius of 1.
  const float radius = std::trunc(std::clamp(1.5f * u, 1.0f, 255.0f));
  dl->AddRect(at(5.4f, 8.0f), at(13.0f, 17.2f), c, radius, 0, w);
  dl->AddRect(at(7.2f, 5.4f), at(11.2f, 8.0f), c, 0.0f, 0, w);
  // This is a diameter, halved below because AddCircleFilled takes a radius.
  const float dot = std::max(0.95f * u, 0.8f);
  for (const auto& [bx, by] : {std::pair{14.2f, 3.2f}, std::pair{16.6f, 5.2f}, std::pair{14.6f, 7.2f}})
    dl->AddCircleFilled(at(bx, by), dot * 0.5f, c);
}

// A flyout row's caption: the glyph and the label, or for a painted tool blanks as wide as a
// glyph (or the icon, when wider) and two spaces, over which the icon is painted, so the
// labels line up.
std::string flyout_row_caption(ToolId tool) {
  if (!tool_has_painted_icon(tool)) return tool_button_caption(tool);
  const float reserved = std::max(ImGui::CalcTextSize(icon_utf8(0xE45E).c_str()).x, kFlyoutIconSide) +
                         ImGui::CalcTextSize("  ").x;
  // Keeps the division below from dividing by zero if the font gives a space no width.
  const float space = std::max(ImGui::CalcTextSize(" ").x, 1.0f);
  // Blanks come in whole numbers, so the reserved width is met to the nearest space. If 24 points
  // are needed and a space is 5 wide, 4.8 rounds to 5 blanks.
  const auto count = std::max<long>(std::lround(reserved / space), 1);
  return std::string(static_cast<std::size_t>(count), ' ') + tool_label(tool);
}

void paint_tool_square_icon(ToolId tool, float x, float y, float side, bool active, const UiContext& ui) {
  if (tool == tool::kAirbrush) {
    paint_airbrush_icon(x, y, side, active, ui);
    return;
  }
  const UiPalette p = ui_palette(ui);
  paint_tool_icon(tool, *ImGui::GetWindowDrawList(), x, y, side, side, col(active ? p.on_accent_color : p.icon_color));
}

// Runs one frame of the strip in a fixed order. The press record is loaded and settled, the slots
// and their flyouts read and change it, and then it is ended and stored. The optional paint group
// sits below the scroll area.
void tool_strip_panel(UiContext& ui, const ToolStripInput& in, std::vector<AppAction>& actions) {
  if (in.layout == nullptr) return;
  ToolStripPress press = ui.memory().get_or<ToolStripPress>(kPressMemory, ToolStripPress{});
  const ImGuiIO& io = ImGui::GetIO();
  const bool down = ImGui::IsAnyMouseDown();
  std::optional<std::array<float, 2>> pointer;
  // The pointer stays empty when ImGui has no valid mouse position, so its placeholder coordinates
  // never reach the press record.
  if (ImGui::IsMousePosValid()) pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
  StripFrame f{ui, in, actions, press, settle_strip_press(press, down, pointer, ImGui::GetTime()), ui_palette(ui)};
  // The wait is in seconds and is converted to nanoseconds, so 0.1 becomes 100,000,000.
  if (f.settled.repaint_after)
    ui.repaint().request_after(std::chrono::nanoseconds(static_cast<std::int64_t>(*f.settled.repaint_after * 1e9)));

  // Captions only for the untouched vector strip, in one column.
  const bool captions_wanted = in.vector_mode && in.captions && *in.layout == default_vector_tool_strip_groups();
  // Holds positions in the full layout, not a fresh count. Captions, popup IDs and the own-key
  // action therefore keep the right slot number when empty slots are skipped.
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < in.layout->size(); ++i)
    if (!(*in.layout)[i].empty()) visible.push_back(i);
  // Pushed before the columns are counted and popped after the child ends. The 4 points across are
  // used again in row_width, so the two have to change together.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, kStripRowGap));
  // The loop below advances by this count, so it has to be at least 1 for the loop to end.
  const std::size_t columns = strip_column_count(ImGui::GetContentRegionAvail().x, visible.size());
  const bool captions = captions_wanted && columns == 1;
  // The paint group keeps its room at the bottom; the tools scroll above it.
  const float group = in.paint ? paint_chips_group_height() + 8.0f : 0.0f;
  // A negative height leaves that much room below the child, and 0 lets it fill what remains.
  if (ImGui::BeginChild("##tool_strip_scroll", ImVec2(0, -group), false, ImGuiWindowFlags_NoBackground)) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f);
    const float avail = ImGui::GetContentRegionAvail().x;
    for (std::size_t start = 0; start < visible.size(); start += columns) {
      const std::size_t end = std::min(start + columns, visible.size());
      if (captions) {
        if (const char* key = caption_for(visible[start])) {
          // 4 points between the previous row and the caption.
          if (start > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f - kStripRowGap);
          const std::string_view text = tr(key);
          // Text is measured at the current font size and scaled to 9 points, so 60 wide at size
          // 15 becomes 36.
          const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x * 9.0f / ImGui::GetFontSize();
          // A caption too wide for the strip shrinks to fit, down to 6.5. One that is 48 wide with
          // 40 available is drawn at 7.5.
          const float size = width > avail ? std::max(6.5f, 9.0f * avail / width) : 9.0f;
          const ImVec2 at = ImGui::GetCursorScreenPos();
          ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, at, col(f.palette.text_weak_color), text.data(),
                                              text.data() + text.size());
          // Text added to the draw list doesn't move the layout cursor, so this reserves its line.
          ImGui::Dummy(ImVec2(avail, size));
        }
      }
      const float k = static_cast<float>(end - start);
      const float row_width = k * kStripButtonWidth + (k - 1.0f) * 4.0f;
      // Centres each row by its own button count, so a short last row is centred as well. The
      // offset is rounded to 1/32 of a point and never goes negative. With 100 available and a row
      // of 62.3, 18.85 becomes 18.84375.
      const float lead = std::round(std::max(0.0f, (avail - row_width) / 2.0f) * 32.0f) / 32.0f;
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + lead);
      for (std::size_t i = start; i < end; ++i) {
        if (i > start) ImGui::SameLine();
        slot_button(f, visible[i]);
      }
    }
  }
  // EndChild is needed whatever BeginChild returned, unlike EndPopup, so it stands outside the if.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (in.paint) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f);
    paint_chips_group(ui, *in.paint, ImGui::GetContentRegionAvail().x, actions);
  }
  // Comes after the slots and flyouts because they still read the press that is ending. The copy
  // is stored last, and without that the next frame would know nothing of a hold in progress.
  end_strip_press(press, down, in.active);
  ui.memory().set<ToolStripPress>(kPressMemory, press);
}

}  // namespace quoril
