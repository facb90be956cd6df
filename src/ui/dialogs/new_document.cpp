/*
 * Turns an editable record into an exact pixel size and a creation request. Sides are held as
 * floats in the chosen unit, and canvas_pixel_size converts them for the readout, the notes and
 * the request alike, so the size shown is the size asked for. The widgets edit the record in
 * place, while small helpers change the fields that belong together for presets, units and
 * orientation. The host runs the body while the record exists and drops it once the modal's
 * outcome is no longer Keep.
 */
#include "ui/dialogs/new_document.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/widgets.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Presets of one group must stay next to each other, because the menu starts a new heading
// whenever the group differs from the row before. The size text is not derived from the numbers,
// so both have to be changed together.
constexpr std::array<NewDocumentPreset, 12> kNewDocumentPresets{{
    {"dialog.new_document.group_screen", "dialog.new_document.full_hd", "1920 \xC3\x97 1080", 1920, 1080, 72},
    {"dialog.new_document.group_screen", "dialog.new_document.4k_uhd", "3840 \xC3\x97 2160", 3840, 2160, 72},
    {"dialog.new_document.group_screen", "dialog.new_document.square", "1080 \xC3\x97 1080", 1080, 1080, 72},
    {"dialog.new_document.group_screen", "dialog.new_document.square", "2048 \xC3\x97 2048", 2048, 2048, 72},
    {"dialog.new_document.group_screen", "dialog.new_document.square", "4096 \xC3\x97 4096", 4096, 4096, 72},
    {"dialog.new_document.group_screen", "dialog.new_document.square", "8192 \xC3\x97 8192", 8192, 8192, 72},
    {"dialog.new_document.group_print", "dialog.new_document.a4", "2480 \xC3\x97 3508", 2480, 3508, 300},
    {"dialog.new_document.group_print", "dialog.new_document.a3", "3508 \xC3\x97 4961", 3508, 4961, 300},
    {"dialog.new_document.group_print", "dialog.new_document.us_letter", "2550 \xC3\x97 3300", 2550, 3300, 300},
    {"dialog.new_document.group_print", "dialog.new_document.postcard", "1200 \xC3\x97 1800", 1200, 1800, 300},
    {"dialog.new_document.group_social", "dialog.new_document.portrait_post", "1080 \xC3\x97 1350", 1080, 1350, 72},
    {"dialog.new_document.group_social", "dialog.new_document.story", "1080 \xC3\x97 1920", 1080, 1920, 72},
}};

// Holds 72 and 300, the values the presets use, so an applied preset has its resolution marked in
// the list.
constexpr std::array<std::uint32_t, 7> kDpiChoices{72, 96, 150, 300, 350, 600, 1200};

// Works in double so that little is lost before rounding: 210 mm at 300 dpi is 210 / 25.4 * 300,
// about 2480.3 pixels. Px ignores the dpi.
double to_pixels(float v, CanvasUnit unit, float dpi) {
  const double x = v, d = dpi;
  switch (unit) {
    case CanvasUnit::Pt: return x / 72.0 * d;
    case CanvasUnit::Mm: return x / 25.4 * d;
    case CanvasUnit::Cm: return x / 2.54 * d;
    case CanvasUnit::Inch: return x * d;
    case CanvasUnit::Px: break;
  }
  return x;
}

// The inverse of to_pixels for a dpi of 1 or more, up to float rounding. The floor of 1 keeps a
// zero dpi from dividing by zero.
float from_pixels(double p, CanvasUnit unit, float dpi) {
  const double e = std::max(static_cast<double>(dpi), 1.0);
  switch (unit) {
    case CanvasUnit::Pt: return static_cast<float>(p / e * 72.0);
    case CanvasUnit::Mm: return static_cast<float>(p / e * 25.4);
    case CanvasUnit::Cm: return static_cast<float>(p / e * 2.54);
    case CanvasUnit::Inch: return static_cast<float>(p / e);
    case CanvasUnit::Px: break;
  }
  return static_cast<float>(p);
}

// Half away from zero; NaN is 0; beyond the 64-bit range saturates.
std::int64_t round_side(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // Casting a double outside the integer's range is undefined, so the limits are tested first;
  // 9.2e18 lies just below the largest 64-bit value.
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::uint32_t pixel_side(float v, CanvasUnit unit, float dpi) {
  // Clamped while still 64 bits wide, so a negative or saturated side cannot wrap when it is
  // narrowed.
  const std::int64_t clamped = std::clamp<std::int64_t>(round_side(to_pixels(v, unit, dpi)), 16, 16384);
  // Both limits are even, so clearing the lowest bit cannot leave the range: 1081 becomes 1080,
  // and 16 stays 16.
  return static_cast<std::uint32_t>(clamped) & ~1u;
}

}  // namespace

std::string_view canvas_unit_name(CanvasUnit unit) {
  switch (unit) {
    case CanvasUnit::Px: return "px";
    case CanvasUnit::Pt: return "pt";
    case CanvasUnit::Mm: return "mm";
    case CanvasUnit::Cm: return "cm";
    case CanvasUnit::Inch: return "inch";
  }
  return "px";
}

NewDocumentDialog new_document_dialog_for(std::uint8_t mode, bool dont_ask_mode_switch) {
  NewDocumentDialog d;
  d.mode = mode;
  d.dont_ask_mode_switch = dont_ask_mode_switch;
  return d;
}

// The span views a constant with static lifetime, so callers may keep it.
std::span<const NewDocumentPreset> new_document_presets() { return kNewDocumentPresets; }

std::string new_document_preset_label(const NewDocumentPreset& p) {
  return fmt::format("{}  {}", tr(p.name), p.size);
}

std::pair<std::uint32_t, std::uint32_t> canvas_pixel_size(const NewDocumentDialog& d) {
  return {pixel_side(d.width, d.unit, d.dpi), pixel_side(d.height, d.unit, d.dpi)};
}

void set_canvas_unit(NewDocumentDialog& d, CanvasUnit unit) {
  // Skips a needless round trip, which could shift the sides by float rounding.
  if (unit == d.unit) return;
  // Both sides are converted with the old unit before d.unit changes. At 300 dpi, 2550 px becomes
  // 8.5 inch.
  const double w = to_pixels(d.width, d.unit, d.dpi), h = to_pixels(d.height, d.unit, d.dpi);
  d.width = from_pixels(w, unit, d.dpi);
  d.height = from_pixels(h, unit, d.dpi);
  d.unit = unit;
}

// The negation makes equal sides count as portrait.
bool is_portrait(const NewDocumentDialog& d) { return !(d.width > d.height); }

void set_orientation(NewDocumentDialog& d, bool portrait) {
  // Swaps only on a real change, so choosing the current orientation again does nothing. Equal
  // sides swap to the same values, so a square still reads as portrait.
  if (portrait != is_portrait(d)) std::swap(d.width, d.height);
}

void apply_preset(NewDocumentDialog& d, const NewDocumentPreset& p) {
  // Preset sides are pixels, so the unit has to change with them; otherwise 1920 could be read as
  // 1920 mm. Background, mode and the flags stay as they were.
  d.unit = CanvasUnit::Px;
  d.width = static_cast<float>(p.width);
  d.height = static_cast<float>(p.height);
  d.dpi = p.dpi;
}

std::optional<std::string> new_document_evening_note(const NewDocumentDialog& d) {
  if (d.unit != CanvasUnit::Px) return std::nullopt;
  const auto [w, h] = canvas_pixel_size(d);
  // Compares the rounded input with the final size, so a fraction alone gives no note: 1080.4
  // passes, while 1081 (made 1080) and 10 (made 16) are reported.
  if (round_side(d.width) == w && round_side(d.height) == h) return std::nullopt;
  return tr_args("dialog.new_document.evened", {{"width", std::to_string(w)}, {"height", std::to_string(h)}});
}

std::optional<std::string> new_document_memory_note(const NewDocumentDialog& d) {
  const auto [w, h] = canvas_pixel_size(d);
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
  // The note starts at 134,217,728 pixels: 8192 x 8192 stays below it, while 16384 x 8192 reaches
  // it exactly and reports 512.
  if (pixels <= 134'217'727ull) return std::nullopt;
  return tr_args("dialog.new_document.memory", {{"width", std::to_string(w)},
                                                 {"height", std::to_string(h)},
                                                 {"megabytes", std::to_string(pixels / 262'144ull)}});
}

std::string new_document_heading(const NewDocumentDialog& d) {
  switch (d.mode) {
    case 0: return tr_args("prompt.mode.new", {{"mode", tr("mode.illustration.label")}});
    case 1: return tr_args("prompt.mode.new", {{"mode", tr("mode.vector.label")}});
    case 2: return tr_args("prompt.mode.new", {{"mode", tr("mode.animation.label")}});
    // Takes 255, the default of the record, and any other number without a label of its own.
    default: return std::string(tr("cmd.new_document.name"));
  }
}

CreateDocumentRequest create_document_request(const NewDocumentDialog& d) {
  const auto [w, h] = canvas_pixel_size(d);
  CreateDocumentRequest r;
  // The colour stays in the dialog's record, so clearing the transparent box brings it back.
  if (!d.transparent) r.background = d.background;
  r.width = w;
  r.height = h;
  // Finiteness is tested first because std::max would let infinity through.
  r.dpi = std::isfinite(d.dpi) ? std::max(d.dpi, 1.0f) : 72.0f;
  r.dont_ask_mode_switch = d.dont_ask_mode_switch;
  r.mode = d.mode;
  return r;
}

AppAction create_document_action(const NewDocumentDialog& d) {
  return make_action<ActionTag::NewDocument>(RecordPayload::of(create_document_request(d)));
}

// Order matters within the frame: the readout, notes and button row come after the size widgets,
// so they use values edited in this same frame.
BodyAnswer new_document_dialog(const UiContext& context, NewDocumentDialog& d, float width,
                               std::vector<AppAction>& actions) {
  dialog_heading(context, new_document_heading(d));
  ImGui::Dummy(ImVec2(0, 8));

  const ImGuiStyle& style = ImGui::GetStyle();
  // ImGui takes the identity from the part after ###, so the combo keeps its state when the
  // translated label changes.
  const std::string preset_label = std::string(tr("dialog.new_document.preset")) + "###preset";
  // Leaves room for the label to the right of the combo. With 320 available and 90 for label and
  // spacing, 230 is left and the cap makes it 210.
  ImGui::SetNextItemWidth(std::clamp(
      ImGui::GetContentRegionAvail().x - (ImGui::CalcTextSize(preset_label.c_str(), nullptr, true).x + style.ItemSpacing.x),
      0.0f, 210.0f));
  if (begin_click_combo(preset_label.c_str(), std::string(tr("dialog.new_document.custom")).c_str())) {
    std::string_view group;
    for (std::size_t i = 0; i < kNewDocumentPresets.size(); ++i) {
      const NewDocumentPreset& p = kNewDocumentPresets[i];
      if (p.group != group) {
        // The first heading gets no line above it, since group is still empty then.
        if (!group.empty()) ImGui::Separator();
        group = p.group;
        ImGui::TextDisabled("%s", std::string(tr(group)).c_str());
      }
      // The index keeps rows apart even if two labels come out alike in some language.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(new_document_preset_label(p).c_str())) apply_preset(d, p);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 8));

  // Measured before the table begins, since inside it the available width is that of the current
  // column. 200 gives 110, and 300 gives 165, capped to 140.
  const float combo_width = std::min(std::clamp(0.55f * ImGui::GetContentRegionAvail().x, 0.0f, 140.0f),
                                     ImGui::CalcItemWidth());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 8));
  if (ImGui::BeginTable("##size_grid", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(std::max(width, 1.0f), 0))) {
    // This is a printf format for DragFloat, such as "%.0f px" or "%.2f mm". It is built before
    // the unit combo runs, so a new unit shows in these fields from the next frame.
    const std::string suffix = fmt::format("%.{}f {}", d.unit == CanvasUnit::Px ? 0 : 2, canvas_unit_name(d.unit));
    auto row = [](std::string_view key) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      const std::string_view label = tr(key);
      ImGui::TextUnformatted(label.data(), label.data() + label.size());
      ImGui::TableNextColumn();
    };
    row("prompt.shape.width");
    ImGui::SetNextItemWidth(combo_width);
    // AlwaysClamp holds typed values to the limits too, not just dragged ones.
    ImGui::DragFloat("##width", &d.width, 1.0f, 0.1f, 100000.0f, suffix.c_str(), ImGuiSliderFlags_AlwaysClamp);
    row("prompt.shape.height");
    ImGui::SetNextItemWidth(combo_width);
    ImGui::DragFloat("##height", &d.height, 1.0f, 0.1f, 100000.0f, suffix.c_str(), ImGuiSliderFlags_AlwaysClamp);
    row("dialog.new_document.orientation");
    // Read once after both sides are edited, so the two choices below show opposite states even in
    // the frame where one is clicked.
    const bool portrait = is_portrait(d);
    const std::string_view portrait_text = tr("dialog.new_document.portrait");
    const std::string_view landscape_text = tr("dialog.new_document.landscape");
    // Selectables fill the row by default; an explicit width lets both sit on one line.
    const auto text_width = [](std::string_view t) {
      return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x + ImGui::CalcTextSize("  ").x + 20;
    };
    if (ImGui::Selectable((icon_label(icon::kFile, portrait_text) + "##portrait").c_str(), portrait, 0,
                          ImVec2(text_width(portrait_text), 0)))
      set_orientation(d, true);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.new_document.portrait_hover")).c_str());
    ImGui::SameLine();
    if (ImGui::Selectable((icon_label(icon::kLandscape, landscape_text) + "##landscape").c_str(), !portrait, 0,
                          ImVec2(text_width(landscape_text), 0)))
      set_orientation(d, false);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.new_document.landscape_hover")).c_str());
    row("dialog.new_document.units");
    ImGui::SetNextItemWidth(combo_width);
    if (begin_click_combo("##units", std::string(canvas_unit_name(d.unit)).c_str())) {
      // The bound must follow the last value of CanvasUnit, or a new unit would not be listed.
      for (std::uint8_t u = 0; u <= 4; ++u) {
        const CanvasUnit unit = static_cast<CanvasUnit>(u);
        if (ImGui::Selectable(std::string(canvas_unit_name(unit)).c_str(), unit == d.unit)) set_canvas_unit(d, unit);
      }
      ImGui::EndCombo();
    }
    row("dialog.new_document.resolution");
    ImGui::SetNextItemWidth(combo_width);
    // Zero, negative and non-finite values show as 0, which also keeps NaN away from the integer
    // cast. Fractions are cut off.
    const std::string dpi_text = fmt::format("{} DPI", d.dpi > 0 && std::isfinite(d.dpi) ? static_cast<long long>(d.dpi) : 0);
    if (begin_click_combo("##dpi", dpi_text.c_str())) {
      // Only the dpi changes here. In px the pixel size stays, but 8.5 inch grows from 2550 pixels
      // at 300 to 5100 at 600.
      for (std::uint32_t v : kDpiChoices)
        if (ImGui::Selectable(fmt::format("{} DPI", v).c_str(), d.dpi == static_cast<float>(v)))
          d.dpi = static_cast<float>(v);
      ImGui::EndCombo();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();

  ImGui::Dummy(ImVec2(0, 6));
  const auto [w, h] = canvas_pixel_size(d);
  ImGui::TextUnformatted(
      tr_args("dialog.new_document.canvas", {{"width", std::to_string(w)}, {"height", std::to_string(h)}}).c_str());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width, 1.0f));
  if (auto note = new_document_evening_note(d)) ImGui::TextUnformatted(note->c_str());
  if (auto note = new_document_memory_note(d)) ImGui::TextUnformatted(note->c_str());
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr("dialog.new_document.background")).c_str());
  ImGui::SameLine();
  float rgb[3] = {d.background[0] / 255.0f, d.background[1] / 255.0f, d.background[2] / 255.0f};
  ImGui::BeginDisabled(d.transparent);
  // The bytes are written back only on an edit. Adding 0.5 rounds to the nearest step, so 0.5
  // gives 128 instead of 127.
  if (ImGui::ColorEdit3("##background", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
    for (int i = 0; i < 3; ++i)
      d.background[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::Checkbox((std::string(tr("dialog.new_document.transparent")) + "###transparent").c_str(), &d.transparent);
  ImGui::Dummy(ImVec2(0, 14));
  return create_or_cancel_row(context, [&] { return create_document_action(d); }, actions);
}

void host_new_document_dialog(ModalPresenter& presenter, const UiContext& context,
                              std::optional<NewDocumentDialog>& dialog, std::vector<AppAction>& actions) {
  if (!dialog) return;
  const float width = modal_min_width(presenter.screen_width(), 340.0f);
  const ModalResult r = presenter.present({kNewDocumentModalId, width, true},
                                          [&] { return new_document_dialog(context, *dialog, width, actions); });
  // Reset only after present has returned, because the body works on the record through a
  // reference.
  if (host_outcome(r) != HostOutcome::Keep) dialog.reset();
}

}  // namespace quoril
