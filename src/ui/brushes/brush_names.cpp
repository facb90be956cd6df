#include "ui/brushes/brush_names.h"

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

// The key's text, or the English name where no table has the key (a name the program does
// not ship, such as one a newer library file brought).
std::string translated_or_stored(const std::string& key, std::string_view stored) {
  const std::string_view text = tr(key);
  return text == key ? std::string(stored) : std::string(text);
}

}  // namespace

std::string brush_text_key(std::string_view prefix, std::string_view english) {
  std::string key(prefix);
  const std::size_t start = key.size();
  bool gap = false;
  for (const char c : english) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      gap = true;
      continue;
    }
    if (gap && key.size() > start) key += '_';
    key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    gap = false;
  }
  return key;
}

std::string shown_brush_name(std::string_view name, bool builtin) {
  if (!builtin) return std::string(name);
  return translated_or_stored(brush_text_key("brush.name.", name), name);
}

std::string shown_brush_folder(std::string_view folder) {
  return translated_or_stored(brush_text_key("brush.folder.", folder), folder);
}

}  // namespace quoril
