#include <gtest/gtest.h>

#include <cmath>

#include "ui/dialogs/new_document.h"

namespace quoril {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

NewDocumentDialog sized(float w, float h, CanvasUnit unit = CanvasUnit::Px, float dpi = 72) {
  NewDocumentDialog d;
  d.width = w;
  d.height = h;
  d.unit = unit;
  d.dpi = dpi;
  return d;
}

TEST(NewDocument, PixelSizeClampsEvensAndConverts) {
  EXPECT_EQ(canvas_pixel_size(sized(0.1f, 100)), (Size{16, 100}));
  EXPECT_EQ(canvas_pixel_size(sized(2049, 2048)), (Size{2048, 2048}));
  EXPECT_EQ(canvas_pixel_size(sized(100000, 100000)), (Size{16384, 16384}));
  EXPECT_EQ(canvas_pixel_size(sized(210, 297, CanvasUnit::Mm, 300)), (Size{2480, 3508}));
  EXPECT_EQ(canvas_pixel_size(sized(std::nanf(""), 17)), (Size{16, 16}));
  EXPECT_EQ(canvas_pixel_size(sized(1, 2, CanvasUnit::Inch, 1e30f)), (Size{16384, 16384}));
}

TEST(NewDocument, NotesForEveningAndLargeCanvases) {
  EXPECT_TRUE(new_document_evening_note(sized(0.1f, 100)));
  EXPECT_EQ(new_document_evening_note(sized(2049, 2048)),
            std::optional<std::string>("Will be created at 2048 \xC3\x97 2048 px (sides are even)."));
  EXPECT_FALSE(new_document_evening_note(sized(2048, 2048)));
  EXPECT_FALSE(new_document_evening_note(sized(10, 10, CanvasUnit::Mm)));  // px only
  EXPECT_FALSE(new_document_memory_note(sized(8192, 8192)));
  EXPECT_NE(new_document_memory_note(sized(11586, 11586))->find("about 512 MB"), std::string::npos);
  EXPECT_NE(new_document_memory_note(sized(100000, 100000))->find("16384 \xC3\x97 16384 px is about 1024 MB"),
            std::string::npos);
}

TEST(NewDocument, UnitsKeepThePixelSize) {
  NewDocumentDialog d = sized(210, 297, CanvasUnit::Mm, 300);
  set_canvas_unit(d, CanvasUnit::Px);
  EXPECT_NEAR(d.width, 2480.3f, 0.05f);
  EXPECT_NEAR(d.height, 3507.9f, 0.05f);
  for (CanvasUnit u : {CanvasUnit::Pt, CanvasUnit::Cm, CanvasUnit::Inch, CanvasUnit::Mm, CanvasUnit::Px}) {
    set_canvas_unit(d, u);
    EXPECT_EQ(canvas_pixel_size(d), (Size{2480, 3508})) << canvas_unit_name(u);
  }
  // A preset switches back to pixels and keeps the mode and background.
  d = sized(10, 10, CanvasUnit::Mm);
  d.mode = 1;
  d.transparent = true;
  apply_preset(d, new_document_presets()[6]);
  EXPECT_EQ(d.unit, CanvasUnit::Px);
  EXPECT_EQ(canvas_pixel_size(d), (Size{2480, 3508}));
  EXPECT_EQ(d.dpi, 300);
  EXPECT_EQ(d.mode, 1);
  EXPECT_TRUE(d.transparent);
}

TEST(NewDocument, OrientationSwapsOnlyWhenNeeded) {
  NewDocumentDialog d = sized(1080, 1920);
  set_orientation(d, false);
  EXPECT_EQ(canvas_pixel_size(d), (Size{1920, 1080}));
  set_orientation(d, false);
  EXPECT_EQ(canvas_pixel_size(d), (Size{1920, 1080}));
  NewDocumentDialog square = sized(500, 500);
  EXPECT_TRUE(is_portrait(square));
  set_orientation(square, true);
  EXPECT_TRUE(is_portrait(square));
}

TEST(NewDocument, CreateCarriesTheRequest) {
  NewDocumentDialog d = new_document_dialog_for(2, true);
  EXPECT_EQ(new_document_heading(d), "New Animation Document");
  EXPECT_EQ(new_document_heading(new_document_dialog_for(255, false)), "New Document");
  d.transparent = true;
  d.dpi = 0.2f;
  const AppAction a = create_document_action(d);
  EXPECT_EQ(a.tag, ActionTag::NewDocument);
  const CreateDocumentRequest* r = a.get<RecordPayload>()->get<CreateDocumentRequest>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r, (CreateDocumentRequest{std::nullopt, 2048, 2048, 1.0f, true, 2}));
  d.transparent = false;
  EXPECT_EQ(create_document_request(d).background, (std::optional<Rgb8>{Rgb8{255, 255, 255}}));
}

}  // namespace
}  // namespace quoril
