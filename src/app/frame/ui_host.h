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
#include "app/ui_access.h"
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
// The main window's pointer takes the shape the last interface frame and the commands after
// it call for (a tool chosen by a key shows its cursor in the same frame).
void show_ui_host_pointer(ToolsPart& app);
// Runs the interface's frame for a surface of this size and its actions; the repaint delay
// it asks for.
std::optional<std::chrono::nanoseconds> run_ui_host_frame(App& app, double now_seconds, std::uint32_t width,
                                                          std::uint32_t height);
// The Navigator and Stats panel tabs of the live document.
void navigator_panel_body(ToolsPart& app, std::vector<AppAction>& actions);
void stats_panel_body(ToolsPart& app);
// Draws the frame's interface into the acquired frame (with `only`, inside those boxes).
void paint_ui_host(AppCore& app, const gpu::SurfaceTexture& frame, const std::vector<std::array<std::uint32_t, 4>>* only);
// Where the interface's drawing now differs from its last painting; none: anywhere (nothing
// painted yet, another layout of windows, a draw callback, an interface texture uploaded).
std::optional<std::vector<std::array<std::uint32_t, 4>>> ui_host_damage(const AppCore& app, bool images_changed);
// A digest of what `paint_ui_host` would draw now, with the interface textures' upload count:
// equal digests draw equal pixels. None when that cannot be told (no draw data, or a draw
// callback that paints by itself).
std::optional<std::uint64_t> ui_host_draw_key(const AppCore& app);
struct MainUi;

}  // namespace quoril
