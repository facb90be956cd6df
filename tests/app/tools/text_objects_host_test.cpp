// Text objects on a fake App. Convert Text to Paths: the selected text objects, and the
// visible unlocked ones inside a selected group, keep their outlines and lose their text as
// one undo step; a hidden one stays text, and a selected linked clone refuses the command.
// Layout: outlines in an installed font for point, area and path text, with overflow where
// text does not fit. Edit Text: the edits are brought into range and relaid out as one step,
// and a missing font refuses with its notice.
// The text edit session: typing without undo entries, one step or none at the commit, the
// byte limit, and a cancel that takes a new text back with its layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <variant>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/panels/vector_panel_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "text/glyph_outline.h"
#include "text/installed_fonts.h"
#include "ui/color_panels/paint_defaults.h"
#include "vector/geometry/cubic_runs.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"
#include "document/layer_tree.h"
#include "tools/tool_id.h"
#include "platform/window_event.h"

namespace quoril {
namespace {

VectorNodeRef text_object(std::uint64_t id, float x, bool hidden = false) {
  VectorObject o = test::filled_rectangle(id, x, 10, x + 20, 40, {0, 0, 0, 255});  // its "letters"
  LiveText text;
  text.text = "A";
  o.live = std::move(text);
  o.hidden = hidden;
  return make_vector_node(std::move(o));
}

struct ConvertTextToPaths : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-convert-text"};

  void SetUp() override {
    const auto path = folder.path / "text.quoril";
    test::write_solid_document(path, 128, 64, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorGroup group;
    group.id = 10;
    group.children = {text_object(2, 40), text_object(3, 70, true)};
    VectorObject clone = test::filled_rectangle(4, 100, 10, 110, 20, {0, 0, 0, 255});
    clone.live = LiveClone{1};
    VectorNodeList nodes{text_object(1, 10), make_vector_node(std::move(group)), make_vector_node(std::move(clone))};
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, history(), 1, std::move(nodes), app.store, doc.width, doc.height));
  }
  UndoHistory& history() { return *app.live->content.undo_history; }
  const VectorNodeList& nodes() { return app.live->content.layers_state.layers[1].graphic->nodes; }
  const VectorObject& object(std::size_t top, std::optional<std::size_t> child = std::nullopt) {
    const VectorNode& n = *nodes()[top];
    return child ? *n.group()->children[*child]->object() : *n.object();
  }
  bool text(const VectorObject& o) { return o.live && std::holds_alternative<LiveText>(*o.live); }
  // Object 1 set in the default family, laid out with its real outlines; false without fonts.
  bool give_text_an_installed_font() {
    if (!test::fonts_arrived(app)) return false;
    FontRegistry& registry = text_font_registry(app);
    const std::string family = registry.families().at(registry.default_family().value_or(0)).name;
    ObjectSelection s;
    s.ids = {1};
    set_object_selection(app, std::move(s));
    run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(TextObjectEdits{text_edit::Family{family}})));
    return true;
  }
  void convert(std::vector<std::uint64_t> ids) {
    ObjectSelection s;
    s.ids = std::move(ids);
    set_object_selection(app, std::move(s));
    run_app_action(app, make_action<ActionTag::VectorTextOutlines>());
  }
};

TEST_F(ConvertTextToPaths, SelectedTextBecomesPathsAsOneStep) {
  const std::size_t steps = history().undo.size();
  convert({1, 10});
  EXPECT_FALSE(text(object(0)));
  EXPECT_EQ(object(0).subpaths.size(), 1u) << "the outlines stay";
  EXPECT_FALSE(text(object(1, 0))) << "inside the selected group";
  EXPECT_TRUE(text(object(1, 1))) << "a hidden text object stays text";
  EXPECT_EQ(history().undo.size(), steps + 1);
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 10}));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(text(object(0)));
  EXPECT_TRUE(text(object(1, 0)));
}

TEST_F(ConvertTextToPaths, ASelectedLinkedCloneChangesNothing) {
  const std::size_t steps = history().undo.size();
  convert({1, 4});
  EXPECT_TRUE(text(object(0)));
  EXPECT_EQ(history().undo.size(), steps);
  EXPECT_TRUE(app.notice.has_value());
}

TEST_F(ConvertTextToPaths, TheSummaryNamesWhatTheSelectedTextsDifferIn) {
  ObjectSelection s;
  s.ids = {4};
  set_object_selection(app, s);
  EXPECT_FALSE(typography_summary(build_vector_panel_state(app))) << "a clone is no text";
  s.ids = {1, 10};  // object 1, and object 2 inside the group (3 is hidden)
  set_object_selection(app, s);
  auto summary = typography_summary(build_vector_panel_state(app));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text, "A");
  EXPECT_TRUE(summary->mixed.empty());
  run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(TextObjectEdits{})));  // nothing to do
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts to lay the text out in";
  s.ids = {1};
  set_object_selection(app, s);
  run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(TextObjectEdits{text_edit::Align{2}})));
  EXPECT_FALSE(app.notice);
  s.ids = {1, 10};
  set_object_selection(app, s);
  summary = typography_summary(build_vector_panel_state(app));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->mixed, (std::vector<std::string>{"Text alignment"}));
}

// The typography rows and the Type row read the frame's first selected text: its id, its own
// fill, and whether any shown, unlocked selected text overflows.
TEST_F(ConvertTextToPaths, TheTypographyRowsReadTheFramesFirstText) {
  auto text_node = [](std::uint64_t id, std::array<std::uint8_t, 4> fill, bool bold, bool overflow, bool hidden) {
    VectorObject o = test::filled_rectangle(id, 10, 10, 30, 40, fill);
    LiveText text;
    text.text = "A";
    text.bold = bold;
    text.overflow = overflow;
    o.live = std::move(text);
    o.hidden = hidden;
    return make_vector_node(std::move(o));
  };
  VectorGroup group;
  group.id = 10;
  group.children = {text_node(2, {0, 0, 0, 255}, false, false, false), text_node(3, {0, 0, 255, 255}, true, true, true)};
  VectorObject shape = test::filled_rectangle(5, 60, 10, 80, 20, {0, 255, 0, 255});
  VectorNodeList nodes{make_vector_node(std::move(shape)), text_node(1, {255, 0, 0, 255}, true, true, false),
                       make_vector_node(std::move(group))};
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, history(), 1, std::move(nodes), app.store, doc.width, doc.height));
  struct Case {
    std::vector<std::uint64_t> ids;
    std::uint64_t first;
    std::optional<std::array<std::uint8_t, 3>> fill;
    bool overflow, bold_mixed;
  } cases[] = {
      {{5, 1, 10}, 1, std::array<std::uint8_t, 3>{255, 0, 0}, true, true},  // a shape first: the text is still the first text
      {{10}, 2, std::array<std::uint8_t, 3>{0, 0, 0}, false, false},        // the hidden one neither overflows nor mixes
      {{5}, 0, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    ObjectSelection s;
    s.ids = c.ids;
    set_object_selection(app, s);
    const VectorPanelState frame = build_vector_panel_state(app);
    const auto summary = typography_summary(frame);
    ASSERT_EQ(summary.has_value(), c.first != 0) << c.first;
    EXPECT_EQ(frame.typography_object, c.first);
    EXPECT_EQ(frame.typography_fill, c.fill) << c.first;
    EXPECT_EQ(bool(type_row_text_style(app, frame)), c.first != 0);
    if (!summary) continue;
    EXPECT_EQ(summary->overflow, c.overflow) << c.first;
    EXPECT_EQ(text_property_mixed(summary->mixed, "Bold"), c.bold_mixed) << c.first;
    EXPECT_EQ(summary->bold, c.first == 1);
  }
}

TEST(VectorText, SanitisingBringsTheNumbersIntoRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float size, tracking, spacing, width, height;
    float want_size, want_tracking, want_spacing, want_width, want_height;
  };
  for (const Case& c : {Case{0, -80, 10, 0, inf, 4, -50, 4, 1, 160}, Case{5000, 300, 0.1f, 2e6f, 5, 1024, 200, 0.25f, 1e6f, 5},
                        Case{nan, nan, nan, nan, -3, 48, 0, 1, 320, 1}}) {
    LiveText t;
    t.layout = TextLayoutKind::Area;
    t.size = c.size, t.tracking = c.tracking, t.line_spacing = c.spacing, t.width = c.width, t.height = c.height;
    sanitize_vector_text(t);
    EXPECT_EQ(t.size, c.want_size);
    EXPECT_EQ(t.tracking, c.want_tracking);
    EXPECT_EQ(t.line_spacing, c.want_spacing);
    EXPECT_EQ(t.width, c.want_width);
    EXPECT_EQ(t.height, c.want_height);
  }
  LiveText path;
  path.layout = TextLayoutKind::OnPath;
  path.start = nan;
  path.offset = -5e6f;
  apply_text_edit(path, text_edit::Align{9});
  EXPECT_EQ(path.start, 0.0f);
  EXPECT_EQ(path.offset, -1e6f);
  EXPECT_EQ(path.align, 0);
}

struct VectorTextLayout : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  std::string family;
  void SetUp() override {
    if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";
    FontRegistry& registry = text_font_registry(app);
    family = registry.families().at(registry.default_family().value_or(0)).name;
  }
  LiveText text(std::string s) {
    LiveText t;
    t.text = std::move(s);
    t.family = family;
    t.size = 24;
    return t;
  }
  std::vector<SubPath> layout(LiveText& t) { return layout_vector_text(text_font_registry(app), t); }
};

// A text laid out again after an edit, with what its last layout left, gives the outlines a
// whole layout gives: edits inside a line, across lines, adding and removing lines, a wider
// widest line moving every centred line, and a changed setting.
TEST_F(VectorTextLayout, ALayoutKeptFromTheLastEditGivesTheWholeLayoutsOutlines) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += i % 9 == 8 ? "quay\n" : "wolf ";
  struct Edit {
    const char* what;
    std::function<void(LiveText&)> apply;
  };
  const Edit edits[] = {
      {"a letter mid-line", [](LiveText& t) { t.text.insert(t.text.size() / 2, "x"); }},
      {"a new line", [](LiveText& t) { t.text.insert(t.text.size() / 3, "\n"); }},
      {"a removed line", [](LiveText& t) { t.text.erase(t.text.find('\n'), 1); }},
      {"a wider widest line", [](LiveText& t) { t.text.insert(t.text.find('\n'), "mmmmmmmmmmmmmmmmmmmm"); }},
      {"the last letter gone", [](LiveText& t) { t.text.pop_back(); }},
      {"a larger size", [](LiveText& t) { t.size = 30; }},
  };
  for (const bool area : {false, true}) {
    LiveText t = text(words);
    t.align = 1;  // centred: each line's place depends on the widest
    if (area) {
      t.layout = TextLayoutKind::Area;
      t.width = 300;
      t.height = 100000;
    }
    VectorTextReuse reuse;
    (void)layout_vector_text(text_font_registry(app), t, &reuse);
    for (const Edit& e : edits) {
      e.apply(t);
      LiveText whole = t;
      const std::vector<SubPath> kept = layout_vector_text(text_font_registry(app), t, &reuse);
      EXPECT_EQ(kept, layout(whole)) << e.what << (area ? " in a box" : "");
      EXPECT_EQ(t.overflow, whole.overflow) << e.what;
    }
  }
}

// The caret's place before a character and the character boundary nearest a point agree,
// line by line; text on a path has neither.
TEST_F(VectorTextLayout, CaretPlacesAndPointsMeetAtCharacterBoundaries) {
  LiveText two = text("AB\nCD");
  FontRegistry& registry = text_font_registry(app);
  const auto a = text_caret_geometry(registry, two, 0), b = text_caret_geometry(registry, two, 1),
             end = text_caret_geometry(registry, two, 2), c = text_caret_geometry(registry, two, 3);
  ASSERT_TRUE(a && b && end && c);
  EXPECT_LT(a->x, b->x);
  EXPECT_LT(b->x, end->x);
  EXPECT_EQ(a->y, 0.0f);
  EXPECT_GT(c->y, a->y) << "after the line feed, the second line";
  EXPECT_EQ(c->height, a->height);
  const float mid_line = a->height / 2;
  EXPECT_EQ(text_byte_at(registry, two, {a->x + 0.2f * (b->x - a->x), mid_line}), 0u);
  EXPECT_EQ(text_byte_at(registry, two, {a->x + 0.8f * (b->x - a->x), mid_line}), 1u);
  EXPECT_EQ(text_byte_at(registry, two, {end->x + 50.0f, mid_line}), 2u) << "past the line's end";
  EXPECT_EQ(text_byte_at(registry, two, {c->x, c->y + mid_line}), 3u);
  EXPECT_EQ(text_byte_at(registry, two, {c->x, 1e6f}), 3u) << "below the last line, the last line";
  LiveText on_path = text("AB");
  on_path.layout = TextLayoutKind::OnPath;
  on_path.baseline = {{0, 0}, {100, 0}};
  EXPECT_FALSE(text_caret_geometry(registry, on_path, 0));
  EXPECT_FALSE(text_byte_at(registry, on_path, {0, 0}));
}

// The selection bands start and end where the lines stand: a centred or right-aligned line
// sits in from the left, and the bands of its inner and last lines start at its left edge,
// not at the text's; either order of the ends gives the same bands.
TEST_F(VectorTextLayout, SelectionBandsFollowEachLinesAlignment) {
  FontRegistry& registry = text_font_registry(app);
  for (const std::uint8_t align : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(int(align));
    LiveText t = text("AB\nA\nABCDEF");  // bytes: A0 B1 \n2 A3 \n4 A5 ...
    t.align = align;
    const auto map = text_caret_map(registry, t);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->lines.size(), 3u);
    const TextCaretLine &first = map->lines[0], &inner = map->lines[1], &last = map->lines[2];
    if (align == 0) EXPECT_EQ(inner.left, 0.0f);
    else EXPECT_GT(inner.left, first.left) << "the shortest line sits furthest in";
    const auto bands = selection_bands(*map, 1, 7);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0].x0, caret_in_map(*map, 1).x);
    EXPECT_FLOAT_EQ(bands[0].x1, first.left + first.width);
    EXPECT_EQ(bands[1].x0, inner.left);
    EXPECT_FLOAT_EQ(bands[1].x1, inner.left + inner.width);
    EXPECT_EQ(bands[2].x0, last.left);
    EXPECT_EQ(bands[2].x1, caret_in_map(*map, 7).x);
    EXPECT_EQ(bands[2].top, last.top);
    const auto backwards = selection_bands(*map, 7, 1);
    ASSERT_EQ(backwards.size(), bands.size());
    for (std::size_t k = 0; k < bands.size(); ++k) EXPECT_EQ(backwards[k].x0, bands[k].x0);
    EXPECT_TRUE(selection_bands(*map, 4, 4).empty()) << "a caret without a selection has no band";
    const TextCaret c = caret_in_map(*map, 5);
    EXPECT_EQ(c.x, last.left) << "the caret at a line's start stands at its left edge";
  }
}

// Metrics takes pair spacing from the font; None sets the letters by their advances and the
// tracking alone.
TEST_F(VectorTextLayout, KerningNoneDropsThePairAdjustments) {
  FontRegistry& registry = text_font_registry(app);
  LiveText kerned = text("AVAVAVAV WAWAWA");
  LiveText plain = kerned;
  apply_text_edit(plain, text_edit::Kerning{false});
  ASSERT_FALSE(plain.kerning);
  const auto with = text_caret_map(registry, kerned), without = text_caret_map(registry, plain);
  ASSERT_TRUE(with && without);
  if (with->lines[0].width == without->lines[0].width) GTEST_SKIP() << "the default family has no kerning for AV";
  EXPECT_LT(with->lines[0].width, without->lines[0].width) << "A and V tuck together only with kerning";
}

TEST_F(VectorTextLayout, PointAreaAndPathTextAndTheirOverflow) {
  LiveText empty = text("");
  EXPECT_TRUE(layout(empty).empty());
  EXPECT_FALSE(empty.overflow);

  LiveText hi = text("Hi");
  const std::vector<SubPath> outlines = layout(hi);
  ASSERT_FALSE(outlines.empty());
  EXPECT_FALSE(hi.overflow);
  for (const SubPath& sp : outlines) {
    EXPECT_TRUE(sp.closed);
    ASSERT_GE(sp.anchors.size(), 2u);
    EXPECT_NE(sp.anchors.front().pos, sp.anchors.back().pos) << "a contour's closing point is not repeated";
  }

  LiveText missing = text("Hi");
  missing.family = "Quoril Test Sans";
  EXPECT_TRUE(layout(missing).empty());
  EXPECT_TRUE(missing.overflow);
  auto refused = check_font_available(text_font_registry(app), missing);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("The font 'Quoril Test Sans' is unavailable."), std::string::npos);
  LiveText long_text = text(std::string(kMaxVectorTextBytes + 1, 'a'));
  refused = check_font_available(text_font_registry(app), long_text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Split text longer than 65536 bytes into smaller text objects.");

  // Three lines in a box two lines high: the third is not drawn.
  LiveText box = text("Hi\nHi\nHi");
  box.layout = TextLayoutKind::Area;
  box.width = 400;
  box.height = 24 * 2.2f;
  const std::size_t two_lines = layout(box).size();
  EXPECT_TRUE(box.overflow);
  box.height = 400;
  EXPECT_GT(layout(box).size(), two_lines);
  EXPECT_FALSE(box.overflow);

  // Along a 30-pixel baseline only the first letters fit; reversed, they run from its end.
  LiveText path = text("Hello world");
  path.layout = TextLayoutKind::OnPath;
  path.baseline = {{0, 100}, {30, 100}};
  const std::vector<SubPath> along = layout(path);
  EXPECT_TRUE(path.overflow);
  ASSERT_FALSE(along.empty());
  EXPECT_LT(along.front().anchors.front().pos[0], 30.0f);
  path.reverse = true;
  const std::vector<SubPath> back = layout(path);
  ASSERT_FALSE(back.empty());
  EXPECT_GT(back.front().anchors.front().pos[0], 0.0f);
  EXPECT_NE(back.front().anchors.front().pos, along.front().anchors.front().pos);
}

// The glyphs a PDF page writes as text sit exactly on the outlines the layout draws: each
// glyph's first contour point, mapped from its em square, is the first anchor of its first
// outline, for point, area and path text.
TEST_F(VectorTextLayout, PlacedGlyphsSitOnTheOutlines) {
  LiveText point = text("Hi there\nagain");
  point.align = 1;
  LiveText area = text("Hi there again and again");
  area.layout = TextLayoutKind::Area;
  area.width = 90;
  area.height = 400;
  LiveText path = text("Hello");
  path.layout = TextLayoutKind::OnPath;
  path.baseline = {{0, 100}, {60, 70}, {200, 100}};
  path.offset = 3;
  for (LiveText* t : {&point, &area, &path}) {
    const std::vector<SubPath> outlines = layout(*t);
    const std::vector<PlacedGlyph> glyphs = layout_vector_text_glyphs(text_font_registry(app), *t);
    ASSERT_FALSE(glyphs.empty());
    std::size_t next = 0;
    std::string characters;
    for (const PlacedGlyph& g : glyphs) {
      characters += g.text;
      const auto contours = glyph_outline(*g.face, g.glyph, 1.0 / g.face->units_per_em);
      if (contours.empty() || contours[0].points.empty()) continue;
      ASSERT_LT(next, outlines.size());
      const auto& m = g.em_to_layout;
      const auto p = contours[0].points[0];
      const VectorPoint at{m[0] * p[0] + m[2] * p[1] + m[4], m[1] * p[0] + m[3] * p[1] + m[5]};
      EXPECT_NEAR(at[0], outlines[next].anchors[0].pos[0], 0.01f);
      EXPECT_NEAR(at[1], outlines[next].anchors[0].pos[1], 0.01f);
      next += contours.size();
    }
    EXPECT_EQ(next, outlines.size());
    // Line breaks (and the spaces a wrap ends a line at) belong to no glyph.
    std::string expected = t->text;
    std::erase_if(expected, [](char c) { return c == '\n' || c == ' '; });
    std::erase(characters, ' ');
    EXPECT_EQ(characters, expected.substr(0, characters.size())) << "each glyph carries its own characters";
    EXPECT_GE(characters.size(), 4u);
  }
}

TEST_F(ConvertTextToPaths, EditTextRelaysTheSelectedTextAsOneStep) {
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";
  FontRegistry& registry = text_font_registry(app);
  const std::string family = registry.families().at(registry.default_family().value_or(0)).name;
  // Gives object 1 an installed family and its real outlines first.
  auto edit = [&](TextObjectEdits edits) {
    run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(std::move(edits))));
  };
  ObjectSelection s;
  s.ids = {1};
  set_object_selection(app, std::move(s));
  edit({text_edit::Family{family}, text_edit::Text{"Hi"}});
  ASSERT_EQ(std::get<LiveText>(*object(0).live).family, family);
  const auto small = object_bounds(object(0), kIdentityTransform);
  const std::size_t steps = history().undo.size();
  edit({text_edit::Size{5000}});
  EXPECT_EQ(std::get<LiveText>(*object(0).live).size, 1024.0f) << "brought into range";
  const auto large = object_bounds(object(0), kIdentityTransform);
  ASSERT_TRUE(small && large);
  EXPECT_GT((*large)[2] - (*large)[0], 10 * ((*small)[2] - (*small)[0])) << "the outlines were laid out again";
  EXPECT_EQ(history().undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(std::get<LiveText>(*object(0).live).size, 12.0f);

  edit({text_edit::Family{"Quoril Test Sans"}});
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Cannot edit text");
  EXPECT_EQ(std::get<LiveText>(*object(0).live).family, family) << "nothing changed";
}

// The typography panel's text field and sliders post an edit every frame they change; while
// the control is held those edits are one undo step, and letting it go starts the next one.
// A clicked choice (Kerning, Bold) is a step of its own.
TEST_F(ConvertTextToPaths, AHeldPanelControlIsOneUndoStep) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  auto edit = [&](TextObjectEdits edits) {
    run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(std::move(edits))));
  };
  auto live = [&] { return std::get<LiveText>(*object(0).live); };
  end_text_panel_run(app);
  const std::size_t steps = history().undo.size();
  for (const char* typed : {"AB", "ABC", "ABCD"}) edit({text_edit::Text{typed}});
  EXPECT_EQ(live().text, "ABCD") << "the layer shows every keystroke";
  EXPECT_EQ(history().undo.size(), steps + 1) << "one step for the typing";
  end_text_panel_run(app);  // the field let go
  edit({text_edit::Text{"ABCDE"}});
  EXPECT_EQ(history().undo.size(), steps + 2) << "typing again after letting go is a new step";
  edit({text_edit::Size{30}});
  edit({text_edit::Size{31}});
  EXPECT_EQ(history().undo.size(), steps + 3) << "a size drag is one step, apart from the typing";
  edit({text_edit::Kerning{false}});
  edit({text_edit::Kerning{true}});
  EXPECT_EQ(history().undo.size(), steps + 5) << "each click is a step";
  EXPECT_TRUE(live().kerning);

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_FALSE(live().kerning);
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(live().size, 12.0f) << "the whole drag undone at once";
  EXPECT_EQ(live().text, "ABCDE");
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(live().text, "ABCD");
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(live().text, "A") << "the first typing undone whole";
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(live().text, "ABCD") << "and redone whole";

  // After an undo the next keystroke records a step of its own instead of joining one.
  edit({text_edit::Text{"ABCDX"}});
  EXPECT_EQ(live().text, "ABCDX");
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(live().text, "ABCD");
}

// The edit session: typing goes into the layer without undo entries, the commit records one
// step (none when nothing changed), the byte limit refuses with its notice, and a cancel
// takes a new text back with the graphic layer made for it.
TEST_F(ConvertTextToPaths, TheTextEditSessionKeepsOneStepOrNone) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  const std::size_t steps = history().undo.size();

  begin_text_edit(app, 1);
  ASSERT_TRUE(text_edit_session_open(app));
  EXPECT_TRUE(text_entry_open(app)) << "typed keys are text, never shortcuts";
  EXPECT_TRUE(commit_text_edit(app));
  EXPECT_FALSE(commit_text_edit(app)) << "no session left";
  EXPECT_EQ(history().undo.size(), steps) << "an edit that changed nothing records nothing";

  begin_text_edit(app, 1);
  replace_session_text(app, "AB");
  replace_session_text(app, "ABC");
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "ABC") << "the layer shows the typing at once";
  EXPECT_EQ(history().undo.size(), steps) << "typing records nothing until the commit";
  replace_session_text(app, std::string(kMaxVectorTextBytes + 1, 'x'));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Text is too long");
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "ABC");
  app.notice.reset();
  replace_session_text(app, std::string(kMaxVectorTextBytes, 'x'));
  EXPECT_FALSE(app.notice.has_value()) << "the limit itself is accepted";
  replace_session_text(app, "ABCD");
  set_text_selection(app, 4, 1);
  const auto range = text_edit_range(app);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start, 1u);
  EXPECT_EQ(range->end, 4u);
  finish_text_edit(app);  // what every pending-edit flush runs
  EXPECT_FALSE(text_edit_session_open(app));
  EXPECT_EQ(history().undo.size(), steps + 1) << "the typing is one step";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "A");

  // A new text on the raster layer comes with a graphic layer; cancelling takes both back.
  DocumentLayers& layers = app.live->content.layers_state;
  select_single_layer(layers, 0);
  app.live->content.next_object_id = 100;  // past the ids the fixture gave by hand
  const std::size_t layer_count = layers.layers.size(), before_new = history().undo.size();
  place_new_text(app, {20, 30});
  ASSERT_TRUE(text_edit_session_open(app));
  EXPECT_EQ(layers.layers.size(), layer_count + 1);
  replace_session_text(app, "New");
  cancel_text_edit(app);
  EXPECT_EQ(layers.layers.size(), layer_count) << "the layer made for the text is gone";
  EXPECT_EQ(layers.active_layer, 0u);
  EXPECT_EQ(history().undo.size(), before_new);
  EXPECT_TRUE(history().redo.empty());

  // Kept, the new layer and its typed text are one step.
  place_new_text(app, {20, 30});
  replace_session_text(app, "Kept");
  ASSERT_TRUE(commit_text_edit(app));
  ASSERT_EQ(layers.layers.size(), layer_count + 1);
  EXPECT_EQ(history().undo.size(), before_new + 1);
  const VectorObject* kept = collect_leaf_objects(layers.layers[layers.active_layer].graphic->nodes).at(0);
  EXPECT_EQ(std::get<LiveText>(*kept->live).text, "Kept");
  EXPECT_EQ(kept->name, "Kept") << "a new text is named after what was typed";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers.layers.size(), layer_count);

  // After Create Area Text the click is the top-left corner of a 320 x 160 box.
  run_app_action(app, make_action<ActionTag::VectorAreaText>(std::uint8_t{1}));
  const std::uint64_t area_id = app.live->content.next_object_id;
  place_new_text(app, {20, 30});
  ASSERT_TRUE(text_edit_session_open(app));
  const VectorObject* area = find_object_by_id(layers.layers[layers.active_layer].graphic->nodes, area_id);
  ASSERT_NE(area, nullptr);
  const LiveText& box = std::get<LiveText>(*area->live);
  EXPECT_EQ(box.layout, TextLayoutKind::Area);
  EXPECT_EQ(box.width, 320.0f);
  EXPECT_EQ(box.height, 160.0f);
  EXPECT_EQ(area->transform[4], 20.0f);
  EXPECT_EQ(area->transform[5], 30.0f);
  cancel_text_edit(app);
}

// A new text object's typing is finished, as one step that marks the document changed, by
// choosing another tool; and a file command's chord (Ctrl+S) pressed while a text is typed
// places it and runs the command, as its menu entry does, where it used to be dropped as a
// key for the field. The field's own chords (select all, copy, paste) stay the field's.
TEST_F(ConvertTextToPaths, ChoosingAToolOrAFileShortcutFinishesTheTypedText) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  app.live->content.next_object_id = 100;  // past the ids the fixture gave by hand
  mark_history_saved(history());
  const std::size_t steps = history().undo.size();
  place_new_text(app, {20, 30});
  replace_session_text(app, "Typed");
  ASSERT_TRUE(text_entry_open(app));
  text_tool_chosen(app, tool::kOperate);  // what choosing the Selection tool runs
  EXPECT_FALSE(text_entry_open(app)) << "leaving the Type tool places the text";
  EXPECT_EQ(history().undo.size(), steps + 1);
  EXPECT_TRUE(has_unsaved_changes(history())) << "the finished text marks the document changed";

  mark_history_saved(history());
  place_new_text(app, {60, 30});
  replace_session_text(app, "More");
  KeyInput key;
  key.physical.code = "KeyA";
  EXPECT_FALSE(dispatch_app_key(app, key, kModControl)) << "Ctrl+A is the field's";
  EXPECT_TRUE(text_entry_open(app));
  app.commands.clear();
  key.physical.code = "KeyS";
  EXPECT_TRUE(dispatch_app_key(app, key, kModControl)) << "Ctrl+S runs Save";
  EXPECT_FALSE(text_entry_open(app)) << "the text is placed before the save";
  ASSERT_EQ(app.commands.size(), 1u);
  EXPECT_EQ(app.commands[0].kind, AppCommand::Kind::Save);
  EXPECT_TRUE(has_unsaved_changes(history())) << "the save has the text to write";
}

// Typography while the text is edited: with characters selected, Bold and Size style only
// them and the rest stays in the text's own style; typing before them moves their style
// along; all of it is one step at the commit, and undo takes the styles back with the text.
TEST_F(ConvertTextToPaths, TypographyDuringAnEditStylesTheSelectedCharacters) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  auto edit = [&](TextObjectEdits edits) {
    run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(std::move(edits))));
  };
  auto live = [&] { return std::get<LiveText>(*object(0).live); };
  const std::size_t steps = history().undo.size();
  begin_text_edit(app, 1);
  replace_session_text(app, "Héllo");
  set_text_selection(app, 4, 1);  // backwards over "él", bytes 1..4
  edit({text_edit::Bold{true}, text_edit::Size{30}});
  ASSERT_TRUE(text_edit_session_open(app)) << "the edit stays open";
  EXPECT_FALSE(live().bold) << "the text's own style stays";
  EXPECT_EQ(live().size, 12.0f);
  ASSERT_EQ(live().spans.size(), 1u);
  EXPECT_EQ(live().spans[0].start, 1u);
  EXPECT_EQ(live().spans[0].end, 3u) << "characters, not bytes";
  EXPECT_EQ(live().spans[0].bold, true);
  const auto ratio = text_size_ratio(text_font_registry(app), live());
  ASSERT_TRUE(ratio);
  EXPECT_FLOAT_EQ(live().spans[0].size.value_or(0), 30.0f * *ratio) << "typed as the em size";
  edit({text_edit::Kerning{false}});
  EXPECT_FALSE(live().kerning) << "what a character cannot have alone goes to the whole text";
  EXPECT_EQ(history().undo.size(), steps) << "nothing recorded while editing";

  replace_session_text(app, "XHéllo");
  ASSERT_EQ(live().spans.size(), 1u);
  EXPECT_EQ(live().spans[0].start, 2u) << "the style moves with its characters";
  EXPECT_EQ(live().spans[0].end, 4u);
  set_text_selection(app, 6, 6);
  edit({text_edit::Italic{true}});
  EXPECT_TRUE(live().italic) << "without a selection the whole text";

  ASSERT_TRUE(commit_text_edit(app));
  EXPECT_EQ(history().undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(live().text, "A");
  EXPECT_TRUE(live().spans.empty());
  EXPECT_TRUE(live().kerning);
}

// Text on Selected Path: the selection's path and text, the refusals by what is selected, the
// copied baseline as one step, and a new "Path Text" opened for typing.
// The typography panel's highlighted range is kept, and a redraw asked for, only when it is
// new: the same range posted again (or no range after no range) changes nothing.
TEST_F(ConvertTextToPaths, TheTextFieldSelectionIsKeptAndRedrawnOnlyWhenNew) {
  int redraws = 0;
  app.request_redraw = [&] { ++redraws; };
  auto post = [&](std::optional<TextFieldSelection> sel) {
    redraws = 0;
    run_app_action(app, sel ? make_action<ActionTag::SetTextSelection>(RecordPayload::of(*sel))
                            : make_action<ActionTag::SetTextSelection>());
    return redraws;
  };
  const TextFieldSelection range{text_field_hash("Hello"), true, 1, 3};
  EXPECT_EQ(post(std::nullopt), 0) << "nothing stored and nothing posted are equal";
  EXPECT_EQ(post(range), 1);
  EXPECT_EQ(post(range), 0);
  EXPECT_EQ(post(TextFieldSelection{range.text_hash, true, 1, 4}), 1);
  EXPECT_EQ(post(std::nullopt), 1);
}

TEST_F(ConvertTextToPaths, TextOnSelectedPathCopiesTheBaseline) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  VectorNodeList nodes = this->nodes();
  VectorObject path = test::filled_rectangle(20, 0, 50, 120, 60, {0, 0, 0, 255});
  nodes.push_back(make_vector_node(path));
  path.id = 21;
  nodes.push_back(make_vector_node(path));
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, history(), 1, std::move(nodes), app.store, doc.width, doc.height));
  doc.next_object_id = 100;
  auto run = [&](std::vector<std::uint64_t> ids) {
    app.notice.reset();
    ObjectSelection selection;
    selection.ids = std::move(ids);
    set_object_selection(app, std::move(selection));
    run_app_action(app, make_action<ActionTag::VectorPathText>());
  };
  const struct {
    std::vector<std::uint64_t> ids;
    const char* body;
  } refusals[] = {
      {{}, "Select a single-contour path, optionally with a text object to place on it."},
      {{1}, "Select a single-contour path, optionally with a text object to place on it."},
      {{20, 21}, "Select only one path for the baseline."},
      {{10, 20}, "Select one path, optionally with one text object. Enter selected groups first."},
  };
  const std::size_t steps = history().undo.size();
  for (const auto& r : refusals) {
    run(r.ids);
    ASSERT_TRUE(app.notice.has_value()) << r.body;
    EXPECT_EQ(app.notice->title, "Text on path");
    EXPECT_EQ(app.notice->body, r.body);
  }
  EXPECT_EQ(history().undo.size(), steps) << "refusals change nothing";

  run({20, 1});
  EXPECT_FALSE(app.notice.has_value());
  const LiveText& on_path = std::get<LiveText>(*object(0).live);
  EXPECT_EQ(on_path.layout, TextLayoutKind::OnPath);
  EXPECT_EQ(on_path.baseline.size(), 5u) << "the rectangle's closed contour";
  EXPECT_EQ(history().undo.size(), steps + 1);
  ASSERT_TRUE(app.status.has_value());

  run({21});
  ASSERT_TRUE(text_edit_session_open(app)) << "the new text opens for typing";
  const VectorObject* made = find_object_by_id(this->nodes(), 100);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name, "Path Text");
  EXPECT_EQ(std::get<LiveText>(*made->live).layout, TextLayoutKind::OnPath);
  replace_session_text(app, "Along");
  ASSERT_TRUE(commit_text_edit(app));
  EXPECT_EQ(history().undo.size(), steps + 2);
  EXPECT_EQ(std::get<LiveText>(*find_object_by_id(this->nodes(), 100)->live).text, "Along");
}

// A typed size is the em size: each text stores it as its face's layout size (ascender to
// descender), the family an earlier edit of the same list chose deciding the face, and the
// panel shows it as typed again, so a drag that sends back what it shows never grows the text.
TEST_F(ConvertTextToPaths, ATypedSizeIsStoredForTheTextsFaceAndShownAsTyped) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  FontRegistry& registry = text_font_registry(app);
  auto installed = [&](std::string_view name) {
    return std::ranges::any_of(registry.families(), [&](const FontFamilyEntry& f) { return f.name == name; });
  };
  if (!installed("DejaVu Sans") || !installed("Noto Sans")) GTEST_SKIP() << "DejaVu Sans and Noto Sans are needed";
  auto edit = [&](TextObjectEdits edits) {
    run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(std::move(edits))));
  };
  auto live = [&] { return std::get<LiveText>(*object(0).live); };
  auto ratio_of = [&](const char* family) {
    LiveText t;
    t.family = family;
    return text_size_ratio(registry, t).value_or(0);
  };
  const float dejavu = ratio_of("DejaVu Sans"), noto = ratio_of("Noto Sans");
  ASSERT_GT(std::abs(dejavu - noto), 0.05f) << "two faces of different proportions";

  edit({text_edit::Family{"DejaVu Sans"}, text_edit::Size{20}});
  EXPECT_FLOAT_EQ(live().size, 20.0f * dejavu);
  edit({text_edit::Family{"Noto Sans"}, text_edit::Size{20}});
  EXPECT_FLOAT_EQ(live().size, 20.0f * noto) << "measured with the family chosen first in the list";
  EXPECT_EQ(app.settings.vector_text_family, "Noto Sans") << "the family new text takes";

  end_text_panel_run(app);
  for (int frame = 0; frame < 5; ++frame) {
    const auto summary = typography_summary(build_vector_panel_state(app));
    ASSERT_TRUE(summary);
    EXPECT_NEAR(summary->size, 20.0f, 1e-3f) << "shown as typed, frame " << frame;
    edit({text_edit::Size{summary->size}});
  }
  EXPECT_NEAR(live().size, 20.0f * noto, 1e-3f) << "sending back what is shown changes nothing";

  // A family or a style chosen alone keeps the size as typed, measured anew for the face.
  for (const TextObjectEdits& alone : {TextObjectEdits{text_edit::Family{"DejaVu Sans"}},
                                       TextObjectEdits{text_edit::Family{"DejaVu Serif"}},
                                       TextObjectEdits{text_edit::Family{"Noto Sans"}},
                                       TextObjectEdits{text_edit::Bold{true}}}) {
    edit(alone);
    end_text_panel_run(app);
    const auto summary = typography_summary(build_vector_panel_state(app));
    ASSERT_TRUE(summary);
    EXPECT_NEAR(summary->size, 20.0f, 1e-3f) << "the typed size changed with the face, now " << live().family;
  }
  EXPECT_NEAR(live().size, 20.0f * text_size_ratio(registry, live()).value_or(0), 1e-3f);
  edit({text_edit::Bold{false}});

  // A family that is not installed keeps the typed size, and its relayout refuses.
  edit({text_edit::Family{"Quoril Test Sans"}, text_edit::Size{20}});
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Cannot edit text");
  EXPECT_EQ(live().family, "Noto Sans") << "nothing changed";
  EXPECT_EQ(app.settings.vector_text_family, "Noto Sans") << "a refused family is not remembered";

  // Texts in faces of different proportions at one typed size show that size, not a mix.
  auto select = [&](std::vector<std::uint64_t> ids) {
    ObjectSelection s;
    s.ids = std::move(ids);
    set_object_selection(app, std::move(s));
  };
  select({1});
  edit({text_edit::Family{"DejaVu Sans"}});
  select({2});
  edit({text_edit::Family{"Noto Sans"}});
  select({1, 2});
  edit({text_edit::Size{20}});
  const auto both = typography_summary(build_vector_panel_state(app));
  ASSERT_TRUE(both);
  EXPECT_EQ(std::ranges::find(both->mixed, std::string("Size")), both->mixed.end());
  EXPECT_NEAR(both->size, 20.0f, 1e-3f);
  EXPECT_NE(live().size, std::get<LiveText>(*object(1, 0).live).size) << "stored for each face";
}

// The face a size is measured with: the family's slot for the text's style, its regular face
// when that slot is empty, and none (the size passes as typed) when the face does not load.
TEST(VectorText, TheSizeRatioComesFromTheTextsFaceWithItsFallbacks) {
  const auto dejavu = test::installed_regular("DejaVu Sans");
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!dejavu || !face) GTEST_SKIP() << "DejaVu Sans is needed";
  FontFamilyEntry solo{"Solo", {}};
  solo.styles[0] = *dejavu;  // a regular face only
  FontFamilyEntry gone{"Gone", {}};
  gone.styles[0] = FontFile{"/nonexistent/quoril-missing.ttf", 0};
  FontRegistry registry({gone, solo});
  const float want = float(int(face->ascender) - int(face->descender)) / float(face->units_per_em);
  const struct {
    const char* family;
    bool bold, italic;
    std::optional<float> ratio;
  } cases[] = {
      {"Solo", false, false, want},
      {"solo", true, true, want},  // bold italic falls back to the regular face
      {"Gone", false, false, std::nullopt},
      {"Missing", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    LiveText t;
    t.family = c.family;
    t.bold = c.bold;
    t.italic = c.italic;
    const auto ratio = text_size_ratio(registry, t);
    EXPECT_EQ(ratio.has_value(), c.ratio.has_value()) << c.family;
    if (ratio && c.ratio) EXPECT_FLOAT_EQ(*ratio, *c.ratio) << c.family;
    const TextObjectEdit edited = text_edit_for(registry, t, text_edit::Size{12});
    EXPECT_FLOAT_EQ(std::get<text_edit::Size>(edited).value, 12.0f * c.ratio.value_or(1.0f)) << c.family;
  }
  LiveText any;
  EXPECT_TRUE(std::holds_alternative<text_edit::Bold>(text_edit_for(registry, any, text_edit::Bold{true})))
      << "only a size is measured";
}

// A new text's family and look: the Type tool's family when installed (kept as spelt), else
// the default; filled in the fill colour unless that would not show, over a hidden stroke.
TEST(VectorText, ANewTextTakesTheTypeToolsFamilyAndAVisibleFill) {
  FontFamilyEntry alpha{"Alpha", {}}, beta{"Beta", {}};
  const FontRegistry registry({alpha, beta});
  const std::string fallback = registry.families().at(registry.default_family().value()).name;
  EXPECT_EQ(new_text_family(registry, "BETA"), "BETA");
  EXPECT_EQ(new_text_family(registry, "Bet"), fallback) << "names of equal length only";
  EXPECT_EQ(new_text_family(registry, ""), fallback);
  EXPECT_EQ(new_text_family(FontRegistry(std::vector<FontFamilyEntry>{}), "Beta"), "") << "no fonts installed";

  using Rgba = std::array<std::uint8_t, 4>;
  const struct {
    VectorPaint fill;
    Rgba want;
  } fills[] = {
      {SolidPaint{{200, 30, 40, 255}, std::nullopt, 1.0f}, {200, 30, 40, 255}},
      {SolidPaint{{200, 30, 40, 128}, std::nullopt, 1.0f}, {200, 30, 40, 128}},
      {SolidPaint{{255, 255, 255, 255}, std::nullopt, 1.0f}, {0, 0, 0, 255}},
      {SolidPaint{{10, 10, 10, 0}, std::nullopt, 1.0f}, {0, 0, 0, 255}},
      {NoPaint{}, {0, 0, 0, 255}},
  };
  for (const auto& f : fills) {
    VectorPaintDefaults defaults;
    defaults.fill = f.fill;
    defaults.stroke = SolidPaint{{1, 2, 3, 255}, std::nullopt, 1.0f};
    defaults.stroke_width = 7.0f;
    const Appearance a = new_text_appearance(defaults);
    ASSERT_EQ(a.rows.size(), 2u);
    EXPECT_EQ(a.rows[0].kind, AppearanceRowKind::Fill);
    EXPECT_EQ(std::get<SolidPaint>(a.rows[0].paint).rgba, f.want);
    EXPECT_EQ(a.rows[1].kind, AppearanceRowKind::Stroke);
    EXPECT_FALSE(a.rows[1].visible);
    EXPECT_EQ(a.rows[1].width, 7.0f);
    EXPECT_EQ(std::get<SolidPaint>(a.rows[1].paint).rgba, (Rgba{1, 2, 3, 255}));
  }
}

// Inside group isolation a new text joins the isolated group; with a layer of another kind
// active the click is refused, as the text could not land in the group.
TEST_F(ConvertTextToPaths, ANewTextInIsolationJoinsTheIsolatedGroup) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  app.settings.vector_text_family = "dejavu sans";
  ObjectSelection s;
  s.ids = {10};
  set_object_selection(app, s);
  enter_isolation(app);
  ASSERT_EQ(isolation_path(app), (std::vector<std::uint64_t>{10}));
  app.live->content.next_object_id = 100;
  place_new_text(app, {20, 30});
  ASSERT_TRUE(text_edit_session_open(app));
  const VectorGroup* group = nodes()[1]->group();
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->children.size(), 3u);
  EXPECT_EQ(group->children.back()->id(), 100u);
  const bool dejavu = std::ranges::any_of(text_font_registry(app).families(),
                                          [](const FontFamilyEntry& f) { return f.name == "DejaVu Sans"; });
  if (dejavu) EXPECT_EQ(std::get<LiveText>(*group->children.back()->object()->live).family, "dejavu sans");
  ASSERT_TRUE(commit_text_edit(app));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(nodes()[1]->group()->children.size(), 2u) << "one step takes it back";

  select_single_layer(app.live->content.layers_state, 0);  // the raster layer
  app.live->content.undo_history->isolation_path = {10};
  const std::size_t layers = app.live->content.layers_state.layers.size();
  place_new_text(app, {20, 30});
  EXPECT_FALSE(text_edit_session_open(app));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Cannot create text");
  EXPECT_EQ(app.notice->body, "Exit group isolation before creating text on another layer.");
  EXPECT_EQ(app.live->content.layers_state.layers.size(), layers) << "no layer was added";
}

// The Type tool's Commit and Cancel buttons, as actions: Commit keeps the typing as one step,
// Cancel puts the text back as it was; with no edit open neither does anything.
TEST_F(ConvertTextToPaths, CommitAndCancelActionsEndTheTextEdit) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  const std::size_t steps = history().undo.size();
  begin_text_edit(app, 1);
  replace_session_text(app, "AB");
  run_app_action(app, make_action<ActionTag::CommitTextEdit>());
  EXPECT_FALSE(text_edit_session_open(app));
  EXPECT_EQ(history().undo.size(), steps + 1);
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "AB");

  begin_text_edit(app, 1);
  replace_session_text(app, "XYZ");
  run_app_action(app, make_action<ActionTag::CancelTextEdit>());
  EXPECT_FALSE(text_edit_session_open(app));
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "AB");
  EXPECT_EQ(history().undo.size(), steps + 1);

  run_app_action(app, make_action<ActionTag::CommitTextEdit>());
  run_app_action(app, make_action<ActionTag::CancelTextEdit>());
  EXPECT_EQ(history().undo.size(), steps + 1);
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "AB");
}

// Begin Text Edit opens the named text with the caret where it asks (kept within the text);
// while an edit is open, for an object that is no text and on a locked layer it opens
// nothing. Set Text Content types into the open edit, which the commit keeps as one step.
TEST_F(ConvertTextToPaths, BeginTextEditAndSetTextContentGoThroughTheSession) {
  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::BeginTextEdit>(payload::U64x2{4, 0}));
  EXPECT_FALSE(text_edit_session_open(app)) << "a clone is no text";
  app.live->content.layers_state.layers[1].locked = true;
  run_app_action(app, make_action<ActionTag::BeginTextEdit>(payload::U64x2{1, 0}));
  EXPECT_FALSE(text_edit_session_open(app)) << "a locked layer keeps its text";
  app.live->content.layers_state.layers[1].locked = false;

  run_app_action(app, make_action<ActionTag::BeginTextEdit>(payload::U64x2{1, 99}));
  ASSERT_TRUE(text_edit_session_open(app));
  ASSERT_TRUE(text_edit_range(app));
  EXPECT_EQ(text_edit_range(app)->object, 1u);
  EXPECT_EQ(text_edit_range(app)->start, 1u) << "the caret stays within the text";
  EXPECT_EQ(text_edit_range(app)->end, 1u);
  run_app_action(app, make_action<ActionTag::BeginTextEdit>(payload::U64x2{2, 0}));
  EXPECT_EQ(text_edit_range(app)->object, 1u) << "the open edit keeps the keyboard";

  run_app_action(app, make_action<ActionTag::SetTextContent>(std::string("Hello")));
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "Hello");
  EXPECT_EQ(history().undo.size(), steps) << "typing makes no step of its own";
  run_app_action(app, make_action<ActionTag::CommitTextEdit>());
  EXPECT_EQ(history().undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::SetTextContent>(std::string("lost")));
  EXPECT_EQ(std::get<LiveText>(*object(0).live).text, "Hello") << "no edit open, nothing typed";
}

}  // namespace

// What the Type tool shows over the canvas (window points, here the canvas itself): the
// selection's box alone when the font is missing,
// the caret without a band when nothing is selected, and one band whichever end the caret is.
TEST_F(ConvertTextToPaths, TheTypeToolShowsTheBoxSizeTheCaretAndTheSelectedSpan) {
  const VectorTransform to_window = kIdentityTransform;
  EXPECT_FALSE(build_text_tool_hud(app, to_window)) << "nothing without an edit";
  ObjectSelection one;
  one.ids = {1};
  set_object_selection(app, one);
  begin_text_edit(app, 1);
  ASSERT_TRUE(text_edit_session_open(app));
  const HudPolyline box{{{10, 10}, {30, 10}, {30, 40}, {10, 40}, {10, 10}}, 1};
  auto hud = build_text_tool_hud(app, to_window);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->polylines, std::vector<HudPolyline>{box}) << "a text whose font is missing shows its box alone";
  EXPECT_FALSE(hud->has_rect);
  cancel_text_edit(app);

  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  begin_text_edit(app, 1);
  replace_session_text(app, "ABCD");
  const auto map = text_caret_map(text_font_registry(app), std::get<LiveText>(*object(0).live));
  ASSERT_TRUE(map);
  const VectorTransform world = object(0).transform;
  const auto at = [&](std::size_t byte, bool bottom) {
    const TextCaret c = caret_in_map(*map, byte);
    return apply_transform(world, {c.x, c.y + (bottom ? c.height : 0.0f)});
  };
  set_text_selection(app, 2, 2);
  hud = build_text_tool_hud(app, to_window);
  ASSERT_TRUE(hud);
  ASSERT_EQ(hud->polylines.size(), 2u);
  EXPECT_EQ(hud->polylines[0].primary, 1);
  EXPECT_EQ(hud->polylines[1], (HudPolyline{{at(2, false), at(2, true)}, 0, HudLook::Caret}));
  EXPECT_FALSE(hud->has_rect) << "a caret without a selection has no band";
  for (const auto [anchor, caret] : {std::pair<std::size_t, std::size_t>{1, 3}, {3, 1}}) {
    set_text_selection(app, anchor, caret);
    hud = build_text_tool_hud(app, to_window);
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hud->has_rect);
    EXPECT_EQ(hud->rect_start, at(1, false));
    EXPECT_EQ(hud->rect_end, at(3, true));
    EXPECT_EQ(hud->polylines.back().points.front(), at(caret, false)) << "the caret stays where it is";
  }
  commit_text_edit(app);
}

TEST_F(ConvertTextToPaths, TheEditKeepsTheCaretsPlaceOnTheCanvas) {
  EXPECT_FALSE(text_edit_point(app)) << "nothing without an edit";
  begin_text_edit(app, 1);
  ASSERT_TRUE(text_edit_point(app));
  EXPECT_EQ(text_edit_point(app)->canvas, apply_transform(object(0).transform, {0, 0}))
      << "a text whose font is missing has no caret places: its origin stands in";
  cancel_text_edit(app);
  EXPECT_FALSE(text_edit_point(app));

  if (!give_text_an_installed_font()) GTEST_SKIP() << "no fonts installed";
  begin_text_edit(app, 1);
  replace_session_text(app, "ABCD");
  const auto at = [&](std::size_t byte) {
    const auto map = text_caret_map(text_font_registry(app), std::get<LiveText>(*object(0).live));
    EXPECT_TRUE(map);
    const TextCaret c = map ? caret_in_map(*map, byte) : TextCaret{};
    return apply_transform(object(0).transform, {c.x, c.y});
  };
  for (const auto [anchor, caret] : {std::pair<std::size_t, std::size_t>{2, 2}, {1, 3}, {3, 1}, {4, 4}}) {
    set_text_selection(app, anchor, caret);
    const auto point = text_edit_point(app);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->text, "ABCD");
    EXPECT_EQ(point->canvas, at(caret)) << "the caret's end of the selection, " << anchor << " to " << caret;
    EXPECT_EQ(point->range_selected, anchor != caret);
  }
  // Typing wider letters before the caret carries it along though its byte stays.
  const VectorPoint before = text_edit_point(app)->canvas;
  replace_session_text(app, "WWWW");
  EXPECT_EQ(text_edit_point(app)->canvas, at(4));
  EXPECT_NE(text_edit_point(app)->canvas, before);
  commit_text_edit(app);
  EXPECT_FALSE(text_edit_point(app)) << "the edit is over";
}

}  // namespace quoril
