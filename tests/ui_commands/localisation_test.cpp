#include "ui/commands/localisation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quoril {
namespace {

TEST(TranslationBlock, ParsesTheLineRules) {
  // Escapes and text trimming are decided per line; later keys win.
  const std::string block =
      "\n"
      "a =  px\n"
      "b=plain\n"
      "c = a\\\\b\n"
      "d = a\\tb\n"
      "e = ends\\\n"
      "f = one\\ntwo\n"
      "  # a comment = not a key\n"
      "bad key = x\n"
      "no equals sign\n"
      " = empty key\n"
      "g =\n"
      "h = \n"
      "i = first\n"
      "i = second\r\n"
      "j = trailing  \r\r\n"
      "\t\n";
  const ParsedBlock parsed = parse_translation_block(block);
  const auto& t = parsed.table.texts;
  EXPECT_EQ(t.at("a"), " px");
  EXPECT_EQ(t.at("b"), "plain");
  EXPECT_EQ(t.at("c"), "a\\b");
  EXPECT_EQ(t.at("d"), "a\\tb");
  EXPECT_EQ(t.at("e"), "ends\\");
  EXPECT_EQ(t.at("f"), "one\ntwo");
  EXPECT_EQ(t.at("g"), "");
  EXPECT_EQ(t.at("h"), "");
  EXPECT_EQ(t.at("i"), "second");
  EXPECT_EQ(t.at("j"), "trailing  ");
  EXPECT_EQ(t.count("bad key"), 0u);
  EXPECT_EQ(parsed.malformed_lines, (std::vector<std::size_t>{9, 10, 11}));
}

// A lookup before the block is parsed searches it for the key's line: the same text as the
// parsed table for every key of every language, the rules' block's lines and what is not a key.
TEST(TranslationBlock, SearchingGivesWhatParsingGives) {
  const std::string rules =
      "a =  px\nb=plain\nc = a\\\\b\nf = one\\ntwo\n  # a comment = not a key\nbad key = x\n"
      "no equals sign\n = empty key\ng =\ni = first\ni = second\r\nj = trailing  \r\r\nlast = no newline";
  std::vector<std::string_view> blocks{rules};
  for (const UiLanguage& lang : ui_languages()) blocks.push_back(locale_block(lang.code));
  for (const std::string_view block : blocks) {
    const ParsedBlock parsed = parse_translation_block(block);
    std::size_t n = 0;
    for (const auto& [key, text] : parsed.table.texts) {
      if (block != rules && n++ % 16 != 0) continue;  // each search reads the whole block
      const auto found = find_in_translation_block(block, key);
      ASSERT_TRUE(found.has_value()) << key;
      EXPECT_EQ(*found, text) << key;
    }
    for (const std::string_view absent : {"", "bad key", "bad", "no equals sign", "#", "# a comment", "px", "menu",
                                          "menu.", "a =", "\n", "empty key"})
      EXPECT_EQ(find_in_translation_block(block, absent), std::nullopt) << absent;
  }
  EXPECT_EQ(find_in_translation_block(rules, "i"), "second");
  EXPECT_EQ(find_in_translation_block(rules, "last"), "no newline");
}

TEST(Placeholders, FillKnownNamesAndKeepTheRest) {
  const TrArg args[] = {{"value", "12"}, {"name", "Ink"}};
  EXPECT_EQ(fill_placeholders("{value} px", args), "12 px");
  EXPECT_EQ(fill_placeholders("{value} px", {}), "{value} px");
  EXPECT_EQ(fill_placeholders("{name}: {other} {value", args), "Ink: {other} {value");
  EXPECT_EQ(fill_placeholders("{{name}}", args), "{{name}}");
  EXPECT_EQ(fill_placeholders("no braces", args), "no braces");
}

TEST(LanguageDetection, Table) {
  struct Case {
    std::vector<std::string> preferred;
    std::optional<std::string> lc_all, lc_messages, lang;
    std::string_view expected;
  };
  const Case cases[] = {
      {{"de-DE"}, {}, {}, {}, "de"},
      {{}, {}, {}, "de_DE.UTF-8", "de"},
      {{"en-GB"}, {}, {}, {}, "en-US"},
      {{"zh-Hans-CN", "fr-FR"}, {}, {}, {}, "fr"},
      {{}, "C.UTF-8", {}, "ja_JP", "ja"},
      {{}, "POSIX", "C", "es_ES@euro", "es"},
      {{}, "", {}, "fr_FR.UTF-8", "fr"},
      {{"-de"}, {}, {}, {}, "en-US"},
      {{"JA"}, {}, {}, {}, "ja"},
      {{}, {}, {}, {}, "en-US"},
      {{"pt_BR"}, {}, {}, "de_AT", "de"},
  };
  for (const Case& c : cases) {
    LanguageEnvironment env{c.preferred, c.lc_all, c.lc_messages, c.lang};
    EXPECT_EQ(detect_language(env), c.expected) << c.expected;
  }
}

TEST(Localisation, SettingChoosesExactCodesOnly) {
  set_ui_language("de");
  EXPECT_EQ(current_ui_language(), "de");
  EXPECT_EQ(explicit_ui_language(), std::optional<std::string_view>("de"));
  set_ui_language("EN-us");
  EXPECT_EQ(explicit_ui_language(), std::nullopt);
  set_ui_language("en-US");
  EXPECT_EQ(tr("menu.language"), "Language");
  EXPECT_EQ(tr("no.such.key"), "no.such.key");
  EXPECT_EQ(tr("tooloptions.px"), " px");
  EXPECT_EQ(tr("menu.apply_this_saved_workspace"), "{name}\n\nApply this saved workspace");
  EXPECT_EQ(tr_args("menu.fullscreen_f11", {{"chord", "F11"}}), "Fullscreen (F11)");
}

std::vector<std::string> placeholders_of(std::string_view text) {
  static const std::regex re(R"(\{[a-z_]+\})");
  std::vector<std::string> out;
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Keys in block order, with a blank-line group number, so order and groups compare too.
std::vector<std::pair<std::string, int>> key_layout(std::string_view block) {
  std::vector<std::pair<std::string, int>> keys;
  int group = 0;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find('\n', pos);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) {
      ++group;
      continue;
    }
    keys.emplace_back(std::string(line.substr(0, line.find(" = "))), group);
  }
  return keys;
}

TEST(LocaleData, FiveBlocksWithTheSameKeysGroupsAndPlaceholders) {
  const ParsedBlock en = parse_translation_block(locale_block("en-US"));
  EXPECT_TRUE(en.malformed_lines.empty());
  EXPECT_EQ(en.table.texts.size(), 6284u);
  const auto en_layout = key_layout(locale_block("en-US"));
  for (const UiLanguage& lang : ui_languages()) {
    SCOPED_TRACE(std::string(lang.code));
    const std::string_view block = locale_block(lang.code);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.front(), '\n');
    const ParsedBlock parsed = parse_translation_block(block);
    EXPECT_TRUE(parsed.malformed_lines.empty());
    EXPECT_EQ(key_layout(block), en_layout);
    for (const auto& [key, text] : en.table.texts) {
      auto it = parsed.table.texts.find(key);
      ASSERT_NE(it, parsed.table.texts.end()) << key;
      EXPECT_EQ(placeholders_of(it->second), placeholders_of(text)) << key;
      EXPECT_FALSE(it->second.empty() && !text.empty()) << key;
      // A command that opens a dialog says so in every language, and the product keeps its name.
      EXPECT_TRUE(!text.ends_with("\u2026") || it->second.ends_with("\u2026")) << key;
      EXPECT_TRUE(!text.contains("Quoril") || it->second.contains("Quoril")) << key;
    }
  }
}

// The German texts address the user as "Sie" throughout, as a professional program does: no
// "du" or its cases and possessives, and none of the du-imperatives that open its advice
// ("Wähle ...", "Schließe ..."), which a du-text starts with even where it has no pronoun.
TEST(LocaleData, GermanSaysSieNotDu) {
  const ParsedBlock de = parse_translation_block(locale_block("de"));
  ASSERT_FALSE(de.table.texts.empty());
  const std::set<std::string> pronouns{"du", "dich", "dir", "dein", "deine", "deinem", "deinen", "deiner", "deines"};
  // Imperatives of the du-form that have no other reading at a sentence's start.
  const std::set<std::string> imperatives{"Wähle",   "Schließe", "Entsperre", "Öffne",    "Klicke",     "Ziehe",  "Rastere",
                                          "Warte",   "Verwende", "Wechsle",   "Speichere", "Beende",    "Versuche", "Entferne",
                                          "Installiere", "Brich", "Nimm",     "Gib",      "Sieh",       "Kläre",  "Wandle",
                                          "Löse",    "Bearbeite", "Drücke",   "Hebe",     "Lege",       "Nutze"};
  // Words are runs of letters, a letter beyond ASCII being any byte of its UTF-8 form.
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; };
  std::vector<std::string> du_texts;
  for (const auto& [key, text] : de.table.texts) {
    bool du = false;
    bool sentence_start = true;
    for (std::size_t i = 0; i < text.size() && !du;) {
      if (!letter(text[i])) {
        if (text[i] == '.' || text[i] == ':' || text[i] == ';' || text[i] == '!' || text[i] == '?' || text[i] == '\n')
          sentence_start = true;
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && letter(text[end])) ++end;
      const std::string word(text.substr(i, end - i));
      std::string lower = word;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      du = pronouns.contains(lower) || (sentence_start && imperatives.contains(word));
      sentence_start = false;
      i = end;
    }
    if (du) du_texts.push_back(std::string(key) + " = " + std::string(text));
  }
  EXPECT_TRUE(du_texts.empty()) << du_texts.size() << " German texts say du, the first: "
                                << (du_texts.empty() ? std::string() : du_texts.front());
}

TEST(Localisation, GermanFallsBackToEnglishThenKey) {
  set_ui_language("de");
  EXPECT_EQ(tr("menu.language"), "Sprache");
  EXPECT_EQ(tr_args("menu.fullscreen_f11", {{"chord", "F11"}}), "Vollbild (F11)");
  EXPECT_EQ(tr("no.such.key"), "no.such.key");
  set_ui_language("en-US");
}

TEST(Localisation, LookupsRaceLanguageSwitchesSafely) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const std::string_view t = tr("menu.language");
      ASSERT_FALSE(t.empty());
    }
  });
  for (int i = 0; i < 200; ++i) {
    set_ui_language(ui_languages()[static_cast<std::size_t>(i) % 5].code);
  }
  stop = true;
  reader.join();
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
