#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quoril;

namespace {

AppSettings parse_ok(const std::string& text) {
  auto parsed = parse_settings_text(text);
  EXPECT_TRUE(parsed.has_value()) << text << "\n -> " << parsed.error().message << " at "
                                  << parsed.error().key;
  return parsed.value_or(AppSettings{});
}

HomeRecentEntry entry_at(const std::filesystem::path& path) {
  HomeRecentEntry e;
  e.path = path;
  return e;
}

WorkspaceSnapshot named_workspace(std::string name) {
  WorkspaceSnapshot w;
  w.name = std::move(name);
  return w;
}

std::string encode_ok(const AppSettings& s) {
  auto text = encode_settings(s);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

}  // namespace

TEST(SettingsRecords, EmptyDocumentGivesTheMissingValues) {
  AppSettings s = parse_ok("");
  EXPECT_EQ(s, AppSettings{});
  EXPECT_EQ(s.status_readout, StatusReadout::Dimensions);
  EXPECT_EQ(s.layers_density, LayersDensity::Comfortable);
  EXPECT_EQ(s.vector_style_picker, VectorStylePicker::Appearance);
  EXPECT_EQ(s.eyedropper, (EyedropperSettings{0, true}));
  EXPECT_FALSE(s.theme.has_value());
}

// Every document here fails the whole read; the message says why in its fixed wording.
TEST(SettingsRecords, ReadFailuresCarryTheirTexts) {
  struct Case {
    const char* doc;
    const char* message;
    const char* key;
  } cases[] = {
      {"theme = \"dark\"", "unknown variant `dark`, expected `Dark` or `Light`", "theme"},
      {"theme = { Light = 1 }", "invalid type: integer `1`, expected unit variant", "theme.Light"},
      {"theme = 1", "wanted string or table", "theme"},
      {"status_readout = \"Nothing\"",
       "unknown variant `Nothing`, expected one of `Dimensions`, `Layer`, `None`", "status_readout"},
      {"window_width = -1", "invalid value: integer `-1`, expected u32", "window_width"},
      {"window_width = 4294967296", "invalid value: integer `4294967296`, expected u32", "window_width"},
      {"window_width = 800.0", "invalid type: floating point `800.0`, expected u32", "window_width"},
      {"ui_scale = \"1\"", "invalid type: string \"1\", expected f32", "ui_scale"},
      {"finger_painting = 1", "invalid type: integer `1`, expected a boolean", "finger_painting"},
      {"last_color = [1, 2]", "invalid length 2, expected an array of length 3", "last_color"},
      {"last_color = [256, 0, 0]", "invalid value: integer `256`, expected u8", "last_color[0]"},
      {"recent_files = [1]", "invalid type: integer `1`, expected path string", "recent_files[0]"},
      {"recent_books = \"a\"", "invalid type: string \"a\", expected a sequence", "recent_books"},
      {"tool_brushes = []", "invalid type: sequence, expected a map", "tool_brushes"},
      {"[tool_brushes.Eraser]\nsize = 3\nhardness = 1\nstabilization = 0", "missing field `flow`",
       "tool_brushes.Eraser"},
      {"[tool_brushes.Eraser]\nsize = 3\nstabilization = 0", "missing field `hardness`",
       "tool_brushes.Eraser"},
      {"tool_brushes = { Eraser = [24, 0.5, 1.0] }",
       "invalid length 3, expected struct ToolBrush with 7 elements", "tool_brushes.Eraser"},
      {"fill = \"x\"", "invalid type: string \"x\", expected struct FillSettings", "fill"},
      {"fill = { aa = 256 }", "invalid value: integer `256`, expected u8", "fill.aa"},
      {"fill = { close_gap = -1 }", "invalid value: integer `-1`, expected u32", "fill.close_gap"},
      {"fill = { expand = 2.0 }", "invalid type: floating point `2.0`, expected i32", "fill.expand"},
      {"fill = { contiguous = 1 }", "invalid type: integer `1`, expected a boolean", "fill.contiguous"},
      {"eyedropper = { radius = 65536 }", "invalid value: integer `65536`, expected u16", "eyedropper.radius"},
      {"pen_pressure_curve = { Gamma = 1, Points = [] }",
       "wanted exactly 1 element, more than 1 element", "pen_pressure_curve"},
      {"pen_pressure_curve = {}", "wanted exactly 1 element, found 0 elements", "pen_pressure_curve"},
      {"pen_pressure_curve = { gamma = 1 }", "unknown variant `gamma`, expected `Gamma` or `Points`",
       "pen_pressure_curve"},
      {"pen_pressure_curve = \"Gamma\"", "invalid type: unit variant, expected newtype variant",
       "pen_pressure_curve"},
      {"pen_pressure_curve = 2", "wanted string or table", "pen_pressure_curve"},
      {"pen_pressure_curve = { Points = [[0.0, 0.0], [1.0]] }",
       "invalid length 1, expected an array of length 2", "pen_pressure_curve.Points[1]"},
      {"pen_pressure_profiles = [{ device = \"a\" }]", "missing field `curve`", "pen_pressure_profiles[0]"},
      {"pen_pressure_profiles = [[\"a\"]]",
       "invalid length 1, expected struct DevicePressureProfile with 2 elements", "pen_pressure_profiles[0]"},
      {"text = { outline = { color = [1, 2, 3] } }", "missing field `width`", "text.outline"},
      {"text = { align = 256 }", "invalid value: integer `256`, expected u8", "text.align"},
      {"text = { align = 2.0 }", "invalid type: floating point `2.0`, expected u8", "text.align"},
      {"text = { outline = [[1, 2, 3]] }", "invalid length 1, expected struct TextOutline with 2 elements",
       "text.outline"},
      {"tool_gradient = { shape = \"Radial\" }", "missing field `stops`", "tool_gradient"},
      {"tool_gradient = { stops = [], shape = \"linear\" }",
       "unknown variant `linear`, expected one of `Linear`, `Radial`, `Reflected`, `Conical`, `Diamond`",
       "tool_gradient.shape"},
      {"[[tool_gradient.stops]]\npos = 0\ncolor = [0, 0, 0]\nalpha = 255.0",
       "invalid type: floating point `255.0`, expected u8", "tool_gradient.stops[0].alpha"},
      {"tool_gradient = { stops = [[0.5, [0, 0, 0]]] }",
       "invalid length 2, expected struct ToolGradientStop with 4 elements", "tool_gradient.stops[0]"},
      {"swatch_palettes = [{ name = \"a\" }]", "missing field `colors`", "swatch_palettes[0]"},
      {"workspaces = [{ name = \"a\" }, { panels_open = [] }]", "missing field `name`", "workspaces[1]"},
      {"workspaces = [{ name = \"a\", dock_layout_version = -1 }]",
       "invalid value: integer `-1`, expected u32", "workspaces[0].dock_layout_version"},
      {"workspaces = [{ name = \"a\", tool_layout = [[\"Brush\", 1]] }]",
       "invalid type: integer `1`, expected a string", "workspaces[0].tool_layout[0][1]"},
      {"reference_popout_geometry = { x = 0, y = 0, width = -1, height = 1 }",
       "invalid value: integer `-1`, expected u32", "reference_popout_geometry.width"},
      {"reference_popout_geometry = { x = 0, y = 0, width = 1 }", "missing field `height`",
       "reference_popout_geometry"},
      {"last_canvas = { width = 1920.0, height = 1, dpi = 1 }",
       "invalid type: floating point `1920.0`, expected u32", "last_canvas.width"},
      {"custom_theme = { base = [0, 0, 0] }", "missing field `accent`", "custom_theme"},
      {"watermark = \"x\"", "invalid type: string \"x\", expected struct WatermarkSettings", "watermark"},
      {"watermark = { corner = \"topleft\" }",
       "unknown variant `topleft`, expected one of `TopLeft`, `TopRight`, `BottomLeft`, `BottomRight`, "
       "`Center`",
       "watermark.corner"},
      {"watermark = { corner = 3 }", "wanted string or table", "watermark.corner"},
      {"watermark = { margin_px = -1 }", "invalid value: integer `-1`, expected u32", "watermark.margin_px"},
      {"anim_export = { scale_pct = 100.0 }", "invalid type: floating point `100.0`, expected u32",
       "anim_export.scale_pct"},
      {"anim_export = { step = 4294967296 }", "invalid value: integer `4294967296`, expected u32",
       "anim_export.step"},
      {"vector_snap = { anchors = true, guides = true, grid = true }", "missing field `edges`", "vector_snap"},
      {"vector_snap = { anchors = true, grid = true }", "missing field `guides`", "vector_snap"},
      {"vector_snap = [true, true, true]", "invalid length 3, expected struct SnapOptions with 4 elements",
       "vector_snap"},
      {"home_recent = [{ kind = \"book\" }]", "missing field `path`", "home_recent[0]"},
      {"home_recent = [{ path = \"/a\", kind = \"Book\" }]",
       "unknown variant `Book`, expected `document` or `book`", "home_recent[0].kind"},
      {"home_recent = [{ path = \"/a\", last_opened = -1 }]", "invalid value: integer `-1`, expected u64",
       "home_recent[0].last_opened"},
      {"home_recent = [[]]", "invalid length 0, expected struct HomeRecentEntry with 7 elements",
       "home_recent[0]"},
      {"home_recent = [\"/a\"]", "invalid type: string \"/a\", expected struct HomeRecentEntry",
       "home_recent[0]"},
      {"home_recent = {}", "invalid type: map, expected a sequence", "home_recent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto parsed = parse_settings_text(c.doc);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, c.message);
    EXPECT_EQ(parsed.error().key, c.key);
    EXPECT_GE(parsed.error().line, 1u);
  }
}

TEST(SettingsRecords, ValuesReadByTheirTypes) {
  AppSettings s = parse_ok(R"(
Window_Width = 5
window-height = 6
window_width = 4294967295
ui_scale = 1
theme = { Light = {} }
status_readout = "None"
last_color = [1, 2, 3, 4]
active_swatch_palette = 7
brush_sizes = { b = 2, a = 1.5 }
vector_snap = [true, false, true, false, true]
tool_brushes = { Eraser = [24, 0.5, 1.0, 0.3], odd = [1, 2, 3, 4, true, 2, 0.5, "ignored", 9] }
pen_pressure_curve = { Gamma = 2 }
pen_pressure_profiles = [["Pen", { Points = [[0.2, 0.0, 9.0], [0.8, 1.0]] }]]
text = ["Serif", true, false]
watermark = ["/w.png", "Center"]
home_recent = [["/b.quoril", "book"], { path = "/c", unknown = 1 }]
[last_canvas]
width = 1
height = 2
dpi = 300
[reference_popout_geometry]
x = -1200
y = 0
width = 1
height = 1
)");
  EXPECT_FALSE(s.window_height);
  EXPECT_EQ(s.window_width, 4294967295u);
  EXPECT_EQ(s.ui_scale, 1.0f);
  EXPECT_EQ(s.theme, ThemeMode::Light);
  EXPECT_EQ(s.status_readout, StatusReadout::None);
  EXPECT_EQ(s.last_color, (Rgb8{1, 2, 3}));
  EXPECT_EQ(s.active_swatch_palette, 7u);
  EXPECT_EQ(s.brush_sizes, (std::map<std::string, float>{{"a", 1.5f}, {"b", 2.0f}}));
  EXPECT_EQ(s.vector_snap, (SnapOptions{true, false, true, false}));
  EXPECT_EQ(s.tool_brushes.at("Eraser"), (ToolBrush{24, 0.5f, 1, 0.3f, false, 1, 0}));
  EXPECT_EQ(s.tool_brushes.at("odd"), (ToolBrush{1, 2, 3, 4, true, 2, 0.5f}));
  EXPECT_EQ(s.pen_pressure_curve, PressureCurve(PressureGamma{2.0f}));
  ASSERT_EQ(s.pen_pressure_profiles.size(), 1u);
  EXPECT_EQ(s.pen_pressure_profiles[0].curve,
            PressureCurve(PressurePoints{{{0.2f, 0.0f}, {0.8f, 1.0f}}}));
  EXPECT_EQ(s.text, (TextSettings{"Serif", true, false, false, 72, 0, 0, 1, {}}));
  EXPECT_EQ(s.watermark, (WatermarkSettings{"/w.png", WatermarkCorner::Center, 15, 1, 24}));
  ASSERT_EQ(s.home_recent.size(), 2u);
  EXPECT_EQ(s.home_recent[0], (HomeRecentEntry{"/b.quoril", HomeRecentKind::Book, 0, {}, {}, 0, 0}));
  EXPECT_EQ(s.last_canvas, (LastCanvas{1, 2, 300.0f}));
  EXPECT_EQ(s.reference_popout_geometry->x, -1200);
}

TEST(SettingsRecords, DefaultRecordIsWrittenInKeyOrderWithPlainValuesFirst) {
  EXPECT_EQ(encode_ok(AppSettings{}), R"(window_size_is_logical = false
dont_ask_mode_switch = false
finger_painting = false
input_trace = false
recent_files = []
recent_books = []
home_recent = []
home_seeded = false
reference_popped_out = false
status_readout = "Dimensions"
layers_density = "Comfortable"
vector_style_picker = "Appearance"
windows_ink_notice_seen = false
experimental_format_notice_seen = false
brush_user_folders = []
pen_pressure_profiles = []
swatch_palettes = []
color_history = []
active_swatch_palette = 0
watermark_enabled = false
svg_include_page = false
svg_outline_uneven_strokes = true
gradient_presets = []
command_recents = []
command_favorites = []
workspaces = []
vector_text_family = ""
home_intro_dismissed = false
palette_seeded = false

[paint_brushes]

[brush_sizes]

[tool_brushes]

[shortcuts]

[brush_folders]

[eyedropper]
radius = 0
sample_merged = true
)");
}

TEST(SettingsRecords, NestedRecordsAndFloatsAreWrittenInTheirFixedForm) {
  AppSettings s;
  s.tool_brushes["Eraser"] = ToolBrush{30, 0.5f, 1, 0.2f};
  s.tool_brushes["eraser"] = ToolBrush{1, 1, 1, 0};
  s.color_history = {{255, 0, 0}, {0, 0, 255}};
  s.text = TextSettings{};
  s.watermark = WatermarkSettings{};
  s.watermark->corner = WatermarkCorner::TopLeft;
  s.watermark->opacity = 0.8f;
  s.home_recent = {entry_at("/a.quoril")};
  s.ui_scale = std::nanf("");
  s.fill = FillSettings{};
  const std::string text = encode_ok(s);
  for (const char* expected : {
           "ui_scale = nan\n",
           "color_history = [\n    [\n        255,\n        0,\n        0,\n    ],\n    [\n        0,\n"
           "        0,\n        255,\n    ],\n]\n",
           "\n[tool_brushes.Eraser]\nsize = 30.0\nhardness = 0.5\nflow = 1.0\n"
           "stabilization = 0.20000000298023224\nauto_spacing = false\nauto_spacing_coefficient = 1.0\n"
           "tail_aggressiveness = 0.0\n\n[tool_brushes.eraser]\n",
           "\n[[home_recent]]\npath = \"/a.quoril\"\nkind = \"document\"\nlast_opened = 0\nwidth = 0\n"
           "height = 0\n",
           "\n[watermark]\ncorner = \"TopLeft\"\nscale_pct = 15.0\nopacity = 0.800000011920929\n"
           "margin_px = 24\n",
           "\n[fill]\ntolerance = 0.10000000149011612\nsample_all_layers = true\nexpand = 4\nclose_gap = 3\n"
           "contiguous = true\nwall_canvas_edge = true\naa = 0\nsample = 1\nexpand_mode = 2\n"
           "gradient = false\n",
           "\n[text]\nfamily_name = \"\"\nbold = false\nitalic = false\nunderline = false\nsize_px = 72.0\n"
           "align = 0\ntracking = 0.0\nline_spacing = 1.0\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << "missing:\n" << expected << "\nin:\n" << text;
  }
  EXPECT_EQ(text.find("home_recent = []"), std::string::npos);
}

TEST(SettingsRecords, AFullRecordSurvivesWritingAndReading) {
  AppSettings s;
  s.window_width = 1280;
  s.last_tool = std::string("Brush \"soft\"\n\t\x01 end");
  s.locale = "日本語";
  s.last_brush_index = kLargestStoredInteger;
  s.paint_brushes = {{"Brush", "Soft"}, {"with.dot and space", "x"}, {"", "empty key"}};
  s.brush_sizes = {{"Soft", 0.3f}};
  s.tool_brushes = {{"Smudge", ToolBrush{5, 0.1f, 0.2f, 0.95f, true, 0.25f, 1}},
                    {"my \"brush\".v2", ToolBrush{1, 1, 1, 0}}};
  s.last_color = Rgb8{1, 2, 3};
  s.recent_files = {"/docs/a.quoril", "relative/b.quoril"};
  s.home_recent = {HomeRecentEntry{"/x", HomeRecentKind::Book, 17, "t.png", "vector", 3, 4},
                   entry_at("/y")};
  s.last_canvas = LastCanvas{100, 200, 72.5f};
  s.last_open_dir = "/home/u";
  s.reference_popout_geometry = ReferencePopoutGeometry{-5, 6, 7, 8};
  s.theme = ThemeMode::Dark;
  s.ui_scale = 1.25f;
  s.status_readout = StatusReadout::None;
  s.vector_snap = SnapOptions{true, false, true, true};
  s.tool_layout = std::vector<std::vector<std::string>>{{"Brush", "Eraser"}, {"Fill"}, {}};
  s.shortcuts = {{"edit.undo", "Ctrl+Z"}};
  s.custom_theme = CustomTheme{{1, 2, 3}, {4, 5, 6}, Rgb8{7, 8, 9}, {}};
  s.pen_pressure_curve = PressurePoints{{{0, 0}, {0.3f, 0.5f}, {1, 1}}};
  s.pen_pressure_gamma = 0.5f;
  s.pen_pressure_profiles = {{"Pen A", PressureGamma{2}}, {"Pen B", PressurePoints{{{0, 0}, {1, 1}}}}};
  s.swatch_palettes = {{"Warm", {{255, 0, 0}, {255, 128, 0}}}, {"", {}}};
  s.color_history = {{9, 9, 9}};
  s.eyedropper = {300, false};
  s.active_swatch_palette = 1;
  s.watermark = WatermarkSettings{"", WatermarkCorner::Center, 20, 0.5f, 0};
  s.anim_export = AnimationExportSettings{0, 500, AnimationExportFilter::Sharp, AnimationExportAudio::Off};
  s.playback_policy = PlaybackPolicy::EveryFrame;
  s.tool_gradient = ToolGradient{{{0, {1, 1, 1}, 255, false}, {0.3f, {2, 2, 2}, 0, true}},
                                 ToolGradientShape::Diamond, true, false};
  s.gradient_presets = {*s.tool_gradient, ToolGradient{{{1, {0, 0, 0}, 1, false}}}};
  s.workspaces = {WorkspaceSnapshot{"Paint", "{\"a\":1}", {}, s.tool_layout, 17, 4, {"panel_layers"}},
                  named_workspace("Paint")};
  s.fill = FillSettings{};
  s.fill->tolerance_units = 40;
  s.fill->soft_edge = true;
  s.text = TextSettings{"Noto", true, true, true, -3, 2, 1000, 0, TextOutline{{1, 2, 3}, 2.5f}};
  s.vector_text_family = "Sans";
  s.soft_proof_profile = "/p.icc";
  auto text = encode_settings(s);
  ASSERT_TRUE(text.has_value()) << text.error();
  auto back = parse_settings_text(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message << " at " << back.error().key << "\n" << *text;
  EXPECT_EQ(*back, s) << *text;
  EXPECT_EQ(encode_settings(*back), text);
}

TEST(SettingsRecords, UnknownKeysAreGoneAfterWriting) {
  AppSettings s = parse_ok(R"(
future_key = 1
[eyedropper]
radius = 2
extra = "x"
[[workspaces]]
name = "W"
extra = [1, 2]
[reference_popout_geometry]
x = 1
y = 2
width = 3
height = 4
extra = true
)");
  const std::string text = encode_ok(s);
  EXPECT_EQ(text.find("extra"), std::string::npos) << text;
  EXPECT_EQ(text.find("future_key"), std::string::npos);
  EXPECT_NE(text.find("\n[[workspaces]]\nname = \"W\"\ndock_layout_version = 0\ntool_layout_version = 0\n"
                      "panels_open = []\n"),
            std::string::npos)
      << text;
}

TEST(SettingsRecords, ValuesTheFileCannotHoldFailTheEncode) {
  AppSettings bad_path;
  bad_path.last_open_dir = std::filesystem::path("/tmp/\xff\xfe");
  EXPECT_EQ(encode_settings(bad_path).error(), "path contains invalid UTF-8 characters");
  AppSettings bad_entry;
  bad_entry.home_recent = {entry_at("/\xc3")};
  EXPECT_EQ(encode_settings(bad_entry).error(), "path contains invalid UTF-8 characters");
  AppSettings too_big;
  too_big.crash_log_reported = kLargestStoredInteger + 1;
  EXPECT_FALSE(encode_settings(too_big).has_value());
  too_big.crash_log_reported = storable_identifier(~0ull);
  EXPECT_TRUE(encode_settings(too_big).has_value());
}
