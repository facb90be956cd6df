// Create Symbol and Redefine Symbol as commands: each installs the new definition list and the
// changed layers as one undo step, or refuses under its own title and changes nothing.
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <optional>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quoril {

struct App;
struct SymbolDefinition;

// The selected objects of the active layer become an instance of a new symbol.
void create_symbol_from_selection(App& app);
// The first selected symbol instance becomes its symbol's content; the other instances follow.
void redefine_selected_symbol(App& app);
// Inside an instance's isolation (the selection is then its children), the innermost isolated
// group that is a symbol instance: the one Redefine Symbol takes.
std::optional<std::uint64_t> isolated_symbol_instance(const DocumentsPart& app);

// The symbols panel's rows: a new instance in the middle of the canvas (in a new graphic layer
// when the active one holds no artwork), a new name, and removal of an unused symbol whose
// instances stay as plain groups.
void place_symbol_instance(DocumentsPart& app, std::uint64_t symbol_id);
void rename_symbol_definition(ToolsPart& app, std::uint64_t symbol_id, const std::string& name);
void delete_symbol_definition(ToolsPart& app, std::uint64_t symbol_id);

// A layer's pixels hold its pattern fills as they were drawn: every object whose first
// pattern paint names the symbol has its area (grown by 16 units) drawn again in its layer,
// whichever layer it is in.
void rerender_pattern_paint_users(DocumentsPart& app, std::uint64_t symbol_id);
// The same for each symbol whose definition is not the one `before` held (changed, added or
// gone), after the document's definition list was replaced or stepped back.
void rerender_changed_pattern_symbols(DocumentsPart& app, std::span<const std::shared_ptr<const SymbolDefinition>> before);

}  // namespace quoril
