// The SVG scene: what the reader makes of an SVG file, a self-contained value that owns all
// its data (no reference into the file or the parsed tree), in canvas pixels with y down.
// What vector objects cannot hold (filter effects, masks of several shapes) arrives as
// images drawn at the canvas resolution in the artwork's place, and the notes say so.
//
// Invariants the reader guarantees: vector groups hold only path objects and vector groups;
// no group at level 128 or deeper (items directly
// in a layer group are level 1) has children or a clip object; the images' pixel bytes sum
// to at most the image budget.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct SvgObject {
  std::string name;
  std::vector<SubPath> subpaths;
  std::vector<AppearanceItem> rows;  // bottom row first
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  VectorTransform transform = kIdentityTransform;  // to the parent's space
};

// A piece of a faded, blended or isolated group that holds pictures, which the reader takes
// apart into its pictures and the runs of vector artwork between them, each taking the
// group's opacity and mode: the group (one id a group), its opacity and mode, and the piece's
// own opacity and mode before the group's reached it. Where the pieces are still side by side
// as the group left them, they can become one folder that composites as the group did.
struct SvgFolderMark {
  std::uint32_t id = 0;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  float own_opacity = 1.0f;
  BlendMode own_blend = BlendMode::Normal;
  // What the piece holds with the group's reached it: a piece changed since is left alone.
  float spread_opacity = 1.0f;
  BlendMode spread_blend = BlendMode::Normal;
};

struct SvgImage {
  std::vector<std::uint8_t> pixels;  // straight RGBA8, rows from the top
  std::int64_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  // How the picture's layer composites: a group's opacity and blend mode around it.
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  // For a filter's result, the filtered element's own bounding box on the canvas (its corners):
  // a group around it measures that box, not the filter region the pixels fill.
  std::optional<std::array<VectorPoint, 4>> box;
  std::optional<SvgFolderMark> folder;
};

struct SvgItem;

enum class SvgGroupClip : std::uint8_t { ClipPath = 0, AlphaMask = 1, LuminanceMask = 2 };

struct SvgGroup {
  float opacity = 1.0f;
  bool isolate = false;
  SvgGroupClip clip_kind = SvgGroupClip::ClipPath;
  BlendMode blend = BlendMode::Normal;
  std::string name;
  std::vector<SvgItem> children;
  VectorTransform transform = kIdentityTransform;
  std::optional<SvgObject> clip;  // in the group's space
  std::optional<SvgFolderMark> folder;
};

// Path object, vector group (vector kinds only below), image, or folder group (holds an
// image somewhere below).
enum class SvgItemKind : std::uint8_t { Path = 0, VectorGroup = 1, Image = 2, FolderGroup = 3 };

struct SvgItem {
  SvgItemKind kind = SvgItemKind::Path;
  std::variant<SvgObject, SvgGroup, SvgImage> payload;
};

// A filter that is a plain drop shadow of a whole top-level element, carried as its layer's
// own effect: the settings in canvas pixels and sRGB, and the shadow as the file draws it at
// full strength (straight RGBA; `opacity` applies on top) for the layer that shows the effect.
struct SvgLayerShadow {
  std::array<std::uint8_t, 3> rgb{0, 0, 0};
  float opacity = 1;
  std::int32_t dx = 0, dy = 0;
  float deviation = 0;  // the blur's standard deviation in canvas pixels
  SvgImage pixels;
};

struct SvgLayerGroup {
  std::string name;
  std::vector<SvgItem> items;
  bool visible = true;
  // How the layer composites; a layer group holding anything but vector items keeps 1 and
  // Normal (its group carries them).
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  std::optional<SvgLayerShadow> shadow;  // drawn under the items
  // The layer group holding it, when layer groups nest and are read as folders (its index
  // in the scene's folders).
  std::optional<std::size_t> folder;
};

// A layer group that holds layer groups, read as a folder: Pass Through when the group is a
// plain one (its layers mix with what lies under it), else composited apart in its mode.
struct SvgSceneFolder {
  std::string name;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::PassThrough;
  bool visible = true;
  std::optional<std::size_t> parent;  // an earlier folder of the list
  // The group's mask as the folder's, drawn at the canvas size (width x height values, 255
  // shows); empty when the group has none.
  std::vector<std::uint8_t> mask;
};

// The artwork of an SVG pattern, in its tile's space; pattern paints name it by its index.
struct SvgPatternSymbol {
  std::string name;
  std::vector<SvgItem> items;  // vector kinds only
};

// A valid file may draw nothing (no children, or only what is not displayed): its scene holds
// no item, and a reader of it decides whether that is an empty picture or nothing to add.
// The program's own namespace for what SVG has no word for, and its mark on the root of a
// document whose blend modes work on the linear values.
inline constexpr std::string_view kSvgQuorilNamespace = "urn:x-quoril:svg";
inline constexpr std::string_view kSvgLinearModesMixing = "linear-modes";

struct SvgScene {
  std::vector<SvgLayerGroup> layers;
  std::vector<SvgSceneFolder> folders;  // only when asked for (SvgLayerFolders::Keep)
  std::vector<SvgPatternSymbol> patterns;
  std::vector<std::string> notes;
  std::uint64_t vector_objects = 0;
  std::uint32_t width = 0, height = 0;
  // The root says its artwork composites in linear light (color-interpolation="linearRGB"),
  // not on the stored sRGB values as SVG's default has it.
  bool linear_light = false;
  // And, with it, the program's own mark that its blend modes work on the linear values too
  // (quoril:color-mixing="linear-modes" in the program's namespace on the root).
  bool linear_modes = false;
  // The root gives neither a viewBox nor a width or height in absolute units: shown as an
  // image, it takes the image's box as its viewport, unscaled.
  bool sizeless = false;
  // Groups taken apart around their pictures that a new document keeps whole as folders: a
  // live document, which takes them apart, adds them to the note of split groups.
  std::uint64_t groups_foldered = 0;
};

// Whether any layer group of the scene holds an item.
bool svg_scene_has_items(const SvgScene& scene);

// References left out, each named once ("clip path #c"): the first few names kept for the
// note, all of them for the count.
struct SvgDroppedReferences {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
};

// What was lost without failing, counted while converting and turned into the notes.
struct SvgImportCounts {
  SvgDroppedReferences cyclic_references, deep_references;
  SvgDroppedReferences missing_families;  // font families text asked for, none of its list installed
  std::vector<std::string> outlined_names;
  std::uint64_t text_elements = 0;
  std::uint64_t empty_pattern_fills = 0;
  std::uint64_t masks_dropped = 0;
  std::uint64_t masks_flattened = 0;
  std::uint64_t filters_ignored = 0;
  std::uint64_t filters_flattened = 0;
  std::uint64_t filters_as_effects = 0;
  std::uint64_t patterns_flattened = 0;
  std::uint64_t markers_flattened = 0;  // shapes drawn as pixels for their markers' pictures
  std::uint64_t pixel_work_exceeded = 0;
  std::uint64_t filter_primitive_left_out = 0;
  std::vector<std::string> left_out_primitive_names;
  std::uint64_t clips_dropped = 0;
  std::uint64_t images_straightened = 0;
  std::uint64_t images_not_decoded = 0;
  std::uint64_t images_not_read = 0;
  std::uint64_t foreign_objects = 0;
  std::uint64_t css_imports_left_out = 0;  // @import rules whose sheet was not read
  std::uint64_t css_sheets_cut = 0;        // style elements read only up to the style sheet budget
  std::uint64_t css_matching_cut = 0;      // elements styled without the rules left once the selector tests ran out
  std::uint64_t groups_split = 0;
  std::uint64_t strokes_approximated = 0;
  std::uint64_t strokes_outlined = 0;
  std::uint64_t strokes_clipped = 0;  // outlined for their clipped miters alone
  std::uint64_t values_too_long = 0;  // style values that var() grew past the size limit
  std::uint64_t custom_properties_over_budget = 0;  // custom property values past what a file may hold
  bool text_not_laid_out = false;
};

// The notes in their fixed order, each present only when its count is not 0.
std::vector<std::string> svg_import_notes(const SvgImportCounts& counts);

}  // namespace quoril
