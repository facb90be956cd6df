// The artboard and export-set rules: each rule's text, the order in which they are tested,
// and the canvas fit that only applies when a canvas is given.
#include "vector/artboards.h"

#include "records/doc_extension_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace quoril {
namespace {

constexpr const char* kCount = "A document supports at most 256 artboards and 256 export sets.";
constexpr const char* kIdentity = "Invalid artboard or export-set identity/name.";
constexpr const char* kRect =
    "Artboards must have positive dimensions and fit inside the document canvas. For more "
    "space, enlarge the canvas with Canvas Size in the command palette.";
constexpr const char* kActive = "The active artboard no longer exists.";
constexpr const char* kScale = "Export scale must be between 0.1 and 8.";
constexpr const char* kObjects = "An object export set needs 1 to 4096 unique object IDs.";

constexpr CanvasBounds kCanvas{100, 50};

// Two artboards and two export sets that pass every rule.
Deliverables valid() {
  Deliverables d;
  d.artboards = {{1, "Cover", {0, 0, 100, 50}}, {2, "Icon", {10, 10, 11, 11}}};
  d.sets = {{3, "Shapes", std::vector<uint64_t>{7, 9}, 0, 0.1f},
            {4, "Page", uint64_t{2}, 1, 8.0f}};
  d.active = 2;
  d.show_outlines = true;
  d.next_id = 5;
  return d;
}

std::string outcome(const Deliverables& d, std::optional<CanvasBounds> canvas = kCanvas) {
  auto r = validate_artboards(d, canvas);
  return r ? "ok" : r.error();
}

TEST(Artboards, EachRuleGivesItsText) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<void(Deliverables&)> change;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"valid", [](Deliverables&) {}, "ok"},
      {"no lists", [](Deliverables& d) { d = Deliverables{}; }, "ok"},
      {"257 artboards", [](Deliverables& d) { d.artboards.resize(257); }, kCount},
      {"257 export sets", [](Deliverables& d) { d.sets.resize(257); }, kCount},
      {"zero id", [](Deliverables& d) { d.artboards[0].id = 0; }, kIdentity},
      {"id at next_id", [](Deliverables& d) { d.sets[1].id = 5; }, kIdentity},
      {"id shared by an artboard and a set", [](Deliverables& d) { d.sets[0].id = 1; },
       kIdentity},
      {"blank name", [](Deliverables& d) { d.artboards[1].name = " \t\u3000"; }, kIdentity},
      {"empty set name", [](Deliverables& d) { d.sets[0].name.clear(); }, kIdentity},
      {"name of 257 bytes", [](Deliverables& d) { d.sets[0].name.assign(257, 'n'); },
       kIdentity},
      {"name of 256 bytes", [](Deliverables& d) { d.sets[0].name.assign(256, 'n'); }, "ok"},
      {"zero width", [](Deliverables& d) { d.artboards[0].rect = {5, 5, 5, 20}; }, kRect},
      {"height below 1", [](Deliverables& d) { d.artboards[0].rect = {5, 5, 20, 5.5f}; }, kRect},
      {"NaN edge", [&](Deliverables& d) { d.artboards[1].rect[2] = nan; }, kRect},
      {"infinite edge", [&](Deliverables& d) { d.artboards[1].rect[3] = inf; }, kRect},
      {"negative min", [](Deliverables& d) { d.artboards[1].rect[0] = -1; }, kRect},
      {"past the canvas", [](Deliverables& d) { d.artboards[0].rect[3] = 51; }, kRect},
      {"active missing", [](Deliverables& d) { d.active = 4; }, kActive},
      {"scale 100", [](Deliverables& d) { d.sets[1].scale = 100; }, kScale},
      {"scale below 0.1", [](Deliverables& d) { d.sets[1].scale = 0.09f; }, kScale},
      {"scale NaN", [&](Deliverables& d) { d.sets[0].scale = nan; }, kScale},
      {"no objects", [](Deliverables& d) { d.sets[0].scope = std::vector<uint64_t>{}; },
       kObjects},
      {"object id 0", [](Deliverables& d) { d.sets[0].scope = std::vector<uint64_t>{3, 0}; },
       kObjects},
      {"repeated object", [](Deliverables& d) { d.sets[0].scope = std::vector<uint64_t>{9, 9}; },
       kObjects},
      {"4097 objects",
       [](Deliverables& d) {
         std::vector<uint64_t> ids(4097);
         for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i + 1;
         d.sets[0].scope = ids;
       },
       kObjects},
      // The first failing rule in the order count, identity, rectangles, active, sets.
      {"identity before rectangle",
       [](Deliverables& d) {
         d.artboards[1].rect[2] = -5;
         d.sets[0].name = "";
       },
       kIdentity},
      {"rectangle before active",
       [](Deliverables& d) {
         d.artboards[0].rect[2] = 0;
         d.active = 9;
       },
       kRect},
      {"active before scale",
       [](Deliverables& d) {
         d.active = 3;
         d.sets[0].scale = 0;
       },
       kActive},
  };
  for (const Case& c : cases) {
    Deliverables d = valid();
    c.change(d);
    EXPECT_EQ(outcome(d), c.text) << c.what;
  }
}

TEST(Artboards, TheCanvasFitNeedsACanvas) {
  Deliverables d = valid();
  d.artboards[0].rect = {0, 0, 5000, 5000};
  EXPECT_EQ(outcome(d), kRect);
  EXPECT_EQ(outcome(d, std::nullopt), "ok");
  d.artboards[0].rect = {0, 0, 0.5f, 5000};  // too narrow with or without a canvas
  EXPECT_EQ(outcome(d, std::nullopt), kRect);
}

}  // namespace
}  // namespace quoril
