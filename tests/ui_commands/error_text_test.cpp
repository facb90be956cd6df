#include "ui/commands/error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// Every placeholder of a form filled with its own marker, so a form that another one
// shadows, or whose two languages disagree, fails on its own key.
std::string fill_error_form_markers(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    // Markers follow the placeholder's name, so the German order may differ from the English.
    out += "Q" + std::string(text.substr(open + 1, close - open - 1)) + "Q";
    pos = close + 1;
  }
  return out;
}

std::string_view error_form_scope(std::string_view key) {
  if (key.starts_with("status.")) return "status.";
  if (key.starts_with("export_note.")) return "export_note.";
  if (key.starts_with("operation.")) return "operation.";
  if (key.starts_with("import_note.")) return "import_note.";
  if (key.starts_with("filter_text.")) return "filter_text.";
  return {};
}

class ErrorTextTest : public ::testing::Test {
 protected:
  void TearDown() override { set_ui_language("en-US"); }
};

TEST_F(ErrorTextTest, EveryFormReadsBackAsItsOwnTranslation) {
  const ParsedBlock en = parse_translation_block(locale_block("en-US"));
  for (const UiLanguage& lang : ui_languages()) {
    if (lang.code == "en-US") continue;
    SCOPED_TRACE(std::string(lang.code));
    const ParsedBlock other = parse_translation_block(locale_block(lang.code));
    set_ui_language(lang.code);
    for (const auto& [key, text] : en.table.texts) {
      if (!key.starts_with("error.") && !key.starts_with("status.save.") && !key.starts_with("export_note.") &&
          !key.starts_with("operation.") && !key.starts_with("import_note.") &&
          !key.starts_with("filter_text."))
        continue;
      const std::string english = fill_error_form_markers(text);
      EXPECT_EQ(tr_error_text(english, error_form_scope(key)), fill_error_form_markers(other.table.texts.at(key)))
          << key;
    }
  }
}

TEST_F(ErrorTextTest, CausesInsideCausesAndParagraphsTranslateOneByOne) {
  set_ui_language("de");
  EXPECT_EQ(tr_error_text("write failed: could not create staging file: Permission denied (os error 13)"),
            "Schreiben fehlgeschlagen: die Zwischendatei konnte nicht angelegt werden: Zugriff verweigert "
            "(Systemfehler 13)");
  EXPECT_EQ(tr_error_text("not a Quoril document\n\nsomething no form knows"),
            "kein Quoril-Dokument\n\nsomething no form knows");
  // A path is never taken for a cause, even when it reads like one.
  EXPECT_EQ(tr_error_text("destination is read-only: Permission denied"),
            "das Ziel ist schreibgeschützt: Permission denied");
  EXPECT_EQ(tr_error_text("Select at least 2 editable paths or shapes."),
            "Wählen Sie mindestens 2 bearbeitbare Pfade oder Formen.");
  // The status wording only applies where a caller asks for it.
  EXPECT_EQ(tr_error_text("Saved selections are kept"), "Saved selections are kept");
  EXPECT_EQ(tr_error_text("Saved a.quoril", "status."), "a.quoril gesichert");
  EXPECT_EQ(tr_error_text(""), "");
  // A damaged drawing-aids entry and a failed PDF write, with their reasons inside.
  EXPECT_EQ(tr_error_text("aids.bin: symmetry mode 9 is out of range; symmetry and perspective start at their defaults"),
            "aids.bin: Symmetriemodus 9 liegt außerhalb des Bereichs; Symmetrie und Perspektive beginnen mit ihren "
            "Standardwerten");
  // A Photoshop import note, with the reader's reason inside it; the layer's name stays.
  EXPECT_EQ(tr_error_text("\"Sky\" is a gradient fill layer Quoril could not read: gradient angle 400 is outside "
                          "-360..=360 degrees. It arrives as pixels, so the fill cannot be re-edited here.",
                          "import_note."),
            "„Sky“ ist eine Verlaufsfüllungsebene, die Quoril nicht lesen konnte: der Verlaufswinkel 400 liegt "
            "außerhalb von -360..=360 Grad. Sie kommt als Pixel an, die Füllung lässt sich hier also nicht mehr "
            "bearbeiten.");
  EXPECT_EQ(tr_error_text("Could not write the PDF: No space left on device"),
            "Das PDF konnte nicht geschrieben werden: Kein Speicherplatz mehr auf dem Gerät");

  set_ui_language("en-US");
  for (std::string_view english : {"write failed: Permission denied (os error 13)", "not a Quoril document"})
    EXPECT_EQ(tr_error_text(english), english);
}

}  // namespace
}  // namespace quoril
