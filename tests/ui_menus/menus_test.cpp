/*
 * Runs the menu functions without a window: a test fills MenuInputs, names the rows to click in a
 * RecordingMenuSink, calls a menu function and then reads two results. The sink keeps the rows as
 * drawn, with label, hover text, shortcut and enabled state, while MenuOutputs receives the
 * actions and dialog requests the clicks caused. Clicks, typed text and slider values must be set
 * before the call, because the rows are answered while the menu is being built. Both results
 * accumulate over calls, so a test that counts actions after an earlier click uses a fresh
 * MenuOutputs.
 */
#include <gtest/gtest.h>

#include "records/fill_adjustment_records.h"
#include "ui/commands/localisation.h"
#include "ui/menus/menus.h"
#include "ui/menus/recording_menu_sink.h"

namespace quoril {
namespace {

// GoogleTest builds a new fixture object for each test, so inputs and outputs start from their
// defaults every time. The interface language is set through a free function and outlives the
// fixture, which is why both SetUp and TearDown set it.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language("en-US");
    bindings = default_shortcuts();
    // MenuInputs holds a pointer, not a copy, so edits to the list show up in the next menu call.
    // A test that points it at a local list must keep that list alive for as long as menus are
    // built from it.
    in.bindings = &bindings;
  }
  // GermanVectorMenusReadInGerman switches the language and does not switch back itself; without
  // this reset the German labels would carry over into whatever runs next in the same process.
  void TearDown() override { set_ui_language("en-US"); }

  // Targets are either a bare row name such as "Cut" or a path through submenus such as
  // "Show/Grid". A target that meets a greyed row has no effect, which several tests use on
  // purpose.
  RecordingMenuSink click(std::initializer_list<std::string> targets) {
    RecordingMenuSink s;
    for (const std::string& t : targets) s.clicks.insert(t);
    return s;
  }
  // Keeps the order in which actions were appended. Comparing the whole list, rather than
  // searching it, also fails on an unexpected extra action.
  static std::vector<ActionTag> tags(const MenuOutputs& o) {
    std::vector<ActionTag> v;
    for (const AppAction& a : o.actions) v.push_back(a.tag);
    return v;
  }

  BindingList bindings;
  MenuInputs in;
  MenuOutputs out;
};

// ---- File ----------------------------------------------------------------------------------

TEST_F(Menus, FileMenuWithABookOpen) {
  // A Book can be open while no document is, and the two flags grey different rows: the Book
  // blocks New and Open, the missing document blocks Close Book.
  in.book_open = true;
  in.has_document = false;
  in.recent_files = {"/a/x.qrl"};
  RecordingMenuSink s = click({"Close Book", "Save Book"});
  // The last argument comes back as the mode of a new document request: FileMenuVariants passes
  // 255 and reads 255, then passes 1 and reads 1.
  file_menu(s, in, out, 255);
  const std::string book_reason = "Close the open Book before opening a standalone document";
  EXPECT_FALSE(s.find("New…")->enabled);
  EXPECT_EQ(s.find("New…")->hover, "Close the open Book before creating a standalone document");
  EXPECT_EQ(s.find("Open…")->hover, book_reason);
  EXPECT_FALSE(s.find("Open Recent")->enabled);
  EXPECT_EQ(s.find("Open Recent")->hover, book_reason);
  // No document: Close Book is greyed, the Book's save entries are not.
  EXPECT_FALSE(s.find("Close Book")->enabled);
  EXPECT_EQ(s.find("Close Book")->hover, "Open or create a document first");
  EXPECT_TRUE(s.find("Save Book")->enabled);
  EXPECT_TRUE(s.find("Save Book As")->enabled);
  // Two rows were clicked but Close Book is greyed, so Save is the single action left.
  EXPECT_EQ(tags(out), std::vector<ActionTag>{ActionTag::Save});

  in.has_document = true;
  // The earlier output already holds Save, so the second call writes to a new one to keep the
  // comparison exact.
  MenuOutputs o2;
  RecordingMenuSink s2 = click({"Close Book"});
  file_menu(s2, in, o2, 255);
  EXPECT_EQ(tags(o2), std::vector<ActionTag>{ActionTag::CloseBook});
}

TEST_F(Menus, FileMenuVariants) {
  // Empty recent list, no Book: Open Recent greyed with its own reason.
  RecordingMenuSink s = click({"New…"});
  file_menu(s, in, out, 255);
  EXPECT_EQ(s.find("Open Recent")->hover, "No recently opened documents yet");
  // An unset request would not equal a default one, so this also shows that the click on New…
  // produced a request before the next line reads through it.
  EXPECT_EQ(out.new_document, NewDocumentRequest{});
  EXPECT_EQ(out.new_document->mode, 255);
  // Opening a dialog is reported in its own field of MenuOutputs; the action list is kept for
  // commands and stays empty here.
  EXPECT_TRUE(out.actions.empty());
  EXPECT_NE(s.find("Import…"), nullptr);
  EXPECT_EQ(s.find("Artboards and Export Sets…"), nullptr);
  EXPECT_TRUE(s.closed());

  // Animation mode: Books are not available, even with recent Books.
  in.mode = DocumentMode::Animation;
  // With a recent Book in the list, the greyed Open Recent Book can only come from the mode and
  // not from an empty list.
  in.recent_books = {"/b/Book.qbook"};
  RecordingMenuSink a;
  file_menu(a, in, out, 255);
  for (const char* e : {"New Book…", "Open Book…", "Open Recent Book"}) {
    EXPECT_FALSE(a.find(e)->enabled) << e;
    EXPECT_EQ(a.find(e)->hover, "Books are not available in Animation mode") << e;
  }

  // Vector bar: New Vector Document writes mode 1; import and export move into submenus.
  in.mode = DocumentMode::Vector;
  in.has_document = true;
  MenuOutputs o;
  RecordingMenuSink v = click({"New Vector Document…", "Artboards and Export Sets…"});
  file_menu(v, in, o, 1);
  ASSERT_TRUE(o.new_document);
  EXPECT_EQ(o.new_document->mode, 1);
  EXPECT_EQ(o.new_document->width, 2048);
  EXPECT_EQ(o.new_document->background, (std::array<std::uint8_t, 3>{255, 255, 255}));
  // The submenu's own label contains a slash. In this path the last slash is the one that
  // separates the submenu from its row.
  EXPECT_NE(v.find("Place / Import/Import…"), nullptr);
  EXPECT_NE(v.find("Export/Export As…"), nullptr);
  ASSERT_EQ(o.actions.size(), 1u);
  EXPECT_EQ(o.actions[0].tag, ActionTag::ShowPanel);
  // The pair is the panel's number and the wanted state, 1 for shown. WindowMenuEdges has the
  // opposite case, where clicking the open panel 3 gives {3, 0}.
  EXPECT_EQ(*o.actions[0].get<payload::U8x2>(), (payload::U8x2{17, 1}));
}

// One sink and one output go through two menus, so the three checks at the end cover both. New and
// Open are blocked by the Book, the other rows by the missing document or the empty undo history.
TEST_F(Menus, GreyedEntriesAppendNothingAndStayOpen) {
  in.book_open = true;
  RecordingMenuSink s = click({"New…", "Open…", "Close Book", "Cut", "Undo"});
  file_menu(s, in, out, 255);
  edit_menu(s, in, out);
  EXPECT_TRUE(out.actions.empty());
  EXPECT_FALSE(out.new_document);
  EXPECT_FALSE(s.closed());
}

TEST_F(Menus, RecentLabels) {
  EXPECT_EQ(recent_file_label("/art/cover.final.png"), "cover.final.png");
  // A Book label drops the last extension only, so "Summer.draft.qbook" keeps ".draft"; a file
  // label keeps its extension.
  EXPECT_EQ(recent_book_label("/books/Summer.draft.qbook"), "Summer.draft");
  // std::filesystem treats a name that starts with its only dot as having no extension, so nothing
  // is removed and the label does not end up empty.
  EXPECT_EQ(recent_book_label("/books/.qbook"), ".qbook");
  EXPECT_EQ(recent_book_label("/books/Plain"), "Plain");
  // A root path has no file name, and ".." in the next line is no useful one, so in both cases the
  // label falls back to the whole path.
  EXPECT_EQ(recent_file_label("/"), "/");
  EXPECT_EQ(recent_file_label("/a/.."), "/a/..");
  // The byte FF can't occur in UTF-8. It is replaced by U+FFFD, whose three bytes are EF BF BD, so
  // the label is valid text even when the file name is not.
  EXPECT_EQ(recent_file_label(std::string("/a/b\xFF.png")), "b\xEF\xBF\xBD.png");

  // Wider than 300 points: a prefix and "…", the whole path on hover; same names differ
  // only by their hover text.
  const std::string long_name(60, 'x');
  const std::vector<std::filesystem::path> paths = {"/one/" + long_name + ".png", "/one/a.png", "/two/a.png"};
  RecordingMenuSink s = click({"/one/a.png"});
  s.char_width = 7;  // 64 characters = 448 points
  recent_files_menu(s, paths, out);
  const RecordedItem& first = s.items[0];
  EXPECT_TRUE(first.label.ends_with("\xE2\x80\xA6"));
  // The limit holds for the finished label, so the width of the ellipsis has to be counted when
  // the name is cut.
  EXPECT_LE(s.text_width(first.label), 300.0f);
  EXPECT_EQ(first.hover, paths[0].string());
  EXPECT_EQ(s.items[1].label, s.items[2].label);
  EXPECT_NE(s.items[1].hover, s.items[2].hover);
  EXPECT_NE(s.find("Clear Recent"), nullptr);
}

// Several conditions can block the export at once, but the hover shows one reason, so the order of
// the checks is part of the behaviour. The first two cases set up more than one obstacle and name
// the one that wins: with a Book open, an export running and one frame, the Book is reported.
TEST_F(Menus, ExportAnimationReasonsInOrder) {
  struct Case {
    bool book, anim, running;
    std::uint32_t frames;
    const char* reason;
    // True where the submenu ends in a label. That is so for the Book case and the single-frame
    // case, and not for the two between them.
    bool second_caption;
  };
  const Case cases[] = {
      {true, true, true, 1, "Animation is not available in a Book", true},
      {false, false, true, 1, "Switch to Animation mode to export GIF or MP4", false},
      {false, true, true, 5, "An export is already running", false},
      {false, true, false, 1, "Needs more than one frame.", true},
  };
  for (const Case& c : cases) {
    MenuInputs i = in;
    i.book_open = c.book;
    // The order here is frames, animation mode, running, which differs from the order in Case. The
    // two flags are both bool, so swapping them would still compile.
    i.animation = {c.frames, c.anim, c.running};
    RecordingMenuSink s;
    // Nothing is clicked in these passes, so the shared output stays empty and the later check for
    // exactly one action still holds.
    export_as_menu(s, i, out);
    const RecordedItem* gif = s.find("Export Animation/GIF…");
    ASSERT_NE(gif, nullptr);
    EXPECT_FALSE(gif->enabled);
    EXPECT_EQ(gif->hover, c.reason);
    const auto children = s.children("Export Animation");
    EXPECT_EQ(children.front()->kind, RecordedItem::Kind::Separator);
    EXPECT_EQ(children.back()->kind == RecordedItem::Kind::Label, c.second_caption) << c.reason;
  }
  // Two frames is the smallest count that passes the "more than one frame" rule.
  in.animation = {2, true, false};
  RecordingMenuSink shown;
  export_as_menu(shown, in, out);
  EXPECT_EQ(shown.find("Export Animation/Animated PNG (APNG)…")->hover,
            "One file that keeps transparency. Plays in browsers and Discord.");
  EXPECT_EQ(shown.find("Export Animation/GIF…")->hover, "");
  RecordingMenuSink s = click({"MP4 Video…"});
  export_as_menu(s, in, out);
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(out.actions[0].tag, ActionTag::ExportAnimation);
  EXPECT_EQ(*out.actions[0].get<std::uint8_t>(), 1);
}

// ---- Help ----------------------------------------------------------------------------------

TEST_F(Menus, HelpMenu) {
  RecordingMenuSink s = click({"Get Quoril Updates…", "Privacy Policy"});
  help_menu(s, in, out);
  EXPECT_NE(s.find("Quoril Manual (F1)"), nullptr);
  EXPECT_EQ(s.find("Show Crash Log"), nullptr);
  EXPECT_TRUE(out.actions.empty());
  // Links go to the sink's url list and not to the actions. They appear in the order in which the
  // menu reaches the rows, download page first.
  EXPECT_EQ(s.urls, (std::vector<std::string>{in.help.download_url, in.help.privacy_url}));
  EXPECT_EQ(s.find("Privacy Policy")->hover, in.help.privacy_url);

  // Works on a copy so that the fixture's own list keeps its chords. The manual row carries its
  // chord inside the label, so removing the chord changes the name the row is found by, from
  // "(F1)" to "(no shortcut)".
  BindingList none = bindings;
  for (Binding& b : none)
    if (b.command == CommandId::named(CommandTag::open_manual)) b.chord = KeyChord::none();
  in.bindings = &none;
  // The Show Crash Log row exists only when a path is set; the first half of the test found no
  // such row.
  in.help.crash_log_path = "/tmp/q/crash.log";
  in.help.in_app_updates = true;
  RecordingMenuSink t = click({"Show Crash Log"});
  help_menu(t, in, out);
  EXPECT_NE(t.find("Quoril Manual (no shortcut)"), nullptr);
  // Without a manual installed, both manual entries are greyed with the reason; with one,
  // the entry opens its page.
  EXPECT_FALSE(t.find("Quoril Manual (no shortcut)")->enabled);
  EXPECT_EQ(t.find("Quoril Manual (no shortcut)")->hover, "The manual is not installed with this copy of Quoril");
  EXPECT_FALSE(t.find("Search the Manual")->enabled);
  EXPECT_NE(t.find("Check for Updates…"), nullptr);
  EXPECT_TRUE(t.find("Show Crash Log")->hover.ends_with("\n/tmp/q/crash.log"));
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(*out.actions[0].get<std::filesystem::path>(), "/tmp/q/crash.log");

  // One url serves both manual rows: setting it enables the search submenu and is what the manual
  // row opens, unchanged.
  in.help.manual_url = "file:///usr/share/quoril/manual/index.html";
  RecordingMenuSink m = click({"Quoril Manual (no shortcut)"});
  help_menu(m, in, out);
  EXPECT_TRUE(m.find("Search the Manual")->enabled);
  EXPECT_EQ(m.urls, (std::vector<std::string>{in.help.manual_url}));
}

TEST_F(Menus, ManualSearch) {
  RecordingMenuSink s;
  // Typed text is looked up by the id of the input field, so the key must match that id exactly,
  // including the leading ##.
  s.text_inputs["##manual_search"] = "  TIME ";
  // The caller owns the query and passes it by reference, so the text can last from one call to
  // the next until the menu clears it.
  std::string query;
  manual_search_menu(s, query, "https://m");
  std::vector<std::string> shown;
  for (const RecordedItem& i : s.items)
    if (i.kind == RecordedItem::Kind::Entry) shown.emplace_back(i.label);
  // Title matches first ("Timelapse"), then keyword matches ("timeline"), trimmed and in
  // lower case.
  EXPECT_EQ(shown, (std::vector<std::string>{"Timelapse", "Animation mode"}));

  RecordingMenuSink t = click({"Layers"});
  t.text_inputs["##manual_search"] = "layers";
  std::string q2;
  manual_search_menu(t, q2, "https://m");
  EXPECT_EQ(t.urls, std::vector<std::string>{"https://m#layers"});
  EXPECT_TRUE(q2.empty());

  RecordingMenuSink u;
  u.text_inputs["##manual_search"] = "zzz";
  std::string q3;
  manual_search_menu(u, q3, "https://m");
  EXPECT_NE(u.find("Nothing matches. The full manual is above."), nullptr);
}

// ---- Edit, Preferences, View ---------------------------------------------------------------

TEST_F(Menus, EditMenuReasonsAndChords) {
  RecordingMenuSink s;
  edit_menu(s, in, out);
  // There is no selection and nothing on the clipboard either, yet the missing document is the
  // reason shown, so that check has to come before the others.
  for (const char* e : {"Cut", "Copy", "Paste", "Paste as New Layer", "Fill Selection with Foreground",
                        "Enclose and Fill", "Delete Inside", "Delete Outside", "Free Transform"})
    EXPECT_EQ(s.find(e)->hover, "Open or create a document first") << e;
  EXPECT_EQ(s.find("Undo")->shortcut, "Ctrl+Z");
  EXPECT_EQ(s.find("Redo")->shortcut, "Ctrl+Shift+Z");
  // The Transform tool's own binding, not a neighbouring tool's.
  EXPECT_EQ(s.find("Free Transform")->shortcut, "Ctrl+T");
  // Undo has its own reason even without a document, because it looks at can_undo alone here and
  // not at has_document.
  EXPECT_EQ(s.find("Undo")->hover, "Nothing to undo");

  in.has_document = true;
  in.has_selection = true;
  in.can_undo = true;  // e.g. while a transform session is open with an empty history
  RecordingMenuSink d = click({"Undo"});
  edit_menu(d, in, out);
  EXPECT_EQ(d.find("Paste")->hover, "The clipboard is empty");
  EXPECT_TRUE(d.find("Cut")->enabled);
  EXPECT_EQ(d.find("Cut")->hover, "Cut the selection to the clipboard (Ctrl+X)");
  EXPECT_EQ(d.find("Delete Inside")->hover, "");
  // substr counts bytes, not characters. Three bytes are the length of one UTF-8 character in the
  // range U+0800 to U+FFFF, so this compares how the two labels begin.
  EXPECT_EQ(d.find("Delete Inside")->label.substr(0, 3), d.find("Delete Outside")->label.substr(0, 3));
  EXPECT_EQ(tags(out), std::vector<ActionTag>{ActionTag::Undo});

  // Unbound: "no shortcut" in the hover, nothing right-aligned.
  BindingList none = bindings;
  for (Binding& b : none)
    if (b.command == CommandId::named(CommandTag::cut) || b.command == CommandId::named(CommandTag::undo))
      b.chord = KeyChord::none();
  in.bindings = &none;
  RecordingMenuSink u;
  edit_menu(u, in, out);
  EXPECT_EQ(u.find("Cut")->hover, "Cut the selection to the clipboard (no shortcut)");
  EXPECT_EQ(u.find("Undo")->shortcut, "");
}

// A chord runs one command, and the menus show it only there: a vector command given Save's
// chord takes it in Vector mode, where Save shows none; elsewhere Save keeps it.
TEST_F(Menus, AChordShowsOnlyOnTheCommandItRuns) {
  BindingList taken = bindings;
  // The chord is copied out of the list before the loop below writes to that list, so both
  // bindings end up with the same value.
  const KeyChord save = find_binding(taken, CommandId::named(CommandTag::save))->chord;
  // If Save had no chord, both shortcut texts would be empty and the comparisons below would pass
  // without showing anything.
  ASSERT_TRUE(save.is_chord());
  for (Binding& b : taken)
    if (b.command == command_for_vector_id("vector.paste")) b.chord = save;
  in.bindings = &taken;
  in.has_document = true;
  RecordingMenuSink plain;
  file_menu(plain, in, out, 255);
  EXPECT_EQ(plain.find("Save")->shortcut, format_key_chord(save));
  in.mode = DocumentMode::Vector;
  RecordingMenuSink vector;
  file_menu(vector, in, out, 1);
  EXPECT_EQ(vector.find("Save")->shortcut, "");
  EXPECT_EQ(vector.find("Save As…")->shortcut, plain.find("Save As…")->shortcut) << "other chords stay";
}

TEST_F(Menus, PreferencesLanguageAndScale) {
  // The chosen language only moves the tick in the menu. The interface itself stays in en-US, so
  // the rows are still found by their English names.
  in.explicit_language = "de";
  in.prefs.interface_scale = 1.95f;
  RecordingMenuSink s = click({"Deutsch", "Reset"});
  s.slider_values["##interface_scale"] = 5.0f;  // dragged far right: clamped to 2.0
  application_menu(s, in, out);
  EXPECT_TRUE(s.find("Deutsch")->checked);
  EXPECT_FALSE(s.find("System language (English (US))")->checked);
  ASSERT_EQ(out.actions.size(), 2u);  // the click on the chosen language emits nothing
  // Both actions come from one pass in row order: first the slider, where 5.0 is clamped to 2.0,
  // then Reset with 1.0.
  EXPECT_EQ(*out.actions[0].get<float>(), 2.0f);
  EXPECT_EQ(*out.actions[1].get<float>(), 1.0f);
  EXPECT_EQ(s.find("Check for Updates Automatically"), nullptr);
  EXPECT_FALSE(s.closed());

  MenuOutputs o;
  // An empty choice means following the system, so the tick moves to the system language row.
  in.explicit_language.reset();
  RecordingMenuSink t = click({"Français", "Show Home Screen on Startup", "Dark Theme"});
  application_menu(t, in, o);
  EXPECT_TRUE(t.find("System language (English (US))")->checked);
  ASSERT_EQ(o.actions.size(), 3u);
  // Actions follow the order of the rows and not the order of the click list: the theme comes
  // first although it was named last.
  EXPECT_EQ(o.actions[0].tag, ActionTag::ToggleTheme);
  EXPECT_EQ(*o.actions[1].get<payload::OptText>(), std::optional<std::string>("fr"));
  EXPECT_EQ(o.actions[2].tag, ActionTag::SetShowHomeScreenOnStartup);
  EXPECT_EQ(*o.actions[2].get<std::uint8_t>(), 0);
}

TEST_F(Menus, ViewMenu) {
  in.view.zoom = 1.5f;
  in.view.vector_snap = {true, false, true, false};
  RecordingMenuSink s = click({"Zoom/+", "Guides", "Larger", "Show/Grid"});
  view_menu(s, in, out, false);
  EXPECT_NE(s.find("Zoom: 150%"), nullptr);
  EXPECT_NE(s.find("Brush-Size Cursor"), nullptr);
  EXPECT_EQ(s.find("Tool Strip Captions"), nullptr);
  EXPECT_NE(s.find("Snap to Special Ruler"), nullptr);
  EXPECT_EQ(s.find("Fit (Ctrl+0)") != nullptr || s.find("Fit (no shortcut)") != nullptr, true);
  std::vector<ActionTag> t = tags(out);
  EXPECT_NE(std::find(t.begin(), t.end(), ActionTag::ZoomIn), t.end());
  // None of the clicked rows asks for a scan. Building the menu posts this request by itself.
  EXPECT_NE(std::find(t.begin(), t.end(), ActionTag::ScanPressProfiles), t.end());
  for (const AppAction& a : out.actions) {
    if (a.tag == ActionTag::SetVectorSnap) {
      // The four flags are packed one byte each, the first in the lowest byte. {true, false, true,
      // false} with guides, the second flag, switched on gives 1, 1, 1, 0 and so 0x00010101. The
      // action carries the full set, so the other three must be copied from the inputs.
      EXPECT_EQ(*a.get<std::uint32_t>(), 0x00010101u);  // guides on, the other three kept
    }
    if (a.tag == ActionTag::StepInterfaceScale) {
      EXPECT_EQ(*a.get<payload::U8F32>(), (payload::U8F32{1, 0.1f}));
    }
  }
  // The check inside the loop runs only if such an action exists; this count makes sure that it
  // did, and that one click posts one action.
  EXPECT_EQ(std::count(t.begin(), t.end(), ActionTag::SetVectorSnap), 1);
  // Zoom, toggles and snap entries leave the menu open; Larger closes it.
  EXPECT_EQ(s.close_requests, 1);

  RecordingMenuSink v;
  // The last argument selects the variant for the Vector bar: Tool Strip Captions appears and Snap
  // to Special Ruler goes, the reverse of the first half.
  view_menu(v, in, out, true);
  std::vector<std::string> show;
  for (const RecordedItem* i : v.children("Show")) show.emplace_back(i->text());
  EXPECT_EQ(show, (std::vector<std::string>{"Grid", "##grid_spacing", "Canvas Scrollbars", "Tool Strip Captions",
                                            "Show Frame Time"}));
  EXPECT_EQ(v.find("Snap to Special Ruler"), nullptr);
}

TEST_F(Menus, ProofSetupStates) {
  in.view.profile_scan_running = true;
  RecordingMenuSink s;
  view_menu(s, in, out, false);
  const auto rows = s.children("Proofing/Proof Setup");
  // While a scan runs the profile list is replaced by a spinner, which leaves the Custom… row, a
  // separator and the spinner.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]->kind, RecordedItem::Kind::Separator);
  EXPECT_EQ(rows[2]->kind, RecordedItem::Kind::Spinner);

  in.view.profile_scan_running = false;
  // The last flag puts a profile in one of two groups, each with a separator above it.
  in.view.press_profiles = {{"Coated", "/p/c.icc", true}, {"Mine", "/p/m.icc", false}};
  // This path matches neither listed profile, so the active profile gets a ticked row of its own
  // under custom_profile_name. That makes 1 + 2 + 2 + 2 = 7 rows.
  in.view.proof_profile = "/x/custom.icc";
  in.view.custom_profile_name = "Custom Print";
  RecordingMenuSink t;
  view_menu(t, in, out, false);
  const auto r2 = t.children("Proofing/Proof Setup");
  ASSERT_EQ(r2.size(), 7u);  // Custom…, sep, Coated, sep, Mine, sep, Custom Print
  EXPECT_EQ(r2[3]->kind, RecordedItem::Kind::Separator);
  EXPECT_TRUE(r2[6]->checked);
}

// ---- Image ---------------------------------------------------------------------------------

TEST_F(Menus, ImageMenu) {
  in.has_document = true;
  in.canvas_width = 1200;
  in.canvas_height = 800;
  RecordingMenuSink s = click({"Canvas Size…", "Posterize…"});
  image_menu(s, in, out);
  // The dialog opens with the current canvas size already filled in.
  EXPECT_EQ(out.canvas_size, (CanvasSizeRequest{4, 1200.0f, 800.0f}));
  ASSERT_TRUE(out.filter_dialog);
  EXPECT_EQ(out.filter_dialog->values[0], 6.0f);
  EXPECT_EQ(s.find("Crop to Selection")->hover, "Select part of the canvas first");

  in.book_page = true;
  RecordingMenuSink b;
  image_menu(b, in, out);
  for (const char* e : {"Image Size…", "Canvas Size…", "Crop to Selection"})
    EXPECT_EQ(b.find(e)->hover, "Book pages share one fixed canvas size") << e;
  // A quarter turn would make a 1200 by 800 page 800 by 1200, which breaks the shared page size; a
  // half turn keeps both sides and stays enabled.
  EXPECT_FALSE(b.find("Rotate 90 Clockwise")->enabled);
  EXPECT_FALSE(b.find("Rotate 90 Counterclockwise")->enabled);
  EXPECT_TRUE(b.find("Rotate 180")->enabled);

  EXPECT_EQ(identity_cube_text().size(), 86u);
  MenuOutputs o;
  // Without the ellipsis the row adds an adjustment layer at once instead of opening a dialog.
  // Both routes start Posterize at 6, so a change to one default has to be made in the other as
  // well.
  RecordingMenuSink a = click({"Posterize"});
  adjustment_layer_menu(a, o);
  ASSERT_EQ(o.actions.size(), 1u);
  // The value sits two levels deep: the action holds a RecordPayload, which in turn holds the
  // AdjustmentKind. The pointer is checked before it is read.
  const auto* start = o.actions[0].get<RecordPayload>()->get<AdjustmentKind>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(*start, AdjustmentKind(PosterizeData{6}));
}

// ---- Layer, Select, Filter -----------------------------------------------------------------

TEST_F(Menus, LayerMenuWithoutADocument) {
  RecordingMenuSink s = click({"Merge Visible", "Delete Layer"});
  layer_menu(s, in, out);
  ASSERT_FALSE(s.items.empty());
  EXPECT_EQ(s.items[0].kind, RecordedItem::Kind::Label);
  EXPECT_EQ(s.items[0].style, LabelStyle::Weak);
  EXPECT_EQ(s.items[0].label, "Open or create a document first");
  // Starts at 1 because item 0 is the note with the reason. Separators are skipped, as their
  // enabled state says nothing.
  for (std::size_t i = 1; i < s.items.size(); ++i) {
    if (s.items[i].kind != RecordedItem::Kind::Separator) {
      EXPECT_FALSE(s.items[i].enabled) << s.items[i].label;
    }
  }
  EXPECT_TRUE(out.actions.empty());
}

TEST_F(Menus, LayerMenuStates) {
  in.has_document = true;
  // Designated initialisers must follow the order in which the fields are declared, and fields
  // left out keep their defaults. The numeric states select a reason: rasterize_state 1 reads as
  // locked, merge_down_state 0 as the bottom layer, and 1, further down, as a lock on this layer
  // or the one below.
  in.layer = {.has_document = true, .rasterize_state = 1, .can_break_link = false, .has_mask = true,
              .has_vector_mask = false, .can_add_paper = false, .can_delete_layer = false, .merge_down_state = 0};
  // The text given here is shown word for word as the hover, and its presence greys the row.
  in.commands.vectorize_unavailable = "Not available in Animation mode";
  RecordingMenuSink s = click({"Merge Visible"});
  layer_menu(s, in, out);
  EXPECT_EQ(s.find("Delete Layer")->hover, "The last layer cannot be deleted");
  EXPECT_EQ(s.find("Merge Down")->hover, "The bottom layer has nothing below it");
  EXPECT_EQ(s.find("Vectorize Layer…")->hover, "Not available in Animation mode");
  EXPECT_EQ(s.find("Break Link")->hover, "The active layer is not a clone layer");
  EXPECT_EQ(s.find("Rasterize/Rasterize Layer")->hover, "The layer is locked");
  EXPECT_EQ(s.find("New/Add Paper Layer")->hover, "The canvas already has a paper base");
  EXPECT_TRUE(s.find("Mask/Mask to Selection")->enabled);
  EXPECT_EQ(s.find("Mask/Path to Selection")->hover, "The active layer has no vector mask");
  EXPECT_EQ(s.find("Mask/Mask Selection")->hover, "Select part of the canvas first");
  EXPECT_EQ(s.find("Transform/Edit Transform")->hover,
            "The active layer has no retained transform: transform or warp a plain raster layer first");
  EXPECT_TRUE(s.find("New/Duplicate Layer")->hover.ends_with("(Ctrl+J)") ||
              s.find("New/Duplicate Layer")->hover.ends_with("(no shortcut)"));
  EXPECT_EQ(tags(out), std::vector<ActionTag>{ActionTag::MergeVisible});
  EXPECT_TRUE(s.closed());

  in.layer.merge_down_state = 1;
  in.commands.show_layer_effects = false;  // Vector mode
  RecordingMenuSink v;
  layer_menu(v, in, out);
  EXPECT_EQ(v.find("Merge Down")->hover, "Unlock this layer and the one below it to merge them");
  EXPECT_EQ(v.find("Rasterize/Rasterize Text")->hover, "The active layer is not a text layer");
  EXPECT_FALSE(v.find("Rasterize/Rasterize Text")->enabled);

  // The mask entries act on a raster mask: with one they run, without one they are greyed.
  const char* const mask_entries[] = {"Mask/Apply Layer Mask", "Mask/Enable/Disable Layer Mask", "Mask/Delete Layer Mask"};
  // The name "Enable/Disable Layer Mask" contains a slash itself, so in its path only the first
  // slash marks the submenu.
  for (const char* entry : mask_entries) EXPECT_TRUE(v.find(entry)->enabled) << entry;
  in.layer.has_mask = false;
  in.layer.active_is_text = true;
  RecordingMenuSink bare = click({"Mask/Apply Layer Mask", "Mask/Enable/Disable Layer Mask", "Mask/Delete Layer Mask"});
  layer_menu(bare, in, out);
  for (const char* entry : mask_entries) {
    EXPECT_FALSE(bare.find(entry)->enabled) << entry;
    EXPECT_EQ(bare.find(entry)->hover, "The active layer has no mask") << entry;
  }
  EXPECT_TRUE(bare.find("Rasterize/Rasterize Text")->enabled);
  // v was recorded before has_mask was cleared, with show_layer_effects off. The row is left out
  // altogether, not greyed.
  EXPECT_EQ(v.find("Layer Effects…"), nullptr);
  const auto top = v.children("");
  // New, Delete Layer, separator, then Mask directly.
  EXPECT_EQ(top[2]->kind, RecordedItem::Kind::Separator);
  // If the hidden Layer Effects row left its separator behind, two separators would follow each
  // other and Mask would move down one place.
  EXPECT_EQ(top[3]->text(), "Mask");
}

TEST_F(Menus, SelectMenu) {
  RecordingMenuSink s;
  select_menu(s, in, out);
  EXPECT_EQ(s.find("Select All")->hover, "Open or create a document first");
  // Deselect lacks both a document and a selection at this point. The document is named first;
  // once one is open, the same row asks for a selection.
  EXPECT_EQ(s.find("Deselect")->hover, "Open or create a document first");
  EXPECT_EQ(s.find("Reselect")->hover, "No selection has been deselected yet");
  EXPECT_FALSE(s.find("Modify")->enabled);
  EXPECT_EQ(s.find("Load Selection")->hover, "Open or create a document first");
  EXPECT_FALSE(s.find("Quick Mask")->enabled);

  in.has_document = true;
  RecordingMenuSink d;
  select_menu(d, in, out);
  EXPECT_EQ(d.find("Deselect")->hover, "Select part of the canvas first");
  EXPECT_EQ(d.find("Modify")->hover, "Select part of the canvas first");
  EXPECT_TRUE(d.find("Select All")->enabled);
  EXPECT_EQ(d.find("Select All")->shortcut, "Ctrl+A");
  EXPECT_EQ(d.find("Delete Saved Selection")->hover, "No selection has been saved as a channel yet");

  // Modify > Feather opens the dialog at 4.0 and appends nothing.
  in.has_selection = true;
  MenuOutputs o;
  RecordingMenuSink m = click({"Feather…"});
  select_menu(m, in, o);
  // The dialog request carries the starting amount, 4.0, and a number for the chosen operation.
  EXPECT_EQ(o.modify_selection, (ModifySelectionRequest{4.0f, 3}));
  EXPECT_TRUE(o.actions.empty());
  EXPECT_TRUE(m.closed());
}

TEST_F(Menus, SavedSelectionLists) {
  in.has_document = true;
  // The two channels named Sky give rows with equal paths, so one click target hits both rows in
  // the same pass. That shows whether each row carries its own id, 8 or 9.
  in.channels = {{std::string(50, 'w'), 7}, {"Sky", 8}, {"Sky", 9}};
  RecordingMenuSink s = click({"Delete Saved Selection/Sky", "Load Selection/Sky/Subtract from Selection"});
  select_menu(s, in, out);
  const auto del = s.children("Delete Saved Selection");
  ASSERT_EQ(del.size(), 3u);
  EXPECT_TRUE(del[0]->label.ends_with("\xE2\x80\xA6"));
  // The cut label can't identify a channel, so the hover starts with the full name, followed by a
  // blank line and the usual help text.
  EXPECT_EQ(del[0]->hover, std::string(50, 'w') + "\n\nRemove this saved selection (undoable)");
  // Two channels of the same name: each acts on its own id.
  std::vector<std::uint64_t> deleted;
  std::vector<payload::U64U8> loaded;
  for (const AppAction& a : out.actions) {
    if (a.tag == ActionTag::DeleteSelectionChannel) deleted.push_back(*a.get<std::uint64_t>());
    if (a.tag == ActionTag::LoadSelectionChannel) loaded.push_back(*a.get<payload::U64U8>());
  }
  EXPECT_EQ(deleted, (std::vector<std::uint64_t>{8, 9}));
  // The second number is the way of combining, 2 for Subtract from Selection.
  EXPECT_EQ(loaded, (std::vector<payload::U64U8>{{8, 2}, {9, 2}}));

  MenuOutputs o;
  // Starts with old text and a closed dialog, so the checks show that the click replaces the text
  // and opens it. Both Sky rows are hit, and the text is the same whichever comes last.
  o.channel_rename = {"old", 1, false};
  RecordingMenuSink r = click({"Rename Saved Selection/Sky"});
  select_menu(r, in, o);
  EXPECT_EQ(o.channel_rename.text, "Sky");
  EXPECT_TRUE(o.channel_rename.open);
}

TEST_F(Menus, FilterPresets) {
  in.has_document = true;
  struct Case {
    const char* entry;
    std::uint8_t kind;
    // The dialog has three value slots for whatever filter is chosen, and unused slots must be
    // zero: Median starts at 3 and 50 and leaves the third at 0.
    std::array<float, 3> values;
  };
  const Case cases[] = {
      {"Gaussian Blur…", 9, {4, 0, 0}},   {"Lens Blur…", 18, {8, 0, 0}},  {"Motion Blur…", 19, {0, 20, 0}},
      {"Sharpen…", 10, {1, 2, 0}},        {"Median…", 17, {3, 50, 0}},    {"Emboss…", 20, {135, 1, 0}},
      {"Edge Detect…", 21, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new output for each case, so a request left over from the previous filter can't satisfy
    // the check.
    MenuOutputs o;
    RecordingMenuSink s = click({c.entry});
    filter_menu(s, in, o);
    ASSERT_TRUE(o.filter_dialog) << c.entry;
    EXPECT_EQ(o.filter_dialog->kind, c.kind) << c.entry;
    EXPECT_EQ(o.filter_dialog->values, c.values) << c.entry;
    EXPECT_EQ(o.filter_dialog->flag, 0) << c.entry;
    EXPECT_TRUE(o.actions.empty());
    EXPECT_TRUE(s.closed());
  }
  RecordingMenuSink s;
  filter_menu(s, in, out);
  EXPECT_EQ(s.find("Gaussian Blur…")->hover, "");
  EXPECT_EQ(s.find("Sharpen…")->hover, "");

  in.filter_dialog_open = true;
  RecordingMenuSink open = click({"Repeat Last Filter"});
  filter_menu(open, in, out);
  EXPECT_EQ(open.find("Repeat Last Filter")->hover, "Apply or cancel the open filter first");
  EXPECT_TRUE(out.actions.empty());
  // The filter dialog still counts as open here, but the missing document is the reason that
  // Median shows.
  in.has_document = false;
  RecordingMenuSink none;
  filter_menu(none, in, out);
  EXPECT_EQ(none.find("Median…")->hover, "Open or create a document first");
  EXPECT_EQ(none.items.back().kind, RecordedItem::Kind::Label);
}

// ---- Window --------------------------------------------------------------------------------

TEST_F(Menus, WindowMenuNeverClosesOnClick) {
  // Each pair is a panel number and whether it is open. The checks here and in WindowMenuEdges tie
  // 0 to Layers, 1 to Brush and 3 to Create Brush.
  in.window.panels = {{0, true}, {1, false}, {3, true}};
  in.window.left_area_has_panels = true;
  in.window.left_panels_choice = 1;
  in.window.workspaces = {"Paint", "Ink"};
  // The first pass has no clicks and only collects the row names, the second clicks each of them.
  // The names are copied into strings because the recorded items are cleared in between, while the
  // click set stays.
  RecordingMenuSink s;
  window_menu(s, in, out, false);
  for (const RecordedItem& i : s.items)
    if (i.kind != RecordedItem::Kind::Separator && i.kind != RecordedItem::Kind::Label) s.clicks.insert(std::string(i.text()));
  s.items.clear();
  window_menu(s, in, out, false);
  EXPECT_FALSE(s.closed());
  // Without this, a menu in which no click landed would also count as never closed.
  EXPECT_GT(out.actions.size(), 6u);
  EXPECT_TRUE(s.find("Brush")->enabled);  // the standard bar never greys brush panels
  EXPECT_EQ(s.find("Layers")->tint, in.window.open_panel_tint);
  EXPECT_FALSE(s.find("Brush")->tint);
}

TEST_F(Menus, WindowMenuEdges) {
  in.window.panels = {{1, false}, {3, true}};
  in.window.left_panels_choice = 2;
  // Show Left Panels is greyed because the left area is empty, so its click is lost and the one
  // action below belongs to Create Brush.
  RecordingMenuSink s = click({"Show Left Panels", "Create Brush"});
  window_menu(s, in, out, true);
  EXPECT_EQ(s.find("Show Left Panels")->hover, "The left panel area is empty. Drag a panel tab there first");
  EXPECT_EQ(s.find("Use Responsive Panel Layout"), nullptr);
  EXPECT_FALSE(s.find("Brush")->enabled);
  EXPECT_EQ(s.find("Brush")->hover, "Raster brushes work in Illustration and Animation, not in Vector");
  EXPECT_TRUE(s.find("Create Brush")->enabled);  // open: it can be closed
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(*out.actions[0].get<payload::U8x2>(), (payload::U8x2{3, 0}));
  EXPECT_EQ(s.items.back().text(), "Save Workspace As…");

  // Name budget: W = min(300, max(0, A - (wR+2P) - (wD+2P) - 2S - 2P)).
  in.window.workspaces = {std::string(80, 'n')};
  RecordingMenuSink w;
  w.available_width = 1000;
  window_menu(w, in, out, false);
  const RecordedItem& wide = w.items[w.items.size() - 3];
  // At a width of 1000 the space left for the name exceeds the cap, so W is 300, and the row adds
  // 2P = 8 for its padding. At a width of 20 the sum is negative and max turns it into 0, which
  // leaves an empty label in a row 8 wide.
  EXPECT_EQ(wide.width, 300 + 8);
  EXPECT_TRUE(wide.label.ends_with("\xE2\x80\xA6"));
  RecordingMenuSink n;
  n.available_width = 20;
  window_menu(n, in, out, false);
  const RecordedItem& narrow = n.items[n.items.size() - 3];
  EXPECT_EQ(narrow.width, 8);
  EXPECT_EQ(narrow.label, "");
}

// ---- Vector --------------------------------------------------------------------------------

TEST_F(Menus, VectorCommandMenus) {
  in.has_document = true;
  in.vector.document_open = true;
  RecordingMenuSink o;
  vector_command_menu(o, "Object", in, out);
  int artboards = 0;
  // Adds 1 for each matching row. A plain find would not notice the row being listed twice.
  for (const RecordedItem& i : o.items) artboards += i.text() == "Artboards and Export Sets…";
  EXPECT_EQ(artboards, 1);

  RecordingMenuSink p;
  vector_command_menu(p, "Path", in, out);
  const auto top = p.children("");
  std::vector<std::string> texts;
  for (const RecordedItem* i : top) texts.emplace_back(i->text());
  // The empty text is the separator between the commands and the three submenus.
  EXPECT_EQ(texts, (std::vector<std::string>{"Convert to Path", "Close Paths", "Offset and Live Offset…",
                                             "Simplify…", "Join Selected Paths", "Outline Stroke", "", "Nodes", "Combine Shapes",
                                             "Compound Paths"}));

  RecordingMenuSink t;
  vector_command_menu(t, "Tools", in, out);
  EXPECT_EQ(t.items.size(), 29u);
  RecordingMenuSink e;
  vector_command_menu(e, "Edit", in, out);
  EXPECT_EQ(e.items.size(), 9u);
  RecordingMenuSink none;
  // A name that matches no menu draws nothing.
  vector_command_menu(none, "object arrange", in, out);
  EXPECT_TRUE(none.items.empty());

  // With nothing selected Group explains itself; a click on an enabled row appends one
  // VectorCommand with its id and closes the menu.
  RecordingMenuSink g = click({"Paste"});
  vector_command_menu(g, "Object", in, out);
  EXPECT_EQ(g.find("Group")->hover, "Select at least two graphic objects");
  MenuOutputs po;
  // The sink is used again, so it now holds the rows of both menus, while the new output receives
  // the Edit click alone.
  vector_command_menu(g, "Edit", in, po);
  ASSERT_EQ(po.actions.size(), 1u);
  EXPECT_EQ(*po.actions[0].get<std::string>(), "vector.paste");
  EXPECT_EQ(g.find("Cut")->shortcut, "Ctrl+X");
}

// In German the rows, their submenus and the reason a row is greyed are all German, and a
// submenu keeps its place: its id does not depend on the language.
TEST_F(Menus, GermanVectorMenusReadInGerman) {
  // Only the visible text changes with the language. The menu names passed in, such as "Path" and
  // "Object", are fixed ids and stay in English.
  set_ui_language("de");
  in.has_document = true;
  in.vector.document_open = true;
  RecordingMenuSink p;
  vector_command_menu(p, "Path", in, out);
  std::vector<std::string> texts;
  for (const RecordedItem* i : p.children("")) texts.emplace_back(i->text());
  EXPECT_EQ(texts, (std::vector<std::string>{"In Pfad umwandeln", "Pfade schließen", "Versatz und Live-Versatz…",
                                             "Vereinfachen…", "Ausgewählte Pfade verbinden", "Konturlinie", "",
                                             "Knoten", "Formen kombinieren", "Zusammengesetzte Pfade"}));
  RecordingMenuSink o;
  vector_command_menu(o, "Object", in, out);
  EXPECT_EQ(o.find("Gruppieren")->hover, "Wählen Sie mindestens zwei Grafikobjekte");
  EXPECT_NE(o.find("Transformieren"), nullptr);
  // has_document stays true, so the reason must come from the vector document flag.
  in.vector.document_open = false;
  RecordingMenuSink closed;
  vector_command_menu(closed, "Object", in, out);
  EXPECT_EQ(closed.find("Gruppieren")->hover, "Öffnen oder erstellen Sie zuerst ein Dokument");

  in.mode = DocumentMode::Vector;
  in.move_destinations = {{"Back", 1, true}};
  RecordingMenuSink v;
  canvas_context_menu(v, in, out);
  EXPECT_NE(v.find("In Ebene verschieben"), nullptr);
  EXPECT_NE(v.find("Objekt"), nullptr);
}

TEST_F(Menus, VectorBarEditAndWindow) {
  in.mode = DocumentMode::Vector;
  RecordingMenuSink s = click({"Customize Vector Toolbar"});
  vector_menu_content(s, "Edit", in, out);
  const auto top = s.children("");
  EXPECT_EQ(top[0]->text(), "Undo");
  EXPECT_EQ(top[0]->label, "Undo");  // no glyph in the Vector bar
  EXPECT_EQ(top[0]->hover, "Nothing to undo");
  EXPECT_EQ(top[2]->kind, RecordedItem::Kind::Separator);
  EXPECT_EQ(top[3]->text(), "Cut");
  EXPECT_EQ(top.back()->text(), "Preferences");

  // Uses the same sink again, which adds to its items and may move them, so the pointers in top
  // have to be read before this call. The clicked row belongs to this menu, and the Edit pass
  // added no action.
  vector_menu_content(s, "Window", in, out);
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(*out.actions[0].get<payload::U8x2>(), (payload::U8x2{16, 1}));
  EXPECT_EQ(s.close_requests, 1);

  // The workspaces submenu holds the three presets in order; a pick posts its number and
  // closes the menu.
  MenuOutputs picked;
  RecordingMenuSink w = click({"Vector Workspaces/Node Editing"});
  vector_menu_content(w, "Window", in, picked);
  std::vector<std::string> names;
  for (const RecordedItem* i : w.children("Vector Workspaces")) names.emplace_back(i->text());
  EXPECT_EQ(names, (std::vector<std::string>{"Vector Essentials", "Node Editing", "Lettering"}));
  ASSERT_EQ(picked.actions.size(), 1u);
  EXPECT_EQ(picked.actions[0].tag, ActionTag::ApplyVectorWorkspace);
  // The payload is the position in the submenu counted from zero: Node Editing is the second of
  // three and gives 1.
  EXPECT_EQ(*picked.actions[0].get<std::uint8_t>(), 1);
  EXPECT_EQ(w.close_requests, 1);
}

TEST_F(Menus, CanvasContextMenu) {
  in.has_document = true;
  RecordingMenuSink s;
  canvas_context_menu(s, in, out);
  EXPECT_NE(s.find("Undo"), nullptr);
  EXPECT_EQ(s.find("Cut")->hover, "Select part of the canvas first");

  in.mode = DocumentMode::Vector;
  in.move_destinations = {{"Back", 1, true}, {"Locked", 2, false}};
  // The first number ties a group to its layer and the second is its own id. Hidden has its first
  // flag off and is left out; Inner has its last flag on and is greyed.
  in.move_groups = {{1, 10, "Outer", 0, true, false}, {1, 11, "Inner", 3, true, true}, {2, 12, "Other", 0, true, false},
                    {1, 13, "Hidden", 0, false, false}};
  RecordingMenuSink v = click({"Move to Layer/Back/Outer"});
  canvas_context_menu(v, in, out);
  const auto layers = v.children("Move to Layer");
  ASSERT_EQ(layers.size(), 3u);  // the note, then the rows last to first
  // Rows run from the last destination to the first, so Locked stands above Back, although Back
  // comes first in the input.
  EXPECT_EQ(layers[1]->text(), "Locked");
  EXPECT_FALSE(layers[1]->enabled);
  const auto back = v.children("Move to Layer/Back");
  ASSERT_EQ(back.size(), 3u);  // Layer Root, Outer, Inner (Hidden and other layers' groups left out)
  // The indent is two spaces per level: Inner is at level 3 and gets six.
  EXPECT_EQ(back[2]->label, "      Inner");
  EXPECT_FALSE(back[2]->enabled);
  ASSERT_EQ(out.actions.size(), 1u);
  // The action names the target by layer id and group id, here 1 and 10 for Outer inside Back.
  EXPECT_EQ(*out.actions[0].get<payload::U64x2>(), (payload::U64x2{1, 10}));
}

}  // namespace
}  // namespace quoril
