// The user's preferences record, stored as settings.toml in the settings folder, with the
// records nested in it. Field order is the order of the keys in the written file.
//
// Records hold what was read, bounded only by their types; the load repairs a few lists and
// values afterwards, and every consumer bounds the rest where it uses them. Absent optional
// values are left out of the file; lists and maps are always written.
#pragma once

#include "common/pressure_curve.h"
#include "common/rgb8.h"
#include "common/text_outline.h"
#include "common/tool_gradient.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct SettingsRecoveryState;

enum class ThemeMode : std::uint8_t { Dark, Light };
enum class StatusReadout : std::uint8_t { Dimensions, Layer, None };
enum class LayersDensity : std::uint8_t { Compact, Comfortable, Large };
enum class VectorStylePicker : std::uint8_t { RenderedColor, Fill, Stroke, Appearance };
enum class PlaybackPolicy : std::uint8_t { RealTime, EveryFrame };
enum class AnimThumbSize : std::uint8_t { Small, Medium, Large };
enum class WatermarkCorner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Center };
enum class AnimationExportFilter : std::uint8_t { Smooth, Sharp };
enum class AnimationExportAudio : std::uint8_t { Embedded, Sidecar, Off };
enum class HomeRecentKind : std::uint8_t { Document, Book };

// The largest integer the file can hold (TOML integers are signed 64-bit). Producers of
// unsigned 64-bit values keep to it, or every later save would fail.
inline constexpr std::uint64_t kLargestStoredInteger = 0x7FFF'FFFF'FFFF'FFFFull;

// An identifying number (a hash, say) made storable by dropping its top bit.
constexpr std::uint64_t storable_identifier(std::uint64_t id) { return id & kLargestStoredInteger; }

// Brush settings of one tool, keyed by the tool's fixed English name.
struct ToolBrush {
  float size = 0.0f;
  float hardness = 0.0f;
  float flow = 0.0f;
  float stabilization = 0.0f;
  bool auto_spacing = false;
  float auto_spacing_coefficient = 1.0f;
  float tail_aggressiveness = 0.0f;
  bool operator==(const ToolBrush&) const = default;
};

struct FillSettings {
  float tolerance = 0.1f;
  std::optional<std::uint8_t> tolerance_units;
  bool sample_all_layers = true;
  std::int32_t expand = 4;
  std::uint32_t close_gap = 3;
  bool contiguous = true;
  bool wall_canvas_edge = true;
  std::uint8_t aa = 0;
  std::optional<bool> soft_edge;
  std::uint8_t sample = 1;
  std::uint8_t expand_mode = 2;
  bool gradient = false;
  bool operator==(const FillSettings&) const = default;
};

inline constexpr std::uint16_t kEyedropperRadiusMax = 300;

struct EyedropperSettings {
  std::uint16_t radius = 0;
  bool sample_merged = true;
  bool operator==(const EyedropperSettings&) const = default;
};

struct DevicePressureProfile {
  std::string device;
  PressureCurve curve;
  bool operator==(const DevicePressureProfile&) const = default;
};

struct TextSettings {
  std::string family_name;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  float size_px = 72.0f;
  std::uint8_t align = 0;
  float tracking = 0.0f;
  float line_spacing = 1.0f;
  std::optional<TextOutline> outline;
  bool operator==(const TextSettings&) const = default;
};

struct SwatchPalette {
  std::string name;
  std::vector<Rgb8> colors;
  bool operator==(const SwatchPalette&) const = default;
};

inline constexpr std::size_t kSwatchPalettesMax = 64;

inline constexpr std::uint32_t kDockLayoutVersion = 17;
inline constexpr std::uint32_t kToolLayoutVersion = 4;

struct WorkspaceSnapshot {
  std::string name;
  std::optional<std::string> dock_layout;       // JSON of the main dock area
  std::optional<std::string> dock_layout_left;  // JSON of the left panel area
  std::optional<std::vector<std::vector<std::string>>> tool_layout;
  std::uint32_t dock_layout_version = 0;
  std::uint32_t tool_layout_version = 0;
  std::vector<std::string> panels_open;
  bool operator==(const WorkspaceSnapshot&) const = default;
};

// Outer frame of the Reference window in physical pixels, relative to the main display.
struct ReferencePopoutGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ReferencePopoutGeometry&) const = default;
};

struct LastCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float dpi = 0.0f;
  bool operator==(const LastCanvas&) const = default;
};

struct CustomTheme {
  Rgb8 base{};
  Rgb8 accent{};
  std::optional<Rgb8> text;
  std::optional<Rgb8> icon;
  bool operator==(const CustomTheme&) const = default;
};

struct WatermarkSettings {
  std::optional<std::filesystem::path> path;
  WatermarkCorner corner = WatermarkCorner::BottomRight;
  float scale_pct = 15.0f;
  float opacity = 1.0f;
  std::uint32_t margin_px = 24;
  bool operator==(const WatermarkSettings&) const = default;
};

struct AnimationExportSettings {
  std::uint32_t step = 1;
  std::uint32_t scale_pct = 100;
  AnimationExportFilter filter = AnimationExportFilter::Smooth;
  AnimationExportAudio audio = AnimationExportAudio::Embedded;
  bool operator==(const AnimationExportSettings&) const = default;
};

struct SnapOptions {
  bool anchors = false;
  bool guides = false;
  bool grid = false;
  bool edges = false;
  bool operator==(const SnapOptions&) const = default;
};

struct HomeRecentEntry {
  std::filesystem::path path;
  HomeRecentKind kind = HomeRecentKind::Document;
  std::uint64_t last_opened = 0;  // seconds since the Unix epoch
  std::optional<std::string> thumb;  // file name in the settings folder's "thumbs"
  std::optional<std::string> mode;   // "illustration", "vector" or "animation"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const HomeRecentEntry&) const = default;
};

inline constexpr std::uint32_t kMaxPngCompressionLevel = 12;

struct AppSettings {
  std::optional<std::uint32_t> window_width;
  std::optional<std::uint32_t> window_height;
  bool window_size_is_logical = false;
  std::optional<std::string> last_tool;
  std::optional<std::string> last_active_mode;
  std::optional<std::string> last_graphic_tool;
  bool dont_ask_mode_switch = false;
  std::optional<std::string> locale;
  bool finger_painting = false;
  std::optional<bool> palm_rejection;
  bool input_trace = false;
  std::optional<std::uint64_t> last_brush_index;
  std::map<std::string, std::string> paint_brushes;
  std::map<std::string, float> brush_sizes;
  std::map<std::string, ToolBrush> tool_brushes;
  std::optional<Rgb8> last_color;
  std::vector<std::filesystem::path> recent_files;
  std::vector<std::filesystem::path> recent_books;
  std::vector<HomeRecentEntry> home_recent;
  bool home_seeded = false;
  std::optional<bool> show_home_on_startup;
  std::optional<LastCanvas> last_canvas;
  std::optional<std::filesystem::path> last_open_dir;
  std::optional<std::filesystem::path> last_image_dir;
  std::optional<ReferencePopoutGeometry> reference_popout_geometry;
  bool reference_popped_out = false;
  std::optional<std::string> dock_layout;
  std::optional<std::uint32_t> dock_layout_version;
  std::optional<ThemeMode> theme;
  std::optional<bool> show_brush_cursor;
  std::optional<bool> crosshair_in_brush_tip;
  std::optional<bool> show_scrollbars;
  std::optional<bool> tool_strip_captions;
  std::optional<bool> vector_rulers;
  std::optional<float> ui_scale;
  std::optional<std::uint64_t> crash_log_reported;
  std::optional<bool> transparency_checker;
  StatusReadout status_readout = StatusReadout::Dimensions;
  LayersDensity layers_density = LayersDensity::Comfortable;
  std::optional<bool> smart_guides;
  std::optional<bool> smart_shape;
  std::optional<SnapOptions> vector_snap;
  std::optional<bool> grid_on;
  std::optional<std::uint32_t> grid_spacing;
  std::optional<bool> vector_snap_to_control_points;
  std::optional<bool> vector_magnet;
  std::optional<std::vector<std::vector<std::string>>> tool_layout;
  std::optional<std::vector<std::vector<std::string>>> vector_tool_layout;
  std::optional<std::uint32_t> vector_tool_layout_version;
  VectorStylePicker vector_style_picker = VectorStylePicker::Appearance;
  std::optional<std::uint32_t> tool_layout_version;
  std::map<std::string, std::string> shortcuts;
  bool windows_ink_notice_seen = false;
  bool experimental_format_notice_seen = false;
  std::vector<std::string> brush_user_folders;
  std::map<std::string, std::string> brush_folders;
  std::optional<bool> dock_side_left;
  std::optional<std::string> dock_layout_left;
  std::optional<bool> left_dock_visible;
  std::optional<CustomTheme> custom_theme;
  std::optional<PressureCurve> pen_pressure_curve;
  std::optional<float> pen_pressure_gamma;
  std::vector<DevicePressureProfile> pen_pressure_profiles;
  std::vector<SwatchPalette> swatch_palettes;
  std::vector<Rgb8> color_history;  // most recent first, no repeats, at most 24
  EyedropperSettings eyedropper;
  std::uint64_t active_swatch_palette = 0;
  std::optional<WatermarkSettings> watermark;
  bool watermark_enabled = false;
  bool svg_include_page = false;
  // On by default: a stroke under uneven scale or skew then draws as the file says; off keeps
  // it an editable stroke of one width, drawn approximately.
  bool svg_outline_uneven_strokes = true;
  std::optional<bool> burn_panels_into_export;
  // How hard a PNG export deflates, 0 (stored) to kMaxPngCompressionLevel (smallest); none:
  // the fastest (1).
  std::optional<std::uint32_t> png_compression_level;
  std::optional<AnimationExportSettings> anim_export;
  std::optional<PlaybackPolicy> playback_policy;
  std::optional<AnimThumbSize> anim_thumb_size;
  std::optional<bool> audio_scrub;
  std::optional<ToolGradient> tool_gradient;
  std::vector<ToolGradient> gradient_presets;
  std::optional<std::uint64_t> update_last_check;
  std::optional<std::string> update_skip_version;
  std::optional<bool> update_check_enabled;
  std::vector<std::string> command_recents;
  std::vector<std::string> command_favorites;
  std::vector<WorkspaceSnapshot> workspaces;
  std::optional<FillSettings> fill;
  std::optional<TextSettings> text;
  std::string vector_text_family;
  std::optional<bool> hold_fork_copies;
  bool home_intro_dismissed = false;
  bool palette_seeded = false;
  std::optional<std::string> soft_proof_profile;
  // Whether soft proof was on when last switched; files from before it was kept hold none (off).
  std::optional<bool> soft_proof;

  // Set only in a session whose start-up load found the stored files unusable; shared by
  // every copy of the record. Never stored in the file.
  std::shared_ptr<SettingsRecoveryState> recovery_state;

  bool operator==(const AppSettings&) const = default;
};

// The canvas grid's spacing in canvas pixels: a stored value held within 4 .. 512, and 64 when
// the preferences hold none.
inline std::uint32_t effective_grid_spacing(const AppSettings& s) {
  return std::clamp<std::uint32_t>(s.grid_spacing.value_or(64), 4, 512);
}

inline constexpr std::size_t kColorHistoryMax = 24;

}  // namespace quoril
