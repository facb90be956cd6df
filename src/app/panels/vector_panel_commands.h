// The selection edits behind the vector panels' rows, over the object tree's own edits: the
// stroke settings of the selected objects, the typed transform fields and picking objects
// from the Objects list. Each edit is one undo step; a selected linked clone refuses the
// appearance edits as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "app/app_parts.h"
#include "ui/vector/object_properties_summary.h"
#include "vector/object_selection.h"
#include "vector/tree_walk.h"
#include "vector/vector_node.h"

namespace quoril {

struct App;
struct Layer;
struct UndoHistory;

using SelectionStrokeEdit = std::function<void(VectorNodeList&, std::span<const std::uint64_t>)>;

// Runs `edit` on every selected group (by id) of the reachable graphic layers; one undo step.
// True when a group changed.
bool edit_selected_groups(ToolsPart& app, const std::function<EditResult(VectorNodeList&, std::uint64_t)>& edit);

// Composes the world-space map `world` (a, b, c, d, e, f) after each selected node, at any
// depth, in its parent's space; a `stroke_scale` other than 1 multiplies their strokes
// (Scale strokes). True when a node changed.
bool transform_nodes_in_world(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              const std::array<float, 6>& world, const VectorTransform& parent,
                              float stroke_scale = 1.0f);
// The typed X, Y, W or H of the Transform section, about the panels' reference point.
void set_object_transform_field(App& app, std::uint32_t field, float value);

// The clipping or mask group's unlocked members (clip path included) become the selection, on
// that group's layer; nothing for another id, a group that does not clip, or a locked one.
void select_clip_group_contents(DocumentsPart& app, std::uint64_t group_id);

// An Objects list row clicked: that node alone becomes the selection, or, with `add`, joins
// it or leaves it.
void select_object_row(DocumentsPart& app, std::uint64_t id, bool add);

// The Anchor section's Align X and Y (modes 1 and 4) and Space X and Y (6 and 7) on the
// selected anchors; one undo step. False when nothing moved.
bool align_selected_anchors(ToolsPart& app, std::uint8_t mode);
// The path points' X and Y fields: each listed anchor goes to its canvas position, one undo
// step; anchors no longer selected, or of objects that cannot be edited, stay. False when
// nothing moved.
bool place_selected_anchors(ToolsPart& app, const std::vector<AnchorPosition>& placed);

// The document's page colour, none for no page; with `merge` the change joins the page-colour
// step still open (a drag in the picker), else it is a step of its own. False when unchanged.
bool set_document_page_color(DocumentsPart& app, std::optional<std::array<std::uint8_t, 3>> rgb, bool merge);

// The corners the Corners section edits in one layer's tree: the sharp corners among the
// selected corner widgets of selected objects (`corners`, Direct Selection's) or, with none,
// among the selected anchors or, with no anchor selected either, every sharp corner of the
// selected plain paths and live shapes (a group stands for its visible, unlocked ones).
std::vector<SelectedAnchorEntry> corner_targets(const VectorNodeList& nodes, const ObjectSelection& selection,
                                                std::span<const SelectedAnchorEntry> corners);
// Every node of a tree by its id (the first in depth-first order, as find_node_by_id finds
// it), made in one walk for lookups of many ids.
using VectorNodeIndex = std::unordered_map<std::uint64_t, const VectorNode*>;
VectorNodeIndex index_nodes_by_id(const VectorNodeList& nodes);
// The same corners looked up in such an index of the tree.
std::vector<SelectedAnchorEntry> corner_targets(const VectorNodeIndex& nodes, const ObjectSelection& selection,
                                                std::span<const SelectedAnchorEntry> corners);

// The Corners section's edits of those corners; one undo step. A radius is clamped to
// 0..100,000, a non-finite one counts as 0. False when nothing changed.
bool set_selected_corner_radius(PanelsPart& app, float radius);
bool set_selected_corner_style(PanelsPart& app, CornerStyle style);

// The Shape section's record of one object: its live kind and numbers; none for a plain
// path or a text.
std::optional<LiveShape> live_shape_record(const VectorObject& object);
// Gives `object` the live shape asked for and draws its outline again from it, in place: a
// rectangle keeps its top-left corner, a line its start and direction, the other kinds their
// centre. Only the object's own kind is accepted, and an ellipse and an arc turn into each
// other. Numbers are clamped to what the fields offer; a non-finite one refuses the whole
// request. False when refused or nothing changed.
bool apply_live_shape(VectorObject& object, const LiveShape& shape);

// The Paper layer: the bottom layer when it is a raster layer named exactly "Paper".
bool is_paper_layer(const Layer& layer);

// "Make the page a document color": a one-colour Paper layer becomes the page colour (none
// when it is empty or hidden) and goes away, as one undo step. Refused, with a status line,
// for a locked, animated or many-coloured Paper layer. True when folded.
bool fold_paper_layer(DocumentsPart& app);

// The Shape section's edit of the selected objects; one undo step. False when nothing changed.
bool set_live_shape_of_selection(ToolsPart& app, const LiveShape& shape);

}  // namespace quoril
