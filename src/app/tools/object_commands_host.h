// The object commands over the open document's graphic layers: the objects they reach (the
// selected objects and groups that are visible and unlocked, in unlocked, visible graphic
// layers), the write-back of changed layer trees as one undo step, the selection the menus
// and the command palette read, and the commands that select, delete and restack objects.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vector/object_commands.h"
#include "vector/object_selection.h"
#include "vector/scene_passes.h"

namespace quoril {

struct App;
struct CommandContext;
class ActionRoutes;

// The open document's object selection (empty without a document). It lives beside the
// undo history, so every object step keeps the selection it was made with.
ObjectSelection object_selection(const App& app);
void set_object_selection(App& app, ObjectSelection selection);
// Attaches the selection to the graphic layer holding its first id, which becomes the active
// and only selected layer; an empty selection loses its layer.
void refresh_object_selection(App& app);

// The ids of the selected nodes an object command acts on, in layer and stacking order.
std::vector<std::uint64_t> scoped_object_ids(const App& app);

// Writes the layers' new trees back as one undo step (each undo entry keeps the selection of
// the moment) and draws them again. False, with a notice, when a layer is gone or has no
// tree any more; false for an empty list.
bool commit_edited_objects(App& app, std::vector<SceneChange> edits);

// All in Active Layer (`active_only`) or every graphic layer: the visible, unlocked top-level
// objects and groups become the selection.
void select_layer_objects(App& app, bool active_only);
void deselect_objects(App& app);
// Invert Selection: the visible, unlocked top-level objects of every graphic layer that were
// not selected.
void invert_object_selection(App& app);
// Delete: one undo step; a clipping group that would lose its mask or last content refuses
// with a notice and nothing is deleted. The selection is emptied.
bool delete_selected_objects(App& app);
// Arrange: restacks the selection within each layer and group, one undo step for all layers.
void arrange_selected_objects(App& app, ArrangeDirection direction);

// A vector command row run by its id (the palette, the vector menus, key bindings): in the
// Vector mode only; a row whose requirement fails says why on the status line. Select All,
// Deselect and Invert Selection act on the objects there.
void run_vector_command(App& app, std::string_view id);

// Group: the selected nodes of the active layer gather into a new group "Group {id}" (in the
// list they share, else at the top level), which becomes the selection; one undo step.
void group_selected_objects(App& app);
// Ungroup: the selected visible, unlocked groups give their children to their parents, and
// the children become the selection; one undo step.
void ungroup_selected_objects(App& app);

// The selection facts the menus and the palette decide availability from.
void fill_object_command_context(const App& app, CommandContext& context);
void register_object_command_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
