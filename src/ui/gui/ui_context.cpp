#include "ui/gui/ui_context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// A press's own frame and the two a popup it opened takes to appear.
constexpr int kAnsweringFrames = 3;

void map_keys(ImGuiIO& io) {
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_C] = 'C';
  io.KeyMap[ImGuiKey_V] = 'V';
  io.KeyMap[ImGuiKey_X] = 'X';
  io.KeyMap[ImGuiKey_Y] = 'Y';
  io.KeyMap[ImGuiKey_Z] = 'Z';
}

LayerOrder order_of(const ImGuiWindow& w, const IdMemory& memory) {
  if (w.Flags & ImGuiWindowFlags_Tooltip) return LayerOrder::Tooltips;
  if (w.Flags & ImGuiWindowFlags_Popup) return LayerOrder::Popups;
  if (const auto* order = memory.get<LayerOrder>(w.ID)) return *order;
  return LayerOrder::Windows;
}

// The popup an Escape of this frame closes: the topmost one, unless it is modal or a widget
// holds the keyboard (a field takes its own Escape).
std::uint32_t popup_escape_closes(const ImGuiContext& g) {
  if (g.OpenPopupStack.Size == 0 || g.ActiveId != 0) return 0;
  if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return 0;
  const ImGuiPopupData& top = g.OpenPopupStack.back();
  if (top.Window && (top.Window->Flags & ImGuiWindowFlags_Modal)) return 0;
  return top.PopupId;
}

// The pointer has stayed within a click's slop of where the press went down.
bool near_press(const ImGuiContext& g, float x, float y) {
  const float dx = g.IO.MousePos.x - x, dy = g.IO.MousePos.y - y;
  const float slop = g.IO.MouseDragThreshold;
  return dx * dx + dy * dy <= slop * slop;
}

// The item under the pointer is a text or number field that takes typing: the toolkit's
// fields are the only items that ask for the text cursor while hovered.
bool text_field_hovered(const ImGuiContext& g) {
  return g.HoveredId != 0 && g.ActiveId == 0 && g.MouseCursor == ImGuiMouseCursor_TextInput;
}

}  // namespace

float clamp_ui_scale(float s) {
  if (!std::isfinite(s)) return 1.0f;
  return std::clamp(s, 0.6f, 2.0f);
}

UiContext::UiContext() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // The context's atlas is the program's own, so that one baked elsewhere can take its place.
  atlas_ = std::make_unique<ImFontAtlas>();
  context_ = ImGui::CreateContext(atlas_.get());
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // layouts are the program's own records
  io.UserData = this;        // the click-only popups' openers note themselves here
  io.LogFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendPlatformName = "quoril";
  io.BackendRendererName = "quoril-gl";
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  // A number field types on a plain click (a drag still scrubs it), so exact values need no
  // double click to find.
  io.ConfigDragClickToInputText = true;
  map_keys(io);
  if (previous) ImGui::SetCurrentContext(previous);
}

UiContext::~UiContext() {
  if (context_) ImGui::DestroyContext(context_);
}

void UiContext::make_current() const { ImGui::SetCurrentContext(context_); }

bool UiContext::set_scale(float display_scale, float ui_scale) {
  if (!(display_scale > 0) || !std::isfinite(display_scale)) display_scale = 1.0f;
  const float s = clamp_ui_scale(ui_scale);
  const float ppp = display_scale * s;
  display_scale_ = display_scale;
  if (std::fabs(s - ui_scale_) > 0.001f) ui_scale_ = s;
  if (std::fabs(ppp - ppp_) <= 0.001f) return false;
  ppp_ = ppp;
  repaint_.request_now();
  return true;
}

void UiContext::install_fonts(FontDefinitions defs, bool cjk_glyphs) {
  preparing_.reset();  // before the definitions its atlases read from may go
  font_defs_ = std::make_shared<const FontDefinitions>(std::move(defs));
  cjk_glyphs_ = cjk_glyphs;
  rebuild_fonts();
}

void UiContext::rebuild_fonts() {
  preparing_.reset();
  if (!font_defs_) font_defs_ = std::make_shared<const FontDefinitions>(setup_ui_fonts());
  // Never baked into the atlas in use: other contexts may draw with it.
  adopt_atlas(shared_font_atlas(font_defs_, {ppp_, cjk_glyphs_}));
}

bool UiContext::install_prepared_fonts(std::unique_ptr<FontPreparation> preparing, bool cjk_glyphs) {
  if (!preparing) return false;
  const AtlasOptions& options = preparing->options();
  if (std::fabs(options.pixels_per_point - ppp_) > 0.001f || options.cjk_glyphs != cjk_glyphs) return false;
  std::optional<BakedAtlas> first = preparing->take_first();
  if (!first) return false;
  preparing_.reset();
  font_defs_ = preparing->definitions();
  cjk_glyphs_ = cjk_glyphs;
  adopt_atlas(std::move(*first));
  preparing_ = std::move(preparing);
  return true;
}

bool UiContext::take_prepared_fonts() {
  if (!preparing_ || !preparing_->finished()) return false;
  std::optional<BakedAtlas> whole = preparing_->take_whole_if_ready();
  preparing_.reset();
  if (!whole) {
    // The worker could not bake it: here then, rather than keep only the interface's glyphs.
    rebuild_fonts();
    return true;
  }
  adopt_atlas(std::move(*whole));
  return true;
}

void UiContext::adopt_atlas(BakedAtlas baked) {
  make_current();
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts = baked.atlas.get();
  atlas_ = std::move(baked.atlas);  // the former atlas and its fonts go
  fonts_ = std::move(baked.fonts);
  io.FontDefault = fonts_.font(FontFamily::Proportional, kTextBody);
  fonts_changed_ = true;
  repaint_.request_now();
}

InputBatchResult UiContext::begin_frame(FrameSize size, double now, InputBlocking blocking) {
  make_current();
  ImGuiIO& io = ImGui::GetIO();
  if (!io.Fonts->IsBuilt()) rebuild_fonts();
  io.DisplaySize = ImVec2(static_cast<float>(size.width_px) / ppp_, static_cast<float>(size.height_px) / ppp_);
  io.DisplayFramebufferScale = ImVec2(ppp_, ppp_);
  io.FontGlobalScale = 1.0f / ppp_;
  double dt = now - last_time_;
  if (!(dt > 0.0) || last_time_ == 0) dt = 1.0 / 60.0;
  io.DeltaTime = static_cast<float>(std::min(dt, 1.0));
  last_time_ = now;
  const InputBatchResult input = input_.apply_frame(io, blocking, ppp_);
  // The toolkit settles hover, popups and window sizes over the frames after a change.
  if (input.any_event) repaint_.request_settle_frames(2);
  if (input.more_pending) repaint_.request_now();
  answering_frames_ = input.pressed ? kAnsweringFrames : std::max(answering_frames_ - 1, 0);
  input_waits_ = input.more_pending;
  layers_.begin_frame();
  modals_.begin_frame();
  click_popups_drawn_.clear();
  ImGui::NewFrame();
  // After the toolkit's frame start, so the field still counts as active in the frame before
  // and reads as let go (its text kept) when it is drawn.
  if (std::exchange(let_go_of_keyboard_, false) && context_->ActiveId != 0 && context_->InputTextState.ID == context_->ActiveId)
    ImGui::ClearActiveID();
  // The backdrop under a dialog darkens over a few frames; an idle window would stop it part
  // way, so the screen under a new dialog kept its full colours until the pointer next moved.
  if (ImGui::GetTopMostPopupModal() != nullptr && context_->DimBgRatio < 1.0f)
    repaint_.request_after(std::chrono::milliseconds(16));
  escape_popup_ = popup_escape_closes(*context_);
  if (closing_press_ && closing_press_->replay) {
    // A new press of this frame, or a pointer gone elsewhere, drops it.
    if (!io.MouseClicked[ImGuiMouseButton_Left] && near_press(*context_, closing_press_->x, closing_press_->y)) {
      if (closing_press_->text_field) {
        // The press again, for this frame's widgets: the text field takes it as its own
        // click (the caret where it landed). The button's held state is left as it is.
        io.MouseClicked[ImGuiMouseButton_Left] = true;
        io.MouseClickedCount[ImGuiMouseButton_Left] = 1;
        io.MouseDoubleClicked[ImGuiMouseButton_Left] = false;
        io.MouseClickedPos[ImGuiMouseButton_Left] = ImVec2(closing_press_->x, closing_press_->y);
      } else {
        // Anything else under it is asked to take typing, the request the toolkit sends an
        // item on a keyboard's input key: a drag number opens its value for typing, while a
        // button, a row, a check box or the canvas has no typing and ignores it, so it is
        // neither pressed nor picked. Set after the toolkit's own keyboard pass, which
        // clears the request at each frame's start.
        context_->NavActivateInputId = closing_press_->item;
        context_->NavActivateFlags = ImGuiActivateFlags_PreferInput;
      }
    }
    closing_press_.reset();
  }
  return input;
}

ImDrawData* UiContext::end_frame() {
  make_current();
  ImGuiContext& g = *context_;
  // Closed after the frame's widgets ran, so a dialog under the popup still saw it open and
  // kept the Escape from dismissing itself; and only when the popup is still on top (its own
  // code may have closed it on the same Escape).
  if (escape_popup_ != 0 && g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().PopupId == escape_popup_) {
    // A menu's submenu goes with the whole menu it was opened from: the user is done with the
    // menu, not only with its last level (a sticky submenu of toggles stays open after each).
    int level = g.OpenPopupStack.Size - 1;
    const auto is_menu = [&](int i) {
      const ImGuiWindow* w = g.OpenPopupStack[i].Window;
      return w && (w->Flags & ImGuiWindowFlags_ChildMenu);
    };
    if (is_menu(level))
      while (level > 0 && is_menu(level - 1)) --level;
    ImGui::ClosePopupToLevel(level, true);
    repaint_.request_now();
  }
  escape_popup_ = 0;
  // A window sized to its content takes the size of the content drawn the frame before, so
  // content that changed without input (a worker's result in a dialog) shows clipped until
  // another frame comes: ask for it. A few frames at most, so content that follows the
  // window's own size cannot keep an idle window drawing.
  const bool lagging = std::ranges::any_of(g.Windows, [](const ImGuiWindow* w) {
    if (!w->Active || w->Hidden || w->Collapsed) return false;
    if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
    if (!(w->Flags & ImGuiWindowFlags_AlwaysAutoResize)) return false;
    const auto ideal = [&](int axis) {
      if (w->ContentSizeExplicit[axis] != 0.0f) return w->ContentSizeExplicit[axis];
      return std::floor(std::max(w->DC.CursorMaxPos[axis], w->DC.IdealMaxPos[axis]) - w->DC.CursorStartPos[axis]);
    };
    return std::fabs(ideal(0) - w->ContentSizeIdeal.x) >= 1.0f || std::fabs(ideal(1) - w->ContentSizeIdeal.y) >= 1.0f;
  });
  fitting_frames_ = lagging ? fitting_frames_ + 1 : 0;
  if (lagging && fitting_frames_ <= 4) repaint_.request_now();
  // Seen every frame, so a control let go and taken up again between two edits is a new
  // gesture even when no edit came in between.
  held_control_gesture();
  // A field asked for the keyboard in this frame; the toolkit gives it at the next frame's
  // start, and keys it read before then would reach nothing. They wait that frame, a few
  // frames at most, so a field that asks every frame without ever taking it holds no typing.
  const bool focus_asked = (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi)) || g.NavNextActivateId != 0;
  focus_wait_frames_ = focus_asked ? focus_wait_frames_ + 1 : 0;
  if (focus_asked && focus_wait_frames_ <= kMostFramesWaitingForFocus) input_.wait_for_field_focus();
  // A double-click read in this frame may open a field for typing: what it pressed opens it
  // in the frame that reads the press or the release, draws it in the next, which asks for the
  // keyboard, and gives it the keyboard in the one after. The wait goes on while a field
  // asks, and while the double-click's press or release is read; a frame that reads neither
  // and in which no field asks shows that the double-click opened none.
  const bool field_typing = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
  if (g.IO.MouseDoubleClicked[ImGuiMouseButton_Left]) {
    double_click_opening_ = !field_typing;
  } else if (double_click_opening_) {
    const bool field_asks = focus_asked && focus_wait_frames_ <= kMostFramesWaitingForFocus;
    const bool button_read = g.IO.MouseClicked[ImGuiMouseButton_Left] || g.IO.MouseReleased[ImGuiMouseButton_Left];
    if (field_typing || !(field_asks || button_read)) double_click_opening_ = false;
  }
  const int popups_before = g.OpenPopupStack.Size;
  const bool pressed = g.IO.MouseClicked[ImGuiMouseButton_Left];
  ImGui::Render();
  follow_closing_press(popups_before, pressed);
  for (ImGuiWindow* w : g.Windows) {
    if (!w->WasActive || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    UiLayer layer;
    layer.id = w->ID;
    layer.order = order_of(*w, memory_);
    layer.rect = UiRect::from_min_size(w->Pos.x, w->Pos.y, w->Size.x, w->Size.y);
    layer.input = (w->Flags & ImGuiWindowFlags_NoInputs) ? LayerInput::PassThrough : LayerInput::Interactive;
    layers_.add(layer);
  }
  layers_.end_frame();
  modals_.end_frame();
  click_popups_shown_.swap(click_popups_drawn_);
  // A popup asked for opens in the one frame that follows.
  click_popup_asked_.reset();
  return ImGui::GetDrawData();
}

// A press outside an open popup only closes it, at the frame's end (the toolkit's rule: the
// popup holds the pointer until then), so a name field pressed beside a menu would stay
// inactive and the keys typed next would reach the shortcuts. Such a press is followed: once
// the popup is gone and the button is up, a text, number or drag-number field under it
// starts its typing in the next frame, so one click both closes the menu and starts the
// typing. Nothing else gets it: a press that dismisses a menu never paints, drags, selects
// a row or presses a button.
void UiContext::follow_closing_press(int popups_before, bool pressed) {
  ImGuiContext& g = *context_;
  if (pressed) {
    closing_press_.reset();
    // Only a press outside the popups: one on a menu's entry (or on a menu over a submenu it
    // closes) is the menu's own.
    const ImGuiWindow* under = g.HoveredWindow;
    const bool outside = under == nullptr || !(under->RootWindow->Flags & ImGuiWindowFlags_Popup);
    if (outside && g.OpenPopupStack.Size < popups_before) {
      const ImVec2 at = g.IO.MouseClickedPos[ImGuiMouseButton_Left];
      closing_press_ = ClosingPress{at.x, at.y};
      repaint_.request_now();
    }
    return;
  }
  if (!closing_press_ || closing_press_->replay) return;
  if (!near_press(g, closing_press_->x, closing_press_->y) || g.OpenPopupStack.Size > 0) {
    closing_press_.reset();
    return;
  }
  // Held, the press may still be a window's move or a drag; it is offered on its release.
  if (g.IO.MouseDown[ImGuiMouseButton_Left]) return;
  if (g.HoveredId != 0 && g.ActiveId == 0) {
    closing_press_->replay = true;
    closing_press_->item = g.HoveredId;
    closing_press_->text_field = text_field_hovered(g);
    repaint_.request_now();
  } else if (--closing_press_->frames_left <= 0) {
    closing_press_.reset();
  } else {
    repaint_.request_now();
  }
}

void UiContext::reset_interaction() {
  make_current();
  closing_press_.reset();
  ImGuiIO& io = ImGui::GetIO();
  ImGui::ClearActiveID();
  ImGui::SetWindowFocus(nullptr);
  ImGui::ClosePopupsOverWindow(nullptr, false);
  for (bool& d : io.MouseDown) d = false;
  for (bool& k : io.KeysDown) k = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
  input_.clear();
}

std::optional<UiLayer> UiContext::topmost_layer_at_px(float x, float y) const {
  if (!(ppp_ > 0)) return std::nullopt;
  return layers_.topmost_at({x / ppp_, y / ppp_});
}

bool UiContext::any_popup_open() const {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  make_current();
  const bool open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  ImGui::SetCurrentContext(previous);
  return open;
}

std::optional<UiLayer> LayerRegistry::topmost_at(UiPoint p) const {
  std::optional<UiLayer> best;
  for (const UiLayer& l : finished_) {
    if (l.input != LayerInput::Interactive || !l.rect.contains(p)) continue;
    if (!best || l.order >= best->order) best = l;
  }
  return best;
}

}  // namespace quoril
