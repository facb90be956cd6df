// The App's side of the raster selection: the live selection of the open document with its
// gesture, Quick Mask and GPU copy; the selection tools' pointer events; the Select and Edit
// menu commands (select, modify, channels, copy, cut, paste, delete inside or outside); the
// pixel clipboard shared by every document and the system clipboard behind it; and the
// marching outline drawn over the canvas.
//
// The selection follows the live document: a document of another tab or size starts with
// nothing selected.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "tools/tool_id.h"

namespace quoril {

struct App;
struct SelectionHost;
struct SelectionMask;
struct MenuInputs;
struct CommandContext;
struct CanvasPointerEvent;
struct UiRect;
class ActionRoutes;

namespace gpu {
class TextureView;
}

struct SelectionHostDeleter {
  void operator()(SelectionHost* host) const;
};
using SelectionHostPtr = std::unique_ptr<SelectionHost, SelectionHostDeleter>;

void register_selection_routes(App& app, ActionRoutes& routes);

// A canvas pointer event of a selection tool; false when `tool` is none of them.
bool selection_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// Ends the running selection gesture and records it (before a tool change or a command).
void commit_selection_gesture(App& app);

// The canvas overlay: the per-frame gesture preview, the GPU copy of the mask and the
// outline around the selection.
void draw_selection_overlay(App& app, const UiRect& canvas);

void fill_selection_menu_inputs(App& app, MenuInputs& in);
void fill_selection_command_context(App& app, CommandContext& context);

// The live selection mask for the undo and redo steps; none without a document.
SelectionMask* live_selection_mask(App& app);
// The Undo command inside a running gesture; true when it did the step.
bool selection_gesture_undo(App& app);

// Between frames: the system clipboard's events and a paste waiting for its answer. True
// when a frame is wanted.
bool poll_selection_host(App& app);
// How often the system clipboard is to be pumped: often while the program holds it (other
// programs read it then) or a read runs, seldom otherwise (to learn when it offers an image).
std::optional<std::chrono::milliseconds> selection_host_poll_interval(const App& app);

// The selection as an R8 texture of the canvas size, for passes that limit to it; none
// without a selection.
std::shared_ptr<gpu::TextureView> selection_mask_view(App& app);

}  // namespace quoril
