/*
 * Draws one frame of the trace settings window, edits the caller's fields in place and returns a
 * verdict. While the whole layer is traced, vectorize_window shows a progress line and Cancel;
 * otherwise it shows the preview, the settings rows and the Apply and Cancel buttons. The rows
 * reach the shared parameter table through ids found by name, and the whole-number ones pass
 * through a float slider and are rounded back. Between frames the code keeps just those ids and
 * the last content height, which decides whether further frames are requested.
 */
#include "ui/dialogs/vectorize_window.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "ui/color_panels/param_slider.h"
#include "ui/commands/localisation.h"
#include "ui/commands/value_format.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

std::string vectorize_text(std::string_view key) { return std::string(tr(key)); }

constexpr float kPreviewMaxWidth = 300.0f, kPreviewMaxHeight = 220.0f, kPreviewMaxEnlargement = 2.0f;

// The order has to match kVectorizeParamNames, because a slot serves as the index into both the
// names and the ids found for them.
enum VectorizeParamSlot : std::size_t { kColorsSlot, kThresholdSlot, kDetailSlot, kSmoothingSlot, kSpeckleSlot };
constexpr std::array<std::string_view, 5> kVectorizeParamNames{"VectorizeColors", "VectorizeThreshold", "VectorizeDetail",
                                                               "VectorizeSmoothing", "VectorizeSpeckle"};

// The five trace parameters' ids in the shared parameter table, looked up once by name.
const std::array<ParamId, 5>& vectorize_param_ids() {
  // The static is filled on the first call and then reused. A name that matches no parameter
  // leaves its slot at the value-initialised ParamId, with no error raised.
  static const std::array<ParamId, 5> ids = [] {
    std::array<ParamId, 5> out{};
    for (int id = 0; id < kParamCount; ++id) {
      for (std::size_t slot = 0; slot < kVectorizeParamNames.size(); ++slot) {
        if (param_name(ParamId(id)) == kVectorizeParamNames[slot]) out[slot] = ParamId(id);
      }
    }
    return out;
  }();
  return ids;
}

// Moves only the cursor, so it must come right before the item it places. With 320 points free, an
// item 200 wide starts 60 further right; one wider than the room stays at the left.
void centred(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2);
}

void centred_small_text(const std::string& line) {
  centred(ImGui::CalcTextSize(line.c_str()).x);
  // The line goes through "%s" so that a percent sign in a translation is not read as a format.
  ImGui::TextDisabled("%s", line.c_str());
}

void preview_area(const VectorizeWindowView& view) {
  const auto size = view.preview ? vectorize_preview_size(view.preview->width, view.preview->height) : std::nullopt;
  // The picture needs both non-zero sides and a texture. Failing that, a running trace shows its
  // text line, and with no trace running the area takes no room.
  if (size && view.preview->texture) {
    centred(size->width);
    ImGui::Image(view.preview->texture, ImVec2(size->width, size->height));
    centred_small_text(vectorize_preview_caption(view.preview->shapes, view.preview_busy));
    ImGui::Dummy(ImVec2(0, 6));
  } else if (view.preview_busy) {
    centred_small_text(vectorize_text("vectorize.tracing"));
    ImGui::Dummy(ImVec2(0, 6));
  }
}

// A label in the shared label column, then the parameter's bar filling the rest of the row.
bool setting_slider(UiContext& context, VectorizeParamSlot slot, float& value, float lo, float hi, float label_width,
                    bool whole) {
  const ParamLabels labels = param_labels(vectorize_param_ids()[slot]);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(vectorize_text(labels.word).c_str());
  // SameLine counts its offset from the window's left edge, so the window padding is added to the
  // label width and the spacing. The mode row uses the same sum, which lines its list up with the
  // bars.
  ImGui::SameLine(label_width + ImGui::GetStyle().ItemSpacing.x + ImGui::GetStyle().WindowPadding.x);
  ParamSliderSpec spec;
  spec.value = &value;
  spec.min = lo;
  spec.max = hi;
  // Adding the slot gives each bar its own salt, such as 0x7ec70002 for kDetailSlot.
  spec.id_salt = 0x7ec70000u + slot;
  if (whole) {
    spec.step = 1.0f;
    spec.decimals = 0;
  } else {
    spec.decimals = 2;
  }
  const ParamSliderResponse response = param_slider(context, spec);
  if (response.hovered) ImGui::SetTooltip("%s", vectorize_text(labels.hover).c_str());
  return response.changed;
}

bool whole_setting_slider(UiContext& context, VectorizeParamSlot slot, std::uint32_t& value, std::uint32_t lo,
                          std::uint32_t hi, float label_width) {
  // The slider edits a float copy, and the setting is written only when the slider reports a
  // change. The result is then true even if rounding lands on the number already set.
  float edited = float(value);
  if (!setting_slider(context, slot, edited, float(lo), float(hi), label_width, true)) return false;
  value = vectorize_whole_setting(edited, lo, hi);
  return true;
}

// Steps 5 to 7 of the window: true when any of them changed a setting this frame.
bool settings_rows(UiContext& context, VectorizeWindowFields& fields) {
  const auto& ids = vectorize_param_ids();
  // Measured over the five ids, though only four sliders show at a time, so switching the mode
  // doesn't shift the column.
  const float label_width =
      widest_param_label(ids, [](std::string_view word) { return ImGui::CalcTextSize(vectorize_text(word).c_str()).x; });
  bool changed = false;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(vectorize_text("vectorize.mode").c_str());
  ImGui::SameLine(label_width + ImGui::GetStyle().ItemSpacing.x + ImGui::GetStyle().WindowPadding.x);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  const std::string colour = vectorize_text("vectorize.colour_mode"), black_white = vectorize_text("vectorize.bw_mode");
  if (begin_click_combo("##vectorize_mode", fields.colour_mode ? colour.c_str() : black_white.c_str())) {
    // Picking the mode already in use closes the list without counting as a change.
    if (ImGui::Selectable(colour.c_str(), fields.colour_mode) && !fields.colour_mode) {
      fields.colour_mode = true;
      changed = true;
    }
    if (ImGui::Selectable(black_white.c_str(), !fields.colour_mode) && fields.colour_mode) {
      fields.colour_mode = false;
      changed = true;
    }
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (fields.colour_mode) {
    changed |= whole_setting_slider(context, kColorsSlot, fields.colors, 2, 64, label_width);
  } else {
    // The helper needs a 32-bit reference and the field has 8 bits, hence the copy. The range 0 to
    // 255 makes the conversion back lossless.
    std::uint32_t threshold = fields.threshold;
    if (whole_setting_slider(context, kThresholdSlot, threshold, 0, 255, label_width)) {
      fields.threshold = std::uint8_t(threshold);
      changed = true;
    }
  }
  // The |= runs the call on its right even when changed is already true. A short-circuiting ||
  // would skip drawing the remaining controls in that frame.
  changed |= setting_slider(context, kDetailSlot, fields.detail, 0, 1, label_width, false);
  changed |= setting_slider(context, kSmoothingSlot, fields.smoothing, 0, 1, label_width, false);
  changed |= whole_setting_slider(context, kSpeckleSlot, fields.speckle, 0, 64, label_width);
  // In black and white mode the box is hidden but ignore_white keeps its value for a later switch
  // back.
  if (fields.colour_mode) changed |= ImGui::Checkbox(vectorize_text("vectorize.ignore_white").c_str(), &fields.ignore_white);
  return changed;
}

}  // namespace

std::optional<VectorizePreviewSize> vectorize_preview_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  // The smallest factor wins, which keeps the proportions: 600 x 300 gets 0.5 and becomes 300 x
  // 150, while 50 x 50 is held to 2 and becomes 100 x 100.
  const float s = std::min({kPreviewMaxWidth / float(width), kPreviewMaxHeight / float(height), kPreviewMaxEnlargement});
  return VectorizePreviewSize{float(width) * s, float(height) * s};
}

std::string vectorize_preview_caption(std::uint32_t shapes, bool tracing) {
  const std::string count = std::to_string(shapes);
  // One shape has its own text keys and no count argument; 0 uses the plural ones.
  if (shapes == 1) return vectorize_text(tracing ? "vectorize.shape_count_one_tracing" : "vectorize.shape_count_one");
  return tr_args(tracing ? "vectorize.shape_count_tracing" : "vectorize.shape_count", {{"count", count}});
}

std::uint32_t vectorize_whole_setting(float value, std::uint32_t lo, std::uint32_t hi) {
  // NaN would pass through the clamp, and converting it to an integer is undefined, so non-finite
  // values become the lower bound. Clamping before the conversion also keeps negative values out
  // of it: for 2 to 64, -1 gives 2, 2.5 gives 3 and 70 gives 64.
  if (!std::isfinite(value)) return lo;
  const float rounded = std::round(value);  // halves away from zero
  return std::uint32_t(std::clamp(rounded, float(lo), float(hi)));
}

VectorizeWindowVerdict vectorize_window(UiContext& context, VectorizeWindowFields& fields,
                                        const VectorizeWindowView& view) {
  VectorizeWindowVerdict verdict = VectorizeWindowVerdict::None;
  bool closed_by_contents = false;
  bool open = true;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The position is set only when the window appears, so it can be moved afterwards. The pivot
  // centres it horizontally with its top 48 points below the work area's top.
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2, viewport->WorkPos.y + 48),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  // ImGui takes the window's identity from the part starting at "###", so a change of language
  // alters the title without making a new window.
  const std::string title = vectorize_text("vectorize.title") + "###vectorize_layer";
  if (ImGui::Begin(title.c_str(), &open, kFlags)) {
    const float column = std::min(320.0f, std::max(0.0f, viewport->WorkSize.x - 32.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
    ImGui::TextWrapped("%s", vectorize_text("vectorize.intro").c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(column, 8));
    DialogButtons buttons;
    if (view.apply_busy) {
      const std::string line = vectorize_text("vectorize.tracing_whole");
      // The width to centre is the spinner's 10 points, a gap of 4 and the text.
      centred(10.0f + 4.0f + ImGui::CalcTextSize(line.c_str()).x);
      busy_spinner(10.0f);
      ImGui::TextDisabled("%s", line.c_str());
      ImGui::Dummy(ImVec2(0, 8));
      buttons.primary = vectorize_text("vectorize.cancel");
      if (dialog_button_row(context, buttons).kind == DialogButtonResult::Kind::Primary) {
        verdict = VectorizeWindowVerdict::Cancel;
        closed_by_contents = true;
      }
    } else {
      preview_area(view);
      menu_separator(context);
      ImGui::Dummy(ImVec2(0, 6));
      // The buttons below may replace Changed with Apply or Cancel in the same frame. No edit is
      // lost by that, since the rows have already written it into fields.
      if (settings_rows(context, fields)) verdict = VectorizeWindowVerdict::Changed;
      ImGui::Dummy(ImVec2(0, 12));
      buttons.primary = vectorize_text("vectorize.apply");
      buttons.secondary = vectorize_text("vectorize.cancel");
      switch (dialog_button_row(context, buttons).kind) {
        case DialogButtonResult::Kind::Primary: verdict = VectorizeWindowVerdict::Apply; break;
        case DialogButtonResult::Kind::Secondary:
          verdict = VectorizeWindowVerdict::Cancel;
          closed_by_contents = true;
          break;
        default: break;
      }
    }
  }
  // The window fits its contents a frame late: contents that changed height this frame (a
  // preview arriving, a mode switch) draw once more, so the window never rests cut off.
  const float content_height = ImGui::GetCursorPosY();
  // The id is widened to 64 bits before the shift, so its top bits are not lost.
  const std::uint64_t height_key = std::uint64_t{ImGui::GetID("##vectorize_height")} << 8;
  // On the first frame the stored height reads as 0, so a newly opened window asks for settling
  // frames too. Once the height repeats, no more are requested from here.
  if (context.memory().get_or<float>(height_key, 0.0f) != content_height) {
    context.memory().set(height_key, content_height);
    context.repaint().request_settle_frames(2);
  }
  // End has to be called even when Begin returns false, so it stands outside that block.
  ImGui::End();
  if (closed_by_contents) return verdict;
  // The title bar's close button clears open, and this return overrides a Changed or Apply from
  // the same frame. Escape below does the same, except while a text field wants the keyboard; its
  // false argument ignores key repeats.
  if (!open) return VectorizeWindowVerdict::Cancel;
  // Escape while a drop-down list is open closes that list only.
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) && !ImGui::GetIO().WantTextInput &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    return VectorizeWindowVerdict::Cancel;
  }
  return verdict;
}

}  // namespace quoril
