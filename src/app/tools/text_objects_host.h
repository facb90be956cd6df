// The App's side of vector text objects: their letter outlines laid out in an installed font
// (point text, text in a box, text along a copied baseline), the guarded relayout every text
// edit goes through, and Convert Text to Paths, which turns the selected text objects into
// plain path objects that keep their letter outlines.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "text/font_embedding.h"
#include "text/font_registry.h"
#include "tools/vector/canvas_readouts.h"
#include "text/text_layout.h"
#include "ui/text/text_object_edit.h"
#include "ui/text/text_object_sections.h"
#include "vector/vector_node.h"

#include "tools/tool_id.h"

namespace quoril {

struct App;
struct CanvasPointerEvent;
struct UiRect;
struct VectorPaintDefaults;
struct ObjectPropertiesSummary;
struct VectorPanelState;

// Text longer than this is not laid out.
inline constexpr std::size_t kMaxVectorTextBytes = 65536;

// The face of the text's family (ASCII case-insensitive; empty: the default family) in its
// style, falling back to another face of the family; none when no face of it loads.
SharedFontFace text_object_face(FontRegistry& registry, const LiveText& text);
// What the last layout of a text being typed leaves for the next: the text and its layout,
// and each line's outlines about the line's own origin. The next layout of the same settings
// shapes again only the lines an edit changed (where the layout can: text in one style run)
// and keeps the curves of every line whose glyphs stayed the same.
struct VectorTextReuse {
  SharedFontFace face;  // the face it was laid out in: another one (new fonts) starts afresh
  LiveText text;
  std::optional<TextBlockLayout> layout;
  std::vector<std::shared_ptr<const std::vector<SubPath>>> lines;  // shared with the next layout
};
// The letter outlines of a text object, one closed sub-path per glyph contour, in the
// object's own coordinates (the first line's top at y 0). Sets `overflow` when some text was
// not placed: no face, a line below an Area box or wider than it, a glyph past the baseline's
// end, or text that cannot be laid out at all. With `reuse`, what it holds is used where it
// still fits and it is left holding this layout.
std::vector<SubPath> layout_vector_text(FontRegistry& registry, LiveText& text, VectorTextReuse* reuse = nullptr);
// The same layout as glyphs where it puts them, each with its face and characters, in the
// object's own coordinates: what a PDF page writes as real text over the same outlines.
std::vector<PlacedGlyph> layout_vector_text_glyphs(FontRegistry& registry, const LiveText& text);
// The relayout of an edited text: its outlines, or why they cannot be made (the object then
// keeps the outlines it has).
std::expected<std::vector<SubPath>, std::string> check_font_available(FontRegistry& registry, LiveText& text,
                                                                      VectorTextReuse* reuse = nullptr);

// A text object's numbers brought into range: size 4..1024 (else 48), tracking -50..200
// (else 0), line spacing 0.25..4 (else 1), an Area box 1..1,000,000 on each side (else 320 x
// 160), a baseline's start and offset within +-1,000,000 (else 0).
void sanitize_vector_text(LiveText& text);
// Applies one edit, then sanitises.
void apply_text_edit(LiveText& text, const TextObjectEdit& edit);

// A size is typed as the em size, and a text stores its layout size, ascender to descender,
// which is what its face is set at: the ratio (ascender - descender) / units per em of the
// text's face (its family, or the default one, in its style with the family's fallbacks).
// None when no face loads or its metrics give no positive ratio; a size then passes as typed.
std::optional<float> text_size_ratio(FontRegistry& registry, const LiveText& text);
// The edit as it applies to `text`: a typed size becomes the text's layout size.
TextObjectEdit text_edit_for(FontRegistry& registry, const LiveText& text, const TextObjectEdit& edit);
// One edit applied as the panel means it: a typed size measured for the text's face, and a
// change of family or style keeping the size as typed (the stored size follows the new face).
void apply_text_edit_as_typed(FontRegistry& registry, LiveText& text, const TextObjectEdit& edit);

// Edit Text: the whole list applied to every visible, unlocked text object of the selection
// (inside selected groups too), each laid out again, as one undo step. When one of them
// cannot be laid out (its font is missing, its text too long) the notice "Cannot edit text"
// says why and nothing changes.
// The last family chosen this way becomes the Type tool's family for new text.
// Edits arriving from one held panel control (each keystroke of the text field, each frame
// of a size drag) continue the step the first of them recorded, until the control is let go
// (`end_text_panel_run`) or something else changes the document.
void edit_text_objects(App& app, const TextObjectEdits& edits);
void end_text_panel_run(ToolsPart& app);

// The selection's text as the typography rows show it: the frame's first selected text (its
// size as typed, the em size), whether any selected text was not all placed, and the names of
// the properties the others differ in; none without a text object.
std::optional<TextObjectSummary> typography_summary(const VectorPanelState& frame);
// The Typography panel: the selected text's type settings, or the commands that make text.
void typography_panel_body(App& app, const VectorPanelState& frame, std::vector<AppAction>& actions);
// The object properties column's Character and Paragraph bodies over the frame's selected
// text; nothing without a text object.
void add_text_sections(App& app, const VectorPanelState& frame, ObjectPropertiesSummary& summary);
// The Type tool row's style controls (bold, italic, colour) over the selected text objects;
// empty while none is selected.
std::function<void(std::vector<AppAction>&)> type_row_text_style(const ToolsPart& app, const VectorPanelState& frame);

// Where the caret can stand in a laid-out point or area text, in the object's own
// coordinates: per line its left edge (alignment included), width, top and height, its bytes,
// and the left of each character by its byte. Laid out once per text; the edit session keeps
// it while the text is unchanged, so the caret and the selection cost no layout per frame.
struct TextCaretLine {
  float left = 0.0f, width = 0.0f, top = 0.0f, height = 0.0f;
  std::size_t start = 0, length = 0;  // bytes of the text
  std::vector<std::pair<std::size_t, float>> stops;  // (byte in the line, x), by byte
};
struct TextCaretMap {
  std::vector<TextCaretLine> lines;
  std::size_t text_bytes = 0;
};
// None for text on a path, text too long, or without a usable font.
std::optional<TextCaretMap> text_caret_map(FontRegistry& registry, const LiveText& text);

// The caret before a byte: the left of the character at `byte` (the line's end past its last
// one) and the top and height of its line.
struct TextCaret {
  float x = 0.0f, y = 0.0f, height = 0.0f;
};
TextCaret caret_in_map(const TextCaretMap& map, std::size_t byte);
// The character boundary nearest a point (the line under it, the glyph edge closest across).
std::size_t byte_in_map(const TextCaretMap& map, VectorPoint at);
// The bands over the characters between two bytes (either order), one per line: from the
// earlier end to its line's right edge, inner lines edge to edge, the last line from its left
// edge to the later end.
struct TextBand {
  float x0 = 0.0f, x1 = 0.0f, top = 0.0f, height = 0.0f;
};
std::vector<TextBand> selection_bands(const TextCaretMap& map, std::size_t a, std::size_t b);

std::optional<TextCaret> text_caret_geometry(FontRegistry& registry, const LiveText& text, std::size_t byte);
std::optional<std::size_t> text_byte_at(FontRegistry& registry, const LiveText& text, VectorPoint at);

// The family a new text takes: the Type tool's family when one installed family matches it
// (ASCII case ignored; the text keeps the setting's own spelling), else the default family;
// empty without either.
std::string new_text_family(const FontRegistry& registry, const std::string& type_tool_family);
// A new text's look: a fill in the vector tools' fill colour, or black when that is no plain
// colour, is fully transparent or is opaque white (white letters on a white page vanish),
// over a hidden copy of their stroke, ready to be shown.
Appearance new_text_appearance(const VectorPaintDefaults& defaults);
// The family of the list's last family edit, unless empty, becomes the Type tool's family.
void remember_text_family(AppCore& app, const TextObjectEdits& edits);

// The vector Type tool's canvas events: a press commits an open text edit first; on a text
// object it opens an edit of that object; elsewhere it places the new text object "Text" in
// the default family, its baseline through the press, in the active graphic layer (a new one
// when the active layer holds no vector objects) and opens an edit of it with the whole text
// selected. Dragged more than 3 screen pixels before the release, the new text becomes area
// text in the box the drag spans. False for other tools.
bool type_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);

// ---- the text edit session
//
// While a text object is edited on the canvas, typing, caret moves and selections change
// the object in its layer directly, without undo entries; the layer shows every keystroke.
// Committing makes the whole edit (with the placing of a new text) one undo step; cancelling
// puts the layer, the active layer and the object selection back as they were. The keys go
// to a hidden text field, so tool and command shortcuts never fire while editing.
struct TextEditSession;
// Opens an edit of a text object (any open edit committed first), the caret after its text.
void begin_text_edit(App& app, std::uint64_t object_id);
// Opens an edit of an unlocked text object on an unlocked layer with the caret at a byte of
// its text (moved back onto the start of its character, kept within the text); nothing while
// another edit is open or for any other id.
void begin_text_edit_at(App& app, std::uint64_t object_id, std::size_t caret);
// Places "Text" with its baseline through a canvas point (after Create Area Text: in a 320 x
// 160 box whose top-left corner is the point) and opens an edit of it, all of its text
// selected so that typing replaces it.
void place_new_text(App& app, VectorPoint at);
bool text_edit_session_open(const ToolsPart& app);
// Text on Selected Path: the selected text object (one at most) gets a copy of the selected
// path's contour as its baseline, as one undo step; without one, a new "Path Text" follows
// the path and opens for typing with the Type tool. Every refusal is a notice.
void place_text_on_path(App& app);
// Ends the session and records it; false when there was none. An edit that changed nothing
// records nothing.
bool commit_text_edit(ToolsPart& app);
// Ends the session and restores the layer; nothing without a session.
void cancel_text_edit(ToolsPart& app);
// Typography while a text is edited goes to the edited text, without an undo entry until the
// commit: with characters selected, Bold, Italic and Size style just those characters (a
// style run over them); every other edit, and every edit without a selection, applies to the
// whole text. A missing font refuses with "Cannot edit text". False without a session, and
// for new content from the panel, which ends the edit first and is a step of its own.
bool edit_session_typography(App& app, const TextObjectEdits& edits);
// New content for the session's object: refused over 65,536 bytes ("Text is too long") and
// when its font is missing ("Cannot edit text").
void replace_session_text(App& app, std::string text);
// The selected range as byte offsets into the text: the other end, then the caret.
void set_text_selection(App& app, std::size_t anchor, std::size_t caret);
// The session's object id and its range (start, end in bytes, start <= end); none without.
struct TextEditRange {
  std::uint64_t object = 0;
  std::size_t start = 0, end = 0;
};
std::optional<TextEditRange> text_edit_range(const ToolsPart& app);
// The edited text as the panels show it: a copy of its text, the caret's place on the canvas
// (the top of its line; the text's origin while its font is missing or it runs along a path)
// and whether characters are selected. None without an open edit of a text object.
struct TextEditPoint {
  std::string text;
  VectorPoint canvas{};
  bool range_selected = false;
};
std::optional<TextEditPoint> text_edit_point(const ToolsPart& app);
// The read-out beside the pointer while a new text's box is dragged out with the Type tool.
std::string text_box_size_label(VectorPoint press, VectorPoint pointer);
// What the Type tool shows over the canvas, in window points: none without an open edit.
// While a new text's box is dragged past 3 screen pixels, its size beside the pointer alone;
// otherwise the selection's box, and for edited point or area text whose font loads, the
// caret as a two-point line and the selected range's span (the same whichever end the
// caret is at) as the rectangle.
std::optional<CanvasHud> build_text_tool_hud(App& app, const VectorTransform& to_window);
// Every frame: the hidden field the keys are typed into and the selected characters' bands
// over the canvas.
void draw_text_edit_session(App& app, const UiRect& canvas);

// Every visible, unlocked text object of the selection (those inside a selected group at any
// depth too) loses its text and keeps its outlines as its sub-paths, as one undo step; the
// selection stays. A selected linked clone refuses the whole conversion with a notice.
void convert_text_to_paths(ToolsPart& app);

}  // namespace quoril
