// One GUI context: the toolkit's context with what the program adds to it.
//
// - the zoom: pixels per point = the display's scale × the interface scale; the toolkit works
//   in points, fonts are baked at the zoomed pixel size;
// - typed per-id memory, the layer registry (topmost layer at a point), the modal stack and
//   the repaint scheduler;
// - the input queue fed from the window's events;
// - the fonts of the current atlas.
//
// The toolkit keeps one current context per thread; every call here makes this one current.
// Main thread only. `io.IniFilename` is null: the program stores its own layouts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/gui/font_preparation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/input_queue.h"
#include "ui/gui/layers.h"
#include "ui/gui/repaint.h"

struct ImGuiContext;
struct ImDrawData;
struct ImFont;

namespace quoril {

// The modal stack: modal ids from bottom to top. Escape goes to the topmost one only.
class ModalStack {
 public:
  void begin_frame() { building_.clear(); }
  void push(std::uint64_t id) { building_.push_back(id); }
  void end_frame() { shown_.swap(building_); }
  // The topmost modal of the last finished frame.
  std::optional<std::uint64_t> topmost() const {
    if (shown_.empty()) return std::nullopt;
    return shown_.back();
  }
  bool any() const { return !shown_.empty(); }
  // The modal was up in the last finished frame.
  bool was_shown(std::uint64_t id) const { return std::find(shown_.begin(), shown_.end(), id) != shown_.end(); }

 private:
  std::vector<std::uint64_t> building_;
  std::vector<std::uint64_t> shown_;
};

struct FrameSize {
  std::uint32_t width_px = 1, height_px = 1;
};

class UiContext {
 public:
  UiContext();
  ~UiContext();
  UiContext(const UiContext&) = delete;
  UiContext& operator=(const UiContext&) = delete;

  ImGuiContext* imgui() const { return context_; }
  void make_current() const;

  // Sets the zoom from the display scale and the interface scale (clamped to 0.6..2.0, 1
  // when not finite). True when the pixels-per-point factor changed by more than 0.001,
  // which needs a new atlas.
  bool set_scale(float display_scale, float ui_scale);
  float pixels_per_point() const { return ppp_; }
  float ui_scale() const { return ui_scale_; }

  // Installs a definition set and bakes the atlas for the current zoom. The definitions are
  // kept (the atlas refers to their bytes).
  void install_fonts(FontDefinitions defs, bool cjk_glyphs);
  // Bakes the atlas again for the current zoom (after set_scale answered true). A font
  // preparation still running is dropped: it bakes for what was asked before.
  void rebuild_fonts();
  // Takes the fonts a worker is baking, when it bakes them for the current zoom and these
  // Japanese glyphs: its first atlas now (waiting for it), its whole one later through
  // take_prepared_fonts. False, the preparation dropped, when it does not fit or failed.
  bool install_prepared_fonts(std::unique_ptr<FontPreparation> preparing, bool cjk_glyphs);
  // The preparation's whole atlas in place of its first one, once it is baked; true when the
  // atlas changed (it then needs uploading before the next frame draws). Between frames only.
  bool take_prepared_fonts();
  bool fonts_pending() const { return preparing_ != nullptr; }
  // The font files the atlas reads from (none before the first fonts are installed).
  std::shared_ptr<const FontDefinitions> font_definitions() const { return font_defs_; }
  bool fonts_changed() const { return fonts_changed_; }
  void clear_fonts_changed() { fonts_changed_ = false; }
  ImFont* font(FontFamily family, float size_pt) const { return fonts_.font(family, size_pt); }

  // Starts a toolkit frame: the queued input (filtered when blocked), the screen size in
  // points, the time step. Answers what the input batch did. An Escape closes the topmost
  // popup or menu at the end of the frame (not a modal one, nor while a widget holds the
  // keyboard: a field takes its own Escape).
  InputBatchResult begin_frame(FrameSize size, double now_seconds, InputBlocking blocking);
  // Ends the frame: registers the toolkit's own windows as layers, finishes the layer and
  // modal registries and returns the draw data (valid until the next frame).
  ImDrawData* end_frame();

  InputQueue& input() { return input_; }
  IdMemory& memory() { return memory_; }
  const IdMemory& memory() const { return memory_; }
  LayerRegistry& layers() { return layers_; }
  const LayerRegistry& layers() const { return layers_; }
  ModalStack& modals() { return modals_; }
  const ModalStack& modals() const { return modals_; }
  RepaintScheduler& repaint() { return repaint_; }

  // Clears keyboard focus, the active widget and the pointer state (the first frame of a
  // blocking dialog).
  void reset_interaction();

  // The topmost layer at a point in physical pixels (divided by the zoom first).
  std::optional<UiLayer> topmost_layer_at_px(float x_px, float y_px) const;
  // A popup or menu of the toolkit is open.
  bool any_popup_open() const;
  // This frame answers a press or a key: its batch had one, input waits for the next frame,
  // or it is one of the frames after it in which the toolkit shows what the press opened (a
  // menu appears a frame after its title is pressed). Work that can wait spends no time in
  // such a frame, so the answer shows within a few quick frames.
  bool answering_input() const { return answering_frames_ > 0 || input_waits_; }
  // A double-click may be opening a field for typing (a number or a name opens on one): its
  // second press waits to be read, or was read and no field has taken the keyboard since,
  // while what it pressed may still open one. Keys typed meanwhile are the field's, not the
  // shortcuts'.
  bool field_may_open_on_double_click() const { return input_.double_click_pending() || double_click_opening_; }
  // The popups that open only on a click of their opener (click_popups.h), by their ids, as
  // the last finished frame drew their openers.
  const std::vector<std::uint32_t>& click_popups() const { return click_popups_shown_; }
  // Opens such a popup in the next frame as a click on its opener does, when that frame draws
  // its opener.
  void open_click_popup(std::uint32_t popup) { click_popup_asked_ = popup; }
  // For the openers: notes one drawn in this frame; true when its popup was asked for.
  bool note_click_popup(std::uint32_t popup) {
    click_popups_drawn_.push_back(popup);
    return click_popup_asked_ == popup;
  }
  // The field that has the keyboard lets go of it at the next frame's start, as on a click
  // elsewhere: it keeps what was typed (a field that ends on Escape alone drops it).
  void let_go_of_keyboard() { let_go_of_keyboard_ = true; }

 private:
  ImGuiContext* context_ = nullptr;
  float ppp_ = 1.0f;
  float display_scale_ = 1.0f;
  float ui_scale_ = 1.0f;
  double last_time_ = 0;
  bool fonts_changed_ = false;
  bool cjk_glyphs_ = false;
  // The atlas the context draws with (shared with other contexts of the same fonts), the
  // definitions it reads from, and the worker baking the next one.
  std::shared_ptr<ImFontAtlas> atlas_;
  std::shared_ptr<const FontDefinitions> font_defs_;
  std::unique_ptr<FontPreparation> preparing_;
  FontSet fonts_;
  void adopt_atlas(BakedAtlas baked);
  InputQueue input_;
  IdMemory memory_;
  LayerRegistry layers_;
  ModalStack modals_;
  RepaintScheduler repaint_;
  std::uint32_t escape_popup_ = 0;  // the popup this frame's Escape closes at its end (0: none)
  int fitting_frames_ = 0;          // frames in a row asked for because a window's size lagged
  int focus_wait_frames_ = 0;       // frames in a row a field asked for the keyboard
  static constexpr int kMostFramesWaitingForFocus = 4;
  // The last double-click was read and may still open a field (field_may_open_on_double_click).
  bool double_click_opening_ = false;
  bool let_go_of_keyboard_ = false;
  std::vector<std::uint32_t> click_popups_drawn_, click_popups_shown_;
  std::optional<std::uint32_t> click_popup_asked_;  // for the next frame
  int answering_frames_ = 0;        // frames left that answer the last press (answering_input)
  bool input_waits_ = false;        // this frame's batch left input for the next
  // A left press that closed popups, offered to a field under it once they are gone.
  struct ClosingPress {
    float x = 0, y = 0;       // where it went down, in points
    int frames_left = 3;      // frames after the release to find the field in (hover settles)
    bool replay = false;      // an item is under it: the next frame offers it the typing
    std::uint32_t item = 0;   // the item under it
    bool text_field = false;  // the item is a text field, which gets the press again
  };
  std::optional<ClosingPress> closing_press_;
  void follow_closing_press(int popups_before, bool pressed);
};

// The interface scale a setting gives: clamped to 0.6..2.0, 1 when not finite.
float clamp_ui_scale(float ui_scale);

}  // namespace quoril
