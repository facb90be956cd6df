/*
 * Checks the short texts shown for a brush in a list and the size of the template preview strips.
 * Feature tags are built from a preset's fields, and a label is the name with those tags on a
 * second line, or the name alone when there are none.
 */
#include "brush/library/brush_list_texts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoril;

TEST(BrushListTexts, FeatureTagsAndLabels) {
  BrushPreset round = default_brush_preset();
  EXPECT_EQ(brush_feature_tags(round), "");
  EXPECT_EQ(brush_list_label(round), "Round");

  BrushPreset tipped = default_brush_preset();
  auto tip = std::make_shared<TipImage>();
  tip->width = 300;
  tip->height = 120;
  tipped.tip = tip;
  tipped.opacity = 0.5f;
  tipped.blur = true;
  EXPECT_EQ(brush_feature_tags(tipped), "300px op50 blur");
  EXPECT_EQ(brush_list_label(tipped), "Round\n300px op50 blur");

  struct Case {
    float opacity, scatter, jitter;
    const char* tags;
  };
  // Opacity 0.99 and NaN give no tag, nor does negative scatter, while a negative jitter still
  // counts as "color".
  for (const Case c : {Case{0.99f, 0, 0, ""}, Case{0.25f, 0, 0, "op25"}, Case{NAN, 0, 0, ""}, Case{1, -1, 0, ""},
                       Case{1, 0.5f, -0.1f, "scat color"}}) {
    BrushPreset p = default_brush_preset();
    p.opacity = c.opacity;
    p.scatter = c.scatter;
    p.stroke_value_jitter = c.jitter;
    EXPECT_EQ(brush_feature_tags(p), c.tags) << c.opacity;
  }
  // Tags may be fewer than names; "c" has none and stays a plain name.
  EXPECT_EQ(brush_list_labels({"a", "b", "c"}, {"", "x"}), (std::vector<std::string>{"a", "b\nx"}));
}

TEST(BrushListTexts, TemplatePreviewsAreOneStripPerTemplate) {
  const auto previews = brush_template_previews();
  for (const BrushTemplatePreview& p : previews) {
    EXPECT_EQ(p.width, 128u);
    EXPECT_EQ(p.height, 44u);
    EXPECT_EQ(p.pixels.size(), 128u * 44u * 4u);
  }
  EXPECT_NE(previews[0].pixels, previews[5].pixels) << "a round tip and a spatter look apart";
}
