// The File menu with its recent lists and import/export sections, and the Help menu with
// the manual search.
#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>

#include "common/utf8_lossy.h"
#include "ui/gui/text_measure.h"
#include "ui/menus/menu_helpers.h"
#include "ui/menus/menus.h"

namespace quoril {

using namespace menu_detail;

namespace {

// Compared against sink.text_width, so it limits the drawn width of a label and not its number of
// characters.
constexpr float kRecentLabelWidth = 300.0f;

// File names can hold bytes that are not valid UTF-8, so path text passes through here before it
// is drawn. The cast only lets the chars be read as bytes, and the result is a new string that no
// longer depends on s.
std::string lossy(const std::string& s) {
  return utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// A recent list entry: the label elided to 300 points, the whole path on hover.
bool recent_entry(MenuSink& sink, const std::filesystem::path& path, const std::string& label) {
  // Only the drawn label is shortened. The hover below is built from the path itself, so two files
  // with the same name in different folders can still be told apart.
  const std::string shown = elide_text(label, kRecentLabelWidth, [&](std::string_view t) { return sink.text_width(t); }).text;
  const std::string whole = lossy(path.string());
  // True means the entry was chosen. The caller then posts the path it passed in, never the elided
  // or lossy text, which might not name the file any more.
  return menu_action(sink, MenuEntry{.label = shown, .hover = whole});
}

// Draws the four export formats under one heading. They share a single enabled flag and a single
// reason, worked out once before the loop, so the rows are greyed together.
void export_animation_menu_item(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const AnimationMenuStatus& a = in.animation;
  sink.separator();
  sink.label(tr("menu.export_animation"), LabelStyle::Weak);
  // An export needs animation mode, at least two frames, no export in progress and no open book.
  // With 1 frame the rows are grey, with 2 they are live.
  const bool enabled = a.animation_mode && a.frame_count >= 2 && !a.export_running && !in.book_open;
  // The first cause that applies wins, with the open book ahead of the rest: a book open while an
  // export runs gives the book reason. The last branch is a catch-all, so a new condition added to
  // enabled needs its own branch here, or the hover would blame the frame count. When the rows are
  // enabled the text is still set but serves only as the disabled hover.
  std::string_view reason;
  if (in.book_open) reason = tr("menu.animation_is_not_available_in_a_book");
  else if (!a.animation_mode) reason = tr("menu.switch_to_animation_mode_to_export");
  else if (a.export_running) reason = tr("menu.an_export_is_already_running");
  else reason = tr("menu.needs_more_than_one_frame");
  struct Format {
    // A translation key, turned into text by icon_text when the row is drawn.
    std::string_view key;
    // The value posted with ExportAnimation. It is stored beside the key because the rows are not
    // in numeric order: the second row posts 2 and the third posts 1, so the loop position could
    // not stand in for it.
    std::uint8_t byte;
  };
  // GIF 0, MP4 1, Animated PNG 2, PNG Sequence 3, listed in menu order.
  constexpr std::array<Format, 4> kFormats = {{{"menu.gif", 0}, {"menu.animated_png_apng", 2},
                                               {"menu.mp4_video", 1}, {"menu.png_sequence", 3}}};
  for (const Format& f : kFormats) {
    const std::string label = icon_text(0xE792, f.key);
    // Animated PNG says what sets it apart from GIF.
    const std::string_view hover = f.byte == 2 ? tr("menu.one_file_that_keeps_transparency_plays_c95e") : std::string_view();
    if (menu_action(sink, for_action(in, ActionTag::ExportAnimation,
                                     MenuEntry{.label = label, .enabled = enabled, .hover = hover, .disabled_hover = reason})))
      push<ActionTag::ExportAnimation>(out, f.byte);
  }
  // Repeats the frame count reason as visible text, so that it can be read without hovering over a
  // grey row. It appears at 0 or 1 frames, and only in animation mode.
  if (a.animation_mode && a.frame_count < 2) sink.label(tr("menu.needs_more_than_one_frame"), LabelStyle::Weak);
}

// Draws the GIF, image sequence and audio imports. The first two need no document and no animation
// mode, only that no book is open, while the audio entry needs an animation to attach to.
void import_animation_menu_items(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string gif = icon_text(0xE792, "menu.import_gif_as_animation_frames");
  const std::string seq = icon_text(0xE792, "menu.import_image_sequence_as_animation_frames");
  const std::string_view reason = tr("menu.close_the_open_book_before_importing_4dbc");
  if (menu_action(sink, for_action(in, ActionTag::ImportGif, MenuEntry{.label = gif, .enabled = !in.book_open,
                                  .hover = tr("menu.import_an_animated_gif_into_a_0bf9"), .disabled_hover = reason})))
    push<ActionTag::ImportGif>(out);
  if (menu_action(sink, for_action(in, ActionTag::ImportImageSequence, MenuEntry{.label = seq, .enabled = !in.book_open,
                                  .hover = tr("menu.import_a_folder_of_numbered_images_07a7"), .disabled_hover = reason})))
    push<ActionTag::ImportImageSequence>(out);
  // The sound goes onto the timeline of the animation that is open.
  const bool animation = in.animation.animation_mode && !in.book_open;
  // Outside animation mode this entry is grey while the two above it stay live.
  if (menu_action(sink, for_action(in, ActionTag::LoadAudio,
                                   MenuEntry{.label = icon_text(0xE792, "menu.import_audio"), .enabled = animation,
                                             .hover = tr("menu.import_audio_hover"),
                                             .disabled_hover = tr("menu.switch_to_animation_mode_to_import_audio")})))
    push<ActionTag::LoadAudio>(out);
}

}  // namespace

// Gives the file name with its extension, so "/art/cat.png" becomes "cat.png". A path that ends in
// a separator has an empty filename, and "." or ".." says nothing useful, so in those cases the
// whole path is returned and the entry is not blank.
std::string recent_file_label(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == ".." || name == ".") return lossy(path.string());
  return lossy(name.string());
}

// Like recent_file_label, but without the last extension.
std::string recent_book_label(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == ".." || name == ".") return lossy(path.string());
  const std::string text = name.string();
  const std::size_t dot = text.rfind('.');
  // Only the last dot counts, so "saga.v2.ext" becomes "saga.v2". A name with no dot is kept
  // whole, and so is one whose only dot comes first, such as ".saga", which would otherwise be cut
  // to nothing.
  if (dot == std::string::npos || dot == 0) return lossy(text);
  return lossy(text.substr(0, dot));
}

// Fills the Open Recent submenu. file_menu opens it only when the list has entries, so the clear
// entry at the end always has something to clear when reached from there.
void recent_files_menu(MenuSink& sink, std::span<const std::filesystem::path> paths, MenuOutputs& out) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Labels can repeat, since two folders may hold files of the same name, so each row gets its
    // own id from its position.
    IdScope id(sink, std::to_string(i));
    if (recent_entry(sink, paths[i], recent_file_label(paths[i]))) push<ActionTag::OpenRecent>(out, paths[i]);
  }
  sink.separator();
  if (menu_action(sink, MenuEntry{.label = tr("menu.clear_recent")})) push<ActionTag::ClearRecent>(out);
}

// The book counterpart of recent_files_menu: it posts OpenRecentBook, shows names without their
// extension, and ends with the list, with no separator or clear entry.
void recent_paths_menu_items(MenuSink& sink, std::span<const std::filesystem::path> paths, MenuOutputs& out) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    IdScope id(sink, std::to_string(i));
    if (recent_entry(sink, paths[i], recent_book_label(paths[i]))) push<ActionTag::OpenRecentBook>(out, paths[i]);
  }
}

// The Import As entry needs an open document, but the animation submenu below it does not, because
// a GIF or a sequence can be imported with nothing open. The two are therefore enabled separately.
void import_as_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string import = icon_text(0xE256, "menu.import_as");
  if (menu_action(sink, for_action(in, ActionTag::ImportAs, MenuEntry{.label = import, .enabled = in.has_document,
                                  .hover = tr("menu.choose_what_to_bring_in"), .disabled_hover = tr("cmd.reason.no_doc")})))
    push<ActionTag::ImportAs>(out);
  const std::string anim = icon_text(0xE792, "menu.import_animation");
  // The submenu itself is never greyed here, so the user can open it and read on each entry why
  // that entry is unavailable. As with the other submenus, end_menu is called only when begin_menu
  // returned true.
  if (sink.begin_menu(MenuEntry{.label = anim})) {
    import_animation_menu_items(sink, in, out);
    sink.end_menu();
  }
}

// Mirrors import_as_menu: the Export As entry depends on a document, while the animation submenu
// can be opened regardless and export_animation_menu_item greys its own rows.
void export_as_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const std::string exp = icon_text(0xEAF0, "menu.export_as");
  if (menu_action(sink, for_action(in, ActionTag::ExportAs, MenuEntry{.label = exp, .enabled = in.has_document,
                                  .hover = tr("menu.choose_the_format_the_crop_the_e30c"),
                                  .disabled_hover = tr("cmd.reason.no_doc")})))
    push<ActionTag::ExportAs>(out);
  const std::string anim = icon_text(0xE792, "menu.export_animation");
  if (sink.begin_menu(MenuEntry{.label = anim})) {
    export_animation_menu_item(sink, in, out);
    sink.end_menu();
  }
}

// Draws the whole File menu from top to bottom, reading state from in and writing choices to out.
// A menu_mode of 1 selects the vector wording for the new document entry and folds import and
// export into submenus. Nothing is carried out here: a chosen entry only records a request or an
// action.
void file_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, std::uint8_t menu_mode) {
  const std::string_view no_doc = tr("cmd.reason.no_doc");
  // Shared by Open and Open Recent, which are blocked by the same condition and should explain it
  // in the same words.
  const std::string_view book_blocks_open = tr("menu.close_the_open_book_before_opening_5d2c");
  const std::string_view no_books = tr("menu.books_are_not_available_in_animation_3df9");
  // Asked once and used for the three book entries, so New Book, Open Book and Open Recent Book
  // agree about whether books can be used.
  const bool books = in.books_available();

  const std::string home = icon_text(0xE2C2, "menu.home");
  if (menu_action(sink, for_action(in, ActionTag::Home, MenuEntry{.label = home}))) push<ActionTag::Home>(out);
  sink.separator();

  // The label here and the chord below must switch on the same test, or the entry would advertise
  // the shortcut of the other command.
  const std::string new_label = icon_text(0xE236, menu_mode == 1 ? "menu.new_vector_document" : "menu.new");
  const std::string new_chord =
      chord_text(in, named(menu_mode == 1 ? CommandTag::new_vector_document : CommandTag::new_document));
  // The dialog it opens posts NewDocument: without that action's route the entry is greyed.
  if (menu_action(sink, for_action(in, ActionTag::NewDocument,
                                   MenuEntry{.label = new_label, .shortcut = new_chord, .enabled = !in.book_open,
                                             .disabled_hover = tr("menu.close_the_open_book_before_creating_c0bb")}))) {
    // The choice goes into out.new_document and not into the pushed actions. The mode travels with
    // it, so the request matches the label that was clicked.
    NewDocumentRequest r;
    r.mode = menu_mode;
    out.new_document = r;
  }
  const std::string open = icon_text(0xE256, "menu.open");
  const std::string open_chord = chord_text(in, named(CommandTag::open));
  if (menu_action(sink, for_action(in, ActionTag::Open, MenuEntry{.label = open, .shortcut = open_chord, .enabled = !in.book_open,
                                                                  .disabled_hover = book_blocks_open})))
    push<ActionTag::Open>(out);
  {
    // Open Recent needs both no open book and a list with something in it.
    const bool enabled = !in.book_open && !in.recent_files.empty();
    // The braces around this block end the scope right after the submenu, so Close below is not
    // greyed along with it.
    DisabledScope scope(sink, !enabled);
    const std::string label = icon_text(0xE1A0, "menu.open_recent");
    // The open book is named first. With a book open and an empty list, the hover asks for the
    // book to be closed instead of saying that there are no recent documents.
    const std::string_view reason = in.book_open ? book_blocks_open : tr("menu.no_recently_opened_documents_yet");
    if (sink.begin_menu(MenuEntry{.label = label, .enabled = enabled, .disabled_hover = reason})) {
      recent_files_menu(sink, in.recent_files, out);
      sink.end_menu();
    }
  }
  // One entry serves two cases: with a book open it reads as closing the book and posts CloseBook,
  // otherwise it posts Close with the id of the active document. The label and the pushed action
  // both test in.book_open and have to stay in step.
  const std::string close = icon_text(0xE4F8, in.book_open ? "menu.close_book" : "menu.close");
  if (menu_action(sink, MenuEntry{.label = close, .enabled = in.has_document, .disabled_hover = no_doc})) {
    if (in.book_open) push<ActionTag::CloseBook>(out);
    else push<ActionTag::Close>(out, in.active_document_id);
  }
  sink.separator();

  const std::string new_book = icon_text(0xE0E2, "menu.new_book");
  if (menu_action(sink, for_action(in, ActionTag::NewBook, MenuEntry{.label = new_book, .enabled = books,
                                  .hover = tr("menu.start_a_multi_page_comic_manga_5759"), .disabled_hover = no_books})))
    push<ActionTag::NewBook>(out);
  const std::string open_book = icon_text(0xE0E6, "menu.open_book");
  if (menu_action(sink, for_action(in, ActionTag::OpenBook, MenuEntry{.label = open_book, .enabled = books, .disabled_hover = no_books})))
    push<ActionTag::OpenBook>(out);
  {
    // Same pattern as Open Recent, except that the general availability of books takes the place
    // of the open book test.
    const bool enabled = books && !in.recent_books.empty();
    DisabledScope scope(sink, !enabled);
    const std::string label = icon_text(0xE1A0, "menu.open_recent_book");
    // When books are available, the only cause left for a grey entry is an empty list.
    const std::string_view reason = books ? tr("menu.no_recently_opened_books_yet") : no_books;
    if (sink.begin_menu(MenuEntry{.label = label, .enabled = enabled, .disabled_hover = reason})) {
      recent_paths_menu_items(sink, in.recent_books, out);
      sink.end_menu();
    }
  }
  sink.separator();

  // An open book can be saved even when has_document is false, so either one is enough.
  const bool can_save = in.book_open || in.has_document;
  // Only the wording changes for a book. Save and SaveAs are posted without saying which is meant,
  // so whatever handles them has to tell a book from a document itself.
  const std::string save = icon_text(0xE248, in.book_open ? "menu.save_book" : "menu.save");
  const std::string save_chord = chord_text(in, named(CommandTag::save));
  if (menu_action(sink, for_action(in, ActionTag::Save, MenuEntry{.label = save, .shortcut = save_chord, .enabled = can_save,
                                                                  .disabled_hover = no_doc})))
    push<ActionTag::Save>(out);
  const std::string save_as = icon_text(0xEAF4, in.book_open ? "menu.save_book_as" : "menu.save_as");
  const std::string save_as_chord = chord_text(in, named(CommandTag::save_as));
  if (menu_action(sink, for_action(in, ActionTag::SaveAs, MenuEntry{.label = save_as, .shortcut = save_as_chord,
                                                                    .enabled = can_save, .disabled_hover = no_doc})))
    push<ActionTag::SaveAs>(out);
  sink.separator();

  // In this mode the shared import and export entries move one level down, which makes the
  // animation imports a submenu inside a submenu. The same two functions draw them in both
  // branches, so a change there shows up in both layouts.
  if (menu_mode == 1) {
    if (sink.begin_menu(MenuEntry{.label = tr("menu.place_import")})) {
      import_as_menu(sink, in, out);
      sink.end_menu();
    }
    if (sink.begin_menu(MenuEntry{.label = tr("menu.export")})) {
      export_as_menu(sink, in, out);
      sink.end_menu();
    }
    // Posts ShowPanel with a panel kind and an open flag, the same pair that window_menu sends.
    // Kind 17 is the position of "panel.title.gartboards" in kPanels, so reordering that table
    // would make this entry open a different panel. The 1 asks for the panel to be shown, and the
    // entry never hides it.
    if (menu_action(sink, for_action(in, ActionTag::ShowPanel, MenuEntry{.label = tr("menu.artboards_and_export_sets"), .enabled = in.has_document,
                                    .disabled_hover = no_doc})))
      push<ActionTag::ShowPanel>(out, payload::U8x2{17, 1});
  } else {
    import_as_menu(sink, in, out);
    export_as_menu(sink, in, out);
  }
  sink.separator();
  const std::string quit = icon_text(0xE42A, "menu.quit");
  if (menu_action(sink, for_action(in, ActionTag::Quit, MenuEntry{.label = quit}))) push<ActionTag::Quit>(out);
}

// ---- Help ----------------------------------------------------------------------------------

namespace {

// One searchable section of the manual. The title is a translation key and is searched as
// displayed, whereas the keywords are searched exactly as written in the table, in any interface
// language. The anchor goes after the "#" of the manual address.
struct ManualTopic {
  std::string_view title_key, keywords, anchor;
};
// Keywords must be lower case, because the query is lowered before the comparison but the keywords
// are not: "PSD" written here would never be found. The table order is also the order in which
// results are listed. The array size is part of the type, so adding a topic means raising the 15.
constexpr std::array<ManualTopic, 15> kManualTopics = {{
    {"menu.manual_topic.getting_started", "first drawing tutorial begin new beginner install", "getting-started"},
    {"menu.manual_topic.the_interface", "panels docks workspace toolbar window layout", "the-interface"},
    {"menu.manual_topic.brush_tool", "brush tip size hardness flow opacity stabilization abr", "brush-tool"},
    {"menu.manual_topic.layers", "layer folder group opacity blend lock adjustment fill", "layers"},
    {"menu.manual_topic.clipping_masks", "mask clip clipping alpha lock transparency", "clipping-masks"},
    {"menu.manual_topic.selections", "select marquee lasso wand feather channel modify reselect", "selections"},
    {"menu.manual_topic.filters_and_adjustments", "levels curves hue blur sharpen threshold halftone posterize tone",
     "filters-and-adjustments"},
    {"menu.manual_topic.color", "colour palette swatch harmony wheel picker eyedropper", "color"},
    {"menu.manual_topic.text_tool", "type font wrap outline balloon lettering justify", "text-tool"},
    {"menu.manual_topic.vector_tools", "path bezier pen shape stroke fill svg object", "vector-tools"},
    {"menu.manual_topic.animation_mode", "frame cel timeline onion skin playback hold export gif", "animation-mode"},
    {"menu.manual_topic.book_comics_and_manga", "page panel gutter bleed webtoon spread rename setup", "book-comics-and-manga"},
    {"menu.manual_topic.file_formats_and_export", "save open psd png jpeg export import quoril morvinel size", "file-formats-and-export"},
    {"menu.manual_topic.timelapse", "record video process capture mp4", "timelapse"},
    {"menu.manual_topic.preferences_and_keyboard_shortcuts", "keyboard hotkey bind settings scale theme", "preferences-and-keyboard-shortcuts"},
}};

// Removes surrounding white space and lowers the letters, so that "  Fill " and "fill" search
// alike. The casts to unsigned char are required: isspace and tolower are undefined for negative
// values, which the bytes of non-ASCII UTF-8 text become where char is signed.
std::string lower_trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // Copied only after trimming, and the lowering works on the copy, so the text the user typed
  // stays as it is in the field.
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void manual_search_menu(MenuSink& sink, std::string& query, std::string_view manual_url) {
  sink.text_field("##manual_search", query, tr("menu.clipping_wrap_onion_skin"), 230);
  // The comparison uses a normalised copy, taken after the field has been drawn and may have
  // changed the query.
  const std::string q = lower_trimmed(query);
  std::vector<const ManualTopic*> shown;
  // Two passes over the table put title matches ahead of keyword matches, while each group keeps
  // the table order.
  for (int level = 0; level < 2; ++level) {
    for (const ManualTopic& t : kManualTopics) {
      if (q.empty()) {
        // An empty query, or one of blanks only, lists every topic. Adding them in the first pass
        // alone keeps them from appearing twice.
        if (level == 0) shown.push_back(&t);
        continue;
      }
      // Worked out in both passes, because the second must leave out topics the first already
      // took. For "fill", the layers and vector tools topics both have it as a keyword: one whose
      // title also contains it is listed in the first pass, otherwise in the second.
      const bool in_title = lower_trimmed(tr(t.title_key)).find(q) != std::string::npos;
      // A plain substring test, so part of a word is enough: "mp4" finds the timelapse topic, and
      // so does "mp".
      const bool in_keywords = t.keywords.find(q) != std::string_view::npos;
      if ((level == 0 && in_title) || (level == 1 && !in_title && in_keywords)) shown.push_back(&t);
    }
  }
  if (shown.empty()) {
    sink.label(tr("menu.nothing_matches_the_full_manual_is_5350"), LabelStyle::Weak);
    return;
  }
  for (const ManualTopic* t : shown) {
    if (menu_action(sink, MenuEntry{.label = tr(t->title_key)})) {
      // Joins the address and the anchor, so the layers topic opens the manual address followed by
      // "#layers".
      sink.open_url(std::string(manual_url) + "#" + std::string(t->anchor));
      // Empties the stored text so that the next search starts from the full list. The loop can
      // carry on safely, since q is a separate copy and shown points into the constant table.
      query.clear();
    }
  }
}

// Draws the Help menu. Entries that lead to a web page or the manual call sink.open_url at once,
// while the others push an action for the application to handle.
void help_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const HelpMenuState& h = in.help;
  // An empty address stands for a missing manual and greys both the manual entry and its search.
  const bool has_manual = !h.manual_url.empty();
  const std::string_view no_manual = tr("menu.the_manual_is_not_installed");
  // icon_label is given finished text here, since the chord has already been worked into it,
  // whereas icon_text takes a translation key.
  const std::string manual = icon_label(0xE0E6, with_chord(in, "menu.quoril_manual_f1", named(CommandTag::open_manual)));
  if (menu_action(sink, MenuEntry{.label = manual, .enabled = has_manual, .hover = tr("menu.open_the_manual_in_your_browser"),
                                  .disabled_hover = no_manual}))
    sink.open_url(h.manual_url);
  const std::string search = icon_text(0xE30C, "menu.search_the_manual");
  if (sink.begin_menu(MenuEntry{.label = search, .enabled = has_manual, .disabled_hover = no_manual})) {
    // The sink holds the query under this name and hands out a reference to it, so typed text
    // survives from one drawing of the menu to the next. A local string would start empty each
    // time.
    manual_search_menu(sink, sink.stored_text("manual_search_query"), h.manual_url);
    sink.end_menu();
  }
  const std::string shortcuts = icon_text(0xE2D8, "menu.keyboard_shortcuts_dcb0");
  if (menu_action(sink, for_action(in, ActionTag::OpenShortcuts, MenuEntry{.label = shortcuts, .hover = tr("menu.see_and_rebind_every_chord")})))
    push<ActionTag::OpenShortcuts>(out);
  sink.separator();
  // The entry exists only when there is a path to show, which is also what makes the two
  // dereferences below valid.
  if (h.crash_log_path) {
    const std::string label = icon_text(0xE5F4, "menu.show_crash_log");
    const std::string hover = tr_args("menu.quoril_writes_a_report_here_when_f536", {TrArg{"value", h.crash_log_path->string()}});
    if (menu_action(sink, for_action(in, ActionTag::ShowCrashLog, MenuEntry{.label = label, .hover = hover}))) push<ActionTag::ShowCrashLog>(out, *h.crash_log_path);
  }
  // Exactly one of two entries is drawn: a check handled by the application through an action, or
  // a link to the download page for builds that do not update themselves.
  if (h.in_app_updates) {
    const std::string label = icon_text(0xE036, "menu.check_for_updates");
    if (menu_action(sink, for_action(in, ActionTag::CheckForUpdates, MenuEntry{.label = label}))) push<ActionTag::CheckForUpdates>(out);
  } else {
    const std::string label = icon_text(0xE036, "menu.get_quoril_updates");
    if (menu_action(sink, MenuEntry{.label = label, .hover = tr("menu.open_quoril_s_secure_download_page")}))
      sink.open_url(h.download_url);
  }
  sink.separator();
  const std::string privacy = icon_text(0xE40C, "menu.privacy_policy");
  // The hover is the address itself, so the user sees where the click leads before the browser
  // opens. The terms entry does the same.
  if (menu_action(sink, MenuEntry{.label = privacy, .hover = h.privacy_url})) sink.open_url(h.privacy_url);
  const std::string terms = icon_text(0xEB7A, "menu.terms_of_use");
  if (menu_action(sink, MenuEntry{.label = terms, .hover = h.terms_url})) sink.open_url(h.terms_url);
  sink.separator();
  const std::string about = icon_text(0xE2CE, "menu.about_quoril");
  if (menu_action(sink, for_action(in, ActionTag::About, MenuEntry{.label = about}))) push<ActionTag::About>(out);
}

}  // namespace quoril
