// Small helpers the builders share (internal to the menus area).
#pragma once

#include <string>
#include <string_view>

#include "ui/commands/command_id.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/menus/menu_inputs.h"
#include "ui/menus/menus.h"

namespace quoril::menu_detail {

// The filter dialog's kind numbers as the command catalogue writes them into
// FilterDialogRequest (the Image menu's adjustments and the Filter menu's filters).
namespace filter_kind {
inline constexpr std::uint8_t kHueSaturation = 4, kLevels = 5, kCurves = 6, kColorBalance = 7, kGradientMap = 8,
                              kGaussianBlur = 9, kSharpen = 10, kInvert = 11, kPosterize = 12, kThreshold = 13,
                              kBrightnessContrast = 14, kHalftone = 15, kColorToAlpha = 16, kMedian = 17,
                              kLensBlur = 18, kMotionBlur = 19, kEmboss = 20, kEdgeDetect = 21;
}

// "{glyph}  {tr(key)}".
inline std::string icon_text(char32_t glyph, std::string_view key) { return icon_label(glyph, tr(key)); }

// tr_args of a text with `{chord}` filled by the command's shortcut label.
inline std::string with_chord(const MenuInputs& in, std::string_view key, const CommandId& command) {
  return tr_args(key, {TrArg{"chord", hover_chord_text(in, command)}});
}

inline CommandId named(CommandTag tag) { return CommandId::named(tag); }

// The entry of an action: greyed, with the reason on hover, while the action has no route.
inline MenuEntry for_action(const MenuInputs& in, ActionTag tag, MenuEntry e) {
  if (in.routed && !in.routed(tag)) {
    e.enabled = false;
    e.disabled_hover = tr("cmd.reason.not_available_yet");
  }
  return e;
}

// The reason of entries that need a selection.
inline std::string_view selection_reason(bool has_document) {
  return tr(has_document ? "cmd.reason.no_selection" : "cmd.reason.no_doc");
}

template <ActionTag T>
void push(MenuOutputs& out) {
  out.actions.push_back(make_action<T>());
}
template <ActionTag T, class P>
void push(MenuOutputs& out, P value) {
  out.actions.push_back(make_action<T>(std::move(value)));
}

}  // namespace quoril::menu_detail
