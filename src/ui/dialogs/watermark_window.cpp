/*
 * Draws the watermark settings window with Dear ImGui and holds the arithmetic that places the
 * watermark. Settings come in as constants and are not edited here: each control works on a local
 * copy and appends an AppAction, so a change shows once the caller has applied it and passes new
 * settings. The preview and the value rows are functions of their own, shared by the window and
 * the corner picker. The rectangle is worked out in canvas pixels first and then scaled to the
 * preview, so size, margin and corner follow one calculation.
 */
#include "ui/dialogs/watermark_window.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/painter.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// The order must follow the values of WatermarkCorner: an index here picks the label and is also
// sent as the corner in SetWatermarkCorner.
constexpr std::array<std::string_view, 5> kCornerKeys{"dialog.watermark.top_left", "dialog.watermark.top_right",
                                                     "dialog.watermark.bottom_left", "dialog.watermark.bottom_right",
                                                     "dialog.watermark.center"};
constexpr std::uint32_t kThumbnailEdge = 512;
constexpr float kMarginMax = 512;
// The failed-image text keeps a colour of its own: the palette has no error colour.
constexpr Rgba8 kFailedTextColor = opaque(224, 96, 96);

float squared_distance(float u, float v, float x, float y) { return (u - x) * (u - x) + (v - y) * (v - y); }

// The cap at 4 keeps a corner value beyond the enum inside kCornerKeys; such a value is labelled
// as the centre.
std::uint8_t corner_index(WatermarkCorner corner) {
  return std::min<std::uint8_t>(static_cast<std::uint8_t>(corner), 4);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> watermark_thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {1, 1};
  // The smaller ratio makes both sides fit. For 1024 × 256 the ratios are 0.5 and 2, so the result
  // is 512 × 128.
  const double fit = std::min(double{kThumbnailEdge} / width, double{kThumbnailEdge} / height);
  const auto side = [fit](std::uint32_t v) {
    // A very thin image could round to 0 on its short side: 2000 × 1 has a fit of 0.256, and the
    // clamp lifts that side to 1.
    return static_cast<std::uint32_t>(std::clamp(std::round(v * fit), 1.0, double{kThumbnailEdge}));
  };
  return {side(width), side(height)};
}

// Width comes first, height follows from the image's aspect, and the corner is applied last. A 200
// × 100 image at 15 % on a 1000 × 500 canvas is 150 × 75; at the bottom right with a margin of 20
// it starts at (830, 405).
UiRect watermark_canvas_rect(const WatermarkSettings& s, std::uint32_t canvas_w, std::uint32_t canvas_h,
                             std::uint32_t image_w, std::uint32_t image_h) {
  const float W = static_cast<float>(canvas_w), H = static_cast<float>(canvas_h);
  // A side of 0 counts as 1, so the aspect divisions below never divide by zero.
  const float w = static_cast<float>(std::max<std::uint32_t>(image_w, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(image_h, 1));
  // std::clamp lets NaN through, so a scale that is not finite is replaced by 15 % before the
  // range applies.
  const float scale = std::isfinite(s.scale_pct) ? std::clamp(s.scale_pct, 1.0f, 50.0f) : 15.0f;
  float ww = std::max(1.0f, scale / 100.0f * W);
  float wh = std::max(1.0f, ww * h / w);
  // A tall image is refitted by height. On a 1000 × 100 canvas a 100 × 400 image at 50 % would be
  // 500 × 2000, so it becomes 25 × 100.
  if (wh > H) {
    wh = H;
    ww = std::min(W, std::max(1.0f, w * H / h));
  }
  const float m = std::min(static_cast<float>(s.margin_px), kMarginMax);
  // This is the free space beside the watermark. Limiting positions to 0..fx and 0..fy stops a
  // large margin from pushing it off the canvas: with fx = 30 and a margin of 50, a left corner
  // gives x = 30 and a right one x = 0.
  const float fx = std::max(W - ww, 0.0f), fy = std::max(H - wh, 0.0f);
  UiPoint at;
  switch (s.corner) {
    case WatermarkCorner::TopLeft: at = {std::min(m, fx), std::min(m, fy)}; break;
    case WatermarkCorner::TopRight: at = {std::max(fx - m, 0.0f), std::min(m, fy)}; break;
    case WatermarkCorner::BottomLeft: at = {std::min(m, fx), std::max(fy - m, 0.0f)}; break;
    case WatermarkCorner::BottomRight: at = {std::max(fx - m, 0.0f), std::max(fy - m, 0.0f)}; break;
    // The centre ignores the margin.
    case WatermarkCorner::Center: at = {fx / 2, fy / 2}; break;
  }
  return UiRect::from_min_size(at.x, at.y, ww, wh);
}

// The width is chosen first, and the height limit may then shrink it below 200. With 400 points
// available, 1920 × 1080 starts at 320 × 180 and ends near 302 × 170; 1000 × 2000 ends at 85 ×
// 170.
UiPoint watermark_preview_size(float available_width, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  if (canvas_w == 0 || canvas_h == 0) return {};
  const float aspect = static_cast<float>(canvas_w) / static_cast<float>(canvas_h);
  float width = std::clamp(std::isfinite(available_width) ? available_width : 200.0f, 200.0f, 320.0f);
  float height = width / aspect;
  if (height > 170.0f) {
    height = 170.0f;
    width = 170.0f * aspect;
  }
  return {width, height};
}

WatermarkCorner watermark_corner_at(float u, float v) {
  u = std::clamp(u, 0.0f, 1.0f);
  v = std::clamp(v, 0.0f, 1.0f);
  // The nearer top corner is the first candidate, with u = 0.5 going left. The others replace it
  // only when strictly nearer, so the order of the challenges settles ties. At (0.25, 0.25) the
  // top left and the centre are both 0.125 away, and the top left stays.
  WatermarkCorner best = u > 0.5f ? WatermarkCorner::TopRight : WatermarkCorner::TopLeft;
  UiPoint at = u > 0.5f ? UiPoint{1, 0} : UiPoint{0, 0};
  float best_d = squared_distance(u, v, at.x, at.y);
  const auto challenge = [&](WatermarkCorner corner, float x, float y) {
    const float d = squared_distance(u, v, x, y);
    if (d < best_d) {
      best = corner;
      best_d = d;
    }
  };
  challenge(WatermarkCorner::BottomLeft, 0, 1);
  challenge(WatermarkCorner::BottomRight, 1, 1);
  challenge(WatermarkCorner::Center, 0.5f, 0.5f);
  return best;
}

std::optional<std::string> watermark_file_name(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  std::filesystem::path p = *path;
  // A trailing separator does not matter: "/a/b.png/" names b.png.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  const std::filesystem::path name = p.filename();
  // "." and ".." name folders, and the root alone has an empty file name; the caller then shows
  // its no-image text instead.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name.string();
}

void watermark_placement_preview(UiContext& context, const WatermarkSettings& s, std::uint32_t canvas_w,
                                 std::uint32_t canvas_h, void* canvas_texture, const WatermarkPreviewImage& image,
                                 std::vector<AppAction>& actions) {
  if (canvas_w == 0 || canvas_h == 0) return;
  ImGui::Dummy(ImVec2(0, 6));
  const UiPoint size = watermark_preview_size(ImGui::GetContentRegionAvail().x, canvas_w, canvas_h);
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  // The invisible button reserves the area in the layout and catches the click. The picture is
  // painted over it through the draw list, which does not move the cursor, so the position is read
  // beforehand.
  const bool clicked = ImGui::InvisibleButton("##watermark_preview", ImVec2(size.x, size.y));
  // The text goes through "%s" so that a percent sign in a translation is not read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.watermark.preview_hover")).c_str());
  const UiRect area = UiRect::from_min_size(top_left.x, top_left.y, size.x, size.y);
  const UiPalette palette = ui_palette(context);
  DrawListPainter p(ImGui::GetWindowDrawList(), context);
  if (canvas_texture) {
    p.image(area, canvas_texture, {0, 0}, {1, 1});
  } else {
    p.rect_filled(area, 0, opaque(255, 255, 255));
  }
  const TextStyle small{FontFamily::Proportional, 12.0f, palette.text_weak_color};
  switch (image.state) {
    case WatermarkPreviewImage::State::None:
      p.text(area.center(), TextAnchor::center(), tr("dialog.watermark.choose_to_preview"), small);
      break;
    case WatermarkPreviewImage::State::Failed:
      p.text(area.center(), TextAnchor::center(), tr("dialog.watermark.failed"),
             TextStyle{FontFamily::Proportional, 12.0f, kFailedTextColor});
      break;
    case WatermarkPreviewImage::State::Loaded: {
      // A loaded state without a texture shows the bare canvas and its border.
      if (!image.texture) break;
      const UiRect r = watermark_canvas_rect(s, canvas_w, canvas_h, image.width, image.height);
      // One factor serves both axes because the preview keeps the canvas's aspect. A canvas 1600
      // wide shown 320 wide gives 0.2, so a margin of 100 pixels appears as 20 points.
      const float k = size.x / static_cast<float>(canvas_w);
      const UiRect shown = UiRect::from_min_size(area.min.x + r.min.x * k, area.min.y + r.min.y * k, r.width() * k,
                                                 r.height() * k);
      const float opacity = std::isfinite(s.opacity) ? std::clamp(s.opacity, 0.0f, 1.0f) : 1.0f;
      // The same value goes into all four tint channels, so colour and alpha fade together, as
      // premultiplied pixels need. An opacity of 0.5 becomes 127.5 and rounds to 128.
      const auto alpha = static_cast<std::uint8_t>(std::lround(opacity * 255.0f));
      ImGui::GetWindowDrawList()->AddImage(image.texture, ImVec2(shown.min.x, shown.min.y), ImVec2(shown.max.x, shown.max.y),
                                           ImVec2(0, 0), ImVec2(1, 1), IM_COL32(alpha, alpha, alpha, alpha));
      break;
    }
  }
  // The border comes after the images so that they cannot cover it.
  p.rect_stroke(area, 0, Stroke{1, palette.border_color});
  if (clicked) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const WatermarkCorner corner =
        watermark_corner_at((mouse.x - area.min.x) / size.x, (mouse.y - area.min.y) / size.y);
    // Clicking the place already in use appends nothing.
    if (corner != s.corner)
      actions.push_back(AppAction{ActionTag::SetWatermarkCorner, static_cast<std::uint8_t>(corner)});
  }
}

// Each row clamps its setting into a local copy, lets the widget edit that copy, and sends it only
// in a frame where the widget reports a change.
void watermark_value_rows(const WatermarkSettings& s, std::vector<AppAction>& actions) {
  // The 120 points held back cover the label column and leave room beside the slider; 300
  // available gives a slider of 180.
  const float slider = std::clamp(ImGui::GetContentRegionAvail().x - 120.0f, 44.0f, 180.0f);
  constexpr float kLabel = 70.0f;
  // Moving to a fixed x after the text lines the three controls up whatever the length of the
  // labels. The end pointer is passed because a string_view need not end in a null character.
  const auto label = [](std::string_view key) {
    ImGui::AlignTextToFramePadding();
    const std::string_view text = tr(key);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SameLine(kLabel);
  };
  float scale = std::clamp(s.scale_pct, 1.0f, 50.0f);
  label("dialog.watermark.size");
  ImGui::SetNextItemWidth(slider);
  if (value_slider_float("##watermark_size", &scale, 1.0f, 50.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(AppAction{ActionTag::SetWatermarkScale, scale});
  // The setting is a share from 0 to 1 and the slider shows percent: 0.4 appears as 40 and is
  // divided by 100 again on the way out.
  float opacity = std::clamp(s.opacity, 0.0f, 1.0f) * 100.0f;
  label("dialog.watermark.opacity");
  ImGui::SetNextItemWidth(slider);
  if (value_slider_float("##watermark_opacity", &opacity, 0.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(AppAction{ActionTag::SetWatermarkOpacity, opacity / 100.0f});
  // The cap is applied while the value is still unsigned, so a huge margin cannot turn negative in
  // the cast to int.
  int margin = static_cast<int>(std::min<std::uint32_t>(s.margin_px, 512));
  label("dialog.watermark.margin");
  ImGui::SetNextItemWidth(slider);
  if (ImGui::DragInt("##watermark_margin", &margin, 1.0f, 0, 512, "%d px", ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(AppAction{ActionTag::SetWatermarkMargin, static_cast<std::uint32_t>(std::max(margin, 0))});
}

// Unlike the window, this block has no image button and no position list; the place is picked by
// clicking the preview.
void watermark_corner_picker(UiContext& context, const WatermarkSettings& s, std::uint32_t canvas_w,
                             std::uint32_t canvas_h, void* canvas_texture, const WatermarkPreviewImage& image,
                             std::vector<AppAction>& actions) {
  watermark_placement_preview(context, s, canvas_w, canvas_h, canvas_texture, image, actions);
  ImGui::TextUnformatted(std::string(tr("dialog.watermark.click_corner")).c_str());
  watermark_value_rows(s, actions);
}

void watermark_window(UiContext& context, const WatermarkWindowInput& in, bool& open, std::vector<AppAction>& actions) {
  if (!open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The pivot (0.5, 0) puts the window's top centre at this point. Setting it on every frame keeps
  // the window centred while its automatic size or the viewport changes.
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2, viewport->WorkPos.y + 80.0f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings;
  // ImGui takes the identity from the part after "###", so the window stays the same one when the
  // translated title changes. The image button's label does likewise.
  const std::string title = std::string(tr("dialog.watermark.title")) + "###watermark_window";
  if (ImGui::Begin(title.c_str(), nullptr, kFlags)) {
    // The window sizes itself to its contents over its first frames.
    if (ImGui::IsWindowAppearing()) context.repaint().request_settle_frames(3);
    // An auto-sized window takes its width from its contents, so this empty item sets it: 300
    // points, or less on a viewport narrower than 332.
    const float width = std::clamp(viewport->Size.x - 32.0f, 0.0f, 300.0f);
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(std::string(tr("dialog.watermark.intro")).c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button((std::string(tr("dialog.watermark.choose")) + "###choose_image").c_str())) actions.push_back(make_action<ActionTag::ChooseWatermarkImage>());
    ImGui::SameLine();
    if (const auto name = watermark_file_name(in.settings.path)) {
      ImGui::TextUnformatted(name->c_str());
    } else {
      ImGui::TextDisabled("%s", std::string(tr("dialog.watermark.no_image")).c_str());
    }
    watermark_placement_preview(context, in.settings, in.canvas_width, in.canvas_height, in.canvas_texture, in.image,
                                actions);
    ImGui::Dummy(ImVec2(0, 6));

    // Position: the five places as toggle buttons inside a drop-down.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(tr("dialog.watermark.position")).c_str());
    ImGui::SameLine();
    const std::uint8_t current = corner_index(in.settings.corner);
    // The cursor's x includes the left window padding, so it is added back to end the list at the
    // column's right edge. With a width of 300, the cursor at 68 and a padding of 8, the list is
    // 240 wide.
    ImGui::SetNextItemWidth(std::max(width - ImGui::GetCursorPosX() + ImGui::GetStyle().WindowPadding.x, 60.0f));
    if (begin_click_combo("##watermark_position", std::string(tr(kCornerKeys[current])).c_str())) {
      // Picking the current entry appends its action too, whereas a click in the preview skips it.
      for (std::uint8_t i = 0; i < kCornerKeys.size(); ++i)
        if (ImGui::Selectable(std::string(tr(kCornerKeys[i])).c_str(), i == current))
          actions.push_back(AppAction{ActionTag::SetWatermarkCorner, i});
      ImGui::EndCombo();
    }

    watermark_value_rows(in.settings, actions);

    DialogButtons buttons;
    buttons.primary = std::string(tr("dialog.watermark.close"));
    // Only the flag changes here; this frame's window is still finished, and the next call returns
    // at the top.
    if (dialog_button_row(context, buttons).kind == DialogButtonResult::Kind::Primary) open = false;
  }
  // ImGui needs End after each Begin, even when Begin returned false, so it stands outside the
  // branch.
  ImGui::End();
}

}  // namespace quoril
