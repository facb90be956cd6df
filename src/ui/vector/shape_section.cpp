// The Shape section: the live parameters of the selected shape, row by row for its kind.
// The rows edit this frame's copy of the record; a drag or a typed number shows its value
// while it lasts and posts the shape once when it ends, so each is one undo step.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/color_panels/unit_slider.h"
#include "ui/commands/localisation.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/tools/shared_option_rows.h"
#include "ui/vector/vector_panels.h"

namespace quoril {

namespace {

using T = ActionTag;

std::string shape_text(std::string_view key) { return std::string(tr(key)); }

void shape_hover(std::string_view key) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", shape_text(key).c_str());
}

// A drag still held or a number still being typed: the shape is posted once it ends.
bool gesture_open() {
  // The test is global: an active item in another window or any held button counts too, and delays
  // the post just the same.
  return ImGui::IsAnyItemActive() || ImGui::IsMouseDown(ImGuiMouseButton_Left) ||
         ImGui::IsMouseDown(ImGuiMouseButton_Right) || ImGui::IsMouseDown(ImGuiMouseButton_Middle);
}

// The shape a held drag has reached, shown in place of the record until the pointer lets go.
struct ShapeDraft {
  // While false, `shape` is left over from an earlier gesture and must not be read.
  bool pending = false;
  LiveShape shape;
};
// A function static, so the draft outlives the frame; all callers share this one draft.
ShapeDraft& shape_draft() {
  static ShapeDraft draft;
  return draft;
}

void post_shape(const LiveShape& shape, std::vector<AppAction>& actions) {
  actions.push_back(make_action<T::SetLiveShape>(RecordPayload::of(shape)));
}

// One drag field of the rows: speed 1 per point, clamped, at most one decimal.
bool shape_drag_field(const char* id, float& value, float lo, float hi, const char* format, float width = 80.0f) {
  // The width applies to the next item only. AlwaysClamp holds typed numbers to lo..hi as well,
  // not just dragged ones.
  ImGui::SetNextItemWidth(width);
  return ImGui::DragFloat(id, &value, 1.0f, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
}
bool px_size_field(const char* id, float& value) {
  ImGui::SetNextItemWidth(80.0f);
  return px_field_positive(id, value);
}
bool px_corner_field(const char* id, float& value) {
  ImGui::SetNextItemWidth(80.0f);
  return px_field_non_negative(id, value);
}
bool angle_field(const char* id, float& value) { return shape_drag_field(id, value, -360.0f, 720.0f, "%.1f\xC2\xB0"); }

void row_label(std::string_view key) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(shape_text(key).c_str());
  ImGui::SameLine();
}

void shape_size_row(float& w, float& h, bool& changed) {
  row_label("vpanel.shape.w");
  // The field call stands left of `||` on purpose: with `changed` first, an earlier change would
  // short-circuit the call and the field would not be drawn in that frame.
  changed = px_size_field("##shape_w", w) || changed;
  ImGui::SameLine();
  row_label("vpanel.shape.h");
  changed = px_size_field("##shape_h", h) || changed;
}

void shape_radius_row(float& radius, bool& changed) {
  row_label("vpanel.shape.radius");
  changed = px_size_field("##shape_radius", radius) || changed;
}

void shape_corner_row(float& corner, bool& changed) {
  row_label("vpanel.shape.corner");
  changed = px_corner_field("##shape_corner", corner) || changed;
}

void arc_angle_row(float& start, float& end, bool& changed) {
  row_label("vpanel.shape.start");
  changed = angle_field("##arc_start", start) || changed;
  shape_hover("vpanel.shape.start.hover");
  ImGui::SameLine();
  row_label("vpanel.shape.end");
  changed = angle_field("##arc_end", end) || changed;
  shape_hover("vpanel.shape.end.hover");
}

// A parameter slider row over a float, labelled and hovered by its parameter.
void scoped_ui(UiContext& ui, std::string_view param, float& value, double lo, double hi, bool& changed,
               std::optional<std::string> hover = std::nullopt) {
  // The view need not end in a zero, so the ID is taken from its begin and end pointers.
  ImGui::PushID(param.data(), param.data() + param.size());
  param_rows::ParamSliderSpec spec;
  spec.param = param_rows::param_by_name(param);
  spec.min = lo;
  // Keeps the range from turning over when a computed upper limit falls below `lo`.
  spec.max = std::max(lo, hi);
  spec.value = &value;
  spec.hover = std::move(hover);
  changed = param_rows::fitted_param_slider_row(ui, spec).changed || changed;
  ImGui::PopID();
}
void scoped_int_ui(UiContext& ui, std::string_view param, std::uint32_t& value, std::uint32_t lo, std::uint32_t hi,
                   bool& changed) {
  ImGui::PushID(param.data(), param.data() + param.size());
  changed = param_rows::scoped_ui_u32(ui, param_rows::param_by_name(param), value, {lo, hi}).changed || changed;
  ImGui::PopID();
}

constexpr std::array<const char*, 3> kArcModeKeys{"vpanel.shape.mode.arc", "vpanel.shape.mode.chord",
                                                  "vpanel.shape.mode.slice"};

bool mode_button(const char* key, bool selected) {
  const std::string label = shape_text(key);
  ImGui::SameLine();
  // The explicit width keeps the entry to its text plus 12 points; a Selectable of width 0 would
  // take the rest of the row.
  return ImGui::Selectable(label.c_str(), selected, 0,
                           ImVec2(ImGui::CalcTextSize(label.c_str()).x + 12.0f, ImGui::GetFrameHeight()));
}

// The "Mode" row: "Whole", then the three arc modes. Yields the mode clicked, or 3 for
// "Whole", or none.
std::optional<std::uint8_t> mode_row(std::optional<ArcMode> current) {
  ImGui::PushID("shape_mode");
  row_label("vpanel.shape.mode");
  std::optional<std::uint8_t> clicked;
  const std::string whole = shape_text("vpanel.shape.mode.whole");
  // With no current mode "Whole" is already the selected entry, so clicking it yields nothing; 3
  // comes back only for an arc.
  if (ImGui::Selectable(whole.c_str(), !current, 0,
                        ImVec2(ImGui::CalcTextSize(whole.c_str()).x + 12.0f, ImGui::GetFrameHeight())) &&
      current)
    clicked = 3;
  if (current) shape_hover("vpanel.shape.mode.whole.hover");
  for (std::uint8_t m = 0; m < 3; ++m) {
    ImGui::PushID(m);
    const bool selected = current && std::uint8_t(*current) == m;
    if (mode_button(kArcModeKeys[m], selected) && !selected) clicked = m;
    ImGui::PopID();
  }
  ImGui::PopID();
  return clicked;
}

void weak_wrapped(std::string_view key) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", shape_text(key).c_str());
  ImGui::PopStyleColor();
}

constexpr std::array<const char*, 5> kAdvancedKindKeys{"vpanel.shape.kind.blend", "vpanel.shape.kind.mesh",
                                                       "vpanel.shape.kind.envelope", "vpanel.shape.kind.perspective",
                                                       "vpanel.shape.kind.effects"};

void advanced_rows(const UiContext& ui, const LiveShape& s, std::vector<AppAction>& actions) {
  // A kind above 4 takes the last key instead of reading past the array.
  ImGui::TextUnformatted(shape_text(kAdvancedKindKeys[std::min<std::size_t>(s.advanced_kind, 4)]).c_str());
  ImFont* small = ui.font(FontFamily::Proportional, kTextSmall);
  if (small) ImGui::PushFont(small);
  ImGui::TextWrapped("%s", shape_text("vpanel.shape.advanced.note").c_str());
  if (s.advanced_kind == 1) ImGui::TextWrapped("%s", shape_text("vpanel.shape.advanced.mesh_note").c_str());
  if (small) ImGui::PopFont();
  if (ImGui::Button(shape_text("vpanel.shape.advanced.open").c_str()))
    actions.push_back(make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(PanelTab::GAdvanced), 1}));
}

// Takes the shape by value so that the slider has a float of its own to edit. Unlike the other
// rows this one does not use the draft: it posts in each frame in which the distance changed.
void offset_rows(UiContext& ui, LiveShape s, std::vector<AppAction>& actions) {
  bool changed = false;
  scoped_ui(ui, "EffectDistance", s.distance, -200.0, 200.0, changed, shape_text("vpanel.shape.offset.hover"));
  if (changed) actions.push_back(make_action<T::SetLiveOffset>(payload::U32F32{1, s.distance}));
  if (ImGui::Button(shape_text("vpanel.shape.offset.remove").c_str()))
    actions.push_back(make_action<T::SetLiveOffset>(payload::U32F32{0, 0.0f}));
  shape_hover("vpanel.shape.offset.remove.hover");
}

}  // namespace

// The rows edit `s`, and one of three things follows. Kinds 0, 8 and 9 return from the switch
// after drawing their own contents, a mode click fills `now` and is posted at once, and any other
// change goes into the draft, which is posted when the gesture ends. A draft therefore only ever
// holds kinds 1 to 7.
void shape_section_body(UiContext& ui, const LiveShape& record, std::vector<AppAction>& actions) {
  ShapeDraft& draft = shape_draft();
  // A draft from another shape (the selection changed under the drag) is dropped.
  if (draft.pending && draft.shape.kind != record.kind) draft.pending = false;
  // Until the post, the record still has the old numbers. Starting from it during a drag would
  // throw away what the earlier frames of the drag had reached.
  LiveShape s = draft.pending ? draft.shape : record;
  bool changed = false;
  // What the rows post at once (a mode click), bypassing the draft.
  std::optional<LiveShape> now;
  switch (s.kind) {
    case 0: advanced_rows(ui, s, actions); return;
    case 8: weak_wrapped("vpanel.shape.clone_note"); return;
    case 9: offset_rows(ui, s, actions); return;
    case 1: {
      shape_size_row(s.width, s.height, changed);
      // One radius stands for all four corners: the first is shown, and a posted shape carries it
      // in each.
      float corner = s.corners[0];
      scoped_ui(ui, "ShapeCorner", corner, 0.0, std::max(std::min(s.width, s.height) * 0.5, 0.0), changed);
      // The limit is half the shorter side after this frame's size edit: at 100 x 40 it is 20, so
      // a radius of 30 comes down to 20 when the height is dragged to 40.
      s.corners.fill(std::clamp(corner, 0.0f, std::max(std::min(s.width, s.height) * 0.5f, 0.0f)));
      break;
    }
    case 2: {
      // The record holds radii but the row edits full sizes: an rx of 30 shows as 60, and typing
      // 80 stores 40.
      float w = 2 * s.rx, h = 2 * s.ry;
      shape_size_row(w, h, changed);
      s.rx = w / 2;
      s.ry = h / 2;
      if (const auto mode = mode_row(std::nullopt); mode && *mode < 3) {
        LiveShape arc = record;
        arc.kind = 3;
        arc.cx = arc.cy = std::numeric_limits<float>::quiet_NaN();
        arc.start = 0;
        // Angles run clockwise from the right, so 0 to 270 passes the bottom and the left and
        // stops at the top, leaving out the upper right quarter.
        arc.end = 270;
        arc.mode = ArcMode(*mode);
        now = arc;
      }
      break;
    }
    case 3: {
      float w = 2 * s.rx, h = 2 * s.ry;
      shape_size_row(w, h, changed);
      s.rx = w / 2;
      s.ry = h / 2;
      arc_angle_row(s.start, s.end, changed);
      if (const auto mode = mode_row(s.mode)) {
        // Copied from `s`, so size and angle edits not yet posted go along with the mode click.
        // "Whole" changes just the kind, to an ellipse.
        LiveShape next = s;
        if (*mode == 3)
          next.kind = 2;
        else
          next.mode = ArcMode(*mode);
        now = next;
      }
      break;
    }
    case 4:
      scoped_int_ui(ui, "ShapeSides", s.count, 3, 20, changed);
      shape_radius_row(s.radius, changed);
      shape_corner_row(s.corner, changed);
      break;
    case 5: {
      // The share is taken before the radius row can change the radius, so the star keeps its
      // proportions: radius 50 with inner 25 gives 0.5, and dragging the radius to 80 makes the
      // inner one 40. A radius of almost zero uses 0.5 and avoids the division.
      float share = s.radius > 0.001f ? s.inner_radius / s.radius : 0.5f;
      scoped_int_ui(ui, "ShapePoints", s.count, 3, 20, changed);
      shape_radius_row(s.radius, changed);
      scoped_ui(ui, "ShapeInnerRadius", share, 0.1, 0.9, changed);
      shape_corner_row(s.corner, changed);
      s.inner_radius = std::clamp(share, 0.1f, 0.9f) * s.radius;
      break;
    }
    case 6:
      scoped_ui(ui, "SpiralTurns", s.turns, 0.5, 20.0, changed);
      scoped_ui(ui, "ShapeInnerRadius", s.inner_share, 0.0, 0.9, changed, shape_text("vpanel.shape.spiral_inner.hover"));
      shape_radius_row(s.radius, changed);
      break;
    case 7:
      row_label("vpanel.shape.length");
      changed = px_size_field("##line_length", s.length) || changed;
      break;
    default: return;  // a kind this section does not know: the header alone
  }
  if (now) {
    // The shape in `now` supersedes the draft; left pending, the draft could be posted after it
    // and undo the click.
    draft.pending = false;
    post_shape(*now, actions);
    return;
  }
  if (changed) {
    // Each changed frame overwrites the draft, so only the last value of a drag is posted.
    draft.pending = true;
    draft.shape = s;
  }
  // Stands outside the `changed` test because a gesture often ends in a frame where no value
  // moved. A change made with no gesture open is posted in the same frame.
  if (draft.pending && !gesture_open()) {
    draft.pending = false;
    post_shape(draft.shape, actions);
  }
}

}  // namespace quoril
