// ag-psd, an independent PSD reader, under node: found through QUORIL_AG_PSD (its node_modules
// folder), the one the install script puts beside the sources, or node's own search.
#pragma once

#include <fmt/format.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

#include "diagnostics/outside_programs.h"

namespace quoril::test {

// The prefix that lets node find it, or why it cannot be run (a test skips with that).
inline std::expected<std::string, std::string> ag_psd_prefix() {
  if (!have_program("node")) return std::unexpected(std::string("node is not installed"));
  std::string modules = std::getenv("QUORIL_AG_PSD") ? std::getenv("QUORIL_AG_PSD") : "";
  if (const char* source = std::getenv("QUORIL_SOURCE_DIR"); modules.empty() && source)
    if (const auto installed = std::filesystem::path(source) / ".deps/node_modules"; std::filesystem::is_directory(installed / "ag-psd"))
      modules = installed.string();
  const std::string prefix = modules.empty() ? std::string() : fmt::format("NODE_PATH='{}' ", modules);
  if (std::system((prefix + "node -e \"require('ag-psd')\" >/dev/null 2>&1").c_str()) != 0)
    return std::unexpected(std::string("ag-psd is not installed for node (set QUORIL_AG_PSD to its node_modules folder)"));
  return prefix;
}

}  // namespace quoril::test
