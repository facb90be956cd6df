// The UI texts in five languages. Every text is looked up by a dotted key in the table of
// the current language, falling back to English, then to the key itself. The tables are
// parsed from blocks compiled into the program, at most once each, and never freed, so a
// looked-up text is valid for the whole run and tr() copies nothing.
//
// tr and tr_args may run on any thread; set_ui_language takes the cache mutex and then,
// separately, the write lock of the language state (the two are never held together).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quoril {

struct UiLanguage {
  std::string_view code;
  std::string_view native_name;
};

// en-US, de, ja, fr, es: the order of the language menu and of detection.
std::span<const UiLanguage> ui_languages();

struct TranslationTable {
  std::unordered_map<std::string_view, std::string_view> texts;
};

struct ParsedBlock {
  TranslationTable table;
  std::vector<std::size_t> malformed_lines;  // 1-based
};

// Parses one block of "key = text" lines. Texts with escapes are decoded into storage
// that lives as long as the program; the others are slices of `block`, which must too.
ParsedBlock parse_translation_block(std::string_view block);
// The text parse_translation_block would give `key` (its last well-formed line), found by
// searching the block without parsing the rest of it; none for a key the block lacks.
std::optional<std::string_view> find_in_translation_block(std::string_view block, std::string_view key);

// The compiled-in block of a language code, empty for an unknown code.
std::string_view locale_block(std::string_view code);
// The English table, parsed once for the whole program.
const TranslationTable& english_table();

// The language for the settings' `locale`: the code itself when it is one of the five
// (exact text), else the system's language; only the first case is explicit.
void set_ui_language(std::optional<std::string_view> code);
std::string_view current_ui_language();
// The code chosen in the settings, none when the language follows the system.
std::optional<std::string_view> explicit_ui_language();

// The candidates to try, in order: the system's preferred languages, then LC_ALL,
// LC_MESSAGES and LANG (each only when set, valid UTF-8 and not empty).
struct LanguageEnvironment {
  std::vector<std::string> preferred;  // LANGUAGE, split at ":"
  std::optional<std::string> lc_all, lc_messages, lang;
};
LanguageEnvironment read_language_environment();
std::string_view detect_language(const LanguageEnvironment& env);
std::string_view detect_system_language();

std::string_view tr(std::string_view key);

struct TrArg {
  std::string_view name;
  std::string_view value;
};
// tr, then every "{name}" with a matching argument replaced; unknown names and an unclosed
// "{" stay as written.
std::string tr_args(std::string_view key, std::span<const TrArg> args);
std::string tr_args(std::string_view key, std::initializer_list<TrArg> args);
// The same filling over a given template.
std::string fill_placeholders(std::string_view text, std::span<const TrArg> args);
// Names joined into one list as the interface's language joins them ("a, b and c" in
// English, "a, b und c" in German, "a、bとc" in Japanese); the names are used as given.
std::string tr_list(std::span<const std::string> items);

}  // namespace quoril
