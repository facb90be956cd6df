// The close prompt's record: the document tab with unsaved changes that is being closed.
// Kept apart from the prompts so the application's records can hold it without the toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace quoril {

struct ClosePrompt {
  std::uint64_t tab_id = 0;
  std::string title;
};

}  // namespace quoril
