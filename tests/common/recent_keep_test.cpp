#include "common/recent_keep.h"

#include <gtest/gtest.h>

#include <string>

namespace quoril {
namespace {

// Kept for the process (a profile's transforms, a baked atlas): the few most recently asked.
TEST(RecentKeep, TheMostRecentStayAndAFindMakesOneRecent) {
  RecentKeep<std::string> keep(2);
  keep.add("a");
  keep.add("b");
  EXPECT_EQ(keep.find([](const std::string& s) { return s == "a"; }), "a");  // now the most recent
  keep.add("c");                                                             // "b" goes
  EXPECT_FALSE(keep.find([](const std::string& s) { return s == "b"; }));
  EXPECT_EQ(keep.find([](const std::string& s) { return s == "a"; }), "a");
  EXPECT_EQ(keep.find([](const std::string& s) { return s == "c"; }), "c");
  EXPECT_FALSE(keep.find([](const std::string&) { return false; }));
}

}  // namespace
}  // namespace quoril
