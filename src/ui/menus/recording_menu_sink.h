// A menu sink that draws nothing and records what the builders asked for: every entry with
// its effective state (a disabled scope counts), the hover text a user would see, the
// submenu it sits in, and the close requests. A small script says what to click, which
// submenus are open and what sliders and fields report, so builders are tested headless.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menus/menu_sink.h"

namespace quoril {

// The label without its leading icon glyph and the two spaces after it.
std::string_view menu_text_of(std::string_view label);

struct RecordedItem {
  enum class Kind : std::uint8_t {
    Entry, Selectable, Checkbox, Menu, Separator, Label, Button, Slider, TextField, Spinner
  };
  Kind kind = Kind::Entry;
  std::string label;     // as drawn, icon included
  std::string shortcut;
  std::string path;      // the enclosing menus' texts joined by "/", "" at the top
  bool enabled = true;   // its own flag and every enclosing disabled scope
  bool checked = false;  // check box value or selected row, as shown
  std::string hover;     // what hovering shows in its state (hover or disabled hover)
  bool keep_open = false;
  std::optional<MenuRgb> tint;
  float width = 0;
  LabelStyle style = LabelStyle::Normal;

  std::string_view text() const { return menu_text_of(label); }
};

class RecordingMenuSink final : public MenuSink {
 public:
  // Script. A click names an item by its text (icon removed) or by "path/text".
  std::set<std::string> clicks;
  // Submenus that report open: all of them unless `only_open` is set.
  std::optional<std::set<std::string>> only_open;
  std::map<std::string, float> slider_values;
  std::map<std::string, std::string> text_inputs;
  float button_padding_x = 4;
  float item_spacing_x = 8;
  float available_width = 1000;
  // Every character is this wide (a byte that starts a UTF-8 character counts once).
  float char_width = 7;

  // Record.
  std::vector<RecordedItem> items;
  int close_requests = 0;
  bool closed_by_toolkit = false;  // an activated entry outside a keep-open scope
  std::vector<std::string> urls;
  std::map<std::string, std::string> stored;

  // The first recorded item with that text (or "path/text"); null when none.
  const RecordedItem* find(std::string_view text) const;
  std::vector<const RecordedItem*> children(std::string_view path) const;
  bool closed() const { return close_requests > 0 || closed_by_toolkit; }

  bool entry(const MenuEntry& e) override;
  bool selectable(const MenuEntry& e) override;
  bool checkbox(const MenuEntry& e, bool& value, std::optional<MenuRgb> tint) override;
  bool begin_menu(const MenuEntry& e) override;
  void end_menu() override;
  void separator() override;
  void label(std::string_view text, LabelStyle style, std::string_view hover) override;
  bool button(const MenuEntry& e, float width) override;
  void same_line() override {}
  bool slider_float(std::string_view id, float& value, float lo, float hi, std::string_view format,
                    std::string_view hover, float width) override;
  bool slider_int(std::string_view id, int& value, int lo, int hi, std::string_view hover, float width) override;
  bool slider_float_on_release(std::string_view id, float& value, float lo, float hi, std::string_view format,
                               std::string_view hover, float width) override;
  bool text_field(std::string_view id, std::string& text, std::string_view hint, float width) override;
  void spinner_label(std::string_view text) override;
  void begin_disabled(bool disabled) override { disabled_.push_back(disabled); }
  void end_disabled() override { disabled_.pop_back(); }
  void push_id(std::string_view) override {}
  void pop_id() override {}
  void push_keep_open() override { ++keep_open_; }
  void pop_keep_open() override { --keep_open_; }
  void close_menu() override { ++close_requests; }
  void open_url(std::string_view url) override { urls.emplace_back(url); }
  std::string& stored_text(std::string_view id) override { return stored[std::string(id)]; }
  float text_width(std::string_view text) override;
  MenuMetrics metrics() override { return {button_padding_x, item_spacing_x, available_width}; }

 private:
  bool scope_enabled() const;
  RecordedItem& add(RecordedItem::Kind kind, const MenuEntry& e);
  bool wants_click(const RecordedItem& item) const;

  std::vector<bool> disabled_;
  std::vector<std::string> open_path_;
  int keep_open_ = 0;
};

}  // namespace quoril
