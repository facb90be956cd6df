// The bar: titles per mode, how many fit in the row, the overflow button, and the Layer
// menu's per-frame flags.
#include <array>
#include <string>
#include <vector>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/menus/menus.h"

namespace quoril {

namespace {

// Turns a document mode into a row of menu titles and routes each open menu to its builder. On
// each call, top_menu_bar takes the mode's English titles, measures them as they will be shown,
// asks fit_menu_titles how many fit, and draws the rest inside an overflow menu. The English title
// stays the key throughout: it selects the translation, the widget id and the branch in
// menu_content. Separate helpers derive the Layer menu's flags and the shortcut texts from plain
// inputs, and nothing is kept between calls.
struct TitleKey {
  std::string_view english;
  std::string_view key;
};
constexpr std::array<TitleKey, 12> kTitleKeys = {{
    {"File", "menu.file"}, {"Edit", "menu.edit"}, {"Image", "menu.image"}, {"Layer", "menu.layer"},
    {"Object", "menu.object"}, {"Path", "menu.path"}, {"Type", "menu.type"}, {"Select", "menu.select"},
    {"Filter", "menu.filter"}, {"View", "menu.view"}, {"Window", "menu.window"}, {"Help", "menu.help"},
}};

constexpr std::array<std::string_view, 9> kStandardBar = {"File",   "Edit", "Image",  "Layer", "Select",
                                                          "Filter", "View", "Window", "Help"};
constexpr std::array<std::string_view, 10> kVectorBar = {"File",   "Edit", "Layer", "Object", "Path",
                                                         "Type",   "Select", "View", "Window", "Help"};

// The Vector bar translates only its Layer title; its other titles stand in English in every
// language.
std::string_view bar_title(std::string_view english, bool vector_bar) {
  if (vector_bar && english != "Layer") return english;
  return menu_title(english);
}

}  // namespace

std::string_view menu_title(std::string_view english_title) {
  for (const TitleKey& t : kTitleKeys)
    if (t.english == english_title) return tr(t.key);
  return english_title;
}

// The returned span views a constant array, so it stays valid after the call.
std::span<const std::string_view> bar_titles(DocumentMode mode) {
  if (mode == DocumentMode::Vector) return kVectorBar;
  return kStandardBar;
}

int fit_menu_titles(std::span<const float> title_widths, float overflow_glyph_width, MenuMetrics m,
                    bool vector_bar) {
  const float p2 = 2 * m.button_padding_x;
  const float s = m.item_spacing_x;
  const float a = m.available_width;
  const int n = static_cast<int>(title_widths.size());
  // c[i] is the padded width of the first i titles. With three titles of width 30 and padding 4, c
  // is 0, 38, 76, 114.
  std::vector<float> c(static_cast<std::size_t>(n) + 1, 0.0f);
  for (int i = 0; i < n; ++i) c[static_cast<std::size_t>(i) + 1] = c[static_cast<std::size_t>(i)] + title_widths[static_cast<std::size_t>(i)] + p2;
  // All titles: the standard bar counts n-1 spacings, the Vector bar n.
  const float spacings = vector_bar ? static_cast<float>(n) : static_cast<float>(n - 1);
  // Tried before any room is set aside for the overflow button. Continuing the example with
  // spacing 8, the standard bar needs 114 + 16 = 130 and the Vector bar 114 + 24 = 138.
  if (c[static_cast<std::size_t>(n)] + spacings * s <= a) return n;
  const float m_width = overflow_glyph_width + p2;
  // Takes the largest k that fits; k titles plus the overflow button have k gaps between them.
  // With a glyph of width 12, two titles need 76 + 20 + 16 = 112, so a standard bar 129 wide shows
  // two.
  for (int k = n - 1; k >= 1; --k)
    if (c[static_cast<std::size_t>(k)] + m_width + static_cast<float>(k) * s <= a) return k;
  // Not even one title fits beside the button, so the caller puts every menu in the overflow.
  return 0;
}

void top_menu_bar(MenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  const bool vector_bar = in.mode == DocumentMode::Vector;
  const std::span<const std::string_view> titles = bar_titles(in.mode);
  std::vector<float> widths;
  widths.reserve(titles.size());
  // Measures the same text draw_menu later uses as the label, since translated titles differ in
  // width.
  for (std::string_view t : titles) widths.push_back(sink.text_width(bar_title(t, vector_bar)));
  // Held in a named string because the overflow entry's label only views it.
  const std::string overflow_glyph = icon_utf8(icon::kDotsThree);
  const int shown = fit_menu_titles(widths, sink.text_width(overflow_glyph), sink.metrics(), vector_bar);

  auto draw_menu = [&](std::string_view english) {
    // Built from the English title, so the id does not change with the language; the prefix keeps
    // the two bars' ids apart.
    const std::string id = vector_bar ? "vector_menu" + std::string(english) : std::string(english);
    IdScope scope(sink, id);
    if (sink.begin_menu(MenuEntry{.label = bar_title(english, vector_bar)})) {
      menu_content(sink, english, in, out);
      sink.end_menu();
    }
  };
  for (int i = 0; i < shown; ++i) draw_menu(titles[static_cast<std::size_t>(i)]);
  if (shown < static_cast<int>(titles.size())) {
    const MenuEntry overflow{.label = overflow_glyph, .hover = vector_bar ? std::string_view{} : tr("menu.more_menus")};
    if (sink.begin_menu(overflow)) {
      for (std::size_t i = static_cast<std::size_t>(shown); i < titles.size(); ++i) draw_menu(titles[i]);
      sink.end_menu();
    }
  }
}

// Titles are compared exactly and in English; outside Vector mode an unmatched one draws nothing.
void menu_content(MenuSink& sink, std::string_view english_title, const MenuInputs& in, MenuOutputs& out) {
  if (in.mode == DocumentMode::Vector) {
    vector_menu_content(sink, english_title, in, out);
    return;
  }
  if (english_title == "File") file_menu(sink, in, out, 255);
  else if (english_title == "Edit") edit_menu(sink, in, out);
  else if (english_title == "Image") image_menu(sink, in, out);
  else if (english_title == "Layer") layer_menu(sink, in, out);
  else if (english_title == "Select") select_menu(sink, in, out);
  else if (english_title == "Filter") filter_menu(sink, in, out);
  else if (english_title == "View") view_menu(sink, in, out, false);
  else if (english_title == "Window") window_menu(sink, in, out, false);
  else if (english_title == "Help") help_menu(sink, in, out);
}

LayerMenuFlags layer_menu_flags(bool has_document, std::span<const LayerFacts> layers, std::size_t active,
                                bool bottom_is_paper_base) {
  LayerMenuFlags f;
  // With no document or an active index past the end, every flag keeps its default, has_document
  // included.
  if (!has_document || active >= layers.size()) return f;
  using K = LayerFacts::Kind;
  const LayerFacts& a = layers[active];
  f.has_document = true;
  const bool bakeable = a.kind == K::Fill || a.kind == K::Adjustment || a.kind == K::Clone ||
                        a.kind == K::ColorLink || a.kind == K::Graphic;
  // The kind is tested before the lock: a locked raster layer gives 0, a locked fill layer 1.
  f.rasterize_state = !bakeable ? 0 : a.locked ? 1 : 2;
  f.can_break_link = a.has_clone_source && !a.locked;
  f.has_mask = a.has_mask;
  f.has_vector_mask = a.has_vector_mask;
  f.active_is_text = a.kind == K::Text;
  f.can_add_paper = !bottom_is_paper_base;
  f.can_delete_layer = layers.size() > 1;
  // The bottom layer is handled first, which keeps active - 1 from wrapping below zero. Otherwise
  // a lock on either layer of the pair gives 1.
  if (active == 0) f.merge_down_state = 0;
  else f.merge_down_state = (a.locked || layers[active - 1].locked) ? 1 : 2;
  return f;
}

// Gives an empty string as soon as one check fails: no binding list, no binding, not a chord, a
// key without a name, or a chord not in force in this mode.
std::string chord_text(const MenuInputs& in, const CommandId& command) {
  if (in.bindings == nullptr) return {};
  const Binding* b = find_binding(*in.bindings, command);
  if (b == nullptr || !b->chord.is_chord() || key_name(b->chord.key).empty()) return {};
  if (!chord_in_force(*in.bindings, *b, in.mode == DocumentMode::Vector)) return {};
  return format_key_chord(b->chord);
}

// Unlike chord_text, falls back to a translated phrase, so with_chord has wording to put in its
// placeholder.
std::string hover_chord_text(const MenuInputs& in, const CommandId& command) {
  if (in.bindings != nullptr) {
    const Binding* b = find_binding(*in.bindings, command);
    if (b != nullptr && b->chord.is_chord() && chord_in_force(*in.bindings, *b, in.mode == DocumentMode::Vector))
      return format_key_chord(b->chord);
  }
  return std::string(tr("common.no_shortcut"));
}

}  // namespace quoril
