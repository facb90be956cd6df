// What the vector panels show of the open vector document and its object selection, built
// once a frame by the host before the panels are drawn; the panels only read it. With nothing
// selected the stroke fields hold the defaults for new shapes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "ui/commands/app_action.h"
#include "records/doc_extension_records.h"
#include "ui/commands/vector_commands.h"
#include "vector/object_measures.h"

namespace quoril {

// One row of the Objects list: a node of a graphic layer's tree, depth first from the top of
// the stack, or the layer itself (`layer` set, depth 0).
struct ObjectTreeRow {
  void* thumbnail = nullptr;  // the object's picture (a toolkit texture id); none yet, or a group
  std::uint64_t id = 0;  // the node's id, or the layer's id for a layer row
  std::uint64_t layer_id = 0;
  std::uint32_t depth = 0;
  std::string name;
  bool layer = false;
  bool group = false;
  bool hidden = false;
  bool locked = false;
  bool selected = false;
  bool has_children = false;
  std::string kind;  // a word for the node's kind, shown dimmed and searched
  std::optional<std::string> clone_source, symbol_name;  // a linked clone's source, an instance's symbol
};

// The Objects list's rows, shared by the copies of a summary rather than copied with it: each
// panel's summary of a frame is a copy of the document's, which for a document of a million
// objects holds a million rows.
class ObjectTreeRows {
 public:
  using Rows = std::vector<ObjectTreeRow>;
  operator const Rows&() const { return rows_ ? *rows_ : none(); }
  const Rows& rows() const { return *this; }
  std::size_t size() const { return rows().size(); }
  bool empty() const { return rows().empty(); }
  const ObjectTreeRow& operator[](std::size_t i) const { return rows()[i]; }
  const ObjectTreeRow& back() const { return rows().back(); }
  Rows::const_iterator begin() const { return rows().begin(); }
  Rows::const_iterator end() const { return rows().end(); }
  // The rows as shared: what a cache of their reading keys on (none: no rows).
  std::shared_ptr<const Rows> shared() const { return rows_; }
  // The rows to change, made this copy's own first.
  Rows& edit() {
    if (!rows_) rows_ = std::make_shared<Rows>();
    else if (rows_.use_count() > 1) rows_ = std::make_shared<Rows>(*rows_);
    return *rows_;
  }

 private:
  static const Rows& none() {
    static const Rows empty;
    return empty;
  }
  std::shared_ptr<Rows> rows_;
};

struct StrokeSummary {
  bool present = false;  // the selection has a stroke row (always with nothing selected)
  // The Stroke row: the first stroke row's colour (a gradient's first stop, grey for a
  // pattern) and whether it is shown; no paint reads as not shown.
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  bool shown = true;
  bool gradient = false, pattern = false;  // the row shows the word in place of a swatch
  float width = 1.0f;
  std::uint8_t cap = 0, join = 0, align = 0;
  float miter_limit = 4.0f;
  std::vector<float> dash;
  float dash_offset = 0.0f;
  std::optional<std::uint8_t> start_marker, end_marker;
  bool uniform = true;  // no width profile
  std::uint8_t profile_preset = 255;  // the built-in width profile the points match; 255 none
  bool custom_profile = false;        // width points that match no built-in profile
  float taper = 1.0f;                 // the matched profile's taper amount
};

// The selected groups' compositing, from the first of them.
struct GroupSummary {
  std::uint64_t count = 0;
  float opacity = 1.0f;
  std::uint8_t blend = 0;  // BlendMode
  bool isolate = false;
  std::uint8_t clip_mode = 0;  // 0 outline, 1 alpha mask, 2 luminance mask
  bool clip_group = false;     // a clipping or mask group is among them
};

// The page under the artwork, for the Document section's Paper row (Vector mode only).
struct PageState {
  bool color_present = false;
  std::uint8_t red = 255, green = 255, blue = 255;
  bool paper_visible = false;
  bool paper_present = false;  // the bottom layer is a raster layer named "Paper"
  bool paper_has_pixels = false;
  std::array<std::uint8_t, 3> paper_rgb{255, 255, 255};  // meaningful with pixels only
};

// The page colour the Paper row asks for: none clears it; `merge` joins the step a drag in
// the picker started.
struct PageColorRequest {
  std::optional<std::array<std::uint8_t, 3>> rgb;
  bool merge = false;
};
// A new print resolution from the Document section: the pixels stay, a drag is one step.
struct PrintResolutionRequest {
  float dpi = 72.0f;
};

// The corners the Corners section edits: present when there is at least one.
struct CornerSummary {
  bool shared_radius = true;  // false: the corners differ ("Mixed")
  float radius = 0.0f;
  std::uint64_t count = 0;
  std::uint8_t style = 0;  // 0 Round, 1 Chamfer, 2 Inverted; 255 when they differ
};

// A symbol definition as the Symbols panel lists it.
struct SymbolSummary {
  std::uint64_t id = 0;
  std::string name;
  std::uint64_t placed = 0;  // instances in the document's graphic layers
};

// A name typed into an Objects list row: already trimmed and not empty.
struct ObjectRenameRequest {
  std::uint64_t id = 0;
  std::string name;
};

// Align X or Y (modes 1, 4) or Space X or Y (6, 7) of the selected anchors.
struct AnchorAlignRequest {
  std::uint8_t mode = 1;
};

// How an arc is closed: an open curve, a straight chord, or a slice through the centre.
enum class ArcMode : std::uint8_t { Arc = 0, Chord = 1, Slice = 2 };

// The editable shape of the selected object, as the Shape section shows it and asks for it:
// a kind and that kind's numbers, lengths in document pixels, angles in degrees clockwise
// from the right. Kinds: 0 advanced object, 1 rectangle, 2 ellipse, 3 arc, 4 polygon,
// 5 star, 6 spiral, 7 line, 8 linked clone, 9 live offset.
struct LiveShape {
  std::uint8_t kind = 1;
  std::array<float, 4> corners{};  // rectangle
  float width = 0, height = 0;     // rectangle
  float rx = 0, ry = 0;            // ellipse, arc
  // The arc's centre; not-a-number stands for the centre of the object's current bounds.
  float cx = std::numeric_limits<float>::quiet_NaN(), cy = std::numeric_limits<float>::quiet_NaN();
  float start = 0, end = 0;
  ArcMode mode = ArcMode::Arc;
  std::uint32_t count = 0;                  // polygon sides, star points
  float radius = 0, inner_radius = 0;       // polygon, star (outer and inner), spiral
  float corner = 0;                         // polygon, star
  float turns = 0, inner_share = 0;         // spiral
  float length = 0;                         // line
  float distance = 0;                       // live offset
  std::uint8_t advanced_kind = 0;           // 0 Blend, 1 Mesh Gradient, 2 Envelope, 3 Perspective, 4 Live Effects
};

// The Fill row: the first fill row's colour and whether it shows, like the stroke's.
struct FillSummary {
  std::array<std::uint8_t, 4> rgba{255, 255, 255, 255};
  bool shown = true;
  bool gradient = false, pattern = false;
};

struct ObjectPropertiesSummary {
  bool document_open = false;
  // The Document section: the canvas, its print resolution, the page and the artboards.
  std::uint32_t canvas_width = 0, canvas_height = 0;
  float resolution = 72.0f;
  std::optional<PageState> page;
  std::uint64_t artboards = 0;
  // Draws the compact artboard picker in the current row (set when there are artboards).
  std::function<void(std::vector<AppAction>&)> artboard_picker;
  // The Anchor section: the anchors selected with Direct Selection and the kind they share
  // (255 when they differ).
  std::uint64_t selected_anchors = 0;
  // Where the selected anchors of editable paths lie on the canvas, for their X and Y fields.
  std::vector<AnchorPosition> anchor_points;
  std::uint8_t anchor_kind = 255;
  std::optional<CornerSummary> corners;
  // The Character and Paragraph sections' bodies, set while the selection holds text objects
  // (the Shape section then stays away).
  std::function<void(std::vector<AppAction>&)> text_character, text_paragraph;
  // The Shape section's record: the one selected object's live shape, none for a plain path,
  // a text or several objects.
  std::optional<LiveShape> shape;
  bool has_object_selection = false;
  std::uint64_t selected_objects = 0;
  // What align and distribute move: the selected objects and the raster layers chosen in the
  // Layers panel beside them.
  std::uint64_t aligned_items = 0;
  std::uint64_t advanceable_paths = 0;  // selected paths an advanced object can be made from
  std::optional<std::string> selection_name;
  std::string description;  // one line: what is selected
  std::vector<std::string> mixed;
  bool group_selected = false;
  bool linked_clone_selected = false;
  bool compound_selected = false;  // a plain path with two or more sub-paths
  StrokeSummary stroke;
  FillSummary fill;
  float opacity = 1.0f;  // the appearance opacity of the first selected object
  std::optional<GroupSummary> group;
  // The selection's bounds (left, top, right, bottom) when it has any.
  std::optional<std::array<float, 4>> bounds;
  std::uint8_t reference_point = 0;  // 0..8, row by row from the top left
  bool constrain_proportions = false;
  // Transforms resize stroke widths with the artwork.
  bool scale_strokes = false;
  std::uint8_t align_reference = 1;
  bool exact_gap = false;
  float gap = 0.0f;
  bool active_artboard = false;
  // The Symbols panel: the document's definitions in stored order and the symbol of the
  // selected instance (its id and name).
  std::vector<SymbolSummary> symbols;
  // The groups entered in isolation, outermost first, by name.
  std::vector<std::string> isolation_names;
  std::optional<SymbolSummary> selected_instance;
  ObjectTreeRows tree;
  // The canvas aids of the View section.
  bool grid_shown = false;
  bool smart_guides = false;
  bool rulers_shown = false;
  bool outline_view = false;
  // What snapping snaps to: anchors, guides, grid, edges.
  std::array<bool, 4> snap_targets{};
  // The key chords named in the Smart Guides and Rulers hovers ("no shortcut" when unbound).
  std::string smart_guides_key;
  std::string rulers_key;
  // The Vector tool strip's groups in strip order (tool ids) and the tool in use.
  std::vector<std::vector<std::uint8_t>> tool_groups;
  std::uint8_t active_tool = 0;
  // The key chords of the tools that have one, as the menus write them.
  std::vector<std::pair<std::uint8_t, std::string>> tool_keys;
  // The key chord bound to a vector command (by its id), as the menus write it; none when
  // unbound or when no lookup is given.
  std::function<std::optional<std::string>(std::string_view)> command_chord;
  // The parameters of the selected advanced object, when the selection is one.
  std::optional<AdvParameters> advanced;
  // What the vector commands' availability is decided from.
  VectorSelectionSummary commands;
};

// Whether `name` is among the mixed property names (the whole name, case-sensitive).
bool summary_mixed(const ObjectPropertiesSummary& s, std::string_view name);

}  // namespace quoril
