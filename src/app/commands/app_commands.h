// Carrying out the application core's commands (open, save, tabs, quit), and the action
// dispatcher over the App: every action of the menus, the palette, the panels and the key
// chords runs through it with its guards, and reaches the route its owner registered here
// (or, for the interface's own actions, in ui_host.cpp). An action whose owner has not
// landed reaches no route: the status line says it is not available yet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/app_parts.h"
#include "app/app_command.h"
#include "app/open_document.h"
#include "platform/window_event.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/palette_model.h"

namespace quoril {

struct App;
struct CommandContext;
struct LayerCommandContext;
struct MenuInputs;
struct MenuOutputs;
struct SnapOptions;

void execute_app_command(App& app, const AppCommand& command);
// Runs a frame's commands in order; one that would take the live document out of view while
// its colour layers are being solved waits in app.commands_after_solves, and those after it
// with it (see execute_app_command). The held commands come first in the next frame's call.
// False when the tile store faulted, the rest left unrun.
bool run_app_commands(App& app, std::vector<AppCommand> commands, const std::function<bool()>& faulted);

// The App's dispatcher, made with the App's own routes on first use.
ActionDispatcher& app_dispatcher(App& app);
// Registers a further route (the interface's); the owner is the tag's own.
void add_app_route(App& app, ActionTag tag, ActionRoute route);
// (app_dispatcher(app).routes takes several at once.)
// True when the action has a route that carries it out.
bool app_action_routed(App& app, ActionTag tag);

// What run_layer_command (app.h) runs: the command with the dispatcher's hooks.
void dispatch_layer_command(App& app, const std::function<void(LayerCommandContext&)>& run);

// Runs one action now, through the guards.
void dispatch_app_action(App& app, AppAction action);
// The frame's drain: every action in order (a tile fault drops the rest).
void drain_app_actions(App& app, std::vector<AppAction> actions);

// The key bindings (the defaults with the preferences' overrides) and the availability facts
// of the current state, for the menus and the palette.
const BindingList& dispatcher_bindings(App& app);
const CommandContext& app_command_context(App& app);

// What the menus read of the App (documents, history, views, recents, preferences).
void fill_menu_inputs(App& app, MenuInputs& in);
// The dialogs a menu asked for this frame (New, Modify, a filter, Image Size...).
void handle_menu_requests(SelectionPart& app, const MenuOutputs& requests);

// Greys the palette rows whose command reaches no route yet, with that reason.
void mark_unrouted_palette_rows(App& app, std::vector<PaletteRow>& rows);

// The Keyboard Shortcuts editor: whether it is open and the command waiting for its chord.
bool app_shortcuts_editor_open(App& app);
const std::optional<CommandId>& app_shortcut_capture(App& app);
// The bindings that differ from the defaults, into the preferences (the caller saves them).
void capture_shortcut_settings(AppCore& app);

// The command palette's state (the palette routes open it; the interface draws it).
PaletteState& app_palette_state(App& app);

// The keyboard state the chord path reads, set by the interface each frame.
struct AppKeyboardState {
  bool text_field_focused = false;
  bool command_palette_open = false;
  bool modal_window = false;
};
void set_app_keyboard_state(App& app, const AppKeyboardState& state);
// Whether a text field of the interface had the keyboard at the end of the last frame (the
// text block on the canvas does not count: Enter there is a new line).
bool app_text_field_focused(ToolsPart& app);
// The status line the dispatcher raised since the last call (an action not available yet).
std::optional<StatusLine> take_dispatch_status(AppCore& app);

// A key press of the main window: its chord runs the bound command; true when it did. The
// window conventions without a command of their own (Ctrl+Tab, Ctrl+PageUp/Down between
// tabs; Ctrl+W closes the tab; Ctrl+Q quits) run their actions the same way.
bool dispatch_app_key(App& app, const KeyInput& key, std::uint32_t modifiers);
// Whether a key press is a file command's chord (Ctrl+S, Ctrl+O ...) pressed while a field of
// the interface has the keyboard outside a modal window: the field lets go of it first, keeping
// its text as a click elsewhere would, and the command runs once it has.
bool file_chord_leaves_field(App& app, const KeyInput& key, std::uint32_t modifiers);

// The four vector snap targets from the View menu's packed word: anchors, guides, grid and
// object edges, one byte each from the lowest.
SnapOptions unpack_vector_snap(std::uint32_t packed);

}  // namespace quoril
