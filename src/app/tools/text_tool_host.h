// The App's side of the Text tool: the installed fonts (scanned off the main thread at
// start-up and installed when they arrive), the one text block being edited (new, or a text
// layer reopened by a click on it), its preview over the canvas, the field the text is typed
// and styled in, and the placement of a confirmed block as a layer (one undo step) whose text
// record a save keeps.
//
// While a block is open the keyboard belongs to its field: typed keys never reach tool or
// command shortcuts, also in the frames before the field reports having the focus.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <string>
#include <vector>

#include "app/app_parts.h"
#include "tools/tool_id.h"

namespace quoril {

class FontRegistry;
struct App;
struct AppAction;
struct Layer;
class ActionRoutes;
struct CanvasPointerEvent;
struct UiRect;

// Starts the font scan once; later calls install its result when it has arrived.
void poll_font_loading(App& app);
// The installed fonts as far as the scan has delivered them (empty before it has), after a
// poll; and their family names.
FontRegistry& text_font_registry(App& app);
const std::vector<std::string>& installed_font_families(App& app);
// Families an opened document's text uses that its opening has already reported missing: the
// Text tool does not report the same set again.
void mark_fonts_reported(ToolsPart& app, const std::vector<std::string>& families);
// The scan has arrived with at least one family: until then a text tool's press waits for it.
bool text_fonts_known(const ToolsPart& app);
// A text layer's laid-out box on the canvas (x0, y0, x1, y1): the frame its text is set in,
// turned with it; none for a layer without text or before the fonts are known.
std::optional<std::array<float, 4>> text_layer_laid_out_box(ToolsPart& app, const Layer& layer);
// The topmost shown, unlocked Text tool layer whose laid-out frame (turned with its text)
// holds the canvas point; none before the fonts are known.
std::optional<std::uint64_t> text_layer_under(ToolsPart& app, std::array<float, 2> at);
// Moves a text layer's text by `by` canvas pixels and renders its pixels there again, as one
// undo step (or part of the caller's open group); the layer keeps its text, editable where it
// now stands. False, with nothing changed, for a layer without text, before the fonts are
// known, or when its pixels cannot be rendered or recorded.
bool move_text_layer(ToolsPart& app, std::uint64_t index, std::array<float, 2> by);
// Keeps a text tool's press (or a text command) made before the fonts are known: `land` runs
// once they arrive, while the same tab is live and `tool`, when given, still chosen (frames
// keep coming meanwhile). A later one replaces it.
void keep_until_fonts(ToolsPart& app, std::optional<ToolId> tool, std::function<void(App&)> land);
// Takes the canvas events of the Text tool; false for any other tool.
bool text_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// A press of a painting tool (the brushes, Eraser, Smudge, Blur, Clone, Heal, Fill and the
// raster shapes and Gradient) on an editable text layer raises the rasterize-text prompt
// instead of painting, as paint would be lost when the text re-renders; also when its mask
// is the paint target. A Quick Mask stroke paints the selection and goes on. True when refused.
bool refuse_paint_on_text_layer(SelectionPart& app, ToolId tool, const CanvasPointerEvent& event);
// The same for the commands that fill the active layer (Fill Selection, Enclose and Fill).
bool refuse_fill_on_text_layer(DocumentsPart& app);
// After the active tool changed: leaving the Text tool finishes the open block; choosing it
// with an unlocked text layer active opens that layer's text.
void text_tool_chosen(App& app, ToolId tool);
// Renders the open block again when it changed since its last render: into the preview the
// canvas shows, and for a reopened layer into the layer itself, whose live effects follow.
// The overlay calls it every frame.
void refresh_text_preview(ToolsPart& app);
// Once the fonts are known: a notice naming the live document's text layer families that are
// not installed (each set once a run), shown when no other notice is up.
void note_missing_fonts(App& app);
// The preview of the open block and its text field, over the canvas.
void draw_text_tool_overlay(App& app, const UiRect& canvas);
// The vector Type tool places area text (Create Area Text) rather than point text.
bool type_tool_area_text(ToolsPart& app);
// A text block is open: typed keys are text.
bool text_entry_open(const ToolsPart& app);
// The options bar's style row for the block being typed (the same controls as its field's);
// empty while no block is open.
std::function<void()> text_tool_bar_style_row(ToolsPart& app);
// The Tool Settings panel's editor of the open block (its text, its style grid, Confirm and
// Cancel as actions); empty while no block is open, and the panel shows the tool's tip.
std::function<void()> text_tool_panel_section(ToolsPart& app, std::vector<AppAction>& actions);
// Places the open block (a new layer with its pixels) when it holds visible text, else
// drops it. Nothing without an open block.
void finish_text_edit(ToolsPart& app);
void discard_text_edit(ToolsPart& app);
// Layer > Rasterize Text: the active text layer keeps its pixels and loses its text record,
// as one undo step (undo makes it editable again). A locked layer is left alone.
void rasterize_text_layer(ToolsPart& app);
// Confirm, Cancel, Rasterize Text, the text panel's family, and Edit Text and Convert Text
// to Paths of the text objects, from the command table, the action bar and the panels.
void register_text_routes(App& app, ActionRoutes& routes);
// The style the next block starts from into the preferences record.
void capture_text_tool_settings(ToolsPart& app);

}  // namespace quoril
