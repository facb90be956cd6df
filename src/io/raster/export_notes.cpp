/*
 * Scans a document for features that some export formats lose and turns them into sentences for
 * the user. collect_export_features knows nothing of the target: it gathers numeric codes for
 * whatever the document holds. export_notes then takes those codes with a target and asks
 * export_limitation_line for each one, which joins a label to the text explanation gives for that
 * pair and drops the codes the target has no text for. exported_with_changes_body wraps the
 * remaining lines into one message. The code number is the only link between the scan, the label
 * table and the switch, so the three must change together.
 */
#include "io/raster/export_notes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "color/adjustment_layer.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "io/native/load/doc_restore.h"
#include "effects/layer_effect_entries.h"
#include "io/ora/openraster.h"
#include "io/raster/svg_flatten.h"
#include "vector/tree_predicates.h"
#include "vector/vector_node.h"

namespace quoril {

namespace {

using T = ExportTarget;

// Indexed by feature code, so a new code needs its label at exactly that position, and the array
// size also bounds what export_limitation_line accepts. Codes 0 and 1 share a label, as do 26 to
// 28, because they are variants of one subject with different explanations. Code 3 has no label,
// as explanation has no text for it.
constexpr std::array<std::string_view, 31> kLabels = {
    "Animation frames", "Animation frames", "Vector layers", "", "Text layers", "Text with a missing font",
    "Styled text runs", "Mesh gradients", "Some layer effects", "Pattern overlays", "Adjustment layers",
    "Folder masks", "Masked or clipped vector and text layers", "Some blend modes", "Grain and soft mix blends",
    "Live filter layers", "Re-editable transforms", "Colorize hints", "Clone layers", "Per-layer rulers", "Guides",
    "Saved selections", "Timelapse", "More blend modes", "Folder opacity and isolation", "Translucent blending",
    "Knockout layers", "Knockout layers", "Knockout layers", "Soft Light (Photoshop)", "Soft Light"};

// Shared by code 1 for every target and by code 0 for every target but PSD.
constexpr std::string_view kOnlyThisFrame =
    "only the frame you are on is exported. The other frames are not in the file";

// The targets that get no note for codes 16 and 17, whose texts speak of a layer arriving in the
// file. The remaining three, Psd, Svg and OpenRaster, do get one.
bool flat(T target) { return target == T::Png || target == T::Jpeg || target == T::Pdf || target == T::CmykTiff; }

// None means there is nothing to tell the user for this pair; a code without a case ends the same
// way. The texts start in lower case and carry no final full stop, because export_limitation_line
// puts the label and a colon before them and a full stop after. The views point at string
// literals, so they stay valid after the return.
std::optional<std::string_view> explanation(std::uint8_t feature, T target) {
  switch (feature) {
    case 0:
      if (target == T::Psd)
        return "every frame in the play range is in the file as its own flattened layer, ready for Photoshop's "
               "Make Frames From Layers; the layers inside each frame are not separate";
      return kOnlyThisFrame;
    case 1: return kOnlyThisFrame;
    case 2:
      if (target == T::Psd) return "vector layers arrive as ordinary pixel layers, so Photoshop will not have editable paths";
      if (target == T::OpenRaster) return "vector layers arrive as pixels; OpenRaster has no vector artwork";
      break;
    case 4:
      if (target == T::OpenRaster) return "text layers arrive as pixels; OpenRaster has no live text";
      break;
    case 5:
      if (target == T::Psd)
        return "text using a font that is not installed arrives as pixels, because the layout cannot be recreated "
               "without the font";
      if (target == T::Svg)
        return "text using a font that is not installed arrives as a picture, because the layout cannot be "
               "recreated without the font";
      break;
    case 6:
      if (target == T::Psd)
        return "text styled character by character arrives in its layer's one style, because Quoril writes a "
               "single style per Photoshop text record";
      if (target == T::Svg)
        return "text styled character by character arrives in its layer's one style, because Quoril writes a "
               "single style per SVG text element";
      break;
    case 7:
      if (target == T::Svg)
        return "a mesh gradient arrives as an embedded picture with its strokes drawn over it, because SVG has no "
               "mesh gradient";
      break;
    case 8:
      if (target == T::Psd)
        return "some layer effects arrive as their rendered pixel layers rather than live effects, because PSD "
               "cannot describe that combination (a kind worn more than once, or a blend mode Photoshop's effects "
               "do not have)";
      break;
    case 9:
      if (target == T::Psd)
        return "a layer wearing a pattern overlay arrives with all of its effects as rendered pixel layers, because "
               "Photoshop's pattern overlay block has not been measured";
      break;
    case 10:
      if (target == T::Svg)
        return "an adjustment layer cannot be expressed in an SVG, so its effect is not applied in the file";
      if (target == T::OpenRaster)
        return "an adjustment layer cannot be expressed in OpenRaster, so its effect is not applied in the file";
      break;
    case 11:
      if (target == T::OpenRaster)
        return "each outermost active masked folder subtree arrives as one flattened pixel layer, so its child "
               "layers are no longer separate and hidden children inside it are left out, because OpenRaster has "
               "no folder-mask boundary";
      break;
    case 12:
      if (target == T::Svg)
        return "their own layer mask, vector mask and clipping to the layer below are left out, so that artwork "
               "shows in full in SVG viewers";
      break;
    // The scan picks this code by the modes SVG lacks, yet it speaks for OpenRaster too. Modes
    // that SVG names and OpenRaster does not come under code 23 instead, so a mode is not reported
    // under both.
    case 13:
      if (target == T::Svg)
        return "some blend modes have no SVG equivalent, so those layers blend as Normal in SVG viewers";
      if (target == T::OpenRaster)
        return "some blend modes have no standard OpenRaster name. The grain modes and Hard Mix (Soft) are written "
               "with Krita's own names, which Krita keeps; other apps, and other unnamed modes everywhere, show "
               "those layers as Normal";
      break;
    case 14:
      if (target == T::Psd)
        return "Grain Merge, Grain Extract and Hard Mix (Soft) have no Photoshop blend mode, so those layers arrive "
               "set to Normal";
      break;
    case 15:
      if (target == T::Psd)
        return "a live filter layer (Gaussian Blur, Motion Blur, Sharpen or Median) has no Photoshop adjustment, so "
               "it arrives as an empty layer and its effect is not applied in the file";
      break;
    case 16:
      if (!flat(target))
        return "a transformed layer arrives as the pixels it shows here; the original pixels it can be re-edited "
               "from stay only in the Quoril document";
      break;
    case 17:
      if (!flat(target))
        return "a colorized layer arrives as the flat color it shows here; the color hints it is solved from stay "
               "only in the Quoril document";
      break;
    case 18:
      if (target == T::Psd || target == T::OpenRaster)
        return "a clone layer arrives as an ordinary pixel layer showing what it showed here; it no longer follows "
               "its source outside Quoril";
      if (target == T::Svg)
        return "a clone layer arrives as an embedded picture of what it showed here; it no longer follows its "
               "source outside Quoril";
      break;
    // Four codes share these sentences, since the label in front already says which item is meant.
    case 19:
    case 20:
    case 21:
    case 22:
      if (target == T::Psd) return "this is not part of a PSD, so it stays only in the Quoril document";
      if (target == T::Svg) return "this is not part of an SVG, so it stays only in the Quoril document";
      if (target == T::OpenRaster)
        return "this is not part of an OpenRaster file, so it stays only in the Quoril document";
      // Reached by the flat targets only, as the three layered ones have returned above. A PNG of
      // a document with guides and a timelapse therefore gets a line for the timelapse and none
      // for the guides.
      if (feature == 22) return "a timelapse is not part of an image file, so it stays in the Quoril document";
      break;
    case 23:
      if (target == T::OpenRaster)
        return "Exclusion has no OpenRaster name, so those layers are written as Normal and blend as Normal in every "
               "reader";
      break;
    case 24:
      if (target == T::Svg)
        return "a faded Pass Through folder holding blended layers has no SVG group that draws it: its opacity is "
               "applied to each layer inside it, so overlapping layers inside it can look different in SVG viewers";
      break;
    case 25:
      if (target == T::Svg)
        return "SVG viewers mix translucent paint and blend modes in the file's sRGB values, while Quoril mixes "
               "them in linear light, so overlaps and blends can look darker there than on the canvas";
      if (target == T::Pdf)
        return "PDF readers mix translucent paint and blend modes in the file's sRGB values, while Quoril mixes "
               "them in linear light, so overlaps and blends can look darker there than on the canvas";
      break;
    // Codes 26, 27 and 28 carry the same label, but one target does not get two of them from a
    // scan: this one has no text for PSD, the next two have text for PSD alone, and the scan adds
    // at most one of those two.
    case kKnockoutFeature:
      // The flat pictures and PSD carry the knockout; these formats lay the layer on as any other.
      if (target == T::Svg)
        return "a knockout layer arrives as an ordinary layer at its opacity and Fill, because SVG has no knockout, "
               "so what it cuts through here shows under it in SVG viewers";
      if (target == T::Pdf)
        return "a knockout layer arrives as an ordinary layer at its opacity and Fill, so what it cuts through here "
               "shows under it in PDF readers";
      if (target == T::OpenRaster)
        return "a knockout layer arrives as an ordinary layer at its opacity and Fill, because OpenRaster has no "
               "knockout, so what it cuts through here shows under it in other apps";
      break;
    case kKnockedBackgroundFeature:
      if (target == T::Psd)
        return "the bottom layer stays the file's Background, which the knockouts cut down to, and Photoshop keeps "
               "no opacity, Fill, blend mode, layer mask or layer style on a Background, so there it shows whole "
               "at full opacity and Fill in Normal, without its style";
      break;
    case kKnockedClearBackgroundFeature:
      if (target == T::Psd)
        return "the bottom layer stays the file's Background, which the knockouts cut down to, and a Background "
               "has no transparency, so whatever of the layer is erased or see-through goes out white, or in the "
               "paper's colour";
      break;
    case kPhotoshopSoftLightFeature:
      if (target == T::Svg) return "SVG has no name for it, so those layers blend as Normal in SVG viewers";
      if (target == T::OpenRaster)
        return "OpenRaster has no name for it, so those layers are written in its standard Soft Light, which "
               "lifts dark areas less: there they show darker in other apps, and reopen as Soft Light";
      break;
    case kStandardSoftLightFeature:
      if (target == T::Psd)
        return "Photoshop has only its own Soft Light, which lifts dark areas more: there those layers and layer "
               "effects show lighter, and they reopen as Soft Light (Photoshop)";
      break;
    default: break;
  }
  return std::nullopt;
}


// The modes OpenRaster has a name for (the folders' pass-through is its isolation).
bool ora_names(BlendMode mode) {
  // svg:src-over is OpenRaster's Normal, so getting it for another mode means that mode has no
  // name there. Normal has to be tested first, or it would count as unnamed itself.
  return mode == BlendMode::Normal || mode == BlendMode::PassThrough || ora_composite_op(mode) != "svg:src-over";
}

// These are the modes the text of code 14 lists, so a change here needs that sentence changed as
// well.
bool psd_lacks(BlendMode mode) {
  return mode == BlendMode::GrainMerge || mode == BlendMode::GrainExtract || mode == BlendMode::HardMixSoft;
}

// Live filters are stored as adjustment records, so such a layer gives both code 10 and code 15.
// No target prints both: for a Gaussian Blur layer PSD has a text for 15 only, and SVG and
// OpenRaster for 10 only.
bool is_live_filter(const AdjustmentLayerRecord& record) {
  return std::holds_alternative<GaussianBlurData>(record.kind) || std::holds_alternative<MotionBlurData>(record.kind) ||
         std::holds_alternative<SharpenData>(record.kind) || std::holds_alternative<MedianData>(record.kind);
}

// 9 for a pattern overlay, 8 for a stack PSD cannot describe live (empty, or a kind worn
// more than once), none when it can.
std::optional<std::uint8_t> effects_feature(const LayerEffects& e) {
  // Tested before the counts because one pattern overlay settles the answer: the text of code 9
  // says that all of the layer's effects go out as pixels, whatever else it wears.
  if (!e.pattern_overlays.empty()) return 9;
  // Only the kinds held as lists can be worn more than once, so only they are counted; the outer
  // glow and the bevel are tested for presence on the next line. One drop shadow with one stroke
  // gives counts of 1 and 1 and no code, while two drop shadows give a count of 2 and code 8.
  const std::array<std::size_t, 7> counts = {e.drop_shadows.size(),     e.inner_shadows.size(), e.strokes.size(),
                                             e.color_overlays.size(),   e.inner_glows.size(),
                                             e.gradient_overlays.size(), 0};
  const bool any = e.outer_glow || e.bevel || std::any_of(counts.begin(), counts.end(), [](std::size_t n) { return n; });
  if (!any) return 8;
  if (std::any_of(counts.begin(), counts.end(), [](std::size_t n) { return n > 1; })) return 8;
  return std::nullopt;
}

// Whether any effect of the stack blends in a mode the test picks; the kinds kept in their
// stored form hold the stored blend code.
template <class Test>
bool effects_blend(const LayerEffects& e, Test&& picks) {
  // A stored code that effect_blend_mode cannot turn into a mode counts as not picked, so an
  // unknown value adds no note.
  const auto code = [&](std::uint32_t stored) {
    const std::optional<BlendMode> mode = effect_blend_mode(stored);
    return mode && picks(*mode);
  };
  const auto any = [](const auto& list, auto&& test) { return std::any_of(list.begin(), list.end(), test); };
  return any(e.drop_shadows, [&](const EffectShadow& s) { return picks(s.blend_mode); }) ||
         any(e.inner_shadows, [&](const EffectShadow& s) { return picks(s.blend_mode); }) ||
         any(e.strokes, [&](const EffectStroke& s) { return picks(s.blend_mode); }) ||
         any(e.color_overlays, [&](const EffectColorOverlay& o) { return picks(o.blend_mode); }) ||
         any(e.inner_glows, [&](const EffectInnerGlowWire& g) { return code(g.blend); }) ||
         any(e.gradient_overlays, [&](const EffectGradientOverlayWire& g) { return code(g.blend); }) ||
         any(e.pattern_overlays, [&](const EffectPatternOverlayWire& o) { return code(o.blend); }) ||
         (e.outer_glow && code(e.outer_glow->blend)) ||
         (e.bevel && (code(e.bevel->highlight.blend) || code(e.bevel->shadow.blend)));
}

}  // namespace

// The modes CSS compositing names; the rest blend as Normal in an SVG viewer.
bool svg_expresses(BlendMode mode) {
  // An allow list: a mode that is not named here counts as missing from SVG and leads to code 13
  // unless the scan sets it apart. PassThrough is listed so that ordinary pass-through folders do
  // not raise that note.
  switch (mode) {
    case BlendMode::Normal: case BlendMode::Multiply: case BlendMode::Screen: case BlendMode::Overlay:
    case BlendMode::Darken: case BlendMode::Lighten: case BlendMode::ColorDodge: case BlendMode::ColorBurn:
    case BlendMode::HardLight: case BlendMode::SoftLight: case BlendMode::Difference: case BlendMode::Exclusion:
    case BlendMode::Hue: case BlendMode::Saturation: case BlendMode::Color: case BlendMode::Luminosity:
    case BlendMode::PassThrough:
      return true;
    default:
      return false;
  }
}

std::string_view export_target_name(ExportTarget target) {
  constexpr std::array<std::string_view, 7> kNames = {"PNG", "JPEG", "PDF", "CMYK TIFF", "PSD", "SVG", "OpenRaster"};
  // The names follow the order of ExportTarget. The index is clamped, so a value past the end
  // gives the last name instead of reading outside the array.
  return kNames[std::min<std::size_t>(static_cast<std::size_t>(target), kNames.size() - 1)];
}

// The order of the checks is the order of the result, but export_notes sorts the codes again, so
// it does not affect the printed lines. Some checks ask for visible layers only and others, such
// as those for vector, text and effects, count hidden layers too.
std::vector<std::uint8_t> collect_export_features(const LoadedDocument& doc, bool animation_mode) {
  std::vector<std::uint8_t> out;
  const auto add = [&](std::uint8_t code) {
    // Several checks can lead to the same code, so the list is searched before each insert; it
    // stays short enough for a linear search.
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  };
  const DocumentLayers& layers = doc.layers_state;
  const auto any_layer = [&](auto&& test) { return std::any_of(layers.layers.begin(), layers.layers.end(), test); };
  const auto vector = [](const Layer& l) { return (l.graphic && !l.graphic->nodes.empty()) || l.vector_strokes; };
  // A text layer keeps its text beside its pixels.
  const auto text = [](const Layer& l) { return l.text != nullptr; };

  // Recorded for the inventory only: no target has a text for code 3, so it never becomes a line.
  if (any_layer([](const Layer& l) { return l.occupancy.present > 0; })) add(3);
  if (any_layer(vector)) add(2);
  if (any_layer(text)) add(4);
  if (any_layer([](const Layer& l) {
        return l.graphic && std::any_of(l.graphic->nodes.begin(), l.graphic->nodes.end(),
                                        [](const VectorNodeRef& n) { return subtree_has_mesh(*n); });
      }))
    add(7);
  if (any_layer([](const Layer& l) { return l.retained_transform != nullptr; })) add(16);
  if (any_layer([](const Layer& l) { return l.colorize != nullptr; })) add(17);
  // Stops at the first layer whose effects give a code, so at most one of 8 and 9 is added and the
  // lowest such layer in the stack decides which.
  for (const Layer& l : layers.layers) {
    if (!l.live_effects) continue;
    if (const auto code = effects_feature(*l.live_effects)) {
      add(*code);
      break;
    }
  }
  if (any_layer([](const Layer& l) { return l.adjustment != nullptr; })) add(kAdjustmentLayerFeature);
  if (std::any_of(layers.folder_masks.begin(), layers.folder_masks.end(),
                  [](const auto& entry) { return entry.second.enabled; }))
    add(11);
  if (any_layer([&](const Layer& l) {
        return l.visible && (vector(l) || text(l)) && ((l.mask && l.mask->enabled) || l.clipped);
      }))
    add(12);
  // Tests the modes of visible layers and visible folders alike, since a folder blends as a group
  // with a mode of its own. Modes inside layer effects are not looked at here.
  const auto blends = [&](auto&& lacks) {
    return any_layer([&](const Layer& l) { return l.visible && lacks(l.blend_mode); }) ||
           std::any_of(layers.folders.begin(), layers.folders.end(),
                       [&](const FolderNode& f) { return f.visible && lacks(f.blend_mode); });
  };
  // Photoshop's Soft Light is said on its own line, as OpenRaster writes it as the nearest mode.
  if (blends([](BlendMode m) { return !svg_expresses(m) && m != BlendMode::SoftLightPhotoshop; }))
    add(kUnnamedBlendModeFeature);
  if (blends(psd_lacks)) add(14);
  // The modes an SVG names but OpenRaster does not (the rest are said by code 13).
  if (blends([](BlendMode m) { return svg_expresses(m) && !ora_names(m); })) add(23);
  if (blends([](BlendMode m) { return m == BlendMode::SoftLightPhotoshop; })) add(kPhotoshopSoftLightFeature);
  // Layer effects go to PSD in the same Soft Light as their layers.
  const auto standard_soft_light = [](BlendMode m) { return m == BlendMode::SoftLight; };
  // Effects are searched as well as layers and folders, so a Normal layer whose drop shadow blends
  // in Soft Light is enough to add the code.
  if (blends(standard_soft_light) || any_layer([&](const Layer& l) {
        return l.visible && l.live_effects && effects_blend(*l.live_effects, standard_soft_light);
      }))
    add(kStandardSoftLightFeature);
  if (std::any_of(layers.folders.begin(), layers.folders.end(), [&](const FolderNode& f) {
        const auto mask = layers.folder_masks.find(f.id);
        if (!f.visible || (mask != layers.folder_masks.end() && mask->second.enabled)) return false;
        // Only a faded Pass Through folder whose layers mix in a mode with what lies under it:
        // an SVG group that fades draws its content apart, as any other folder does.
        if (f.blend_mode != BlendMode::PassThrough || (f.opacity >= 1.0f && f.fill >= 1.0f)) return false;
        return any_layer([&](const Layer& l) {
          // A layer in a mode, or a folder in one that it lies in, mixing up to the folder.
          bool mixes = l.visible && l.blend_mode != BlendMode::Normal && l.blend_mode != BlendMode::PassThrough;
          std::optional<std::uint64_t> at = l.folder;
          // Climbs from the layer's folder towards the root. The step limit ends the walk even if
          // the parent links form a loop, since a proper chain cannot be longer than the number of
          // folders.
          for (std::size_t steps = 0; at && mixes && steps <= layers.folders.size(); ++steps) {
            if (*at == f.id) return true;
            const auto inner = std::find_if(layers.folders.begin(), layers.folders.end(),
                                            [&](const FolderNode& n) { return n.id == *at; });
            if (inner == layers.folders.end()) return false;
            // A folder that is not Pass Through blends its content as one group, so its own mode
            // replaces the layer's from here up. A Multiply layer in a Normal folder inside the
            // faded one stops counting at the Normal folder; if the inner folder is Pass Through,
            // the Multiply carries on up and code 24 is added.
            if (inner->blend_mode != BlendMode::PassThrough) mixes = inner->blend_mode != BlendMode::Normal;
            at = inner->parent;
          }
          return false;
        });
      }))
    add(24);
  if (any_layer([](const Layer& l) { return l.adjustment && is_live_filter(*l.adjustment); })) add(15);
  if (any_layer([](const Layer& l) { return l.visible && l.clone_source; })) add(18);
  // This test also guards the block: it can only pass when there is at least one layer, so taking
  // the front layer below is valid.
  if (any_layer([](const Layer& l) { return l.visible && l.knockout != Knockout::None; })) {
    add(kKnockoutFeature);
    // The knockouts that reach the bottom layer cut down to it as drawn when it is the
    // Background; one that stops at its folder leaves it an ordinary layer.
    const Layer& bottom = layers.layers.front();
    bool reached = false;
    // Starts at 1 because layer 0 is the bottom layer that the others may cut down to. Visibility
    // is the effective one here, unlike in the test above.
    for (std::uint64_t i = 1; i < layers.layers.size() && !reached; ++i) {
      const Layer& l = layers.layers[i];
      reached = knockout_reaches_bottom(l.knockout, layer_is_effectively_visible(layers, i), l.clipped,
                                        l.folder.has_value());
    }
    // The bottom layer is treated as the Background only if it is flagged as one and is a plain
    // visible layer at the root: not clipped, not an adjustment and not a knockout itself.
    // Otherwise neither 27 nor 28 is added.
    const bool cut_to = reached && layers.bottom_layer_is_background && !bottom.folder && bottom.visible && !bottom.clipped &&
                        !bottom.adjustment && bottom.knockout == Knockout::None;
    const bool styled = bottom.live_effects && !layer_effects_empty(*bottom.live_effects);
    const bool drawn_otherwise = bottom.blend_mode != BlendMode::Normal || bottom.mask.has_value();
    // Chooses between the two PSD notes. A Background at opacity 0.5 gives 27, as its look is
    // lost; one at full opacity and Fill, in Normal, with no mask or style gives 28, where only
    // transparency is at stake.
    if (cut_to && (bottom.opacity < 1.0f || bottom.fill_opacity < 1.0f || styled || drawn_otherwise))
      add(kKnockedBackgroundFeature);
    else if (cut_to)
      add(kKnockedClearBackgroundFeature);
  }
  if (doc.timeline.frame_count >= 2) add(animation_mode ? 0 : 1);
  if (!doc.rulers.empty()) add(19);
  if (!doc.guides.empty()) add(20);
  if (!layers.selection_channels.empty()) add(21);
  if (!doc.timelapse_segments.empty()) add(22);
  // Artwork drawn with an opacity or a mode, or translucent in itself; a pixel layer (text,
  // fill and effect layers among them) drawn with an opacity or a mode over something shown
  // below it (the page colour included); an adjustment layer over something shown, as it
  // changes the pixels below. A document that mixes on its stored values mixes its layers and
  // its artwork's objects as viewers do.
  bool below = (layers.page_color & 1) != 0;
  const bool layers_mix_alike = layers.color_mixing == ColorMixing::StoredValues;
  for (const Layer& l : layers.layers) {
    if (!l.visible) continue;
    const bool artwork = l.graphic && !l.graphic->nodes.empty();
    const bool blends = !layers_mix_alike && (l.opacity < 1.0f ||
                                              (l.blend_mode != BlendMode::Normal && l.blend_mode != BlendMode::PassThrough));
    // Artwork can count with nothing beneath it, because its own objects may overlap; the other
    // kinds need something below. With the page bit clear, a pixel layer at opacity 0.5 at the
    // bottom does not count but sets the flag, and a Multiply pixel layer above it then adds code
    // 25. When layers mix on stored values, none of the three branches can be true.
    const bool mixes = artwork ? blends || (!layers_mix_alike && vector_nodes_mix(l.graphic->nodes))
                       : l.adjustment ? below && !layers_mix_alike
                                      : below && blends && (l.fill || l.occupancy.present > 0);
    if (mixes) {
      add(25);
      break;
    }
    // Updated only after the layer was judged, so that a layer does not count as lying over
    // itself.
    below = below || artwork || l.fill || l.occupancy.present > 0;
  }
  return out;
}

std::optional<std::string> export_limitation_line(std::uint8_t feature, ExportTarget target) {
  // Keeps the label lookup in range: codes from 31 up give none, as do pairs without a text.
  if (feature >= kLabels.size()) return std::nullopt;
  const auto text = explanation(feature, target);
  if (!text) return std::nullopt;
  return fmt::format("{}: {}.", kLabels[feature], *text);
}

// Takes the codes by value because it reorders them. Sorting comes first, since unique only drops
// neighbouring repeats: 18, 10, 10 becomes 10, 18, and the lines come out in code order. The
// result is empty when the target carries everything listed.
std::vector<std::string> export_notes(ExportTarget target, std::vector<std::uint8_t> features) {
  std::sort(features.begin(), features.end());
  features.erase(std::unique(features.begin(), features.end()), features.end());
  std::vector<std::string> out;
  for (std::uint8_t feature : features)
    if (auto line = export_limitation_line(feature, target)) out.push_back(std::move(*line));
  return out;
}

std::optional<std::string> exported_with_changes_body(std::string_view file_name, ExportTarget target,
                                                      const std::vector<std::string>& notes,
                                                      const std::optional<std::string>& given) {
  // With no notes, the message must not claim that the format fell short, so the export's own note
  // stands alone after a plain statement that the file was written. With neither there is no
  // message at all.
  if (notes.empty()) {
    if (!given) return std::nullopt;
    return fmt::format("{} was written.\n\n{}", file_name, *given);
  }
  // Each note becomes a paragraph of its own, and the export's own note, if there is one, follows
  // as the last.
  std::string body = fmt::format("{} was written, but {} cannot carry everything this document holds.\n\n{}",
                                 file_name, export_target_name(target), fmt::join(notes, "\n\n"));
  if (given) body = fmt::format("{}\n\n{}", body, *given);
  return body;
}

}  // namespace quoril
