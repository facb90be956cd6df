// The changed-file prompt's record: a save would replace a document's (or the open Book's)
// file that someone else (another window, another program) saved since this window opened or
// last saved it. Kept
// apart from the prompts so the application's records can hold it without the toolkit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quoril {

struct ChangedFilePrompt {
  std::uint64_t tab_id = 0;
  std::filesystem::path path;  // the file the save would replace
  std::string name;            // as shown
  bool book = false;           // the open Book's file (no tab's)
};

enum class ChangedFileAnswer : std::uint8_t { None, Overwrite, SaveCopy, Cancel };

}  // namespace quoril
