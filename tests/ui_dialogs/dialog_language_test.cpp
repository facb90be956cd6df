// The dialogs speak the interface language: their texts come out of the tables, and a
// dialog drawn in German shows none of the English words the German table replaces.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "ui/commands/localisation.h"
#include "ui/dialogs/busy_overlay.h"
#include "ui/dialogs/export_options.h"
#include "ui/dialogs/home_recent.h"
#include "ui/dialogs/home_screen.h"
#include "ui/dialogs/new_document.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/icons.h"

namespace quoril {
namespace {

// The language is shared by the whole process, so it is restored even when a test stops early at a
// failed assertion.
class DialogLanguage : public ::testing::Test {
 protected:
  void TearDown() override { set_ui_language("en-US"); }
};

TEST_F(DialogLanguage, TextsComeOutInGermanAndJapanese) {
  const ClosePrompt close{7, "Sky"};
  // The width of 101 is odd on purpose: the note about evening the sides exists only when a side
  // has to change, and the case below dereferences it. The note then promises 100 × 100.
  NewDocumentDialog odd = new_document_dialog_for(0, false);
  odd.width = 101;
  odd.height = 100;
  struct Case {
    std::string_view language;
    std::function<std::string()> text;
    std::string_view expected;
  };
  // Each text is a function rather than a finished string, because it has to be built after the
  // loop has switched to that row's language. The recent entry is 150 seconds old, which reads as
  // two whole minutes.
  const Case cases[] = {
      {"de", [&] { return close_prompt_text(close).title; }, "„Sky“ schließen?"},
      {"de", [&] { return close_prompt_text(close).buttons.extras.at(0); }, "Ohne Sichern schließen"},
      {"de", [&] { return new_document_heading(odd); }, "Neues Dokument: Illustration"},
      {"de", [&] { return *new_document_evening_note(odd); },
       "Wird mit 100 \u00d7 100 px erstellt (die Seiten sind gerade)."},
      {"de", [] { return overwrite_prompt_texts({{}, "a.png", std::nullopt}).first_line; },
       "a.png ist in diesem Ordner bereits vorhanden."},
      {"de", [] { return overwrite_prompt_texts({{}, "f_0001.png", 3u}).first_line; },
       "3 nummerierte PNG-Dateien dieser Sequenz sind bereits vorhanden."},
      {"de", [] { return recent_when_text(1000, 1000 + 150); }, "vor 2 Min."},
      {"de", [] { return std::string(*busy_text(true, false, false)); }, "Wird gesichert…"},
      {"ja", [&] { return close_prompt_text(close).title; }, "「Sky」を閉じますか？"},
      {"ja", [&] { return close_prompt_text(close).buttons.primary; }, "保存"},
      {"ja", [] { return new_document_heading(new_document_dialog_for(255, false)); }, "新規ドキュメント"},
      {"ja", [] { return overwrite_prompt_texts({{}, "a.png", std::nullopt}).title; }, "ファイルを置き換えますか？"},
      {"ja", [] { return recent_count_text(4); }, "4 件"},
      {"ja", [] { return std::string(export_format_description(1, false)); },
       "透明部分のない統合画像で、ファイルが小さくなります。写真や SNS への投稿に最適です。"},
      {"en-US", [] { return overwrite_prompt_texts({{}, "a.png", std::nullopt}).title; }, "Replace file?"},
  };
  for (const Case& c : cases) {
    // Must come before c.text(), which reads the language at the moment it is called.
    set_ui_language(c.language);
    EXPECT_EQ(c.text(), c.expected) << c.language;
  }
}

// Every text of the Home screen, painted in German with each of its parts showing.
TEST_F(DialogLanguage, HomeScreenShowsNoEnglishInGerman) {
  set_ui_language("de");
  const ParsedBlock en = parse_translation_block(locale_block("en-US"));
  const ParsedBlock de = parse_translation_block(locale_block("de"));
  // The English texts German words differently; short ones ("OK", "px") are left out.
  std::unordered_set<std::string_view> english;
  // Collects only texts that have a German entry with different wording. A key absent from the
  // German table is left out, so this test does not report untranslated keys. The set holds views,
  // not copies, so the parsed English block stays in scope for as long as the set is used.
  for (const auto& [key, text] : en.table.texts) {
    const auto it = de.table.texts.find(key);
    if (it != de.table.texts.end() && it->second != text && text.size() > 3) english.insert(text);
  }
  HomeScreenInput in;
  in.document_open = true;
  in.last_canvas = LastCanvas{1200, 800, 72};
  // A vector document, a book and a file reported as missing bring out the different looks of a
  // recent entry.
  std::vector<HomeRecentEntry> entries(3);
  entries[0].path = "/tmp/Sky.quoril";
  entries[0].mode = "vector";
  entries[0].last_opened = 1000;
  entries[1].path = "/tmp/Comic.quorilbook";
  entries[1].kind = HomeRecentKind::Book;
  entries[2].path = "/tmp/Gone.quoril";
  // The function passed in decides which files exist, so nothing has to be on disk. The time is
  // two hours after the first entry was opened.
  in.recent = home_recent_items(entries, 1000 + 7200, [](const auto& p) { return p.filename() != "Gone.quoril"; });
  RecordingPainter painter;
  paint_home_screen(painter, UiRect::from_min_size(0, 0, 1280, 800), in, {}, dark_palette());
  int texts = 0;
  for (const PaintShape& s : painter.shapes) {
    const auto* t = std::get_if<paint::Text>(&s);
    if (!t) continue;
    ++texts;
    // A label may carry an icon before it (two spaces apart) or after it (one space apart).
    std::string_view text = t->text;
    // A UTF-8 character takes at most four bytes, so a double space found later than that is part
    // of the text itself. For a three-byte icon the gap is 3 and five bytes are removed.
    if (const std::size_t gap = text.find("  "); gap != std::string_view::npos && gap <= 4) text.remove_prefix(gap + 2);
    // The text is tried whole and again without its last word, which may be a trailing icon. With
    // no space, rfind returns npos and both parts are the same.
    for (std::string_view part : {text, text.substr(0, text.rfind(' '))})
      EXPECT_FALSE(english.contains(part)) << "English on the German Home screen: " << t->text;
  }
  // Without this lower bound, a screen that painted no text would pass the loop above.
  EXPECT_GT(texts, 20);
}

}  // namespace
}  // namespace quoril
