#include "settings/toml_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quoril::settings_detail {

void TomlTable::add(std::string key, TomlValue value) {
  entries.emplace_back(std::move(key), std::move(value));
}

namespace {

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
          out += buffer;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_key(std::string& out, std::string_view key) {
  if (is_bare_key(key)) out += key;
  else append_quoted(out, key);
}

bool is_table(const TomlValue& v) { return std::holds_alternative<TomlTable>(v.value); }

bool is_array_of_tables(const TomlValue& v) {
  const auto* array = std::get_if<TomlArray>(&v.value);
  if (!array || array->empty()) return false;
  for (const TomlValue& e : *array)
    if (!is_table(e)) return false;
  return true;
}

void append_inline(std::string& out, const TomlValue& v, int indent);

void append_inline_array(std::string& out, const TomlArray& array, int indent) {
  if (array.size() < 2) {
    out.push_back('[');
    if (!array.empty()) append_inline(out, array.front(), indent);
    out.push_back(']');
    return;
  }
  out += "[\n";
  for (const TomlValue& e : array) {
    out.append(static_cast<std::size_t>(indent + 4), ' ');
    append_inline(out, e, indent + 4);
    out += ",\n";
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out.push_back(']');
}

void append_inline(std::string& out, const TomlValue& v, int indent) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          out += format_toml_float(x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          append_quoted(out, x);
        } else if constexpr (std::is_same_v<T, TomlArray>) {
          append_inline_array(out, x, indent);
        } else {
          out += "{";
          bool first = true;
          for (const auto& [key, value] : x.entries) {
            out += first ? " " : ", ";
            first = false;
            append_key(out, key);
            out += " = ";
            append_inline(out, value, indent);
          }
          out += first ? "}" : " }";
        }
      },
      v.value);
}

std::string header_path(const std::vector<std::string_view>& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out.push_back('.');
    append_key(out, path[i]);
  }
  return out;
}

void append_header(std::string& out, const std::vector<std::string_view>& path, bool array) {
  if (!out.empty()) out.push_back('\n');
  out += array ? "[[" : "[";
  out += header_path(path);
  out += array ? "]]\n" : "]\n";
}

void append_table_body(std::string& out, const TomlTable& table, std::vector<std::string_view>& path) {
  for (const auto& [key, value] : table.entries) {
    if (is_table(value) || is_array_of_tables(value)) continue;
    append_key(out, key);
    out += " = ";
    append_inline(out, value, 0);
    out.push_back('\n');
  }
  for (const auto& [key, value] : table.entries) {
    path.push_back(key);
    if (const auto* sub = std::get_if<TomlTable>(&value.value)) {
      append_header(out, path, false);
      append_table_body(out, *sub, path);
    } else if (is_array_of_tables(value)) {
      for (const TomlValue& element : std::get<TomlArray>(value.value)) {
        append_header(out, path, true);
        append_table_body(out, std::get<TomlTable>(element.value), path);
      }
    }
    path.pop_back();
  }
}

}  // namespace

std::string format_toml_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string write_toml_document(const TomlTable& root) {
  std::string out;
  std::vector<std::string_view> path;
  append_table_body(out, root, path);
  return out;
}

}  // namespace quoril::settings_detail
