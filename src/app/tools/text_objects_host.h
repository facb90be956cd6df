// The App's side of vector text objects: their letter outlines laid out in an installed font
// (point text, text in a box, text along a copied baseline), the guarded relayout every text
// edit goes through, and Convert Text to Paths, which turns the selected text objects into
// plain path objects that keep their letter outlines.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "text/font_registry.h"
#include "ui/text/text_object_edit.h"
#include "ui/text/text_object_sections.h"
#include "vector/vector_node.h"

#include "tools/tool_id.h"

namespace quoril {

struct App;
struct CanvasPointerEvent;

// Text longer than this is not laid out.
inline constexpr std::size_t kMaxVectorTextBytes = 65536;

// The face of the text's family (ASCII case-insensitive; empty: the default family) in its
// style, falling back to another face of the family; none when no face of it loads.
SharedFontFace text_object_face(FontRegistry& registry, const LiveText& text);
// The letter outlines of a text object, one closed sub-path per glyph contour, in the
// object's own coordinates (the first line's top at y 0). Sets `overflow` when some text was
// not placed: no face, a line below an Area box or wider than it, a glyph past the baseline's
// end, or text that cannot be laid out at all.
std::vector<SubPath> layout_vector_text(FontRegistry& registry, LiveText& text);
// The relayout of an edited text: its outlines, or why they cannot be made (the object then
// keeps the outlines it has).
std::expected<std::vector<SubPath>, std::string> check_font_available(FontRegistry& registry, LiveText& text);

// A text object's numbers brought into range: size 4..1024 (else 48), tracking -50..200
// (else 0), line spacing 0.25..4 (else 1), an Area box 1..1,000,000 on each side (else 320 x
// 160), a baseline's start and offset within +-1,000,000 (else 0).
void sanitize_vector_text(LiveText& text);
// Applies one edit, then sanitises.
void apply_text_edit(LiveText& text, const TextObjectEdit& edit);

// Edit Text: the whole list applied to every visible, unlocked text object of the selection
// (inside selected groups too), each laid out again, as one undo step. When one of them
// cannot be laid out (its font is missing, its text too long) the notice "Cannot edit text"
// says why and nothing changes.
void edit_text_objects(App& app, const TextObjectEdits& edits);

// The selection's text as the typography panel shows it: the first selected text object's
// values and the names of the properties the others differ in; none without a text object.
std::optional<TextObjectSummary> selected_text_summary(const App& app);
// The Typography panel: the selected text's type settings, or the commands that make text.
void typography_panel_body(App& app, std::vector<AppAction>& actions);

// The vector Type tool's canvas events: a press on a text object selects it for the
// Typography panel; elsewhere it places the new text object "Text" in the default family,
// its baseline through the press, in the active graphic layer (a new one when the active
// layer holds no vector objects), as one undo step, and selects it. False for other tools.
bool type_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);

// Every visible, unlocked text object of the selection (those inside a selected group at any
// depth too) loses its text and keeps its outlines as its sub-paths, as one undo step; the
// selection stays. A selected linked clone refuses the whole conversion with a notice.
void convert_text_to_paths(App& app);

}  // namespace quoril
