#include "ui/menus/recording_menu_sink.h"

#include <algorithm>

namespace quoril {

MenuRgb lighten_for_hover(MenuRgb c) {
  auto up = [](std::uint8_t v) { return static_cast<std::uint8_t>(v >= 240 ? 255 : v + 16); };
  return {up(c.r), up(c.g), up(c.b)};
}

bool menu_action(MenuSink& sink, const MenuEntry& e) {
  if (!sink.entry(e)) return false;
  sink.close_menu();
  return true;
}

std::string_view menu_text_of(std::string_view label) {
  // A private-use glyph is three UTF-8 bytes starting with 0xEE or 0xEF.
  if (label.size() >= 5) {
    const auto b0 = static_cast<unsigned char>(label[0]);
    if ((b0 == 0xEE || b0 == 0xEF) && label.substr(3, 2) == "  ") return label.substr(5);
  }
  return label;
}

bool RecordingMenuSink::scope_enabled() const {
  return std::none_of(disabled_.begin(), disabled_.end(), [](bool d) { return d; });
}

RecordedItem& RecordingMenuSink::add(RecordedItem::Kind kind, const MenuEntry& e) {
  RecordedItem item;
  item.kind = kind;
  item.label = std::string(e.label);
  item.shortcut = std::string(e.shortcut);
  for (std::size_t i = 0; i < open_path_.size(); ++i) {
    if (i > 0) item.path += '/';
    item.path += open_path_[i];
  }
  item.enabled = e.enabled && scope_enabled();
  item.checked = e.selected;
  item.hover = std::string(item.enabled ? e.hover : e.disabled_hover);
  item.keep_open = keep_open_ > 0;
  items.push_back(std::move(item));
  return items.back();
}

bool RecordingMenuSink::wants_click(const RecordedItem& item) const {
  if (!item.enabled) return false;
  const std::string text(item.text());
  if (clicks.contains(text)) return true;
  return !item.path.empty() && clicks.contains(item.path + "/" + text);
}

bool RecordingMenuSink::entry(const MenuEntry& e) {
  const RecordedItem& item = add(RecordedItem::Kind::Entry, e);
  if (!wants_click(item)) return false;
  if (keep_open_ == 0) closed_by_toolkit = true;
  return true;
}

bool RecordingMenuSink::selectable(const MenuEntry& e) {
  const RecordedItem& item = add(RecordedItem::Kind::Selectable, e);
  if (!wants_click(item)) return false;
  if (keep_open_ == 0) closed_by_toolkit = true;
  return true;
}

bool RecordingMenuSink::checkbox(const MenuEntry& e, bool& value, std::optional<MenuRgb> tint) {
  MenuEntry shown = e;
  shown.selected = value;
  RecordedItem& item = add(RecordedItem::Kind::Checkbox, shown);
  item.tint = tint;
  if (!wants_click(item)) return false;
  value = !value;
  return true;
}

bool RecordingMenuSink::begin_menu(const MenuEntry& e) {
  const RecordedItem& item = add(RecordedItem::Kind::Menu, e);
  if (!item.enabled) return false;
  const std::string text(item.text());
  const std::string full = item.path.empty() ? text : item.path + "/" + text;
  if (only_open && !only_open->contains(text) && !only_open->contains(full)) return false;
  open_path_.push_back(text);
  return true;
}

void RecordingMenuSink::end_menu() { open_path_.pop_back(); }

void RecordingMenuSink::separator() { add(RecordedItem::Kind::Separator, MenuEntry{}); }

void RecordingMenuSink::label(std::string_view text, LabelStyle style, std::string_view hover) {
  RecordedItem& item = add(RecordedItem::Kind::Label, MenuEntry{.label = text, .hover = hover, .disabled_hover = hover});
  item.style = style;
}

bool RecordingMenuSink::button(const MenuEntry& e, float width) {
  RecordedItem& item = add(RecordedItem::Kind::Button, e);
  item.width = width;
  return wants_click(item);
}

bool RecordingMenuSink::slider_float(std::string_view id, float& value, float lo, float hi, std::string_view,
                                     std::string_view hover, float width) {
  RecordedItem& item = add(RecordedItem::Kind::Slider, MenuEntry{.label = id, .hover = hover});
  item.width = width;
  const auto it = slider_values.find(std::string(id));
  if (it == slider_values.end() || !item.enabled) return false;
  const float v = std::clamp(it->second, lo, hi);
  if (v == value) return false;
  value = v;
  return true;
}

bool RecordingMenuSink::slider_float_on_release(std::string_view id, float& value, float lo, float hi,
                                                std::string_view format, std::string_view hover, float width) {
  // A scripted value is one whole gesture: set and let go in the same frame.
  return slider_float(id, value, lo, hi, format, hover, width);
}

bool RecordingMenuSink::slider_int(std::string_view id, int& value, int lo, int hi, std::string_view hover,
                                   float width) {
  float v = static_cast<float>(value);
  const bool changed = slider_float(id, v, static_cast<float>(lo), static_cast<float>(hi), {}, hover, width);
  if (changed) value = static_cast<int>(v);
  return changed;
}

bool RecordingMenuSink::text_field(std::string_view id, std::string& text, std::string_view hint, float width) {
  RecordedItem& item = add(RecordedItem::Kind::TextField, MenuEntry{.label = id, .hover = hint});
  item.width = width;
  const auto it = text_inputs.find(std::string(id));
  if (it == text_inputs.end() || it->second == text) return false;
  text = it->second;
  return true;
}

void RecordingMenuSink::spinner_label(std::string_view text) {
  add(RecordedItem::Kind::Spinner, MenuEntry{.label = text});
}

float RecordingMenuSink::text_width(std::string_view text) {
  float n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n += 1;
  return n * char_width;
}

const RecordedItem* RecordingMenuSink::find(std::string_view text) const {
  for (const RecordedItem& item : items) {
    if (item.text() == text) return &item;
    if (!item.path.empty() && text.size() > item.path.size() + 1 && text.starts_with(item.path) &&
        text[item.path.size()] == '/' && text.substr(item.path.size() + 1) == item.text())
      return &item;
  }
  return nullptr;
}

std::vector<const RecordedItem*> RecordingMenuSink::children(std::string_view path) const {
  std::vector<const RecordedItem*> out;
  for (const RecordedItem& item : items)
    if (item.path == path) out.push_back(&item);
  return out;
}

}  // namespace quoril
