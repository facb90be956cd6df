/*
 * Expands actions.def into a name table in the same order as ActionTag, so a tag's value is its
 * index, and searches that table for the way back.
 */
#include "ui/commands/app_action.h"

namespace quoril {

namespace {
constexpr std::array<std::string_view, kActionCount> kNames = {
#define QUORIL_ACTION(name, owner, shape) #name,
#include "ui/commands/actions.def"
#undef QUORIL_ACTION
};

// Every alternative of ActionPayload lines up with its PayloadShape.
static_assert(std::variant_size_v<ActionPayload> == static_cast<std::size_t>(PayloadShape::Any));
// Samples along the list, so an alternative inserted on one side alone stops the build.
static_assert(payload_fits<RecordPayload>(PayloadShape::Record));
static_assert(payload_fits<CommandId>(PayloadShape::Command));
static_assert(payload_fits<float>(PayloadShape::F32));
static_assert(payload_fits<std::filesystem::path>(PayloadShape::Path));
}  // namespace

std::string_view action_name(ActionTag tag) {
  const auto i = static_cast<std::size_t>(tag);
  // A value past the table gives "?" instead of reading beyond it.
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

std::optional<ActionTag> action_tag_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<ActionTag>(i);
  }
  return std::nullopt;
}

}  // namespace quoril
