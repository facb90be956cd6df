// Create Symbol and Redefine Symbol as commands: each installs the new definition list and the
// changed layers as one undo step, or refuses under its own title and changes nothing.
#pragma once

namespace quoril {

struct App;

// The selected objects of the active layer become an instance of a new symbol.
void create_symbol_from_selection(App& app);
// The first selected symbol instance becomes its symbol's content; the other instances follow.
void redefine_selected_symbol(App& app);

}  // namespace quoril
