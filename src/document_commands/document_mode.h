// The document's working mode (Illustration, Vector, Animation): the rules that refuse
// Animation, the confirmation test, the mode cycle, the tool picked on entry, and the switch
// itself with everything it settles. Tools, docks, settings and playback belong to the App
// and are reached through `ModeSwitchHooks`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "document_commands/layer_commands.h"
#include "document/document_mode_id.h"

namespace quoril {

struct ModeNotice {
  std::string title;
  std::string body;
  friend bool operator==(const ModeNotice&, const ModeNotice&) = default;
};

// Why the document cannot enter Animation (live effects are checked before clones); none when
// it can.
std::optional<ModeNotice> animation_refusal(const DocumentLayers& doc);

DocumentMode next_mode_in_cycle(DocumentMode mode, bool book_open);

// The tool ids this needs: vector tools are 36..65, Panel 63, Graphic Select 38.
inline constexpr std::uint8_t kToolGraphicSelect = 38;
inline constexpr std::uint8_t kToolPanel = 63;
inline constexpr std::uint8_t kToolLiquefy = 26;
std::uint8_t tool_for_mode(DocumentMode mode, const std::array<std::uint8_t, 3>& remembered);

struct ModeConfirmationInputs {
  bool book_open = false;
  bool document_blank = false;
  bool document_open = true;
  bool dont_ask = false;
  std::uint32_t frames = 0;
};
// The confirmation opens when the switch would change a document that already has content.
bool mode_switch_needs_confirmation(DocumentMode current, DocumentMode target, const ModeConfirmationInputs& in);
// "Start a new animation?" or "Start a new {} document?".
std::string mode_confirmation_title(DocumentMode target);

struct ModeSwitchHooks {
  std::function<void()> stop_playback;        // leaving Animation while it plays
  std::function<void()> end_liquefy_session;  // the Liquefy tool is active
  std::function<std::uint8_t()> active_tool;
  // The App's own part of the switch: brushes, remembered tools, docks, frame binding,
  // tool transients; receives the tool to make active.
  std::function<void(DocumentMode from, DocumentMode to, std::uint8_t tool)> apply_mode;
  std::function<void()> queue_linked_layers;  // leaving Animation: clones and colour layers
  std::function<void()> mark_book_changed;
  std::function<void()> prepare_animation_layers;
  std::function<void(DocumentMode)> save_mode_settings;
  std::function<void()> mark_all_tiles_dirty;
  std::function<void()> request_redraw;
};

struct ModeState {
  DocumentMode mode = DocumentMode::Illustration;
  std::array<std::uint8_t, 3> remembered_tools{};  // per mode
};

// The switch itself; false when it was refused (its notice shown) or nothing changed.
bool set_document_mode(LayerCommandContext& ctx, ModeState& state, DocumentMode target, const ModeSwitchHooks& hooks);

}  // namespace quoril
