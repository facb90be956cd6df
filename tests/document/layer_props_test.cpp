// Property snapshots decide whether an edit records an undo step: equal snapshots record
// nothing, and floats compare as floats, so a NaN opacity always counts as a change.
#include <gtest/gtest.h>

#include <cmath>

#include "doc_fixture.h"
#include "document/layer_props.h"

namespace quoril {
namespace {

TEST(LayerProps, EqualityDecidesWhetherAnEditIsRecorded) {
  struct Case {
    const char* what;
    void (*edit)(Layer&);
    bool equal;
  };
  const Case cases[] = {
      {"visibility toggled twice",
       [](Layer& l) {
         l.visible = !l.visible;
         l.visible = !l.visible;
       },
       true},
      {"renamed", [](Layer& l) { l.name += "x"; }, false},
      {"blend mode", [](Layer& l) { l.blend_mode = BlendMode::Multiply; }, false},
      {"clipped", [](Layer& l) { l.clipped = !l.clipped; }, false},
  };
  for (const Case& c : cases) {
    DocumentLayers doc = testing::doc_with_layers(1);
    Layer& l = doc.layers[0];
    const LayerProps before = snapshot_layer_properties(l);
    c.edit(l);
    EXPECT_EQ(layer_props_equal(before, snapshot_layer_properties(l)), c.equal) << c.what;
  }
  DocumentLayers doc = testing::doc_with_layers(1);
  doc.layers[0].opacity = std::nanf("");
  const LayerProps nan = snapshot_layer_properties(doc.layers[0]);
  EXPECT_FALSE(layer_props_equal(nan, nan)) << "a NaN opacity records every edit";
}

}  // namespace
}  // namespace quoril
