// The dock layout record: one dock state as JSON text (version 17 of the layout records),
// keys in a fixed order, 32-bit floats written in their shortest form and non-finite values
// as null.
//
// Reading is strict on structure: invalid JSON, a missing or repeated key, a value of the
// wrong type, an unknown panel name, a broken tree or a size over the limits make the whole
// record unreadable. Only the layout caches (rectangles, viewports, window rectangles,
// expanded heights, scroll offsets) may hold null: they then read as "not laid out yet".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "settings/app_settings.h"  // kDockLayoutVersion
#include "ui/dock/dock_state.h"

namespace quoril {

std::string write_dock_layout(const DockState& dock);
// The reason names the first problem met (for tests and diagnostics; callers ignore it).
std::expected<DockState, std::string> read_dock_layout(std::string_view text);

}  // namespace quoril
