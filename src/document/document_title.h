// The title and tab id of a document that becomes live in a new tab: the file stem when it
// came from a file, else "Untitled N" from a counter that never goes back while the program
// runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quoril {

struct DocumentTitleCounters {
  std::uint32_t untitled = 0;
  std::uint64_t next_tab_id = 0;
};

struct NewDocumentTab {
  std::string title;
  std::optional<std::filesystem::path> path;
  std::uint64_t tab_id = 0;
  bool modified = false;
  bool snapshot_current = true;
  bool keep_backup = false;
};

// The title alone: the stem of the path's file name (".hidden" and ".." whole), the whole
// path when it names no file, invalid UTF-8 replaced.
std::string title_for_path(const std::filesystem::path& path);
NewDocumentTab assign_document_title(DocumentTitleCounters& counters,
                                     const std::optional<std::filesystem::path>& path);

}  // namespace quoril
