#include "ui/book/book_screen.h"

#include <imgui.h>

#include <algorithm>

#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr float kMargin = 20, kCardGap = 18, kButtonHeight = 28, kSmallButton = 26;

struct Screen {
  Painter& p;
  const UiPalette& palette;
  const BookPointer& pointer;
  BookScreenOutput& out;

  bool hovered(const UiRect& r) const { return pointer.hover && r.contains(*pointer.hover); }
  bool clicked(const UiRect& r) {
    if (hovered(r)) out.pointing_hand = true;
    return pointer.click && r.contains(*pointer.click);
  }
  TextStyle style(float size, Rgba8 color) const { return TextStyle{FontFamily::Proportional, size, color}; }

  // A labelled button ending at `right`; returns its left edge and whether it was clicked.
  std::pair<float, bool> button(float right, float y, std::string_view label, bool accent = false) {
    const float w = p.text_size(label, style(kTextButton, palette.text_color)).x + 24;
    const UiRect r = UiRect::from_min_size(right - w, y, w, kButtonHeight);
    const Rgba8 fill = accent ? (hovered(r) ? palette.accent_soft_color : palette.accent_color)
                              : (hovered(r) ? palette.widget_hover_color : palette.widget_color);
    p.rect_filled(r, 4, fill);
    p.text(r.center(), TextAnchor::center(), label,
           style(kTextButton, accent ? palette.on_accent_color : palette.text_color));
    return {r.min.x, clicked(r)};
  }
  bool icon_button(UiRect r, char32_t glyph, bool enabled) {
    const bool hot = enabled && hovered(r);
    p.rect_filled(r, 4, hot ? palette.widget_hover_color : palette.widget_color);
    p.text(r.center(), TextAnchor::center(), icon_utf8(glyph),
           style(kTextBody, enabled ? palette.text_color : palette.text_weak_color));
    return enabled && clicked(r);
  }
};

void paint_bar(Screen& s, const UiRect& bar, const BookScreenModel& m) {
  s.p.rect_filled(bar, 0, s.palette.bar_color);
  s.p.line({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f}, Stroke{1, s.palette.border_color});
  const std::string title = m.title + (m.modified ? " *" : "");
  s.p.text({bar.min.x + kMargin, bar.min.y + 10}, TextAnchor::left_top(), title, s.style(kTextHeading, s.palette.text_color));
  s.p.text({bar.min.x + kMargin, bar.max.y - 10}, TextAnchor{0, 2}, book_details_line(m),
           s.style(kTextSmall, s.palette.text_weak_color));
  float right = bar.max.x - kMargin;
  const float y = bar.center().y - kButtonHeight / 2;
  const auto add = [&](std::string_view key, char32_t glyph, AppAction action, bool accent = false) {
    const auto [left, clicked] = s.button(right, y, icon_label(glyph, tr(key)), accent);
    if (clicked) s.out.actions.push_back(std::move(action));
    right = left - 8;
  };
  add("book.bar.close", icon::kX, make_action<ActionTag::CloseBook>());
  add("book.bar.save_as", icon::kFile, make_action<ActionTag::SaveBookAs>());
  add("book.bar.save", icon::kCheck, make_action<ActionTag::SaveBookNow>());
  if (!m.export_running) add("book.bar.export", icon::kImages, make_action<ActionTag::ExportBookPages>());
  add("book.bar.add_page", icon::kPlus, make_action<ActionTag::AddBookPage>(), true);
}

// One card: the thumbnail (a click opens the page), the label, and a row of buttons. In a
// right-to-left Book "earlier" points right, as the pages read.
void paint_card(Screen& s, const UiRect& card, float thumb_height, std::size_t index, std::size_t count,
                const BookPageCard& page, bool right_to_left) {
  const UiRect thumb = UiRect::from_min_size(card.min.x, card.min.y, card.width(), thumb_height);
  s.p.rect_filled(thumb, 3, s.palette.field_color);
  if (page.thumbnail) s.p.image(thumb, page.thumbnail, {0, 0}, {1, 1});
  const bool hot = s.hovered(thumb);
  s.p.rect_stroke(thumb, 3, Stroke{page.live || hot ? 2.0f : 1.0f, page.live ? s.palette.accent_color
                                                                       : hot ? s.palette.border_hover_color
                                                                             : s.palette.border_color});
  if (s.clicked(thumb)) s.out.actions.push_back(make_action<ActionTag::OpenBookPage>(std::uint64_t{index}));
  const float label_y = thumb.max.y + 6;
  s.p.text({card.min.x, label_y}, TextAnchor::left_top(), page.label, s.style(kTextBody, s.palette.text_color));
  const float y = label_y + kTextBody + 8;
  float x = card.min.x;
  const auto next = [&] {
    const UiRect r = UiRect::from_min_size(x, y, kSmallButton, kSmallButton);
    x += kSmallButton + 6;
    return r;
  };
  const bool can_earlier = index > 0, can_later = index + 1 < count;
  const UiRect left = next(), right = next(), copy = next(), remove = next(), setup = next();
  const bool left_is_earlier = !right_to_left;
  const char32_t left_glyph = icon::kCaretLeft, right_glyph = icon::kCaretRight;
  if (s.icon_button(left, left_glyph, left_is_earlier ? can_earlier : can_later))
    s.out.actions.push_back(make_action<ActionTag::MoveBookPage>(
        payload::U64x2{index, left_is_earlier ? index - 1 : index + 1}));
  if (s.icon_button(right, right_glyph, left_is_earlier ? can_later : can_earlier))
    s.out.actions.push_back(make_action<ActionTag::MoveBookPage>(
        payload::U64x2{index, left_is_earlier ? index + 1 : index - 1}));
  if (s.icon_button(copy, icon::kImages, true))
    s.out.actions.push_back(make_action<ActionTag::DuplicateBookPage>(std::uint64_t{index}));
  if (s.icon_button(remove, icon::kTrash, count > 1))
    s.out.actions.push_back(make_action<ActionTag::RequestDeletePage>(std::uint64_t{index}));
  if (s.icon_button(setup, icon::kDotsThree, true))
    s.out.actions.push_back(make_action<ActionTag::OpenPageSetup>(std::uint64_t{index}));
}

}  // namespace

std::string book_details_line(const BookScreenModel& m) {
  const std::size_t n = m.pages.size();
  std::string line = tr_args(n == 1 ? "book.bar.pages_one" : "book.bar.pages", {{"count", std::to_string(n)}});
  line += "  |  ";
  line += tr(m.right_bound ? "book.bar.right_bound" : "book.bar.left_bound");
  if (m.right_to_left) {
    line += "  |  ";
    line += tr("book.bar.right_to_left");
  }
  return line;
}

}  // namespace quoril

namespace quoril {

BookScreenOutput paint_book_screen(Painter& painter, const UiRect& area, const BookScreenModel& model,
                                   const BookPointer& pointer, const UiPalette& palette) {
  BookScreenOutput out;
  Screen s{painter, palette, pointer, out};
  painter.rect_filled(area, 0, palette.backdrop_color);
  const UiRect grid{{area.min.x, area.min.y + kBookBarHeight}, area.max};
  // Cards: a fixed width, the thumbnail's height from the page's shape (capped for strips).
  const float aspect = model.page_aspect > 0.01f ? model.page_aspect : 0.7f;
  const float thumb_height = std::clamp(kBookCardWidth / aspect, 60.0f, 260.0f);
  const float card_height = thumb_height + 6 + kTextBody + 8 + kSmallButton;
  const float usable = std::max(grid.width() - 2 * kMargin, kBookCardWidth);
  const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>((usable + kCardGap) / (kBookCardWidth + kCardGap)));
  const std::size_t count = model.pages.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t row = i / columns, column = i % columns;
    const float from_edge = kMargin + column * (kBookCardWidth + kCardGap);
    const float x = model.right_to_left ? grid.max.x - from_edge - kBookCardWidth : grid.min.x + from_edge;
    const float y = grid.min.y + kMargin + row * (card_height + kCardGap) - pointer.scroll;
    if (y + card_height < grid.min.y || y > grid.max.y) continue;
    paint_card(s, UiRect::from_min_size(x, y, kBookCardWidth, card_height), thumb_height, i, count, model.pages[i],
               model.right_to_left);
  }
  const std::size_t rows = (count + columns - 1) / columns;
  out.content_height = kMargin * 2 + rows * (card_height + kCardGap);
  // The bar last, over any card scrolled under it.
  paint_bar(s, UiRect{area.min, {area.max.x, area.min.y + kBookBarHeight}}, model);
  return out;
}

std::vector<AppAction> book_screen(UiContext& context, const UiRect& area, const BookScreenModel& model) {
  ImGui::SetNextWindowPos(ImVec2(area.min.x, area.min.y));
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##book_screen", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  const std::uint64_t scroll_key = ui_id("book_screen_scroll");
  BookPointer pointer;
  pointer.scroll = context.memory().get_or<float>(scroll_key, 0.0f);
  if (ImGui::IsWindowHovered()) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    pointer.hover = UiPoint{mouse.x, mouse.y};
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) pointer.click = pointer.hover;
    pointer.scroll -= ImGui::GetIO().MouseWheel * 60.0f;
  }
  DrawListPainter painter(ImGui::GetWindowDrawList(), context);
  BookScreenOutput out = paint_book_screen(painter, area, model, pointer, ui_palette(context));
  const float limit = std::max(0.0f, out.content_height - (area.height() - kBookBarHeight));
  context.memory().set<float>(scroll_key, std::clamp(pointer.scroll, 0.0f, limit));
  if (out.pointing_hand) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::End();
  return std::move(out.actions);
}

}  // namespace quoril
