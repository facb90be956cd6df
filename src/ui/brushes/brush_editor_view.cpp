// The brush editor's sections and rows, drawn with the toolkit.
#include "ui/brushes/brush_editor_view.h"

#include "brush/library/brush_settings.h"
#include "common/utf8_encode.h"
#include "document/blend_mode.h"
#include "ui/color_panels/pressure_curve_editor.h"
#include "ui/gui/id_memory.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {

constexpr float kDeg = 57.29578f;
constexpr float kRad = 0.017453292f;

struct SectionInfo {
  std::string_view name;
  char32_t glyph;
};
constexpr std::array<SectionInfo, kBrushEditorSectionCount> kSections = {{
    {"Basic", 0xE434}, {"Tip shape", 0xE18A}, {"Ink", 0xE210}, {"Color", 0xE6C8}, {"Stroke", 0xEA9A},
    {"Texture", 0xE8C4}, {"Dual brush", 0xE2D2}, {"Taper", 0xE3AC}, {"Correction", 0xEB00},
}};

std::string glyph(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

void hover(const char* text) {
  if (text != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// One slider row: label above, slider below, leaving room for a dynamics button when asked.
struct Slider {
  const char* label;
  float value;
  float min, max;
  float factor = 1;
  const char* unit = "";
  bool logarithmic = false;
  bool sign = false;
  int decimals = 0;
  const char* hover_text = nullptr;
  int salt = 0;
};

float dynamics_button_width() {
  return ImGui::CalcTextSize(glyph(0xE000).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

bool slider(Slider& s, bool room_for_button = false) {
  ImGui::TextUnformatted(s.label);
  hover(s.hover_text);
  ImGui::PushID(s.label);
  ImGui::PushID(s.salt);
  const float reserve = dynamics_button_width() + ImGui::GetStyle().ItemSpacing.x;
  (void)room_for_button;
  ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - reserve));
  std::string unit = std::string_view(s.unit) == "%" ? "%%" : s.unit;
  const std::string format = fmt::format("%{}.{}f{}", s.sign ? "+" : "", s.decimals, unit);
  float shown = s.value * s.factor;
  const ImGuiSliderFlags flags =
      (s.logarithmic && s.min > 0 ? ImGuiSliderFlags_Logarithmic : 0) | ImGuiSliderFlags_AlwaysClamp;
  bool changed = ImGui::SliderFloat("##v", &shown, s.min * s.factor, s.max * s.factor, format.c_str(), flags);
  hover(s.hover_text);
  ImGui::PopID();
  ImGui::PopID();
  if (changed) {
    const float v = std::clamp(shown / s.factor, s.min, s.max);
    changed = v != s.value;
    s.value = v;
  }
  return changed;
}

// A single-value row raising SetBrushOption.
void param_row(const BrushPreset& b, BrushParam param, Slider s, std::vector<AppAction>& actions) {
  s.value = brush_param(b, param).value_or(0.0f);
  if (slider(s)) actions.push_back(brush_param_action(param, s.value));
}

void check_row(const BrushPreset& b, BrushParam param, const char* label, const char* hover_text,
               std::vector<AppAction>& actions) {
  bool on = brush_param(b, param).value_or(0.0f) != 0.0f;
  if (ImGui::Checkbox(label, &on)) actions.push_back(brush_param_action(param, on ? 1.0f : 0.0f));
  hover(hover_text);
}

// A label and selectable options in a row; the other option clicked raises its choice.
template <std::size_t N>
void picker(const char* label, const std::array<const char*, N>& options, std::uint8_t current, BrushParam param,
            std::vector<AppAction>& actions, const char* hover_text = nullptr) {
  ImGui::PushID(label);
  if (*label != '\0') {
    ImGui::TextUnformatted(label);
    hover(hover_text);
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0 || *label != '\0') ImGui::SameLine();
    const ImVec2 size = ImGui::CalcTextSize(options[i]);
    if (ImGui::Selectable(options[i], current == i, 0, size) && current != i)
      actions.push_back(brush_param_action(param, static_cast<float>(i)));
    hover(hover_text);
  }
  ImGui::PopID();
}

// --- Dynamics rows ----------------------------------------------------------------------

struct DynamicsBinding {
  const char* salt;
  const char* speed_hint;
  const char* tilt_hint;
  std::uint8_t row;
};
constexpr DynamicsBinding kSizeBinding{"size_dyn", "Speed thin: fast strokes thin out",
                                       "Lean widens: a flat pen paints broader (pencil shading)", 0};
constexpr DynamicsBinding kFlowBinding{"flow_dyn", "Fast strokes deposit less (dry sweep)",
                                       "Lean lightens: a flat pen deposits less", 1};
constexpr DynamicsBinding kRoundnessBinding{"roundness_dyn", "Fast strokes flatten the tip",
                                            "Lean flattens: a flat pen squashes the tip (like a real pencil side)", 2};

void dynamics_row(UiContext* context, const BrushPreset& b, BrushParam param, Slider s, const Dynamics& d,
                  const DynamicsBinding& binding, std::vector<AppAction>& actions) {
  s.value = brush_param(b, param).value_or(0.0f);
  ImGui::PushID(binding.salt);
  if (slider(s, true)) actions.push_back(brush_param_action(param, s.value));
  ImGui::SameLine();
  const bool active = dynamics_active(d);
  const ImVec4 accent = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
  if (active) ImGui::PushStyleColor(ImGuiCol_Text, accent);
  if (ImGui::Button(glyph(0xE000).c_str())) ImGui::OpenPopup("dynamics");
  if (active) {
    ImGui::PopStyleColor();
    ImVec4 tint = accent;
    tint.w *= 0.5f;
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(tint), 4.0f);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dynamics_hover_text(d).c_str());
  if (ImGui::BeginPopup("dynamics")) {
    Dynamics edited = d;
    if (dynamics_popup(context, binding.salt, edited, binding.speed_hint, binding.tilt_hint))
      actions.push_back(brush_dynamics_action(binding.row, edited));
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// --- Shared rows ------------------------------------------------------------------------

void opacity_flow_rows(UiContext* context, const BrushPreset& b, std::vector<AppAction>& actions) {
  param_row(b, BrushParam::Opacity,
            {"Opacity", 0, 0, 1, 100, "%", false, false, 0,
             "Stroke opacity ceiling; crossing your own stroke never exceeds it"},
            actions);
  dynamics_row(context, b, BrushParam::Flow,
               {"Flow", 0, 0, 1, 100, "%", false, false, 0, "Per-dab paint deposit; builds up within a stroke"},
               b.flow_dynamics, kFlowBinding, actions);
}

void blend_and_type_rows(const BrushPreset& b, std::vector<AppAction>& actions) {
  ImGui::BeginDisabled(b.smudge);
  ImGui::TextUnformatted("Blending mode");
  ImGui::SetNextItemWidth(-1);
  const auto current = blend_mode_from_byte(b.blend_mode).value_or(BlendMode::Normal);
  if (ImGui::BeginCombo("##blend", std::string(blend_mode_name(current)).c_str())) {
    for (std::uint8_t m = 0; m < kBlendModeCount; ++m) {
      if (m == static_cast<std::uint8_t>(BlendMode::PassThrough)) continue;
      if (ImGui::Selectable(std::string(blend_mode_name(static_cast<BlendMode>(m))).c_str(), m == b.blend_mode) &&
          m != b.blend_mode)
        actions.push_back(brush_param_action(BrushParam::BlendMode, m));
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 4));
  picker<2>("Brush type", {"Paint", "Smudge"}, b.smudge ? 1 : 0, BrushParam::SmudgeMode, actions,
            "Paint deposits color; Smudge drags the colors already on the canvas (a pure blender, it deposits "
            "nothing of its own). Dragging a brush into the picker's Blend folder sets Smudge automatically.");
}

void stabilizer_rows(const BrushPreset& b, std::vector<AppAction>& actions) {
  param_row(b, BrushParam::Stabilization,
            {"Stabilizer", 0, 0, 0.95f, 100, "%", false, false, 0,
             "Smooths hand shake along the path; the line always catches up to the pen at lift. Backs off "
             "automatically on fast strokes"},
            actions);
  param_row(b, BrushParam::StabilizerDelay,
            {"Delay", 0, 0, 64, 1, " px", false, false, 0,
             "A dead zone around the brush tip: the line only moves once the pen leaves this circle, so shake "
             "smaller than it is removed exactly and a parked pen ends the line dead where it stopped. 0 = off"},
            actions);
}

// --- Sections ---------------------------------------------------------------------------

void basic_section(UiContext* context, const BrushEditorInput& in, std::vector<AppAction>& actions) {
  const BrushPreset& b = *in.brush;
  if (in.figure) {
    ImGui::TextWrapped("Size: the figure is stamped at the Line width above, not the brush size.");
    ImGui::Dummy(ImVec2(0, 4));
  } else {
    dynamics_row(context, b, BrushParam::Size, {"Size", 0, 1, 2000, 1, " px", true}, b.size_dynamics, kSizeBinding,
                 actions);
  }
  if (!b.tip) {
    param_row(b, BrushParam::Hardness,
              {"Hardness", 0, 0, 1, 100, "%", false, false, 0,
               "Edge softness of the round tip (0% = soft, 100% = crisp)"},
              actions);
  }
  ImGui::Separator();
  opacity_flow_rows(context, b, actions);
  ImGui::Separator();
  blend_and_type_rows(b, actions);
  ImGui::Separator();
  stabilizer_rows(b, actions);
}

void ink_section(UiContext* context, const BrushPreset& b, std::vector<AppAction>& actions) {
  opacity_flow_rows(context, b, actions);
  ImGui::Separator();
  blend_and_type_rows(b, actions);
  if (!b.smudge) return;
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Separator();
  ImGui::TextUnformatted("Color mixing");
  hover("Deposit the drawing color blended with the canvas under the tip");
  BrushColorMixing m = brush_color_mixing(b);
  bool changed = false;
  Slider amount{"Amount of paint", m.amount, 0, 1, 100, "%"};
  Slider density{"Density of paint", m.density, 0, 1, 100, "%"};
  Slider stretch{"Color stretch", m.stretch, 0, 1, 100, "%"};
  if (slider(amount)) m.amount = amount.value, changed = true;
  if (slider(density)) m.density = density.value, changed = true;
  if (slider(stretch)) m.stretch = stretch.value, changed = true;
  ImGui::TextUnformatted("Mixing");
  for (std::uint8_t i = 0; i < 2; ++i) {
    ImGui::SameLine();
    const char* name = i == 0 ? "Standard" : "Perceptual";
    if (ImGui::Selectable(name, m.mode == i, 0, ImGui::CalcTextSize(name)) && m.mode != i) m.mode = i, changed = true;
  }
  if (b.perceptual) {
    Slider bright{"Brightness", m.brightness, -1, 1, 100, "%", false, true};
    if (slider(bright)) m.brightness = bright.value, changed = true;
  }
  if (changed) actions.push_back(make_action<ActionTag::SetBrushColorMixing>(RecordPayload::of(m)));
}

void color_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  BrushColorJitter j = brush_color_jitter(b);
  bool changed = false;
  constexpr std::array<const char*, 3> names = {"Hue", "Saturation", "Brightness"};
  for (int group = 0; group < 2; ++group) {
    if (group == 1) ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(group == 0 ? "Per-stamp jitter" : "Per-stroke jitter");
    hover(group == 0 ? "Every stamp of the tip shifts the color, so foliage, spatter and particle brushes come "
                       "alive. Hue 100% = anywhere on the wheel."
                     : "Each new stroke starts at a shifted color, then stays consistent.");
    for (int i = 0; i < 3; ++i) {
      float& v = j.values[static_cast<std::size_t>(group * 3 + i)];
      Slider s{names[static_cast<std::size_t>(i)], v, 0, 1, 100, "%"};
      s.salt = group * 10 + i;
      if (slider(s)) v = s.value, changed = true;
    }
  }
  if (changed) actions.push_back(make_action<ActionTag::SetBrushColorJitter>(RecordPayload::of(j)));
}

void tip_section(UiContext* context, const BrushPreset& b, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted("Shape");
  ImGui::SameLine();
  if (ImGui::Selectable("Round", !b.tip, 0, ImGui::CalcTextSize("Round")) && b.tip)
    actions.push_back(make_action<ActionTag::ClearBrushTipImage>());
  hover("The procedural round/elliptical tip");
  ImGui::SameLine();
  const std::string image = glyph(0xE2CA) + "  Image\xE2\x80\xA6";
  if (ImGui::Selectable(image.c_str(), b.tip != nullptr, 0, ImGui::CalcTextSize(image.c_str())))
    actions.push_back(make_action<ActionTag::ImportBrushTipImage>());
  hover("Make any PNG/JPEG the brush tip: transparency is the shape if the image has any, else dark marks paint "
        "(a black shape on white paper imports the right way up)");
  if (!b.tip) {
    param_row(b, BrushParam::Hardness, {"Hardness", 0, 0, 1, 100, "%"}, actions);
  } else {
    image_tip_rows(b, "Paint the holes: for white-on-black source images", actions);
  }
  if (ImGui::Button("Add tips to set\xE2\x80\xA6")) actions.push_back(make_action<ActionTag::AddBrushTipSetImages>());
  hover("Add one or more tip images (select several at once); each dab picks one at random (a multi-tip brush)");
  if (!b.extra_tips.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("Clear set ({})", b.extra_tips.size()).c_str()))
      actions.push_back(make_action<ActionTag::ClearBrushTipSet>());
    picker<2>("Repeat", {"Random", "Cycle"}, b.cycle_tips ? 1 : 0, BrushParam::TipSetOrder, actions,
              "How the tip set is chosen per dab. Random = a varied scatter; Cycle = strict order (tip, then each "
              "extra, repeating) for a regular pattern like a chain or stitches.");
  }
  dynamics_row(context, b, BrushParam::Roundness,
               {"Roundness", 0, 0.05f, 1, 100, "%", false, false, 0,
                "100% is round; lower flattens the tip into an ellipse (calligraphic)"},
               b.roundness_dynamics, kRoundnessBinding, actions);
  ImGui::Separator();
  picker<3>("Direction", {"Stroke", "Pen tilt", "Fixed"}, static_cast<std::uint8_t>(b.angle_mode),
            BrushParam::AngleDirection, actions);
  Slider angle{"Angle", b.angle * kDeg, -180, 180, 1, "\xC2\xB0", false, false, 0,
               "Fixed rotation added on top of the direction; a held nib bevel"};
  if (slider(angle)) actions.push_back(brush_param_action(BrushParam::Angle, angle.value * kRad));
  param_row(b, BrushParam::AngleJitter,
            {"Angle jitter", 0, 0, 1, 100, "%", false, false, 0,
             "Random per-dab rotation (1 = \xC2\xB1" "180\xC2\xB0); breaks texture repetition"},
            actions);
  constexpr std::array<const char*, 4> feathers = {"None", "Weak", "Middle", "Strong"};
  ImGui::TextUnformatted("Anti-aliasing");
  const std::uint8_t entry = edge_feather_entry(b.edge_softness);
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##feather", feathers[entry])) {
    for (std::uint8_t i = 0; i < 4; ++i)
      if (ImGui::Selectable(feathers[i], i == entry))
        actions.push_back(brush_param_action(BrushParam::EdgeSoftness, kEdgeFeatherValues[i]));
    ImGui::EndCombo();
  }
  hover("Edge softness of the tip rim: None = crisp aliased pixels (screentone / pixel work), Strong = a 1.5 px "
        "feather");
  ImGui::Separator();
  check_row(b, BrushParam::SizeOnScreen, "Size on screen",
            "Keep a constant on-screen brush size as the canvas zooms (the size is read as screen pixels, not "
            "canvas pixels)",
            actions);
}

void grain_slot_rows(const BrushPreset& b, std::uint8_t slot, std::vector<AppAction>& actions) {
  const std::optional<BrushGrainSettings> settings = brush_grain_settings(b, slot);
  ImGui::PushID(slot);
  if (ImGui::Button((glyph(0xE2CA) + "  Import image\xE2\x80\xA6").c_str()))
    actions.push_back(make_action<ActionTag::ImportBrushGrainImage>(slot));
  hover(slot == 1 ? "Pick a PNG/JPEG as the second tip. It masks every stamp of the main tip in the stamp's own "
                    "frame (Photoshop Dual Brush)"
                  : "Pick a PNG/JPEG as the paper texture. It tiles across the canvas and composed into every "
                    "stroke (white = paint passes)");
  if (settings) {
    ImGui::SameLine();
    if (ImGui::Button(glyph(0xE4A6).c_str())) actions.push_back(make_action<ActionTag::RemoveBrushGrainImage>(slot));
    hover("Remove the pattern");
  }
  if (!settings) {
    ImGui::TextWrapped("%s", slot == 0 ? "No pattern: imported .abr textures land here too."
                                       : "No second tip: imported .abr dual brushes land here too.");
    ImGui::PopID();
    return;
  }
  BrushGrainSettings g = *settings;
  bool changed = false;
  if (slot == 0) {
    Slider scale{"Scale", g.scale, 0.25f, 8, 100, "%", true, false, 0,
                 "Canvas pixels per pattern texel; how large the paper grain reads"};
    if (slider(scale)) g.scale = scale.value, changed = true;
  }
  Slider depth{"Depth", g.depth, 0, 1, 100, "%", false, false, 0, "How strongly the pattern's dark points block paint"};
  Slider bright{"Brightness", g.brightness, -1, 1, 100, "%", false, true};
  Slider contrast{"Contrast", g.contrast, -1, 1, 100, "%", false, true};
  if (slider(depth)) g.depth = depth.value, changed = true;
  if (slider(bright)) g.brightness = bright.value, changed = true;
  if (slider(contrast)) g.contrast = contrast.value, changed = true;
  changed |= ImGui::Checkbox("Invert pattern", &g.invert);
  hover("Swap which parts of the pattern receive paint");
  if (slot == 0) {
    constexpr std::array<const char*, 3> modes = {"Multiply", "Subtract", "Height"};
    ImGui::TextUnformatted("Mode");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##mode", modes[std::min<std::uint8_t>(g.mode, 2)])) {
      for (std::uint8_t i = 0; i < 3; ++i)
        if (ImGui::Selectable(modes[i], i == g.mode) && i != g.mode) g.mode = i, changed = true;
      ImGui::EndCombo();
    }
    hover("Multiply: texture always shows through. Subtract: light strokes break up completely (dry chalk). "
          "Height: paint fills the texture as you build up, eventually burying it");
  }
  if (changed) actions.push_back(make_action<ActionTag::SetBrushGrainSettings>(RecordPayload::of(g)));
  ImGui::PopID();
}

void texture_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  param_row(b, BrushParam::Tooth,
            {"Paper grain", 0, 0, 1, 100, "%", false, false, 0,
             "Procedural canvas tooth multiplied into every dab: grit that survives overlap (pencil / chalk feel), "
             "no image needed"},
            actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted("Texture pattern");
  grain_slot_rows(b, 0, actions);
  if (b.grain) {
    Slider rotation{"Rotation", b.grain_rotation * kDeg, 0, 360, 1, "\xC2\xB0", false, false, 0,
                    "Rotate the texture pattern (it stays registered to the canvas)"};
    if (slider(rotation)) actions.push_back(brush_param_action(BrushParam::TextureRotation, rotation.value * kRad));
  }
}

void dual_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  ImGui::TextWrapped("A second tip that masks every stamp of the main tip: texture inside the shape, like "
                     "Photoshop's Dual Brush.");
  ImGui::Dummy(ImVec2(0, 2));
  grain_slot_rows(b, 1, actions);
}

void stroke_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  if (b.tip || !b.extra_tips.empty()) {
    check_row(b, BrushParam::Ribbon, "Ribbon",
              "Lay the tip image stretched and tiled along the stroke (length = the tip repeated, width = across) "
              "instead of stamping it, for ribbons, chains and tape. Spacing and scatter do not apply.",
              actions);
    ImGui::Dummy(ImVec2(0, 4));
  }
  check_row(b, BrushParam::AutoSpacing, "Auto spacing",
            "Scale each tip axis with the square root of its size. This keeps large and flattened brushes continuous "
            "without excessive dabs.",
            actions);
  if (b.auto_spacing) {
    param_row(b, BrushParam::AutoSpacingCoefficient,
              {"Auto coefficient", 0, 0.25f, 2, 1, "", false, false, 2,
               "Lower values place denser dabs; higher values leave a wider gap"},
              actions);
  } else {
    param_row(b, BrushParam::Spacing,
              {"Spacing", 0, 0.01f, 1, 100, "%", true, false, 0,
               "Gap between stamps as a fraction of tip size: low = solid ribbon, high = dotted"},
              actions);
  }
  check_row(b, BrushParam::DarkenOverlap, "Darken overlap",
            "Where stamps overlap, keep the strongest dab (flat, no buildup) instead of letting overlap darken",
            actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted("Spray");
  param_row(b, BrushParam::Scatter,
            {"Scatter", 0, 0, 1, 100, "%", false, false, 0, "Random dab offset as a fraction of tip size (spray)"},
            actions);
  const bool spray = b.scatter > 0;
  ImGui::BeginDisabled(!spray);
  const char* off = spray ? nullptr : "Set Scatter above 0% to spray";
  param_row(b, BrushParam::ScatterCount, {"Count", 0, 1, 16, 1, "", false, false, 0, off}, actions);
  param_row(b, BrushParam::ScatterSize, {"Particle size", 0, 0.05f, 1, 100, "%", false, false, 0, off}, actions);
  param_row(b, BrushParam::ScatterClustering, {"Deviation", 0, 0, 1, 100, "%", false, false, 0, off}, actions);
  ImGui::EndDisabled();
}

void taper_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  param_row(b, BrushParam::TaperIn,
            {"Start", 0, 0, 100, 1, " px", false, false, 0,
             "Stroke begins at a point and ramps to full size over this length"},
            actions);
  param_row(b, BrushParam::TaperOut,
            {"End", 0, 0, 100, 1, " px", false, false, 0,
             "A fast pen lift extends the stroke up to this length while it thins to a needle. Flicks end pointy, "
             "deliberate stops stay blunt"},
            actions);
}

void correction_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  stabilizer_rows(b, actions);
  picker<3>("Adjust by speed", {"Off", "Reduce when fast", "Increase when slow"},
            std::min<std::uint8_t>(b.stabilizer_speed_mode, 2), BrushParam::SmoothingSpeedMode, actions,
            "Reduce when fast keeps quick lines responsive; Increase when slow holds very slow lines extra steady; "
            "Off is constant");
  param_row(b, BrushParam::TailAggressiveness,
            {"Tail aggressiveness", 0, 0, 1, 100, "%", false, false, 0,
             "While pen pressure falls, reduce the pull from older thick samples so a tapered flick follows its "
             "newest path. 0 keeps the classic stabilizer"},
            actions);
  ImGui::Dummy(ImVec2(0, 6));
  param_row(b, BrushParam::EndSmoothing,
            {"Post correct", 0, 0, 1, 100, "%", false, false, 0,
             "At pen-up the stroke's path is simplified and re-fitted, then redrawn along the cleaned curve, so the "
             "line snaps clean on release. 0 = off"},
            actions);
  picker<2>("Curve", {"Spline", "Bezier"}, b.smooth_outline ? 1 : 0, BrushParam::PostCorrectionFit, actions,
            "Spline re-fits through the cleaned points; Bezier rounds them into a smoother, more designed curve");
  check_row(b, BrushParam::PostCorrectBySpeed, "Post correct by speed",
            "Scale the post-correction strength with stroke speed (faster = more)", actions);
}

}  // namespace

void image_tip_rows(const BrushPreset& b, const char* invert_hover, std::vector<AppAction>& actions) {
  if (!b.tip) return;
  ImGui::Text("%llu \xC3\x97 %llu px image tip", static_cast<unsigned long long>(b.tip->width),
              static_cast<unsigned long long>(b.tip->height));
  bool inv = b.tip_invert, fh = b.tip_flip_x, fv = b.tip_flip_y;
  bool turned = ImGui::Checkbox("Invert", &inv);
  hover(invert_hover);
  ImGui::SameLine();
  turned |= ImGui::Checkbox("Flip H", &fh);
  hover("Mirror the tip image left to right");
  ImGui::SameLine();
  turned |= ImGui::Checkbox("Flip V", &fv);
  hover("Mirror the tip image top to bottom");
  if (turned) actions.push_back(make_action<ActionTag::SetBrushTipOrientation>(payload::U8x3{inv, fh, fv}));
  bool rh = b.random_flip_x, rv = b.random_flip_y;
  bool flipped = ImGui::Checkbox("Random H", &rh);
  hover("Mirror each stamp horizontally at random");
  ImGui::SameLine();
  flipped |= ImGui::Checkbox("Random V", &rv);
  hover("Mirror each stamp vertically at random");
  if (flipped) actions.push_back(make_action<ActionTag::SetBrushRandomFlip>(payload::U8x2{rh, rv}));
}

std::string_view brush_editor_section_name(std::uint8_t section) {
  return kSections[std::min<std::uint8_t>(section, kBrushEditorSectionCount - 1)].name;
}

char32_t brush_editor_section_glyph(std::uint8_t section) {
  return kSections[std::min<std::uint8_t>(section, kBrushEditorSectionCount - 1)].glyph;
}

bool dynamics_active(const Dynamics& d) { return d.enabled || d.speed > 0 || d.tilt > 0 || d.jitter > 0; }

std::string dynamics_hover_text(const Dynamics& d) {
  std::string out;
  const std::pair<bool, const char*> sources[] = {
      {d.enabled, "pressure"}, {d.speed > 0, "speed"}, {d.tilt > 0, "tilt"}, {d.jitter > 0, "random"}};
  for (const auto& [on, word] : sources) {
    if (!on) continue;
    out += out.empty() ? "Dynamics: driven by " : " + ";
    out += word;
  }
  return out.empty() ? "Dynamics: drive this value with the pen (pressure curve, speed, tilt, random)" : out;
}

std::uint8_t edge_feather_entry(float feather) {
  std::uint8_t best = 0;
  for (std::uint8_t i = 1; i < 4; ++i)
    if (std::abs(feather - kEdgeFeatherValues[i]) < std::abs(feather - kEdgeFeatherValues[best])) best = i;
  return best;
}

AppAction brush_param_action(BrushParam param, float value) {
  return make_action<ActionTag::SetBrushOption>(payload::U8F32{static_cast<std::uint8_t>(param), value});
}

AppAction brush_dynamics_action(std::uint8_t row, const Dynamics& dynamics) {
  RecordPayload rec = RecordPayload::of(dynamics);
  switch (row) {
    case 1: return make_action<ActionTag::SetBrushFlowCurve>(std::move(rec));
    case 2: return make_action<ActionTag::SetBrushRoundnessCurve>(std::move(rec));
    default: return make_action<ActionTag::SetBrushSizeCurve>(std::move(rec));
  }
}

bool dynamics_popup(UiContext* context, std::string_view salt, Dynamics& d, std::string_view speed_hint,
                    std::string_view tilt_hint) {
  bool changed = false;
  ImGui::Dummy(ImVec2(210, 0));
  changed |= ImGui::Checkbox("By pen pressure", &d.enabled);
  hover("Pressure drives the value through the response curve");
  const auto compact = [&](const char* label, float& v, float lo, float hi, const char* format, const char* tip) {
    ImGui::SetNextItemWidth(140);
    const bool c = ImGui::SliderFloat(label, &v, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    hover(tip);
    return c;
  };
  if (d.enabled) {
    if (context != nullptr) {
      const std::uint64_t id = ui_id("dyn_curve") ^ ui_id(salt);
      changed |= pressure_curve_editor(*context, id, d.curve, premultiply(110, 170, 255, 255), CurveEditorForm::Compact);
    }
    if (auto* g = std::get_if<PressureGamma>(&d.curve)) {
      changed |= compact("Curve", g->exponent, 0.25f, 3.0f, "%.1f",
                         "1 = linear; higher keeps light pressure low (G-pen feel); lower responds early");
    } else if (ImGui::Button("Reset curve to linear")) {
      d.curve = PressureGamma{1.0f};
      changed = true;
    } else {
      hover("Drop the drawn points and return to a straight response");
    }
    float minimum = d.minimum * 100;
    if (compact("Minimum", minimum, 0, 100, "%.0f%%", "The value at zero pressure (0% lets it vanish)")) {
      d.minimum = minimum / 100;
      changed = true;
    }
  }
  ImGui::Separator();
  const std::string speed(speed_hint), tilt(tilt_hint);
  changed |= compact("Speed", d.speed, 0, 1, "%.2f", speed.c_str());
  changed |= compact("Tilt", d.tilt, 0, 1, "%.2f", tilt.c_str());
  changed |= compact("Random", d.jitter, 0, 1, "%.2f", "Per-stamp jitter on the value");
  return changed;
}

void brush_editor(IdMemory& memory, UiContext* context, const BrushEditorInput& in, std::vector<AppAction>& actions) {
  if (in.brush == nullptr) return;
  const std::uint64_t key = in.panel_id ^ ui_id("brush_editor.section");
  std::uint8_t section = std::min<std::uint8_t>(memory.get_or<std::uint8_t>(key, 0), kBrushEditorSectionCount - 1);
  ImGui::PushID(static_cast<int>(in.panel_id & 0x7FFFFFFF));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
  const bool compact = ImGui::GetContentRegionAvail().x < kBrushEditorCompactWidth;
  float widest = 0;
  for (const SectionInfo& s : kSections) widest = std::max(widest, ImGui::CalcTextSize(std::string(s.name).c_str()).x);
  const float rail = compact ? 28.0f : widest + 35.0f;
  ImGui::BeginChild("sections", ImVec2(rail, 0), false);
  for (std::uint8_t s = 0; s < kBrushEditorSectionCount; ++s) {
    ImGui::PushID(s);
    const std::string label =
        compact ? glyph(kSections[s].glyph) : glyph(kSections[s].glyph) + "  " + std::string(kSections[s].name);
    if (ImGui::Selectable(label.c_str(), s == section)) {
      section = s;
      memory.set(key, s);
    }
    if (compact) hover(std::string(kSections[s].name).c_str());
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::SameLine();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(top.x, top.y), ImVec2(top.x, top.y + ImGui::GetContentRegionAvail().y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::SameLine();
  ImGui::BeginChild("rows");
  if (compact) {
    ImGui::TextUnformatted(std::string(kSections[section].name).c_str());
    ImGui::Separator();
  }
  const BrushPreset& b = *in.brush;
  switch (section) {
    case 0: basic_section(context, in, actions); break;
    case 1: tip_section(context, b, actions); break;
    case 2: ink_section(context, b, actions); break;
    case 3: color_section(b, actions); break;
    case 4: stroke_section(b, actions); break;
    case 5: texture_section(b, actions); break;
    case 6: dual_section(b, actions); break;
    case 7: taper_section(b, actions); break;
    default: correction_section(b, actions); break;
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace quoril
