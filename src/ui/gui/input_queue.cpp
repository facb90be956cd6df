#include "ui/gui/input_queue.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace quoril {

namespace {

constexpr int kFirstFunctionKey = 300;  // F1..F24 follow
// The toolkit's double-click: a press within 0.30 s of the one before (its default, which the
// program keeps) and 6 points from it; the reach in physical pixels, room for an interface
// zoom of 2 (the toolkit itself then judges the distance in points).
constexpr double kDoubleClickSeconds = 0.30;
constexpr float kDoubleClickReachPx = 12.0f;
// A press told as no repeat of the one before: the toolkit measures from its last click's
// time, and this lies far before any frame's.
constexpr double kLongBeforeAnyFrame = -1.0e9;

int button_index(const MouseButton& b) {
  switch (b.kind) {
    case MouseButton::Kind::Left: return 0;
    case MouseButton::Kind::Right: return 1;
    case MouseButton::Kind::Middle: return 2;
    case MouseButton::Kind::Back: return 3;
    case MouseButton::Kind::Forward: return 4;
    case MouseButton::Kind::Other: return -1;
  }
  return -1;
}

// The state a batch has already changed: a second change of one of these waits a frame.
struct Touched {
  bool buttons[5] = {};
  std::vector<int> keys;
  bool touch_button(int b) {
    if (buttons[b]) return false;
    buttons[b] = true;
    return true;
  }
  bool touch_key(int k) {
    for (int seen : keys)
      if (seen == k) return false;
    keys.push_back(k);
    return true;
  }
};

}  // namespace

int gui_key_of_code(std::string_view code) {
  struct Named {
    std::string_view code;
    int key;
  };
  static constexpr Named kNamed[] = {
      {"Tab", ImGuiKey_Tab},         {"ArrowLeft", ImGuiKey_LeftArrow}, {"ArrowRight", ImGuiKey_RightArrow},
      {"ArrowUp", ImGuiKey_UpArrow}, {"ArrowDown", ImGuiKey_DownArrow}, {"PageUp", ImGuiKey_PageUp},
      {"PageDown", ImGuiKey_PageDown}, {"Home", ImGuiKey_Home},         {"End", ImGuiKey_End},
      {"Insert", ImGuiKey_Insert},   {"Delete", ImGuiKey_Delete},       {"Backspace", ImGuiKey_Backspace},
      {"Space", ImGuiKey_Space},     {"Enter", ImGuiKey_Enter},         {"Escape", ImGuiKey_Escape},
      {"NumpadEnter", ImGuiKey_KeyPadEnter},
  };
  for (const Named& n : kNamed)
    if (n.code == code) return n.key;
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return code[3];
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return kFirstFunctionKey + n - 1;
  }
  return -1;
}

void InputQueue::push_window_event(const WindowEvent& event) {
  using namespace window_event;
  if (auto* m = std::get_if<PointerMotion>(&event)) {
    pointer_x_ = static_cast<float>(m->x);
    pointer_y_ = static_cast<float>(m->y);
    push(gui_input::PointerMove{pointer_x_, pointer_y_});
  } else if (std::holds_alternative<PointerLeft>(event)) {
    push(gui_input::PointerGone{});
  } else if (auto* b = std::get_if<ButtonChanged>(&event)) {
    const int index = button_index(b->button);
    const bool down = b->state == ElementState::Pressed;
    gui_input::Button button{index, down};
    if (index >= 0 && index < static_cast<int>(std::size(runs_)) && down) {
      // Presses counted as the toolkit counts them, but on the events' own times: the toolkit
      // reads them on its frames' clock, and on a loaded machine the frame that reads the
      // second press of a quick double-click can come more than its 0.30 s after the one that
      // read the first, so the field that opens on a double-click never opened.
      const double now = b->time > 0 ? b->time
                                      : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      PressRun& run = runs_[index];
      const bool soon = run.time >= 0 && now - run.time < kDoubleClickSeconds;
      const bool near = std::hypot(pointer_x_ - run.x, pointer_y_ - run.y) <= kDoubleClickReachPx;
      button.soon_after_last = soon;
      // A third press soon after a double-click is a triple click, no new double-click.
      run.count = soon && near ? run.count + 1 : 1;
      run.time = now;
      run.x = pointer_x_;
      run.y = pointer_y_;
      button.second_of_pair = run.count == 2;
    }
    if (index >= 0) push(button);
  } else if (auto* w = std::get_if<window_event::WheelInput>(&event)) {
    if (auto* lines = std::get_if<LineDelta>(&w->delta)) {
      push(gui_input::Wheel{lines->x, lines->y});
    } else {
      const auto& px = std::get<PixelDelta>(w->delta);
      constexpr double kPixelsPerLine = 40.0;
      push(gui_input::Wheel{static_cast<float>(px.x / kPixelsPerLine), static_cast<float>(px.y / kPixelsPerLine)});
    }
  } else if (auto* k = std::get_if<window_event::KeyInput>(&event)) {
    const bool down = k->state == ElementState::Pressed;
    const int key = gui_key_of_code(k->physical.code);
    if (key >= 0) push(gui_input::Key{key, down, k->physical.code == "Escape"});
    if (down && k->text && !k->text->empty() && static_cast<unsigned char>((*k->text)[0]) >= 0x20 &&
        (*k->text)[0] != 0x7f)
      push(gui_input::Text{*k->text});
  } else if (auto* mods = std::get_if<window_event::ModifiersSet>(&event)) {
    push(gui_input::Modifiers{(mods->state & kModControl) != 0, (mods->state & kModShift) != 0,
                              (mods->state & kModAlt) != 0, (mods->state & kModCommand) != 0});
  } else if (auto* t = std::get_if<window_event::TextInput>(&event)) {
    if (t->kind == quoril::TextInput::Kind::CommitText && !t->text.empty()) push(gui_input::Text{t->text});
  } else if (auto* f = std::get_if<FocusChanged>(&event)) {
    push(gui_input::Focus{f->focused});
  }
}

bool InputQueue::keyboard_pending() const {
  return std::ranges::any_of(queue_, [](const GuiInputEvent& e) {
    return std::holds_alternative<gui_input::Key>(e) || std::holds_alternative<gui_input::Text>(e);
  });
}

bool InputQueue::double_click_pending() const {
  return std::ranges::any_of(queue_, [](const GuiInputEvent& e) {
    const auto* b = std::get_if<gui_input::Button>(&e);
    return b && b->down && b->second_of_pair;
  });
}

bool InputQueue::button_pending() const {
  return std::ranges::any_of(queue_, [](const GuiInputEvent& e) { return std::holds_alternative<gui_input::Button>(e); });
}

FilteredBatch take_frame_batch(std::deque<GuiInputEvent>& queue, InputBlocking blocking, KeyboardWait keyboard) {
  FilteredBatch out;
  Touched touched;
  const bool blocked = blocking == InputBlocking::Blocked;
  bool moved = false, keyed = false, buttoned = false;
  while (!queue.empty()) {
    GuiInputEvent& e = queue.front();
    // Everything from the first key on waits, so what follows the typing stays behind it.
    if (!blocked && keyboard == KeyboardWait::UntilFieldFocused &&
        (std::holds_alternative<gui_input::Key>(e) || std::holds_alternative<gui_input::Text>(e))) {
      out.more_pending = true;
      break;
    }
    if (std::holds_alternative<gui_input::PointerMove>(e)) {
      // A move after a press or release waits a frame too: the toolkit reads the button
      // against the pointer of its frame, so on a slow frame that also took the moves after
      // it, a press would land where the pointer went next (a quick drag on a field started
      // beside it) and a release outside the button it was meant for.
      if (buttoned) {
        out.more_pending = true;
        break;
      }
      moved = true;
    }
    // A modifier change after a key waits a frame: the key and its character are seen with
    // the modifiers held when it was pressed (Ctrl+A selects rather than types an "a").
    if (!blocked && keyed && std::holds_alternative<gui_input::Modifiers>(e)) {
      out.more_pending = true;
      break;
    }
    if (std::holds_alternative<gui_input::Key>(e) || std::holds_alternative<gui_input::Text>(e)) keyed = true;
    if (auto* b = std::get_if<gui_input::Button>(&e)) {
      // A button waits one frame after a move, so the toolkit knows what lies under the
      // pointer before the press (it finds the hovered widget from the previous frame).
      if (moved || !touched.touch_button(b->button)) {
        out.more_pending = true;
        break;
      }
      buttoned = true;
    } else if (auto* k = std::get_if<gui_input::Key>(&e)) {
      if (blocked) {
        if (k->escape && k->down) out.escape_while_blocked = true;
        queue.pop_front();
        continue;
      }
      if (!touched.touch_key(k->key)) {
        out.more_pending = true;
        break;
      }
    } else if (blocked && (std::holds_alternative<gui_input::Wheel>(e) || std::holds_alternative<gui_input::Text>(e))) {
      queue.pop_front();
      continue;
    } else if (blocked && std::holds_alternative<gui_input::Modifiers>(e)) {
      // Buttons reach a blocking dialog as plain clicks: no modifier is passed on.
      queue.pop_front();
      continue;
    }
    out.events.push_back(std::move(e));
    queue.pop_front();
  }
  if (blocked) out.events.push_front(gui_input::Modifiers{});
  return out;
}

InputBatchResult InputQueue::apply_frame(ImGuiIO& io, InputBlocking blocking, float ppp) {
  FilteredBatch batch = take_frame_batch(queue_, blocking, std::exchange(keyboard_wait_, KeyboardWait::No));
  InputBatchResult result;
  result.more_pending = batch.more_pending;
  result.escape_while_blocked = batch.escape_while_blocked;
  const float scale = ppp > 0 && std::isfinite(ppp) ? 1.0f / ppp : 1.0f;
  for (GuiInputEvent& e : batch.events) {
    result.any_event = true;
    std::visit(
        [&](auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, gui_input::PointerMove>) {
            io.MousePos = ImVec2(v.x * scale, v.y * scale);
          } else if constexpr (std::is_same_v<T, gui_input::PointerGone>) {
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
          } else if constexpr (std::is_same_v<T, gui_input::Button>) {
            result.pressed = true;
            if (v.button >= 0 && v.button < 5) {
              io.MouseDown[v.button] = v.down;
              // The toolkit takes a press for a repeat when its frame comes soon after the
              // frame of the last click: its last click's time is set so that it judges by the
              // events' times instead (the distance it still judges itself).
              if (v.down && v.soon_after_last)
                io.MouseClickedTime[v.button] = *v.soon_after_last ? ImGui::GetTime() + io.DeltaTime : kLongBeforeAnyFrame;
            }
          } else if constexpr (std::is_same_v<T, gui_input::Wheel>) {
            io.MouseWheelH += v.x;
            io.MouseWheel += v.y;
          } else if constexpr (std::is_same_v<T, gui_input::Key>) {
            result.pressed = true;
            if (v.key >= 0 && v.key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[v.key] = v.down;
          } else if constexpr (std::is_same_v<T, gui_input::Modifiers>) {
            io.KeyCtrl = v.ctrl;
            io.KeyShift = v.shift;
            io.KeyAlt = v.alt;
            io.KeySuper = v.super;
          } else if constexpr (std::is_same_v<T, gui_input::Text>) {
            io.AddInputCharactersUTF8(v.utf8.c_str());
          } else if constexpr (std::is_same_v<T, gui_input::Focus>) {
            io.AddFocusEvent(v.focused);
            if (!v.focused) {
              for (bool& d : io.MouseDown) d = false;
              for (bool& k : io.KeysDown) k = false;
              io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
            }
          }
        },
        e);
  }
  return result;
}

}  // namespace quoril
