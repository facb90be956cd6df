#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vector/style_file.h"
#include "vector/style_json.h"
#include "vector/tree_walk.h"
#include "vector/vector_wire.h"

namespace quoril {
namespace {

SymbolData artwork_record() {
  VectorObject o;
  o.id = 1;
  o.name = "Tab\there \"quoted\"";
  SubPath sp;
  sp.anchors = {{{0, 0}, {0, 0}, {5, 0}, AnchorKind::Auto, 2.0f, CornerStyle::Chamfer}, {{10, 0.1f}, {8, 0}, {10, 0}}};
  o.subpaths = {sp};
  AppearanceItem fill;
  GradientPaint g;
  g.ramp.stops = {{0, {1, 2, 3}, 255, false}, {1, {4, 5, 6}, 200, true}};
  g.ramp.shape = ToolGradientShape::Diamond;
  g.spread = GradientSpread::Repeat;
  g.link = 9;
  fill.paint = g;
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{10, 20, 30, 40}, 3, 0.5f};
  stroke.dash = {1.5f, 2};
  stroke.width_profile = std::vector<std::array<float, 2>>{{0, 1}, {1, 0.25f}};
  stroke.end_marker = 4;
  o.appearance.rows = {fill, stroke};
  o.live = LiveData{LiveStar{5, 10, 4, 0.5f}};
  VectorGroup group;
  group.id = 2;
  group.opacity = 0.5f;
  group.clip = true;
  group.children = {make_vector_node(o)};
  SymbolDefinition def{"art", {make_vector_node(group)}, 0};
  return symbols_to_records({def}).front();
}

GraphicStyleFile sample_file() {
  GraphicStyleFile f;
  f.artwork = artwork_record();
  f.gradients = {{9, "Sky", {{{0, {1, 1, 1}, 255, false}, {1, {2, 2, 2}, 255, false}}}, 1, 2}};
  f.text_layouts = {{1, 2, 0, 0, {{0, 0}, {10, 10}}, 0, 1, true, false}};
  f.version = style_file_version(f);
  return f;
}

TEST(StyleFile, WritesCompactJsonThatReadsBackToTheSameRecords) {
  GraphicStyleFile f = sample_file();
  std::string text = write_style_file(f);
  EXPECT_EQ(text.find_first_of(" \n"), text.find("Tab") == std::string::npos ? std::string::npos : text.find(' ', text.find("Tab")));
  EXPECT_TRUE(text.starts_with("{\"version\":2,\"artwork\":{\"id\":0,\"name\":\"art\",\"scene\":[{\"Group\":{\"id\":2,"));
  EXPECT_NE(text.find("\"name\":\"Tab\\there \\\"quoted\\\"\""), std::string::npos);
  auto back = read_style_file(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->version, 2u);
  EXPECT_EQ(back->artwork, f.artwork);
  EXPECT_EQ(back->gradients, f.gradients);
  EXPECT_EQ(back->text_layouts, f.text_layouts);
  EXPECT_EQ(write_style_file(*back), text);
}

TEST(StyleFile, FloatText) {
  struct Case {
    float v;
    const char* text;
  };
  for (Case c : {Case{1, "1.0"}, {0.1f, "0.1"}, {1234.5f, "1234.5"}, {100000, "100000.0"}, {0.000001f, "0.000001"},
                 {0.00000015f, "1.5e-7"}, {1e13f, "1e+13"}, {std::numeric_limits<float>::max(), "3.4028235e+38"},
                 {0.0f, "0.0"}, {-0.0f, "-0.0"}, {-2.5f, "-2.5"}}) {
    EXPECT_EQ(format_style_f32(c.v), c.text) << c.v;
    JsonIn in(c.text);
    float back = in.f32();
    EXPECT_EQ(std::signbit(back), std::signbit(c.v));
    EXPECT_EQ(back, c.v);
  }
  JsonIn huge("1e39");
  EXPECT_TRUE(std::isinf(huge.f32()));
}

constexpr const char* kScene = R"({"id":0,"name":"","scene":[{"Object":{"id":1,"subpaths":[],"appearance":{"rows":[],"opacity":1.0,"blend":0},"transform":[1,0,0,1,0,0],"live":null,"name":"","locked":false,"hidden":false}}],"corners":[],"clips":[],"gradient_spreads":[],"anchor_kinds":[],"group_composites":[],"live_arcs":[],"clone_links":[],"gradient_links":[],"clip_modes":[]})";

std::string minimal(const std::string& extra = "") {
  return std::string(R"({"version":2,"artwork":)") + kScene + R"(,"symbols":[],"gradients":[])" + extra + "}";
}

TEST(StyleFile, OptionalPartsTakeTheirDefaultsInObjectAndArrayForm) {
  for (std::string text : {minimal(), std::string("[2,") + kScene + ",[],[]]"}) {
    auto f = read_style_file(text);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_TRUE(f->text_layouts.empty());
    EXPECT_TRUE(f->advanced.deliverables.show_outlines);
    EXPECT_EQ(f->advanced.deliverables.next_id, 1u);
    EXPECT_EQ(f->artwork.scene.size(), 1u);
  }
  auto ramp = read_style_file(minimal(R"(,"ignored":{"deep":[[[{}]]]},"ignored":1)"));
  EXPECT_TRUE(ramp.has_value()) << "an unknown key is skipped, also when repeated";
}

TEST(StyleFile, ReaderErrorsNameTheRuleAndThePosition) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  std::string obj = R"({"Object":{"id":1,"subpaths":[],"appearance":{"rows":[],"opacity":null,"blend":0},"transform":[1,0,0,1,0,0],"live":null,"name":"","locked":false,"hidden":false}})";
  std::string scene_with_null = std::string(kScene).replace(std::string(kScene).find(R"({"Object")"), obj.size() + 1, obj);
  for (Case c : std::initializer_list<Case>{
           {minimal(R"(,"symbols":[])"), "duplicate field `symbols`"},
           {R"({"version":1,"symbols":[],"gradients":[]})", "missing field `artwork`"},
           {minimal() + "x", "trailing characters at line 1"},
           {"", "EOF while parsing a value at line 1 column 1"},
           {"{\"version\":-1}", "invalid value: integer `-1`, expected u32"},
           {"{\"version\":1.5}", "invalid type: floating point `1.5`, expected u32"},
           {"{\n\"version\":1,}", "trailing comma at line 2"},
           {R"({"version":1,"artwork":{"id":0,"name":"","scene":[{"Thing":{}}]}})", "unknown variant `Thing`, expected `Group` or `Object`"},
           {R"({"version":1,"artwork":{"id":0,"name":"","scene":["Group"]}})", "invalid type: unit variant, expected struct variant"},
           {R"({"version":1,"artwork":{"id":0,"name":"","scene":[{"Object":{"id":1,"subpaths":[{"anchors":[[[0,0],[0,0],[0,0]]],"closed":false}]}}]}})",
            "invalid length 3, expected struct AnchorWire with 4 elements"},
       }) {
    auto r = read_style_file(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
  }
  std::string ok_depth = "{\"a\":" + std::string(300, '[') + std::string(300, ']') + "}";
  EXPECT_EQ(read_style_file(ok_depth).error(), "missing field `version` at line 1 column 607")
      << "a skipped value does not count toward the nesting limit";
}

TEST(StyleFile, NestingLimitCountsOpenContainersBeingDecoded) {
  // Root object, artwork and scene list are 3 levels; each group adds 3 (variant object,
  // record, children list). Inside 40 groups an object's empty appearance rows list is the
  // 127th open container; a fill row in it would be the 128th.
  auto file = [](int groups, const std::string& rows) {
    std::string object = R"({"Object":{"id":1,"subpaths":[],"appearance":{"rows":[)" + rows +
                         R"(],"opacity":1.0,"blend":0},"transform":[1,0,0,1,0,0],"live":null,"name":"","locked":false,"hidden":false}})";
    std::string scene = object;
    for (int i = 0; i < groups; ++i)
      scene = R"({"Group":{"id":)" + std::to_string(i + 2) + R"(,"children":[)" + scene +
              R"(],"name":"","locked":false,"hidden":false,"transform":[1,0,0,1,0,0]}})";
    return std::string(R"({"version":1,"artwork":{"id":0,"name":"","scene":[)") + scene +
           R"(],"corners":[],"clips":[],"gradient_spreads":[],"anchor_kinds":[],"group_composites":[],"live_arcs":[],"clone_links":[],"gradient_links":[],"clip_modes":[]},"symbols":[],"gradients":[]})";
  };
  auto ok = read_style_file(file(40, ""));
  EXPECT_TRUE(ok.has_value()) << ok.error();
  EXPECT_TRUE(read_style_file(file(40, R"({"Fill":{"paint":"None","rule":0,"visible":true}})")).error().starts_with("recursion limit exceeded"));
  EXPECT_TRUE(read_style_file(file(41, "")).error().starts_with("recursion limit exceeded"));
}

TEST(StyleFile, LoadChecksSizeVersionArtworkAndReferences) {
  std::string big(kStyleFileMaxBytes + 1, ' ');
  EXPECT_EQ(load_style_file(big).error(), "Style files are limited to 8 MB.");
  EXPECT_TRUE(load_style_file("").error().starts_with("Invalid style file: EOF while parsing a value"));

  std::string v7 = minimal();
  v7.replace(v7.find("\"version\":2"), 11, "\"version\":7");
  EXPECT_TRUE(read_style_file(v7).has_value()) << "any u32 parses";
  EXPECT_EQ(load_style_file(v7).error(), "This style version is not supported.");

  GraphicStyleFile f = sample_file();
  auto loaded = load_style_file(write_style_file(f));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->gradients.size(), 1u);
  EXPECT_EQ(loaded->gradients[0].id, 1u) << "identifiers start at 1 whatever the file held";
  EXPECT_EQ(loaded->artwork.at(0)->id(), 1u);
  const VectorObject* o = find_object_by_id(loaded->artwork, 2);
  ASSERT_TRUE(o);
  EXPECT_EQ(std::get<GradientPaint>(o->appearance.rows[0].paint).link, 1u) << "the link follows its gradient";
  EXPECT_EQ(o->subpaths[0].anchors[0].kind, AnchorKind::Auto);

  GraphicStyleFile dangling = f;
  dangling.artwork.pattern_paints.push_back({1, 1, 44, {0, 0}, {4, 4}, {1, 0, 0, 1, 0, 0}, 1});
  EXPECT_EQ(load_style_file(write_style_file(dangling)).error(), "Symbol 44 is missing; the clipboard was not changed");

  GraphicStyleFile empty = f;
  empty.artwork.scene.clear();
  EXPECT_EQ(load_style_file(write_style_file(empty)).error(), "The style has no artwork");

  GraphicStyleFile layouts = f;
  layouts.text_layouts[0].kind = 0;
  EXPECT_EQ(load_style_file(write_style_file(layouts)).error(), "unsupported vector text layout");
}

TEST(StyleFile, LoadKeepsOnlyWhatTheArtworkUsesUnderFreshIds) {
  GraphicStyleFile f = sample_file();
  VectorObject leaf;
  leaf.id = 70;
  SymbolDefinition unused{"unused", {make_vector_node(leaf)}, 40};
  f.symbols = symbols_to_records({unused});
  f.gradients.push_back({12, "Unused", {{{0, {1, 1, 1}, 255, false}, {1, {2, 2, 2}, 255, false}}}, 0, 0});
  std::string bytes = write_style_file(f);
  auto first = load_style_file(bytes);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(first->symbols.empty());
  ASSERT_EQ(first->gradients.size(), 1u);
  EXPECT_EQ(first->gradients[0].name, "Sky");
  EXPECT_TRUE(first->text_layouts.empty()) << "a layout for an object that is no text object is dropped";
  auto second = load_style_file(bytes);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->artwork[0]->id(), first->artwork[0]->id());
}

TEST(StyleFile, TreeBudgets) {
  GraphicStyleFile f = sample_file();
  ObjectWire leaf;
  f.artwork.scene.clear();
  for (std::uint64_t id = 100; id < 10'100; ++id) {
    leaf.id = id;
    f.artwork.scene.push_back(Shadow{leaf});
  }
  f.text_layouts.clear();
  EXPECT_TRUE(load_style_file(write_style_file(f)).has_value());
  f.artwork.scene.push_back(Shadow{leaf});
  EXPECT_EQ(load_style_file(write_style_file(f)).error(), "The style contains too many objects.");
  f.artwork.scene.pop_back();
  f.artwork.scene.back() = f.artwork.scene.front();
  EXPECT_EQ(load_style_file(write_style_file(f)).error(), "Duplicate object ID in clipboard content");
}

TEST(StyleFile, NonFiniteFloatsAreWrittenAsNullAndRefusedOnReading) {
  GraphicStyleFile f = sample_file();
  std::get<ObjectWire>(std::get<ShadowGroup>(f.artwork.scene[0].node).children[0].node).transform[0] =
      std::numeric_limits<float>::quiet_NaN();
  std::string text = write_style_file(f);
  EXPECT_NE(text.find("\"transform\":[null,"), std::string::npos);
  EXPECT_TRUE(read_style_file(text).error().starts_with("invalid type: null, expected f32"));
}

}  // namespace
}  // namespace quoril
