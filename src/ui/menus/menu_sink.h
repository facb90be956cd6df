// The menu sink: the few widget forms every menu builder draws with (entries, submenus,
// check boxes, selectable rows, sliders, labels, separators, disabled scopes). The builders
// only talk to this interface, so the same code draws into the GUI toolkit (ImGuiMenuSink)
// or into a recording (RecordingMenuSink) that tests read without pixels.
//
// Rules every implementation keeps:
// - a disabled entry (its own flag false, or inside a disabled scope) never reports a click
//   and shows only its disabled hover text; an enabled one shows its hover text;
// - begin_menu answers whether the submenu is open (its content is drawn only then), and a
//   true answer is always paired with end_menu;
// - close_menu asks to close the whole open menu chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quoril {

struct MenuRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const MenuRgb&) const = default;
};

// The hover fill of a tinted check box: each channel plus 16, saturating at 255.
MenuRgb lighten_for_hover(MenuRgb c);

// One clickable entry of a menu.
struct MenuEntry {
  std::string_view label = {};
  std::string_view shortcut = {};   // right-aligned text, empty for none
  bool enabled = true;
  bool selected = false;            // drawn with a check mark / as the chosen row
  std::string_view hover = {};           // shown while enabled, empty for none
  std::string_view disabled_hover = {};  // shown while disabled, empty for none
};

enum class LabelStyle : std::uint8_t { Normal, Weak, SmallWeak };

// The measures the title fitting and the workspace rows need, in points.
struct MenuMetrics {
  float button_padding_x = 4;  // P
  float item_spacing_x = 8;    // S
  float available_width = 0;   // A, of the current row or menu
};

class MenuSink {
 public:
  virtual ~MenuSink() = default;

  // An action entry; true when it was activated this frame (never while disabled).
  virtual bool entry(const MenuEntry& e) = 0;
  // A selectable row (language list, press profiles); true when clicked.
  virtual bool selectable(const MenuEntry& e) = 0;
  // A check box over `value` (a copy the caller owns); true when the click changed it.
  virtual bool checkbox(const MenuEntry& e, bool& value, std::optional<MenuRgb> tint = std::nullopt) = 0;
  // A submenu button (a title button at the top of a bar); true while open.
  virtual bool begin_menu(const MenuEntry& e) = 0;
  virtual void end_menu() = 0;
  virtual void separator() = 0;
  virtual void label(std::string_view text, LabelStyle style = LabelStyle::Normal,
                     std::string_view hover = {}) = 0;
  // Plain buttons laid out in a row: same_line before every button but the first.
  virtual bool button(const MenuEntry& e, float width = 0) = 0;
  virtual void same_line() = 0;
  // Sliders over a copy; true in every frame the value changed.
  virtual bool slider_float(std::string_view id, float& value, float lo, float hi,
                            std::string_view format, std::string_view hover = {}, float width = 0) = 0;
  virtual bool slider_int(std::string_view id, int& value, int lo, int hi, std::string_view hover = {},
                          float width = 0) = 0;
  // A slider whose value takes effect once: it shows the value being dragged (or typed) while
  // held, and is true, with `value` set, only in the frame the drag or the typing ends.
  virtual bool slider_float_on_release(std::string_view id, float& value, float lo, float hi,
                                       std::string_view format, std::string_view hover = {}, float width = 0) = 0;
  // A one-line text field over `text`; true when it changed.
  virtual bool text_field(std::string_view id, std::string& text, std::string_view hint, float width) = 0;
  // A small spinner row with a text (a scan in progress).
  virtual void spinner_label(std::string_view text) = 0;

  // Everything drawn until the matching end_disabled is disabled when `disabled` is true.
  virtual void begin_disabled(bool disabled) = 0;
  virtual void end_disabled() = 0;
  virtual void push_id(std::string_view id) = 0;
  virtual void pop_id() = 0;
  // Entries drawn until the matching pop leave the menu open when activated.
  virtual void push_keep_open() = 0;
  virtual void pop_keep_open() = 0;

  virtual void close_menu() = 0;
  // A text kept between frames under an id (search fields); lives as long as the sink.
  virtual std::string& stored_text(std::string_view id) = 0;
  virtual void open_url(std::string_view url) = 0;

  // Width of a text in the button font, and the style's measures for the current region.
  virtual float text_width(std::string_view text) = 0;
  virtual MenuMetrics metrics() = 0;
};

// Helpers over the sink shared by the builders.

// An entry that closes the menu chain when activated; true when activated.
bool menu_action(MenuSink& sink, const MenuEntry& e);

// A disabled scope for the lifetime of the guard.
class DisabledScope {
 public:
  DisabledScope(MenuSink& sink, bool disabled) : sink_(sink) { sink_.begin_disabled(disabled); }
  ~DisabledScope() { sink_.end_disabled(); }
  DisabledScope(const DisabledScope&) = delete;
  DisabledScope& operator=(const DisabledScope&) = delete;

 private:
  MenuSink& sink_;
};

class IdScope {
 public:
  IdScope(MenuSink& sink, std::string_view id) : sink_(sink) { sink_.push_id(id); }
  ~IdScope() { sink_.pop_id(); }
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;

 private:
  MenuSink& sink_;
};

}  // namespace quoril
