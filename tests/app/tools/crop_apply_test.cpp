// Apply of the Crop tool's frame in the live document: a frame of a few pixels is refused
// with a note and nothing changes (the frame stays to be fixed); a frame of a real size crops.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/documents/document_tabs.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "edit/undo_history.h"
#include "tools/crop/crop_box.h"

namespace quoril {
namespace {

TEST(CropApply, AFrameOfAFewPixelsIsRefusedWithANote) {
  struct Case {
    const char* what;
    Vec2 a, b;
    bool refused;
  };
  const Case cases[] = {
      {"a dot", {120, 80}, {120, 80}, true},
      {"a sliver", {40, 20}, {42, 180}, true},
      {"a real frame", {40, 20}, {140, 180}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeApp f;
    App& app = f.app;
    ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 200, 200, std::nullopt, false)));
    RasterToolsState& st = raster_tools_state(app);
    st.crop.state = kCropIdle;
    st.crop.a = c.a;
    st.crop.b = c.b;
    st.crop_canvas_w = st.crop_canvas_h = 200;
    const std::size_t steps = app.live->content.undo_history->undo.size();
    apply_crop(app);
    if (c.refused) {
      ASSERT_TRUE(app.notice.has_value());
      EXPECT_EQ(app.notice->title, "Crop frame too small");
      EXPECT_EQ(app.live->content.width, 200u) << "the canvas keeps its size";
      EXPECT_EQ(app.live->content.undo_history->undo.size(), steps);
      EXPECT_EQ(st.crop.state, kCropIdle) << "the frame stays to be fixed";
      EXPECT_FLOAT_EQ(st.crop.a.x, c.a.x);
    } else {
      EXPECT_FALSE(app.notice.has_value());
      EXPECT_EQ(app.live->content.width, 100u);
      EXPECT_EQ(app.live->content.height, 160u);
    }
  }
}

}  // namespace
}  // namespace quoril
