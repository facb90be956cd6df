// The menus drawn into the GUI toolkit: the sink that maps the builders' widget forms onto
// toolkit menus, and the two entry points the frame calls.
//
// Main thread only, inside a toolkit frame of the current context. One ImGuiMenuSink lives
// as long as the window (it keeps the search fields' texts between frames).
#pragma once

#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menus/menu_inputs.h"
#include "ui/menus/menu_sink.h"

namespace quoril {

class ImGuiMenuSink final : public MenuSink {
 public:

  bool entry(const MenuEntry& e) override;
  bool selectable(const MenuEntry& e) override;
  bool checkbox(const MenuEntry& e, bool& value, std::optional<MenuRgb> tint) override;
  bool begin_menu(const MenuEntry& e) override;
  void end_menu() override;
  void separator() override;
  void label(std::string_view text, LabelStyle style, std::string_view hover) override;
  bool button(const MenuEntry& e, float width) override;
  void same_line() override;
  bool slider_float(std::string_view id, float& value, float lo, float hi, std::string_view format,
                    std::string_view hover, float width) override;
  bool slider_int(std::string_view id, int& value, int lo, int hi, std::string_view hover, float width) override;
  bool slider_float_on_release(std::string_view id, float& value, float lo, float hi, std::string_view format,
                               std::string_view hover, float width) override;
  bool text_field(std::string_view id, std::string& text, std::string_view hint, float width) override;
  void spinner_label(std::string_view text) override;
  void begin_disabled(bool disabled) override;
  void end_disabled() override;
  void push_id(std::string_view id) override;
  void pop_id() override;
  void push_keep_open() override;
  void pop_keep_open() override;
  void close_menu() override;
  void open_url(std::string_view url) override;
  std::string& stored_text(std::string_view id) override { return texts_[std::string(id)]; }
  float text_width(std::string_view text) override;
  MenuMetrics metrics() override;

  // Web addresses asked for this frame; the caller opens them after the frame.
  std::vector<std::string> take_urls() { return std::exchange(urls_, {}); }
  // The canvas took a right press: the canvas context menu opens on the next draw.
  void request_context_menu() { context_menu_requested_ = true; }
  bool take_context_menu_request() { return std::exchange(context_menu_requested_, false); }

 private:
  void hover_text(const MenuEntry& e);

  std::map<std::string, std::string> texts_;
  std::vector<std::string> urls_;
  std::vector<bool> disabled_;
  bool context_menu_requested_ = false;
};

// The menu bar row for one frame, in the current layout region (the rest of the top strip):
// the titles that fit, then the overflow button.
void draw_main_menu_bar(ImGuiMenuSink& sink, const MenuInputs& in, MenuOutputs& out);

// The canvas context menu: the sink's request_context_menu on the right press the canvas
// took, and draw_canvas_context_menu every frame (it opens at the pointer).
void draw_canvas_context_menu(ImGuiMenuSink& sink, const MenuInputs& in, MenuOutputs& out);

}  // namespace quoril
