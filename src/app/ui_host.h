// The interface inside the application: the main window's GUI (its context, fonts, theme,
// docks and renderer), fed with the main window's events and drawn over the frame before it
// is presented. It keeps the session's preferences record, which the interface's handlers
// change and save.
#pragma once

#include <memory>

#include "app/frame_pacer.h"
#include "platform/window_event.h"

namespace quoril {

struct App;
struct AppSettings;
struct UiHost;

struct UiHostDeleter {
  void operator()(UiHost* host) const;
};
using UiHostPtr = std::unique_ptr<UiHost, UiHostDeleter>;

// Builds the interface for the App's main window (its GL context current), restoring the
// theme, docks and tool strips from the preferences.
UiHostPtr create_ui_host(App& app, AppSettings settings);
// Queues a main-window event for the next interface frame.
void ui_host_window_event(App& app, const WindowEvent& event);
// True when the canvas must ignore a pointer at this position (physical pixels).
bool ui_host_takes_pointer(const App& app, double x, double y);
// Clears the frame, runs the interface's frame and its actions, draws it and presents.
FrameOutcome present_frame_with_ui(App& app, double now_seconds);
// Captures the interface's state into the preferences and writes them.
void save_ui_settings(App& app);

}  // namespace quoril
