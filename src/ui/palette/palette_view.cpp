#include "ui/palette/palette_view.h"

#include <imgui/imgui.h>
#include <imgui/imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "ui/gui/id_memory.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"
#include "ui/commands/localisation.h"
#include "ui/commands/unicode_text.h"

namespace quoril {

namespace {

constexpr float kNameInset = 8.0f;
constexpr float kRightInset = 44.0f;
constexpr float kNameGap = 8.0f;
constexpr float kMinNameRoom = 48.0f;
constexpr float kStarWidth = 20.0f;
constexpr float kStarRightInset = 16.0f;
constexpr float kStarOuter = 6.5f;
constexpr float kStarInner = 2.73f;
constexpr float kRounding = 4.0f;
constexpr std::uint64_t kPaletteModalId = ui_id("command_palette");

// Half opacity of a premultiplied colour: every channel halves.
Rgba8 half(Rgba8 c) {
  auto h = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) / 2); };
  return {h(c.r), h(c.g), h(c.b), h(c.a)};
}

// 70 % opacity of a premultiplied colour.
Rgba8 dimmed(Rgba8 c) {
  auto d = [](std::uint8_t v) { return static_cast<std::uint8_t>((v * 7 + 5) / 10); };
  return {d(c.r), d(c.g), d(c.b), d(c.a)};
}

UiPoint to_point(ImVec2 v) { return {v.x, v.y}; }

}  // namespace

PaletteRowLayout layout_palette_row(UiRect row, std::optional<float> right_text_width) {
  PaletteRowLayout out;
  out.row = row;
  out.name_x = row.min.x + kNameInset;
  out.right_text_right = row.max.x - kRightInset;
  const float no_text_room = std::max(out.right_text_right - out.name_x, 0.0f);
  out.name_room = no_text_room;
  if (right_text_width) {
    const float room = out.right_text_right - *right_text_width - kNameGap - out.name_x;
    if (room >= kMinNameRoom) {
      out.right_text_drawn = true;
      out.name_room = room;
    }
  }
  out.star_zone = UiRect::from_min_max(row.max.x - kStarRightInset - kStarWidth, row.min.y,
                                       row.max.x - kStarRightInset, row.max.y);
  return out;
}

std::optional<std::string_view> palette_right_text(const PaletteRow& row, bool search_mode) {
  if (row.shortcut) return *row.shortcut;
  if (search_mode) return row.group;
  return std::nullopt;
}

std::array<UiPoint, 10> palette_star_points(UiPoint c) {
  std::array<UiPoint, 10> p;
  for (int i = 0; i < 10; ++i) {
    const float r = i % 2 == 0 ? kStarOuter : kStarInner;
    const float a = static_cast<float>(-M_PI / 2 + i * M_PI / 5);
    p[static_cast<std::size_t>(i)] = {c.x + r * std::cos(a), c.y + r * std::sin(a)};
  }
  return p;
}

bool paint_palette_row(Painter& painter, const PaletteRowLayout& layout, const PaletteRow& row,
                       const PaletteRowLook& look, const UiPalette& colors, const MeasureText& measure_body) {
  const bool disabled = row.reason.has_value();
  if (look.selected) {
    painter.rect_filled(layout.row, kRounding, colors.accent_color);
  } else if (look.hovered && !disabled) {
    painter.rect_filled(layout.row, kRounding, colors.widget_hover_color);
  }
  // On the highlight a greyed name keeps the highlight's own text colour, dimmed: the weak
  // grey would vanish into the accent.
  const Rgba8 name_color = look.selected ? (disabled ? dimmed(colors.on_accent_color) : colors.on_accent_color)
                                         : (disabled ? colors.text_weak_color : colors.text_color);
  const ElidedText name = elide_text(row.title, layout.name_room, measure_body);
  const float mid_y = layout.row.center().y;
  painter.text({layout.name_x, mid_y}, TextAnchor{0, 1}, name.text,
               TextStyle{FontFamily::Proportional, kTextBody, name_color});
  if (layout.right_text_drawn) {
    if (auto right = palette_right_text(row, look.search_mode)) {
      painter.text({layout.right_text_right, mid_y}, TextAnchor{2, 1}, *right,
                   TextStyle{FontFamily::Proportional, kTextSmall,
                             look.selected ? colors.on_accent_color : colors.text_weak_color});
    }
  }
  const auto star = palette_star_points(layout.star_zone.center());
  if (row.starred) {
    // Filled as two convex halves would miss the notches; the toolkit fills the concave star
    // as five point triangles around a centre pentagon.
    const Rgba8 fill = look.selected ? colors.on_accent_color : colors.accent_color;
    std::array<UiPoint, 5> inner;
    for (int i = 0; i < 5; ++i) inner[static_cast<std::size_t>(i)] = star[static_cast<std::size_t>(2 * i + 1)];
    painter.convex_filled(inner, fill);
    for (int i = 0; i < 5; ++i) {
      const UiPoint tri[3] = {star[static_cast<std::size_t>((2 * i + 9) % 10)], star[static_cast<std::size_t>(2 * i)],
                              star[static_cast<std::size_t>(2 * i + 1)]};
      painter.convex_filled(tri, fill);
    }
  } else {
    Rgba8 outline;
    if (look.selected) {
      outline = half(colors.on_accent_color);
    } else if (look.star_hovered || look.hovered) {
      outline = colors.text_weak_color;
    } else {
      outline = half(colors.text_weak_color);
    }
    painter.polyline(star, true, Stroke{1.3f, outline});
  }
  return name.elided;
}

void command_palette_contents(UiContext& context, PaletteState& state, std::span<const PaletteRow> rows,
                              PaletteFrameResult& result) {
  const float width = palette_field_width(ImGui::GetContentRegionAvail().x);
  ImGui::SetNextItemWidth(width);
  // The toolkit moves the focus a frame after it is asked: keep asking (and drawing) until
  // the field has it, so the first typed letters are not lost.
  // Not while a button is held: the field would take the press from the row being clicked,
  // whose click then never comes.
  if (state.focus_request && !ImGui::IsAnyMouseDown()) {
    ImGui::SetKeyboardFocusHere();
    context.repaint().request_now();
  }
  PaletteKeys keys;
  keys.query_changed = ImGui::InputTextWithHint("##palette_query", std::string(tr("palette.search_hint")).c_str(), &state.query);
  const bool field_focused = ImGui::IsItemActive();
  if (field_focused) state.focus_request = false;
  keys.down = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true);
  keys.up = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true);
  // Enter ends the field's edit in the same frame, so the field counts as focused when it
  // was active until this key.
  const bool field_left = ImGui::IsItemDeactivated();
  keys.enter = (field_focused || field_left) && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true) ||
                                                 ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), true));
  keys.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  const PaletteKeyResult k = apply_palette_keys(state, rows, keys);
  if (k.chosen) result.chosen = k.chosen;
  if (k.close) result.close = true;
  // The field takes the keyboard back while the palette stays open.
  if (field_left && !k.chosen && !k.close) state.focus_request = true;

  ImGui::Dummy(ImVec2(0, 4));
  menu_separator(context);
  const bool search_mode = !trim_white_space(state.query).empty();
  // The window sizes itself to its contents, so the list's room comes from the screen below it.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float list_height = palette_list_height(viewport->Pos.y + viewport->Size.y - ImGui::GetCursorScreenPos().y);
  ImGui::BeginChild("##palette_rows", ImVec2(0, list_height), false);
  if (rows.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted(std::string(tr("palette.no_matches")).c_str());
  }
  const UiPalette colors = ui_palette(context);
  DrawListPainter painter(ImGui::GetWindowDrawList(), context);
  const MeasureText measure = [&context](std::string_view t) {
    return measure_text_width(context, t, FontChoice{FontFamily::Proportional, kTextBody});
  };
  const MeasureText measure_small = [&context](std::string_view t) {
    return measure_text_width(context, t, FontChoice{FontFamily::Proportional, kTextSmall});
  };
  std::string_view previous_group;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PaletteRow& row = rows[i];
    if (!search_mode && row.group != previous_group) {
      if (i > 0) ImGui::Dummy(ImVec2(0, 6));
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::TextUnformatted(row.group.data(), row.group.data() + row.group.size());
      ImGui::PopStyleColor();
    }
    previous_group = row.group;
    ImGui::PushID(static_cast<int>(i));
    const UiPoint at = to_point(ImGui::GetCursorScreenPos());
    const float w = ImGui::GetContentRegionAvail().x;
    const UiRect rect = UiRect::from_min_size(at.x, at.y, w, kPaletteRowHeight);
    const auto right = palette_right_text(row, search_mode);
    const PaletteRowLayout layout =
        layout_palette_row(rect, right ? std::optional<float>(measure_small(*right)) : std::nullopt);
    // The star's own hit zone first, so a click on it does not also choose the row.
    ImGui::SetCursorScreenPos(ImVec2(layout.star_zone.min.x, layout.star_zone.min.y));
    ImGui::PushID(static_cast<int>(ui_id("command_palette_star")));
    const bool star_clicked = ImGui::InvisibleButton(row.id.c_str(), ImVec2(kStarWidth, kPaletteRowHeight));
    const bool star_hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (star_hovered) ImGui::SetTooltip("%s", std::string(tr(row.starred ? "palette.unstar" : "palette.star")).c_str());
    if (star_clicked) result.star = row.id;
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
    ImGui::SetItemAllowOverlap();
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(std::max(w, 1.0f), kPaletteRowHeight));
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
    PaletteRowLook look;
    look.selected = i == state.selected;
    look.hovered = hovered;
    look.star_hovered = star_hovered;
    look.search_mode = search_mode;
    const bool elided = paint_palette_row(painter, layout, row, look, colors, measure);
    if (hovered && !star_hovered) {
      if (row.reason) {
        ImGui::SetTooltip("%s", std::string(*row.reason).c_str());
      } else if (elided) {
        ImGui::SetTooltip("%s", row.title.c_str());
      }
    }
    if (clicked && !star_clicked && !row.reason) result.chosen = row.id;
    if (look.selected && k.selection_moved) ImGui::SetScrollHereY(0.5f);
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void command_palette_host(UiContext& context, PaletteState& state, const std::vector<PaletteRow>* rows,
                          std::vector<AppAction>& actions) {
  if (rows == nullptr) {
    state.open = false;
    return;
  }
  if (!state.open) return;
  settle_palette_selection(state, *rows);
  if (!rows->empty() && state.selected > rows->size() - 1) state.selected = rows->size() - 1;
  PaletteFrameResult result;
  context.modals().push(kPaletteModalId);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The dimmed backdrop; a click on it dismisses the palette.
  ImGui::GetBackgroundDrawList()->AddRectFilled(viewport->Pos,
                                                ImVec2(viewport->Pos.x + viewport->Size.x,
                                                       viewport->Pos.y + viewport->Size.y),
                                                IM_COL32(0, 0, 0, 96));
  const float width = std::min(560.0f, viewport->Size.x - 32.0f);
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + (viewport->Size.x - width) * 0.5f, viewport->Pos.y + 80.0f));
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  ImGui::SetNextWindowFocus();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##command_palette", nullptr, flags)) {
    command_palette_contents(context, state, *rows, result);
    const bool clicked_outside =
        ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (clicked_outside) result.close = true;
  }
  ImGui::End();
  if (result.chosen) {
    actions.push_back(make_action<ActionTag::RunCommand>(*result.chosen));
    result.close = true;
  }
  if (result.star) actions.push_back(make_action<ActionTag::ToggleCommandFavorite>(*result.star));
  if (result.close) state.open = false;
}

}  // namespace quoril
