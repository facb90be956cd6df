// The typography panel's sections for the selected vector text objects: the character section
// (the text, font, style, size, letter spacing, kerning) and the paragraph section (line spacing,
// alignment, point / area / path layout with the frame or path rows, the overflow warning and
// Convert to Paths). They edit a copy of the selection's text, and each posts one
// EditTextObject per frame with every edit it made, in the order they were made.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/text_object_edit.h"

namespace quoril {

struct AppAction;
class UiContext;

// The selection's text as the panel shows it: the first text object's values, and the names
// of the properties that differ among the selected ones ("Text", "Font", "Bold", "Italic",
// "Size", "Tracking", "Kerning", "Line spacing", "Text alignment", "Text layout").
struct TextObjectSummary {
  std::string text, family;
  bool bold = false, italic = false;
  float size = 48.0f, tracking = 0.0f, line_spacing = 1.0f;
  std::uint8_t align = 0;
  TextObjectLayout layout;
  bool overflow = false;
  bool kerning = true;
  std::vector<std::string> mixed;
};

// Whether `name` is among the mixed names, exactly.
bool text_property_mixed(std::span<const std::string> mixed, std::string_view name);
// The font button's label: "Mixed", the family, or "Default" for an empty family.
std::string text_family_label(std::span<const std::string> mixed, std::string_view family);
// The family list's filter: the name lower-cased holds the query (already trimmed and
// lower-cased); an empty query keeps every name.
bool font_family_matches(std::string_view name, std::string_view query);

// The font button's menu: a search field over the families (the query kept per menu for the
// program's run) and the matching families in a list at most 320 points tall; a chosen family
// is appended to `edits` and closes the menu. Drawn inside the caller's open popup.
void font_family_menu(UiContext& ui, const TextObjectSummary& summary, std::span<const std::string> families,
                      TextObjectEdits& edits);

// The character section (text, font, size, tracking, kerning) and the paragraph section
// (line spacing, alignment, layout, frame or path rows, overflow, Convert to Paths), as the
// Typography panel and the object properties column show them; each posts its own
// EditTextObject.
void text_character_section(UiContext& ui, const TextObjectSummary& summary, std::span<const std::string> families,
                            std::vector<AppAction>& actions);
void text_paragraph_section(UiContext& ui, const TextObjectSummary& summary, std::vector<AppAction>& actions);

}  // namespace quoril
