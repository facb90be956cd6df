#include <gtest/gtest.h>

#include <string>

#include "ui/canvas_decor.h"
#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"

namespace quoril {
namespace {

// The empty viewport's two lines as the window draws them: centred on the viewport, the hint
// below the title, in the interface language; Japanese glyphs exist only at the body size.
TEST(CanvasDecor, TheEmptyViewportShowsHowToStartCentredInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    float title_pt, hint_pt;
  };
  for (const Case& c : {Case{"en-US", 20.0f, 13.0f}, Case{"de", 20.0f, 13.0f}, Case{"ja", kTextBody, kTextBody}}) {
    SCOPED_TRACE(c.language);
    set_ui_language(c.language);
    RecordingPainter p;
    paint_empty_canvas_placeholder(p, UiRect::from_min_size(100, 100, 400, 200), dark_palette());
    ASSERT_EQ(p.shapes.size(), 2u);
    const auto& title = std::get<paint::Text>(p.shapes[0]);
    const auto& hint = std::get<paint::Text>(p.shapes[1]);
    EXPECT_EQ(title.text, tr("canvas.no_project_open"));
    EXPECT_EQ(hint.text, tr("canvas.no_project_hint"));
    EXPECT_EQ(title.pos, (UiPoint{300, 200}));
    EXPECT_EQ(hint.pos, (UiPoint{300, 226}));
    EXPECT_EQ(title.style.size_pt, c.title_pt);
    EXPECT_EQ(hint.style.size_pt, c.hint_pt);
  }
  set_ui_language("en-US");
  EXPECT_EQ(tr("canvas.no_project_open"), std::string("No project open"));
}

}  // namespace
}  // namespace quoril
