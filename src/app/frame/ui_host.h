// The interface inside the application: the main window's GUI (its context, fonts, theme,
// docks and renderer), fed with the main window's events and drawn over the frame before it
// is presented. Its handlers change the App's preferences record and save it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "app/app_handles.h"
#include "app/app_parts.h"
#include "app/frame/frame_pacer.h"
#include "platform/window_event.h"

namespace quoril {

struct App;
struct AppAction;
struct UiHost;
class UiContext;
class FontPreparation;
class GuiRenderer;
class UiTexture;
namespace gpu {
struct SurfaceTexture;
}

// Builds the interface for the App's main window (its GL context current), restoring the
// theme, docks and tool strips from the App's preferences. Fonts a worker started baking
// ahead (ui/gui/font_preparation.h) are taken when they fit the window's zoom and language.
UiHostPtr create_ui_host(App& app, std::unique_ptr<FontPreparation> fonts);
// The same with the fonts baked here (callers that need not know the worker's type).
UiHostPtr create_ui_host(App& app);
// Queues a main-window event for the next interface frame.
void ui_host_window_event(AppCore& app, const WindowEvent& event);
// True when the canvas must ignore a pointer at this position (physical pixels): over the
// interface, or anywhere while a filter dialog or the layer effects editor is open.
bool ui_host_takes_pointer(const EffectsPart& app, double x, double y);
// Whether the interface still has input queued that no frame has read yet.
bool ui_host_input_pending(const AppCore& app);
// True while a popup or menu of the interface is open: an Escape then closes it and nothing else.
bool ui_host_popup_open(const AppCore& app);
// The main window's pointer takes the shape the last interface frame and the commands after
// it call for (a tool chosen by a key shows its cursor in the same frame).
void show_ui_host_pointer(ToolsPart& app);
// The canvas area the last interface frame laid out (x, y, width, height in physical pixels),
// none before the first frame or while the area is empty.
std::optional<std::array<float, 4>> ui_host_canvas_area(const AppCore& app);
// Runs the interface's frame for a surface of this size and its actions; the repaint delay
// it asks for.
std::optional<std::chrono::nanoseconds> run_ui_host_frame(App& app, double now_seconds, std::uint32_t width,
                                                          std::uint32_t height);
// The Navigator and Stats panel tabs of the live document.
void navigator_panel_body(ToolsPart& app, std::vector<AppAction>& actions);
void stats_panel_body(ToolsPart& app);
// Draws the frame's interface into the acquired frame.
void paint_ui_host(AppCore& app, const gpu::SurfaceTexture& frame);
// A digest of what `paint_ui_host` would draw now, with the interface textures' upload count:
// equal digests draw equal pixels. None when that cannot be told (no draw data, or a draw
// callback that paints by itself).
std::optional<std::uint64_t> ui_host_draw_key(const AppCore& app);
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

}  // namespace quoril
