// The object commands over the open document's graphic layers: the objects they reach (the
// selected objects and groups that are visible and unlocked, in unlocked, visible graphic
// layers), the write-back of changed layer trees as one undo step, the selection the menus
// and the command palette read, and the commands that select, delete and restack objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "vector/commands/anchor_commands.h"
#include "vector/commands/object_align.h"
#include "vector/commands/path_operations.h"
#include "vector/object_clipboard.h"
#include "vector/object_commands.h"
#include "vector/object_selection.h"
#include "vector/scene_passes.h"

namespace quoril {

struct App;
struct CommandContext;
struct DocumentLayers;
struct UndoHistory;
struct DocumentLayers;
struct MenuInputs;
struct UndoHistory;
class ActionRoutes;

// A refusal reason of the vector tools or the join commands in the interface's language.
std::string object_reason_text(std::string_view reason);
// A document is open with an undo history: object edits can be recorded.
bool object_history_ready(const DocumentsPart& app);
// Settles whatever edit is still open first; false without a document, or when a tile store
// fault (told by its own notice) keeps the objects as they are.
bool settle_object_edits(DocumentsPart& app);
// The selected nodes the commands reach, in layer and stacking order (a group whole).
std::vector<const VectorNode*> scoped_object_nodes(const SelectionPart& app);
// The layers an object edit may change: unlocked, effectively visible, holding artwork.
bool object_layer_reachable(const DocumentLayers& doc, std::size_t index);

// The open document's object selection (empty without a document). It lives beside the
// undo history, so every object step keeps the selection it was made with.
ObjectSelection object_selection(const DocumentsPart& app);
void set_object_selection(DocumentsPart& app, ObjectSelection selection);
// Attaches the selection to the graphic layer holding its first id, which becomes the active
// and only selected layer; an empty selection loses its layer.
void refresh_object_selection(DocumentsPart& app);

// The objects (and, for the anchor tools, anchors) become the selection; the layer holding
// the first of them turns active and the selection's layer (`layer_id` until then); empty
// ids deselect.
void select_objects_on_layer(DocumentsPart& app, std::optional<std::uint64_t> layer_id, std::vector<std::uint64_t> ids,
                             std::vector<SelectedAnchorEntry> anchors = {});

// The ids of the selected nodes an object command acts on, in layer and stacking order.
std::vector<std::uint64_t> scoped_object_ids(const SelectionPart& app);

// The canvas cells an edit of a layer's artwork redrew are composited again in the next
// frames, and only those.
void mark_canvas_cells_dirty(DocumentsPart& app, std::span<const std::uint64_t> cells);

// Writes the layers' new trees back as one undo step (each undo entry keeps the selection of
// the moment) and draws them again. The advanced objects an edit reached generate their
// output again first, unless `outputs_built` (the advanced-object commands built it). False,
// with a notice, when a layer is gone or has no tree any more, an output cannot be built or
// the document's advanced limits would be passed; false for an empty list. With `left_to_draw`
// a single edit's layer is not drawn: the cells whose pixels may differ go there instead, for
// the caller to draw and composite.
bool commit_edited_objects(ToolsPart& app, std::vector<SceneChange> edits, bool outputs_built = false,
                           std::vector<std::uint64_t>* left_to_draw = nullptr);

// All in Active Layer (`active_only`) or every graphic layer: the visible, unlocked top-level
// objects and groups become the selection.
void select_layer_objects(DocumentsPart& app, bool active_only);
void deselect_objects(DocumentsPart& app);
// A new vector document is given something to draw on: when none of its layers is a graphic
// layer, an empty one named "Layer 1" is added (no undo step: it is part of the new
// document). False when it already had one.
bool ensure_first_graphic_layer(DocumentsPart& app);
// Opens the undo group of a step that adds artwork: into the active layer, or into a new
// graphic layer (recorded in the same group). The layer's index; the caller ends the group.
std::size_t begin_artwork_step(DocumentLayers& layers, UndoHistory& history, bool into_new_layer);
// Names the object or group `id` exactly as typed (an empty name too) in the first graphic
// layer holding it, as one undo step; nothing when no layer holds it or that layer is locked.
void rename_object(ToolsPart& app, std::uint64_t id, const std::string& name);
// Invert Selection: the visible, unlocked top-level objects of every graphic layer that were
// not selected.
void invert_object_selection(DocumentsPart& app);
// Delete: one undo step; a clipping group that would lose its mask or last content refuses
// with a notice and nothing is deleted. The selection is emptied.
bool delete_selected_objects(ToolsPart& app);
// Arrange: restacks the selection within each layer and group, one undo step for all layers.
void arrange_selected_objects(ToolsPart& app, ArrangeDirection direction);
// The object list's "Bring forward" / "Send backward" of one row: one step among its siblings.
void step_object_row(ToolsPart& app, std::uint64_t id, bool forward);

// A vector command row run by its id (the palette, the vector menus, key bindings): in the
// Vector mode only; a row whose requirement fails says why on the status line. Select All,
// Deselect and Invert Selection act on the objects there.
void run_vector_command(ToolsPart& app, std::string_view id);

// Group: the selected nodes of the active layer gather into a new group "Group {id}" (in the
// list they share, else at the top level), which becomes the selection; one undo step.
void group_selected_objects(ToolsPart& app);
// Ungroup: the selected visible, unlocked groups give their children to their parents, and
// the children become the selection; one undo step.
void ungroup_selected_objects(ToolsPart& app);

// ---- the object clipboard

// The copied artwork, where it came from and the marker text the system clipboard was given:
// while the system clipboard still holds that text nothing else was copied since.
struct ObjectClipboard {
  std::optional<VectorArtwork> content;
  // The document the copy was made in: its tab (or Book page) and its history, which lives as
  // long as the document does.
  struct Source {
    std::uint64_t tab = 0;
    std::uint64_t page = 0;
    const void* history = nullptr;
    bool operator==(const Source&) const = default;
  };
  std::optional<Source> source;
  std::vector<std::uint64_t> copied_ids;
  std::optional<std::string> marker;
};

bool clipboard_has_objects(ToolsPart& app);
// Copy and Cut of the reachable selected objects; a refused copy leaves the clipboard as it
// was, a refused deletion leaves the objects copied and in place.
void copy_or_cut_objects(ToolsPart& app, bool cut);
// Pastes `artwork` with fresh ids: offset by (16, 16) unless in place, into the active graphic
// layer (a new one when asked or when the active layer is not graphic), on top or in front of
// or behind the copied nodes; one undo step; the pasted nodes become the selection.
// Appends the artwork's shared gradients and symbol definitions to the document's lists, each
// list's previous form pushed as its undo entry (inside the caller's undo group).
void append_artwork_resources(DocumentLayers& layers, UndoHistory& history, VectorArtwork& artwork);
void paste_artwork(ToolsPart& app, const VectorArtwork& artwork, bool in_place, bool new_layer, PastePosition position);
void paste_objects(ToolsPart& app, bool in_place, bool new_layer, PastePosition position);
// Duplicate: the selection pasted once more, 16 units right and down, clipboard untouched.
void duplicate_selected_objects(App& app);
// The Copy, Cut, Paste and Paste in New Graphic Layer commands in the Vector mode: true when
// they went to the objects.
bool object_clipboard_command(ToolsPart& app, ActionTag tag);

// ---- masks, compound paths, Pathfinder, align, visibility

// Make Clipping Mask (outline clip) / Make Luminance Mask; the new group becomes the selection.
void make_clip_mask(ToolsPart& app, ClipMode mode);
void release_clip_masks(App& app);
// 0..9 the Pathfinder operations, kMakeCompoundPath; the results become the selection.
void combine_selected_paths(ToolsPart& app, std::uint8_t operation);
// Release Compound Path: each selected multi-contour path becomes one path per contour.
void release_compound_paths(App& app);
void align_selected_objects(ToolsPart& app, const AlignRequest& request);
// Hide/show (`locked` false) or lock/unlock the selected nodes, or every node in scope.
void set_objects_flag(ToolsPart& app, bool locked, bool value, bool whole_scope);
// The groups entered in isolation, outermost first; empty when none is.
const std::vector<std::uint64_t>& isolation_path(const DocumentsPart& app);
// Edit Group in Isolation: the one selected group's children become the scope of the object
// commands (its layer turns active, the selection empties). Exit Isolation leaves one level.
void enter_isolation(App& app);
void exit_isolation(App& app);
// Select Same (0..3, against the selection's shared appearance) and Select Type (4..9).
void select_matching_objects(SelectionPart& app, std::uint8_t mode);
// The clip mode of every selected group, clipping or not.
void set_selected_clip_mode(ToolsPart& app, ClipMode mode);
// Detach Symbol: the selected symbol instances become ordinary groups.
void detach_selected_symbols(App& app);
// The object list's eye and lock buttons: one node's flag, wherever it lies.
void toggle_object_flag(ToolsPart& app, std::uint64_t id, bool locked);
// Create Linked Clone, Unlink Clone, Convert to Path, Close Paths, Offset Path, Simplify and
// Outline Stroke over the selected objects; one undo step, the results selected.
void run_path_operation(ToolsPart& app, PathObjectOp op, float value);
// Move to Layer: the selected nodes go on top of a graphic layer's root (`group` 0) or of one
// of its groups, keeping their places on the canvas and their ids; one undo step.
void move_objects_to_layer(ToolsPart& app, std::uint64_t layer_id, std::uint64_t group);
// The object context menu's Move to Layer destinations: the graphic layers and their groups.
void fill_object_menu_inputs(ToolsPart& app, MenuInputs& in);
// Join Selected Paths: the selected open paths become the first one; one undo step.
void join_selected_paths(ToolsPart& app);
// Join Selected Endpoints: the two end anchors Direct Selection selected; one undo step.
void join_selected_endpoints(ToolsPart& app);
// Break at Selected Anchors, or Corner / Smooth / Symmetric / Auto Anchors: the anchors
// Direct Selection selected, one undo step; a break that changed a path empties the anchor
// selection, whose indices no longer hold.
void edit_selected_anchors(ToolsPart& app, AnchorCommand command, AnchorKind kind = AnchorKind::Corner);
// Select Clone Original: the source of the first selected linked clone (in selection order)
// becomes the selection, and its layer the active one; without a clone nothing changes.
void select_clone_original(App& app);
// Reflect Horizontally / Vertically about the selection's centre.
void flip_selected_objects(ToolsPart& app, bool horizontal);

// The selection facts the menus and the palette decide availability from.
void fill_object_command_context(const ToolsPart& app, CommandContext& context);
void register_object_command_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
