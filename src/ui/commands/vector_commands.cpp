/*
 * Holds the fixed table of vector commands and the functions that read it. A command is found by
 * its id; its row then yields a title from the locale tables and an AppAction to dispatch, and it
 * carries a requirement code. Given such a code and a summary of the selection,
 * vector_requirement_reason answers with the reason the command is unavailable, or with nothing
 * when it can run. The only state kept is an index of the ids, built on first use. Building an
 * action does not test the requirement, so that check is a separate step for the caller.
 */
#include "ui/commands/vector_commands.h"

#include <array>
#include <unordered_map>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

using RowPayload = VectorCommandRow::RowPayload;

// clang-format off
constexpr VectorCommandRow kRows[] = {
    {"vector.advanced_panel", "Object Advanced", "blend mesh envelope perspective live effects", 1, ActionTag::ShowPanel, RowPayload::U8x2, {18}},
    {"vector.artboards_panel", "Object", "asset batch document selection artboard export set", 1, ActionTag::ShowPanel, RowPayload::U8x2, {17}},
    {"vector.blend", "Object Advanced", "interpolate colors paths steps", 5, ActionTag::MakeAdvancedObject, RowPayload::U8, {0}},
    {"vector.mesh", "Object Advanced", "gradient grid mesh node color", 4, ActionTag::MakeAdvancedObject, RowPayload::U8, {1}},
    {"vector.envelope", "Object Advanced", "warp deform grid", 4, ActionTag::MakeAdvancedObject, RowPayload::U8, {2}},
    {"vector.perspective", "Object Advanced", "warp perspective four corner", 4, ActionTag::MakeAdvancedObject, RowPayload::U8, {3}},
    {"vector.live_effects", "Object Advanced", "wave twist roughen repeat copies", 4, ActionTag::MakeAdvancedObject, RowPayload::U8, {4}},
    {"vector.release_advanced", "Object Advanced", "restore source blend mesh envelope effect", 6, ActionTag::ReleaseOrExpandAdvanced, RowPayload::U8, {0}},
    {"vector.expand_advanced", "Object Advanced", "bake blend envelope effects paths", 6, ActionTag::ReleaseOrExpandAdvanced, RowPayload::U8, {1}},
    {"vector.enter_isolation", "Object", "enter group contents focus", 8, ActionTag::VectorEnterIsolation, RowPayload::None, {0}},
    {"vector.hide_objects", "Object Visibility", "visibility hidden selection", 2, ActionTag::VectorLockAndHide, RowPayload::U8x3, {0, 1, 0}},
    {"vector.show_objects", "Object Visibility", "unhide visible isolation document", 1, ActionTag::VectorLockAndHide, RowPayload::U8x3, {0, 0, 1}},
    {"vector.lock_objects", "Object Visibility", "protect selection", 2, ActionTag::VectorLockAndHide, RowPayload::U8x3, {1, 1, 0}},
    {"vector.unlock_objects", "Object Visibility", "unlock isolation document", 1, ActionTag::VectorLockAndHide, RowPayload::U8x3, {1, 0, 1}},
    {"vector.arrange_forward", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {0}},
    {"vector.arrange_front", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {2}},
    {"vector.arrange_backward", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {1}},
    {"vector.arrange_back", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {3}},
    {"vector.transform_panel", "Object Transform", "panel properties controls", 2, ActionTag::ShowPanel, RowPayload::U8x2, {9}},
    {"vector.align_panel", "Object", "panel properties controls", 2, ActionTag::ShowPanel, RowPayload::U8x2, {12}},
    {"vector.objects_panel", "Object", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {21}},
    {"vector.typography_panel", "Type", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {13}},
    {"vector.appearance_panel", "Object Styles", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {11}},
    {"vector.stroke_panel", "Object Styles", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {10}},
    {"vector.anchor_corner", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {0}},
    {"vector.anchor_smooth", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {1}},
    {"vector.anchor_symmetric", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {2}},
    {"vector.anchor_auto", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {3}},
    {"vector.convert_path", "Path", "expand live shape text outlines unlink", 2, ActionTag::VectorPathOperation, RowPayload::U32F32, {4}},
    {"vector.close_path", "Path", "connect start end endpoints contour", 2, ActionTag::VectorPathOperation, RowPayload::U32F32, {5}},
    {"vector.break_anchors", "Path Nodes", "split node cut open", 15, ActionTag::VectorBreakAnchors, RowPayload::None, {0}},
    {"vector.join_anchors", "Path Nodes", "connect node anchors", 16, ActionTag::VectorJoinAnchors, RowPayload::None, {0}},
    {"vector.offset_options", "Path", "grow shrink inset outset path distance", 2, ActionTag::ShowPanel, RowPayload::U8x2, {15}},
    {"vector.simplify_options", "Path", "reduce anchors points tolerance fidelity", 2, ActionTag::ShowPanel, RowPayload::U8x2, {15}},
    {"vector.tool_type", "Tools", "point text lettering typography", 1, ActionTag::SelectTool, RowPayload::U8, {39}},
    {"vector.tool_style_picker", "Tools", "eyedropper sample fill stroke color appearance", 1, ActionTag::SelectTool, RowPayload::U8, {40}},
    {"vector.tool_lasso", "Tools", "freehand select objects", 1, ActionTag::SelectTool, RowPayload::U8, {41}},
    {"vector.swap_paint_target", "Object Styles", "x toggle fill stroke focus color panel target", 1, ActionTag::VectorSwapPaintTarget, RowPayload::None, {0}},
    {"vector.swap_paint", "Object Styles", "exchange colors fill stroke shift x", 1, ActionTag::VectorSwapPaint, RowPayload::None, {0}},
    {"vector.default_paint", "Object Styles", "reset white black d", 1, ActionTag::VectorDefaultPaint, RowPayload::None, {0}},
    {"vector.none_paint", "Object Styles", "none clear fill stroke slash", 1, ActionTag::VectorNonePaint, RowPayload::None, {0}},
    {"vector.new_document", "File", "create illustration artboard", 0, ActionTag::NewVectorDocument, RowPayload::None, {0}},
    {"vector.same_fill", "Select Same", "select matching paint color gradient", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {0}},
    {"vector.same_stroke", "Select Same", "select matching color gradient", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {1}},
    {"vector.same_width", "Select Same", "select matching weight", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {2}},
    {"vector.same_appearance", "Select Same", "select matching style", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {3}},
    {"vector.select_paths", "Select Type", "select ordinary paths", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {4}},
    {"vector.select_shapes", "Select Type", "select editable shapes", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {5}},
    {"vector.select_text", "Select Type", "select typography words", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {6}},
    {"vector.select_groups", "Select Type", "select containers", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {7}},
    {"vector.select_clones", "Select Type", "select instances sources", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {8}},
    {"vector.select_compounds", "Select Type", "select holes contours", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {9}},
    {"vector.join", "Path", "connect endpoints nodes", 2, ActionTag::VectorJoin, RowPayload::None, {0}},
    {"vector.select_all", "Select", "objects document", 1, ActionTag::SelectAll, RowPayload::None, {0}},
    {"vector.select_layer", "Select", "objects scope", 1, ActionTag::VectorSelectLayer, RowPayload::None, {0}},
    {"vector.deselect", "Select", "clear objects", 2, ActionTag::Deselect, RowPayload::None, {0}},
    {"vector.reselect", "Select", "restore selection", 19, ActionTag::Reselect, RowPayload::None, {0}},
    {"vector.invert", "Select", "objects inverse", 1, ActionTag::InvertSelection, RowPayload::None, {0}},
    {"vector.cut", "Edit", "clipboard objects", 2, ActionTag::Cut, RowPayload::None, {0}},
    {"vector.copy", "Edit", "clipboard objects", 2, ActionTag::Copy, RowPayload::None, {0}},
    {"vector.paste", "Edit", "clipboard objects", 18, ActionTag::Paste, RowPayload::None, {0}},
    {"vector.paste_in_front", "Edit", "clipboard objects above source stacking", 18, ActionTag::VectorPasteInFront, RowPayload::None, {0}},
    {"vector.paste_in_back", "Edit", "clipboard objects behind below source stacking", 18, ActionTag::VectorPasteInBack, RowPayload::None, {0}},
    {"vector.paste_in_place", "Edit", "clipboard original position", 18, ActionTag::VectorPasteInPlace, RowPayload::None, {0}},
    {"vector.paste_new_layer", "Edit", "clipboard objects layer", 18, ActionTag::PasteNewLayer, RowPayload::None, {0}},
    {"vector.duplicate", "Edit", "copy objects", 2, ActionTag::VectorDuplicate, RowPayload::None, {0}},
    {"vector.delete", "Edit", "remove objects", 2, ActionTag::VectorDelete, RowPayload::None, {0}},
    {"vector.graphic_layer", "Object", "layer editable shapes", 1, ActionTag::VectorGraphicLayer, RowPayload::None, {0}},
    {"vector.group", "Object", "organize hierarchy", 3, ActionTag::VectorGroup, RowPayload::None, {0}},
    {"vector.ungroup", "Object", "organize hierarchy", 7, ActionTag::VectorUngroup, RowPayload::None, {0}},
    {"vector.clip", "Object Masks", "clip crop top object", 3, ActionTag::VectorClip, RowPayload::None, {0}},
    {"vector.release_clip", "Object Masks", "clip mask", 9, ActionTag::VectorReleaseClip, RowPayload::None, {0}},
    {"vector.mask", "Object Masks", "alpha light dark", 3, ActionTag::VectorMask, RowPayload::None, {0}},
    {"vector.flip_h", "Object Transform", "mirror transform", 2, ActionTag::VectorFlip, RowPayload::U8, {1}},
    {"vector.flip_v", "Object Transform", "mirror transform", 2, ActionTag::VectorFlip, RowPayload::U8, {0}},
    {"vector.clone", "Object Symbols", "duplicate reference", 2, ActionTag::VectorClone, RowPayload::None, {0}},
    {"vector.unlink_clone", "Object Symbols", "independent paths", 10, ActionTag::VectorUnlinkClone, RowPayload::None, {0}},
    {"vector.original", "Object Symbols", "source reference", 10, ActionTag::SelectCloneOriginal, RowPayload::None, {0}},
    {"vector.symbol", "Object Symbols", "reuse instances", 2, ActionTag::VectorSymbol, RowPayload::None, {0}},
    {"vector.redefine_symbol", "Object Symbols", "update instances", 11, ActionTag::VectorRedefineSymbol, RowPayload::None, {0}},
    {"vector.unlink_symbol", "Object Symbols", "independent group", 11, ActionTag::VectorUnlinkSymbol, RowPayload::None, {0}},
    {"vector.exit_isolation", "Object", "leave group", 17, ActionTag::VectorExitIsolation, RowPayload::None, {0}},
    {"vector.compound", "Path Compound", "holes combine", 3, ActionTag::VectorCompound, RowPayload::None, {0}},
    {"vector.release_compound", "Path Compound", "split contours", 12, ActionTag::VectorReleaseCompound, RowPayload::None, {0}},
    {"vector.outline_stroke", "Path", "expand stroke fill", 13, ActionTag::VectorOutlineStroke, RowPayload::None, {0}},
    {"vector.outline_view", "View", "wireframe display preview paths", 1, ActionTag::VectorOutlineView, RowPayload::None, {0}},
    {"vector.rulers", "View", "ruler edge measure px", 1, ActionTag::ToggleRulers, RowPayload::None, {0}},
    {"vector.show_guides", "Guides", "guide lines ruler hide", 1, ActionTag::ToggleGuides, RowPayload::None, {0}},
    {"vector.guide_horizontal", "Guides", "guide line ruler across middle", 1, ActionTag::AddGuide, RowPayload::U8, {0}},
    {"vector.guide_vertical", "Guides", "guide line ruler down middle", 1, ActionTag::AddGuide, RowPayload::U8, {1}},
    {"vector.clear_guides", "Guides", "guide lines ruler remove delete", 1, ActionTag::ClearGuides, RowPayload::None, {0}},
    {"vector.save_style", "Object Styles", "reusable preset fill stroke", 1, ActionTag::VectorSaveStyle, RowPayload::None, {0}},
    {"vector.apply_style", "Object Styles", "reusable preset fill stroke", 2, ActionTag::VectorApplyStyle, RowPayload::None, {0}},
    {"vector.type", "Type", "lettering typography", 1, ActionTag::VectorType, RowPayload::None, {0}},
    {"vector.text_outlines", "Type", "outline expand letters", 14, ActionTag::VectorTextOutlines, RowPayload::None, {0}},
    {"vector.area_text", "Type", "frame paragraph rectangle wrapping", 1, ActionTag::VectorAreaText, RowPayload::U8, {1}},
    {"vector.path_text", "Type", "lettering baseline curve attach reapply", 2, ActionTag::VectorPathText, RowPayload::None, {0}},
    {"vector.tool_selection", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {38}},
    {"vector.tool_nodes", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {37}},
    {"vector.tool_pen", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {36}},
    {"vector.tool_pencil", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {53}},
    {"vector.tool_width", "Tools", "tool stroke pressure profile variable", 1, ActionTag::SelectTool, RowPayload::U8, {42}},
    {"vector.tool_brush", "Tools", "tool freehand pressure retained stroke", 1, ActionTag::SelectTool, RowPayload::U8, {43}},
    {"vector.tool_rectangle", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {44}},
    {"vector.tool_ellipse", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {45}},
    {"vector.tool_line", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {46}},
    {"vector.tool_polygon", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {47}},
    {"vector.tool_star", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {48}},
    {"vector.tool_spiral", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {49}},
    {"vector.tool_gradient", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {52}},
    {"vector.tool_scissors", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {50}},
    {"vector.tool_join", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {51}},
    {"vector.tool_knife", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {54}},
    {"vector.tool_eraser", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {57}},
    {"vector.tool_shape_builder", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {56}},
    {"vector.tool_pathfinder", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {55}},
    {"vector.tool_pan", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {64}},
    {"vector.tool_zoom", "Tools", "tool view magnify zoom in out fit", 1, ActionTag::SelectTool, RowPayload::U8, {65}},
    {"vector.tool_curvature", "Tools", "tool draw vector smooth spline curve points", 1, ActionTag::SelectTool, RowPayload::U8, {58}},
    {"vector.tool_artboard", "Tools", "tool artboard page frame export area", 1, ActionTag::SelectTool, RowPayload::U8, {59}},
    {"vector.tool_rotate", "Tools", "tool transform turn reference point", 1, ActionTag::SelectTool, RowPayload::U8, {60}},
    {"vector.tool_scale", "Tools", "tool transform resize reference point", 1, ActionTag::SelectTool, RowPayload::U8, {61}},
    {"vector.tool_reflect", "Tools", "tool transform mirror flip axis reference point", 1, ActionTag::SelectTool, RowPayload::U8, {62}},
    {"vector.unite", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {0}},
    {"vector.minus_front", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {1}},
    {"vector.intersect", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {3}},
    {"vector.exclude", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {4}},
    {"vector.minus_back", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {2}},
    {"vector.divide", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {5}},
    {"vector.outline", "Path Combine", "pathfinder boolean shapes", 2, ActionTag::VectorCombinePaths, RowPayload::U8, {6}},
    {"vector.trim", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {7}},
    {"vector.merge", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {8}},
    {"vector.crop", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {9}},
};
// clang-format on

static_assert(std::size(kRows) == 133);

}  // namespace

// Rows come in table order. The span views a constant array, so it and pointers to its rows stay
// valid for the life of the program. In a row, the number before the ActionTag is the requirement
// code that vector_requirement_reason explains, and the last two values choose the payload shape
// and its bytes: vector.flip_h has code 2, tag VectorFlip, shape U8 and byte 1. A new row also
// needs the asserted count of 133 raised and a title under its id in the locale tables.
std::span<const VectorCommandRow> vector_command_rows() { return kRows; }

// The row id is the key of its title in the locale tables.
std::string_view vector_command_title(const VectorCommandRow& row) { return tr(row.id); }

// Returns the row inside the table and not a copy, or nullptr for an id that is not there, so the
// result must be tested before use.
const VectorCommandRow* find_vector_command(std::string_view id) {
  // Looked up for every row of the panels and menus each frame: by hash, the first row of an
  // id as a search down the table finds it.
  static const std::unordered_map<std::string_view, const VectorCommandRow*> by_id = [] {
    // The keys view the ids of the table and the values point into it. Both are constant data, so
    // no string is copied and no entry can dangle.
    std::unordered_map<std::string_view, const VectorCommandRow*> out;
    // try_emplace leaves an existing entry alone, so the earlier row wins for a repeated id;
    // assigning through operator[] would keep the last one instead.
    for (const VectorCommandRow& row : kRows) out.try_emplace(row.id, &row);
    return out;
  }();
  // find adds nothing for an unknown id, so the index keeps its size once built, and several
  // threads may read it at the same time.
  const auto found = by_id.find(id);
  return found != by_id.end() ? found->second : nullptr;
}

// Builds the action from the row alone; neither the selection nor the requirement code is looked
// at. The shape named in the row fixes the payload type that travels in the action, so it has to
// match the type that the handler of the tag reads. Changing a row's shape means checking that
// handler too.
AppAction vector_row_action(const VectorCommandRow& row) {
  const std::uint8_t* b = row.bytes;
  switch (row.payload) {
    // These rows still carry {0} as their bytes; it is ignored and the action holds
    // std::monostate.
    case RowPayload::None:
      return AppAction{row.tag, std::monostate{}};
    // The byte keeps its std::uint8_t type: vector.arrange_front gives VectorArrange with 2, and
    // vector.tool_pen gives SelectTool with 36.
    case RowPayload::U8:
      return AppAction{row.tag, b[0]};
    // vector.stroke_panel, with byte 10, becomes {10, 1}. The 1 is fixed here and not read from
    // the row, so a second byte written in the table would have no effect. vector.offset_options
    // and vector.simplify_options share byte 15 and so give the same action.
    case RowPayload::U8x2:
      // ShowPanel: the panel kind and "show".
      return AppAction{row.tag, payload::U8x2{b[0], 1}};
    // The rows of this shape are hide {0, 1, 0}, show {0, 0, 1}, lock {1, 1, 0} and unlock {1, 0,
    // 1}. The first byte separates the visibility pair from the lock pair. The second is set in
    // the two rows that need a selected object (code 2), the third in the two that need just an
    // open document (code 1).
    case RowPayload::U8x3:
      return AppAction{row.tag, payload::U8x3{b[0], b[1], b[2]}};
    // The byte widens to the 32-bit number and the float is fixed at 0: vector.convert_path gives
    // {4, 0.0} and vector.close_path gives {5, 0.0}.
    case RowPayload::U32F32:
      return AppAction{row.tag, payload::U32F32{b[0], 0.0f}};
  }
  // Reached when payload holds none of the enumerators; the action then keeps its tag and has an
  // empty payload.
  return AppAction{row.tag, std::monostate{}};
}

// The tests run from general to specific and the first that fails supplies the reason, so a single
// reason comes back even when several things are missing. nullopt means that nothing stands in the
// way. The text is a view of what tr returns for the key, so the caller does not own it.
std::optional<std::string_view> vector_requirement_reason(std::uint8_t requirement,
                                                          const VectorSelectionSummary& s) {
  // Code 0 stands apart because it ignores document_open: vector.new_document, the one row that
  // uses it, must be available with no document. What blocks it is an open book, which the other
  // codes do not look at.
  if (requirement == 0) {
    if (s.book_open) return tr("vector.reason.book_open");
    return std::nullopt;
  }
  // A code the table does not know asks for nothing, not even a document.
  if (requirement > 19) return std::nullopt;
  // Comes before the selection tests so that, with nothing open, the reason given is the missing
  // document and not, say, that an object must be selected.
  if (!s.document_open) return tr("vector.reason.no_document");
  // Each case tests a count or a flag of the summary, and one that passes breaks out to the final
  // nullopt. vector.group has code 3: with one object selected 1 < 2 holds and the two_or_more
  // reason is returned, while with two objects the result is nullopt.
  switch (requirement) {
    // One object or more passes, so vector.duplicate and vector.delete work on a single object as
    // well as on several.
    case 2: if (s.selected_objects < 1) return tr("vector.reason.one_object"); break;
    // The Path Combine rows use this code except vector.outline, which has code 2 and so is
    // available from one object up.
    case 3: if (s.selected_objects < 2) return tr("vector.reason.two_or_more"); break;
    // The comparison is exact, so an empty selection and a selection of two are both refused.
    // vector.mesh and vector.envelope are among its users.
    case 4: if (s.selected_objects != 1) return tr("vector.reason.exactly_one"); break;
    // Used by vector.blend; a third object is refused just as a single one is.
    case 5: if (s.selected_objects != 2) return tr("vector.reason.exactly_two"); break;
    // Serves vector.release_advanced and vector.expand_advanced. The flag decides and not the
    // count, so this test sets no limit on how many objects are selected.
    case 6:
      if (!s.has_advanced_object) {
        return tr("vector.reason.advanced");
      }
      break;
    // vector.ungroup needs the flag alone; the number of selected objects is not tested, unlike in
    // code 8.
    case 7: if (!s.has_group) return tr("vector.reason.group"); break;
    // Both halves are needed for vector.enter_isolation, which enters one group: has_group with a
    // count of 2 is refused, and so is a count of 1 without has_group. The two failures share one
    // reason.
    case 8: if (!s.has_group || s.selected_objects != 1) return tr("vector.reason.one_group"); break;
    // has_clip_group is a flag of its own, so has_group alone does not make vector.release_clip
    // available.
    case 9: if (!s.has_clip_group) return tr("vector.reason.clip_group"); break;
    // Shared by vector.unlink_clone and vector.original, which both act on a linked clone.
    case 10: if (!s.has_linked_clone) return tr("vector.reason.clone"); break;
    // Tested apart from clones: has_linked_clone does not satisfy vector.redefine_symbol or
    // vector.unlink_symbol.
    case 11: if (!s.has_symbol_instance) return tr("vector.reason.symbol"); break;
    // Used by vector.release_compound. Its counterpart vector.compound has code 3 and counts
    // objects instead.
    case 12: if (!s.has_compound_path) return tr("vector.reason.compound"); break;
    // Selected objects are not enough for vector.outline_stroke; without a visible stroke in the
    // summary it is refused.
    case 13: if (!s.has_visible_stroke) return tr("vector.reason.stroked"); break;
    // vector.text_outlines depends on this flag, whereas vector.convert_path has code 2 and
    // accepts one selected object or more without asking for text.
    case 14: if (!s.has_editable_text) return tr("vector.reason.text"); break;
    // Counts anchors and not objects, so a selection of whole objects with selected_anchors at 0
    // is refused. The four anchor type rows and vector.break_anchors use it.
    case 15: if (s.selected_anchors < 1) return tr("vector.reason.anchors"); break;
    // vector.join_anchors works on a pair, so one anchor or three are refused alike. vector.join
    // is a different command with code 2, which counts objects.
    case 16:
      if (s.selected_anchors != 2) return tr("vector.reason.two_endpoints");
      break;
    // Depends on the isolation state and not on the selection, so vector.exit_isolation is
    // available with nothing selected.
    case 17: if (!s.isolation_active) return tr("vector.reason.isolation"); break;
    // Shared by the paste rows, from vector.paste to vector.paste_new_layer. The selection is not
    // tested, so they are available while it is empty.
    case 18: if (!s.clipboard_ready) return tr("vector.reason.clipboard"); break;
    // vector.reselect asks for an earlier selection and not a current one, since it is useful just
    // when nothing is selected.
    case 19:
      if (!s.has_previous_selection) return tr("vector.reason.no_previous");
      break;
    // Of the codes that get this far, 1 is the one without a case: an open document was its whole
    // demand, and that was tested above.
    default: break;
  }
  return std::nullopt;
}

}  // namespace quoril
