// Every text the timeline's panels name by key has an English text in every language's
// fallback, so no raw key ("tl_popup.after_tip") reaches a label or a hover text. The keys
// are read from the panels' sources (skipped when the source folder is not given).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "ui/commands/localisation.h"

namespace quoril {
namespace {

TEST(TimelineKeys, EveryKeyThePanelsNameHasAText) {
  const char* root = std::getenv("QUORIL_SOURCE_DIR");
  if (!root) GTEST_SKIP() << "QUORIL_SOURCE_DIR is not set";
  const std::regex key(R"re("((?:tl|tl_bar|tl_view|tl_popup|tl_keys|tl_menu|tl_graph|tl_audio)[a-z_]*\.[a-z0-9_]+)")re");
  std::set<std::string> keys;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root) / "src/ui/timeline")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
      keys.insert((*it)[1].str());
  }
  ASSERT_GT(keys.size(), 50u) << "the panels' keys were not found";
  set_ui_language("en-US");
  std::string missing;
  for (const std::string& k : keys)
    if (tr(k) == k) missing += k + " ";
  EXPECT_TRUE(missing.empty()) << "no text for: " << missing;
}

}  // namespace
}  // namespace quoril
