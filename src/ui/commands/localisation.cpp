#include "ui/commands/localisation.h"

#include <string.h>  // memmem

#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <shared_mutex>

#include "common/utf8_lossy.h"
#include "ui/commands/unicode_text.h"

namespace quoril {

namespace {

constexpr std::array<UiLanguage, 5> kLanguages = {{
    {"en-US", "English (US)"},
    {"de", "Deutsch"},
    {"ja", "日本語"},
    {"fr", "Français"},
    {"es", "Español"},
}};

// Decoded texts live here for the program's life; a deque never moves its elements.
std::deque<std::string>& decoded_texts() {
  static auto* texts = new std::deque<std::string>();
  return *texts;
}
std::mutex& decoded_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::string_view decode_escapes(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char next = text[i + 1];
    if (next == 'n') {
      out += '\n';
      ++i;
    } else if (next == '\\') {
      out += '\\';
      ++i;
    } else {
      out += c;  // the backslash stays; the next character is copied on its own turn
    }
  }
  std::lock_guard lock(decoded_mutex());
  return decoded_texts().emplace_back(std::move(out));
}

// What one line of a block says: nothing (blank or a comment), a malformed line, or a key
// with its text as written (escapes not yet decoded). `line` is without its '\n'.
struct BlockLine {
  enum Kind { Nothing, Malformed, Entry } kind = Nothing;
  std::string_view key, text;
};
BlockLine read_block_line(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view trimmed = trim_white_space(line);
  if (trimmed.empty() || trimmed.front() == '#') return {};
  const std::size_t eq = line.find('=');
  const std::string_view key = eq == std::string_view::npos ? std::string_view() : trim_white_space(line.substr(0, eq));
  if (eq == std::string_view::npos || key.empty() || contains_white_space(key)) return {BlockLine::Malformed, {}, {}};
  std::string_view text = line.substr(eq + 1);
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return {BlockLine::Entry, key, text};
}

// A language's texts. A conversion on the command line looks up a text or two, for which
// parsing the whole block (some 3 ms for English) is most of its start: the first lookups
// search the block for the key's line instead (some 50 µs each), and only after that many
// is it parsed once for the lookups of the window's run.
constexpr int kSearchedLookups = 8;
class LanguageTexts {
 public:
  explicit LanguageTexts(std::string_view block) : block_(block) {}

  std::optional<std::string_view> find(std::string_view key) {
    if (searches_.load(std::memory_order_relaxed) < kSearchedLookups &&
        searches_.fetch_add(1, std::memory_order_relaxed) < kSearchedLookups)
      return find_in_translation_block(block_, key);
    const TranslationTable& parsed = table();
    if (auto it = parsed.texts.find(key); it != parsed.texts.end()) return it->second;
    return std::nullopt;
  }

  const TranslationTable& table() {
    std::call_once(parsed_, [this] { table_ = new TranslationTable(parse_translation_block(block_).table); });
    return *table_;
  }

 private:
  std::string_view block_;
  std::atomic<int> searches_{0};
  std::once_flag parsed_;
  const TranslationTable* table_ = nullptr;
};

LanguageTexts& english_texts() {
  static auto* texts = new LanguageTexts(locale_block("en-US"));
  return *texts;
}

struct LanguageState {
  std::string_view code = "en-US";
  std::optional<std::string_view> explicit_code;
  LanguageTexts* texts = nullptr;
};

std::shared_mutex& state_lock() {
  static auto* m = new std::shared_mutex();
  return *m;
}
LanguageState& state() {
  static auto* s = new LanguageState();
  return *s;
}

struct TableCache {
  std::mutex mutex;
  std::vector<std::pair<std::string_view, LanguageTexts*>> tables;
};
TableCache& table_cache() {
  static auto* c = new TableCache();
  return *c;
}

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::string text(v);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (utf8_lossy({bytes, text.size()}) != text) return std::nullopt;
  return text;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string_view> match_candidate(std::string_view candidate) {
  const std::size_t cut = candidate.find_first_of("-_.@");
  std::string primary(candidate.substr(0, cut));
  if (primary.empty()) return std::nullopt;
  for (char& c : primary) c = ascii_lower(c);
  if (primary == "c" || primary == "posix") return std::nullopt;
  for (const UiLanguage& lang : kLanguages) {
    const std::string_view head = lang.code.substr(0, lang.code.find('-'));
    if (head.size() != primary.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < head.size(); ++i) {
      if (ascii_lower(head[i]) != primary[i]) same = false;
    }
    if (same) return lang.code;
  }
  return std::nullopt;
}

}  // namespace

const TranslationTable& english_table() { return english_texts().table(); }

std::span<const UiLanguage> ui_languages() { return kLanguages; }

ParsedBlock parse_translation_block(std::string_view block) {
  ParsedBlock out;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  while (pos <= block.size()) {
    std::size_t end = block.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = block.size();
    std::string_view line = block.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    const BlockLine read = read_block_line(line);
    if (read.kind == BlockLine::Malformed) out.malformed_lines.push_back(line_no);
    if (read.kind == BlockLine::Entry) out.table.texts.insert_or_assign(read.key, decode_escapes(read.text));
    if (last) break;
  }
  return out;
}

std::optional<std::string_view> find_in_translation_block(std::string_view block, std::string_view key) {
  if (key.empty()) return std::nullopt;
  std::optional<std::string_view> found;
  std::size_t from = 0;
  while (from < block.size()) {
    // memmem, not string_view::find, which stops at each of the key's first letter's places.
    const void* at = memmem(block.data() + from, block.size() - from, key.data(), key.size());
    if (at == nullptr) break;
    const auto hit = static_cast<std::size_t>(static_cast<const char*>(at) - block.data());
    const std::size_t start = hit == 0 ? 0 : block.rfind('\n', hit - 1) + 1;  // npos + 1 is 0
    std::size_t end = block.find('\n', hit);
    if (end == std::string_view::npos) end = block.size();
    // Most hits are inside a longer key or a text: a printable ASCII character before the hit,
    // or after it other than '=', is no white space, so the line's key is another. Lines
    // with other characters there are read whole.
    const auto printable = [](char c) { return c > ' ' && c < 0x7f; };
    const std::size_t after = hit + key.size();
    bool other_key = after < end && printable(block[after]) && block[after] != '=';
    for (std::size_t i = start; i < hit && !other_key; ++i) other_key = printable(block[i]);
    if (!other_key) {
      const BlockLine read = read_block_line(block.substr(start, end - start));
      if (read.kind == BlockLine::Entry && read.key == key) found = read.text;  // a later line wins
    }
    from = end + 1;
  }
  if (!found) return std::nullopt;
  return decode_escapes(*found);
}

void set_ui_language(std::optional<std::string_view> requested) {
  std::string_view code;
  std::optional<std::string_view> explicit_code;
  for (const UiLanguage& lang : kLanguages) {
    if (requested && *requested == lang.code) {
      code = lang.code;
      explicit_code = lang.code;
    }
  }
  if (code.empty()) code = detect_system_language();

  LanguageTexts* texts = nullptr;
  if (code != "en-US") {
    TableCache& cache = table_cache();
    std::lock_guard lock(cache.mutex);
    for (const auto& [c, t] : cache.tables) {
      if (c == code) texts = t;
    }
    if (texts == nullptr) {
      texts = new LanguageTexts(locale_block(code));
      cache.tables.emplace_back(code, texts);
    }
  }
  std::unique_lock lock(state_lock());
  state() = LanguageState{code, explicit_code, texts};
}

std::string_view current_ui_language() {
  std::shared_lock lock(state_lock());
  return state().code;
}

std::optional<std::string_view> explicit_ui_language() {
  std::shared_lock lock(state_lock());
  return state().explicit_code;
}

LanguageEnvironment read_language_environment() {
  LanguageEnvironment env;
  if (auto list = env_value("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view item = rest.substr(0, colon);
      if (!item.empty()) env.preferred.emplace_back(item);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  env.lc_all = env_value("LC_ALL");
  env.lc_messages = env_value("LC_MESSAGES");
  env.lang = env_value("LANG");
  return env;
}

std::string_view detect_language(const LanguageEnvironment& env) {
  for (const std::string& p : env.preferred) {
    if (auto code = match_candidate(p)) return *code;
  }
  for (const auto* v : {&env.lc_all, &env.lc_messages, &env.lang}) {
    if (!v->has_value() || (*v)->empty()) continue;
    if (auto code = match_candidate(**v)) return *code;
  }
  return "en-US";
}

std::string_view detect_system_language() { return detect_language(read_language_environment()); }

std::string_view tr(std::string_view key) {
  LanguageTexts* texts = nullptr;
  {
    std::shared_lock lock(state_lock());
    texts = state().texts;
  }
  if (texts != nullptr) {
    if (auto text = texts->find(key)) return *text;
  }
  if (auto text = english_texts().find(key)) return *text;
  return key;
}

std::string fill_placeholders(std::string_view text, std::span<const TrArg> args) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      return out;
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const TrArg* match = nullptr;
    for (const TrArg& a : args) {
      if (a.name == name) {
        match = &a;
        break;
      }
    }
    if (match != nullptr) {
      out.append(match->value);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
}

std::string tr_args(std::string_view key, std::span<const TrArg> args) {
  return fill_placeholders(tr(key), args);
}

std::string tr_args(std::string_view key, std::initializer_list<TrArg> args) {
  return fill_placeholders(tr(key), std::span<const TrArg>(args.begin(), args.size()));
}

std::string tr_list(std::span<const std::string> items) {
  std::string out = items.empty() ? std::string() : items.front();
  for (std::size_t i = 1; i < items.size(); ++i)
    out = tr_args(i + 1 == items.size() ? "list.join_last" : "list.join_next", {{"list", out}, {"item", items[i]}});
  return out;
}

}  // namespace quoril
