// The tool settings the strip and the options bar show and change: the active tool, the
// brush tools' size, hardness, opacity and flow, the fill, wand and selection options, the
// shape, mesh, liquefy and snap options. One plain record the App keeps for the run.
//
// Every change arrives as an action and passes apply_tool_action, which holds each value to
// its bounds (a value that is not a finite number keeps the old one, or takes the stated
// fallback). Some of them live in the preferences file: brush sizes by brush name, the
// eraser's, smudge's and blur's brush records, the fill record, Smart Shape and the last
// tool; restore_tool_settings reads them back (bounded) and capture_tool_settings writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/rgb8.h"
#include "tools/tool_id.h"

namespace quoril {

struct AppAction;
struct AppSettings;
struct ToolBrush;

// Size, hardness, opacity and flow of the brush one family of tools paints with.
struct BrushToolValues {
  float size = 24.0f;     // canvas pixels, 1..2000
  float hardness = 0.85f; // 0..1
  float opacity = 1.0f;   // 0..1
  float flow = 1.0f;      // 0..1
  bool operator==(const BrushToolValues&) const = default;
};

inline constexpr float kBrushSizeMin = 1.0f;
inline constexpr float kBrushSizeMax = 2000.0f;

struct ToolSettings {
  ToolId active = tool::kBrush;
  float smudge_sample_radius = 0.15f;  // share of the tip radius, 0.05..1
  bool smudge_sample_all_layers = false;
  std::uint8_t eraser_vector_mode = 0;  // 0..2
  bool erase_mode = false;
  Rgb8 brush_color{0, 0, 0};
  bool smart_shape = true;
  bool clone_aligned = true;
  float shape_line_width = 8.0f;  // 1..512
  bool shape_filled = true;
  std::uint8_t transform_mode = 0;  // Free, Distort, Perspective, Skew
  std::uint64_t mesh_grid_size = 5; // odd, 3..9
  // Fill and magic wand.
  std::uint8_t fill_tolerance = 45;  // percent
  bool fill_contiguous = true;
  std::int32_t fill_expand = 4;       // -20..20
  std::uint8_t fill_expand_mode = 2;  // Even, ToDarkest, UnderLine
  std::uint32_t fill_close_gap = 3;   // 0..16
  bool fill_sample_all_layers = true;
  bool fill_wall_canvas_edge = true;
  std::uint8_t fill_anti_aliasing = 0;  // 0..3
  bool fill_soft_edge = true;
  std::uint8_t fill_sample = 1;  // 1, 3 or 5
  bool fill_gradient = false;
  // Selection tools.
  std::uint8_t selection_mode = 0;  // Replace, Add, Subtract, Intersect
  float selection_feather = 0.0f;   // 0..250
  // Snapping and guides.
  bool snap_enabled = false;
  float snap_magnetism = 0.5f;  // 0..1
  bool grid_snap = false;
  std::uint64_t guide_count = 0;
  // Liquefy.
  float liquefy_size = 96.0f;      // 12..1024
  float liquefy_strength = 0.5f;   // 0..1
  std::uint8_t liquefy_mode = 0;   // Push, Pinch, Expand, Twirl
  bool liquefy_reverse = false;
  bool liquefy_session_open = false;
  bool mesh_session_open = false;
  // Symmetry and perspective guides: the options the bar sets besides the guides' own
  // kind and points.
  std::uint32_t symmetry_segments = 6;  // 2..24
  bool symmetry_mirror = false;
  bool perspective_grid = false;
  std::uint32_t perspective_grid_density = 8;  // 2..24
  // Eyedropper.
  std::uint16_t eyedropper_radius = 0;  // 0..300
  bool eyedropper_sample_merged = true;
  // Colorize: the defaults a new colour layer takes (not kept in the preferences).
  float colorize_width = 12.0f;                // canvas pixels, 1..256
  bool colorize_clear_mode = false;            // the next hint clears instead of colouring
  bool colorize_walls = true;                  // lines stop the colour
  std::optional<float> colorize_drop_leaks;    // 0..1; absent: leaks are kept
  bool operator==(const ToolSettings&) const = default;
};

// What the Colorize options show of the colour layer they act on: the active layer when it
// is one, else the first colour layer whose line art is the active layer.
struct ColorizeTarget {
  std::uint64_t hint_count = 0;
  bool walls = true;
  std::optional<float> drop_leaks;
  bool operator==(const ColorizeTarget&) const = default;
};

// The tools that paint with a brush and so have size, hardness, opacity and flow.
bool is_brush_family_tool(ToolId tool);
// Tools 0 to 3: the painting tools with the Erase toggle and the brush colour in the bar.
bool is_painting_tool_id(ToolId tool);

enum class ToolActionResult : std::uint8_t {
  NotMine,  // the action is not a tool setting
  Ignored,  // refused (wrong payload, a session open) or nothing changed
  Changed,
  ChangedSave,  // changed a value the preferences file keeps: save them
};

// Applies one tool-setting action with its bounds.
ToolActionResult apply_tool_action(ToolSettings& s, const AppAction& action);

// Applies SetBrushSize, SetBrushHardness, SetBrushOpacity or SetBrushFlow to the values of
// the brush in use, with their bounds; NotMine for every other action. The brush preset owns
// these values: the caller reads them from it and writes the changed ones back.
ToolActionResult apply_brush_value_action(BrushToolValues& v, const AppAction& action);

// The fill tolerance as the preferences store it: a fraction whose byte (fraction x 255)
// looks up the whole percentage in a fixed perceptual table, so files written with only the
// fraction still open with the tolerance the artist chose. The fraction for a percentage is
// the smallest table index reaching it; 88..99 % share one step, the table's flat top.
float fill_tolerance_fraction(std::uint8_t percent);
std::uint8_t fill_tolerance_from_fraction(float fraction);

// Start-up: the stored values, each bounded; absent ones keep the built-in values.
void restore_tool_settings(ToolSettings& s, const AppSettings& settings);
// The live values into the preferences record (the caller saves it).
void capture_tool_settings(const ToolSettings& s, AppSettings& settings);
// A tool's own brush record ("Eraser", "Smudge", "Blur") in the preferences: read bounded into
// `into` (false when absent), or written from the live values (other fields pass through).
bool restore_tool_brush(BrushToolValues& into, const AppSettings& settings, const char* key);
// A whole stored tool brush record held to its bounds: size 1..2000, hardness and flow 0..1,
// stabilisation 0..0.95, spacing coefficient 0.25..2 (1 when unreadable), tail 0..1 (0 when
// unreadable); an unreadable size, hardness, flow or stabilisation keeps `fallback`'s.
ToolBrush bounded_tool_brush(const ToolBrush& stored, const ToolBrush& fallback);
void capture_tool_brush(const BrushToolValues& values, AppSettings& settings, const char* key);

}  // namespace quoril
