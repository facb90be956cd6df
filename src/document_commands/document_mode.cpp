/*
 * Decides whether and how a document changes its working mode. The small functions answer from
 * their arguments alone, while `set_document_mode` applies a change to the shared `ModeState` and
 * calls the hooks in a fixed order. It does not ask for confirmation itself, so a caller consults
 * `mode_switch_needs_confirmation` beforehand.
 */
#include "document_commands/document_mode.h"

#include <fmt/format.h>

#include "document_commands/command_support.h"

namespace quoril {

using namespace command_support;

std::optional<ModeNotice> animation_refusal(const DocumentLayers& doc) {
  for (const Layer& l : doc.layers)
    if (l.live_effects)
      return ModeNotice{"Animation cannot preserve live layer effects",
                        "Animation keys currently transform only one layer at a time, so a styled layer could separate "
                        "from its generated effects. Make the generated effect layers independent or remove the live "
                        "effects, then try again."};
  // A separate pass, so a document with both kinds reports live effects even when a clone comes
  // first in the list.
  for (const Layer& l : doc.layers)
    if (l.clone_source)
      return ModeNotice{"Animation cannot preserve clone layers",
                        "A clone follows one drawing, and Animation cels do not yet carry per-frame clone bindings. "
                        "Break the clone links (Layer > Break Link) or delete the clone layers, then try again."};
  return std::nullopt;
}

// With a book open the cycle skips Animation and alternates between Illustration and Vector.
DocumentMode next_mode_in_cycle(DocumentMode mode, bool book_open) {
  switch (mode) {
    case DocumentMode::Illustration: return DocumentMode::Vector;
    case DocumentMode::Vector: return book_open ? DocumentMode::Illustration : DocumentMode::Animation;
    default: return DocumentMode::Illustration;
  }
}

std::uint8_t tool_for_mode(DocumentMode mode, const std::array<std::uint8_t, 3>& remembered) {
  const std::uint8_t tool = remembered[static_cast<std::size_t>(mode)];
  if (mode != DocumentMode::Vector) return tool;
  // Panel lies inside the vector range but is not restored on entry. A remembered 50 is kept,
  // while 63 or the initial 0 becomes Graphic Select.
  return (tool >= 36 && tool <= 65 && tool != kToolPanel) ? tool : kToolGraphicSelect;
}

// A document with two or more frames enters Animation without a question, but leaving for Vector
// still asks.
bool mode_switch_needs_confirmation(DocumentMode current, DocumentMode target, const ModeConfirmationInputs& in) {
  return !in.book_open && !in.document_blank && target != current && in.document_open && !in.dont_ask &&
         (target != DocumentMode::Animation || in.frames < 2);
}

std::string mode_confirmation_title(DocumentMode target) {
  switch (target) {
    case DocumentMode::Animation: return "Start a new animation?";
    case DocumentMode::Vector: return "Start a new Vector document?";
    default: return "Start a new Illustration document?";
  }
}

bool set_document_mode(LayerCommandContext& ctx, ModeState& state, DocumentMode target, const ModeSwitchHooks& hooks) {
  const DocumentMode from = state.mode;
  if (target == from) return false;
  // The refusal comes before any hook or state change, so a refused switch leaves playback, tools
  // and mode as they were.
  if (target == DocumentMode::Animation) {
    if (auto refusal = animation_refusal(ctx.doc)) {
      notice(ctx, refusal->title, refusal->body);
      return false;
    }
  }
  if (from == DocumentMode::Animation) call(hooks.stop_playback);
  prepare(ctx);
  // Ends the session before the tool is read again below, so a tool change made by that hook is
  // the one remembered.
  if (hooks.active_tool && hooks.active_tool() == kToolLiquefy) call(hooks.end_liquefy_session);
  const std::uint8_t current_tool = hooks.active_tool ? hooks.active_tool() : state.remembered_tools[static_cast<std::size_t>(from)];
  state.remembered_tools[static_cast<std::size_t>(from)] = current_tool;
  state.mode = target;
  const std::uint8_t tool = tool_for_mode(target, state.remembered_tools);
  call(hooks.apply_mode, from, target, tool);
  // `queue_clone_refresh` records nothing in Animation mode, so linked layers are queued once the
  // new mode is in place.
  if (from == DocumentMode::Animation) call(hooks.queue_linked_layers);
  call(hooks.mark_book_changed);
  if (target == DocumentMode::Animation) call(hooks.prepare_animation_layers);
  call(hooks.save_mode_settings, target);
  // Only switches into or out of Animation mark the tiles dirty; between Illustration and Vector a
  // redraw is enough.
  if (from == DocumentMode::Animation || target == DocumentMode::Animation) call(hooks.mark_all_tiles_dirty);
  call(hooks.request_redraw);
  return true;
}

}  // namespace quoril
