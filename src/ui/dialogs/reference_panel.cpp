/*
 * Runs the reference panel each frame: it draws the toolbar and zoom row, gathers mouse and
 * keyboard state into one input record, applies that to the board, then paints the result.
 * Interaction and painting are separate functions, so the step needs no toolkit calls and works
 * from its input alone. The drag in progress is kept in the interface's memory between frames and
 * names its image by id, since selecting reorders the list. Work outside the board leaves as
 * queued actions or as flags in the returned outcome.
 */
#include "ui/dialogs/reference_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

constexpr float kZoomMin = 0.05f, kZoomMax = 8.0f;

// The pointer holds only until the list is reordered, grown or shrunk, so fetch it after any
// selection or removal.
ReferenceImage* find_image(ReferenceBoard& b, std::uint64_t id) {
  for (ReferenceImage& i : b.images)
    if (i.id == id) return &i;
  return nullptr;
}

void touch(ReferenceBoard& b) { b.changed = b.modified = true; }

}  // namespace

void fit_reference_view(ReferenceBoard& b) {
  if (b.images.empty()) return;
  UiRect box;
  for (const ReferenceImage& i : b.images) {
    box.min = {std::min(box.min.x, i.position.x), std::min(box.min.y, i.position.y)};
    box.max = {std::max(box.max.x, i.position.x + i.width * i.scale),
               std::max(box.max.y, i.position.y + i.height * i.scale)};
  }
  // Leaves 16 points free on each side. An 832 × 632 view over a 1600 × 600 box gives 0.5 and 1,
  // and the smaller wins so that both directions fit. The floors of 1 keep tiny views and boxes
  // from giving a zero or negative zoom.
  const float zx = std::max(b.view_size.x - 32, 1.0f) / std::max(box.width(), 1.0f);
  const float zy = std::max(b.view_size.y - 32, 1.0f) / std::max(box.height(), 1.0f);
  b.zoom = std::clamp(std::min(zx, zy), kZoomMin, kZoomMax);
  const UiPoint c = box.center();
  // Puts the box's centre in the middle of the view, using the zoom after clamping: centre 800,
  // width 832 and zoom 0.5 give pan -32, and (800 + 32) * 0.5 = 416.
  b.pan = {c.x - b.view_size.x / 2 / b.zoom, c.y - b.view_size.y / 2 / b.zoom};
  touch(b);
}

namespace {

// The new zoom with the board point `offset` from the view's corner staying where it is.
void rezoom_about(ReferenceBoard& b, UiPoint offset, float z) {
  // Both pan changes need the old zoom, so it is replaced last. With offset 100 and zoom going
  // from 1 to 2, pan grows by 50, and the point at pan + 100 is still 100 points from the corner.
  b.pan.x += offset.x / b.zoom - offset.x / z;
  b.pan.y += offset.y / b.zoom - offset.y / z;
  b.zoom = z;
  // Moving the view of an empty board does not make the document unsaved.
  if (!b.images.empty()) touch(b);
}

}  // namespace

void zoom_reference_view(ReferenceBoard& b, UiPoint origin, UiPoint anchor, float factor) {
  if (!std::isfinite(factor) || !(factor > 0)) return;
  // The clamp comes before the pan is worked out, so zooming on at either limit does not make the
  // view drift.
  rezoom_about(b, {anchor.x - origin.x, anchor.y - origin.y}, std::clamp(b.zoom * factor, kZoomMin, kZoomMax));
}

namespace {

// The picture the zoom row speaks of: the selected one, else the topmost.
const ReferenceImage* shown_picture(const ReferenceBoard& b) {
  for (const ReferenceImage& i : b.images)
    if (b.selected && i.id == *b.selected) return &i;
  return b.images.empty() ? nullptr : &b.images.back();
}

}  // namespace

float reference_shown_zoom(const ReferenceBoard& b) {
  const ReferenceImage* i = shown_picture(b);
  // The label counts screen points per image pixel: a view zoom of 0.5 on a picture of scale 2
  // reads 100%. Without a picture or a usable scale it falls back to the view's zoom.
  return i && i->scale > 0 && std::isfinite(i->scale) ? b.zoom * i->scale : b.zoom;
}

void step_reference_zoom(ReferenceBoard& b, ReferenceZoomStep step) {
  // Actual size: the view's zoom at which the shown picture's pixels are one a point.
  float z = 1.0f;
  // A picture of scale 0.25 needs zoom 4; one of scale 0.05 would need 20 and stops at 8. This is
  // the Reset result, which Out and In replace below.
  if (const ReferenceImage* i = shown_picture(b); i && i->scale > 0 && std::isfinite(i->scale))
    z = std::clamp(1.0f / i->scale, kZoomMin, kZoomMax);
  if (step == ReferenceZoomStep::Out) z = std::clamp(b.zoom / 1.25f, kZoomMin, kZoomMax);
  if (step == ReferenceZoomStep::In) z = std::clamp(b.zoom * 1.25f, kZoomMin, kZoomMax);
  // The buttons have no pointer position to hold on to, so the middle of the view stays fixed.
  rezoom_about(b, {b.view_size.x / 2, b.view_size.y / 2}, z);
}

std::string reference_zoom_label(float zoom) { return fmt::format("{:.0f}%", zoom * 100.0f); }

// Reads the stored pixel under a screen point, ignoring alpha; points outside the image are
// clamped to its nearest edge.
std::optional<Rgb8> reference_pick_color(const ReferenceBoard& b, const ReferenceImage& i, UiPoint origin, UiPoint at) {
  if (!i.pixels || i.width == 0 || i.height == 0) return std::nullopt;
  const UiRect r = reference_image_screen_rect(b, i, origin);
  float u = std::clamp((at.x - r.min.x) / std::max(r.width(), 1.0f), 0.0f, 1.0f);
  float v = std::clamp((at.y - r.min.y) / std::max(r.height(), 1.0f), 0.0f, 1.0f);
  // The stored pixels are never mirrored, so a flipped image is read from the opposite side.
  if (i.flip_horizontal) u = 1 - u;
  if (i.flip_vertical) v = 1 - v;
  // At the far edge u is 1, which for a width of 100 gives column 100; the minimum brings it back
  // to 99.
  const std::uint32_t x = std::min(static_cast<std::uint32_t>(u * i.width), i.width - 1);
  const std::uint32_t y = std::min(static_cast<std::uint32_t>(v * i.height), i.height - 1);
  const std::size_t at_byte = (static_cast<std::size_t>(y) * i.width + x) * 4;
  if (at_byte + 3 >= i.pixels->size()) return std::nullopt;
  return Rgb8{(*i.pixels)[at_byte], (*i.pixels)[at_byte + 1], (*i.pixels)[at_byte + 2]};
}

bool reference_panel_step(ReferenceBoard& b, ReferenceDrag& drag, const ReferencePanelInput& in,
                          std::vector<AppAction>& actions) {
  // Stored before the fit below, which works from this size.
  b.view_size = {in.area.width(), in.area.height()};
  if (!in.in_window) b.paste_target = in.hovered && in.document_open;
  // The request waits until there is an image to fit. Without an open document it is dropped
  // rather than kept for later.
  if (b.fit_request && !b.images.empty()) {
    b.fit_request = false;
    if (in.document_open) fit_reference_view(b);
  }
  if (!in.document_open) return false;
  const UiPoint origin = in.area.min;
  // Zoom: the toolkit's factor, else the scroll wheel; about the pointer.
  if (in.hovered && in.zoom_factor != 1.0f && std::isfinite(in.zoom_factor)) {
    zoom_reference_view(b, origin, in.pointer.value_or(in.area.center()), in.zoom_factor);
  } else if (in.hovered && in.scroll_y != 0 && in.pointer) {
    // The exponential makes equal scrolls up and down cancel out; a scroll of 30 multiplies the
    // zoom by about 1.09.
    zoom_reference_view(b, origin, *in.pointer, std::exp(0.003f * in.scroll_y));
  }
  // Drags: the press decides what is dragged.
  if ((drag.mode == ReferenceDrag::Mode::Move || drag.mode == ReferenceDrag::Mode::Resize) &&
      !find_image(b, drag.image))
    drag = {};
  // The press position decides the target, and the mode then holds for the whole drag, even when
  // the pointer leaves the image.
  if (in.drag_start) {
    const ReferenceHitResult hit = reference_board_hit_test(origin, b, *in.drag_start);
    switch (hit.kind) {
      case ReferenceHit::None: drag = {ReferenceDrag::Mode::Pan, 0}; break;
      case ReferenceHit::BottomRightHandle: drag = {ReferenceDrag::Mode::Resize, hit.id}; break;
      case ReferenceHit::Image:
      // Dragging from the top-right handle moves the image; only a click there removes it.
      case ReferenceHit::TopRightHandle: drag = {ReferenceDrag::Mode::Move, hit.id}; break;
    }
    // This may reorder the images, which is why the drag keeps an id and the code below looks the
    // image up afresh.
    if (hit.kind != ReferenceHit::None) select_reference_image(b, hit.id);
  }
  if (in.dragging) {
    const UiPoint d = in.drag_delta;
    if (drag.mode == ReferenceDrag::Mode::Pan) {
      // The delta is this frame's movement in points: 10 points at zoom 2 shift the pan by 5 board
      // units. It is subtracted so that the images follow the pointer.
      b.pan.x -= d.x / b.zoom;
      b.pan.y -= d.y / b.zoom;
      if (!b.images.empty() && (d.x != 0 || d.y != 0)) touch(b);
    } else if (ReferenceImage* i = find_image(b, drag.image); i && drag.mode == ReferenceDrag::Mode::Move) {
      i->position.x += d.x / b.zoom;
      i->position.y += d.y / b.zoom;
      touch(b);
    } else if (i && drag.mode == ReferenceDrag::Mode::Resize && in.pointer) {
      // The image's diagonal on screen at scale 1. For 300 × 400 pixels at zoom 2 it is 1000, so a
      // pointer 500 points from the top-left corner gives scale 0.5. Using the pointer's position
      // instead of adding up deltas keeps rounding errors from building up.
      const float diagonal = std::hypot(static_cast<float>(i->width), static_cast<float>(i->height)) * b.zoom;
      if (diagonal > 0) {
        const UiRect r = reference_image_screen_rect(b, *i, origin);
        const float distance = std::hypot(in.pointer->x - r.min.x, in.pointer->y - r.min.y);
        i->scale = std::clamp(distance / diagonal, 0.05f, 10.0f);
        touch(b);
      }
    }
  } else {
    // Letting go ends the drag, so a later press starts from a fresh mode.
    drag = {};
  }
  // Clicks.
  const bool pick = in.pick || in.alt;
  if (in.click) {
    // Tested again where the button came up, since the press may have raised another image or
    // moved the view.
    const ReferenceHitResult hit = reference_board_hit_test(origin, b, *in.click);
    // While picking, a click neither selects, removes nor deselects; on a handle or on empty board
    // it does nothing.
    if (pick) {
      if (hit.kind == ReferenceHit::Image)
        if (const ReferenceImage* i = find_image(b, hit.id))
          if (auto c = reference_pick_color(b, *i, origin, *in.click))
            actions.push_back(AppAction{ActionTag::PickReferenceColor, payload::U8x3{(*c)[0], (*c)[1], (*c)[2]}});
    } else if (hit.kind == ReferenceHit::Image || hit.kind == ReferenceHit::BottomRightHandle) {
      select_reference_image(b, hit.id);
    } else if (hit.kind == ReferenceHit::TopRightHandle) {
      remove_reference_image(b, hit.id);
    } else {
      b.selected.reset();
    }
  }
  // Needs the pointer over the board, so Delete pressed elsewhere does not remove a reference
  // image.
  if (in.delete_key && in.hovered && b.selected) {
    remove_reference_image(b, *b.selected);
    // Also clears a selection whose id matches no image, which the removal leaves in place.
    b.selected.reset();
  }
  return pick && in.hovered;
}

void paint_reference_board(Painter& p, const ReferenceBoard& b, const UiRect& area, const UiRect& panel,
                           bool document_open, const ReferenceTextureLookup& texture, const UiPalette& palette) {
  p.rect_stroke(area, 4, Stroke{1, palette.border_color});
  const TextStyle hint{FontFamily::Proportional, kTextBody, palette.text_weak_color};
  if (!document_open) {
    p.text(area.center(), TextAnchor::center(), tr("dialog.reference.no_document"), hint);
    return;
  }
  const UiPoint origin = area.min;
  for (const ReferenceImage& i : b.images) {
    const UiRect r = reference_image_screen_rect(b, i, origin);
    // Skips images wholly outside the area before their texture is looked up.
    if (r.max.x < area.min.x || r.min.x > area.max.x || r.max.y < area.min.y || r.min.y > area.max.y) continue;
    // Swapping the texture coordinates mirrors the picture on screen without touching its pixels.
    const UiPoint uv0{i.flip_horizontal ? 1.0f : 0.0f, i.flip_vertical ? 1.0f : 0.0f};
    const UiPoint uv1{i.flip_horizontal ? 0.0f : 1.0f, i.flip_vertical ? 0.0f : 1.0f};
    // With no lookup or no texture the picture is left out, but a selected image still gets its
    // frame and handles.
    if (void* t = texture ? texture(i) : nullptr) p.image(r, t, uv0, uv1);
    if (b.selected != i.id) continue;
    p.rect_stroke(r, 0, Stroke{1.5f, palette.accent_color});
    // The square is centred on the corner, and the disc below has a radius of 8; both corners must
    // match reference_board_hit_test, which reaches 8 points around them.
    p.rect_filled(UiRect::from_min_size(r.max.x - 4.5f, r.max.y - 4.5f, 9, 9), 1, palette.accent_color);
    const UiPoint c{r.max.x, r.min.y};
    p.circle_filled(c, 8, Rgba8{0, 0, 0, 160});
    const Stroke white{1.5f, opaque(255, 255, 255)};
    p.line({c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}, white);
    p.line({c.x - 3.5f, c.y + 3.5f}, {c.x + 3.5f, c.y - 3.5f}, white);
  }
  if (b.images.empty()) {
    p.text({area.center().x, area.center().y - 8}, TextAnchor::center(), tr("dialog.reference.empty"), hint);
    p.text({area.center().x, area.center().y + 8}, TextAnchor::center(), tr("dialog.reference.navigate"), hint);
  }
  // Painted last and over the whole panel, so the drop hint lies on top of the images.
  if (b.drop_hover) {
    p.rect_filled(panel, 0, scale_channels(palette.accent_color, 0.1f));
    p.rect_stroke(panel, 0, Stroke{1, scale_channels(palette.accent_color, 0.75f)});
    p.text(panel.center(), TextAnchor::center(), tr("dialog.reference.drop"),
           TextStyle{FontFamily::Proportional, kTextBody, palette.text_color});
  }
}

std::vector<ReferenceToolButton> reference_toolbar(const ReferenceBoard& b, bool popped_out, bool editable) {
  std::vector<ReferenceToolButton> row;
  if (popped_out) {
    row.push_back({ReferenceTool::Placement, icon_label(icon::kArrowSquareIn, tr("dialog.reference.dock")),
                   std::string(tr("dialog.reference.dock_hover")), true});
  } else {
    // Placement stays enabled without an open document, unlike the other tools, which follow
    // editable.
    row.push_back({ReferenceTool::Placement, icon_utf8(icon::kLinkOut), std::string(tr("dialog.reference.pop_out")), true});
  }
  row.push_back({ReferenceTool::Add, icon_label(icon::kImages, tr("dialog.reference.add")), "", editable});
  if (b.selected) {
    row.push_back({ReferenceTool::RotateLeft, icon_utf8(icon::kRotateLeft), std::string(tr("dialog.reference.rotate_left")),
                   editable});
    row.push_back({ReferenceTool::RotateRight, icon_utf8(icon::kRotateRight),
                   std::string(tr("dialog.reference.rotate_right")), editable});
    row.push_back({ReferenceTool::FlipH, std::string(tr("dialog.reference.flip_h")),
                   std::string(tr("dialog.reference.flip_h_hover")), editable});
    row.push_back({ReferenceTool::FlipV, std::string(tr("dialog.reference.flip_v")),
                   std::string(tr("dialog.reference.flip_v_hover")), editable});
  }
  row.push_back({ReferenceTool::Fit, icon_label(icon::kFitFrame, tr("dialog.reference.fit")),
                 std::string(tr("dialog.reference.fit_hover")), editable});
  row.push_back({ReferenceTool::Clear, icon_label(icon::kTrash, tr("dialog.reference.clear")), "", editable});
  return row;
}

// Changes the board directly where it can. Adding and clearing are only reported in the outcome,
// for the caller to carry out.
ReferenceToolOutcome apply_reference_tool(ReferenceBoard& b, ReferenceTool tool, bool popped_out,
                                          std::vector<AppAction>& actions) {
  ReferenceToolOutcome out;
  // Null when nothing is selected or the id matches no image; the rotate and flip tools then do
  // nothing.
  ReferenceImage* selected = b.selected ? find_image(b, *b.selected) : nullptr;
  switch (tool) {
    case ReferenceTool::Placement:
      actions.push_back(popped_out ? make_action<ActionTag::RestoreReferencePanel>()
                                   : make_action<ActionTag::OpenReferenceWindow>());
      break;
    case ReferenceTool::Add: out.add_images = true; break;
    case ReferenceTool::RotateLeft:
    case ReferenceTool::RotateRight:
      if (selected) {
        rotate_reference_image(*selected, tool == ReferenceTool::RotateRight ? 1 : 0);
        touch(b);
      }
      break;
    case ReferenceTool::FlipH:
      if (selected) {
        selected->flip_horizontal = !selected->flip_horizontal;
        touch(b);
      }
      break;
    case ReferenceTool::FlipV:
      if (selected) {
        selected->flip_vertical = !selected->flip_vertical;
        touch(b);
      }
      break;
    // Left to reference_panel_step, which first refreshes the view size. The panel runs the
    // toolbar before that step, so the fit still shows in the same frame.
    case ReferenceTool::Fit: b.fit_request = true; break;
    case ReferenceTool::Clear: out.clear = true; break;
  }
  return out;
}

ReferenceToolOutcome reference_board_panel(UiContext& context, ReferenceBoard& board, std::vector<AppAction>& actions,
                                           const ReferenceTextureLookup& texture, bool in_window, bool document_open,
                                           bool pick) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The part of the window that is both inside its frame and not clipped; the drop overlay covers
  // this rectangle.
  const UiRect panel = UiRect::from_min_max(std::max(window->ClipRect.Min.x, window->InnerRect.Min.x),
                                            std::max(window->ClipRect.Min.y, window->InnerRect.Min.y),
                                            std::min(window->ClipRect.Max.x, window->InnerRect.Max.x),
                                            std::min(window->ClipRect.Max.y, window->InnerRect.Max.y));
  if (!in_window) board.panel_rect = panel;
  // Docked, the body keeps the window padding the other panels have; without it the first
  // button and the zoom line sit on the panel's edge and are cut.
  if (!in_window)
    ImGui::BeginChild("##reference_panel_body", ImVec2(0, 0), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
  ReferenceToolOutcome outcome;
  ImGui::Dummy(ImVec2(0, 2));
  bool first = true;
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  for (const ReferenceToolButton& button : reference_toolbar(board, in_window, document_open)) {
    // A narrow panel wraps the row instead of hiding its last buttons.
    const float width = ImGui::CalcTextSize(button.label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    // With the last button ending at 180, spacing 8 and a width of 60, the next one needs 248: it
    // stays on the row if the right edge is at 260 and wraps if it is at 240.
    if (!first && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right_edge) ImGui::SameLine();
    first = false;
    ImGui::BeginDisabled(!button.enabled);
    const bool clicked = ImGui::Button(button.label.c_str());
    ImGui::EndDisabled();
    // Disabled buttons still show their tooltips.
    if (!button.hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", button.hover.c_str());
    if (clicked) {
      const ReferenceToolOutcome o = apply_reference_tool(board, button.tool, in_window, actions);
      outcome.add_images |= o.add_images;
      // Clear is ignored without an open document, whatever the button reported.
      outcome.clear |= o.clear && document_open;
    }
  }
  menu_separator(context);
  // The zoom row: out, the percentage (back to actual size), in.
  ImGui::BeginDisabled(!document_open);
  const ImVec2 zoom_button(26, 26);
  const auto zoom_button_at = [&](const std::string& label, std::string_view hover, ReferenceZoomStep step) {
    // The true argument leaves the part after ## out of the measured text, so the hidden id does
    // not widen the button.
    if (ImGui::Button(label.c_str(), ImVec2(std::max(zoom_button.x, ImGui::CalcTextSize(label.c_str(), nullptr, true).x +
                                                                     ImGui::GetStyle().FramePadding.x * 2),
                                            zoom_button.y)))
      step_reference_zoom(board, step);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", std::string(hover).c_str());
  };
  zoom_button_at(icon_utf8(0xE30E) + "##reference_zoom_out", tr("dialog.navigator.zoom_out"), ReferenceZoomStep::Out);
  ImGui::SameLine();
  zoom_button_at(reference_zoom_label(reference_shown_zoom(board)) + "##reference_zoom_reset", tr("dialog.reference.zoom_reset"),
                 ReferenceZoomStep::Reset);
  ImGui::SameLine();
  zoom_button_at(icon_utf8(0xE310) + "##reference_zoom_in", tr("dialog.navigator.zoom_in"), ReferenceZoomStep::In);
  ImGui::EndDisabled();
  if (document_open && board.images.size() >= kReferenceBoardMax) ImGui::TextUnformatted(std::string(tr("dialog.reference.full")).c_str());
  ImGui::Dummy(ImVec2(0, 4));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The floors matter because an invisible button must not have a zero size, and they keep a strip
  // of board usable in a very short panel.
  const UiRect area = UiRect::from_min_size(at.x, at.y, std::max(avail.x, 1.0f), std::max(avail.y, 40.0f));
  ImGui::InvisibleButton("##reference_board", ImVec2(area.width(), area.height()));
  const ImGuiIO& io = ImGui::GetIO();
  ReferencePanelInput in;
  in.area = area;
  in.document_open = document_open;
  in.in_window = in_window;
  in.pick = pick;
  in.alt = io.KeyAlt;
  // Keeps the board hovered while another item holds the mouse.
  in.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (ImGui::IsMousePosValid()) in.pointer = UiPoint{io.MousePos.x, io.MousePos.y};
  if (document_open) {
    if (ImGui::IsItemActivated()) in.drag_start = UiPoint{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
    // The zero threshold lets a drag follow the first movement at once, while the click test below
    // uses the normal threshold, so a slightly shaky press still counts as a click.
    in.dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
    if (in.dragging) in.drag_delta = {io.MouseDelta.x, io.MouseDelta.y};
    if (ImGui::IsItemDeactivated() && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) && in.pointer)
      in.click = in.pointer;
    // Turns wheel steps into points, so one step becomes the 30 that the zoom formula expects.
    in.scroll_y = in.hovered ? io.MouseWheel * 30.0f : 0.0f;
    in.delete_key = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) && !io.KeyAlt && !io.KeyCtrl &&
                    !io.KeyShift && !io.KeySuper;
  }
  // A drag started this frame has not moved yet; keep it until the button is released.
  const std::uint64_t drag_key = ui_id("reference_board_drag");
  ReferenceDrag drag = context.memory().get_or<ReferenceDrag>(drag_key, ReferenceDrag{});
  // Forgets a drag left over from an earlier press once the board no longer holds the mouse.
  if (!ImGui::IsItemActive() && !in.drag_start) drag = {};
  // Holding the button still must count as dragging, or the step would reset the drag.
  if (ImGui::IsItemActive()) in.dragging = true;
  outcome.crosshair = reference_panel_step(board, drag, in, actions);
  context.memory().set(drag_key, drag);
  DrawListPainter painter(ImGui::GetWindowDrawList(), context);
  // Painted after the step, so this frame already shows what the input did.
  paint_reference_board(painter, board, area, panel, document_open, texture, ui_palette(context));
  // Pairs with the BeginChild above and needs the same condition; it is due even if the child is
  // clipped away.
  if (!in_window) ImGui::EndChild();
  return outcome;
}

}  // namespace quoril
