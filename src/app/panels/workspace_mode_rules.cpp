// Apart from the interface's headers: the document layer names the working modes too.
#include "app/app.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "document_commands/document_mode.h"

namespace quoril {

std::optional<std::pair<std::string, std::string>> live_animation_refusal(const DocumentsPart& app) {
  if (!app.live) return std::nullopt;
  auto refusal = animation_refusal(app.live->content.layers_state);
  if (!refusal) return std::nullopt;
  return std::pair{std::move(refusal->title), std::move(refusal->body)};
}

std::uint8_t mode_entry_tool(std::uint8_t mode, const std::array<std::uint8_t, 3>& remembered) {
  return tool_for_mode(static_cast<DocumentMode>(std::min<std::uint8_t>(mode, 2)), remembered);
}

}  // namespace quoril
