// Editable text for PSD exports: which layers get a block, what the block says (read back by
// the import), and the limits that stop an export with the layer's name.
#include <gtest/gtest.h>

#include <cmath>

#include "io/psd/psd_text_import.h"
#include "io/psd/psd_text_layers_export.h"
#include "text/face_metrics.h"
#include "text/font_registry.h"
#include "text/installed_fonts.h"

namespace quoril {
namespace {

TEST(PsdTextLayersExport, TextLimitsCountUnitsAndParagraphs) {
  const std::string units_message =
      "Editable PSD text exceeds 999,999 content UTF-16 units; the PSD descriptor reserves one more unit for its "
      "terminator. Split the text into smaller layers or keep it in the native document.";
  const std::string paragraphs_message =
      "Editable PSD text exceeds the 8,192 paragraph limit. Split the text into smaller layers or keep it in the "
      "native document.";
  EXPECT_FALSE(check_psd_text_limits(std::string(999'999, 'a')));
  EXPECT_EQ(check_psd_text_limits(std::string(1'000'000, 'a')), units_message);
  // A character past U+FFFF is two units: 499,999 of them and one more letter still fit.
  std::string wide;
  for (int i = 0; i < 499'999; ++i) wide += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(check_psd_text_limits(wide + "a"));
  EXPECT_EQ(check_psd_text_limits(wide + "ab"), units_message);

  std::string lines(8'191, '\n');
  EXPECT_FALSE(check_psd_text_limits(lines));
  EXPECT_EQ(check_psd_text_limits(lines + "\n"), paragraphs_message);
  std::string crlf;
  for (int i = 0; i < 8'191; ++i) crlf += "\r\n";
  EXPECT_FALSE(check_psd_text_limits(crlf)) << "a CR LF pair is one break";
  EXPECT_EQ(check_psd_text_limits(crlf + "\r"), paragraphs_message);
}

struct InstalledDejaVu : ::testing::Test {
  void SetUp() override {
    const auto file = test::installed_regular("DejaVu Sans");
    if (!file) GTEST_SKIP() << "needs fonts-dejavu-core";
    FontFamilyEntry family{"DejaVu Sans", {}};
    family.styles[0] = *file;
    registry = std::make_unique<FontRegistry>(std::vector<FontFamilyEntry>{family});
    face = test::installed_face("DejaVu Sans");
  }
  static TextLayerData words(std::string text, std::string family = "dejavu sans") {
    TextLayerData t;
    t.text = std::move(text);
    t.font_family = std::move(family);
    t.size = 30;
    t.align = 2;  // right
    t.tracking = 3;
    t.line_spacing = 1.5f;
    t.color = {10, 200, 30};
    t.position = {120, 60};
    return t;
  }
  std::unique_ptr<FontRegistry> registry;
  SharedFontFace face;
};

TEST_F(InstalledDejaVu, QualifyingTextLayersGetABlockThePsdImportReadsBack) {
  const TextLayerData hello = words("Hello\nthere");
  const TextLayerData blank = words(" \n\t ");
  const TextLayerData missing = words("Hi", "Not Installed Sans");
  const std::vector<PsdTextExportLayer> layers{
      {"Paint", nullptr}, {"Hello", &hello}, {"Blank", &blank}, {"Missing", &missing}, {"Again", &hello}};
  auto blocks = prepare_psd_text_blocks(layers, *registry);
  ASSERT_TRUE(blocks) << blocks.error();
  ASSERT_EQ(blocks->size(), 5u);
  EXPECT_FALSE((*blocks)[0]);
  EXPECT_FALSE((*blocks)[2]) << "blank text";
  EXPECT_FALSE((*blocks)[3]) << "a family that is not installed";
  ASSERT_TRUE((*blocks)[1]);
  ASSERT_TRUE((*blocks)[4]);
  EXPECT_NE(*(*blocks)[1], *(*blocks)[4]) << "each block has its own text index";

  auto back = read_psd_text_block(*(*blocks)[1], 400, 200);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->text, "Hello\nthere");
  EXPECT_EQ(back->font_name, "DejaVuSans") << "the face's PostScript name";
  const float span = static_cast<float>(face->ascender - face->descender);
  const float em = face->units_per_em * 30.0f / span;
  EXPECT_NEAR(back->font_size, em, 1e-3);
  const FaceLineMetrics m = face_line_metrics(*face, TextEngine::Shaped, 30.0f);
  EXPECT_NEAR(back->line_height, 1.5f * (m.ascent - m.descent + m.line_gap), 1e-2);
  EXPECT_NEAR(back->letter_spacing, std::round(3.0f / em * 1000.0f) / 1000.0f * em, 1e-3);
  EXPECT_EQ(back->alignment, 2);
  EXPECT_EQ(back->fill, (std::array<std::uint8_t, 3>{10, 200, 30}));
  EXPECT_NEAR(back->center_x, 120, 0.01);
  EXPECT_NEAR(back->center_y, 60, 0.01);
  EXPECT_FALSE(back->box_width);
}

TEST_F(InstalledDejaVu, ALayerPastTheBudgetStopsTheExportWithItsName) {
  const TextLayerData hello = words("Hello");
  PsdTextExportState state;
  state.remaining = 1'000;
  auto refused = prepare_psd_text_block(state, hello, TextEngine::Shaped, *registry);
  EXPECT_EQ(refused.error(),
            "Editable PSD text exceeds the metadata memory limit (8 MiB per layer, 64 MiB per export). Split the export "
            "or keep the text in the native document.");
  EXPECT_EQ(state.remaining, 1'000u) << "a refused block spends nothing";

  state.remaining = kPsdTextExportBudget;
  auto accepted = prepare_psd_text_block(state, hello, TextEngine::Shaped, *registry);
  ASSERT_TRUE(accepted && *accepted);
  EXPECT_LT(state.remaining, kPsdTextExportBudget);
  EXPECT_EQ(state.text_index, 1u);

  TextLayerData huge = words("x");
  huge.size = std::numeric_limits<float>::infinity();
  const std::vector<PsdTextExportLayer> layers{{"Fine", &hello}, {"Huge", &huge}};
  auto stopped = prepare_psd_text_blocks(layers, *registry);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().starts_with("Text layer \"Huge\": ")) << stopped.error();
}

}  // namespace
}  // namespace quoril
