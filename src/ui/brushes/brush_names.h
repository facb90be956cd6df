// What the built-in brushes and their folders are called in the interface language. The
// stored names stay English (the library file lays edits over the built-ins by name, and
// documents and brush files carry it), so only what is shown is translated; the user's own
// brushes show their names as typed.
#pragma once

#include <string>
#include <string_view>

namespace quoril {

// The text key of a built-in name: `prefix` and the name in lower case, its runs of other
// characters as one "_" ("Round (soft)" -> "brush.name.round_soft").
std::string brush_text_key(std::string_view prefix, std::string_view english);
// A brush's name as shown: a built-in's in the interface language, a user brush's as stored.
std::string shown_brush_name(std::string_view name, bool builtin);
// A folder's name as shown: the built-in folders in the interface language, others as stored.
std::string shown_brush_folder(std::string_view folder);

}  // namespace quoril
