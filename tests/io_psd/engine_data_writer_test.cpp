// Writing EngineData: number and string forms, the byte limit, and the document of an
// exported text layer, read back by the EngineData reader.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "io/psd/engine_data.h"
#include "io/psd/engine_data_writer.h"
#include "io/psd/psd_text_export.h"
#include "io/psd/psd_text_import.h"

namespace quoril {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(EngineDataWriter, NumbersStringsAndTheLimit) {
  const std::pair<double, const char*> numbers[] = {{12, "12.0"},       {0.8, ".8"},    {-0.25, "-.25"},
                                                    {1.000004, "1.0"},  {1.000006, "1.00001"}, {0.0000049, "0.0"},
                                                    {-3, "-3.0"},       {0.583, ".583"}, {1e15, "1000000000000000."}};
  for (const auto& [x, text] : numbers) EXPECT_EQ(format_engine_number(x), text) << x;

  EngineDataWriter w(1 << 20, 0);
  w.string_entry("T", "(a\\)\u015C");
  auto out = std::move(w).finish();
  ASSERT_TRUE(out);
  EXPECT_EQ(as_text(*out), std::string("\n/T (\xFE\xFF\0\\(\0a\0\\\\\0\\)\x01\\\\)", 22));

  EngineDataWriter small(20, 0);
  small.int_entry("Count", 12345);
  small.int_entry("Count", 12345);  // past 20 bytes: refused whole
  small.bool_entry("B", true);      // nothing once the message is stored
  auto refused = std::move(small).finish();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kEngineDataLimitMessage);
}

TEST(EngineDataWriter, TextLayerDocumentsReadBack) {
  PsdTextExportModel m;
  m.text = "ab\r\ncd";
  m.font_name = "Inter-Regular";
  m.font_size = 24;
  m.leading = 28.8;
  m.tracking = 50;
  m.justification = 2;
  m.color = {255, 128, 0};
  m.shape_type = 1;
  m.width = 240;
  m.height = 80;
  auto bytes = write_engine_data_document(m, 8 << 20);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes, write_engine_data_document(m, 8 << 20)) << "the same layer writes the same bytes";
  const std::string text = as_text(*bytes);
  EXPECT_TRUE(text.starts_with("\n\n<<\n\t/EngineDict\n\t<<"));
  EXPECT_NE(text.find("/RunLengthArray [ 3 3 ]"), std::string::npos);
  EXPECT_NE(text.find("/RunLengthArray [ 6 ]"), std::string::npos);
  EXPECT_NE(text.find("/Values [ 1.0 1.0 .50196 0.0 ]"), std::string::npos);
  EXPECT_NE(text.find("/BoxBounds [ 0.0 0.0 240.0 80.0 ]"), std::string::npos);

  auto root = parse_engine_data(*bytes);
  ASSERT_TRUE(root) << root.error();
  const auto* editor = engine_dict_get(*engine_dict_get(*root, "EngineDict"), "Editor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(engine_dict_get(*editor, "Text")->text, "ab\rcd\r");
  const auto* fonts = engine_dict_get(*engine_dict_get(*root, "DocumentResources"), "FontSet");
  ASSERT_TRUE(fonts);
  ASSERT_EQ(fonts->items.size(), 3u);
  EXPECT_EQ(engine_dict_get(fonts->items[0], "Name")->text, "Inter-Regular");
  EXPECT_EQ(engine_dict_get_number(fonts->items[0], "FontType"), 1.0) << "no PostScript outlines";

  // Point text has no box; a text ending in a break gets a last empty paragraph.
  m.shape_type = 0;
  m.text = "x\n";
  const std::string point = as_text(*write_engine_data_document(m, 8 << 20));
  EXPECT_EQ(point.find("BoxBounds"), std::string::npos);
  EXPECT_NE(point.find("/RunLengthArray [ 2 1 ]"), std::string::npos);
  m.text.clear();
  EXPECT_NE(as_text(*write_engine_data_document(m, 8 << 20)).find("/RunLengthArray [ 1 ]"), std::string::npos);
  EXPECT_EQ(write_engine_data_document(m, 100).error(), kEngineDataLimitMessage);
}

// The type tool block of an exported layer reads back through the text import: the same
// words, font, size, colour, alignment and centre.
TEST(EngineDataWriter, TextBlocksReadBackAsTheLayer) {
  PsdTextExportModel m;
  m.text = "Hello\nworld";
  m.font_name = "Inter-Regular";
  m.font_size = 20;
  m.leading = 24;
  m.justification = 1;  // right
  m.x = m.y = 50;
  m.width = 100;
  m.height = 40;
  m.ascent = 10;
  m.color = {10, 20, 30};
  auto placement = psd_text_placement(m);
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->transform, (std::array<double, 6>{1, 0, -0.0, 1, 100, 40}));
  EXPECT_EQ(placement->rect, (std::array<double, 4>{-100, -10, 0, 30}));
  auto engine = write_engine_data_document(m, 8 << 20);
  ASSERT_TRUE(engine);
  const auto block = write_psd_text_block(m, *placement, *engine);
  EXPECT_EQ(block.size(), (741 + 2 * 11 + engine->size() + 3) / 4 * 4);
  EXPECT_FALSE(verify_psd_text_block(block));
  auto back = read_psd_text_block(block, 200, 200);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->text, m.text);
  EXPECT_EQ(back->font_name, m.font_name);
  EXPECT_FLOAT_EQ(back->font_size, 20);
  EXPECT_FLOAT_EQ(back->line_height, 24);
  EXPECT_EQ(back->alignment, 2);
  EXPECT_EQ(back->fill, m.color);
  EXPECT_FLOAT_EQ(back->center_x, 50);
  EXPECT_FLOAT_EQ(back->center_y, 50);
  m.x = std::numeric_limits<double>::infinity();
  EXPECT_EQ(psd_text_placement(m).error(), "Editable PSD text contains unsupported non-finite layout values.");
}

}  // namespace
}  // namespace quoril
