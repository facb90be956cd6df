// What every room reads of the window's interface: its context, renderer and textures, the
// status line, the canvas area it laid out, its popups and queued input. The interface host
// itself (app/frame/ui_host.h) builds it and runs its frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/app_parts.h"
#include "platform/window_event.h"

namespace quoril {

class UiContext;
class GuiRenderer;
class UiTexture;

// Queues a main-window event for the next interface frame.
void ui_host_window_event(AppCore& app, const WindowEvent& event);
// Whether the interface still has input queued that no frame has read yet.
bool ui_host_input_pending(const AppCore& app);
// Whether keys or typed text among it wait for a frame (a field has not read them yet).
bool ui_host_keyboard_pending(const AppCore& app);
// Whether a double-click waiting to be read, or read a few frames ago, may still open a field
// that takes the keyboard (a number typed after a double-click on it).
bool ui_host_field_may_open(const AppCore& app);
// The interface's field that has the keyboard lets go of it in the next frame, keeping its text.
void ui_host_let_go_of_keyboard(AppCore& app);
// For a field that a click handled outside the interface opened (a canvas tool's press): true
// once the interface has read that click, so the field may ask for the keyboard now. Until
// then the click, read in the frame the field takes the keyboard, would take it away again
// (a press outside a field ends its typing); keys typed meanwhile wait for the field.
bool ui_host_field_may_take_keyboard(AppCore& app);
// True while a popup or menu of the interface is open: an Escape then closes it and nothing else.
bool ui_host_popup_open(const AppCore& app);
// True while the interface's frames answer a press or a key (UiContext::answering_input): work
// that can wait (a canvas filling in, a thumbnail being sampled) leaves these frames quick.
bool ui_host_answering_input(const AppCore& app);
// The canvas area the last interface frame laid out (x, y, width, height in physical pixels),
// none before the first frame or while the area is empty.
std::optional<std::array<float, 4>> ui_host_canvas_area(const AppCore& app);
// The window's interface context and its texture maker; null before the interface exists.
UiContext* ui_host_context(AppCore& app);
GuiRenderer* ui_host_renderer(AppCore& app);
// The status message the window shows now (level 0 information, 1 problem).
struct UiHostStatus {
  std::string title, detail;
  std::uint8_t level = 0;
};
std::optional<UiHostStatus> ui_host_status(const AppCore& app);
// The centre x of the canvas area in points (0 before the first frame).
float ui_host_canvas_centre_x(const AppCore& app);
struct MainUi;
// The main window's interface state (strips, docks, GUI context); null before the window.
MainUi* ui_host_main_ui(AppCore& app);
// Captures the interface's state into the App's preferences (the caller saves them).
void capture_ui_host_settings(AppCore& app);
// An interface texture from straight RGBA pixels; an empty one without an interface.
UiTexture make_ui_texture(AppCore& app, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
// True when the canvas must ignore a pointer at this position (physical pixels): over the
// interface, or anywhere while a filter dialog or the layer effects editor is open.
bool ui_host_takes_pointer(const CanvasPart& app, double x, double y);

}  // namespace quoril
