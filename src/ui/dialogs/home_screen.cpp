#include "ui/dialogs/home_screen.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr std::array<HomePreset, 6> kPresets{{
    {"dialog.new_document.group_screen", "1920 \xC3\x97 1080 px", 1920, 1080, 72, 0},
    {"dialog.new_document.square", "2048 \xC3\x97 2048 px", 2048, 2048, 72, 0},
    {"dialog.home.a4_print", "210 \xC3\x97 297 mm, 300 DPI", 2480, 3508, 300, 0},
    {"dialog.home.4k", "3840 \xC3\x97 2160 px", 3840, 2160, 72, 0},
    {"mode.vector.label", "2048 \xC3\x97 2048 px", 2048, 2048, 72, 1},
    {"mode.animation.label", "1920 \xC3\x97 1080 px", 1920, 1080, 72, 2},
}};

constexpr std::array<HomeSection, 4> kSections{{
    {0xE6F0, "dialog.home.paint", "dialog.home.paint_text", "getting-started"},
    {icon::kBezierCurve, "dialog.home.vectors", "dialog.home.vectors_text", "vector-mode-and-tools"},
    {icon::kBookOpen, "dialog.home.comic", "dialog.home.comic_text", "book-comics-and-manga"},
    {icon::kFilmStrip, "dialog.home.animate", "dialog.home.animate_text", "animation-mode"},
}};

constexpr float kMargin = 26, kLeftWidth = 208, kColumnGap = 22;

AppAction new_document_action(std::uint32_t w, std::uint32_t h, float dpi, std::uint8_t mode) {
  CreateDocumentRequest r;
  r.background = Rgb8{255, 255, 255};
  r.width = w;
  r.height = h;
  r.dpi = dpi;
  r.mode = mode;
  return make_action<ActionTag::NewDocument>(RecordPayload::of(r));
}

// The page's painting state: painter, palette and this frame's pointer.
struct Page {
  Painter& p;
  const UiPalette& palette;
  const HomePointer& pointer;
  HomeScreenOutput& out;

  bool hovered(const UiRect& r) const { return pointer.hover && r.contains(*pointer.hover); }
  // A click target: true when clicked this frame; hovering an enabled one shows the hand.
  bool clicked(const UiRect& r, bool enabled = true) {
    if (enabled && hovered(r)) out.pointing_hand = true;
    return enabled && pointer.click && r.contains(*pointer.click);
  }
  TextStyle style(float size, Rgba8 color) const { return TextStyle{FontFamily::Proportional, size, color}; }

  // A one-line full-width button 28 points tall: glyph at 10, label at 30, chevron at the right.
  bool action_row(UiRect r, char32_t glyph, std::string_view label, bool enabled, bool chevron) {
    const bool hot = enabled && hovered(r);
    p.rect_filled(r, 4, hot ? palette.widget_hover_color : palette.widget_color);
    const Rgba8 text = enabled ? palette.text_color : scale_channels(palette.text_color, 0.7f);
    const float cy = r.center().y;
    p.text({r.min.x + 10, cy}, TextAnchor{0, 1}, icon_utf8(glyph), style(kTextBody, text));
    p.text({r.min.x + 30, cy}, TextAnchor{0, 1}, label, style(kTextBody, text));
    if (chevron)
      p.text({r.max.x - 10, cy}, TextAnchor{2, 1}, icon_utf8(icon::kCaretRight), style(kTextBody, palette.text_weak_color));
    return clicked(r, enabled);
  }
  // A two-line button 40 points tall: title 6 below the top, subtitle 6 above the bottom.
  bool card_row(UiRect r, std::string_view title, std::string_view subtitle, std::optional<char32_t> glyph) {
    p.rect_filled(r, 4, hovered(r) ? palette.widget_hover_color : palette.widget_color);
    float x = r.min.x + 10;
    if (glyph) {
      p.text({x, r.center().y}, TextAnchor{0, 1}, icon_utf8(*glyph), style(kTextBody, palette.text_color));
      x = r.min.x + 30;
    }
    p.text({x, r.min.y + 6}, TextAnchor::left_top(), title, style(kTextBody, palette.text_color));
    p.text({x, r.max.y - 6}, TextAnchor{0, 2}, subtitle, style(kTextSmall, palette.text_weak_color));
    return clicked(r);
  }
  // A link-style text; true when clicked.
  bool link(UiPoint at, std::string_view text, TextAnchor anchor = TextAnchor::left_top()) {
    const UiRect box = p.text(at, anchor, text, style(kTextBody, palette.accent_color));
    return clicked(box);
  }
};

void left_column(Page& page, const HomeScreenInput& in, float x, float y) {
  HomeScreenOutput& out = page.out;
  const UiRect new_canvas = UiRect::from_min_size(x, y, kLeftWidth, 30);
  page.p.rect_filled(new_canvas, 4, page.hovered(new_canvas) ? page.palette.accent_soft_color : page.palette.accent_color);
  page.p.text(new_canvas.center(), TextAnchor::center(), icon_label(icon::kPlus, tr("dialog.home.new_canvas")),
              page.style(kTextBody, page.palette.on_accent_color));
  if (page.clicked(new_canvas)) out.open_new_document = new_document_dialog_for(255, false);
  y += 30 + 4;
  for (const HomePreset& preset : kPresets) {
    const std::optional<char32_t> badge = preset.mode == 1   ? std::optional<char32_t>(icon::kBezierCurve)
                                          : preset.mode == 2 ? std::optional<char32_t>(icon::kFilmStrip)
                                                             : std::nullopt;
    if (page.card_row(UiRect::from_min_size(x, y, kLeftWidth, 40), tr(preset.label), preset.size_text, badge))
      out.actions.push_back(home_preset_action(preset, in.animation_mode ? std::uint8_t{2} : in.working_mode));
    y += 40 + 6;
  }
  if (in.last_canvas) {
    const std::string size = fmt::format("{} \xC3\x97 {} px", in.last_canvas->width, in.last_canvas->height);
    if (page.card_row(UiRect::from_min_size(x, y, kLeftWidth, 40), tr("dialog.home.last_used"), size, std::nullopt))
      out.actions.push_back(home_last_canvas_action(*in.last_canvas));
    y += 40 + 6;
  }
  if (page.link({x, y}, tr("dialog.home.more_sizes"))) out.open_new_document = new_document_dialog_for(255, false);
  y += kTextBody + 10;
  page.p.line({x, y + 0.5f}, {x + kLeftWidth, y + 0.5f}, Stroke{1, page.palette.border_color});
  y += 1 + 10;
  if (page.action_row(UiRect::from_min_size(x, y, kLeftWidth, 28), icon::kBook, tr("menu.new_book"),
                      !in.animation_mode && in.books_built, true))
    out.actions.push_back(AppAction{ActionTag::NewBook, std::monostate{}});
  const bool books_off = in.animation_mode || !in.books_built;
  if (books_off && page.hovered(UiRect::from_min_size(x, y, kLeftWidth, 28)))
    page.p.text({x, y + 30}, TextAnchor::left_top(),
                tr(!in.books_built ? "cmd.reason.not_available_yet" : "dialog.home.books_animation"),
                page.style(kTextSmall, page.palette.text_weak_color));
  y += 28 + 6;
  if (page.action_row(UiRect::from_min_size(x, y, kLeftWidth, 28), icon::kFolderOpen, tr("dialog.home.open_file"), true,
                      true))
    out.actions.push_back(make_action<ActionTag::Open>());
}

float intro_panel(Page& page, const HomeScreenInput& in, float x, float y, float width) {
  const float height = 6 + 22 + 2 + 16 + 8 + 4 * 40 + 3 * 6 + 6;
  const UiRect frame = UiRect::from_min_size(x, y, width, height);
  page.p.rect_filled(frame, 4, page.palette.panel_color);
  page.p.rect_stroke(frame, 4, Stroke{1, page.palette.border_color});
  const float ix = x + 6, iw = width - 12;
  float iy = y + 6;
  page.p.text({ix, iy}, TextAnchor::left_top(), tr("dialog.home.new_to_quoril"), page.style(15, page.palette.text_color));
  const UiRect hide = UiRect::from_min_size(ix + iw - 22, iy, 22, 22);
  page.p.text(hide.center(), TextAnchor::center(), icon_utf8(icon::kX), page.style(kTextBody, page.palette.text_weak_color));
  if (page.clicked(hide)) page.out.actions.push_back(make_action<ActionTag::DismissHomeIntro>());
  iy += 22 + 2;
  page.p.text({ix, iy}, TextAnchor::left_top(), tr("dialog.home.pick_workspace"),
              page.style(kTextBody, page.palette.text_weak_color));
  iy += 16 + 8;
  for (const HomeSection& s : kSections) {
    page.p.text({ix, iy + 4}, TextAnchor::left_top(), icon_utf8(s.glyph), page.style(15, page.palette.accent_color));
    page.p.text({ix + 26, iy + 2}, TextAnchor::left_top(), tr(s.title), page.style(kTextBody, page.palette.text_color));
    page.p.text({ix + 26, iy + 20}, TextAnchor::left_top(), tr(s.description),
                page.style(kTextSmall, page.palette.text_weak_color));
    const UiRect how = UiRect::from_min_size(ix + iw - 48, iy + 8, 48, 24);
    page.p.rect_filled(how, 4, page.hovered(how) ? page.palette.widget_hover_color : page.palette.widget_color);
    page.p.text(how.center(), TextAnchor::center(), tr("dialog.home.how"), page.style(kTextBody, page.palette.text_color));
    if (page.clicked(how)) page.out.open_url = home_section_url(in.links, s);
    iy += 40 + 6;
  }
  return height;
}

void footer(Page& page, const HomeScreenInput& in, const UiRect& area) {
  const float top = area.max.y - (1 + 7 + 24 + 9);
  page.p.line({area.min.x, top + 0.5f}, {area.max.x, top + 0.5f}, Stroke{1, page.palette.border_color});
  const float cy = top + 1 + 7 + 12;
  const bool on = in.show_on_startup.value_or(true);
  const UiRect box = UiRect::from_min_size(area.min.x + kMargin, cy - 7, 14, 14);
  page.p.rect_filled(box, 3, on ? page.palette.accent_color : page.palette.field_color);
  page.p.rect_stroke(box, 3, Stroke{1, page.palette.border_color});
  if (on) page.p.text(box.center(), TextAnchor::center(), icon_utf8(icon::kCheck), page.style(kTextSmall, page.palette.on_accent_color));
  const UiRect label = page.p.text({box.max.x + 6, cy}, TextAnchor{0, 1}, tr("menu.show_home_screen_on_startup"),
                                   page.style(kTextBody, page.palette.text_color));
  if (page.clicked(UiRect::from_min_max(box.min.x, box.min.y, label.max.x, box.max.y)))
    page.out.actions.push_back(make_action<ActionTag::SetShowHomeScreenOnStartup>(static_cast<std::uint8_t>(!on)));
  // The links, right-aligned: 26 points before the first, 10 between the others.
  const std::array<std::pair<std::string_view, const std::string*>, 4> links{
      {{"dialog.about.community", &in.links.community},
       {"dialog.about.docs", &in.links.docs},
       {"dialog.home.terms", &in.links.terms},
       {"dialog.home.privacy", &in.links.privacy}}};
  float x = area.max.x - kMargin;
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    const std::string text = fmt::format("{} {}", tr(it->first), icon_utf8(icon::kLinkOut));
    const UiPoint size = page.p.text_size(text, page.style(kTextBody, page.palette.accent_color));
    if (page.link({x, cy}, text, TextAnchor{2, 1})) page.out.open_url = *it->second;
    x -= size.x + 10;
  }
}

}  // namespace

std::span<const HomePreset> home_presets() { return kPresets; }

AppAction home_preset_action(const HomePreset& preset, std::uint8_t working_mode) {
  if (preset.mode == 0 || working_mode == 2 || preset.mode == working_mode) return new_document_action(preset.width, preset.height, preset.dpi, preset.mode);
  return make_action<ActionTag::SwitchMode>(preset.mode);
}

AppAction home_last_canvas_action(const LastCanvas& last) {
  return new_document_action(last.width, last.height, last.dpi, 0);
}

std::span<const HomeSection> home_sections() { return kSections; }

std::string home_section_url(const HomeLinks& links, const HomeSection& section) {
  return fmt::format("{}#{}", links.manual, section.anchor);
}

namespace {

// The way back to the open document at the header's right end, only while one is open;
// hovering it names its key.
void back_to_canvas_button(Page& page, const HomeScreenInput& in, float right, float top) {
  if (!in.document_open) return;
  const std::string back = icon_label(icon::kArrowLeft, tr("dialog.home.back"));
  const UiPoint size = page.p.text_size(back, page.style(kTextBody, page.palette.text_color));
  const UiRect button = UiRect::from_min_size(right - size.x - 20, top, size.x + 20, 26);
  page.p.rect_filled(button, 4, page.hovered(button) ? page.palette.widget_hover_color : page.palette.widget_color);
  page.p.text(button.center(), TextAnchor::center(), back, page.style(kTextBody, page.palette.text_color));
  if (page.hovered(button))
    page.p.text({button.max.x, button.max.y + 4}, TextAnchor{2, 0}, "Esc", page.style(kTextSmall, page.palette.text_weak_color));
  if (page.clicked(button)) page.out.actions.push_back(make_action<ActionTag::Home>());
}

}  // namespace

HomeScreenOutput paint_home_screen(Painter& painter, const UiRect& area, const HomeScreenInput& in,
                                   const HomePointer& pointer, const UiPalette& palette) {
  HomeScreenOutput out;
  Page page{painter, palette, pointer, out};
  painter.rect_filled(area, 0, palette.backdrop_color);
  // Header.
  float y = area.min.y + kMargin;
  const UiRect name = painter.text({area.min.x + kMargin, y}, TextAnchor::left_top(), "Quoril",
                                   page.style(kTextHeading, palette.text_color));
  painter.text({name.max.x + 8, name.max.y}, TextAnchor{0, 2}, in.version, page.style(kTextBody, palette.text_weak_color));
  back_to_canvas_button(page, in, area.max.x - kMargin, y);
  y += 30 + kMargin;
  // Body: the left column, then the right column.
  const float left_x = area.min.x + kMargin;
  left_column(page, in, left_x, y);
  const float right_x = left_x + kLeftWidth + kColumnGap;
  const float right_w = std::max(area.max.x - kMargin - right_x, 180.0f);
  float ry = y;
  if (!in.intro_dismissed) ry += intro_panel(page, in, right_x, ry, right_w) + 16;
  const UiRect heading = painter.text({right_x, ry}, TextAnchor::left_top(), tr("dialog.home.recent"),
                                      page.style(kTextHeading, palette.text_color));
  if (!in.recent.empty())
    painter.text({heading.max.x + 10, heading.max.y}, TextAnchor{0, 2}, recent_count_text(in.recent.size()),
                 page.style(kTextBody, palette.text_weak_color));
  ry = heading.max.y + 10;
  if (in.recent.empty()) {
    painter.text({right_x, ry + 24}, TextAnchor::left_top(), tr("dialog.home.no_recent"),
                 page.style(kTextBody, palette.text_weak_color));
  } else {
    const RecentLayout layout = recent_layout(right_w, in.recent.size());
    const UiPoint origin{right_x, ry};
    auto local = [&](const std::optional<UiPoint>& p) -> std::optional<UiPoint> {
      if (!p) return std::nullopt;
      return UiPoint{p->x - origin.x, p->y - origin.y};
    };
    if (std::optional<AppAction> a = paint_home_recent(painter, origin, in.recent, layout,
                                                       {local(pointer.hover), local(pointer.click)}, palette))
      out.actions.push_back(std::move(*a));
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
      const UiRect& r = layout.entries[i];
      const UiRect screen = UiRect::from_min_max(r.min.x + origin.x, r.min.y + origin.y, r.max.x + origin.x,
                                                 r.max.y + origin.y);
      if (page.hovered(screen) && !in.recent[i].missing) out.pointing_hand = true;
      if (pointer.right_click && screen.contains(*pointer.right_click)) out.recent_menu = i;
    }
  }
  footer(page, in, area);
  return out;
}

HomeScreenOutput home_screen(UiContext& context, const UiRect& area, const HomeScreenInput& in,
                             const ProcessLauncher& launch) {
  ImGui::SetNextWindowPos(ImVec2(area.min.x, area.min.y));
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##home_screen", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  HomePointer pointer;
  const bool here = ImGui::IsWindowHovered();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (here) {
    pointer.hover = UiPoint{mouse.x, mouse.y};
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) pointer.click = pointer.hover;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) pointer.right_click = pointer.hover;
  }
  DrawListPainter painter(ImGui::GetWindowDrawList(), context);
  HomeScreenOutput out = paint_home_screen(painter, area, in, pointer, ui_palette(context));
  if (out.pointing_hand) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (here && pointer.hover)
    for (std::size_t i = 0; i < in.recent.size(); ++i)
      if (out.recent_menu == i) ImGui::OpenPopup("##home_recent_menu");
  // The context menu of the entry last right-clicked.
  const std::uint64_t menu_key = ui_id("home_recent_menu_entry");
  if (out.recent_menu) context.memory().set<std::size_t>(menu_key, *out.recent_menu);
  if (ImGui::BeginPopup("##home_recent_menu")) {
    const std::size_t i = context.memory().get_or<std::size_t>(menu_key, in.recent.size());
    if (i < in.recent.size()) {
      for (const RecentMenuEntry& e : recent_menu_entries(in.recent[i])) {
        if (!e.action) {
          ImGui::Separator();
        } else if (ImGui::MenuItem(e.label.c_str())) {
          out.actions.push_back(*e.action);
        }
      }
    }
    ImGui::EndPopup();
  }
  if (in.document_open && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    out.actions.push_back(make_action<ActionTag::Home>());
  ImGui::End();
  if (out.open_url) out.open_url_failed = !open_url(*out.open_url, launch);
  return out;
}

}  // namespace quoril
