// The App made and ended: what the rooms below ask of the rooms above them is wired here, at
// the top, and the parts go down in the order their resources need.
#include "app/frame/gpu_start.h"
#include "app/app.h"
#include "app/dialogs/proofing_host.h"

#include "animation/channel_eval.h"
#include "app/book/book_host.h"
#include "book/book_state.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/dialogs/updates_host.h"
#include "app/documents/document_save.h"
#include "app/documents/export_job.h"
#include "app/documents/file_panels.h"
#include "app/documents/recovery.h"
#include "app/app_gpu.h"
#include "app/frame/frame.h"
#include "app/live_document.h"
#include "app/panels/brush_panel_host.h"
#include "app/effects/effects_host.h"
#include "app/effects/filter_host.h"
#include "app/frame/playback.h"
#include "app/frame/ui_host.h"
#include "app/selection/selection_host.h"
#include "app/panels/timeline_host.h"
#include "app/panels/workspace_host.h"
#include "app/settings_capture.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/tool_host.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

// Each part is only ever a base of the one App, so the part a room hands over is the App.
App& whole(AppCore& part) { return static_cast<App&>(part); }
const App& whole(const AppCore& part) { return static_cast<const App&>(part); }

}  // namespace

App::App() {
  canvas_brush = brush_panel_canvas_brush();
  asks.run_action = [](AppCore& app, AppAction action) { dispatch_app_action(whole(app), std::move(action)); };
  asks.bindings = [](AppCore& app) -> const BindingList& { return dispatcher_bindings(whole(app)); };
  asks.run_layer_command = [](AppCore& app, const std::function<void(LayerCommandContext&)>& run) {
    dispatch_layer_command(whole(app), run);
  };
  asks.save_settings = [](AppCore& app) { capture_settings_or_notify(whole(app)); };
  documents_asks.finish_pending_edits = [](DocumentsPart& app) { return finish_every_pending_edit(whole(app)); };
  documents_asks.forget_update_install = [](DocumentsPart& app) { forget_update_install(whole(app)); };
  documents_asks.follow_document_mode = [](DocumentsPart& app) { follow_document_mode(whole(app)); };
  documents_asks.follow_page_mode = [](DocumentsPart& app, DocumentMode mode) { follow_page_mode(whole(app), mode); };
  documents_asks.leave_animation_mode = [](DocumentsPart& app) { return leave_animation_mode(whole(app)); };
  canvas_asks.camera_view = [](const CanvasPart& app) -> std::optional<CameraSample> {
    // Without the timeline's state there is no camera view; with it, asking changes nothing
    // of the App.
    App& whole_app = const_cast<App&>(whole(app));
    if (!whole_app.timeline) return std::nullopt;
    return canvas_camera_view(whole_app);
  };
  canvas_asks.settle_tools = [](CanvasPart& app) { settle_tool_paint(whole(app)); };
  canvas_asks.layer_held_by_dialog = [](const CanvasPart& app) {
    return filter_dialog_open(whole(app)) || app_effects_editor_open(whole(app));
  };
  animation_asks.book_page = [](const AnimationPart& app) -> std::optional<std::uint64_t> {
    const BookState* book = open_book(whole(app));
    if (!book || book->active_page >= book->pages.size()) return std::nullopt;
    return book->pages[book->active_page].id;
  };
  tools_asks.make_tool_host = [](ToolsPart& app) -> ToolHostState& { return made_tool_host(whole(app)); };
  documents_asks.show_home_screen = [](DocumentsPart& app) { show_home_screen(whole(app)); };
  documents_asks.load_press_profile = [](DocumentsPart& app) { return load_press_profile(whole(app)); };
  documents_asks.current_press_profile = [](const DocumentsPart& app) -> std::shared_ptr<const PressProfileCore> { return current_press_profile(whole(app)); };
  documents_asks.open_proof_setup = [](DocumentsPart& app) { open_proof_setup(whole(app)); };
}

App::~App() {
  // A save in flight finishes first (its worker's destructor waits), then the GPU side
  // goes, the device last.
  running_save.reset();
  running_export.reset();  // waits for the export's worker
  recovery.reset();  // a running backup finishes first: its worker is joined
  file_dialog.reset();
  dialogs.reset();  // its textures go before the renderer
  reference.reset();  // its window and textures too
  ui.reset();  // its renderer holds GL objects of the device
  selection.reset();  // its mask texture is of the device, and it may hold the system clipboard
  destroy_app_gpu(*this);
}

}  // namespace quoril
