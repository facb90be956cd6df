/*
 * Checks the brush library's text search, the grouping of brushes into folders, the editor's
 * parameter actions and the translated names of built-in brushes, using plain data and no window.
 * A query goes through parse_brush_search_query into terms; brush_matches_query tests them against
 * one brush, and brush_search_results runs them over a library and gives back preset indices. The
 * interface language is state shared by the whole process, so the test that switches it sets
 * "en-US" again before it ends.
 */
#include "brush/builtin_brushes.h"
#include "brush/library/brush_library_state.h"
#include "ui/brushes/brush_editor_view.h"
#include "ui/brushes/brush_param_actions.h"
#include "ui/brushes/brush_library_view.h"
#include "ui/brushes/brush_names.h"
#include "ui/brushes/brush_search.h"
#include "ui/commands/localisation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoril;
using K = SearchTerm::Kind;

TEST(BrushSearch, ParsesTermsSignsAndPhrases) {
  struct Case {
    std::string text;
    std::vector<SearchTerm> terms;
  };
  // Blank text and a bare sign give no term at all. A sign is read before a quote, so in !"a the
  // quote stays part of the excluded word. A quote that isn't closed turns the rest of the text,
  // space included, into a Word and not a Phrase. Lowercasing has to cover accented Latin and
  // Greek letters, not just ASCII.
  const std::vector<Case> cases = {
      {"", {}},
      {"   \t ", {}},
      {"Ink  pen", {{K::Word, "ink"}, {K::Word, "pen"}}},
      {"!dry #Ink @Kyle", {{K::Exclude, "dry"}, {K::Folder, "ink"}, {K::Pack, "kyle"}}},
      {"\"Soft Round\" x", {{K::Phrase, "soft round"}, {K::Word, "x"}}},
      {"\"open phrase", {{K::Word, "open phrase"}}},
      {"!\"a", {{K::Exclude, "\"a"}}},
      {"! # @", {}},
      {"ÉCLAT ΟΔΟΣ", {{K::Word, "éclat"}, {K::Word, "οδος"}}},
      {"a\xE2\x80\x83" "b", {{K::Word, "a"}, {K::Word, "b"}}},  // an em space separates
  };
  for (const Case& c : cases) EXPECT_EQ(parse_brush_search_query(c.text), c.terms) << c.text;
}

// A term must be found for each word typed, so "soft dry" fails on "dry" alone. A plain word
// matches inside a longer one and in the folder too ("ink" in "Inking"), while the quoted "ink"
// does not. A sign limits the place searched: "@inking" fails because the pack is "Studio".
TEST(BrushSearch, MatchesNameFolderAndPack) {
  struct Case {
    std::string query;
    bool match;
  };
  // Brush "Soft Round" in folder "Inking" from pack "Studio".
  const Case cases[] = {
      {"soft", true},         {"ink", true},          {"\"ink\"", false}, {"!round", false},
      {"!dry", true},         {"#ink", true},         {"#soft", false},   {"@stud", true},
      {"@inking", false},     {"soft round", true},   {"soft dry", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(brush_matches_query(parse_brush_search_query(c.query), "Soft Round", "Inking", "Studio"), c.match) << c.query;
}

TEST(BrushSearch, GroupsAndResultsFollowTheTool) {
  BrushLibraryState state;
  // The four brushes land at indices 0 to 3 in this order; the expected lists below are those
  // indices.
  for (const auto& [name, folder] : std::vector<std::pair<std::string, std::string>>{
           {"A", "Inking"}, {"B", "Blend"}, {"C", "Inking"}, {"D", "Painting"}}) {
    BrushPreset p = default_brush_preset();
    p.name = name;
    p.category = folder;
    state.library.presets.push_back(p);
  }
  // "Inking" is also a folder of brushes and must not appear twice; "Mine" holds no brush and must
  // still appear, after the folders that have some.
  const std::vector<std::string> user = {"Mine", "Inking"};
  const auto groups = brush_groups(state, user, 0);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "Inking");
  EXPECT_EQ(groups[0].indices, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(groups[2].name, "Mine");
  EXPECT_TRUE(groups[2].indices.empty());
  // For the smudge tool just the "Blend" folder is left, and the user's empty folder is not
  // listed.
  const auto blend = brush_groups(state, user, kBrushToolSmudge);
  ASSERT_EQ(blend.size(), 1u);
  EXPECT_EQ(blend[0].indices, (std::vector<std::size_t>{1}));
  // A drops out by its name and B because "Blend" belongs to the smudge tool, which leaves C at
  // index 2.
  EXPECT_EQ(brush_search_results(state, parse_brush_search_query("!a"), 0), (std::vector<std::size_t>{2}));  // "Painting" holds an a
  // The folder shown: the one chosen for this tool while visible, else the current brush's.
  EXPECT_EQ(brush_rail_folder(groups, "Gone", 0, 0, 3), "Painting");
  EXPECT_EQ(brush_rail_folder(groups, "Mine", 0, 0, 3), "Mine");
  EXPECT_EQ(brush_rail_folder(groups, "Mine", kBrushToolSmudge, 0, 3), "Painting") << "chosen for another tool";
  // Brush 1 is B, whose folder is not among these groups, so the first group is taken. The next
  // line ends the same way: the choice was made for tool 0, and brush 0 is not in the smudge
  // groups.
  EXPECT_EQ(brush_rail_folder(groups, "Mine", std::nullopt, 0, 1), "Inking") << "the current brush is hidden";
  EXPECT_EQ(brush_rail_folder(blend, "Inking", 0, kBrushToolSmudge, 0), "Blend");
}

TEST(BrushEditor, EveryRowIsAParameterOfItsRange) {
  BrushPreset p = default_brush_preset();
  for (std::uint8_t i = 0; i < kBrushParamCount; ++i) {
    const auto param = static_cast<BrushParam>(i);
    const auto range = brush_param_range(param);
    EXPECT_LT(range.min, range.max);
    // Angles wrap instead of clamping.
    if (param == BrushParam::Angle || param == BrushParam::TextureRotation) continue;
    // A parameter the default brush doesn't have reads as empty and is skipped.
    if (const auto v = brush_param(p, param)) {
      // The action a row raises sets exactly the clamped value.
      // (its own action where the setting has one, else SetBrushOption with its number).
      const AppAction a = brush_param_action(param, range.max * 2);
      // Both stay empty until one of the two decodings below succeeds, so a parameter whose action
      // can't be read back fails the assertion.
      std::optional<BrushParam> sets;
      std::optional<float> value;
      if (const auto* option = a.get<payload::U8F32>()) {
        sets = static_cast<BrushParam>(option->a);
        value = option->b;
      }
      for (const BrushParamActionEntry& e : kBrushParamActions)
        if (e.tag == a.tag) sets = e.param, value = brush_param_action_value(a);
      ASSERT_TRUE(sets && value) << static_cast<int>(i);
      EXPECT_EQ(*sets, param);
      // The copy takes the change, so p keeps its defaults for the following rows.
      BrushPreset q = p;
      set_brush_param(q, *sets, *value);
      // Twice the maximum was asked for: with a range ending at 1, 2 goes in and exactly 1 must
      // come out.
      EXPECT_EQ(*brush_param(q, param), range.max) << static_cast<int>(i);
    }
  }
  // NaN has no nearest value in a range, so it is refused instead of clamped.
  EXPECT_FALSE(set_brush_param(p, BrushParam::Size, NAN));
  EXPECT_TRUE(set_brush_param(p, BrushParam::SizePressureGamma, 2.0f));
  EXPECT_EQ(*brush_param(p, BrushParam::SizePressureGamma), 2.0f);
  // The default brush has no grain scale: reading gives nothing, and writing is refused rather
  // than creating the setting.
  EXPECT_FALSE(brush_param(p, BrushParam::GrainScale));
  EXPECT_FALSE(set_brush_param(p, BrushParam::GrainScale, 2.0f));
}

// The built-in brushes and folders show in the interface language and are found by what they
// show as well as by their stored English names; the user's own brushes keep their names.
TEST(BrushNames, BuiltInsShowAndAreFoundInTheInterfaceLanguage) {
  BrushLibraryState state;
  state.library.presets = build_builtin_brushes();
  // Taken before the user's brush is added. Indices below this count are built-in, so the brush
  // pushed next sits just past the boundary.
  state.library.builtin_count = state.library.presets.size();
  BrushPreset mine = state.library.presets.front();
  mine.name = "Round (soft)";  // a user brush named like a built-in
  mine.category = "Painting";
  state.library.presets.push_back(mine);
  set_ui_language("de");
  EXPECT_EQ(shown_brush_name("Round (soft)", true), "Rund (weich)");
  EXPECT_EQ(shown_brush_name("Round (soft)", false), "Round (soft)") << "a user brush keeps its name";
  // A built-in name without a translation falls back to the stored text.
  EXPECT_EQ(shown_brush_name("From a newer file", true), "From a newer file");
  EXPECT_EQ(shown_brush_folder("Painting"), "Malen");
  EXPECT_EQ(shown_brush_folder("My sketches"), "My sketches");
  const auto found = [&](std::string_view query) {
    std::vector<std::string> names;
    for (const std::size_t i : brush_search_results(state, parse_brush_search_query(query), 0))
      names.push_back(state.library.presets[i].name + (i < state.library.builtin_count ? "" : " (mine)"));
    return names;
  };
  EXPECT_EQ(found("druckbleistift"), (std::vector<std::string>{"Mechanical Pencil"}));
  // The stored English name still finds the brush while the interface is German.
  EXPECT_EQ(found("mechanical"), (std::vector<std::string>{"Mechanical Pencil"}));
  EXPECT_EQ(found("#malen rund"), (std::vector<std::string>{"Round (soft)", "Round (hard)"}))
      << "the user's brush shows as stored and is not found by the German name";
  set_ui_language("ja");
  EXPECT_EQ(shown_brush_name("G-Pen", true), "Gペン");
  set_ui_language("en-US");
  EXPECT_EQ(shown_brush_name("Round (soft)", true), "Round (soft)");
  EXPECT_EQ(shown_brush_folder("Created Brushes"), "Created Brushes");
}

// Every built-in brush and folder has its name in each of the five languages.
TEST(BrushNames, EveryBuiltInHasANameInEveryLanguage) {
  std::vector<std::string> keys;
  for (const BrushPreset& p : build_builtin_brushes()) {
    keys.push_back(brush_text_key("brush.name.", p.name));
    keys.push_back(brush_text_key("brush.folder.", p.category));
  }
  // Added by hand, since the loop gathers just the folders that the built-in brushes are stored
  // in.
  keys.push_back(brush_text_key("brush.folder.", "Created Brushes"));
  // Keys are lower case, and the run " / " shrinks to a single underscore.
  EXPECT_EQ(brush_text_key("brush.name.", "Flat / Chisel"), "brush.name.flat_chisel");
  for (const UiLanguage& language : ui_languages()) {
    // Reads the language's own table and not the shown names, whose fallback to the stored text
    // would hide a missing entry.
    const ParsedBlock block = parse_translation_block(locale_block(language.code));
    for (const std::string& key : keys) EXPECT_TRUE(block.table.texts.contains(key)) << language.code << " " << key;
  }
}
