// The Create Brush tab, drawn with the toolkit.
#include "ui/brushes/brush_create_view.h"
#include "ui/brushes/brush_view_text.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/widgets.h"

#include "brush/library/brush_library_state.h"
#include "brush/library/brush_params.h"
#include "ui/brushes/brush_editor_view.h"
#include "ui/commands/localisation.h"
#include "ui/commands/value_format.h"
#include "ui/color_panels/pressure_curve_editor.h"
#include "ui/dialogs/wizard_slider_row.h"
#include "ui/gui/theme.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// Draws a two-mode form that turns a brush draft into a library brush. On each call
// brush_create_tab checks the input and opens a padded child window; brush_create_body then reads
// the draft from the library state and the step, mode, template and texts from IdMemory. The step
// functions get the draft as const, edit local copies and append actions to the caller's list, so
// an edit takes hold when those actions are applied. naming_rows has to run before the footer,
// which reads the name and folder back from memory. The public preset functions turn stored brush
// values into the choice drawn as selected.
constexpr std::uint64_t kStepKey = ui_id("brush_create.step");
constexpr std::uint64_t kAdvancedKey = ui_id("brush_create.advanced");
constexpr std::uint64_t kTemplateKey = ui_id("brush_create.template");
constexpr std::uint64_t kNameKey = ui_id("brush_create.name");
// Holds the folder text itself, not an index, because the option list is rebuilt on each draw and
// its positions can shift.
constexpr std::uint64_t kCreateFolderKey = ui_id("brush_create.folder");
using TextBuffer = std::array<char, 256>;

// Indexed by the step number, like kStepTitles below and the switch in brush_create_body; a step
// moved in one has to move in all three.
constexpr std::array<std::string_view, kGuidedStepCount> kStepNames = {
    "brushcreate.step.type", "brushcreate.step.tip", "brushcreate.step.pen", "brushcreate.step.character",
    "brushcreate.step.name"};
constexpr std::array<std::string_view, kGuidedStepCount> kStepTitles = {
    "brushcreate.title.type", "brushcreate.title.tip", "brushcreate.title.pen", "brushcreate.title.character",
    "brushcreate.title.name"};

// Looked-up texts are slices of the language table; the toolkit takes terminated strings.
using brush_view::T;

void hover(const char* text) {
  // IsItemHovered asks about the item submitted last, so hover has to be called straight after the
  // widget it explains.
  if (text != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void weak(const char* text) {
  // The dimmed colour is pushed instead of using TextDisabled because that call doesn't wrap, and
  // these texts are whole sentences in a narrow panel.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

bool selectable(const char* label, bool selected, const char* hover_text = nullptr) {
  // The size is given as the label's own text size. A Selectable without one fills the rest of the
  // row, which would leave no room for the choices placed beside it with SameLine.
  const bool clicked = ImGui::Selectable(label, selected, 0, ImGui::CalcTextSize(label));
  hover(hover_text);
  return clicked;
}

// A slider of a Guided step: label column, slider kept between 44 and 180 points wide.
bool step_slider(const char* label, float& value, float lo, float hi, float factor, const char* unit, bool log,
                 const char* hover_text) {
  // The label and the slider are separate items, so the hover text is attached to both, here and
  // after the slider.
  ImGui::TextUnformatted(label);
  hover(hover_text);
  ImGui::SameLine(110);
  // With 300 points left the slider is 180 wide; with 20 left it stays 44 and runs past the edge
  // instead of vanishing.
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, 44.0f, 180.0f));
  float shown = value * factor;
  // The result is a printf format, so a percent sign has to be doubled: unit "%" gives "%.0f%%",
  // while " px" gives "%.0f px".
  const std::string format = fmt::format("%.0f{}", std::string_view(unit) == "%" ? "%%" : unit);
  // Each of these sliders has the hidden label "##v", so the row's label is pushed as an ID to
  // keep two rows of one step apart.
  ImGui::PushID(label);
  const bool changed = value_slider_float("##v", &shown, lo * factor, hi * factor, format.c_str(),
                                          (log ? ImGuiSliderFlags_Logarithmic : 0) | ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  hover(hover_text);
  // The slider works in shown units and the caller keeps brush units: hardness 0.35 with factor
  // 100 is shown as 35, and dragging to 40 stores 0.4. Without a change value isn't written, so
  // the round trip can't make it drift.
  if (changed) value = shown / factor;
  return changed;
}

// A slider of the pressure rows (0..1 shown as a percentage): the wizard's own slider row
// inside a window, the Guided step's slider without one.
bool pressure_slider(UiContext* context, const std::string& label, float& value, const std::string& hover_text) {
  // The wizard row needs a UiContext for its colours and drawing. Without one the same 0..1 value
  // goes through step_slider with factor 100.
  if (context == nullptr) return step_slider(label.c_str(), value, 0, 1, 100, "%", false, hover_text.c_str());
  const UiPalette palette = ui_palette(*context);
  bool changed = false;
  WizardSliderRow row;
  row.label = label;
  row.hover = hover_text;
  row.widget_color = palette.widget_color;
  row.accent_color = palette.accent_color;
  row.text_color = palette.text_color;
  row.text_weak_color = palette.text_weak_color;
  // The row takes pointers to the caller's value and to the local flag, so both have to outlive
  // the wizard_slider_row call below.
  row.value = &value;
  row.changed = &changed;
  row.format = format_fraction_percent;
  wizard_slider_row(*context, row);
  return changed;
}

void image(const BrushThumbnail& t, float max_height, const char* hover_text) {
  // A missing texture draws nothing and takes no space; the width test also keeps the division
  // below from dividing by zero.
  if (t.texture == nullptr || t.width <= 0) return;
  const float w = ImGui::GetContentRegionAvail().x;
  // Fits the picture to the row's width, then caps its height and takes the width from the height,
  // so the proportions stay. A 200 x 100 picture in a 300 wide row would be 150 high; capped at 54
  // it is drawn 108 x 54.
  const float h = std::min(w * t.height / t.width, max_height);
  ImGui::Image(t.texture, ImVec2(h * t.width / t.height, h));
  hover(hover_text);
}

void template_cards(IdMemory& memory, const CreateBrushInput& in, bool draft, std::vector<AppAction>& actions) {
  const auto chosen = memory.get<std::uint8_t>(kTemplateKey);
  const auto& cards = brush_template_cards();
  const ImVec4 sel = ImGui::GetStyleColorVec4(ImGuiCol_Header);
  // The chosen card is filled with the header colour at half strength, alpha included, so that the
  // text drawn over it stays readable.
  const ImU32 fill = ImGui::GetColorU32(ImVec4(sel.x * 0.5f, sel.y * 0.5f, sel.z * 0.5f, sel.w * 0.5f));
  const ImU32 accent = ImGui::GetColorU32(ImGuiCol_CheckMark);
  for (std::uint8_t i = 0; i < cards.size(); ++i) {
    // The card's index keeps the "##card" buttons apart, as they all share one label.
    ImGui::PushID(i);
    const float width = ImGui::GetContentRegionAvail().x;
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The card is as high as two text lines or the 30 point thumbnail, whichever is more, plus 5
    // points above and below. With 13 point lines that is max(30, 26) + 10 = 40.
    const ImVec2 max(min.x + width, min.y + std::max(30.0f, line * 2) + 10);
    // An invisible button takes the clicks and the layout space; what is seen is painted over its
    // rectangle through the draw list. Painting adds no item, so the IsItemHovered calls below
    // still mean this button.
    if (ImGui::InvisibleButton("##card", ImVec2(width, max.y - min.y))) {
      actions.push_back(make_action<ActionTag::ChooseBrushTemplate>(i));
      memory.set(kTemplateKey, i);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The remembered template outlives Create and Cancel, which forget just the two texts, so a
    // card is marked only while a draft exists.
    if (draft && chosen && *chosen == i) {
      dl->AddRectFilled(min, max, fill, 5);
      dl->AddRect(min, max, accent, 5, 0, 1);
    } else if (ImGui::IsItemHovered()) {
      dl->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_HeaderHovered, 0.4f), 5);
    }
    float text_x = min.x + 5;
    if (const BrushThumbnail& t = in.template_previews[i]; t.texture != nullptr) {
      // The thumbnail is stretched to a fixed 86 x 30 box. With it the text starts 97 points from
      // the card's left edge, 6 past the picture; without it, 5 points in.
      dl->AddImage(t.texture, ImVec2(min.x + 5, min.y + 5), ImVec2(min.x + 91, min.y + 35));
      text_x += 92;
    }
    dl->AddText(ImVec2(text_x, min.y + 5), ImGui::GetColorU32(ImGuiCol_Text), T(cards[i].name).c_str());
    // A description longer than the card ends in an ellipsis and shows whole on hover.
    const std::string description = T(cards[i].description);
    const ImVec2 text_min(text_x, min.y + 5 + line), text_max(max.x - 5, min.y + 5 + 2 * line);
    // RenderTextEllipsis takes no colour argument and draws in the current text colour, hence the
    // push around it.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::RenderTextEllipsis(dl, text_min, text_max, text_max.x, text_max.x, description.c_str(), nullptr, nullptr);
    ImGui::PopStyleColor();
    // The tooltip appears only when the description is wider than its strip, that is, when it was
    // cut.
    if (ImGui::IsItemHovered() && ImGui::CalcTextSize(description.c_str()).x > text_max.x - text_min.x)
      ImGui::SetTooltip("%s", description.c_str());
    ImGui::PopID();
  }
  // Shown once a draft exists, when a click on a card would pick a starting point again.
  if (draft) weak(T("brushcreate.repick").c_str());
}

void tip_step(const BrushPreset& b, std::vector<AppAction>& actions) {
  weak(T("brushcreate.tip.intro").c_str());
  ImGui::Dummy(ImVec2(0, 4));
  // A click on the choice already in force raises nothing: without a tip image there is nothing to
  // clear.
  if (selectable(T("brushcreate.round").c_str(), !b.tip, T("brushcreate.round.hover").c_str()) && b.tip)
    actions.push_back(make_action<ActionTag::ClearBrushTipImage>());
  ImGui::SameLine();
  // Unlike Round, this raises its action even when the brush has an image, so a second click lets
  // the user pick another one.
  if (selectable(icon_label(0xE2CA, tr("brushcreate.from_image")).c_str(), b.tip != nullptr,
                 T("brushcreate.from_image.hover").c_str()))
    actions.push_back(make_action<ActionTag::ImportBrushTipImage>());
  // Hardness is offered for the round tip; an image tip gets the invert and flip rows shared with
  // the brush editor instead.
  if (!b.tip) {
    float v = b.hardness;
    if (step_slider(T("brushcreate.hardness").c_str(), v, 0, 1, 100, "%", false, T("brushcreate.hardness.hover").c_str()))
      actions.push_back(brush_param_action(BrushParam::Hardness, v));
  } else {
    image_tip_rows(b, "brushcreate.invert", actions);
  }
  float round = b.roundness;
  // The lower limit is 5%, not 0, so this slider can't flatten the tip to nothing.
  if (step_slider(T("brushcreate.roundness").c_str(), round, 0.05f, 1, 100, "%", false,
                  T("brushcreate.roundness.hover").c_str()))
    actions.push_back(brush_param_action(BrushParam::Roundness, round));
  ImGui::Dummy(ImVec2(0, 2));
  weak(T("brushcreate.tip.more").c_str());
}

void pen_step(UiContext* context, const BrushPreset& b, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 4));
  float size = b.size;
  // Logarithmic because the range is 1 to 2000 px: a linear slider would leave almost no travel
  // for the small sizes.
  if (step_slider(T("brushcreate.size").c_str(), size, 1, 2000, 1, " px", true, T("brushcreate.size.hover").c_str()))
    actions.push_back(brush_param_action(BrushParam::Size, size));
  Dynamics sd = b.size_dynamics;
  // The checkbox flips a copy, and the action carries the whole Dynamics record, so curve, minimum
  // and the other sources go along unchanged. Row 0 is size.
  if (ImGui::Checkbox(T("brushcreate.size_pressure").c_str(), &sd.enabled)) actions.push_back(brush_dynamics_action(0, sd));
  // Tests the brush, not the copy just ticked, so the rows below appear once the action has
  // changed the draft.
  if (b.size_dynamics.enabled) {
    ImGui::TextUnformatted(T("brushcreate.response").c_str());
    constexpr std::string_view names[3] = {"brushcreate.soft", "brushcreate.steady", "brushcreate.firm"};
    constexpr std::string_view tips[3] = {"brushcreate.soft.hover", "brushcreate.steady.hover",
                                          "brushcreate.firm.hover"};
    // Empty when the curve matches no preset. An empty optional equals no index, so none of the
    // three choices is then drawn as selected.
    const auto preset = size_response_preset(b.size_dynamics);
    for (std::uint8_t i = 0; i < 3; ++i) {
      ImGui::SameLine();
      if (selectable(T(names[i]).c_str(), preset == i, T(tips[i]).c_str())) {
        Dynamics d = b.size_dynamics;
        // Replaces the curve whatever kind it was, so a curve shaped by hand in the editor below
        // is lost when a preset is clicked.
        d.curve = PressureGamma{kSizeResponseGammas[i]};
        actions.push_back(brush_dynamics_action(0, d));
      }
    }
    float minimum = b.size_dynamics.minimum;
    if (pressure_slider(context, T("brushcreate.min_size"), minimum, T("brushcreate.min_size.hover"))) {
      Dynamics d = b.size_dynamics;
      d.minimum = minimum;
      actions.push_back(brush_dynamics_action(0, d));
    }
    if (context != nullptr) {
      Dynamics d = b.size_dynamics;
      if (pressure_curve_editor(*context, ui_id("brush_create.size_curve"), d.curve, ui_palette(*context).accent_color,
                                CurveEditorForm::Compact)) {
        d.enabled = true;
        actions.push_back(brush_dynamics_action(0, d));
      }
    }
  }
  // Row 1 is flow. Guided offers just the switch here; the flow curve itself is edited in the
  // brush editor.
  Dynamics fd = b.flow_dynamics;
  if (ImGui::Checkbox(T("brushcreate.flow_pressure").c_str(), &fd.enabled)) actions.push_back(brush_dynamics_action(1, fd));
  hover(T("brushcreate.flow_pressure.hover").c_str());
  ImGui::TextUnformatted(T("brushcreate.ends").c_str());
  constexpr std::string_view ends[3] = {"brushcreate.blunt", "brushcreate.tapered", "brushcreate.long_taper"};
  constexpr std::string_view end_tips[3] = {"brushcreate.blunt.hover", "brushcreate.tapered.hover",
                                            "brushcreate.long_taper.hover"};
  const auto end_preset = stroke_ends_preset(b.taper_in, b.taper_out);
  for (std::uint8_t i = 0; i < 3; ++i) {
    ImGui::SameLine();
    if (selectable(T(ends[i]).c_str(), end_preset == i, T(end_tips[i]).c_str())) {
      // One choice sets two parameters, so it raises two actions. Long taper, for example, sends 8
      // for the start and 30 for the end.
      actions.push_back(brush_param_action(BrushParam::TaperIn, kStrokeEnds[i][0]));
      actions.push_back(brush_param_action(BrushParam::TaperOut, kStrokeEnds[i][1]));
    }
  }
}

void character_step(const BrushPreset& b, std::vector<AppAction>& actions) {
  weak(T("brushcreate.character.intro").c_str());
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted(T("brushcreate.body").c_str());
  constexpr std::string_view bodies[4] = {"brushcreate.smooth", "brushcreate.normal", "brushcreate.grainy",
                                          "brushcreate.dotted"};
  constexpr std::string_view body_tips[4] = {"brushcreate.smooth.hover", "brushcreate.normal.hover",
                                             "brushcreate.grainy.hover", "brushcreate.dotted.hover"};
  // No choice is marked when the spacing lies between the presets, for example after it was set in
  // Advanced.
  const auto body = stroke_body_preset(b.spacing);
  for (std::uint8_t i = 0; i < 4; ++i) {
    ImGui::SameLine();
    if (selectable(T(bodies[i]).c_str(), body == i, T(body_tips[i]).c_str()))
      actions.push_back(brush_param_action(BrushParam::Spacing, kStrokeBodies[i]));
  }
  float tooth = b.tooth_amount;
  if (step_slider(T("brushcreate.grain").c_str(), tooth, 0, 1, 100, "%", false, T("brushcreate.grain.hover").c_str()))
    actions.push_back(brush_param_action(BrushParam::Tooth, tooth));
  float scatter = b.scatter;
  if (step_slider(T("brushcreate.scatter").c_str(), scatter, 0, 1, 100, "%", false,
                  T("brushcreate.scatter.hover").c_str()))
    actions.push_back(brush_param_action(BrushParam::Scatter, scatter));
  const BrushColorJitter view = brush_color_jitter(b);
  // The slider shows the first jitter value as the measure of all three. When the other two were
  // set separately in Advanced, the first move here brings them back to 0.35 of it.
  float life = view.values[0];
  if (step_slider(T("brushcreate.color_life").c_str(), life, 0, 1, 100, "%", false,
                  T("brushcreate.color_life.hover").c_str()))
    actions.push_back(make_action<ActionTag::SetBrushColorJitter>(RecordPayload::of(color_life_jitter(life, view))));
  ImGui::Dummy(ImVec2(0, 2));
  weak(T("brushcreate.character.more").c_str());
}

void naming_rows(IdMemory& memory, const CreateBrushInput& in) {
  TextBuffer name = memory.get_or(kNameKey, TextBuffer{});
  // The default name is filled in only while nothing is stored. The buffer is stored below on each
  // draw, so a name the user has emptied stays empty. snprintf cuts a longer text at 255 bytes and
  // ends it with a null.
  if (!memory.get<TextBuffer>(kNameKey)) std::snprintf(name.data(), name.size(), "%s", T("brushcreate.default_name").c_str());
  ImGui::TextUnformatted(T("brushcreate.name").c_str());
  ImGui::SameLine(70);
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##name", name.data(), name.size());
  memory.set(kNameKey, name);
  // The stored folder is the literal category text and not a language key. It equals the first
  // entry of create_brush_folder_options, so the default shows as selected in the list.
  std::string folder = memory.get_or(kCreateFolderKey, std::string("Created Brushes"));
  std::vector<std::string> brush_folders;
  // Many presets share a category, so this list is full of repeats; create_brush_folder_options
  // keeps the first of each.
  for (const BrushPreset& p : in.library->library.presets) brush_folders.push_back(p.category);
  const auto options = create_brush_folder_options(brush_folders, in.user_folders ? *in.user_folders : std::vector<std::string>{});
  ImGui::TextUnformatted(T("brushcreate.folder").c_str());
  ImGui::SameLine(70);
  ImGui::SetNextItemWidth(-1);
  // EndCombo may be called only when the combo is open, so it sits inside this block.
  if (begin_click_combo("##folder", folder.c_str())) {
    for (const std::string& f : options)
      if (ImGui::Selectable(f.c_str(), f == folder)) folder = f;
    ImGui::EndCombo();
  }
  memory.set(kCreateFolderKey, folder);
}

// The footer's Create and Cancel: both forget the texts and hide the tab (the handler does).
void create_or_cancel(IdMemory& memory, bool create, std::vector<AppAction>& actions) {
  if (create) {
    // A text that was never stored is sent as an empty string. The action gets its own copies,
    // which is why the keys can be removed afterwards.
    const auto name = memory.get<TextBuffer>(kNameKey);
    const auto folder = memory.get<std::string>(kCreateFolderKey);
    actions.push_back(make_action<ActionTag::CreateBrush>(
        payload::TextList{name ? std::string(name->data()) : std::string(), folder ? *folder : std::string()}));
  } else {
    actions.push_back(make_action<ActionTag::DropBrushDraft>());
  }
  memory.remove(kNameKey);
  memory.remove(kCreateFolderKey);
}

}  // namespace

const std::array<BrushTemplateCard, 8>& brush_template_cards() {
  // The position of a card is the template index sent with ChooseBrushTemplate and used for
  // template_previews, so the order is part of the contract. The array is static, so the returned
  // reference stays valid.
  static const std::array<BrushTemplateCard, 8> cards = {{
      {"brushcreate.card.plain", "brushcreate.card.plain.hover"},
      {"brushcreate.card.ink", "brushcreate.card.ink.hover"},
      {"brushcreate.card.pencil", "brushcreate.card.pencil.hover"},
      {"brushcreate.card.paint", "brushcreate.card.paint.hover"},
      {"brushcreate.card.airbrush", "brushcreate.card.airbrush.hover"},
      {"brushcreate.card.spray", "brushcreate.card.spray.hover"},
      {"brushcreate.card.chalk", "brushcreate.card.chalk.hover"},
      {"brushcreate.card.blender", "brushcreate.card.blender.hover"},
  }};
  return cards;
}

void brush_template_description(UiContext* context, std::uint8_t index) {
  const auto& cards = brush_template_cards();
  if (index >= cards.size()) return;
  // The semibold face comes from the context; without one, or without that face, the title uses
  // the current font. Push and pop test the same pointer, so the font stack stays balanced.
  ImFont* font = context != nullptr ? context->font(FontFamily::Semibold, kTextBody) : nullptr;
  if (font) ImGui::PushFont(font);
  ImGui::TextUnformatted(T(cards[index].name).c_str());
  if (font) ImGui::PopFont();
  weak(T(cards[index].description).c_str());
}

std::uint8_t create_brush_step(std::uint32_t stored, bool draft) {
  // The minimum is taken in 32 bits before narrowing; a stored 256 would otherwise wrap to step 0
  // instead of stopping at 4. So (7, true) gives 4 and (3, false) gives 0.
  return draft ? static_cast<std::uint8_t>(std::min<std::uint32_t>(stored, kGuidedStepCount - 1)) : 0;
}

void advance_guided_step(IdMemory& memory, bool draft) {
  if (!draft) return;
  const std::uint32_t stored = memory.get_or<std::uint32_t>(kStepKey, 0);
  // Starts from the stored step, not from a number sent along, and stops at the last: 2 becomes 3,
  // and 4 stays 4.
  memory.set<std::uint32_t>(kStepKey, std::min<std::uint32_t>(stored + 1, kGuidedStepCount - 1));
}

std::optional<std::uint8_t> size_response_preset(const Dynamics& size) {
  // The curve is a variant, and only the gamma kind can match a preset. An exponent of 1.03 is
  // Steady; 0.8 is none, being 0.1 from Soft and 0.2 from Steady.
  const auto* g = std::get_if<PressureGamma>(&size.curve);
  if (g == nullptr) return std::nullopt;
  for (std::uint8_t i = 0; i < 3; ++i)
    if (std::abs(g->exponent - kSizeResponseGammas[i]) < 0.05f) return i;
  return std::nullopt;
}

std::optional<std::uint8_t> stroke_ends_preset(float start, float end) {
  // Both ends have to match, with a wider tolerance for the longer end taper. (5, 14) is Tapered,
  // off by 1 and 2; (2, 6) is none, as its start is 2 away from both 0 and 4.
  for (std::uint8_t i = 0; i < 3; ++i)
    if (std::abs(start - kStrokeEnds[i][0]) < 1.5f && std::abs(end - kStrokeEnds[i][1]) < 4.0f) return i;
  return std::nullopt;
}

// The tolerance is half the gap between Smooth and Normal, so their ranges don't overlap. 0.17 is
// Grainy; 0.25 is none.
std::optional<std::uint8_t> stroke_body_preset(float spacing) {
  for (std::uint8_t i = 0; i < 4; ++i)
    if (std::abs(spacing - kStrokeBodies[i]) < 0.02f) return i;
  return std::nullopt;
}

BrushColorJitter color_life_jitter(float x, const BrushColorJitter& view) {
  // Starting from the current record keeps the entries from index 3 on, which the brush editor
  // shows as the per-stroke jitter. For x = 0.5 the first three become 0.5, 0.175 and 0.175.
  BrushColorJitter out = view;
  out.values[0] = x;
  out.values[1] = 0.35f * x;
  out.values[2] = 0.35f * x;
  return out;
}

std::vector<std::string> create_brush_folder_options(const std::vector<std::string>& brush_folders,
                                                     const std::vector<std::string>& user_folders) {
  std::vector<std::string> out{"Created Brushes"};
  const auto add = [&](const std::string& f) {
    // A linear search that keeps first-seen order and compares exactly, so names differing in case
    // both stay. Brushes in "Ink", "Created Brushes", "Ink" and a user folder "Mine" give "Created
    // Brushes", "Ink", "Mine".
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  for (const std::string& f : brush_folders) add(f);
  for (const std::string& f : user_folders) add(f);
  return out;
}

std::string create_brush_cancel_hover(const std::optional<std::string>& undo_chord) {
  if (!undo_chord) return std::string(tr("brushcreate.cancel.hover"));
  return tr_args("brushcreate.cancel.hover_undo", {{"chord", *undo_chord}});
}

namespace {

void brush_create_body(IdMemory& memory, UiContext* context, const CreateBrushInput& in,
                       std::vector<AppAction>& actions) {
  const bool draft = in.library->brush_draft.has_value();
  const std::uint32_t stored = memory.get_or<std::uint32_t>(kStepKey, 0);
  std::uint8_t step = create_brush_step(stored, draft);
  // A step past 0 with no draft means the draft ended since the step was stored. The leftover name
  // and folder are dropped so that the next brush starts from the defaults.
  if (stored != 0 && !draft) {
    memory.remove(kNameKey);
    memory.remove(kCreateFolderKey);
  }
  bool advanced = memory.get_or<bool>(kAdvancedKey, false);

  // Title row with the mode switch on the right.
  ImGui::Dummy(ImVec2(0, 2));
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string advanced_label = T("brushcreate.advanced"), guided_label = T("brushcreate.guided");
  // The width of both switch labels plus an allowance for padding and gaps. Labels of 60 and 45
  // with padding 4 and spacing 8 give 105 + 16 + 16 = 137, and the switch starts that far from the
  // right edge.
  const float switch_w = ImGui::CalcTextSize(advanced_label.c_str()).x + ImGui::CalcTextSize(guided_label.c_str()).x +
                         4 * style.FramePadding.x + 2 * style.ItemSpacing.x;
  ImGui::TextUnformatted(icon_label(0xE6B6, tr("brushcreate.create")).c_str());
  // In a panel narrower than the switch the subtraction could go left of the row's start; the max
  // stops it there.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - switch_w));
  if (selectable(advanced_label.c_str(), advanced, T("brushcreate.advanced.hover").c_str()))
    advanced = true;
  ImGui::SameLine();
  if (selectable(guided_label.c_str(), !advanced, T("brushcreate.guided.hover").c_str())) advanced = false;

  if (!advanced) {
    const ImU32 accent = ImGui::GetColorU32(ImGuiCol_CheckMark);
    for (std::uint8_t s = 0; s < kGuidedStepCount; ++s) {
      if (s > 0) ImGui::SameLine();
      if (s == step) {
        ImGui::PushStyleColor(ImGuiCol_Text, accent);
        ImGui::TextUnformatted((icon_utf8(0xE18A) + " " + T(kStepNames[s])).c_str());
        ImGui::PopStyleColor();
      } else {
        // Steps already passed are drawn in the normal text colour and those to come dimmed; the
        // current one, above, gets the accent and its name.
        ImGui::TextColored(ImGui::GetStyleColorVec4(s < step ? ImGuiCol_Text : ImGuiCol_TextDisabled), "%s",
                           icon_utf8(0xE18A).c_str());
      }
    }
  }
  if (draft) image(in.draft_preview, 54, T("brushcreate.draft.hover").c_str());
  ImGui::Separator();
  // Stored here because Advanced without a draft returns early below; stored any later, that
  // return would lose a click on the mode switch.
  memory.set(kAdvancedKey, advanced);

  if (advanced) {
    weak(T("brushcreate.start_from").c_str());
    const auto chosen = memory.get<std::uint8_t>(kTemplateKey);
    const auto& cards = brush_template_cards();
    // A wrapping row: an entry goes on the same line while it fits.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    float line_end = -1;
    const auto place = [&](const char* label) {
      // line_end starts at -1, so the first entry opens the row. After that, an entry 50 wide with
      // the last one ending at 210 and spacing 8 needs 268, and joins the line if the right edge
      // is at least that.
      if (line_end >= 0 && line_end + style.ItemSpacing.x + ImGui::CalcTextSize(label).x <= right) ImGui::SameLine();
    };
    for (std::uint8_t i = 0; i < cards.size(); ++i) {
      const std::string name = T(cards[i].name);
      place(name.c_str());
      if (selectable(name.c_str(), draft && chosen != nullptr && *chosen == i, T(cards[i].description).c_str())) {
        actions.push_back(make_action<ActionTag::ChooseBrushTemplate>(i));
        memory.set(kTemplateKey, i);
      }
      line_end = ImGui::GetItemRectMax().x;
    }
    const std::string current = T("brushcreate.current");
    place(current.c_str());
    // Drawn unselected even after use: it copies the brush as it is at the click and is not a
    // state the draft stays in.
    if (selectable(current.c_str(), false, T("brushcreate.current.hover").c_str())) {
      actions.push_back(make_action<ActionTag::StartFromCurrentBrush>());
      memory.remove(kTemplateKey);
    }
    ImGui::Dummy(ImVec2(0, 4));
    // Returns before the editor, the name rows and the footer, so Advanced offers no Create button
    // until there is a draft to create from.
    if (!draft) {
      weak(T("brushcreate.advanced.intro").c_str());
      return;
    }
    if (chosen != nullptr) {
      brush_template_description(context, *chosen);
      ImGui::Dummy(ImVec2(0, 4));
    }
    // Keeps room under the editor for three rows, which are name, folder and buttons, plus 16
    // points for the gaps. With 23 point rows that is 85, so 500 points left give the editor 415.
    const float footer = ImGui::GetFrameHeightWithSpacing() * 3 + 16;
    ImGui::BeginChild("editor", ImVec2(0, std::max(120.0f, ImGui::GetContentRegionAvail().y - footer)));
    // The panel id gives this editor its own remembered section, apart from other places that draw
    // brush_editor with another id.
    brush_editor(memory, context, {&*in.library->brush_draft, ui_id("brush_create.editor"), false}, actions);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    naming_rows(memory, in);
    ImGui::Dummy(ImVec2(0, 4));
  } else {
    ImGui::TextUnformatted(T(kStepTitles[step]).c_str());
    // Null without a draft, yet the steps below can dereference it: create_brush_step gives 0 when
    // there is no draft, and step 0 doesn't use b.
    const BrushPreset* b = draft ? &*in.library->brush_draft : nullptr;
    switch (step) {
      case 0:
        weak(T("brushcreate.type.intro").c_str());
        ImGui::Dummy(ImVec2(0, 4));
        template_cards(memory, in, draft, actions);
        break;
      case 1: tip_step(*b, actions); break;
      case 2: pen_step(context, *b, actions); break;
      case 3: character_step(*b, actions); break;
      default:
        ImGui::Dummy(ImVec2(0, 4));
        naming_rows(memory, in);
        ImGui::Dummy(ImVec2(0, 4));
        weak(T("brushcreate.name.intro").c_str());
        break;
    }
    ImGui::Dummy(ImVec2(0, 6));
  }

  // Footer.
  const bool last = advanced || step == kGuidedStepCount - 1;
  if (last) {
    if (ImGui::Button(icon_label(0xE182, tr("brushcreate.create")).c_str())) {
      create_or_cancel(memory, true, actions);
      // The local step is reset because the store at the end of this function would otherwise put
      // the old one back.
      if (!advanced) step = 0;
    }
  } else {
    // Without a draft there is no type to go on with, so Next is greyed. The hover test below
    // allows disabled items, so its text can say why.
    ImGui::BeginDisabled(!draft);
    if (ImGui::Button(fmt::format("{}  {}", tr("brushcreate.next"), icon_utf8(0xE06C)).c_str()))
      actions.push_back(make_action<ActionTag::BrushWizardNext>());
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T(draft ? "brushcreate.next.hover" : "brushcreate.next.needs_type").c_str());
  }
  if (!advanced && step >= 1 && step <= 4) {
    ImGui::SameLine();
    // Back changes the local step, which is stored below, while Next goes out as an action and is
    // carried out by advance_guided_step.
    if (ImGui::Button(icon_label(0xE058, tr("brushcreate.back")).c_str()) && step > 0) --step;
  }
  // draft was read at the top, so Cancel is still drawn in the frame in which Create was clicked.
  if (draft) {
    ImGui::SameLine();
    if (ImGui::Button(T("brushcreate.cancel").c_str())) {
      create_or_cancel(memory, false, actions);
      if (!advanced) step = 0;
    }
    hover(create_brush_cancel_hover(in.undo_chord).c_str());
  }
  // Also replaces an out-of-range stored step by the one shown. BrushWizardNext has to be handled
  // after this store: advance_guided_step builds on the stored step, and an earlier advance would
  // be overwritten here.
  if (!advanced) memory.set<std::uint32_t>(kStepKey, step);
}

}  // namespace

void brush_create_tab(IdMemory& memory, UiContext* context, const CreateBrushInput& in,
                      std::vector<AppAction>& actions) {
  // brush_create_body and naming_rows dereference the library without a check of their own.
  if (in.library == nullptr) return;
  // The tab keeps the window padding the other panels have; without it the title, the step
  // dots and the cards sit on the panel's edge.
  if (ImGui::BeginChild("##brush_create_body", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding))
    brush_create_body(memory, context, in, actions);
  // The toolkit requires EndChild even when BeginChild returned false, so it stands outside the
  // if.
  ImGui::EndChild();
}

}  // namespace quoril
