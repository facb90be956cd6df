// The tools' refusals reach the user in the interface language: each names keys that every
// language carries, and the English words are the ones the tool itself gives.
#include <gtest/gtest.h>

#include <string>

#include "app/app_fixture.h"
#include "app/tools/raster_tools_host.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "tools/liquefy/liquefy_stroke.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

struct RefusalCase {
  const char* what;
  LiquefyStartContext ctx;
  bool memory = false;
};

TEST(ToolNoticeLanguage, EveryLiquefyRefusalHasItsWordsInEachLanguage) {
  DocumentLayers layers;
  layers.layers.emplace_back();  // Paper only: no layer above it to deform
  LiquefyStartContext mask, selection, cel, huge;
  mask.mask_editing = true;
  selection.has_selection = true;
  cel.animation = true;
  cel.active_has_key = false;
  huge.width = huge.height = 60000;
  const RefusalCase cases[] = {{"mask", mask}, {"selection", selection}, {"cel", cel}, {"paper", {}},
                               {"memory", huge, true}};
  for (const RefusalCase& c : cases) {
    const auto refused = c.memory ? liquefy_memory_refusal(c.ctx, 4, 500.0f) : liquefy_layer_refusal(layers, c.ctx);
    ASSERT_TRUE(refused.has_value()) << c.what;
    set_ui_language("en-US");
    EXPECT_EQ(tr(refused->title_key), refused->title) << c.what;
    EXPECT_EQ(tr(refused->body_key), refused->body) << c.what;
    for (const char* code : {"de", "es", "fr", "ja"}) {
      set_ui_language(code);
      EXPECT_NE(tr(refused->title_key), refused->title) << c.what << " " << code;
      EXPECT_NE(tr(refused->body_key), refused->body) << c.what << " " << code;
      EXPECT_NE(tr(refused->body_key), refused->body_key) << "a key every language has: " << c.what << " " << code;
    }
  }
  set_ui_language("en-US");
}

// A crop while a Book is open is refused in the user's language.
TEST(ToolNoticeLanguage, TheCropRefusalOfABookSpeaksTheInterfaceLanguage) {
  test::FakeApp f;
  f.app.book_open = true;
  set_ui_language("de");
  apply_crop(f.app);
  ASSERT_TRUE(f.app.notice.has_value());
  EXPECT_EQ(f.app.notice->title, tr("notice.crop.book.title"));
  EXPECT_EQ(f.app.notice->title, "Die Seitengröße im Buch ist fest");
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
