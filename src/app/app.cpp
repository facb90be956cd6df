#include "app/app.h"

#include "app/frame/app_gpu.h"
#include "app/live_document.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_save.h"
#include "app/documents/export_job.h"
#include "app/documents/file_panels.h"
#include "app/frame/frame.h"
#include "app/documents/recovery.h"
#include "app/reference/reference_host_state.h"
#include "tiles/tile_store.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/gpu/gpu.h"

namespace quoril {

App::App() = default;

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

void request_app_redraw(AppCore& app) {
  if (app.request_redraw) app.request_redraw();
}

void show_notice(AppCore& app, std::string title, std::string body) {
  app.notice = Notice{std::move(title), std::move(body)};
  request_app_redraw(app);
}

void show_status(AppCore& app, std::string title, std::string detail, bool warning) {
  app.status = StatusLine{std::move(title), std::move(detail), warning};
  request_app_redraw(app);
}

}  // namespace quoril
