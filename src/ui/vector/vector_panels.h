// The bodies of the vector dock tabs, drawn from the frame's summary into the current ImGui
// window; every edit is appended to `actions` and carried out after the frame.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/vector/object_properties_summary.h"

namespace quoril {

class UiContext;

// "Defaults for new shapes", "Editing selection" or "Editing {name}", the one-line
// description and the mixed property names.
void selection_header(const ObjectPropertiesSummary& s);
// Width, then cap, join and alignment, dashes and end markers of the selection's stroke. Without
// an interface context (headless tests) the width is a plain slider posting once per gesture.
void stroke_panel(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions, UiContext* ui = nullptr);
// The Align to list, the six align buttons, the four distribute buttons and the exact gap.
// Group titles here and in the Path and Tools panels are set in the semibold face of `ui`
// (the body face when there is no context).
void align_distribute_section(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions);
// The Properties column's Align section: the eight align and distribute icon buttons and the
// Align to menu.
void align_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// The stroke settings rows the Stroke panel shares: cap, join, miter limit, dashes and the
// start and end markers; each change posts the matching stroke action.
void stroke_settings_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// The width profile choice (Uniform, the five presets, custom shown as such) and, for a
// preset, its taper amount.
void stroke_width_profile_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// The Anchor section: the count, the kind, align and space, break and join, and below them
// the selected anchors' positions, which move them (once a field is let go).
void anchor_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// One block per selected anchor, in order: "Node {n}" (n from 1) and the anchor's X and Y on
// the canvas, each block in a scope of its own. `changed` is set when a field changed.
void path_point_blocks(std::vector<AnchorPosition>& anchors, bool& changed);
// The path points panel, under the Anchor section's rows: the selected anchors' blocks in a
// list of capped height (nothing without anchors), posting PlaceAnchors with the edited
// positions when a field is let go (or changed without being held).
void path_points_panel(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// Symbols: Create, Redefine and Detach Symbol, the selected instance's symbol name, and one
// row per definition with its placed count, Place and Delete.
void symbols_panel(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// The graphic layers' object trees, top of the stack first, with eye and lock buttons; the
// rows' pictures from `thumbnail` (by node id) when given, else the rows' own. Only the rows
// in sight are drawn (and their pictures asked for); `thumbnail_near`, when given, is told
// the ids of the objects of a page of rows above and below them, nearest first.
void objects_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions,
                   const std::function<void*(std::uint64_t)>& thumbnail = {},
                   const std::function<void(std::uint64_t)>& thumbnail_near = {});
// One row of an object tree (eye, lock, a group's disclosure, kind, badges, name, stacking
// steps), indented `indent_base` points plus its depth's share; a group's expanded flag lives
// in the current window's memory. A selected row's name is set in the semibold face of `ui`
// (the body face when there is no context).
void object_tree_row(const ObjectTreeRow& r, float indent_base, UiContext* ui, std::vector<AppAction>& actions);
// Whether the group row of node `id` is expanded in the current window (rows start expanded).
bool object_row_expanded(std::uint64_t id);
// The rows of `tree` under the graphic layer `layer_id` that show in the current window, in
// order (a collapsed group hides its contents); indices into `tree`.
std::vector<std::size_t> layer_object_rows_shown(const std::vector<ObjectTreeRow>& tree, std::uint64_t layer_id);
// Path: offset, simplify and outline the selected paths, and the Pathfinder combinations.
void path_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions);
// Tools: the Vector strip's tools group by group, searchable, Reset Vector Toolbar and the
// advanced authoring commands.
void tools_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions);
// A vector command as a button: the command's title (or the text of `label_key`), enabled
// while the command's requirement holds and otherwise saying why on hover; a click runs the
// command. `first` starts a new row; otherwise the button follows on the row while it fits.
void vector_command_button(const ObjectPropertiesSummary& s, std::string_view id, const char* label_key, bool first,
                           std::vector<AppAction>& actions);
// The bodies of the Properties column's Defaults, Quick Actions (no object selected),
// Character, Paragraph, Transform and Appearance sections; each ends with 4 points of space.
void defaults_section_body(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions);
void document_quick_actions_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
void document_quick_actions_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
void character_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
void paragraph_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
void transform_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// The opacity row is the shared parameter row under `ui` (a plain slider without one).
void appearance_section_body(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions);
// The Transform fields: the reference point picker, X and Y, W and H with the proportion lock,
// then Scale strokes and the Rotate and Shear scrubs.
void object_transform_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// The Shape section's rows for the record's kind; an unknown kind draws nothing.
void shape_section_body(UiContext& ui, const LiveShape& shape, std::vector<AppAction>& actions);
// Properties: the transform fields, the quick actions and the align section of the
// selection, or the defaults for new shapes when nothing is selected. The Shape section needs
// the toolkit context for its parameter sliders and is left out without one.
void properties_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions);

}  // namespace quoril
