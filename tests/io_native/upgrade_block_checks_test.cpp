// The checks of versions 60 to 70 and their place before the header check.
#include "io/native/load/upgrade_block_checks.h"

#include "records/doc_extension_records.h"
#include "io/native/load/doc_file_loader.h"
#include "stream_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

// A valid layout of the given size with an empty baseline. The second value tells the two forms
// apart, 1 here and 2 in `path`, and the cases below bend one field at a time from these helpers.
GraphicTextLayoutData frame(float w, float h) {
  return {1, 1, w, h, {}, 0.0f, 0.0f, false, false};
}
GraphicTextLayoutData path(std::vector<Vec2f> baseline) {
  return {1, 2, 0.0f, 0.0f, std::move(baseline), 0.0f, 0.0f, false, false};
}

TEST(UpgradeBlockChecks, TextLayouts) {
  const float nan = std::nanf("");
  struct Case {
    std::vector<GraphicTextLayoutData> layouts;
    std::string expected;  // empty: accepted
  };
  GraphicTextLayoutData odd_kind = frame(10, 10);
  odd_kind.kind = 3;
  GraphicTextLayoutData bad_start = frame(10, 10);
  bad_start.start = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {{}, ""},
      {{frame(1, 1), frame(1000000, 1000000), path({{0, 0}, {1, 1}})}, ""},
      {{odd_kind}, "unsupported vector text layout"},
      {{path(std::vector<Vec2f>(16385))}, "text baseline exceeds the point limit"},
      {{path(std::vector<Vec2f>(16384))}, ""},
      {{path({{0, 0}, {nan, 0}})}, "invalid vector text layout coordinates"},
      {{path({{0, 0}, {1000001, 0}})}, "invalid vector text layout coordinates"},
      {{bad_start}, "invalid vector text layout coordinates"},
      {{path({{0, 0}})}, "text baseline has no path"},
      {{frame(0.5f, 10)}, "invalid text frame dimensions"},
      {{frame(10, 1000001)}, "invalid text frame dimensions"},
  };
  // The accepted cases sit on the limits: frame sides of 1 and 1000000, and a baseline of 16384
  // points. The refused ones step just past them, as with 16385 points, a side of 0.5 or a
  // coordinate of 1000001. A baseline needs at least two points, since a single one has no path.
  for (const Case& c : cases) {
    auto result = validate_text_layouts(c.layouts);
    EXPECT_EQ(result ? std::string() : result.error(), c.expected);
  }
  // The document-wide point total: 62 full baselines pass, one more point fails.
  std::vector<GraphicTextLayoutData> many(61, path(std::vector<Vec2f>(16384)));
  // 61 baselines of 16384 points make 999424, so this last one holds the remaining 576 and the
  // total is exactly 1000000. One more point then breaks the total while that baseline stays far
  // below its own limit.
  many.push_back(path(std::vector<Vec2f>(1000000 - 61 * 16384)));
  EXPECT_TRUE(validate_text_layouts(many));
  many.back().baseline.emplace_back();
  EXPECT_EQ(validate_text_layouts(many).error(), "document text baselines exceed the point limit");
  // Each frame is valid by itself, so the refusal comes from their number.
  EXPECT_EQ(validate_text_layouts(std::vector<GraphicTextLayoutData>(100001, frame(2, 2))).error(),
            "document has too many text layouts");
}

TEST(UpgradeBlockChecks, AdvancedData) {
  AdvancedData data;
  data.objects.resize(4096);
  EXPECT_TRUE(validate_advanced_data(data));
  data.objects.resize(4097);
  EXPECT_EQ(validate_advanced_data(data).error(),
            "advanced document metadata exceeds its size limit");
  AdvancedData big;
  big.deliverables.artboards.resize(1);
  // The name alone fills the 33554432 bytes, so whatever the rest of the record counts puts it
  // over.
  big.deliverables.artboards[0].name.assign(33554432, 'a');
  EXPECT_EQ(validate_advanced_data(big).error(),
            "advanced document metadata exceeds its size limit");
  // The size at the limit: an empty record counts 34 bytes, one artboard 32 besides its name,
  // and an Objects set named Logo with 1,000 ids 8,040. (So long a name fails the artboard
  // checks that follow, with their own text.)
  AdvancedData edge;
  // The name gets 33554432 - 34 - 32 - 8040 = 33546326 letters, which brings the total to the
  // limit exactly. The 8040 of the set is 8 bytes for each of 1000 ids, and 40 for its other
  // fields and name.
  edge.deliverables.artboards.push_back(Artboard{1, std::string(33554432 - 34 - 32 - 8040, 'a'), {0, 0, 10, 10}});
  std::vector<uint64_t> ids(1000);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = 10 + i;
  edge.deliverables.sets.push_back(ExportSet{2, "Logo", ids, 0, 1.0f});
  edge.deliverables.next_id = 3;
  // A different error text is the proof that the size check let the record through. One more
  // letter brings the size error back, which also shows that the size is checked before the names.
  EXPECT_EQ(validate_advanced_data(edge).error(), "Invalid artboard or export-set identity/name.");
  edge.deliverables.artboards[0].name.push_back('a');
  EXPECT_EQ(validate_advanced_data(edge).error(), "advanced document metadata exceeds its size limit");
}

TEST(UpgradeBlockChecks, RunBeforeTheHeaderCheckFromTheirVersionOn) {
  DocFile doc = testing::sample_doc_file();
  doc.width = 0;  // a bad header as well
  doc.text_layouts = {path({{0, 0}})};
  doc.advanced.objects.resize(4097);
  // The document has three faults at once, and the error text tells which check ran first. From
  // version 61 on the advanced data is reported ahead of the text layouts, version 60 reports the
  // layouts, and version 59 has neither block, so the bad width is what remains.
  const auto text = [&](uint32_t version) {
    const auto bytes = testing::stream_bytes(doc, version);
    auto loaded = decode_document_from_bytes(bytes, bytes.size());
    return loaded ? std::string("OK") : loaded.error().text;
  };
  EXPECT_EQ(text(70), "advanced document metadata exceeds its size limit");
  EXPECT_EQ(text(61), "advanced document metadata exceeds its size limit");
  EXPECT_EQ(text(60), "text baseline has no path");
  EXPECT_EQ(text(59), "file has an invalid canvas size");
  EXPECT_EQ(text(29), "file has an invalid canvas size");
}

}  // namespace
}  // namespace quoril
