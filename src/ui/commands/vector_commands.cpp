#include "ui/commands/vector_commands.h"

#include <array>

namespace quoril {

namespace {

using RowPayload = VectorCommandRow::RowPayload;

// clang-format off
constexpr VectorCommandRow kRows[] = {
    {"vector.advanced_panel", "Advanced Authoring…", "Object Advanced", "blend mesh envelope perspective live effects", 1, ActionTag::ShowPanel, RowPayload::U8x2, {18}},
    {"vector.artboards_panel", "Artboards and Export Sets…", "Object", "asset batch document selection artboard export set", 1, ActionTag::ShowPanel, RowPayload::U8x2, {17}},
    {"vector.blend", "Make Blend", "Object Advanced", "interpolate colors paths steps", 5, ActionTag::VectorMakeAdvanced, RowPayload::U8, {0}},
    {"vector.mesh", "Make Mesh Gradient", "Object Advanced", "gradient grid mesh node color", 4, ActionTag::VectorMakeAdvanced, RowPayload::U8, {1}},
    {"vector.envelope", "Make Envelope", "Object Advanced", "warp deform grid", 4, ActionTag::VectorMakeAdvanced, RowPayload::U8, {2}},
    {"vector.perspective", "Make Perspective Deformation", "Object Advanced", "warp perspective four corner", 4, ActionTag::VectorMakeAdvanced, RowPayload::U8, {3}},
    {"vector.live_effects", "Add Wave Effect", "Object Advanced", "wave twist roughen repeat copies", 4, ActionTag::VectorMakeAdvanced, RowPayload::U8, {4}},
    {"vector.release_advanced", "Release Advanced Source", "Object Advanced", "restore source blend mesh envelope effect", 6, ActionTag::VectorFinishAdvanced, RowPayload::U8, {0}},
    {"vector.expand_advanced", "Expand Advanced Geometry", "Object Advanced", "bake blend envelope effects paths", 6, ActionTag::VectorFinishAdvanced, RowPayload::U8, {1}},
    {"vector.enter_isolation", "Edit Group in Isolation", "Object", "enter group contents focus", 8, ActionTag::VectorEnterIsolation, RowPayload::None, {0}},
    {"vector.hide_objects", "Hide Selected Objects", "Object Visibility", "visibility hidden selection", 2, ActionTag::VectorLockAndHide, RowPayload::U8x3, {0, 1, 0}},
    {"vector.show_objects", "Show All Objects in Scope", "Object Visibility", "unhide visible isolation document", 1, ActionTag::VectorLockAndHide, RowPayload::U8x3, {0, 0, 1}},
    {"vector.lock_objects", "Lock Selected Objects", "Object Visibility", "protect selection", 2, ActionTag::VectorLockAndHide, RowPayload::U8x3, {1, 1, 0}},
    {"vector.unlock_objects", "Unlock All Objects in Scope", "Object Visibility", "unlock isolation document", 1, ActionTag::VectorLockAndHide, RowPayload::U8x3, {1, 0, 1}},
    {"vector.arrange_forward", "Bring Forward", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {0}},
    {"vector.arrange_front", "Bring to Front", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {2}},
    {"vector.arrange_backward", "Send Backward", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {1}},
    {"vector.arrange_back", "Send to Back", "Object Arrange", "stack order z order selected objects parent", 2, ActionTag::VectorArrange, RowPayload::U8, {3}},
    {"vector.transform_panel", "Transform…", "Object Transform", "panel properties controls", 2, ActionTag::ShowPanel, RowPayload::U8x2, {9}},
    {"vector.align_panel", "Align and Distribute…", "Object", "panel properties controls", 2, ActionTag::ShowPanel, RowPayload::U8x2, {12}},
    {"vector.objects_panel", "Objects and Layers…", "Object", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {21}},
    {"vector.typography_panel", "Typography…", "Type", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {13}},
    {"vector.appearance_panel", "Appearance…", "Object Styles", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {11}},
    {"vector.stroke_panel", "Stroke…", "Object Styles", "panel properties controls", 1, ActionTag::ShowPanel, RowPayload::U8x2, {10}},
    {"vector.anchor_corner", "Corner Anchors", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {0}},
    {"vector.anchor_smooth", "Smooth Anchors", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {1}},
    {"vector.anchor_symmetric", "Symmetric Anchors", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {2}},
    {"vector.anchor_auto", "Auto Anchors", "Path Nodes", "node handles tangent constraints", 15, ActionTag::VectorAnchorType, RowPayload::U8, {3}},
    {"vector.convert_path", "Convert to Path", "Path", "expand live shape text outlines unlink", 2, ActionTag::VectorPathOperation, RowPayload::U32F32, {4}},
    {"vector.close_path", "Close Paths", "Path", "connect start end endpoints contour", 2, ActionTag::VectorPathOperation, RowPayload::U32F32, {5}},
    {"vector.break_anchors", "Break at Selected Anchors", "Path Nodes", "split node cut open", 15, ActionTag::VectorBreakAnchors, RowPayload::None, {0}},
    {"vector.join_anchors", "Join Selected Endpoints", "Path Nodes", "connect node anchors", 16, ActionTag::VectorJoinAnchors, RowPayload::None, {0}},
    {"vector.offset_options", "Offset and Live Offset…", "Path", "grow shrink inset outset path distance", 2, ActionTag::ShowPanel, RowPayload::U8x2, {15}},
    {"vector.simplify_options", "Simplify…", "Path", "reduce anchors points tolerance fidelity", 2, ActionTag::ShowPanel, RowPayload::U8x2, {15}},
    {"vector.tool_type", "Type", "Tools", "point text lettering typography", 1, ActionTag::SelectTool, RowPayload::U8, {39}},
    {"vector.tool_style_picker", "Style Picker", "Tools", "eyedropper sample fill stroke color appearance", 1, ActionTag::SelectTool, RowPayload::U8, {40}},
    {"vector.tool_lasso", "Object Lasso", "Tools", "freehand select objects", 1, ActionTag::SelectTool, RowPayload::U8, {41}},
    {"vector.swap_paint_target", "Target Stroke or Fill", "Object Styles", "x toggle fill stroke focus color panel target", 1, ActionTag::VectorSwapPaintTarget, RowPayload::None, {0}},
    {"vector.swap_paint", "Swap Fill and Stroke", "Object Styles", "exchange colors fill stroke shift x", 1, ActionTag::VectorSwapPaint, RowPayload::None, {0}},
    {"vector.default_paint", "Default Fill and Stroke", "Object Styles", "reset white black d", 1, ActionTag::VectorDefaultPaint, RowPayload::None, {0}},
    {"vector.none_paint", "Remove Targeted Paint", "Object Styles", "none clear fill stroke slash", 1, ActionTag::VectorNonePaint, RowPayload::None, {0}},
    {"vector.new_document", "New Vector Document", "File", "create illustration artboard", 0, ActionTag::NewVectorDocument, RowPayload::None, {0}},
    {"vector.same_fill", "Same Fill", "Select Same", "select matching paint color gradient", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {0}},
    {"vector.same_stroke", "Same Stroke Paint", "Select Same", "select matching color gradient", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {1}},
    {"vector.same_width", "Same Stroke Width", "Select Same", "select matching weight", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {2}},
    {"vector.same_appearance", "Same Appearance", "Select Same", "select matching style", 2, ActionTag::VectorSelectMatching, RowPayload::U8, {3}},
    {"vector.select_paths", "Paths", "Select Type", "select ordinary paths", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {4}},
    {"vector.select_shapes", "Live Shapes", "Select Type", "select editable shapes", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {5}},
    {"vector.select_text", "Text", "Select Type", "select typography words", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {6}},
    {"vector.select_groups", "Groups", "Select Type", "select containers", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {7}},
    {"vector.select_clones", "Linked Clones", "Select Type", "select instances sources", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {8}},
    {"vector.select_compounds", "Compound Paths", "Select Type", "select holes contours", 1, ActionTag::VectorSelectMatching, RowPayload::U8, {9}},
    {"vector.join", "Join Selected Paths", "Path", "connect endpoints nodes", 2, ActionTag::VectorJoin, RowPayload::None, {0}},
    {"vector.select_all", "Select All", "Select", "objects document", 1, ActionTag::SelectAll, RowPayload::None, {0}},
    {"vector.select_layer", "All in Active Layer", "Select", "objects scope", 1, ActionTag::VectorSelectLayer, RowPayload::None, {0}},
    {"vector.deselect", "Deselect", "Select", "clear objects", 2, ActionTag::Deselect, RowPayload::None, {0}},
    {"vector.reselect", "Reselect", "Select", "restore selection", 19, ActionTag::Reselect, RowPayload::None, {0}},
    {"vector.invert", "Invert Selection", "Select", "objects inverse", 1, ActionTag::InvertSelection, RowPayload::None, {0}},
    {"vector.cut", "Cut", "Edit", "clipboard objects", 2, ActionTag::Cut, RowPayload::None, {0}},
    {"vector.copy", "Copy", "Edit", "clipboard objects", 2, ActionTag::Copy, RowPayload::None, {0}},
    {"vector.paste", "Paste", "Edit", "clipboard objects", 18, ActionTag::Paste, RowPayload::None, {0}},
    {"vector.paste_in_front", "Paste in Front", "Edit", "clipboard objects above source stacking", 18, ActionTag::VectorPasteInFront, RowPayload::None, {0}},
    {"vector.paste_in_back", "Paste in Back", "Edit", "clipboard objects behind below source stacking", 18, ActionTag::VectorPasteInBack, RowPayload::None, {0}},
    {"vector.paste_in_place", "Paste in Place", "Edit", "clipboard original position", 18, ActionTag::VectorPasteInPlace, RowPayload::None, {0}},
    {"vector.paste_new_layer", "Paste in New Graphic Layer", "Edit", "clipboard objects layer", 18, ActionTag::PasteNewLayer, RowPayload::None, {0}},
    {"vector.duplicate", "Duplicate", "Edit", "copy objects", 2, ActionTag::VectorDuplicate, RowPayload::None, {0}},
    {"vector.delete", "Delete", "Edit", "remove objects", 2, ActionTag::VectorDelete, RowPayload::None, {0}},
    {"vector.graphic_layer", "New Graphic Layer", "Object", "layer editable shapes", 1, ActionTag::VectorGraphicLayer, RowPayload::None, {0}},
    {"vector.group", "Group", "Object", "organize hierarchy", 3, ActionTag::VectorGroup, RowPayload::None, {0}},
    {"vector.ungroup", "Ungroup", "Object", "organize hierarchy", 7, ActionTag::VectorUngroup, RowPayload::None, {0}},
    {"vector.clip", "Make Clipping Mask", "Object Masks", "clip crop top object", 3, ActionTag::VectorClip, RowPayload::None, {0}},
    {"vector.release_clip", "Release Clipping Mask", "Object Masks", "clip mask", 9, ActionTag::VectorReleaseClip, RowPayload::None, {0}},
    {"vector.mask", "Make Luminance Mask", "Object Masks", "alpha light dark", 3, ActionTag::VectorMask, RowPayload::None, {0}},
    {"vector.flip_h", "Reflect Horizontally", "Object Transform", "mirror transform", 2, ActionTag::VectorFlip, RowPayload::U8, {1}},
    {"vector.flip_v", "Reflect Vertically", "Object Transform", "mirror transform", 2, ActionTag::VectorFlip, RowPayload::U8, {0}},
    {"vector.clone", "Create Linked Clone", "Object Symbols", "duplicate reference", 2, ActionTag::VectorClone, RowPayload::None, {0}},
    {"vector.unlink_clone", "Unlink Clone", "Object Symbols", "independent paths", 10, ActionTag::VectorUnlinkClone, RowPayload::None, {0}},
    {"vector.original", "Select Clone Original", "Object Symbols", "source reference", 10, ActionTag::SelectCloneOriginal, RowPayload::None, {0}},
    {"vector.symbol", "Create Symbol", "Object Symbols", "reuse instances", 2, ActionTag::VectorSymbol, RowPayload::None, {0}},
    {"vector.redefine_symbol", "Redefine Symbol", "Object Symbols", "update instances", 11, ActionTag::VectorRedefineSymbol, RowPayload::None, {0}},
    {"vector.unlink_symbol", "Detach Symbol", "Object Symbols", "independent group", 11, ActionTag::VectorUnlinkSymbol, RowPayload::None, {0}},
    {"vector.exit_isolation", "Exit Isolation", "Object", "leave group", 17, ActionTag::VectorExitIsolation, RowPayload::None, {0}},
    {"vector.compound", "Make Compound Path", "Path Compound", "holes combine", 3, ActionTag::VectorCompound, RowPayload::None, {0}},
    {"vector.release_compound", "Release Compound Path", "Path Compound", "split contours", 12, ActionTag::VectorReleaseCompound, RowPayload::None, {0}},
    {"vector.outline_stroke", "Outline Stroke", "Path", "expand stroke fill", 13, ActionTag::VectorOutlineStroke, RowPayload::None, {0}},
    {"vector.outline_view", "Toggle Graphic Outlines", "View", "wireframe display preview paths", 1, ActionTag::VectorOutlineView, RowPayload::None, {0}},
    {"vector.rulers", "Toggle Rulers", "View", "ruler edge measure px", 1, ActionTag::ToggleRulers, RowPayload::None, {0}},
    {"vector.show_guides", "Show / Hide Guides", "Guides", "guide lines ruler hide", 1, ActionTag::ToggleGuides, RowPayload::None, {0}},
    {"vector.guide_horizontal", "New Horizontal Guide", "Guides", "guide line ruler across middle", 1, ActionTag::AddGuide, RowPayload::U8, {0}},
    {"vector.guide_vertical", "New Vertical Guide", "Guides", "guide line ruler down middle", 1, ActionTag::AddGuide, RowPayload::U8, {1}},
    {"vector.clear_guides", "Clear Guides", "Guides", "guide lines ruler remove delete", 1, ActionTag::ClearGuides, RowPayload::None, {0}},
    {"vector.save_style", "Save Appearance Style…", "Object Styles", "reusable preset fill stroke", 1, ActionTag::VectorSaveStyle, RowPayload::None, {0}},
    {"vector.apply_style", "Apply Appearance Style…", "Object Styles", "reusable preset fill stroke", 2, ActionTag::VectorApplyStyle, RowPayload::None, {0}},
    {"vector.type", "Create Point Text", "Type", "lettering typography", 1, ActionTag::VectorType, RowPayload::None, {0}},
    {"vector.text_outlines", "Convert Text to Paths", "Type", "outline expand letters", 14, ActionTag::VectorTextOutlines, RowPayload::None, {0}},
    {"vector.area_text", "Create Area Text", "Type", "frame paragraph rectangle wrapping", 1, ActionTag::VectorAreaText, RowPayload::U8, {1}},
    {"vector.path_text", "Text on Selected Path", "Type", "lettering baseline curve attach reapply", 2, ActionTag::VectorPathText, RowPayload::None, {0}},
    {"vector.tool_selection", "Selection", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {38}},
    {"vector.tool_nodes", "Direct Selection", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {37}},
    {"vector.tool_pen", "Pen", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {36}},
    {"vector.tool_pencil", "Pencil", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {53}},
    {"vector.tool_width", "Width", "Tools", "tool stroke pressure profile variable", 1, ActionTag::SelectTool, RowPayload::U8, {42}},
    {"vector.tool_brush", "Vector Brush", "Tools", "tool freehand pressure retained stroke", 1, ActionTag::SelectTool, RowPayload::U8, {43}},
    {"vector.tool_rectangle", "Rectangle", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {44}},
    {"vector.tool_ellipse", "Ellipse", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {45}},
    {"vector.tool_line", "Line", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {46}},
    {"vector.tool_polygon", "Polygon", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {47}},
    {"vector.tool_star", "Star", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {48}},
    {"vector.tool_spiral", "Spiral", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {49}},
    {"vector.tool_gradient", "Gradient", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {52}},
    {"vector.tool_scissors", "Scissors", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {50}},
    {"vector.tool_join", "Join", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {51}},
    {"vector.tool_knife", "Knife", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {54}},
    {"vector.tool_eraser", "Vector Eraser", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {57}},
    {"vector.tool_shape_builder", "Shape Builder", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {56}},
    {"vector.tool_pathfinder", "Pathfinder", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {55}},
    {"vector.tool_pan", "Hand", "Tools", "tool draw vector", 1, ActionTag::SelectTool, RowPayload::U8, {64}},
    {"vector.tool_zoom", "Zoom", "Tools", "tool view magnify zoom in out fit", 1, ActionTag::SelectTool, RowPayload::U8, {65}},
    {"vector.tool_curvature", "Curvature", "Tools", "tool draw vector smooth spline curve points", 1, ActionTag::SelectTool, RowPayload::U8, {58}},
    {"vector.tool_artboard", "Artboard", "Tools", "tool artboard page frame export area", 1, ActionTag::SelectTool, RowPayload::U8, {59}},
    {"vector.tool_rotate", "Rotate", "Tools", "tool transform turn reference point", 1, ActionTag::SelectTool, RowPayload::U8, {60}},
    {"vector.tool_scale", "Scale", "Tools", "tool transform resize reference point", 1, ActionTag::SelectTool, RowPayload::U8, {61}},
    {"vector.tool_reflect", "Reflect", "Tools", "tool transform mirror flip axis reference point", 1, ActionTag::SelectTool, RowPayload::U8, {62}},
    {"vector.unite", "Unite", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {0}},
    {"vector.minus_front", "Minus Front", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {1}},
    {"vector.intersect", "Intersect", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {3}},
    {"vector.exclude", "Exclude", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {4}},
    {"vector.minus_back", "Minus Back", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {2}},
    {"vector.divide", "Divide", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {5}},
    {"vector.outline", "Outline Boundaries", "Path Combine", "pathfinder boolean shapes", 2, ActionTag::VectorCombinePaths, RowPayload::U8, {6}},
    {"vector.trim", "Trim", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {7}},
    {"vector.merge", "Merge", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {8}},
    {"vector.crop", "Crop", "Path Combine", "pathfinder boolean shapes", 3, ActionTag::VectorCombinePaths, RowPayload::U8, {9}},
};
// clang-format on

static_assert(std::size(kRows) == 133);

}  // namespace

std::span<const VectorCommandRow> vector_command_rows() { return kRows; }

const VectorCommandRow* find_vector_command(std::string_view id) {
  for (const VectorCommandRow& row : kRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

AppAction vector_row_action(const VectorCommandRow& row) {
  const std::uint8_t* b = row.bytes;
  switch (row.payload) {
    case RowPayload::None:
      return AppAction{row.tag, std::monostate{}};
    case RowPayload::U8:
      return AppAction{row.tag, b[0]};
    case RowPayload::U8x2:
      // ShowPanel: the panel kind and "show".
      return AppAction{row.tag, payload::U8x2{b[0], 1}};
    case RowPayload::U8x3:
      return AppAction{row.tag, payload::U8x3{b[0], b[1], b[2]}};
    case RowPayload::U32F32:
      return AppAction{row.tag, payload::U32F32{b[0], 0.0f}};
  }
  return AppAction{row.tag, std::monostate{}};
}

std::optional<std::string_view> vector_requirement_reason(std::uint8_t requirement,
                                                          const VectorSelectionSummary& s) {
  if (requirement == 0) {
    if (s.book_open) return "Close the Book before creating a standalone document";
    return std::nullopt;
  }
  if (!s.document_open) return "Open or create a document first";
  switch (requirement) {
    case 2: if (s.selected_objects < 1) return "Select an unlocked graphic object"; break;
    case 3: if (s.selected_objects < 2) return "Select at least two graphic objects"; break;
    case 4: if (s.selected_objects != 1) return "Select exactly one graphic object"; break;
    case 5: if (s.selected_objects != 2) return "Select exactly two graphic objects"; break;
    case 6:
      if (!s.has_advanced_object) {
        return "Select a blend, mesh, envelope, perspective or live-effects object";
      }
      break;
    case 7: if (!s.has_group) return "Select a group"; break;
    case 8: if (!s.has_group || s.selected_objects != 1) return "Select one group"; break;
    case 9: if (!s.has_clip_group) return "Select a clipping or mask group"; break;
    case 10: if (!s.has_linked_clone) return "Select a linked clone"; break;
    case 11: if (!s.has_symbol_instance) return "Select a symbol instance"; break;
    case 12: if (!s.has_compound_path) return "Select a compound path with multiple contours"; break;
    case 13: if (!s.has_visible_stroke) return "Select a path with a visible stroke"; break;
    case 14: if (!s.has_editable_text) return "Select editable text"; break;
    case 15: if (s.selected_anchors < 1) return "Select anchors with Direct Selection"; break;
    case 16:
      if (s.selected_anchors != 2) return "Select exactly two open endpoints with Direct Selection";
      break;
    case 17: if (!s.isolation_active) return "Enter a group first"; break;
    case 19:
      if (!s.has_previous_selection) return "No previous object selection in this document";
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace quoril
