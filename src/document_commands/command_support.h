// Small helpers the command files share: hook calls that do nothing when a hook is unset,
// the notice and status slots, and the guards most commands start with.
#pragma once

#include <string_view>
#include <utility>

#include "document_commands/layer_commands.h"

namespace quoril::command_support {

template <typename F, typename... Args>
void call(const F& hook, Args&&... args) {
  if (hook) hook(std::forward<Args>(args)...);
}

inline void notice(LayerCommandContext& ctx, std::string_view title, std::string_view body) {
  call(ctx.hooks.show_notice, title, body);
}

inline void status(LayerCommandContext& ctx, std::string_view title, std::string_view detail,
                   std::uint8_t level) {
  call(ctx.hooks.show_status, title, detail, level);
}

inline bool editor_slot_open(const LayerCommandContext& ctx) {
  return ctx.hooks.editor_slot_open && ctx.hooks.editor_slot_open();
}

inline bool command_guard_passes(const LayerCommandContext& ctx) {
  return !ctx.hooks.layer_command_guard || ctx.hooks.layer_command_guard();
}

inline std::uint32_t frame_count(const LayerCommandContext& ctx) {
  return ctx.hooks.timeline_frame_count ? ctx.hooks.timeline_frame_count() : 0;
}

inline void prepare(LayerCommandContext& ctx) { call(ctx.hooks.prepare_layer_command); }
inline void resolve_links(LayerCommandContext& ctx) { call(ctx.hooks.resolve_colorize_layers); }
inline void invalidate(LayerCommandContext& ctx) { call(ctx.hooks.invalidate_canvas); }

}  // namespace quoril::command_support
