/*
 * Draws the panel that makes, edits, releases and expands the five advanced object kinds, rebuilt
 * each frame with ImGui. advanced_objects_panel copies the shown object's parameters, lets the row
 * functions of the kind it holds edit that copy and, if one reports a change, appends the whole
 * copy as an UpdateAdvancedObject action. The row functions therefore pass a changed flag upwards,
 * by return value or by reference, and leave the source object alone. Mesh and envelope grids are
 * resampled before their nodes are drawn, and effect rows gather remove and move requests that are
 * applied after the list. The selected mesh node and the grid editor's bounds are kept between
 * frames in ImGui's state storage.
 */
#include "ui/vector/advanced_objects_section.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "ui/color_panels/color_widgets.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/timeline/rows/row_bodies.h"
#include "ui/vector/panel_text.h"
#include "vector/geometry/mesh_fill.h"

namespace quoril {

namespace {

using T = ActionTag;


// Ends with SameLine, so the caller must draw the field straight after it.
void adv_label(std::string_view key) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(vpanel::text_of(key).c_str());
  ImGui::SameLine();
}

// An integer field clamped to lo..hi, dragged at 0.25 per point.
template <class V>
bool integer_field(const char* id, V& value, V lo, V hi) {
  // The ImGui type below is picked by size alone, so a signed V would be read as unsigned.
  static_assert(std::is_unsigned_v<V>);
  constexpr ImGuiDataType type = sizeof(V) == 1 ? ImGuiDataType_U8 : sizeof(V) == 2 ? ImGuiDataType_U16 : ImGuiDataType_U32;
  ImGui::SetNextItemWidth(90.0f);
  // AlwaysClamp holds typed values to lo..hi as well as dragged ones; at 0.25 per point, four
  // points of travel make one step.
  return ImGui::DragScalar(id, type, &value, 0.25f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
}

// The position is the kind number sent with MakeAdvancedObject, 0 for blend to 4 for wave, and the
// one advanced_make_enabled tests.
constexpr std::array<const char*, 5> kKindButtons{"advanced.make.blend", "advanced.make.mesh", "advanced.make.envelope",
                                                  "advanced.make.perspective", "advanced.make.wave"};
// Looked up by the AdvParameters variant's index(), so the order must follow the variant's
// alternatives.
constexpr std::array<const char*, 5> kKindNames{"advanced.kind.blend", "advanced.kind.mesh", "advanced.kind.envelope",
                                                "advanced.kind.perspective", "advanced.kind.effects"};
// Corner n has its x at corners[n * 2] and its y right after it, so bottom right (2) uses elements
// 4 and 5.
constexpr std::array<const char*, 4> kCornerNames{"advanced.corner.top_left", "advanced.corner.top_right",
                                                  "advanced.corner.bottom_right", "advanced.corner.bottom_left"};
// The position is AdvEffect::kind; the switch in live_effect_rows relies on the same order.
constexpr std::array<const char*, 4> kEffectNames{"advanced.effect.wave", "advanced.effect.twist",
                                                  "advanced.effect.roughen", "advanced.effect.copies"};

void advanced_kind_buttons(std::uint64_t qualifying_paths, std::vector<AppAction>& actions) {
  for (std::size_t k = 0; k < kKindButtons.size(); ++k) {
    const std::string label = vpanel::text_of(kKindButtons[k]);
    if (k > 0) {
      ImGui::SameLine();
      // SameLine has already put the cursor after the previous button; NewLine takes it back to
      // the left edge when the label plus 16 points for its frame would not fit. A label 80 wide
      // moves down when less than 96 is left.
      if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(label.c_str()).x + 16.0f) ImGui::NewLine();
    }
    ImGui::BeginDisabled(!advanced_make_enabled(std::uint8_t(k), qualifying_paths));
    if (ImGui::Button(label.c_str())) actions.push_back(make_action<T::MakeAdvancedObject>(std::uint8_t(k)));
    ImGui::EndDisabled();
  }
}

// Release Source, and Expand Geometry for every kind but a mesh gradient.
void advanced_release_expand_row(bool mesh, std::vector<AppAction>& actions) {
  // The payload tells the two requests apart: 0 releases the source, 1 expands the geometry.
  if (ImGui::Button(vpanel::text_of("advanced.release").c_str()))
    actions.push_back(make_action<T::ReleaseOrExpandAdvanced>(std::uint8_t{0}));
  if (mesh) return;
  ImGui::SameLine();
  if (ImGui::Button(vpanel::text_of("advanced.expand").c_str()))
    actions.push_back(make_action<T::ReleaseOrExpandAdvanced>(std::uint8_t{1}));
}

// The key is both the visible label and the button's ImGui id, so two colour rows in one id scope
// need different keys.
bool colour_row(const char* key, Rgba8Bytes& colour) {
  adv_label(key);
  return color_alpha_button(key, colour).changed;
}

void blend_steps_row(std::uint16_t& steps, bool& changed) {
  adv_label("advanced.blend.steps");
  changed |= integer_field<std::uint16_t>("##steps", steps, 0, 256);
}

void blend_end_fill_row(Rgba8Bytes& colour, bool& changed) { changed |= colour_row("advanced.blend.end_fill", colour); }

void blend_end_stroke_row(Rgba8Bytes& colour, bool& changed) { changed |= colour_row("advanced.blend.end_stroke", colour); }

bool blend_rows(AdvBlend& b) {
  bool changed = false;
  blend_steps_row(b.steps, changed);
  // `changed |=` evaluates its right side even when changed is already true. Written with ||, the
  // rows after an edited one would not be drawn in that frame.
  changed |= labelled_value_row(vpanel::text_of("advanced.blend.spacing").c_str(), b.spacing, "", 0.1f, 10.0f);
  changed |= labelled_value_row(vpanel::text_of("advanced.blend.color").c_str(), b.color_bias, "", 0.1f, 10.0f);
  vpanel::weak_note("advanced.blend.hint");
  // The end fill and end stroke are optional; their rows appear, and the values are dereferenced,
  // just when the end style has them.
  if (b.end_style.fill) blend_end_fill_row(*b.end_style.fill, changed);
  if (b.end_style.stroke) blend_end_stroke_row(*b.end_style.stroke, changed);
  changed |= labelled_value_row(vpanel::text_of("advanced.blend.end_width").c_str(), b.end_style.width, " px", 0.0f, 10000.0f);
  return changed;
}

// Rows and Columns, 2 to 9 each; true when either changed.
bool mesh_grid_size_row(std::uint8_t& rows, std::uint8_t& columns) {
  adv_label("advanced.grid.rows");
  // The lower limit of 2 matters to resample_mesh, which divides by rows - 1 and columns - 1.
  bool changed = integer_field<std::uint8_t>("##rows", rows, 2, 9);
  ImGui::SameLine();
  adv_label("advanced.grid.columns");
  changed |= integer_field<std::uint8_t>("##columns", columns, 2, 9);
  return changed;
}

// One numbered button per node in a grid, the selected one lit; a click selects it.
void mesh_node_picker(std::uint8_t rows, std::uint8_t columns, std::size_t& selected) {
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      // Nodes are stored row by row, and the button shows the index plus one: in a grid of 4
      // columns, row 1, column 2 is index 6 and reads "7".
      const std::size_t index = r * columns + c;
      if (c > 0) ImGui::SameLine();
      const std::string label = std::to_string(index + 1);
      ImGui::PushID(static_cast<int>(index));
      if (ImGui::Selectable(label.c_str(), index == selected, 0, ImVec2(22.0f, 0.0f))) selected = index;
      ImGui::PopID();
    }
}

// The grid size row over a mesh or envelope, which is sampled again at a new size.
template <class Grid>
bool resized_grid(Grid& grid, Grid (*resample)(const Grid&, std::uint8_t, std::uint8_t)) {
  // The size is edited in copies because resample needs the grid's old rows and columns to read
  // its old points. Changed in place, the size would no longer match the point count and
  // resample_mesh would return its input as it was.
  std::uint8_t rows = grid.rows, columns = grid.columns;
  if (!mesh_grid_size_row(rows, columns)) return false;
  grid = resample(grid, rows, columns);
  return true;
}

bool mesh_rows(AdvMesh& m) {
  bool changed = resized_grid(m, resample_mesh);
  // The grid editor works on bare positions, which envelopes have too. They are copied out after a
  // possible resize, so their count fits the new size, and only positions are written back, which
  // leaves the node colours as they were.
  std::vector<std::array<float, 2>> positions;
  for (const MeshPoint& p : m.points) positions.push_back(p.position);
  if (mesh_grid_editor(m.rows, m.columns, positions)) {
    for (std::size_t i = 0; i < positions.size(); ++i) m.points[i].position = positions[i];
    changed = true;
  }
  vpanel::weak_note("advanced.mesh.hint");
  // The selected node belongs to the interface and not to the object, so picking another node sets
  // no changed flag and sends no action.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("advanced_mesh_node");
  std::size_t selected = static_cast<std::size_t>(std::max(memory->GetInt(key, 0), 0));
  // The stored index may come from a larger grid: node 15 of a 4 by 4 mesh becomes node 8 once the
  // mesh is 3 by 3. An empty mesh gives 0, which the size test below then rejects.
  selected = m.points.empty() ? 0 : std::min(selected, m.points.size() - 1);
  mesh_node_picker(m.rows, m.columns, selected);
  memory->SetInt(key, static_cast<int>(selected));
  if (selected < m.points.size()) {
    changed |= point_xy_row(m.points[selected].position);
    adv_label("advanced.mesh.color");
    changed |= color_alpha_button("##node_color", m.points[selected].color).changed;
  }
  vpanel::weak_note("advanced.mesh.svg");
  return changed;
}

// Every control point as "Node {n}" with its X and Y, in a list of capped height.
void envelope_point_list(std::vector<std::array<float, 2>>& points, bool& changed) {
  // The list grows with its points up to 220 and scrolls beyond that. With rows 25 high, 4 points
  // take 108, while 9 would need 233 and are capped.
  const float height = std::min(static_cast<float>(points.size()) * ImGui::GetFrameHeightWithSpacing() + 8.0f, 220.0f);
  if (ImGui::BeginChild("##envelope_points", ImVec2(0.0f, height))) {
    for (std::size_t i = 0; i < points.size(); ++i) mesh_node_row(i, points[i], changed);
  }
  // ImGui requires EndChild whatever BeginChild returned, so it stands outside the if.
  ImGui::EndChild();
}

bool envelope_rows(AdvEnvelope& e) {
  // Resizing comes first, so the editor and the list below work on the new points within the same
  // frame.
  bool changed = resized_grid(e, resample_envelope);
  changed |= mesh_grid_editor(e.rows, e.columns, e.points);
  envelope_point_list(e.points, changed);
  vpanel::weak_note("advanced.envelope.hint");
  return changed;
}

// One corner's name (0 top left .. 3 bottom left) and its X and Y.
void perspective_corner_row(std::size_t corner, bool& changed, float& x, float& y) {
  ImGui::TextUnformatted(vpanel::text_of(kCornerNames[corner]).c_str());
  // point_xy_row edits a pair while the corners lie in one flat array, so the values go through a
  // local pair and are written back on a change.
  std::array<float, 2> at{x, y};
  if (point_xy_row(at)) {
    x = at[0];
    y = at[1];
    changed = true;
  }
}

bool perspective_rows(AdvPerspective& p) {
  bool changed = false;
  for (std::size_t corner = 0; corner < kCornerNames.size(); ++corner) {
    // The four corners draw the same widgets; the pushed id keeps their fields apart.
    ImGui::PushID(static_cast<int>(corner));
    perspective_corner_row(corner, changed, p.corners[corner * 2], p.corners[corner * 2 + 1]);
    ImGui::PopID();
  }
  return changed;
}

// One effect's header (on/off, up, down, Remove) and the numbers its kind uses.
bool live_effect_rows(AdvEffect& e, std::size_t index, std::size_t count, LiveEffectRequests& requests) {
  bool changed = false;
  live_effect_order_row(e, index, count, changed, requests);
  const std::string px = " px", degrees = "\xC2\xB0";
  // The kinds share the same few fields under different labels: `angle` is the phase of a wave,
  // and `amount` is the offset of copies. A new kind needs its own case, since any number above 2
  // gets the rows for copies.
  switch (e.kind) {
    case 0:
      changed |= labelled_value_row(vpanel::text_of("advanced.effect.amount").c_str(), e.amount, px.c_str(), -10000.0f, 10000.0f);
      changed |= labelled_value_row(vpanel::text_of("advanced.effect.cycles").c_str(), e.frequency, "", 0.01f, 100.0f);
      changed |= labelled_value_row(vpanel::text_of("advanced.effect.phase").c_str(), e.angle, degrees.c_str(), -3600.0f, 3600.0f);
      break;
    case 1:
      changed |= labelled_value_row(vpanel::text_of("advanced.effect.angle").c_str(), e.angle, degrees.c_str(), -3600.0f, 3600.0f);
      break;
    case 2:
      changed |= labelled_value_row(vpanel::text_of("advanced.effect.amount").c_str(), e.amount, px.c_str(), -10000.0f, 10000.0f);
      effect_seed_field(e.seed, changed);
      break;
    default:
      changed |= labelled_value_row(vpanel::text_of("advanced.effect.offset").c_str(), e.amount, px.c_str(), -10000.0f, 10000.0f);
      changed |= labelled_value_row(vpanel::text_of("advanced.effect.angle").c_str(), e.angle, degrees.c_str(), -3600.0f, 3600.0f);
      effect_copies_field(e.copies, changed);
      break;
  }
  ImGui::Separator();
  return changed;
}

bool effects_rows(AdvEffects& stack) {
  bool changed = false;
  // The rows record a removal or a move here instead of doing it, because changing the vector
  // inside the loop would shift the indices and the count the remaining rows are drawn with.
  LiveEffectRequests requests;
  for (std::size_t i = 0; i < stack.rows.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    changed |= live_effect_rows(stack.rows[i], i, stack.rows.size(), requests);
    ImGui::PopID();
  }
  changed |= apply_live_effect_requests(stack.rows, requests.remove, requests.move);
  // At the limit the add control disappears. This is the check that bounds the list, as
  // live_effect_kind_list appends without one.
  if (stack.rows.size() < kLiveEffectLimit) {
    const std::string add = vpanel::text_of("advanced.effect.add");
    // Inside a menu the list is a submenu entry; elsewhere a button opens it.
    if (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup) {
      if (ImGui::BeginMenu(add.c_str())) {
        add_effect_menu_body(stack.rows, changed);
        ImGui::EndMenu();
      }
    } else {
      open_popup_on_click(ImGui::Button(add.c_str()), "add_effect_menu");
      if (ImGui::BeginPopup("add_effect_menu")) {
        add_effect_menu_body(stack.rows, changed);
        ImGui::EndPopup();
      }
    }
  }
  return changed;
}

bool needs_point_hint(const AdvParameters& p) {
  return std::holds_alternative<AdvMesh>(p) || std::holds_alternative<AdvEnvelope>(p) ||
         std::holds_alternative<AdvPerspective>(p);
}

}  // namespace

bool advanced_make_enabled(std::uint8_t kind, std::uint64_t qualifying_paths) {
  // The count must match exactly: two paths enable blend alone, one path enables the other four,
  // and zero or three enable none.
  return qualifying_paths == (kind == 0 ? 2u : 1u);
}

namespace {

float mesh_editor_scale(const std::array<float, 4>& bounds, float width, float height) {
  // One scale serves both axes, so the grid keeps its proportions. The 24 leaves a margin of 12 on
  // each side, and a span below 1 counts as 1, which avoids dividing by zero when the points lie
  // on a line. Bounds of 200 by 100 in a 280 by 180 area give min(1.28, 1.56) = 1.28.
  return std::min((width - 24.0f) / std::max(bounds[2] - bounds[0], 1.0f),
                  (height - 24.0f) / std::max(bounds[3] - bounds[1], 1.0f));
}

}  // namespace

std::array<float, 2> mesh_editor_position(std::array<float, 2> p, const std::array<float, 4>& bounds,
                                          std::array<float, 2> origin, float width, float height) {
  const float scale = mesh_editor_scale(bounds, width, height);
  // With bounds starting at 0, 0 and a scale of 1.28, the point 100, 50 lands 140 right of and 76
  // below the origin. mesh_grid_editor relies on this mapping being linear when it divides mouse
  // travel by the same scale.
  return {origin[0] + 12.0f + (p[0] - bounds[0]) * scale, origin[1] + 12.0f + (p[1] - bounds[1]) * scale};
}

bool mesh_grid_editor(std::uint8_t rows, std::uint8_t columns, std::vector<std::array<float, 2>>& points) {
  // The loops below index points by row and column, so a count that does not match the size draws
  // nothing and reports no change.
  if (points.size() != std::size_t{rows} * columns || points.empty()) return false;
  ImGui::PushID("grid_editor");
  // The minimum of 40 keeps width - 24 positive in a very narrow panel; a zero or negative scale
  // would break the division in the drag code.
  const float width = std::max(std::min(ImGui::GetContentRegionAvail().x, 280.0f), 40.0f), height = 180.0f;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  std::array<float, 4> bounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& p : points) {
    // NaN coordinates are left out of the bounds; if no point sets them, the unit square below
    // stands in.
    if (std::isnan(p[0]) || std::isnan(p[1])) continue;
    bounds = {std::min(bounds[0], p[0]), std::min(bounds[1], p[1]), std::max(bounds[2], p[0]), std::max(bounds[3], p[1])};
  }
  if (!std::isfinite(bounds[0])) bounds = {0, 0, 1, 1};
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const std::array<ImGuiID, 4> keys{ImGui::GetID("b0"), ImGui::GetID("b1"), ImGui::GetID("b2"), ImGui::GetID("b3")};
  // False in the frame of the press itself, so the bounds stored then are the ones the whole drag
  // uses.
  const bool dragging = ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  for (std::size_t i = 0; i < 4; ++i) {
    // While the button is held the bounds stay frozen. Refitted each frame, they would follow an
    // outer node as it moves, changing the scale and shifting the whole grid under the pointer.
    // The current bounds serve as the fallback when nothing is stored yet.
    if (dragging) bounds[i] = memory->GetFloat(keys[i], bounds[i]);
    else memory->SetFloat(keys[i], bounds[i]);
  }
  const float scale = mesh_editor_scale(bounds, width, height);
  const auto shown = [&](const std::array<float, 2>& p) {
    const auto at = mesh_editor_position(p, bounds, {origin.x, origin.y}, width, height);
    return ImVec2(at[0], at[1]);
  };
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 line = ImGui::GetColorU32(ImGuiCol_TextDisabled), handle = ImGui::GetColorU32(ImGuiCol_CheckMark);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      const ImVec2 at = shown(points[r * columns + c]);
      // Each node draws the line to its right and the one below it, so every grid line is drawn
      // once: 12 for a 3 by 3 grid. The handles come in a later loop and so lie on top.
      if (c + 1 < columns) draw->AddLine(at, shown(points[r * columns + c + 1]), line, 1.0f);
      if (r + 1 < rows) draw->AddLine(at, shown(points[(r + 1) * columns + c]), line, 1.0f);
    }
  bool moved = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ImVec2 at = shown(points[i]);
    // The grab area is 14 points square and centred on the node, larger than the dot of radius 4,
    // to make it easier to hit.
    ImGui::SetCursorScreenPos(ImVec2(at.x - 7.0f, at.y - 7.0f));
    ImGui::PushID(static_cast<int>(i));
    ImGui::InvisibleButton("grid-handle", ImVec2(14.0f, 14.0f));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    if (ImGui::IsItemActive() && (delta.x != 0.0f || delta.y != 0.0f)) {
      // Screen travel is turned back into the points' own units: at a scale of 1.28, 64 points of
      // mouse movement shift the node by 50.
      points[i][0] += delta.x / scale;
      points[i][1] += delta.y / scale;
      moved = true;
    }
    ImGui::PopID();
    // `at` was taken before the move, so the dot shows the new position from the next frame on.
    draw->AddCircleFilled(at, 4.0f, handle);
  }
  // Placing the handles moved the layout cursor about. Going back to the origin and reserving the
  // full area makes the next row start below the editor.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, height));
  ImGui::PopID();
  return moved;
}

bool labelled_value_row(const char* label, float& value, const char* suffix, float lo, float hi) {
  // The label is the id scope around the fixed "##value", so rows with equal labels need an outer
  // id, such as the index effects_rows pushes for each effect.
  ImGui::PushID(label);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  // "%g" shows as many decimals as the value needs; "%%" keeps a literal per cent out of it.
  std::string format = "%g";
  for (const char* c = suffix; *c; ++c) format += *c == '%' ? std::string("%%") : std::string(1, *c);
  ImGui::SetNextItemWidth(110.0f);
  const bool changed = ImGui::DragFloat("##value", &value, 0.25f, lo, hi, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  return changed;
}

void add_effect_menu_body(std::vector<AdvEffect>& effects, bool& changed) { live_effect_kind_list(effects, changed); }

void live_effect_kind_list(std::vector<AdvEffect>& effects, bool& changed) {
  for (std::uint32_t kind = 0; kind < kEffectNames.size(); ++kind) {
    if (!ImGui::Button(vpanel::text_of(kEffectNames[kind]).c_str())) continue;
    effects.push_back(new_live_effect(kind));
    changed = true;
    // A plain button does not close the popup it sits in, as a menu item would, so this is done by
    // hand.
    ImGui::CloseCurrentPopup();
  }
}

AdvEffect new_live_effect(std::uint32_t kind) {
  AdvEffect e;
  // Numbers above 3 become 3, the copies effect. All fields get a starting value whatever the
  // kind: a wave begins with amount 10, 2 cycles and phase 30, while a twist shows only the angle
  // of 30.
  e.kind = std::min<std::uint32_t>(kind, 3);
  e.enabled = true;
  e.amount = 10.0f;
  e.frequency = 2.0f;
  e.angle = 30.0f;
  e.seed = 1;
  e.copies = 3;
  return e;
}

bool apply_live_effect_requests(std::vector<AdvEffect>& effects, std::optional<std::size_t> remove,
                                std::optional<std::pair<std::size_t, std::size_t>> move) {
  // A removal wins over a move asked for in the same frame, whose indices would refer to the list
  // before the removal. Indices out of range change nothing and return false.
  if (remove) {
    if (*remove >= effects.size()) return false;
    effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(*remove));
    return true;
  }
  if (!move || move->first >= effects.size() || move->second >= effects.size() || move->first == move->second)
    return false;
  // The two effects trade places, so with A, B, C a move of {2, 1} gives A, C, B.
  std::swap(effects[move->first], effects[move->second]);
  return true;
}

AdvMesh resample_mesh(const AdvMesh& mesh, std::uint8_t rows, std::uint8_t columns) {
  AdvMesh out;
  out.rows = rows;
  out.columns = columns;
  // A target size below 2 would divide by zero in the loop, and a point count that does not match
  // the source size cannot be read as a grid. In both cases the source comes back with its old
  // size, which resample_envelope checks for.
  if (rows < 2 || columns < 2 || mesh.points.size() != std::size_t{mesh.rows} * mesh.columns) return mesh;
  out.points.reserve(std::size_t{rows} * columns);
  for (std::uint32_t i = 0; i < rows; ++i)
    for (std::uint32_t j = 0; j < columns; ++j) {
      // The column and row become fractions from 0 to 1, so the outer nodes are sampled on the
      // edges of the old grid. Three columns sample at 0, 0.5 and 1.
      const MeshSample p = evaluate_mesh_point(mesh.rows, mesh.columns, mesh.points, float(j) / float(columns - 1),
                                               float(i) / float(rows - 1));
      out.points.push_back(MeshPoint{p.position, p.colour});
    }
  return out;
}

AdvEnvelope resample_envelope(const AdvEnvelope& envelope, std::uint8_t rows, std::uint8_t columns) {
  // The envelope borrows the mesh sampler by posing as a mesh with default colours, which are
  // dropped again below.
  AdvMesh grid{envelope.rows, envelope.columns, {}};
  for (const auto& p : envelope.points) grid.points.push_back(MeshPoint{p, {}});
  const AdvMesh sampled = resample_mesh(grid, rows, columns);
  // A size other than the one asked for means resample_mesh refused, so the envelope is returned
  // untouched.
  if (sampled.rows != rows || sampled.columns != columns) return envelope;
  AdvEnvelope out = envelope;
  out.rows = rows;
  out.columns = columns;
  out.points.clear();
  for (const MeshPoint& p : sampled.points) out.points.push_back(p.position);
  return out;
}

void advanced_objects_panel(const AdvancedObjectsView& view, std::vector<AppAction>& actions) {
  ImGui::PushID("advanced_objects");
  advanced_kind_buttons(view.qualifying_paths, actions);
  ImGui::Separator();
  if (!view.advanced) {
    ImGui::TextWrapped("%s", vpanel::text_of("advanced.none").c_str());
    vpanel::weak_note("advanced.none.hint");
    // The early return needs its own PopID to balance the PushID at the top.
    ImGui::PopID();
    return;
  }
  // Edits go to a copy taken afresh each frame, so a change lasts only if the handler of the
  // action stores it.
  AdvParameters copy = *view.advanced;
  ImGui::TextUnformatted(vpanel::text_of(kKindNames[copy.index()]).c_str());
  vpanel::weak_note("advanced.retained");
  if (needs_point_hint(copy)) vpanel::weak_note("advanced.points_hint");
  const bool changed = std::visit(
      [](auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, AdvBlend>) return blend_rows(p);
        else if constexpr (std::is_same_v<P, AdvMesh>) return mesh_rows(p);
        else if constexpr (std::is_same_v<P, AdvEnvelope>) return envelope_rows(p);
        else if constexpr (std::is_same_v<P, AdvPerspective>) return perspective_rows(p);
        else return effects_rows(p);
      },
      copy);
  // Read before the copy is moved into the action, since the release row below still needs to know
  // the kind.
  const bool mesh = std::holds_alternative<AdvMesh>(copy);
  if (changed) actions.push_back(make_action<T::UpdateAdvancedObject>(RecordPayload::of(std::move(copy))));
  ImGui::Separator();
  advanced_release_expand_row(mesh, actions);
  ImGui::PopID();
}

}  // namespace quoril
