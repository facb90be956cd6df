#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "common/unicode_text.h"
#include "text/font_registry.h"
#include "text/text_layout.h"

namespace quoril {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

FontRunList build_text_block_runs(const TextBlock& block, SharedFontFace base_font, FontRegistry& registry) {
  FontRunList out;
  out.font_source = &registry;
  out.runs.push_back(FontRun{base_font, 0, kRunToEnd, block.size, 0.0f, block.bold, block.italic, block.color, false});
  if (block.spans.empty()) return out;
  // Byte offset of every character, then the text's length.
  std::vector<std::uint64_t> offsets;
  offsets.reserve(block.text.size() + 1);
  for (std::size_t i = 0; i < block.text.size(); ++i)
    if ((static_cast<unsigned char>(block.text[i]) & 0xC0) != 0x80) offsets.push_back(i);
  offsets.push_back(block.text.size());
  auto offset_of = [&](std::uint32_t index) {
    return index < offsets.size() ? offsets[index] : static_cast<std::uint64_t>(block.text.size());
  };
  for (const TextSpan& span : block.spans) {
    const std::uint64_t start = offset_of(span.start), end = offset_of(span.end);
    if (start >= end) continue;
    const bool bold = span.bold.value_or(block.bold);
    const bool italic = span.italic.value_or(block.italic);
    SharedFontFace font = base_font;
    if (span.family || bold != block.bold || italic != block.italic) {
      const std::string_view family = span.family ? std::string_view(*span.family) : std::string_view(block.family);
      const auto& families = registry.families();
      for (std::size_t f = 0; f < families.size(); ++f) {
        if (!equal_ignoring_ascii_case(families[f].name, family)) continue;
        if (SharedFontFace face = load_font_face(registry, f, bold, italic)) font = std::move(face);
        break;
      }
    }
    out.runs.push_back(FontRun{std::move(font), start, end, span.size.value_or(block.size), span.baseline_shift, bold,
                               italic, span.color.value_or(block.color)});
  }
  return out;
}

std::optional<MissingFontsNote> missing_fonts_note(const std::vector<std::string_view>& layer_families,
                                                   const std::vector<std::string>& installed_families,
                                                   std::vector<std::string>& reported) {
  if (installed_families.empty()) return std::nullopt;
  std::map<std::string, std::string> missing;  // lower-cased -> first spelling met
  for (const std::string_view family : layer_families) {
    if (family.empty()) continue;
    const bool installed = std::any_of(installed_families.begin(), installed_families.end(),
                                       [&](const std::string& name) { return equal_ignoring_ascii_case(name, family); });
    if (!installed) missing.emplace(to_lower_text(family), std::string(family));
  }
  if (missing.empty()) return std::nullopt;
  std::vector<std::string> shown;
  std::string key;
  for (const auto& [lower, name] : missing) {
    if (!key.empty()) key += '\0';
    key += ascii_lower(name);
    shown.push_back(name);
  }
  if (std::find(reported.begin(), reported.end(), key) != reported.end()) return std::nullopt;
  reported.push_back(key);
  const bool one = shown.size() == 1;
  const char* families = one ? "font family" : "font families";
  MissingFontsNote note;
  note.title = "Fonts unavailable";
  note.body = fmt::format(
      "This document uses {} {} that {} not installed:\n\n{}\n\nSaved text pixels remain unchanged until you edit "
      "them. During editing, {} previewed with an installed fallback, and confirming may change the layout. Quoril "
      "keeps the missing family name unless you choose another font. Install the original {}, restart Quoril, and "
      "reopen the document before editing or exporting changed text.",
      shown.size(), families, one ? "is" : "are", fmt::join(shown, ", "), one ? "It is" : "They are", families);
  return note;
}

}  // namespace quoril
