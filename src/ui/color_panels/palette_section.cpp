/*
 * Draws the palette chooser row and the active palette's chips, and queues changes as actions
 * instead of editing the palettes. The armed chip and the name being edited live in the context's
 * IdMemory under two fixed ids and so last from frame to frame. The order is header, chips, add
 * button and then the badge, which has to be painted over the chips. A plain click on a chip
 * reports its colour through `picked` and queues nothing.
 */
#include "ui/color_panels/palette_section.h"

#include <imgui.h>

#include <string>

#include "ui/color_panels/color_panel.h"
#include "ui/color_panels/color_widgets.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Neither id depends on the ImGui id stack, so sections drawn with the same context memory share
// one armed swatch and one rename.
const std::uint64_t kArmedId = ui_id("color_panel.armed_swatch");
const std::uint64_t kRenameId = ui_id("color_panel.palette_rename");

// Stored only while a name is being edited: finding it in memory is what makes header_row show the
// text field.
struct RenameBuffer {
  std::string text;
  bool focus_pending = true;
};

// The glyph is the button's id; the hover text is looked up by its key.
bool icon_button(char32_t glyph, std::string_view hover_key) {
  const bool clicked = ImGui::Button(icon_utf8(glyph).c_str());
  // The lookup is copied into a string because "%s" needs a terminated text.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(hover_key)).c_str());
  return clicked;
}

// When there are palettes, `index` must be within the list, as the name at that index is read
// without a check.
void header_row(UiContext& context, const std::vector<SwatchPalette>& palettes, std::size_t index,
                std::vector<AppAction>& actions) {
  IdMemory& mem = context.memory();
  // The rename field takes the whole row, and the early return keeps the chooser and the buttons
  // from being drawn with it.
  if (RenameBuffer* rename = mem.get<RenameBuffer>(kRenameId)) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // Focus is asked for once; asking on every frame would keep pulling it back to the field.
    if (rename->focus_pending) {
      ImGui::SetKeyboardFocusHere();
      rename->focus_pending = false;
    }
    char buffer[512];
    // At most 511 bytes fit beside the terminator. `rename->text` keeps its full length until the
    // field reports an edit.
    const std::size_t n = std::min(rename->text.size(), sizeof(buffer) - 1);
    rename->text.copy(buffer, n);
    buffer[n] = '\0';
    if (ImGui::InputText("##palette_name", buffer, sizeof(buffer))) rename->text = buffer;
    if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
      mem.remove(kRenameId);
    } else if (ImGui::IsItemDeactivated()) {
      // Enter and a click elsewhere both end the edit, so both queue the name, even an unchanged
      // one.
      actions.push_back(make_action<ActionTag::RenamePalette>(
          RecordPayload::of(PaletteRenameRequest{index, rename->text})));
      // Removed only after the action is built, since `rename` points at the stored entry.
      mem.remove(kRenameId);
    }
    return;
  }
  const bool any = !palettes.empty();
  // Two buttons without a palette, four with one, each reckoned as a frame-height square plus one
  // spacing. With a frame height of 20 and a spacing of 8, four buttons reserve 112.
  const float buttons = ImGui::GetFrameHeight() * (any ? 4 : 2) + ImGui::GetStyle().ItemSpacing.x * (any ? 4 : 2);
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - buttons, 40.0f));
  const std::string face = any ? palettes[index].name : std::string(tr("palette_section.none"));
  if (begin_click_combo("##palette_choice", face.c_str())) {
    for (std::size_t i = 0; i < palettes.size(); ++i) {
      // The position serves as id, so palettes with equal names stay separate entries.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(palettes[i].name.c_str(), i == index) && i != index)
        actions.push_back(make_action<ActionTag::SelectPalette>(std::uint64_t{i}));
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  if (icon_button(icon::kPlus, "palette_section.new")) actions.push_back(make_action<ActionTag::AddPalette>());
  ImGui::SameLine();
  if (icon_button(icon::kArrowSquareIn, "palette_section.import_gpl"))
    actions.push_back(make_action<ActionTag::ImportGimpPalette>());
  // Rename and delete need a palette to act on.
  if (!any) return;
  ImGui::SameLine();
  // The test for a rename has already passed in this frame, so the field first appears in the next
  // one.
  if (icon_button(icon::kPencil, "palette_section.rename")) mem.set(kRenameId, RenameBuffer{palettes[index].name, true});
  ImGui::SameLine();
  if (icon_button(icon::kTrash, "palette_section.delete"))
    actions.push_back(make_action<ActionTag::DeletePalette>(std::uint64_t{index}));
}

}  // namespace

// Used for both the painting and the hit test, so the two agree. A chip from (100, 50) to (122,
// 72) gets its centre at (120, 52) and a badge from (112.5, 44.5) to (127.5, 59.5), which
// overhangs the chip.
UiRect removal_badge_rect(UiRect chip) {
  const UiPoint c{chip.max.x - 2, chip.min.y + 2};
  return UiRect::from_min_max(c.x - 7.5f, c.y - 7.5f, c.x + 7.5f, c.y + 7.5f);
}

void palette_section(UiContext& context, const std::vector<SwatchPalette>* palettes_in, std::uint64_t active,
                     Rgb8 current, std::optional<Rgb8>& picked, std::vector<AppAction>& actions) {
  // Stands in for a null list; static, so that the reference below stays valid.
  static const std::vector<SwatchPalette> kNone;
  const std::vector<SwatchPalette>& palettes = palettes_in ? *palettes_in : kNone;
  const std::size_t index = clamped_palette_index(active, palettes.size());
  ImGui::PushID("palette");
  header_row(context, palettes, index, actions);
  // The header is drawn before this test, so that a new palette can be made or imported when there
  // is none.
  if (index >= palettes.size()) {
    ImGui::PopID();
    return;
  }
  ImGui::Dummy(ImVec2(0, 2));
  const SwatchPalette& palette = palettes[index];
  IdMemory& mem = context.memory();
  // The palette or its chip count may have changed since the chip was stored, so both go into the
  // check before it is used.
  std::optional<ArmedSwatch> armed =
      armed_swatch_for(mem.get_or<std::optional<ArmedSwatch>>(kArmedId, std::nullopt), index, palette.colors.size());
  std::optional<UiRect> armed_rect;
  const UiPalette pal = ui_palette(context);
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  // Called before an item is placed: it stays on the line if 22 more points fit after the last
  // item. With a right edge of 200 and a spacing of 8, an item ending at 170 leaves room and one
  // ending at 171 does not.
  auto wrap = [&](bool first) {
    if (first) return;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + 22 <= right_edge) ImGui::SameLine();
  };
  for (std::size_t i = 0; i < palette.colors.size(); ++i) {
    const Rgb8 c = palette.colors[i];
    ImGui::PushID(static_cast<int>(i));
    wrap(i == 0);
    const WidgetResponse r = color_chip(context, {c[0], c[1], c[2], 255});
    // A press on the badge of the armed chip belongs to the badge.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool on_badge = armed && armed->color == i && removal_badge_rect(r.rect).contains({mouse.x, mouse.y});
    // The double click is tested first, so a frame that reports both arms the chip instead of
    // picking its colour and disarming.
    if (!on_badge && r.double_clicked) {
      armed = ArmedSwatch{index, i};
    } else if (!on_badge && r.clicked) {
      picked = c;
      armed.reset();
    }
    if (armed && armed->color == i) armed_rect = r.rect;
    if (ImGui::BeginPopupContextItem("##swatch_menu")) {
      // ImGui makes the id from the part after "###" alone, so the label can be translated freely.
      if (ImGui::MenuItem((std::string(tr("palette_section.set_to_current")) + "###set_to_current").c_str()))
        actions.push_back(make_action<ActionTag::SetSwatchToCurrentColor>(
            RecordPayload::of(PaletteColorRequest{index, i, current})));
      if (ImGui::MenuItem((std::string(tr("palette_section.remove")) + "###remove").c_str())) {
        actions.push_back(make_action<ActionTag::RemoveSwatch>(payload::U64x2{index, i}));
        // Removal shifts the swatches after this one, so a kept index could come to mean another
        // swatch.
        armed.reset();
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  // The add button after the last chip.
  wrap(palette.colors.empty());
  if (ImGui::InvisibleButton("##add_swatch", ImVec2(22, 22)))
    actions.push_back(make_action<ActionTag::AddSwatch>(payload::U8x3{current[0], current[1], current[2]}));
  {
    const bool hot = ImGui::IsItemHovered();
    if (hot) ImGui::SetTooltip("%s", std::string(tr("palette_section.add.hover")).c_str());
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    DrawListPainter painter(ImGui::GetWindowDrawList(), context);
    const UiRect box = UiRect::from_min_max(a.x, a.y, b.x, b.y);
    const Stroke stroke{hot ? 1.5f : 1.0f, hot ? pal.accent_color : pal.border_color};
    painter.rect_stroke_inside(box, 3, stroke);
    const UiPoint m = box.center();
    painter.line({m.x - 4.5f, m.y}, {m.x + 4.5f, m.y}, Stroke{1.5f, pal.text_color});
    painter.line({m.x, m.y - 4.5f}, {m.x, m.y + 4.5f}, Stroke{1.5f, pal.text_color});
  }

  if (armed && armed_rect) {
    const UiRect badge = removal_badge_rect(*armed_rect);
    const ImVec2 p = ImGui::GetIO().MousePos;
    const bool known = ImGui::IsMousePosValid(&p);
    // The window test keeps a press on a popup that covers the badge from reaching it.
    const bool hot = known && badge.contains({p.x, p.y}) && ImGui::IsWindowHovered();
    if (hot) ImGui::SetTooltip("%s", std::string(tr("palette_section.remove.hover")).c_str());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c{badge.center().x, badge.center().y};
    dl->AddCircleFilled(c, 7, IM_COL32(0, 0, 0, hot ? 220 : 160), 16);
    dl->AddLine({c.x - 3, c.y - 3}, {c.x + 3, c.y + 3}, IM_COL32_WHITE, 1.5f);
    dl->AddLine({c.x - 3, c.y + 3}, {c.x + 3, c.y - 3}, IM_COL32_WHITE, 1.5f);
    const bool pressed = ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2);
    if (hot && ImGui::IsMouseClicked(0)) {
      actions.push_back(make_action<ActionTag::RemoveSwatch>(payload::U64x2{armed->palette, armed->color}));
      armed.reset();
    } else if (pressed && known && !badge.contains({p.x, p.y}) && !armed_rect->contains({p.x, p.y})) {
      armed.reset();  // a press anywhere else disarms
    }
  }
  mem.set(kArmedId, armed);
  ImGui::PopID();
}

}  // namespace quoril
