// The brush library's actions, the placing of imported brushes, the import of files and the
// per-tool memory.
#include "brush/abr/abr_convert.h"
#include "brush/brush_preset.h"
#include "brush/builtin_brushes.h"
#include "brush/library/brush_actions.h"
#include "brush/library/brush_import.h"
#include "files/file_syscalls.h"
#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <variant>
#include <unistd.h>

using namespace quoril;

namespace {

// The settings folder is found once per process, so the whole program shares one, made
// before any test runs (whatever runs first) and removed with everything in it at the end.
class BrushSettingsHome : public ::testing::Environment {
 public:
  // The process id keeps two test programs running at once out of each other's folder. Clearing it
  // first drops whatever a crashed run with the same id left behind.
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("quoril-brushlib-" + std::to_string(::getpid()) + "-home");
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

 private:
  std::filesystem::path home_;
};
// Registration has to happen before the tests start, so it hangs on the initialiser of a
// namespace-scope constant. Googletest takes ownership of the environment and deletes it, so
// nothing here does.
[[maybe_unused]] const ::testing::Environment* const settings_home =
    ::testing::AddGlobalTestEnvironment(new BrushSettingsHome);

// A library of a few built-ins and user brushes, saved into the program's settings folder, and
// a folder of the test's own for the files it imports.
class BrushLibraryTest : public ::testing::Test {
 protected:
  // The state is built by hand instead of loaded, so the tests start from three known presets and
  // not from the program's full set of built-ins.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quoril-brushlib-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // This path lies in the settings folder shared by the whole process, unlike dir_, which is
    // named after the test. A library saved by an earlier test would otherwise still be there.
    library_file_ = *brush_library_path();
    std::filesystem::remove(library_file_);
    for (const char* name : {"Round", "Pencil", "Blender"}) {
      BrushPreset p = default_brush_preset();
      p.name = name;
      state_.library.presets.push_back(p);
    }
    state_.library.presets[1].category = "Pencils";
    state_.library.presets[2].category = "Blend";
    // Indices 0 to 2 count as built-ins, so the first brush a test adds is at index 3. Many
    // expectations below rely on that number.
    state_.library.builtin_count = 3;
    state_.loaded = true;
  }
  void TearDown() override {
    std::filesystem::remove(library_file_);
    std::filesystem::remove_all(dir_);
  }

  // The returned reference points into the presets vector and may dangle after the next push_back,
  // so finish with it before adding another brush.
  BrushPreset& add_user(const std::string& name, const std::string& pack = {}) {
    BrushPreset p = default_brush_preset();
    p.name = name;
    p.pack_name = pack;
    state_.library.presets.push_back(p);
    return state_.library.presets.back();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& p : state_.library.presets) out.push_back(p.name);
    return out;
  }
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
  std::filesystem::path library_file_;
  BrushLibraryState state_;
  AppSettings settings_;
};

}  // namespace

TEST_F(BrushLibraryTest, UniqueNames) {
  add_user("Ink 3");
  // The number at the end is dropped before looking for a free name: "Ink 3" becomes "Ink", which
  // nobody has yet. Once "Ink" is taken too, counting starts at 2.
  EXPECT_EQ(unique_brush_name(state_, "Ink 3"), "Ink");
  add_user("Ink");
  EXPECT_EQ(unique_brush_name(state_, "Ink 3"), "Ink 2");
  EXPECT_EQ(unique_brush_name(state_, "Round"), "Round 2");
  EXPECT_EQ(unique_brush_name(state_, "Round +"), "Round +");
  EXPECT_EQ(unique_brush_name(state_, "New"), "New");
  EXPECT_EQ(unique_brush_name(state_, "Ink 99999999999"), "Ink 99999999999");  // too large to be a suffix
}

TEST_F(BrushLibraryTest, DuplicateRenameAndDelete) {
  // Folder memory is keyed by brush name, so a copy needs an entry of its own; "Round 3" is
  // checked for it below.
  settings_.brush_folders["Round"] = "Mine";
  duplicate_brush(state_, settings_);
  // A copy becomes the current brush, so the index goes back to 0 to copy the built-in a second
  // time. "Round" and "Round 2" are taken by then, which gives "Round 3" at index 4.
  state_.current_brush_index = 0;
  duplicate_brush(state_, settings_);
  EXPECT_EQ(names(), (std::vector<std::string>{"Round", "Pencil", "Blender", "Round 2", "Round 3"}));
  EXPECT_EQ(state_.current_brush_index, 4u);
  EXPECT_EQ(settings_.brush_folders["Round 3"], "Mine");
  // SetUp removed the file, so its presence shows that duplicating a brush also saves the library.
  EXPECT_TRUE(std::filesystem::exists(library_file_));

  settings_.brush_sizes["Round 3"] = 12.0f;
  rename_brush(state_, settings_, 4, "  Liner  ");
  EXPECT_EQ(state_.library.presets[4].name, "Liner");
  // count() is used because operator[] would insert the missing key and so hide whether the old
  // name was dropped.
  EXPECT_EQ(settings_.brush_sizes.count("Round 3"), 0u);
  EXPECT_EQ(settings_.brush_sizes["Liner"], 12.0f);
  // The suffix of "Round 2" is dropped, "Round" and "Round 2" are both in use, and "Round 3" is
  // free again since this brush became "Liner".
  rename_brush(state_, settings_, 4, "Round 2");  // taken: made unique
  EXPECT_EQ(state_.library.presets[4].name, "Round 3");
  rename_brush(state_, settings_, 0, "Built-in");  // built-ins keep their names
  EXPECT_EQ(state_.library.presets[0].name, "Round");

  // Deleting before the current brush keeps it current; deleting the last current one
  // makes the new last brush current.
  delete_brush(state_, 3);
  // Current was 4 with "Round 3" there; removing index 3 shifts that brush down, and the index has
  // to follow it.
  EXPECT_EQ(state_.current_brush_index, 3u);
  EXPECT_EQ(current_library_brush(state_).name, "Round 3");
  delete_brush(state_, 3);
  EXPECT_EQ(state_.current_brush_index, 2u);
  // Index 0 is a built-in, so the call leaves the library at its three presets.
  delete_brush(state_, 0);
  EXPECT_EQ(state_.library.presets.size(), 3u);
}

TEST_F(BrushLibraryTest, Folders) {
  settings_.brush_user_folders = {"Folder 1", "Folder 3"};
  // The lowest free number is used, not the highest plus one: with 1 and 3 taken, the new folder
  // is 2, added at the end of the list.
  new_brush_folder(state_, settings_);
  EXPECT_EQ(settings_.brush_user_folders.back(), "Folder 2");

  settings_.brush_user_folders = {"A"};
  BrushPreset& a = add_user("In A");
  a.category = "A";
  add_user("In B").category = "B";
  // The new name is trimmed to "B". That folder exists only as the category of "In B" and is not
  // in the user folder list, so the brush moves over and the "A" entry goes without a "B" entry
  // replacing it.
  rename_brush_folder(state_, settings_, "A", "  B ");
  EXPECT_EQ(state_.library.presets[3].category, "B");
  EXPECT_TRUE(settings_.brush_user_folders.empty());  // merged into the existing B

  // Moving a brush also sets its smudge flag from the target folder: on for "Blend", off for
  // "Painting".
  move_brush_to_folder(state_, 2, "Painting");
  EXPECT_FALSE(state_.library.presets[2].smudge);
  move_brush_to_folder(state_, 2, "Blend");
  EXPECT_TRUE(state_.library.presets[2].smudge);

  // Deleting a folder keeps its brushes; they fall back to "Basic".
  delete_brush_folder(state_, settings_, "B");
  EXPECT_EQ(state_.library.presets[3].category, "Basic");
  EXPECT_EQ(brush_file_stem("a/b:c*?"), "a_b_c__");
}

// Names typed with any Unicode space around them (an em space, a thin space, a line
// separator) are stored trimmed, as plain spaces are.
TEST_F(BrushLibraryTest, NamesAreTrimmedOfEveryUnicodeSpace) {
  add_user("Mine");
  rename_brush(state_, settings_, 3, "\u2003Liner\u2009\u2028");
  EXPECT_EQ(state_.library.presets[3].name, "Liner");
  rename_brush(state_, settings_, 3, "\u205F\u3000");  // nothing left: the name stays
  EXPECT_EQ(state_.library.presets[3].name, "Liner");
}

// A copy of a preset owns its texts and curves and shares its images with the source.
TEST(BrushPresetCopy, TextsAndCurvesAreItsOwnAndImagesAreShared) {
  BrushPreset source;
  source.tip = std::make_shared<const TipImage>(TipImage{1, 1, {255}});
  source.size_dynamics.curve = PressurePoints{{{0.0f, 0.0f}, {1.0f, 1.0f}}};
  {
    BrushPreset copy = clone_brush_preset(source);
    // One reference belongs to the source and one to the copy. The inner block ends the copy's
    // life, so the count can be seen to return to 1.
    EXPECT_EQ(source.tip.use_count(), 2);
    EXPECT_EQ(copy.tip.get(), source.tip.get());
    copy.name = "Other";
    // The copy's curve is edited in place; if the points were shared, the source's second point
    // would read 0.5 below instead of 1.
    std::get<PressurePoints>(copy.size_dynamics.curve).points[1].y = 0.5f;
  }
  EXPECT_EQ(source.name, "Round");
  EXPECT_EQ(std::get<PressurePoints>(source.size_dynamics.curve).points[1].y, 1.0f);
  EXPECT_EQ(source.tip.use_count(), 1);
}

TEST_F(BrushLibraryTest, DraftLifecycle) {
  new_brush_draft_from_template(state_, 1);
  ASSERT_TRUE(state_.brush_draft);
  current_brush_preset_mut(state_).size = 77.0f;  // edits reach the draft, not the library
  EXPECT_FALSE(state_.library.unsaved);
  EXPECT_NE(state_.library.presets[0].size, 77.0f);
  // A name and a folder of spaces count as empty, so the brush gets the fallback name. It lands at
  // index 3, right after the built-ins, and becomes current.
  add_brush_draft_to_library(state_, settings_, "   ", "   ");
  EXPECT_FALSE(state_.brush_draft);
  EXPECT_EQ(state_.library.presets.back().name, "My Brush");
  EXPECT_EQ(state_.library.presets.back().size, 77.0f);
  EXPECT_EQ(state_.current_brush_index, 3u);
  new_brush_draft_from_current(state_);
  // "My Brush" is already in the library, so the brush added with an empty name ends up as "My
  // Brush 2".
  add_brush_draft_to_library(state_, settings_, "", "Mine");
  EXPECT_EQ(state_.library.presets.back().name, "My Brush 2");
  EXPECT_EQ(state_.library.presets.back().category, "Mine");
  EXPECT_EQ(settings_.brush_folders["My Brush 2"], "Mine");
  new_brush_draft_from_template(state_, 0);
  // Selecting a library brush drops the open draft without adding it.
  select_brush(state_, 0);
  EXPECT_FALSE(state_.brush_draft);

  // What was added survives a restart.
  BrushLibraryState again;
  // An empty result means there is nothing to tell the user. No explicit save comes before this
  // load, so adding a draft must have written the file itself.
  EXPECT_FALSE(load_brush_library_state(again));
  EXPECT_EQ(again.library.presets.back().name, "My Brush 2");
  EXPECT_EQ(again.library.presets[again.library.presets.size() - 2].size, 77.0f);
}

TEST_F(BrushLibraryTest, EditingMarksBuiltinsOnceAndEraserStaysApart) {
  // The current brush is a built-in here. Two edits must leave one entry in edited_builtins, not
  // two.
  current_brush_preset_mut(state_).size = 30;
  current_brush_preset_mut(state_).size = 31;
  EXPECT_EQ(state_.library.edited_builtins.size(), 1u);
  EXPECT_TRUE(state_.library.unsaved);
  // The flag is cleared by hand so that the eraser edit below can be seen not to set it: the
  // eraser's preset lives outside the library.
  state_.library.unsaved = false;
  state_.eraser_brush = default_eraser_brush();
  state_.active_tool = kBrushToolEraser;
  current_brush_preset_mut(state_).size = 44.0f;
  EXPECT_EQ(state_.eraser_brush.size, 44.0f);
  EXPECT_FALSE(state_.library.unsaved);
}

TEST_F(BrushLibraryTest, ToolMemory) {
  add_user("Inker").category = "Inking";
  // ink_pen without a remembered brush picks the first brush in "Inking".
  EXPECT_EQ(remembered_brush_for_tool(1, state_.tool_brush_names, state_.library.presets), std::optional<std::size_t>(3));
  // Painting and blending each keep their own index, so switching to Smudge makes 2 current and
  // switching back restores 1. Leaving a tool also records its brush by name.
  state_.blender_brush_index = 2;
  state_.current_brush_index = 1;
  switch_brush_tool(state_, kBrushToolSmudge);
  EXPECT_EQ(state_.current_brush_index, 2u);
  switch_brush_tool(state_, 0);
  EXPECT_EQ(state_.current_brush_index, 1u);
  EXPECT_EQ(state_.tool_brush_names["Smudge"], "Blender");
  EXPECT_EQ(remembered_brush_for_tool(0, state_.tool_brush_names, state_.library.presets), std::optional<std::size_t>(1));
  EXPECT_FALSE(remembered_brush_for_tool(kBrushToolEraser, state_.tool_brush_names, state_.library.presets));
  // Smudge and Blur come back to the remembered blending brush, or the first "Blend" brush.
  std::vector<BrushPreset> blends = state_.library.presets;
  // With two brushes in "Blend", the first one (2) and the remembered one (3) give different
  // answers.
  blends[3].category = "Blend";
  EXPECT_EQ(remembered_brush_for_tool(kBrushToolBlur, {}, blends), std::optional<std::size_t>(2));
  EXPECT_EQ(remembered_brush_for_tool(kBrushToolSmudge, {{"Smudge", "Inker"}}, blends), std::optional<std::size_t>(3));

  BrushPreset screen = default_brush_preset();
  screen.size = 20;
  screen.size_on_screen = true;
  state_.library.presets[1] = screen;
  // A size fixed on screen is divided by the second argument: 20 / 2 = 10 and 20 / 0.25 = 80.
  // Preset 1 is replaced because it is the current brush.
  EXPECT_EQ(stroke_brush_snapshot(state_, 2.0f).size, 10.0f);
  EXPECT_EQ(stroke_brush_snapshot(state_, 0.25f).size, 80.0f);
}

TEST_F(BrushLibraryTest, PlacingImportedBrushes) {
  // This brush shares its name with the built-in at index 0 but belongs to the pack "Inks", so the
  // import has to match on pack and name together.
  add_user("Round", "Inks").category = "My Inks";
  settings_.brush_folders[brush_key("Inks", "Liner")] = "Lines";
  std::vector<BrushPreset> incoming;
  for (const char* n : {"Round", "Liner", "Dup", "Dup"}) {
    BrushPreset p = default_brush_preset();
    p.name = n;
    incoming.push_back(p);
  }
  // The pack name is cleaned to "Inks" before matching, so the incoming "Round" replaces index 3
  // and leaves the built-in alone. "Liner" and the first "Dup" are appended, and the second "Dup"
  // replaces the first, which leaves six presets.
  auto placed = merge_imported_brushes(state_.library.presets, settings_.brush_folders, 3, std::string("Inks\x01"),
                                       std::string("Inks\x01"), incoming);
  EXPECT_EQ(names(), (std::vector<std::string>{"Round", "Pencil", "Blender", "Round", "Liner", "Dup"}));
  EXPECT_EQ(placed.last_index, std::optional<std::size_t>(5));
  EXPECT_EQ(state_.library.presets[3].category, "My Inks");  // replaced in place, folder kept
  EXPECT_EQ(state_.library.presets[4].category, "Lines");
  EXPECT_EQ(state_.library.presets[5].category, "Inks\x01");  // the default folder is not cleaned
  EXPECT_EQ(state_.library.presets[5].pack_name, "Inks");

  // A preset file's brush with an empty pack is appended even though a built-in shares its name.
  merge_imported_brushes(state_.library.presets, settings_.brush_folders, 3, std::nullopt, std::nullopt,
                         {default_brush_preset()});
  EXPECT_EQ(state_.library.presets.size(), 7u);
  // A pack named Blend makes smudge brushes.
  BrushPreset b = default_brush_preset();
  b.name = "Soft";
  merge_imported_brushes(state_.library.presets, settings_.brush_folders, 3, std::string("Blend"), std::string("Blend"), {b});
  EXPECT_TRUE(state_.library.presets.back().smudge);
}

TEST_F(BrushLibraryTest, ImportingFiles) {
  // An exported pack imports twice into one copy of each brush, the last one current.
  BrushPreset a = default_brush_preset();
  a.name = "Alpha";
  BrushPreset b = default_brush_preset();
  b.name = "Beta";
  auto bytes = encode_abr_file({abr_sample_of(a), abr_sample_of(b)});
  ASSERT_TRUE(bytes);
  const auto pack = write("Inks.abr", *bytes);
  EXPECT_FALSE(import_brush_file(state_, settings_, pack));
  // A brush moved by the user between two imports has to stay in its new folder when the pack is
  // read again.
  state_.library.presets[3].category = "Moved";
  EXPECT_FALSE(import_brush_file(state_, settings_, pack));
  EXPECT_EQ(names(), (std::vector<std::string>{"Round", "Pencil", "Blender", "Alpha", "Beta"}));
  EXPECT_EQ(state_.library.presets[3].category, "Moved");
  EXPECT_EQ(state_.library.presets[4].pack_name, "Inks");
  EXPECT_EQ(state_.current_brush_index, 4u);

  struct Case {
    std::string file;
    std::vector<std::uint8_t> bytes;
    std::string title, body_end;
  };
  // The version is a big-endian 16-bit number: one byte is too short to hold it, {0, 5} reads as
  // 5, and {0, 2, 0, 0} is a supported version with a count of zero. The upper-case "QBRUSH" shows
  // that the extension is matched whatever its case.
  const Case cases[] = {
      {"one.abr", {0}, "ABR import failed", ": unexpected end of ABR file"},
      {"v5.abr", {0, 5, 0, 0}, "ABR import failed", ": unsupported ABR version 5"},
      {"none.abr", {0, 2, 0, 0}, "ABR import", " has no sampled brushes to import."},
      {"bad.QBRUSH", {1, 2, 3}, "Brush preset import failed", ": the file is not a readable Quoril brush preset"},
  };
  for (const Case& c : cases) {
    const auto path = write(c.file, c.bytes);
    auto notice = import_brush_file(state_, settings_, path);
    ASSERT_TRUE(notice) << c.file;
    EXPECT_EQ(notice->title, c.title);
    EXPECT_TRUE(notice->body.ends_with(c.body_end)) << notice->body;
    EXPECT_NE(notice->body.find(path.string()), std::string::npos);
  }
  // None of the four failed files may leave a brush behind, so the five presets from before are
  // still the whole library.
  EXPECT_EQ(state_.library.presets.size(), 5u);

  // A preset file imports its first brush only.
  BrushPreset c = default_brush_preset();
  c.name = "Gamma";
  BrushPreset d = default_brush_preset();
  d.name = "Delta";
  auto preset_file = write_brush_file({c, d}, {});
  ASSERT_TRUE(preset_file);
  EXPECT_FALSE(import_brush_file(state_, settings_, write("g.qbrush", *preset_file)));
  EXPECT_EQ(state_.library.presets.back().name, "Gamma");
  EXPECT_EQ(state_.library.presets.size(), 6u);
  EXPECT_TRUE(is_brush_preset_path("x/brushes.QBRUSH"));
  // A name that is only a dot and letters has no extension for std::filesystem, so it does not
  // count as a preset file.
  EXPECT_FALSE(is_brush_preset_path("x/.qbrush"));
  EXPECT_EQ(abr_pack_name(""), "Imported");
  EXPECT_EQ(abr_pack_name("/a/Inks.v2.abr"), "Inks.v2");
}

// Brushes whose names end in the bytes 0x85 or 0xA0 are imported whole, saved, and found in
// the library when it is loaded again.
TEST_F(BrushLibraryTest, ImportedMultiByteNamesSurviveAReload) {
  // In UTF-8 these end in A0 or 85, for example C3 A0 for the first and E3 81 85 for the sixth.
  // Taken as single Latin-1 characters those bytes are spaces, so trimming byte by byte would cut
  // the letters apart.
  const std::vector<std::string> wanted = {"\u00E0", "\u00C5", "\u0160", "\u0105", "\u0420", "\u3045", "\u4E05"};
  std::vector<AbrSample> samples;
  for (const std::string& name : wanted) {
    BrushPreset p = default_brush_preset();
    p.name = name;
    samples.push_back(abr_sample_of(p));
  }
  auto bytes = encode_abr_file(samples);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_FALSE(import_brush_file(state_, settings_, write("Letters.abr", *bytes)));
  EXPECT_FALSE(state_.library.unsaved);
  BrushLibraryState reloaded;
  EXPECT_FALSE(load_brush_library_state(reloaded));
  EXPECT_FALSE(reloaded.library.protected_file);
  std::vector<std::string> names;
  // The loaded library brings its own built-ins, so the imported brushes are found from
  // builtin_count on, not from index 3.
  for (std::size_t i = reloaded.library.builtin_count; i < reloaded.library.presets.size(); ++i)
    names.push_back(reloaded.library.presets[i].name);
  EXPECT_EQ(names, wanted);
}

// A library save whose previous brushes.dat cannot be removed succeeds and says where that
// file stayed.
TEST_F(BrushLibraryTest, APreviousLibraryLeftBehindIsReported) {
  add_user("Alpha");
  // This first save puts a file in place, so the save below has a previous version to remove.
  EXPECT_FALSE(persist_brush_library(state_));
  // Only unlinkat is replaced, and errno is set as a real refusal would set it. The table is
  // declared before the scope object that uses it, so it outlives it.
  struct NoRemoval : FileSyscalls {
    int unlinkat(int, const char*, int) override {
      errno = EACCES;
      return -1;
    }
  } table;
  ScopedFileSyscalls scoped(table);
  add_user("Beta");
  const auto notice = persist_brush_library(state_);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "Saved, but the previous version was left behind");
  EXPECT_TRUE(notice->body.starts_with(library_file_.string() +
                                       " was saved, but the previous version could not be removed and remains at "))
      << notice->body;
  EXPECT_FALSE(state_.library.unsaved);
}

TEST_F(BrushLibraryTest, ProtectedLibraryKeepsTheFile) {
  const auto path = library_file_;
  // Four bytes that are no library make the load report a problem and protect the file.
  std::ofstream(path, std::ios::binary) << "abcd";
  BrushLibraryState state;
  auto notice = load_brush_library_state(state);
  ASSERT_TRUE(notice);
  BrushPreset a = default_brush_preset();
  a.name = "Alpha";
  auto pack = write("p.abr", *encode_abr_file({abr_sample_of(a)}));
  // The import still adds the brush in memory, but the save is refused: the file keeps its 4 bytes
  // and the library stays marked unsaved.
  auto again = import_brush_file(state, settings_, pack);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title, "Brush library protected");
  EXPECT_EQ(state.library.presets.back().name, "Alpha");
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
  EXPECT_TRUE(state.library.unsaved);
}

TEST_F(BrushLibraryTest, DamagedPacksImportWhatTheyCanAndSaySo) {
  BrushPreset a = default_brush_preset();
  a.name = "Alpha";
  BrushPreset b = default_brush_preset();
  b.name = "Beta";
  auto bytes = *encode_abr_file({abr_sample_of(a), abr_sample_of(b)});
  // Cut the second record's bitmap short: its frame stays, its pixels are gone.
  const std::size_t first_len = (std::uint32_t{bytes[6]} << 24) | (std::uint32_t{bytes[7]} << 16) |
                                (std::uint32_t{bytes[8]} << 8) | bytes[9];
  const std::size_t second = 4 + 6 + first_len;
  // This comes to 38 + 8 + 10 = 56; the 8 is "Beta", four letters of two bytes each.
  const std::uint32_t short_len = 38 + 2 * 4 + 10;  // the name and ten pixels
  // The length field is rewritten to 56 and the file cut to match, so the record still ends
  // exactly at the end of the file and only its contents are too short.
  bytes[second + 2] = 0, bytes[second + 3] = 0;
  bytes[second + 4] = static_cast<std::uint8_t>(short_len >> 8), bytes[second + 5] = static_cast<std::uint8_t>(short_len);
  bytes.resize(second + 6 + short_len);
  auto notice = import_brush_file(state_, settings_, write("Torn.abr", bytes));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "ABR import");
  EXPECT_NE(notice->body.find("Imported 1 brushes"), std::string::npos) << notice->body;
  EXPECT_NE(notice->body.find("1 damaged"), std::string::npos);
  EXPECT_EQ(state_.library.presets.back().name, "Alpha");
}
