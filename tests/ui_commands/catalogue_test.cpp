/*
 * Checks the command catalogue and what is built on it: the reasons a command is unavailable, the
 * palette's rows, ranking and keys, the recent and favourite lists, the shortcut search, and
 * running a command by id. The catalogue is a list of specs per language, looked up by id, and a
 * CommandContext describes the state of the program. Palette rows are made from the specs, the
 * context and the shortcuts at one moment, so a test that changes any of these has to build the
 * rows again. Key handling then works on those rows and a PaletteState.
 */
#include "ui/commands/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "ui/commands/localisation.h"
#include "ui/commands/palette_model.h"

namespace quoril {
namespace {

// Holds the English catalogue and helpers to look things up in it. The specs member is filled when
// the fixture is constructed, before SetUp runs, so it takes the language set at that time;
// TearDown goes back to en-US so that the next fixture also starts from the English list.
struct CatalogueTest : ::testing::Test {
  void SetUp() override { set_ui_language("en-US"); }
  void TearDown() override { set_ui_language("en-US"); }
  std::span<const CommandSpec> specs = command_specs();
  const CommandSpec& row(std::string_view id) {
    const CommandSpec* s = find_command_spec(specs, id);
    EXPECT_NE(s, nullptr) << id;
    return *s;
  }
  // A document with two layers whose upper one, index 1, is active, so there is a layer below to
  // merge with. Tests change single fields from here to bring about one reason at a time.
  static CommandContext document() {
    CommandContext c;
    c.has_document = true;
    c.layer_count = 2;
    c.active_layer = 1;
    return c;
  }
  // Copies the reason into a string of its own, so a test can compare it with a literal or with
  // nullopt.
  std::optional<std::string> reason(std::string_view id, const CommandContext& c) {
    auto r = action_unavailable_reason(row(id), c);
    return r ? std::optional<std::string>(*r) : std::nullopt;
  }
};

TEST_F(CatalogueTest, RowsIdsAndRuns) {
  // The counts here and below are fixed, so adding or removing a command, a panel row or a vector
  // row means changing them too.
  ASSERT_EQ(specs.size(), 326u);
  std::set<std::string_view> ids;
  int panels = 0, vectors = 0;
  for (const CommandSpec& s : specs) {
    // An insert fails for an id already in the set, which shows that ids are unique.
    EXPECT_TRUE(ids.insert(s.id).second) << s.id;
    panels += s.category == CommandCategory::Panels;
    vectors += s.id.starts_with("vector.");
  }
  EXPECT_EQ(panels, 22);
  EXPECT_EQ(vectors, 123);
  // There is no cut command just for vectors; the plain cut row is the one in the list.
  EXPECT_EQ(find_command_spec(specs, "vector.cut"), nullptr);
  EXPECT_EQ(row("cut").title, "Cut to Clipboard");
  EXPECT_EQ(std::get<AppAction>(row("check_for_updates").action).tag, ActionTag::CheckForUpdates)
      << "the palette reaches the updater as the Help menu does";
  // A row's action is either an AppAction, as for the update check above, or a CommandId, as here,
  // and std::get throws if the row holds the other kind.
  EXPECT_EQ(std::get<CommandId>(row("vector.new_document").action),
            CommandId::named(CommandTag::new_vector_document));
  EXPECT_EQ(row("vector.new_document").category, CommandCategory::File);
  EXPECT_EQ(row("filter_median").category, CommandCategory::Layer);
  EXPECT_EQ(row("repeat_last_filter").category, CommandCategory::Filter);
  EXPECT_EQ(row("reset_layout").title, "Reset Workspace Layout");
  EXPECT_EQ(row("Colorize").title, "Colorize");
  EXPECT_EQ(specs[0].id, "new_document");
  EXPECT_EQ(specs.back().id, "mode_animation");
  EXPECT_EQ(command_specs().data(), specs.data());  // built once, same storage
}

TEST_F(CatalogueTest, VectorCategoryMapping) {
  EXPECT_EQ(row("vector.advanced_panel").category, CommandCategory::Object);  // "Object Advanced"
  for (const VectorCommandRow& v : vector_command_rows()) {
    const CommandSpec* s = find_command_spec(specs, v.id);
    // Vector rows without an entry in the catalogue have no category to compare and are passed
    // over.
    if (s == nullptr) continue;
    // Type and all categories starting with Path end up in the single Path category, and Guides go
    // to Edit.
    if (v.category == "Type" || v.category.starts_with("Path")) {
      EXPECT_EQ(s->category, CommandCategory::Path) << v.id;
    }
    if (v.category == "Guides") {
      EXPECT_EQ(s->category, CommandCategory::Edit) << v.id;
    }
  }
}

TEST_F(CatalogueTest, GermanLocalisesOnlyLocalisedRows) {
  set_ui_language("de");
  const auto de = command_specs();
  // German has a list of its own beside the English one, so the fixture's specs keep their English
  // titles.
  EXPECT_NE(de.data(), specs.data());
  EXPECT_EQ(find_command_spec(de, "undo")->title, "Rückgängig");
  // A row without a translation keeps its English title.
  EXPECT_EQ(find_command_spec(de, "selection_expand")->title, "Expand Selection");
  EXPECT_EQ(find_command_spec(de, "vector.blend")->title, "Angleichung erstellen");
  EXPECT_EQ(find_command_spec(de, "panel_layers")->title, "Layers");
}

TEST_F(CatalogueTest, ScreenAndRowReasons) {
  // On the Home screen the screen itself rules undo out, whatever the document state, while
  // commands that open or create something, and panels, still work.
  CommandContext home;
  home.home_shown = true;
  EXPECT_EQ(reason("new_document", home), std::nullopt);
  EXPECT_EQ(reason("open", home), std::nullopt);
  EXPECT_EQ(reason("undo", home), "Not available on the Home screen");
  EXPECT_EQ(reason("panel_layers", home), std::nullopt);

  CommandContext pm = document();
  pm.page_manager_shown = true;
  EXPECT_EQ(reason("save", pm), "Not available in the Page Manager");
  // Saving from the Page Manager needs an open Book.
  pm.book_open = true;
  EXPECT_EQ(reason("save", pm), std::nullopt);
  EXPECT_EQ(reason("mode_vector", pm), std::nullopt);

  CommandContext d = document();
  EXPECT_EQ(reason("undo", d), "Nothing to undo");
  // A running interaction counts as something to undo even though the undo history is empty.
  d.interaction_in_progress = true;
  EXPECT_EQ(reason("undo", d), std::nullopt);
  d.mode = DocumentMode::Vector;
  EXPECT_EQ(reason("paste", d), std::nullopt);
  d.vector.clipboard_ready = false;  // neither an object copy nor an image on the clipboard
  EXPECT_EQ(reason("paste", d), "Copy graphic objects or an image first");
  // Paste looks at different facts in different modes: this flag settles it in Vector mode, but
  // Illustration mode still reports an empty clipboard with the flag set.
  d.vector.clipboard_ready = true;
  d.mode = DocumentMode::Illustration;
  EXPECT_EQ(reason("paste", d), "The clipboard is empty");

  // Layer 0 is the bottom one, so there is nothing to merge it into.
  d.active_layer = 0;
  EXPECT_EQ(reason("merge_down", d), "The bottom layer has nothing below it");
  d.active_layer = 1;
  d.below_locked = true;
  EXPECT_EQ(reason("merge_down", d), "Unlock this layer and the one below it to merge them");

  d.active_kind = CommandContext::LayerKind::Clone;
  d.active_locked = true;
  EXPECT_EQ(reason("break_clone_link", d), "The layer is locked");
  // The layer is still locked here, yet the reason names its kind: being a clone layer is checked
  // before the lock. Swapping the two checks would change this text.
  d.active_kind = CommandContext::LayerKind::Raster;
  EXPECT_EQ(reason("break_clone_link", d), "The active layer is not a clone layer");

  d.mode = DocumentMode::Animation;
  d.frame_count = 1;
  EXPECT_EQ(reason("export_anim_gif", d), "Needs more than one frame");
  // The open Book is reported ahead of the single frame, which on its own gave the reason above.
  d.book_open = true;
  EXPECT_EQ(reason("export_anim_gif", d), "Animation is not available in a Book");
  EXPECT_EQ(reason("vector.new_document", d), "Not available while a Book is open");

  CommandContext v = document();
  v.mode = DocumentMode::Vector;
  v.vector.selected_objects = 1;
  EXPECT_EQ(reason("vector.blend", v), "Select exactly two graphic objects");
  v.vector.selected_objects = 2;
  EXPECT_EQ(reason("vector.blend", v), std::nullopt);

  CommandContext t = document();
  t.active_plain_raster = false;
  EXPECT_EQ(reason("vectorize_layer", t), "The active layer is not a plain raster layer");
  t.mode = DocumentMode::Animation;
  // The layer is suitable again, so what remains is the mode.
  t.active_plain_raster = true;
  EXPECT_EQ(reason("vectorize_layer", t), "Not available in Animation mode");
}

TEST(PaperBase, OpacityAndTiles) {
  // An opacity of 0.999 still counts as full, 0.99 does not. The last two numbers are tile counts,
  // and 15 against 16 is not enough.
  BottomLayerFacts b{1.0f, false, false, false, 16, 16};
  EXPECT_TRUE(is_paper_base(b));
  b.opacity = 0.999f;
  EXPECT_TRUE(is_paper_base(b));
  b.opacity = 0.99f;
  EXPECT_FALSE(is_paper_base(b));
  b = BottomLayerFacts{1.0f, false, false, false, 15, 16};
  EXPECT_FALSE(is_paper_base(b));
}

// Adds the palette's inputs to the catalogue fixture. The rows are built from these members at the
// time of the call, so a test sets ctx, bindings, favorites or recents first and calls rows_for
// afterwards.
struct PaletteTest : CatalogueTest {
  std::vector<std::string> favorites, recents;
  CommandContext ctx = document();
  BindingList bindings = default_shortcuts();
  std::vector<PaletteRow> rows_for(std::string_view query) {
    return build_palette_rows({query, favorites, recents, specs, &ctx, &bindings});
  }
  // Scores one word against one command. The title and keywords are lowered first, so the query
  // has to be given in lower case. The words are views into q, which therefore has to live until
  // the call returns, and the result is dereferenced, so the query must match.
  std::int32_t score_of(std::string_view query, std::string_view id) {
    const CommandSpec& s = row(id);
    const std::string q(query);
    std::vector<std::string_view> words = {q};
    return *palette_score(to_lower(s.title), to_lower(s.keywords), words);
  }
  static std::string to_lower(std::string_view s) {
    std::string o(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold for bytes outside ASCII.
    for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
  }
};

TEST_F(PaletteTest, RankingExamples) {
  // Spaces around the query and its upper case letter make no difference to the match.
  auto undo = rows_for("  Undo ");
  ASSERT_FALSE(undo.empty());
  EXPECT_EQ(undo[0].id, "undo");
  EXPECT_EQ(undo[0].shortcut, "Ctrl+Z");
  EXPECT_EQ(score_of("undo", "undo"), 996);
  // A match at the start of the title beats one further in, 986 against 976. Letters that merely
  // occur in order, like z, m, i in zoom in, score far lower.
  EXPECT_EQ(score_of("mask", "mask_selection"), 986);
  EXPECT_EQ(score_of("mask", "add_layer_mask"), 976);
  EXPECT_EQ(score_of("fx", "layer_effects"), 287);
  EXPECT_EQ(score_of("zmi", "zoom_in"), 113);
  auto mask = rows_for("mask");
  auto pos = [](const std::vector<PaletteRow>& rows, std::string_view id) {
    return std::find_if(rows.begin(), rows.end(), [&](const PaletteRow& r) { return r.id == id; }) -
           rows.begin();
  };
  EXPECT_LT(pos(mask, "mask_selection"), pos(mask, "add_layer_mask"));
  auto zoom = rows_for("zoom");
  ASSERT_GE(zoom.size(), 3u);
  // The title that is the query itself comes before the longer ones that begin with it.
  EXPECT_EQ(zoom[0].title, "Zoom");
  EXPECT_EQ(zoom[1].id, "zoom_in");
  EXPECT_EQ(zoom[2].id, "zoom_out");
  // Each word of the query has to match: undo alone finds rows, but the second word finds none and
  // empties the list.
  EXPECT_TRUE(rows_for("undo qqqqzzzz").empty());
}

// Every filter and adjustment the menus open is found by the words of its menu name, at the
// top, opening its dialog with the values the menu gives it.
TEST_F(PaletteTest, FiltersAndAdjustmentsAreFoundByTheirMenuNames) {
  struct Case {
    std::string_view query, id;
    std::uint8_t kind;
  };
  // The kinds are the numbers the filter dialog is opened with. Part of a menu name is enough, and
  // a name with a slash in it works as well.
  for (const Case& c : {Case{"gaussian", "filter_gaussian_blur", 9}, Case{"levels", "adjust_levels", 5},
                        Case{"hue", "adjust_hue_saturation", 4}, Case{"Hue/Saturation", "adjust_hue_saturation", 4},
                        Case{"curves", "adjust_curves", 6}, Case{"sharpen", "filter_sharpen", 10},
                        Case{"posterize", "adjust_posterize", 12}}) {
    const auto rows = rows_for(c.query);
    ASSERT_FALSE(rows.empty()) << c.query;
    EXPECT_EQ(rows[0].id, c.id) << c.query;
    // The fixture's document has an active layer, so these rows can run and are not greyed.
    EXPECT_FALSE(rows[0].reason) << c.query;
    const auto& action = std::get<AppAction>(row(c.id).action);
    EXPECT_EQ(action.tag, ActionTag::OpenFilterDialog);
    EXPECT_EQ(filter_start_values(c.kind).kind, c.kind);
  }
  // Kind 5 is the levels adjustment and kind 9 the Gaussian blur in the table above; the dialog
  // starts them from these values.
  EXPECT_EQ(filter_start_values(5).values, (std::array<float, 3>{0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(filter_start_values(9).values[0], 4.0f);
}

// The highlight never rests on a greyed row by default: after the query changes, the first
// row that can run is the one Enter runs.
TEST_F(PaletteTest, TheDefaultRowIsTheFirstThatCanRun) {
  // Without a pixel selection the best match for mask cannot run, which gives the greyed first row
  // this test needs.
  ctx.has_pixel_selection = false;
  PaletteState state;
  open_palette(state);
  state.query = "mask";
  PaletteKeys typed;
  typed.query_changed = true;
  auto rows = rows_for(state.query);
  // The keys are applied first and note that the query changed. The highlight can be settled only
  // afterwards, on rows built for the new query, because the reasons that decide it are stored in
  // those rows.
  apply_palette_keys(state, rows, typed);
  rows = rows_for(state.query);
  ASSERT_GE(rows.size(), 2u);
  ASSERT_TRUE(rows[0].reason.has_value()) << rows[0].id;  // no selection: greyed
  settle_palette_selection(state, rows);
  EXPECT_FALSE(rows[state.selected].reason) << rows[state.selected].id;
  EXPECT_EQ(state.selected, default_palette_selection(rows));
  // Moving the highlight by hand is kept until the query changes again.
  state.selected = 0;
  settle_palette_selection(state, rows);
  EXPECT_EQ(state.selected, 0u);
  // With only greyed rows the first one stays highlighted (and Enter does nothing).
  std::vector<PaletteRow> greyed(2);
  greyed[0].reason = "no";
  greyed[1].reason = "no";
  EXPECT_EQ(default_palette_selection(greyed), 0u);
}

TEST_F(PaletteTest, BrowseListStarsRecentsAndCategories) {
  // The id nope belongs to no command and is dropped, so undo moves up to the second row. As undo
  // is also a recent command, it is listed once, under Favorites, and merge_down opens the Recent
  // section.
  favorites = {"save", "nope", "undo"};
  recents = {"undo", "merge_down"};
  const auto rows = rows_for("   ");
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].id, "save");
  EXPECT_EQ(rows[0].group, "Favorites");
  EXPECT_TRUE(rows[0].starred);
  EXPECT_EQ(rows[1].id, "undo");
  EXPECT_EQ(rows[2].id, "merge_down");
  EXPECT_EQ(rows[2].group, "Recent");
  // With an empty query the sections together hold each command exactly once, so starring or
  // running a command moves its row and does not add one.
  EXPECT_EQ(rows.size(), specs.size());
  EXPECT_EQ(rows[3].group, "File");
  std::set<std::string> seen;
  for (const PaletteRow& r : rows) EXPECT_TRUE(seen.insert(r.id).second) << r.id;
  // The section names are the interface's language too.
  set_ui_language("de");
  // The rows still come from the English specs held by the fixture; just the section names follow
  // the language set now.
  const auto german = rows_for("");
  EXPECT_EQ(german[0].group, "Favoriten");
  EXPECT_EQ(german[2].group, "Zuletzt verwendet");
  EXPECT_EQ(german[3].group, "Datei");
}

// A row's chord is the one a press runs it by: where a vector command holds Save's chord,
// Save's row in Vector mode shows none; in every mode no row shows a chord that runs another.
TEST_F(PaletteTest, ARowShowsOnlyAChordThatRunsIt) {
  // The chord is copied out before the loop below writes to the bindings. Giving it to
  // vector.paste creates a chord that two commands share.
  const KeyChord save = find_binding(bindings, CommandId::named(CommandTag::save))->chord;
  for (Binding& b : bindings)
    if (b.command == command_for_vector_id("vector.paste")) b.chord = save;
  for (const DocumentMode mode : {DocumentMode::Illustration, DocumentMode::Vector}) {
    ctx.mode = mode;
    const bool vector_mode = mode == DocumentMode::Vector;
    std::size_t with_chord = 0;
    for (const PaletteRow& r : rows_for("")) {
      if (!r.shortcut) continue;
      ++with_chord;
      // A shortcut belongs to a CommandId, so a row that shows one must hold that kind of action
      // and not an AppAction.
      const auto* id = std::get_if<CommandId>(&row(r.id).action);
      ASSERT_NE(id, nullptr) << r.id;
      // Looks the shown chord up the way a key press would, for the current mode. A chord that
      // leads to no command is accepted; one that leads to a different command is not.
      const std::optional<CommandId> runs = find_chord_command(bindings, find_binding(bindings, *id)->chord, vector_mode);
      EXPECT_TRUE(!runs || *runs == *id) << r.id << " shows " << *r.shortcut << " in mode " << int(mode);
    }
    // Makes sure the loop really compared something, since rows without a chord are skipped.
    EXPECT_GT(with_chord, 10u);
    const auto save_rows = rows_for("save");
    const auto it = std::find_if(save_rows.begin(), save_rows.end(), [](const PaletteRow& r) { return r.id == "save"; });
    ASSERT_NE(it, save_rows.end());
    // Save keeps its chord in Illustration mode and loses it in Vector mode, where vector.paste
    // now takes it.
    EXPECT_EQ(it->shortcut.has_value(), !vector_mode);
  }
}

TEST_F(PaletteTest, KeysSelectionAndChoice) {
  PaletteState state;
  open_palette(state);
  auto rows = rows_for("undo");
  PaletteKeys down;
  down.down = true;
  // Far more presses than there are rows: the highlight stops at the last row and does not wrap
  // round to the first.
  for (int i = 0; i < 50; ++i) apply_palette_keys(state, rows, down);
  EXPECT_EQ(state.selected, rows.size() - 1);
  PaletteKeys typed;
  typed.query_changed = true;
  // A changed query puts the highlight back on the first row, and Up from there stays at 0.
  apply_palette_keys(state, rows, typed);
  EXPECT_EQ(state.selected, 0u);
  PaletteKeys up;
  up.up = true;
  apply_palette_keys(state, rows, up);
  EXPECT_EQ(state.selected, 0u);
  PaletteKeys enter;
  enter.enter = true;
  ASSERT_TRUE(rows[0].reason.has_value());  // nothing to undo: a disabled row is never chosen
  EXPECT_FALSE(apply_palette_keys(state, rows, enter).chosen);
  ctx.undo_len = 1;
  // The reason is stored in the row when it is built, so the new undo_len has no effect until the
  // rows are made again.
  rows = rows_for("undo");
  EXPECT_EQ(apply_palette_keys(state, rows, enter).chosen, "undo");
  // With no rows at all, Enter chooses nothing and the selected index is not used.
  EXPECT_FALSE(apply_palette_keys(state, {}, enter).chosen);
  EXPECT_EQ(palette_field_width(600), 520);
  // A width too small for the field gives 0, not a negative number.
  EXPECT_EQ(palette_field_width(10), 0);
  EXPECT_EQ(palette_list_height(100), 60);
  EXPECT_EQ(palette_list_height(1000), 360);
}

TEST(PaletteLists, RecentsAndFavorites) {
  std::vector<std::string> recents;
  // Nine commands go into a list that holds eight: the newest, c8, stands in front and the oldest,
  // c0, drops out.
  for (int i = 0; i < 9; ++i) record_recent_command(recents, "c" + std::to_string(i));
  EXPECT_EQ(recents.size(), 8u);
  EXPECT_EQ(recents.front(), "c8");
  // A command already in the list moves to the front and is not entered twice.
  record_recent_command(recents, "c3");
  EXPECT_EQ(recents.front(), "c3");
  EXPECT_EQ(std::count(recents.begin(), recents.end(), "c3"), 1);
  std::vector<std::string> favs = {"a", "b"};
  // A toggle adds a missing id at the end and removes one that is present, so a, b becomes b, c.
  toggle_favorite(favs, "c");
  toggle_favorite(favs, "a");
  EXPECT_EQ(favs, (std::vector<std::string>{"b", "c"}));
}

TEST(ShortcutSearch, TitleShortcutOrId) {
  // An empty search matches the row. Otherwise part of the title, shortcut or id is enough,
  // without regard to case.
  EXPECT_TRUE(shortcut_row_matches("Undo", "Ctrl+Z", "undo", ""));
  EXPECT_TRUE(shortcut_row_matches("Undo", "Ctrl+Z", "undo", "und"));
  EXPECT_TRUE(shortcut_row_matches("Undo", "Ctrl+Z", "undo", "ctrl+z"));
  EXPECT_TRUE(shortcut_row_matches("Tool: Brush", "B", "tool_brush", "tool_b"));
  EXPECT_FALSE(shortcut_row_matches("Tool: Brush", "B", "tool_brush", "zoom"));
}

// Stands in for the program when a command is run by id. Its calls are written to one log, so a
// test can check their order as well as whether they happened. The recents are handed out by
// reference, so the runner changes the list held here.
struct FakeRunner : CommandRunHost {
  bool modal = false;
  CommandContext ctx;
  std::vector<std::string> recents;
  std::vector<std::string> log;
  bool modal_state_active() const override { return modal; }
  const CommandContext& command_context() const override { return ctx; }
  std::vector<std::string>& command_recents() override { return recents; }
  void save_settings_or_notify() override { log.push_back("save"); }
  void flush_pending_layer_region() override { log.push_back("flush"); }
  void run_command(const CommandId& id) override { log.push_back("run:" + std::string(command_id_str(id))); }
  void execute_action(AppAction a) override { log.push_back("exec:" + std::string(action_name(a.tag))); }
};

TEST_F(CatalogueTest, RunById) {
  FakeRunner host;
  host.ctx = document();
  // With nothing to undo the command is turned down, and it does not enter the recent list either.
  EXPECT_EQ(run_command_by_id(host, specs, "undo"), RunByIdResult::Unavailable);
  EXPECT_TRUE(host.recents.empty());
  host.ctx.undo_len = 3;
  EXPECT_EQ(run_command_by_id(host, specs, "undo"), RunByIdResult::Ran);
  EXPECT_EQ(run_command_by_id(host, specs, "zoom_in"), RunByIdResult::Ran);
  // A CommandId command has the pending layer region flushed before it runs, while zoom_in, an
  // AppAction, is executed without a flush. Both save the settings first. The refused first
  // attempt left nothing in the log.
  EXPECT_EQ(host.log, (std::vector<std::string>{"save", "flush", "run:undo", "save", "exec:ZoomIn"}));
  EXPECT_EQ(host.recents, (std::vector<std::string>{"zoom_in", "undo"}));
  EXPECT_EQ(run_command_by_id(host, specs, "no_such"), RunByIdResult::UnknownId);
  // While a modal state is active even zoom_in, which ran a moment ago, is held back, with a
  // result that differs from Unavailable.
  host.modal = true;
  EXPECT_EQ(run_command_by_id(host, specs, "zoom_in"), RunByIdResult::Gated);
}

}  // namespace
}  // namespace quoril
