// Fuzz target for reading settings.toml: any text parses to a record (then repaired and
// written back) or to an error with its message.
#include "fuzz_driver.h"
#include "settings/settings.h"

#include <cstdlib>
#include <string_view>

// Feeds arbitrary bytes to the settings parser and, when they parse, passes the record through
// repair and then the encoder. The record is repaired in place, so the encoder sees the repaired
// values. The seeds come from that same encoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  // The view carries its own length, so the input needs no terminating zero and may contain zero
  // bytes.
  auto parsed = parse_settings_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) {
    if (parsed.error().message.empty()) std::abort();
    return 0;
  }
  repair_settings(*parsed);
  (void)encode_settings(*parsed);
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  AppSettings s;
  s.window_width = 1280;
  s.last_tool = "Brush";
  // An unquoted dot in a TOML key separates tables, so the name "with.dot" makes the encoder quote
  // it.
  s.paint_brushes = {{"Brush", "Soft"}, {"with.dot", "x"}};
  s.brush_sizes = {{"Soft", 0.3f}};
  s.tool_brushes = {{"Smudge", ToolBrush{5, 0.1f, 0.2f, 0.95f, true, 0.25f, 1}}};
  s.last_color = Rgb8{1, 2, 3};
  s.recent_files = {"/docs/a.quoril", "relative/b.quoril"};
  s.home_recent = {HomeRecentEntry{"/x", HomeRecentKind::Book, 17, "t.png", "vector", 3, 4}};
  s.last_canvas = LastCanvas{100, 200, 72.5f};
  s.reference_popout_geometry = ReferencePopoutGeometry{-5, 6, 7, 8};
  s.tool_layout = std::vector<std::vector<std::string>>{{"Brush", "Eraser"}, {"Fill"}, {}};
  s.shortcuts = {{"edit.undo", "Ctrl+Z"}};
  s.custom_theme = CustomTheme{{1, 2, 3}, {4, 5, 6}, Rgb8{7, 8, 9}, {}};
  s.pen_pressure_curve = PressurePoints{{{0, 0}, {0.3f, 0.5f}, {1, 1}}};
  s.pen_pressure_profiles = {{"Pen A", PressureGamma{2}}, {"Pen B", PressurePoints{{{0, 0}, {1, 1}}}}};
  s.swatch_palettes = {{"Warm", {{255, 0, 0}, {255, 128, 0}}}};
  s.color_history = {{9, 9, 9}};
  s.watermark = WatermarkSettings{"", WatermarkCorner::Center, 20, 0.5f, 0};
  s.tool_gradient = ToolGradient{{{0, {1, 1, 1}, 255, false}, {0.3f, {2, 2, 2}, 0, true}},
                                 ToolGradientShape::Diamond, true, false};
  // Copies the gradient set just above, so it has to follow that assignment; the workspace below
  // reuses the tool layout in the same way.
  s.gradient_presets = {*s.tool_gradient};
  s.workspaces = {WorkspaceSnapshot{"Paint", "{\"a\":1}", {}, s.tool_layout, 17, 4, {"panel_layers"}}};
  s.fill = FillSettings{};
  s.text = TextSettings{"Noto", true, true, true, -3, 2, 1000, 0, TextOutline{{1, 2, 3}, 2.5f}};
  std::vector<std::vector<uint8_t>> seeds;
  // One seed from a default record and one with many fields filled. A record that fails to encode
  // adds no seed.
  for (const AppSettings& record : {AppSettings{}, s}) {
    if (auto text = encode_settings(record)) seeds.emplace_back(text->begin(), text->end());
  }
  return seeds;
}
