/*
 * Draws the create buttons and the parameter rows of one advanced object with ImGui, and reports
 * user input by appending to the caller's action list. advanced_objects_panel copies the
 * parameters, and std::visit hands the copy to the row function for the variant's held type. That
 * function edits the copy in place and returns whether a value moved; a true result puts the copy
 * into an update action. The row functions share a few small field helpers, each of which needs a
 * distinct ImGui ID scope around it. Resizing a mesh or envelope grid passes through
 * resampled_grid, so new nodes follow the old surface. Reordering and removing effects is
 * collected during the loop and applied after it.
 */
#include "ui/appearance/advanced_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "ui/color_panels/color_widgets.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "vector/geometry/mesh_fill.h"

namespace quoril {

namespace {

using T = ActionTag;

// Returns an owning string, which gives ImGui the terminated text it needs. The temporary lives
// until the end of the calling statement, so its c_str() can go straight into a call but must not
// be stored.
std::string adv_text(std::string_view key) { return std::string(tr(key)); }

// The text goes through "%s" so that a percent sign in a translation is printed, not read as a
// format. The colour push and pop must stay paired, or later widgets would be drawn dimmed too.
void adv_hint(std::string_view key) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", adv_text(key).c_str());
  ImGui::PopStyleColor();
}

// Indexed both by the create buttons' kind number and by the AdvParameters variant index, so the
// order here has to match both.
constexpr std::array<const char*, 5> kAdvKindNameKeys{"vpanel.shape.kind.blend", "vpanel.shape.kind.mesh",
                                                      "vpanel.shape.kind.envelope", "vpanel.shape.kind.perspective",
                                                      "vpanel.shape.kind.effects"};
// Indexed by AdvEffect::kind. Its size also sets how many buttons the Add Effect list shows, and
// its last entry names a kind beyond the end.
constexpr std::array<const char*, 4> kAdvEffectNameKeys{"advanced.effect.wave", "advanced.effect.twist",
                                                        "advanced.effect.roughen", "advanced.effect.copies"};
// Entry n names the point held in perspective.corners[2n] and [2n + 1].
constexpr std::array<const char*, 4> kAdvCornerKeys{"advanced.corner.top_left", "advanced.corner.top_right",
                                                    "advanced.corner.bottom_right", "advanced.corner.bottom_left"};
// The base width. Point fields take 0.8 of it (88) and integer fields 0.7 (77).
constexpr float kAdvFieldWidth = 110.0f;

// A label and one number field clamped to its range, as many decimals as the value needs.
bool advanced_value_row(std::string_view label_key, float& value, const char* suffix, float lowest, float highest) {
  // The field is named "##value" in every such row, so the label key supplies the ID. Two rows
  // with the same key in one ID scope would act as one widget. The end pointer is passed because a
  // string_view need not be terminated.
  ImGui::PushID(label_key.data(), label_key.data() + label_key.size());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(adv_text(label_key).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kAdvFieldWidth);
  // The suffix becomes part of a printf format, so a percent sign in it would have to be doubled.
  const std::string format = std::string("%g") + suffix;
  // AlwaysClamp applies the range to typed values as well as to drags. Without it, a number
  // entered by keyboard could leave the range.
  const bool changed = ImGui::DragFloat("##value", &value, 0.25f, lowest, highest, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  return changed;
}

// The two coordinates of one point, in pixels.
bool advanced_point_row(Vec2f& point) {
  constexpr float kReach = 1'000'000.0f;
  bool changed = false;
  // This scope has the same name for each point, so a caller that draws several points in one
  // window pushes its own ID around each call, as the envelope and perspective loops do with their
  // index.
  ImGui::PushID("xy");
  for (int axis = 0; axis < 2; ++axis) {
    if (axis == 1) ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(axis == 0 ? "X" : "Y");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kAdvFieldWidth * 0.8f);
    ImGui::PushID(axis);
    // The result is gathered with |= and not ||, which would skip drawing the Y field in a frame
    // where X changed.
    changed |= ImGui::DragFloat("##coord", &point[std::size_t(axis)], 0.5f, -kReach, kReach, "%g px",
                                ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopID();
  }
  ImGui::PopID();
  return changed;
}

// Works on an int because DragInt needs one. Callers with narrower fields pass a local copy and
// cast back after a change. At a speed of 0.25 the pointer travels four pixels per step.
bool advanced_int_row(std::string_view label_key, int& value, int lowest, int highest) {
  ImGui::PushID(label_key.data(), label_key.data() + label_key.size());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(adv_text(label_key).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kAdvFieldWidth * 0.7f);
  const bool changed = ImGui::DragInt("##int", &value, 0.25f, lowest, highest, "%d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  return changed;
}

// The key's pointer is passed on without its length, so the key must be null-terminated, as the
// literals used here are.
bool advanced_color_row(std::string_view label_key, Rgba8Bytes& color) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(adv_text(label_key).c_str());
  ImGui::SameLine();
  return color_alpha_button(label_key.data(), color).changed;
}

// Refers to the item drawn just before the call, so nothing may be drawn in between.
// AllowWhenDisabled lets a greyed-out arrow button still explain why it cannot be used.
void hover_text_of(std::string_view key) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", adv_text(key).c_str());
}

// The loop counter is the kind number that travels in the action, the index of the name table and
// the argument of advanced_kind_enabled, so the three share one numbering.
void advanced_kind_buttons(std::size_t selected, std::vector<AppAction>& actions) {
  for (std::uint8_t kind = 0; kind < 5; ++kind) {
    // Kind 4 takes its own label, because its button is captioned differently from the heading
    // shown once such an object is selected.
    const std::string label = adv_text(kind == 4 ? "advanced.make.wave" : kAdvKindNameKeys[kind]) + "##make";
    // A narrow panel wraps the row rather than cutting a button off.
    if (kind > 0) {
      // Measures the visible text only: the true argument leaves out the part from "##" on. Text
      // 60 wide with a frame padding of 4 needs 68, so with 50 left on the row the button moves to
      // the next one.
      const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
      ImGui::SameLine();
      if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
    }
    ImGui::BeginDisabled(!advanced_kind_enabled(kind, selected));
    ImGui::PushID(kind);
    if (ImGui::Button(label.c_str())) actions.push_back(make_action<T::VectorMakeAdvanced>(kind));
    ImGui::PopID();
    ImGui::EndDisabled();
  }
}

// Rows and columns, 2 to 9 each. True when either changed; the values are written only then.
bool grid_size_row(std::uint8_t& rows, std::uint8_t& columns) {
  // DragInt cannot write to a byte, so the sizes are edited as ints and stored back only after a
  // change.
  int r = rows, c = columns;
  bool changed = advanced_int_row("advanced.grid.rows", r, 2, 9);
  ImGui::SameLine();
  changed |= advanced_int_row("advanced.grid.columns", c, 2, 9);
  if (!changed) return false;
  // The clamp keeps the narrowing cast within a byte and holds the 2 to 9 rule at the point of
  // storing.
  rows = std::uint8_t(std::clamp(r, 2, 9));
  columns = std::uint8_t(std::clamp(c, 2, 9));
  return true;
}

// The grid preview: the points fitted into a box at most 280 points wide, joined along their
// rows and columns, each a 14-point drag target. The view keeps the bounds it had when a drag
// began, so the grid does not slide under the pointer. True when a point moved.
bool mesh_grid_editor(std::uint8_t rows, std::uint8_t columns, std::vector<Vec2f>& points) {
  ImGui::PushID("mesh_grid_editor");
  // The lower limit of 40 leaves 16 units inside the two 12-unit margins, so the scale below
  // cannot turn negative in a very narrow panel.
  const float width = std::max(std::min(ImGui::GetContentRegionAvail().x, 280.0f), 40.0f), height = 180.0f;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Starting from reversed infinities lets the first usable point set all four bounds.
  float lo_x = std::numeric_limits<float>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
  for (const Vec2f& p : points) {
    // A NaN coordinate is left out of the bounds; its handle is skipped further down as well.
    if (std::isnan(p[0]) || std::isnan(p[1])) continue;
    lo_x = std::min(lo_x, p[0]), hi_x = std::max(hi_x, p[0]);
    lo_y = std::min(lo_y, p[1]), hi_y = std::max(hi_y, p[1]);
  }
  // The bounds are still reversed when no point was usable, for example with an empty list. They
  // collapse to the origin so that the arithmetic below stays finite.
  if (!(lo_x <= hi_x)) lo_x = hi_x = lo_y = hi_y = 0.0f;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const std::array<ImGuiID, 4> keys{ImGui::GetID("lo_x"), ImGui::GetID("lo_y"), ImGui::GetID("hi_x"), ImGui::GetID("hi_y")};
  const ImGuiID kept = ImGui::GetID("kept");
  // On the press frame and while the button is up, the stored bounds are refreshed; from the next
  // held frame on they are read back. The test looks at the mouse button alone, so dragging a
  // coordinate field elsewhere in the panel holds the view still too.
  if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
      storage->GetBool(kept)) {
    lo_x = storage->GetFloat(keys[0]), lo_y = storage->GetFloat(keys[1]);
    hi_x = storage->GetFloat(keys[2]), hi_y = storage->GetFloat(keys[3]);
  } else {
    storage->SetFloat(keys[0], lo_x), storage->SetFloat(keys[1], lo_y);
    storage->SetFloat(keys[2], hi_x), storage->SetFloat(keys[3], hi_y);
    storage->SetBool(kept, true);
  }
  // One factor for both axes keeps the proportions. In a 280 by 180 box, points spanning 100 by 50
  // give min(256 / 100, 156 / 50) = 2.56. The extent is taken as at least 1, so points that
  // coincide do not divide by zero.
  const float scale = std::min((width - 24.0f) / std::max(hi_x - lo_x, 1.0f), (height - 24.0f) / std::max(hi_y - lo_y, 1.0f));
  const auto shown = [&](const Vec2f& p) {
    return ImVec2(origin.x + 12.0f + (p[0] - lo_x) * scale, origin.y + 12.0f + (p[1] - lo_y) * scale);
  };
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height), ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
  const ImU32 line = ImGui::GetColorU32(ImGuiCol_Border), handle = ImGui::GetColorU32(ImGuiCol_SliderGrab);
  // Bounds the line drawing by both the points held and the grid size. It is 0 when columns is 0,
  // so the division and remainder in the loop are never reached with a zero divisor.
  const std::size_t count = std::min(points.size(), std::size_t(rows) * columns);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t r = i / columns, c = i % columns;
    // Each point draws the line to its right neighbour and the one to the point below, so no
    // segment is drawn twice. The last column and last row have no such neighbour.
    if (c + 1 < columns && i + 1 < count) draw->AddLine(shown(points[i]), shown(points[i + 1]), line, 1.0f);
    if (r + 1 < rows && i + columns < count) draw->AddLine(shown(points[i]), shown(points[i + columns]), line, 1.0f);
  }
  bool moved = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ImVec2 at = shown(points[i]);
    // A point that is not finite has no place on screen, so it gets neither a handle nor a drag
    // target.
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) continue;
    ImGui::SetCursorScreenPos(ImVec2(at.x - 7.0f, at.y - 7.0f));
    ImGui::PushID("grid-handle");
    ImGui::PushID(int(i));
    ImGui::InvisibleButton("##handle", ImVec2(14.0f, 14.0f));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The threshold of 0 makes the point follow from the first pixel. The scale test matters when
    // a coordinate is infinite: the extent is then infinite, the scale 0, and the divisions below
    // would spoil the point.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) && scale > 0.0f) {
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      if (delta.x != 0.0f || delta.y != 0.0f) {
        // Turns screen movement back into the points' own units: at a scale of 2.56, a move of 10
        // pixels shifts the point by about 3.9.
        points[i][0] += delta.x / scale;
        points[i][1] += delta.y / scale;
        moved = true;
      }
    }
    ImGui::PopID();
    ImGui::PopID();
    draw->AddCircleFilled(at, 4.0f, handle);
  }
  // Placing the handles moved the layout cursor. It returns to the corner and one item of the full
  // box size is submitted, so that the next row starts below the preview.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, height));
  ImGui::PopID();
  return moved;
}

// Edits the blend in place. The step count passes through an int because the field is 16 bits
// wide.
bool blend_rows(AdvBlend& blend) {
  bool changed = false;
  int steps = blend.steps;
  if (advanced_int_row("advanced.blend.steps", steps, 0, 256)) {
    blend.steps = std::uint16_t(std::clamp(steps, 0, 256));
    changed = true;
  }
  changed |= advanced_value_row("advanced.blend.spacing", blend.spacing, "", 0.1f, 10.0f);
  changed |= advanced_value_row("advanced.blend.color", blend.color_bias, "", 0.1f, 10.0f);
  adv_hint("advanced.blend.note");
  // A colour row appears only for a paint the end style already has; these rows neither add nor
  // remove one.
  if (blend.end_style.fill) changed |= advanced_color_row("advanced.blend.end_fill", *blend.end_style.fill);
  if (blend.end_style.stroke) changed |= advanced_color_row("advanced.blend.end_stroke", *blend.end_style.stroke);
  changed |= advanced_value_row("advanced.blend.end_width", blend.end_style.width, " px", 0.0f, 10'000.0f);
  return changed;
}

bool mesh_rows(AdvMesh& mesh) {
  bool changed = false;
  // grid_size_row overwrites the sizes, but the stored points are still laid out by the old ones,
  // so those are kept for the resampling.
  const std::uint8_t old_rows = mesh.rows, old_columns = mesh.columns;
  if (grid_size_row(mesh.rows, mesh.columns)) {
    mesh.points = resampled_mesh_nodes(old_rows, old_columns, mesh.points, mesh.rows, mesh.columns);
    changed = true;
  }
  // The grid editor takes bare positions, so they are copied out and written back. The editor
  // never changes the number of points, which lets the write-back use the same indices and leave
  // the colours alone.
  std::vector<Vec2f> positions;
  positions.reserve(mesh.points.size());
  for (const MeshPoint& p : mesh.points) positions.push_back(p.position);
  if (mesh_grid_editor(mesh.rows, mesh.columns, positions)) {
    for (std::size_t i = 0; i < positions.size(); ++i) mesh.points[i].position = positions[i];
    changed = true;
  }
  adv_hint("advanced.mesh.note");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Computed once, outside the scope pushed below, because an ImGui ID depends on the scopes open
  // at the time. The read here and the write after the picker must use the same key.
  const ImGuiID node_key = ImGui::GetID("mesh_node#5e1ec7");
  // The grid may have shrunk since the index was stored: node 24 of a 5 by 5 grid becomes node 8
  // in a 3 by 3 one.
  std::size_t node = clamped_node_index(storage->GetInt(node_key, 0), mesh.points.size());
  ImGui::PushID("mesh_nodes");
  for (std::size_t r = 0; r < mesh.rows; ++r) {
    for (std::size_t c = 0; c < mesh.columns; ++c) {
      // Nodes lie row by row. In a grid of 4 columns, row 1 and column 2 give index 6, shown to
      // the user as 7.
      const std::size_t index = r * mesh.columns + c;
      if (c > 0) ImGui::SameLine();
      ImGui::PushID(int(index));
      const std::string label = std::to_string(index + 1);
      if (ImGui::Selectable(label.c_str(), index == node, 0, ImVec2(22.0f, 0.0f))) node = index;
      ImGui::PopID();
    }
  }
  ImGui::PopID();
  storage->SetInt(node_key, int(node));
  // Covers an empty point list, and a picker that has more cells than there are points.
  if (node < mesh.points.size()) {
    ImGui::PushID("node");
    changed |= advanced_point_row(mesh.points[node].position);
    changed |= color_alpha_button("##node_color", mesh.points[node].color).changed;
    ImGui::PopID();
  }
  adv_hint("advanced.mesh.svg_note");
  return changed;
}

bool envelope_rows(AdvEnvelope& envelope) {
  bool changed = false;
  // Saved before the size row overwrites them, as in mesh_rows, since the resampling reads the
  // points by their old layout.
  const std::uint8_t old_rows = envelope.rows, old_columns = envelope.columns;
  if (grid_size_row(envelope.rows, envelope.columns)) {
    envelope.points = resampled_control_points(old_rows, old_columns, envelope.points, envelope.rows, envelope.columns);
    changed = true;
  }
  changed |= mesh_grid_editor(envelope.rows, envelope.columns, envelope.points);
  // Room for one row per point plus 8, up to 200, after which the list scrolls. With rows 23 high,
  // 4 points take 100 while 9 would need 215 and get 200.
  const float list_height = std::min(float(envelope.points.size()) * ImGui::GetFrameHeightWithSpacing() + 8.0f, 200.0f);
  if (ImGui::BeginChild("envelope_point_list", ImVec2(0.0f, list_height), true)) {
    for (std::size_t i = 0; i < envelope.points.size(); ++i) {
      ImGui::PushID(int(i));
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr_args("advanced.envelope.node", {{"number", std::to_string(i + 1)}}).c_str());
      ImGui::SameLine();
      changed |= advanced_point_row(envelope.points[i]);
      ImGui::PopID();
    }
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the if.
  ImGui::EndChild();
  adv_hint("advanced.envelope.note");
  return changed;
}

// The corners are stored as a flat run of x and y values, so corner 2 occupies entries 4 and 5.
// Each pair is copied into a point for the shared row and written back only after a change.
bool perspective_rows(AdvPerspective& perspective) {
  bool changed = false;
  for (std::size_t corner = 0; corner < 4; ++corner) {
    ImGui::PushID(int(corner));
    ImGui::TextUnformatted(adv_text(kAdvCornerKeys[corner]).c_str());
    Vec2f point{perspective.corners[corner * 2], perspective.corners[corner * 2 + 1]};
    if (advanced_point_row(point)) {
      perspective.corners[corner * 2] = point[0];
      perspective.corners[corner * 2 + 1] = point[1];
      changed = true;
    }
    ImGui::PopID();
  }
  return changed;
}

// One effect's header (enabled, up, down, Remove) and its kind's numbers.
bool live_effect_rows(AdvEffect& effect, std::size_t index, std::size_t count, EffectRequests& requests) {
  bool changed = false;
  // A kind beyond the table takes the last name, which agrees with the default branch of the
  // switch below.
  const std::size_t kind = std::min<std::size_t>(effect.kind, kAdvEffectNameKeys.size() - 1);
  changed |= ImGui::Checkbox((adv_text(kAdvEffectNameKeys[kind]) + "##enabled").c_str(), &effect.enabled);
  const std::string up = icon_utf8(0xE08E), down = icon_utf8(0xE03E);
  ImGui::SameLine();
  ImGui::BeginDisabled(index == 0);
  // The move is only noted here, because the caller is still looping over the vector that holds
  // this effect. For index 0 the target would wrap around, but the button is disabled then and
  // apply_effect_requests rejects an index outside the stack.
  if (ImGui::SmallButton((up + "##up").c_str())) requests.move = std::pair{index, index - 1};
  ImGui::EndDisabled();
  hover_text_of(index == 0 ? "advanced.effect.first" : "advanced.effect.up");
  ImGui::SameLine();
  ImGui::BeginDisabled(index + 1 >= count);
  if (ImGui::SmallButton((down + "##down").c_str())) requests.move = std::pair{index, index + 1};
  ImGui::EndDisabled();
  hover_text_of(index + 1 >= count ? "advanced.effect.last" : "advanced.effect.down");
  ImGui::SameLine();
  if (ImGui::SmallButton(adv_text("advanced.effect.remove").c_str())) requests.remove = index;
  // The kinds share the same stored fields under different labels: angle is the phase of kind 0
  // and the angle of kinds 1 and 3, and amount is shown as the offset for kind 3.
  switch (effect.kind) {
    case 0:
      changed |= advanced_value_row("advanced.effect.amount", effect.amount, " px", -10'000.0f, 10'000.0f);
      changed |= advanced_value_row("advanced.effect.cycles", effect.frequency, "", 0.01f, 100.0f);
      changed |= advanced_value_row("advanced.effect.phase", effect.angle, "\xC2\xB0", -3600.0f, 3600.0f);
      break;
    case 1: changed |= advanced_value_row("advanced.effect.angle", effect.angle, "\xC2\xB0", -3600.0f, 3600.0f); break;
    case 2: {
      changed |= advanced_value_row("advanced.effect.amount", effect.amount, " px", -10'000.0f, 10'000.0f);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(adv_text("advanced.effect.seed").c_str());
      ImGui::SameLine();
      ImGui::SetNextItemWidth(kAdvFieldWidth);
      // DragScalar reads its limits through pointers of the value's own type. Editing the seed as
      // an int would lose the upper half of its range.
      const std::uint32_t lowest = 0, highest = std::numeric_limits<std::uint32_t>::max();
      changed |= ImGui::DragScalar("##seed", ImGuiDataType_U32, &effect.seed, 0.25f, &lowest, &highest, "%u",
                                   ImGuiSliderFlags_AlwaysClamp);
      break;
    }
    default: {
      changed |= advanced_value_row("advanced.effect.offset", effect.amount, " px", -10'000.0f, 10'000.0f);
      changed |= advanced_value_row("advanced.effect.angle", effect.angle, "\xC2\xB0", -3600.0f, 3600.0f);
      int copies = effect.copies;
      if (advanced_int_row("advanced.effect.copies_count", copies, 0, 64)) {
        effect.copies = std::uint16_t(std::clamp(copies, 0, 64));
        changed = true;
      }
      break;
    }
  }
  ImGui::Separator();
  return changed;
}

// The Add Effect menu's list: one button per kind; a pick appends a new effect of it.
bool live_effect_kind_buttons(std::vector<AdvEffect>& effects) {
  for (std::uint32_t kind = 0; kind < kAdvEffectNameKeys.size(); ++kind) {
    // A width of -FLT_MIN stretches the button to the right edge.
    if (!ImGui::Button(adv_text(kAdvEffectNameKeys[kind]).c_str(), ImVec2(-FLT_MIN, 0.0f))) continue;
    effects.push_back(new_live_effect(kind));
    // Called from inside the popup or submenu that shows the list, which is what makes it close
    // after a pick.
    ImGui::CloseCurrentPopup();
    return true;
  }
  return false;
}

// Draws the effects first and changes the stack's order or length afterwards, so that indices and
// references stay valid through the loop.
bool effects_rows(AdvEffects& stack) {
  bool changed = false;
  EffectRequests requests;
  for (std::size_t i = 0; i < stack.rows.size(); ++i) {
    ImGui::PushID(int(i));
    changed |= live_effect_rows(stack.rows[i], i, stack.rows.size(), requests);
    ImGui::PopID();
  }
  changed |= apply_effect_requests(stack.rows, requests);
  // A full stack shows no Add control at all.
  if (stack.rows.size() >= kLiveEffectsMax) return changed;
  const std::string add = adv_text("advanced.effect.add");
  if (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup) {
    // Inside a menu the list opens as a submenu rather than a popup of its own.
    if (ImGui::BeginMenu(add.c_str())) {
      changed |= live_effect_kind_buttons(stack.rows);
      ImGui::EndMenu();
    }
    return changed;
  }
  // OpenPopup and BeginPopup must use the same name at the same ID level, or the popup would never
  // appear.
  if (ImGui::Button((add + "##add_effect").c_str())) ImGui::OpenPopup("add_effect_menu");
  if (ImGui::BeginPopup("add_effect_menu")) {
    changed |= live_effect_kind_buttons(stack.rows);
    ImGui::EndPopup();
  }
  return changed;
}

}  // namespace

// The count must match exactly: two selected objects enable kind 0 alone, one enables the other
// four, and none or three enable nothing.
bool advanced_kind_enabled(std::uint8_t kind, std::size_t selected) { return selected == (kind == 0 ? 2u : 1u); }

namespace {

// Walks the new grid row by row and asks the old one for a sample at each place; make turns the
// sample into the node type the caller stores. The result is a new vector, so a caller may assign
// it over the nodes it was built from.
template <typename Node, typename Make>
std::vector<Node> resampled_grid(std::uint8_t old_rows, std::uint8_t old_columns, std::span<const MeshPoint> old_nodes,
                                 std::uint8_t rows, std::uint8_t columns, Make make) {
  std::vector<Node> out;
  out.reserve(std::size_t(rows) * columns);
  for (std::uint8_t i = 0; i < rows; ++i)
    for (std::uint8_t j = 0; j < columns; ++j) {
      // Spreads the columns evenly from 0 to 1 with both edges included: 5 columns give 0, 0.25,
      // 0.5, 0.75 and 1. A single column takes 0, which avoids dividing by zero.
      const float u = columns > 1 ? float(j) / float(columns - 1) : 0.0f;
      const float v = rows > 1 ? float(i) / float(rows - 1) : 0.0f;
      out.push_back(make(evaluate_mesh_point(old_rows, old_columns, old_nodes, u, v)));
    }
  return out;
}

}  // namespace

std::vector<MeshPoint> resampled_mesh_nodes(std::uint8_t old_rows, std::uint8_t old_columns,
                                            std::span<const MeshPoint> old_nodes, std::uint8_t rows,
                                            std::uint8_t columns) {
  return resampled_grid<MeshPoint>(old_rows, old_columns, old_nodes, rows, columns,
                                   [](const MeshSample& s) { return MeshPoint{s.position, s.colour}; });
}

// Wraps the points as mesh nodes with a default colour, so that envelopes and meshes are resized
// by the same evaluation, then keeps the positions only.
std::vector<Vec2f> resampled_control_points(std::uint8_t old_rows, std::uint8_t old_columns,
                                            std::span<const Vec2f> old_points, std::uint8_t rows,
                                            std::uint8_t columns) {
  std::vector<MeshPoint> nodes;
  nodes.reserve(old_points.size());
  for (const Vec2f& p : old_points) nodes.push_back(MeshPoint{p, {}});
  return resampled_grid<Vec2f>(old_rows, old_columns, nodes, rows, columns,
                               [](const MeshSample& s) -> Vec2f { return s.position; });
}

bool apply_effect_requests(std::vector<AdvEffect>& effects, const EffectRequests& requests) {
  if (requests.remove) {
    // A remove outside the stack ends the call here, so a move requested in the same frame is
    // dropped with it.
    if (*requests.remove >= effects.size()) return false;
    effects.erase(effects.begin() + std::ptrdiff_t(*requests.remove));
    return true;
  }
  if (!requests.move) return false;
  const auto [from, to] = *requests.move;
  if (from >= effects.size() || to >= effects.size() || from == to) return false;
  // With effects A, B, C, a move of {2, 1} gives A, C, B.
  std::swap(effects[from], effects[to]);
  return true;
}

// Fills the numbers of all four kinds whichever is asked for. The same 30 is a phase for kind 0
// and an angle for kinds 1 and 3.
AdvEffect new_live_effect(std::uint32_t kind) {
  AdvEffect e;
  e.kind = std::min<std::uint32_t>(kind, 3);
  e.enabled = true;
  e.amount = 10.0f;
  e.frequency = 2.0f;
  e.angle = 30.0f;
  e.seed = 1;
  e.copies = 3;
  return e;
}

std::size_t clamped_node_index(int remembered, std::size_t count) {
  // The sign is tested before the cast: -1 turned into a size_t is huge and would select the last
  // node instead of the first.
  if (count == 0 || remembered < 0) return 0;
  return std::min(std::size_t(remembered), count - 1);
}

// Appends to actions in drawing order, so a parameter update comes before a release or expand
// pressed in the same frame.
void advanced_objects_panel(const AdvancedObjectsView& view, std::vector<AppAction>& actions) {
  // Returns before the ID scope is opened, so there is nothing to pop; the return for missing
  // parameters below has to pop it.
  if (!view.document_open) {
    ImGui::TextDisabled("%s", adv_text("appearance.no_document").c_str());
    return;
  }
  ImGui::PushID("advanced_objects");
  advanced_kind_buttons(view.selected, actions);
  ImGui::Separator();
  if (!view.parameters) {
    ImGui::TextWrapped("%s", adv_text("advanced.none").c_str());
    adv_hint("advanced.none.hint");
    ImGui::PopID();
    return;
  }
  // The view is const and stays as it was given. The row functions write to this copy, which is
  // dropped when nothing changed.
  AdvParameters working = *view.parameters;
  const std::size_t kind = working.index();
  ImGui::TextUnformatted(adv_text(kAdvKindNameKeys[kind]).c_str());
  adv_hint("advanced.retained");
  // Kinds 1 to 3 are the ones edited through points: mesh, envelope and perspective.
  if (kind >= 1 && kind <= 3) adv_hint("advanced.points_note");
  const bool changed = std::visit(
      [](auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, AdvBlend>) return blend_rows(p);
        else if constexpr (std::is_same_v<P, AdvMesh>) return mesh_rows(p);
        else if constexpr (std::is_same_v<P, AdvEnvelope>) return envelope_rows(p);
        else if constexpr (std::is_same_v<P, AdvPerspective>) return perspective_rows(p);
        else return effects_rows(p);
      },
      working);
  // working is moved from here, so the code below relies on kind, which was read beforehand.
  if (changed) actions.push_back(make_action<T::UpdateAdvancedObject>(RecordPayload::of(std::move(working))));
  ImGui::Separator();
  if (ImGui::Button(adv_text("advanced.release").c_str())) actions.push_back(make_action<T::VectorFinishAdvanced>(std::uint8_t{0}));
  // Release and expand send the same action with 0 or 1. A mesh, kind 1, is offered release alone.
  if (kind != 1) {
    ImGui::SameLine();
    if (ImGui::Button(adv_text("advanced.expand").c_str()))
      actions.push_back(make_action<T::VectorFinishAdvanced>(std::uint8_t{1}));
  }
  ImGui::PopID();
}

}  // namespace quoril
