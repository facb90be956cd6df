/*
 * Builds the table of commands a user can search or run, and decides for a row whether it can run
 * now and, if not, why. build_command_specs joins fixed rows, tools, vector commands, panels and
 * modes into one list, with titles in the current language; command_specs keeps one finished list
 * per language. action_unavailable_reason takes a row and a snapshot of the program's state and
 * asks in turn about the screen shown, the row's Availability and, for vector rows, the command's
 * own requirement. The first refusal wins, and an empty result means the row can run.
 */
#include "ui/commands/catalogue.h"

#include <array>
#include <mutex>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

using Av = Availability;

// Tells build_command_specs how to make a row's action. Named parses the id into a CommandId;
// Action pairs the tag with an empty payload; ActionU8 adds `arg` as a byte; Filter ignores the
// tag column and opens the filter dialog with the start values for `arg`.
enum class RowKind : std::uint8_t { Named, Action, ActionU8, Filter };

// One row of the fixed runs: named commands (by id) and rows with actions of their own.
// Titles are localisation keys, except where `literal` holds an English title.
struct RowTemplate {
  RowKind kind;
  // For a Named row this must be a spelling parse_command_id accepts, because the result is
  // dereferenced without a test.
  std::string_view id;
  // Left empty in Named rows, whose title comes from command_display_name.
  std::string_view title_key;
  // Wins over the key when it is not empty, and is shown as written in whatever language is in
  // force.
  std::string_view literal;
  std::string_view keywords;
  // The numeric value of a CommandCategory, which is also an index into kCategoryKeys: 4 leads to
  // "cmd.layer" and 12 to "cmd.app".
  std::uint8_t category;
  Availability availability;
  // Not read for Named rows, so the Save written there is a filler and does not make the row save.
  ActionTag tag;
  // The byte payload of an ActionU8 row, or the dialog kind of a Filter row. Rows that share a tag
  // are told apart by it: the GIF, MP4 and APNG exports are ExportAnimation with 0, 1 and 2.
  std::uint8_t arg;
  std::uint8_t unused;
};

// clang-format off
constexpr RowTemplate kFixedRows[] = {
  {RowKind::Named, "new_document", {}, {}, {}, 0, Availability::NotInBook, ActionTag::Save, 0, 0},
  {RowKind::Named, "open", {}, {}, {}, 0, Availability::Always, ActionTag::Save, 0, 0},
  {RowKind::Named, "save", {}, {}, {}, 0, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "save_as", {}, {}, {}, 0, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "export_png", {}, {}, {}, 0, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "undo", {}, {}, {}, 1, Availability::CanUndo, ActionTag::Save, 0, 0},
  {RowKind::Named, "redo", {}, {}, {}, 1, Availability::CanRedo, ActionTag::Save, 0, 0},
  {RowKind::Named, "copy", {}, {}, {}, 1, Availability::NeedsSelectionOrObjects, ActionTag::Save, 0, 0},
  {RowKind::Named, "cut", {}, {}, {}, 1, Availability::NeedsSelectionOrObjects, ActionTag::Save, 0, 0},
  {RowKind::Named, "paste", {}, {}, {}, 1, Availability::CanPaste, ActionTag::Save, 0, 0},
  {RowKind::Named, "paste_new_layer", {}, {}, {}, 1, Availability::CanPaste, ActionTag::Save, 0, 0},
  {RowKind::Named, "fill_selection_foreground", {}, {}, {}, 1, Availability::NeedsSelection, ActionTag::Save, 0, 0},
  {RowKind::Action, "fill_selection_background", "cmd.fill_selection_background.name", {}, "paint secondary colour color", 1, Availability::NeedsSelection, ActionTag::FillSelectionBackground, 0, 0},
  {RowKind::Named, "select_all", {}, {}, {}, 2, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "deselect", {}, {}, {}, 2, Availability::NeedsSelectionOrObjects, ActionTag::Save, 0, 0},
  {RowKind::Named, "reselect", {}, {}, {}, 2, Availability::CanReselect, ActionTag::Save, 0, 0},
  {RowKind::Named, "select_layer_alpha", {}, {}, {}, 2, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "invert_selection", {}, {}, {}, 2, Availability::NeedsSelection, ActionTag::Save, 0, 0},
  {RowKind::Named, "new_layer", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "duplicate_layer", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "delete_layer", {}, {}, {}, 4, Availability::CanDeleteLayer, ActionTag::Save, 0, 0},
  {RowKind::Named, "toggle_layer_visible", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "cycle_blend_mode", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "opacity_up", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "opacity_down", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "group_graphic", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "ungroup_graphic", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "clone_graphic", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "unlink_graphic_clone", {}, {}, {}, 4, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Action, "select_clone_original", "cmd.select_clone_original.name", {}, "clone source linked vector object", 4, Availability::NeedsDocument, ActionTag::SelectCloneOriginal, 0, 0},
  {RowKind::Action, "add_layer_below", "cmd.add_layer_below.name", {}, "raster under beneath new", 4, Availability::NeedsDocument, ActionTag::AddLayerBelow, 0, 0},
  {RowKind::Action, "add_paper_layer", "cmd.add_paper_layer.name", {}, "background white base restore backing", 4, Availability::CanAddPaperLayer, ActionTag::AddPaperLayer, 0, 0},
  {RowKind::Action, "layer_effects", "cmd.layer_effects.name", {}, "fx layer style drop shadow stroke outline glow bevel emboss color gradient overlay", 4, Availability::LayerEffects, ActionTag::OpenActiveLayerEffects, 0, 0},
  {RowKind::Named, "repeat_last_filter", {}, {}, {}, 5, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "fit_view", {}, {}, {}, 3, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "actual_pixels", {}, {}, {}, 3, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "toggle_fullscreen", {}, {}, {}, 3, Availability::Always, ActionTag::Save, 0, 0},
  {RowKind::Named, "toggle_smart_guides", {}, {}, {}, 3, Availability::Always, ActionTag::Save, 0, 0},
  {RowKind::Named, "toggle_canvas_focus", {}, {}, {}, 3, Availability::Always, ActionTag::Save, 0, 0},
  {RowKind::Named, "brush_size_up", {}, {}, {}, 8, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "brush_size_down", {}, {}, {}, 8, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "toggle_mode", {}, {}, {}, 10, Availability::Always, ActionTag::Save, 0, 0},
  {RowKind::Named, "memory_readout", {}, {}, {}, 12, Availability::Always, ActionTag::Save, 0, 0},
  {RowKind::Named, "open_manual", {}, {}, {}, 12, Availability::Always, ActionTag::Save, 0, 0},
  {RowKind::Named, "swap_colors", {}, {}, {}, 8, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "reset_colors", {}, {}, {}, 8, Availability::NeedsDocument, ActionTag::Save, 0, 0},
  {RowKind::Named, "anim_new_frame", {}, {}, {}, 11, Availability::NeedsAnimationMode, ActionTag::Save, 0, 0},
  {RowKind::Named, "anim_duplicate_frame", {}, {}, {}, 11, Availability::NeedsAnimationMode, ActionTag::Save, 0, 0},
  {RowKind::Named, "anim_clone_frame", {}, {}, {}, 11, Availability::NeedsAnimationMode, ActionTag::Save, 0, 0},
  {RowKind::Named, "anim_delete_frame", {}, {}, {}, 11, Availability::NeedsAnimationMode, ActionTag::Save, 0, 0},
  {RowKind::Named, "anim_copy_frame", {}, {}, {}, 11, Availability::NeedsAnimationMode, ActionTag::Save, 0, 0},
  {RowKind::Named, "anim_paste_frame", {}, {}, {}, 11, Availability::NeedsAnimationMode, ActionTag::Save, 0, 0},
  {RowKind::Named, "anim_toggle_onion", {}, {}, {}, 11, Availability::NeedsAnimationMode, ActionTag::Save, 0, 0},
  {RowKind::ActionU8, "export_anim_gif", "cmd.export_anim_gif.name", {}, "animated movie loop", 11, Availability::CanExportAnimation, ActionTag::ExportAnimation, 0, 0},
  {RowKind::ActionU8, "export_anim_mp4", "cmd.export_anim_mp4.name", {}, "video movie h264", 11, Availability::CanExportAnimation, ActionTag::ExportAnimation, 1, 0},
  {RowKind::ActionU8, "export_anim_apng", "cmd.export_anim_apng.name", {}, "transparency loop", 11, Availability::CanExportAnimation, ActionTag::ExportAnimation, 2, 0},
  {RowKind::Action, "import_psd", "cmd.import_psd.name", {}, "photoshop open layered", 0, Availability::NotInBook, ActionTag::ImportPsd, 0, 0},
  {RowKind::Action, "import_image_layer", "cmd.import_image_layer.name", {}, "png jpeg place photo", 0, Availability::NeedsDocument, ActionTag::ImportImageLayer, 0, 0},
  {RowKind::Action, "import_svg_layers", "cmd.import_svg_layers.name", {}, "svg vector place inkscape", 0, Availability::NeedsDocument, ActionTag::ImportSvgLayers, 0, 0},
  {RowKind::Action, "import_gif", "cmd.import_gif.name", {}, "animation frames", 0, Availability::NotInBook, ActionTag::ImportGif, 0, 0},
  {RowKind::Action, "import_image_sequence", "cmd.import_image_sequence.name", {}, "animation frames png folder", 0, Availability::NotInBook, ActionTag::ImportImageSequence, 0, 0},
  {RowKind::Action, "import_abr", "cmd.import_abr.name", {}, "photoshop brush pack tips", 0, Availability::NeedsDocument, ActionTag::ImportAbr, 0, 0},
  {RowKind::Action, "export_as", "cmd.export_as.name", {}, "format crop size png jpeg pdf psd svg", 0, Availability::NeedsDocument, ActionTag::ExportAs, 0, 0},
  {RowKind::Action, "export_jpeg", "cmd.export_jpeg.name", {}, "jpg save picture", 0, Availability::NeedsDocument, ActionTag::ExportJpeg, 0, 0},
  {RowKind::Action, "export_pdf", "cmd.export_pdf.name", {}, "print document single page", 0, Availability::NeedsDocument, ActionTag::ExportPdf, 0, 0},
  {RowKind::Action, "export_psd", "cmd.export_psd.name", {}, "photoshop layered send", 0, Availability::NeedsDocument, ActionTag::ExportPsd, 0, 0},
  {RowKind::Action, "export_ora", "cmd.export_ora.name", {}, "ora gimp krita mypaint layered interchange", 0, Availability::NeedsDocument, ActionTag::ExportOra, 0, 0},
  {RowKind::Action, "export_svg", "cmd.export_svg.name", {}, "vector paths illustrator", 0, Availability::NeedsDocument, ActionTag::ExportSvg, 0, 0},
  {RowKind::Action, "export_cmyk_tiff", "cmd.export_cmyk_tiff.name", {}, "print press separation icc profile tif ink", 0, Availability::NeedsDocument, ActionTag::ExportCmykTiff, 0, 0},
  {RowKind::Action, "export_book_pages", "cmd.export_book_pages.name", {}, "batch every page comic", 0, Availability::NeedsBook, ActionTag::ExportBookPages, 0, 0},
  {RowKind::Action, "new_solid_fill_layer", "cmd.new_solid_fill_layer.name", {}, "fill non-destructive flat color colour", 4, Availability::NeedsDocument, ActionTag::NewSolidFillLayer, 0, 0},
  {RowKind::Action, "new_gradient_fill_layer", "cmd.new_gradient_fill_layer.name", {}, "fill non-destructive ramp", 4, Availability::NeedsDocument, ActionTag::NewGradientFillLayer, 0, 0},
  {RowKind::Action, "rasterize_layer", "cmd.rasterize_layer.name", {}, "flatten bake fill adjustment vector graphic objects to pixels", 4, Availability::CanRasterizeLayer, ActionTag::RasterizeLayer, 0, 0},
  {RowKind::Action, "new_clone_layer", "cmd.new_clone_layer.name", {}, "linked copy live duplicate mirror follow source", 4, Availability::NeedsDocument, ActionTag::NewCloneLayer, 0, 0},
  {RowKind::Action, "break_clone_link", "cmd.break_clone_link.name", {}, "unlink clone layer keep pixels", 4, Availability::CanBreakCloneLink, ActionTag::BreakCloneLink, 0, 0},
  {RowKind::Action, "vectorize_layer", "cmd.vectorize_layer.name", {}, "image trace bitmap to vector shapes svg convert", 4, Availability::Vectorize, ActionTag::VectorizeLayer, 0, 0},
  {RowKind::Action, "add_layer_mask", "cmd.add_layer_mask.name", {}, "hide reveal non-destructive", 4, Availability::CanAddLayerMask, ActionTag::AddLayerMask, 0, 0},
  {RowKind::ActionU8, "mask_selection", "cmd.mask_selection.name", {}, "hide selected region", 4, Availability::NeedsSelection, ActionTag::MaskSelection, 1, 0},
  {RowKind::ActionU8, "mask_outside_selection", "cmd.mask_outside_selection.name", {}, "hide everything else crop non-destructive", 4, Availability::NeedsSelection, ActionTag::MaskSelection, 0, 0},
  {RowKind::Action, "mask_to_selection", "cmd.mask_to_selection.name", {}, "load layer mask coverage select", 4, Availability::NeedsLayerMask, ActionTag::MaskToSelection, 0, 0},
  {RowKind::ActionU8, "rotate_canvas_90_cw", "cmd.rotate_canvas_90_cw.name", {}, "turn quarter image orientation lossless", 4, Availability::NeedsDocument, ActionTag::OrientCanvas, 0, 0},
  {RowKind::ActionU8, "rotate_canvas_90_ccw", "cmd.rotate_canvas_90_ccw.name", {}, "turn quarter image orientation lossless", 4, Availability::NeedsDocument, ActionTag::OrientCanvas, 1, 0},
  {RowKind::ActionU8, "rotate_canvas_180", "cmd.rotate_canvas_180.name", {}, "turn half image orientation lossless", 4, Availability::NeedsDocument, ActionTag::OrientCanvas, 2, 0},
  {RowKind::ActionU8, "flip_canvas_horizontal", "cmd.flip_canvas_horizontal.name", {}, "mirror image check symmetry lossless", 4, Availability::NeedsDocument, ActionTag::OrientCanvas, 3, 0},
  {RowKind::ActionU8, "flip_canvas_vertical", "cmd.flip_canvas_vertical.name", {}, "mirror image upside down lossless", 4, Availability::NeedsDocument, ActionTag::OrientCanvas, 4, 0},
  {RowKind::Action, "mix_on_stored_values", "cmd.mix_on_stored_values.name", {}, "blending linear light gamma perceptual legacy compositing opacity psd photoshop", 4, Availability::NeedsDocument, ActionTag::ToggleColorMixing, 0, 0},
  {RowKind::Action, "blend_modes_on_linear_values", "cmd.blend_modes_on_linear_values.name", {}, "blending linear light float 32-bit hdr blend modes compositing psd photoshop", 4, Availability::NeedsDocument, ActionTag::ToggleLinearModes, 0, 0},
  {RowKind::Action, "vector_mask_from_selection", "cmd.vector_mask_from_selection.name", {}, "trace path selection boundary bezier non-destructive", 4, Availability::NeedsSelection, ActionTag::VectorMaskFromSelection, 0, 0},
  {RowKind::Action, "path_to_selection", "cmd.path_to_selection.name", {}, "load vector mask path geometry select", 4, Availability::NeedsVectorMask, ActionTag::PathToSelection, 0, 0},
  {RowKind::Action, "apply_layer_mask", "cmd.apply_layer_mask.name", {}, "bake commit flatten mask", 4, Availability::NeedsLayerMask, ActionTag::ApplyLayerMask, 0, 0},
  {RowKind::Action, "delete_layer_mask", "cmd.delete_layer_mask.name", {}, "remove discard mask", 4, Availability::NeedsLayerMask, ActionTag::DeleteLayerMask, 0, 0},
  {RowKind::Action, "toggle_layer_mask_enabled", "cmd.toggle_layer_mask_enabled.name", {}, "turn off mask temporarily", 4, Availability::NeedsLayerMask, ActionTag::ToggleLayerMaskEnabled, 0, 0},
  {RowKind::Action, "save_selection_channel", "cmd.save_selection_channel.name", {}, "store named alpha keep", 2, Availability::NeedsSelection, ActionTag::SaveSelectionChannel, 0, 0},
  {RowKind::Action, "group_selected_layers", "cmd.group_selected_layers.name", {}, "folder group set organize", 4, Availability::NeedsDocument, ActionTag::GroupSelectedLayers, 0, 0},
  {RowKind::Action, "new_folder", "cmd.new_folder.name", {}, "empty group organize layers", 4, Availability::NeedsDocument, ActionTag::NewFolder, 0, 0},
  {RowKind::Action, "ungroup_active", "cmd.ungroup_active.name", {}, "dissolve release folder", 4, Availability::NeedsDocument, ActionTag::UngroupActive, 0, 0},
  {RowKind::Action, "merge_down", "cmd.merge_down.name", {}, "flatten combine below", 4, Availability::CanMergeDown, ActionTag::MergeDown, 0, 0},
  {RowKind::Action, "merge_visible", "cmd.merge_visible.name", {}, "flatten all combine", 4, Availability::NeedsDocument, ActionTag::MergeVisible, 0, 0},
  {RowKind::Filter, "filter_halftone", "cmd.filter_halftone.name", {}, "screentone dots print screen comic newsprint lpi", 4, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 15, 0},
  {RowKind::Filter, "filter_color_to_alpha", "cmd.filter_color_to_alpha.name", {}, "transparent remove white paper scan lineart knockout color colour", 4, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 16, 0},
  {RowKind::Filter, "filter_median", "cmd.filter_median.name", {}, "percentile rank despeckle noise thin thicken ink erode dilate", 4, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 17, 0},
  {RowKind::Filter, "filter_lens_blur", "cmd.filter_lens_blur.name", {}, "bokeh disc aperture depth field blur", 4, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 18, 0},
  {RowKind::Filter, "filter_motion_blur", "cmd.filter_motion_blur.name", {}, "speed lines directional smear movement blur", 4, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 19, 0},
  {RowKind::Filter, "filter_emboss", "cmd.filter_emboss.name", {}, "relief chisel carve directional light stylize", 4, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 20, 0},
  {RowKind::Filter, "filter_edge_detect", "cmd.filter_edge_detect.name", {}, "sobel find edges outline trace contour stylize", 4, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 21, 0},
  // The Filter menu's and the Image menu's other dialogs, found by their menu names.
  {RowKind::Filter, "filter_gaussian_blur", "menu.gaussian_blur", {}, "soften smooth defocus blur radius", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 9, 0},
  {RowKind::Filter, "filter_sharpen", "menu.sharpen", {}, "unsharp mask crisp detail edges", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 10, 0},
  {RowKind::Filter, "adjust_brightness_contrast", "menu.brightness_contrast", {}, "adjustment image brighter darker contrast", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 14, 0},
  {RowKind::Filter, "adjust_levels", "menu.levels", {}, "adjustment image black white point gamma histogram tones", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 5, 0},
  {RowKind::Filter, "adjust_curves", "menu.curves", {}, "adjustment image tone curve contrast", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 6, 0},
  {RowKind::Filter, "adjust_hue_saturation", "menu.hue_saturation_lightness", {}, "adjustment image hue/saturation hue saturation lightness colour color shift", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 4, 0},
  {RowKind::Filter, "adjust_color_balance", "menu.color_balance", {}, "adjustment image shadows midtones highlights tint colour color", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 7, 0},
  {RowKind::Filter, "adjust_invert", "menu.invert", {}, "adjustment image negative reverse colours colors", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 11, 0},
  {RowKind::Filter, "adjust_posterize", "menu.posterize", {}, "adjustment image levels bands flat tones", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 12, 0},
  {RowKind::Filter, "adjust_threshold", "menu.threshold", {}, "adjustment image black and white two tone", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 13, 0},
  {RowKind::Filter, "adjust_gradient_map", "menu.gradient_map", {}, "adjustment image ramp recolor colour color tones", 5, Availability::NeedsDocument, ActionTag::OpenFilterDialog, 8, 0},
  {RowKind::Action, "toggle_quick_mask", "cmd.toggle_quick_mask.name", {}, "rubylith paint selection edit brush mask veil", 2, Availability::NeedsDocument, ActionTag::ToggleQuickMask, 0, 0},
  {RowKind::Action, "enclose_and_fill", "cmd.enclose_and_fill.name", {}, "flat flatting specks lasso fill inside regions cleanup", 4, Availability::NeedsSelection, ActionTag::EncloseAndFill, 0, 0},
  {RowKind::ActionU8, "selection_expand", {}, "Expand Selection", "modify selection edge grow shrink soften", 2, Availability::NeedsSelection, ActionTag::ModifySelection, 0, 0},
  {RowKind::ActionU8, "selection_contract", {}, "Contract Selection", "modify selection edge grow shrink soften", 2, Availability::NeedsSelection, ActionTag::ModifySelection, 1, 0},
  {RowKind::ActionU8, "selection_border", {}, "Border Selection", "modify selection edge grow shrink soften", 2, Availability::NeedsSelection, ActionTag::ModifySelection, 2, 0},
  {RowKind::ActionU8, "selection_feather", {}, "Feather Selection", "modify selection edge grow shrink soften", 2, Availability::NeedsSelection, ActionTag::ModifySelection, 3, 0},
  {RowKind::Action, "soft_proof", "cmd.soft_proof.name", {}, "press print simulate preview proof colors cmyk", 3, Availability::NeedsDocument, ActionTag::SoftProof, 0, 0},
  {RowKind::Action, "proof_setup", "cmd.proof_setup.name", {}, "press profile icc choose load cmyk proof", 3, Availability::Always, ActionTag::ProofSetup, 0, 0},
  {RowKind::Action, "zoom_in", "cmd.zoom_in.name", {}, "magnify", 3, Availability::NeedsDocument, ActionTag::ZoomIn, 0, 0},
  {RowKind::Action, "zoom_out", "cmd.zoom_out.name", {}, "magnify", 3, Availability::NeedsDocument, ActionTag::ZoomOut, 0, 0},
  {RowKind::Action, "rotate_cw", "cmd.rotate_cw.name", {}, "turn", 3, Availability::NeedsDocument, ActionTag::RotateCw, 0, 0},
  {RowKind::Action, "rotate_ccw", "cmd.rotate_ccw.name", {}, "turn", 3, Availability::NeedsDocument, ActionTag::RotateCcw, 0, 0},
  {RowKind::Action, "rotate_reset", "cmd.rotate_reset.name", {}, "turn straighten", 3, Availability::NeedsDocument, ActionTag::RotateReset, 0, 0},
  {RowKind::Action, "mirror_h", "cmd.mirror_h.name", {}, "flip", 3, Availability::NeedsDocument, ActionTag::MirrorH, 0, 0},
  {RowKind::Action, "mirror_v", "cmd.mirror_v.name", {}, "flip", 3, Availability::NeedsDocument, ActionTag::MirrorV, 0, 0},
  {RowKind::Action, "toggle_grid", "cmd.toggle_grid.name", {}, "guides", 3, Availability::Always, ActionTag::ToggleGrid, 0, 0},
  {RowKind::Action, "toggle_theme", "cmd.toggle_theme.name", {}, "appearance skin dark light", 3, Availability::Always, ActionTag::ToggleTheme, 0, 0},
  {RowKind::Action, "reset_layout", "menu.reset_workspace_layout", {}, "workspace dock panels arrangement default", 10, Availability::Always, ActionTag::ResetLayout, 0, 0},
  {RowKind::Action, "reset_tool_layout", "menu.reset_tool_strip_layout", {}, "tool strip order toolbar arrangement default", 10, Availability::Always, ActionTag::ResetToolLayout, 0, 0},
  {RowKind::Action, "open_shortcuts", "cmd.open_shortcuts.name", {}, "hotkeys keybindings rebind", 12, Availability::Always, ActionTag::OpenShortcuts, 0, 0},
  {RowKind::Action, "check_for_updates", "menu.check_for_updates", {}, "update upgrade new version release download", 12, Availability::Always, ActionTag::CheckForUpdates, 0, 0},
  {RowKind::Action, "free_transform", "cmd.free_transform.name", {}, "scale rotate skew", 1, Availability::NeedsDocument, ActionTag::FreeTransform, 0, 0},
  {RowKind::Action, "crop_to_selection", "cmd.crop_to_selection.name", {}, "trim", 1, Availability::CanCropToSelection, ActionTag::CropToSelection, 0, 0},
  {RowKind::Action, "image_size", "cmd.image_size.name", {}, "resample scale artwork resize dpi resolution", 1, Availability::CanResizeDocument, ActionTag::ImageSize, 0, 0},
  {RowKind::Action, "canvas_size", "cmd.canvas_size.name", {}, "resize crop extend pad", 1, Availability::CanResizeDocument, ActionTag::CanvasSize, 0, 0},
  {RowKind::Action, "save_workspace", "cmd.save_workspace.name", {}, "layout dock panels arrangement", 10, Availability::Always, ActionTag::SaveWorkspace, 0, 0},
};

// A panel that can be opened from the list. Each one becomes a ShowPanel action in
// build_command_specs.
struct PanelRow {
  // The panel's number as ShowPanel carries it. It is written out because it differs from the
  // row's position: Object Layers is 21 but stands before 19 and 20, so rows can be reordered
  // without changing which panel opens.
  std::uint8_t kind;
  std::string_view id;
  // Used as it stands, with no localisation lookup.
  std::string_view title;
  Availability availability;
};

// The order here is the order of the panel rows in the finished list. Panels for vector work ask
// for Vector mode and the two brush panels that deal with raster brushes are refused there; the
// others can be opened in any mode.
constexpr PanelRow kPanelRows[] = {
  {0, "panel_layers", "Layers", Availability::Always},
  {1, "panel_brush", "Brush", Availability::RasterBrushes},
  {2, "panel_brush_settings", "Tool Settings", Availability::Always},
  {3, "panel_brush_create", "Create Brush", Availability::RasterBrushes},
  {4, "panel_color", "Color", Availability::Always},
  {5, "panel_timelapse", "Timelapse", Availability::Always},
  {6, "panel_reference", "Reference", Availability::Always},
  {7, "panel_navigator", "Navigator", Availability::Always},
  {8, "panel_stats", "Stats", Availability::Always},
  {9, "panel_gproperties", "Properties", Availability::NeedsVectorMode},
  {10, "panel_gstroke", "Stroke", Availability::NeedsVectorMode},
  {11, "panel_gappearance", "Appearance", Availability::NeedsVectorMode},
  {12, "panel_galign", "Align", Availability::NeedsVectorMode},
  {13, "panel_gtypography", "Typography", Availability::NeedsVectorMode},
  {14, "panel_gsymbols", "Symbols", Availability::NeedsVectorMode},
  {15, "panel_gpathfinder", "Pathfinder", Availability::NeedsVectorMode},
  {16, "panel_gtools", "All Vector Tools", Availability::NeedsVectorMode},
  {17, "panel_gartboards", "Artboards and Export Sets", Availability::NeedsVectorMode},
  {18, "panel_gadvanced", "Advanced Authoring", Availability::NeedsVectorMode},
  {21, "panel_glayers", "Object Layers", Availability::NeedsVectorMode},
  {19, "panel_gswatches", "Swatches", Availability::NeedsVectorMode},
  {20, "panel_ggradient", "Gradient", Availability::NeedsVectorMode},
};
// clang-format on

// The tools of the default tool strip that have no Tool row: Colorize and the tools past 27,
// in strip order.
constexpr std::uint8_t kOtherStripTools[] = {17, 30, 31, 32, 33, 34, 35, 28, 29, 64};

// Indexed by the numeric value of CommandCategory, so the order must follow that enum; a category
// added there needs its key at the same position here.
constexpr std::array<std::string_view, 13> kCategoryKeys = {
    "cmd.file", "cmd.edit", "cmd.selection", "cmd.view", "cmd.layer", "cmd.filter", "cmd.object",
    "cmd.path", "cmd.tools", "cmd.panels", "cmd.workspace", "cmd.animation", "cmd.app"};

}  // namespace

// Gives the dialog request a filter row starts from. The kind is stored even when no case matches,
// so a kind without start values of its own, such as 4 or 21, still opens its dialog. The three
// values have no common meaning: each dialog reads them in its own way, so a number moved to
// another slot changes a different setting.
FilterDialogRequest filter_start_values(std::uint8_t kind) {
  FilterDialogRequest r;
  r.kind = kind;
  switch (kind) {
    case 5: r.values = {0.0f, 1.0f, 1.0f}; break;     // Levels
    // The one kind that sets the flag; the three values stay as they were constructed.
    case 7: r.flag = 1; break;                        // Color Balance, keeping luminosity
    case 9: r.values = {4.0f, 0.0f, 0.0f}; break;     // Gaussian Blur
    case 10: r.values = {1.0f, 2.0f, 0.0f}; break;    // Sharpen
    case 12: r.values = {6.0f, 0.0f, 0.0f}; break;    // Posterize
    case 13: r.values = {0.5f, 0.0f, 0.0f}; break;    // Threshold
    case 15: r.values = {85.0f, 45.0f, 1.0f}; break;  // Halftone, with a clear flag
    // Also sets the colour, to white, which the other kinds leave alone.
    case 16: r.values = {0.0f, 1.0f, 0.0f}; r.color = {255, 255, 255}; break;  // Color to Alpha
    case 17: r.values = {3.0f, 50.0f, 0.0f}; break;   // Median
    case 18: r.values = {8.0f, 0.0f, 0.0f}; break;    // Lens Blur
    case 19: r.values = {0.0f, 20.0f, 0.0f}; break;   // Motion Blur
    case 20: r.values = {135.0f, 1.0f, 0.0f}; break;  // Emboss
    default: break;                                   // the others start at zero
  }
  return r;
}

namespace {

// Sorts the vector table's category text into the palette's categories. Exact names are tried
// along with prefixes, so a longer text such as "Pathfinder" counts as Path and "Selection" as
// Selection. A text that matches nothing becomes Edit, so a new vector category lands there until
// it gets a line here.
CommandCategory vector_category(std::string_view c) {
  if (c == "File") return CommandCategory::File;
  if (c == "View") return CommandCategory::View;
  if (c == "Type" || c.starts_with("Path")) return CommandCategory::Path;
  if (c == "Tools") return CommandCategory::Tools;
  if (c.size() > 5 && c.starts_with("Select")) return CommandCategory::Selection;
  if (c.size() > 5 && c.starts_with("Object")) return CommandCategory::Object;
  return CommandCategory::Edit;
}

// Compares commands rather than id texts. Rows that hold an AppAction give a null pointer from
// get_if and are passed over, so a row with the same effect but an action of its own does not
// count as a match.
bool has_row_for(const std::vector<CommandSpec>& specs, const CommandId& id) {
  for (const CommandSpec& s : specs) {
    if (const auto* c = std::get_if<CommandId>(&s.action); c != nullptr && *c == id) return true;
  }
  return false;
}

// Shared by the cases that ask for a document first, so they give the same reason.
constexpr std::string_view kNoDoc = "cmd.reason.no_doc";

// Turns one Availability into the localisation key of the reason it is not met, or nothing when it
// is. Keys are returned instead of texts so the caller translates in one place. Where a case has
// several conditions, their order picks the message: the missing document usually comes first,
// because the later facts mean little without one.
std::optional<std::string_view> reason_key(Availability a, const CommandContext& x) {
  using K = CommandContext::LayerKind;
  // Several cases read a different set of facts in Vector mode: selected objects instead of a
  // pixel selection, and the vector clipboard instead of pixels.
  const bool vector = x.mode == DocumentMode::Vector;
  switch (a) {
    case Av::Always: return std::nullopt;
    case Av::NeedsDocument:
      if (!x.has_document) return kNoDoc;
      return std::nullopt;
    // Does not ask for a document, so creating or importing one works on an empty start.
    case Av::NotInBook:
      if (x.book_open) return "cmd.reason.in_book";
      return std::nullopt;
    case Av::NeedsBook:
      if (!x.book_open) return "cmd.open_a_book_first";
      return std::nullopt;
    case Av::NeedsAnimationMode:
      if (x.mode != DocumentMode::Animation) return "cmd.switch_to_animation_mode";
      return std::nullopt;
    case Av::NeedsVectorMode:
      if (!vector) return "cmd.switch_to_vector_mode";
      return std::nullopt;
    case Av::NotInVectorMode:
      if (vector) return "cmd.not_available_in_vector_mode";
      return std::nullopt;
    // The same test as the case above with a reason written for the brush panels.
    case Av::RasterBrushes:
      if (vector) return "cmd.reason.raster_brush_panel";
      return std::nullopt;
    // Looks at the pixel selection in every mode, so selected vector objects do not satisfy it.
    // With no document open the reason is still the missing selection.
    case Av::NeedsSelection:
      if (!x.has_pixel_selection) return "cmd.reason.no_selection";
      return std::nullopt;
    case Av::NeedsSelectionOrObjects:
      // In Vector mode the object count alone decides and a pixel selection is ignored; in the
      // other modes it is the reverse.
      if (vector) {
        if (x.vector.selected_objects == 0) return "cmd.select_a_graphic_object";
      } else if (!x.has_pixel_selection) {
        return "cmd.reason.no_selection";
      }
      return std::nullopt;
    case Av::CanReselect:
      if (!x.has_document) return kNoDoc;
      // Each mode remembers its own previous selection, so one made in pixels does not enable
      // Reselect in Vector mode.
      if (vector ? !x.vector.has_previous_selection : !x.has_previous_pixel_selection) {
        return "cmd.reason.no_selection_yet";
      }
      return std::nullopt;
    case Av::CanUndo:
      // An interaction in progress keeps Undo available with an empty history, so an unfinished
      // first stroke or drag does not disable it. Redo below follows the same rule.
      if (x.undo_len == 0 && !x.interaction_in_progress) return "cmd.nothing_to_undo";
      return std::nullopt;
    case Av::CanRedo:
      if (x.redo_len == 0 && !x.interaction_in_progress) return "cmd.nothing_to_redo";
      return std::nullopt;
    case Av::CanPaste:
      if (!x.has_document) return kNoDoc;
      // Vector mode is settled by the vector clipboard alone; the next test skips it, so an empty
      // pixel clipboard does not refuse a paste of objects.
      if (vector && !x.vector.clipboard_ready) return "vector.reason.clipboard";
      if (!x.clipboard_has_pixels && !vector) return "cmd.the_clipboard_is_empty";
      return std::nullopt;
    case Av::CanDeleteLayer:
      if (!x.has_document) return kNoDoc;
      // A document keeps at least one layer: with 2 the command runs, with 1 it is refused.
      if (x.layer_count < 2) return "cmd.the_last_layer_cannot_be_deleted";
      return std::nullopt;
    case Av::CanMergeDown:
      if (!x.has_document) return kNoDoc;
      // Layers are indexed from the bottom, so index 0 has nothing to merge into. No active layer
      // gives the same reason, and testing for that first keeps the optional from being read while
      // empty.
      if (!x.active_layer || *x.active_layer == 0) {
        return "layers.the_bottom_layer_has_nothing_below_2ba2";
      }
      // Merging changes both layers, so a lock on either one refuses it.
      if (x.active_locked || x.below_locked) return "cmd.reason.merge_locked";
      return std::nullopt;
    case Av::CanAddPaperLayer:
      if (!x.has_document) return kNoDoc;
      // Whether the bottom layer counts as paper is decided by is_paper_base from facts about that
      // layer; this case reads a flag already set in the context.
      if (x.bottom_is_paper_base) return "cmd.the_canvas_already_has_a_paper_0bd2";
      return std::nullopt;
    case Av::CanRasterizeLayer: {
      if (!x.has_document) return kNoDoc;
      const K k = x.active_kind;
      // The kinds whose content is computed or drawn from objects and can be turned into pixels. A
      // new layer kind is refused until it is added here.
      const bool bakeable = k == K::Fill || k == K::Adjustment || k == K::Clone ||
                            k == K::ColorLink || k == K::Graphic;
      // The lock is reported only for a layer that could be rasterized. A locked layer of another
      // kind gets the reason about its kind, since unlocking it would not help.
      if (bakeable && x.active_locked) return "cmd.reason.layer_locked";
      if (!bakeable) return "cmd.the_active_layer_is_not_a_9793";
      return std::nullopt;
    }
    case Av::CanBreakCloneLink:
      if (!x.has_document) return kNoDoc;
      // The kind is tested before the lock, so the user is told to unlock a layer only when it is
      // a clone.
      if (x.active_kind != K::Clone) return "cmd.the_active_layer_is_not_a_76a0";
      if (x.active_locked) return "cmd.reason.layer_locked";
      return std::nullopt;
    case Av::CanAddLayerMask:
      if (!x.has_document) return kNoDoc;
      // The exact opposite of the next case, so with a document open one of the two is met and the
      // other is not.
      if (x.active_has_mask) return "cmd.the_active_layer_already_has_a_8b56";
      return std::nullopt;
    case Av::NeedsLayerMask:
      if (!x.has_document) return kNoDoc;
      if (!x.active_has_mask) return "cmd.the_active_layer_has_no_mask";
      return std::nullopt;
    case Av::NeedsVectorMask:
      if (!x.has_document) return kNoDoc;
      // A vector mask is a separate fact from the layer mask; having one says nothing about the
      // other.
      if (!x.active_has_vector_mask) return "cmd.the_active_layer_has_no_vector_2264";
      return std::nullopt;
    case Av::CanResizeDocument:
      if (!x.has_document) return kNoDoc;
      // Pages of a Book share one canvas size, so resizing a single page is refused. This reason
      // explains the rule, while cropping below gives the general Book reason.
      if (x.book_open) return "cmd.book_pages_share_one_fixed_canvas_3552";
      return std::nullopt;
    case Av::CanCropToSelection:
      if (!x.has_document) return kNoDoc;
      // The selection is asked for before the Book, so inside a Book with nothing selected the
      // message is about the selection.
      if (!x.has_pixel_selection) return "cmd.reason.no_selection";
      if (x.book_open) return "cmd.reason.in_book";
      return std::nullopt;
    case Av::CanExportAnimation:
      // The Book comes first because switching to Animation mode, which the next reason suggests,
      // is not possible while one is open.
      if (x.book_open) return "cmd.animation_is_not_available_in_a_43dd";
      if (x.mode != DocumentMode::Animation) return "cmd.switch_to_animation_mode_to_export";
      // A single frame is not an animation: 1 is refused and 2 is enough.
      if (x.frame_count <= 1) return "cmd.needs_more_than_one_frame";
      return std::nullopt;
    case Av::CanEnterAnimationMode:
      if (x.book_open) return "cmd.animation_is_not_available_in_a_43dd";
      // Switching to Animation is refused here by the availability itself, because
      // action_unavailable_reason lets SwitchMode through on the page manager.
      if (x.page_manager_shown) return "cmd.reason.page_manager";
      return std::nullopt;
    case Av::LayerEffects:
      // The context already carries the finished key, or nothing when effects can be opened, so no
      // rule is repeated here.
      return x.layer_effects_reason_key;
    case Av::Vectorize:
      if (!x.has_document) return kNoDoc;
      // Only Animation mode is refused by name; in the other modes the active layer decides, and
      // it has to be a plain raster layer.
      if (x.mode == DocumentMode::Animation) return "cmd.reason.vectorize_in_animation";
      if (!x.active_plain_raster) return "cmd.reason.vectorize_needs_raster";
      return std::nullopt;
  }
  // The switch has no default, so a value without a case ends here and counts as available. A new
  // Availability therefore needs its own case to refuse anything.
  return std::nullopt;
}

// The commands that still work while the page manager covers the canvas. This is a list of what is
// allowed, so a new command is refused there until it is added.
bool allowed_on_page_manager(const CommandId& id, bool book_open) {
  switch (id.tag) {
    case CommandTag::toggle_fullscreen:
    case CommandTag::open_command_palette:
    case CommandTag::open_manual:
      return true;
    // These act on the Book while one is open. Without a Book they would reach a document the user
    // cannot see, so they are refused.
    case CommandTag::undo:
    case CommandTag::redo:
    case CommandTag::save:
    case CommandTag::save_as:
      return book_open;
    default:
      return false;
  }
}

// The same kind of list for the Home screen: making, opening and saving files and a few commands
// of the program itself. Undo and redo are not on it, unlike on the page manager with an open
// Book.
bool allowed_on_home(const CommandId& id) {
  switch (id.tag) {
    case CommandTag::new_document: case CommandTag::new_vector_document: case CommandTag::save:
    case CommandTag::save_as: case CommandTag::open: case CommandTag::export_png:
    case CommandTag::toggle_fullscreen: case CommandTag::memory_readout:
    case CommandTag::open_command_palette: case CommandTag::open_manual:
      return true;
    default:
      return false;
  }
}

std::optional<std::string_view> tr_opt(std::optional<std::string_view> key) {
  if (!key) return std::nullopt;
  return tr(*key);
}

}  // namespace

// Decides whether the bottom layer already serves as paper: practically opaque, standing on its
// own, and with a tile in each cell of the canvas. With 12 cells, 12 tiles pass and 11 do not. The
// test for more than zero cells is needed because an empty grid would otherwise pass as 0 >= 0.
// Only the presence of tiles is looked at, not their colour.
bool is_paper_base(const BottomLayerFacts& b) {
  return b.opacity >= 0.999f && !b.in_folder && !b.clipped && !b.generated_effect &&
         b.tile_cells > 0 && b.tiles_present >= b.tile_cells;
}

// Translates on each call, so the label follows a change of language at once, unlike row titles,
// which are fixed when a list is built.
std::string_view category_label(CommandCategory category) {
  return tr(kCategoryKeys[static_cast<std::size_t>(category)]);
}

// Builds the whole list in one pass. The order of the sections is the order of the rows, and one
// section depends on it: the vector rows leave out commands that already have a row, so they have
// to come after the fixed rows and the tools. Titles are looked up in the language in force during
// the call, so the result belongs to that language.
std::vector<CommandSpec> build_command_specs() {
  std::vector<CommandSpec> specs;
  // Only avoids reallocations; the list may grow past it.
  specs.reserve(323);
  for (const RowTemplate& t : kFixedRows) {
    CommandSpec s;
    s.id = t.id;
    s.keywords = t.keywords;
    s.availability = t.availability;
    s.category = static_cast<CommandCategory>(t.category);
    switch (t.kind) {
      case RowKind::Named: {
        // The id is parsed and then written back by command_id_str, so the row carries the
        // command's own spelling and the title used for that command elsewhere.
        const CommandId id = *parse_command_id(t.id);
        s.action = id;
        s.id = command_id_str(id);
        s.title = command_display_name(id);
        break;
      }
      case RowKind::Action:
        // The tag is known only at run time, so make_action and its compile-time check cannot be
        // used. The row's kind has to agree with the payload shape actions.def gives the tag:
        // Action for none, ActionU8 for a byte.
        s.action = AppAction{t.tag, std::monostate{}};
        break;
      case RowKind::ActionU8:
        s.action = AppAction{t.tag, t.arg};
        break;
      case RowKind::Filter:
        // The request travels as a shared record, and a handler gets it back by asking for exactly
        // a FilterDialogRequest. For adjust_levels, `arg` is 5 and the dialog starts with 0, 1, 1.
        s.action = make_action<ActionTag::OpenFilterDialog>(RecordPayload::of(filter_start_values(t.arg)));
        break;
    }
    // Named rows are left out because their title is already set and both columns are empty for
    // them.
    if (t.kind != RowKind::Named) s.title = t.literal.empty() ? tr(t.title_key) : t.literal;
    specs.push_back(std::move(s));
  }
  // These tools have a CommandId, so their rows carry the command and pass through the same screen
  // checks as the named ones.
  for (std::uint8_t tool : bindable_tools()) {
    const CommandId id = CommandId::for_tool(tool);
    specs.push_back(CommandSpec{id, command_id_str(id), command_display_name(id), "tool select",
                                Av::NotInVectorMode, CommandCategory::Tools});
  }
  for (std::uint8_t tool : kOtherStripTools) {
    // The label key outlives the catalogue: it is built once per tool, like the tables.
    static const auto* label_keys = [] {
      // One key per tool number, so a tool is its own index and each number in kOtherStripTools
      // must be below kToolCount. The array is made on first use and not freed, so text that
      // points into it stays valid until the program ends.
      auto* keys = new std::array<std::string, kToolCount>();
      for (std::size_t t = 0; t < keys->size(); ++t) {
        (*keys)[t] = "tool." + std::string(tool_name(static_cast<std::uint8_t>(t))) + ".label";
      }
      return keys;
    }();
    // Without a CommandId the row carries a SelectTool action instead, which puts it under the
    // action rules of action_unavailable_reason: refused on the Home screen and on the page
    // manager.
    specs.push_back(CommandSpec{make_action<ActionTag::SelectTool>(tool), tool_name(tool),
                                tr((*label_keys)[tool]), "tool select ruler guide aid",
                                Av::NotInVectorMode, CommandCategory::Tools});
  }
  for (const VectorCommandRow& row : vector_command_rows()) {
    const CommandId c = command_for_vector_id(row.id);
    // Some vector ids stand for a general command, such as one that already has a fixed row. Those
    // are dropped so the command is not listed twice. A general command without a row yet is kept,
    // and since the search includes rows added by this loop, a second id for the same command is
    // dropped too.
    if (!c.is_vector() && has_row_for(specs, c)) continue;
    // The vector id stays the row's id, because action_unavailable_reason finds the command's
    // requirement by it. A new vector document can be made from any mode but not inside a Book;
    // the rest need Vector mode.
    specs.push_back(CommandSpec{c, row.id, vector_command_title(row), row.keywords,
                                row.id == "vector.new_document" ? Av::NotInBook : Av::NeedsVectorMode,
                                vector_category(row.category)});
  }
  for (const PanelRow& p : kPanelRows) {
    // The payload is a pair of bytes, the panel's number and then 1, the same second byte for each
    // row.
    specs.push_back(CommandSpec{make_action<ActionTag::ShowPanel>(payload::U8x2{p.kind, 1}), p.id,
                                p.title, "panel window show open", p.availability,
                                CommandCategory::Panels});
  }
  constexpr std::string_view kModeIds[] = {"mode_illustration", "mode_vector", "mode_animation"};
  constexpr std::string_view kModeKeys[] = {"mode.illustration.label", "mode.vector.label",
                                            "mode.animation.label"};
  // The loop index is both the payload and the position in the two tables, so they have to keep
  // the order 0 Illustration, 1 Vector, 2 Animation. Only Animation has conditions for entering
  // it.
  for (std::uint8_t m = 0; m < 3; ++m) {
    specs.push_back(CommandSpec{make_action<ActionTag::SwitchMode>(m), kModeIds[m], tr(kModeKeys[m]),
                                "mode workspace switch",
                                m == 2 ? Av::CanEnterAnimationMode : Av::Always,
                                CommandCategory::Workspace});
  }
  return specs;
}

// Returns the list for the current language, building it the first time that language is asked
// for. Switching back to an earlier language finds its list again, and the spans handed out before
// a switch stay valid because no list is freed or changed.
std::span<const CommandSpec> command_specs() {
  struct Cache {
    std::mutex mutex;
    // Holds pointers to the lists rather than the lists themselves, so adding a language can move
    // the entries without moving rows that callers still point to.
    std::vector<std::pair<std::string_view, const std::vector<CommandSpec>*>> entries;
  };
  // Allocated once and not destroyed, so the list can still be read while other static objects are
  // being torn down.
  static auto* cache = new Cache();
  // Stored as the key without copying the text, so the view has to stay valid for as long as the
  // cache does.
  const std::string_view code = current_ui_language();
  // Held while a list is being built, so two threads asking at once do not build it twice. The
  // mutex is not recursive: nothing called from build_command_specs may call command_specs, or it
  // would lock itself out.
  std::lock_guard lock(cache->mutex);
  for (const auto& [c, specs] : cache->entries) {
    if (c == code) return *specs;
  }
  auto* specs = new std::vector<CommandSpec>(build_command_specs());
  // Done before the list is entered in the cache, because giving back spare capacity can move the
  // rows.
  specs->shrink_to_fit();
  cache->entries.emplace_back(code, specs);
  return *specs;
}

// A linear search that returns the first match, or null for an unknown id. The pointer goes into
// the caller's span and lives as long as those rows do.
const CommandSpec* find_command_spec(std::span<const CommandSpec> specs, std::string_view id) {
  for (const CommandSpec& s : specs) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Refuses a command because of the screen covering the canvas, whatever the document allows. With
// both screens showing, a command has to be on both lists: undo with an open Book passes the page
// manager's and is then refused by Home's.
std::optional<std::string_view> screen_refusal(const CommandId& id, const CommandContext& ctx) {
  if (ctx.page_manager_shown && !allowed_on_page_manager(id, ctx.book_open)) {
    return tr("cmd.reason.page_manager");
  }
  if (ctx.home_shown && !allowed_on_home(id)) return tr("cmd.reason.home");
  return std::nullopt;
}

// Returns the translated reason a row cannot run, or nothing when it can. The screen is asked
// first, because a reason about layers or selections would only confuse while the canvas is
// hidden; then the Availability; then, for vector rows, the requirement from the vector table.
std::optional<std::string_view> action_unavailable_reason(const CommandSpec& row,
                                                          const CommandContext& ctx) {
  if (const auto* id = std::get_if<CommandId>(&row.action)) {
    // A refusal ends the search here; without one the command still has to pass the availability
    // test below.
    if (auto r = screen_refusal(*id, ctx)) return r;
  } else {
    const ActionTag tag = std::get<AppAction>(row.action).tag;
    // Actions on panels, theme, shortcuts and layout, which do not depend on the screen shown.
    // They skip the screen test only: a vector panel is still refused outside Vector mode by its
    // Availability.
    const bool exempt = tag == ActionTag::ShowPanel || tag == ActionTag::ToggleTheme ||
                        tag == ActionTag::OpenShortcuts || tag == ActionTag::SaveWorkspace ||
                        tag == ActionTag::ResetToolLayout || tag == ActionTag::ResetLayout;
    if (!exempt) {
      // The page manager lets a mode switch through, while Home refuses it. When both show, the
      // page manager's rule decides and Home is not asked, which differs from screen_refusal,
      // where both lists apply.
      if (ctx.page_manager_shown && tag != ActionTag::SwitchMode) return tr("cmd.reason.page_manager");
      if (!ctx.page_manager_shown && ctx.home_shown) return tr("cmd.reason.home");
    }
  }
  // Reached by commands and actions alike once the screen allows them. With no document open,
  // zoom_in ends here with the reason in kNoDoc.
  if (auto key = reason_key(row.availability, ctx)) return tr(*key);
  // The prefix marks the rows that came from the vector table and saves the lookup for the others.
  // An id that is not found there adds no condition.
  if (row.id.starts_with("vector.")) {
    if (const VectorCommandRow* v = find_vector_command(row.id)) {
      // Works on a copy because the context is read-only. The Book and document facts are filled
      // in from the context itself, so the vector rules judge by the same state as the tests
      // above, whatever the summary held.
      VectorSelectionSummary s = ctx.vector;
      s.book_open = ctx.book_open;
      s.document_open = ctx.has_document;
      return vector_requirement_reason(v->requirement, s);
    }
  }
  return std::nullopt;
}

}  // namespace quoril
