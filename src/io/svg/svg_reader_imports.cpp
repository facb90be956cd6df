// Style sheet imports: the @import rules at the head of a style element's sheet, replaced by
// the text of the sheets they name. A sheet is read from a data URL or from a local file,
// wherever the SVG's linked pictures may lie (a relative path, ".." included, an absolute
// one or a file: address), never from the web, within a count, a depth and the byte budget
// all of a file's style sheets share; one that imports itself is read once.
#include "io/svg/svg_reader_inside.h"

#include <algorithm>
#include <cctype>

#include "files/bounded_read.h"

namespace quoril::svg_read {

namespace {

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && std::equal(word.begin(), word.end(), text.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

// The address an import names, as url(...) or a string, and what follows it (the media list).
std::optional<std::pair<std::string, std::string_view>> import_target(std::string_view rule) {
  rule = svg_trim(rule);
  std::string_view address, rest;
  if (starts_with_word(rule, "url(")) {
    // A quoted address may hold brackets of its own: the url() closes after its string.
    const std::size_t close = svg_css_find_outside(rule, 4, ')');
    if (close == rule.size()) return std::nullopt;
    address = svg_trim(rule.substr(4, close - 4));
    if (address.size() >= 2 && (address.front() == '"' || address.front() == '\'') && address.back() == address.front())
      address = address.substr(1, address.size() - 2);
    rest = rule.substr(close + 1);
  } else if (!rule.empty() && (rule.front() == '"' || rule.front() == '\'')) {
    const std::size_t close = rule.find(rule.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    address = rule.substr(1, close - 1);
    rest = rule.substr(close + 1);
  } else {
    return std::nullopt;
  }
  return std::pair{svg_css_unescaped(address), svg_trim(rest)};
}

// A relative address or a file: address as a path, %XX read; nothing for another scheme.
std::optional<std::filesystem::path> local_path(std::string_view address) {
  if (address.starts_with("file://localhost/")) address.remove_prefix(16);
  else if (address.starts_with("file:///")) address.remove_prefix(7);
  else if (const std::size_t colon = address.find(':'); colon != std::string_view::npos && colon > 0 &&
                                                       std::all_of(address.begin(), address.begin() + colon, [](char c) {
                                                         return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                                                c == '-' || c == '.';
                                                       }))
    return std::nullopt;
  std::string path;
  const std::string_view raw = address.substr(0, address.find_first_of("?#"));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      path += char(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += raw[i];
    }
  }
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(path);
}

// The cascade layer an import names before its media list, and the conditions after it: the
// layer's name, "" for the bare word (a layer of its own without a name), none when it names
// no layer. A name that is not a dotted list of identifiers makes the import invalid.
struct ImportLayer {
  std::optional<std::string> name;
  std::string_view rest;
  bool invalid = false;
};
ImportLayer import_layer(std::string_view conditions) {
  ImportLayer out{std::nullopt, conditions, false};
  if (starts_with_word(conditions, "layer(")) {
    const std::size_t close = conditions.find(')');
    if (close == std::string_view::npos) return {std::nullopt, conditions, true};
    const std::string_view name = svg_trim(conditions.substr(6, close - 6));
    const bool dotted = !name.empty() && name.front() != '.' && name.back() != '.' &&
                        name.find("..") == std::string_view::npos &&
                        std::all_of(name.begin(), name.end(), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
                                 static_cast<unsigned char>(c) >= 0x80;
                        });
    if (!dotted) return {std::nullopt, conditions, true};
    out.name = std::string(name), out.rest = svg_trim(conditions.substr(close + 1));
  } else if (starts_with_word(conditions, "layer") &&
             (conditions.size() == 5 || std::isspace(static_cast<unsigned char>(conditions[5])))) {
    out.name = std::string(), out.rest = svg_trim(conditions.substr(5));
  }
  return out;
}

}  // namespace

void CssImports::expand(std::string_view sheet, const std::filesystem::path& base, CssSheets& out, std::uint32_t depth,
                        const std::string& layer) {
  const std::string text = svg_strip_css_comments(sheet, CssText::Sheet);
  std::size_t pos = 0;
  while (true) {
    pos = svg_css_next_rule(text, pos);
    const std::string_view head = std::string_view(text).substr(pos);
    const bool charset = starts_with_word(head, "@charset");
    // A statement naming layers may stand among the imports; it keeps its place before them.
    const bool layer_statement = starts_with_word(head, "@layer") && head.size() > 6 &&
                                 std::isspace(static_cast<unsigned char>(head[6]));
    if (!charset && !layer_statement && !starts_with_word(head, "@import")) break;
    // An at-rule with a block ends the head; a brace in a string or a url() does not. Only
    // the rule's own text is scanned, so that a long run of rules is read in one pass.
    const std::size_t end = svg_css_find_outside_any(text, pos, ";{");
    if (end < text.size() && text[end] == '{') break;
    if (layer_statement) {
      out.add(text.substr(pos, end - pos + 1), layer);
      pos = std::min(end + 1, text.size());
      continue;
    }
    const std::string_view rule = std::string_view(text).substr(pos + (charset ? 8 : 7), end - pos - (charset ? 8 : 7));
    pos = std::min(end + 1, text.size());
    if (charset) continue;
    const auto target = import_target(rule);
    // A sheet for another medium is not asked for; one that cannot be named is no import.
    if (!target) continue;
    const ImportLayer in_layer = import_layer(target->second);
    if (in_layer.invalid) continue;
    // A feature test before the media list, a condition or a bare declaration, must hold as
    // an @supports block's would.
    std::string_view media = in_layer.rest;
    if (starts_with_word(media, "supports(")) {
      std::size_t close = 8, level = 0;
      for (; close < media.size(); ++close)
        if (media[close] == '(') ++level;
        else if (media[close] == ')' && --level == 0) break;
      // A test left open cannot be weighed: the sheet is not read, and the note counts it.
      if (close >= media.size()) {
        ++left_out;
        continue;
      }
      const std::string_view test = svg_trim(media.substr(9, close - 9));
      const bool declaration = !test.starts_with('(') && !starts_with_word(test, "not") &&
                               !starts_with_word(test, "selector(");
      if (!css_supports(declaration ? fmt::format("({})", test) : std::string(test))) continue;
      media = svg_trim(media.substr(close + 1));
    }
    if (!css_media_matches(media)) continue;
    std::string next_layer = layer;
    if (in_layer.name) {
      const std::string name = in_layer.name->empty() ? fmt::format("\x01import{}", unnamed_layers++) : *in_layer.name;
      next_layer = layer.empty() ? name : layer + "." + name;
    }
    std::optional<std::string> imported;
    std::filesystem::path next_base = base;
    bool in_chain = false;
    const std::uint64_t room = kSvgCssSheetBytesMax - std::min<std::uint64_t>(kSvgCssSheetBytesMax, bytes_used);
    if (depth >= kSvgCssImportDepthMax || imports >= kSvgCssImportsMax) {
      ++left_out;
      continue;
    }
    ++imports;
    if (is_data_url(target->first)) {
      const std::vector<std::uint8_t> bytes = decode_data_url(target->first);
      if (bytes.size() <= room) imported = std::string(bytes.begin(), bytes.end());
    } else if (const auto path = local_path(target->first); path && !root.empty()) {
      std::error_code ec;
      const std::filesystem::path file =
          std::filesystem::canonical((path->is_absolute() ? *path : base / *path).lexically_normal(), ec);
      // A sheet already being read (one importing itself, or a ring of them) is not read again.
      if (!ec && std::find(chain.begin(), chain.end(), file) == chain.end())
        if (auto bytes = read_bounded_file(file, room)) {
          imported = std::string(bytes->begin(), bytes->end());
          next_base = file.parent_path();
          chain.push_back(file);
          in_chain = true;
        }
    }
    if (!imported) {
      if (in_chain) chain.pop_back();
      ++left_out;
      continue;
    }
    bytes_used += imported->size();
    expand(*imported, next_base, out, depth + 1, next_layer);
    if (in_chain) chain.pop_back();
  }
  // The importing sheet resumes as a sheet of its own: the imported ones' namespaces ended
  // with them, and the importer's, which follow its imports, still count.
  out.add(text.substr(pos), layer);
}

}  // namespace quoril::svg_read
