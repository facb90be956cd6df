// The handles the App's parts hold to state that a room owns and makes: each is declared here,
// at the ground, and its room defines it and how it goes, so the parts include no room.
#pragma once

#include <memory>

namespace quoril {

struct AppDialogs;
struct AppEffects;
struct BrushPanelHost;
struct FilterHost;
struct ReferenceHost;
struct SelectionHost;
struct UiHost;

// The brush library and its panels (app/panels/brush_panel_host.h).
struct BrushPanelHostDeleter {
  void operator()(BrushPanelHost* host) const;
};
using BrushPanelHostPtr = std::unique_ptr<BrushPanelHost, BrushPanelHostDeleter>;

// The filter dialog over the live document's active layer (app/effects/filter_host.h).
struct FilterHostDeleter {
  void operator()(FilterHost* host) const;
};

// Live layer effects: the dirty map and the open effects edit (app/effects/effects_host.h).
struct AppEffectsDeleter {
  void operator()(AppEffects* effects) const;
};
using AppEffectsPtr = std::unique_ptr<AppEffects, AppEffectsDeleter>;

// The dialogs' state (the dialog area's, the Home list and textures, the Image menu's
// drafts), made on first use (app/dialogs/dialogs_host.h).
struct AppDialogsDeleter {
  void operator()(AppDialogs* dialogs) const;
};
using AppDialogsPtr = std::unique_ptr<AppDialogs, AppDialogsDeleter>;

// The reference board and its window (app/reference/reference_host.h).
struct ReferenceHostDeleter {
  void operator()(ReferenceHost* host) const;
};
using ReferenceHostPtr = std::unique_ptr<ReferenceHost, ReferenceHostDeleter>;

// The raster selection and the pixel clipboard (app/selection/selection_host.h).
struct SelectionHostDeleter {
  void operator()(SelectionHost* host) const;
};
using SelectionHostPtr = std::unique_ptr<SelectionHost, SelectionHostDeleter>;

// The window's interface (app/frame/ui_host.h).
struct UiHostDeleter {
  void operator()(UiHost* host) const;
};
using UiHostPtr = std::unique_ptr<UiHost, UiHostDeleter>;

// The board's popped-out window: the frame makes it and gives the handle the way to end it,
// so the board's state below the frame holds it without knowing the window.
struct ReferenceWindow;
struct ReferenceWindowDeleter {
  void (*destroy)(ReferenceWindow*) = nullptr;
  void operator()(ReferenceWindow* window) const {
    if (destroy) destroy(window);
  }
};
using ReferenceWindowPtr = std::unique_ptr<ReferenceWindow, ReferenceWindowDeleter>;

}  // namespace quoril
