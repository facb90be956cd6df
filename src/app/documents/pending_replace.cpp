#include "app/documents/pending_replace.h"

#include <system_error>

#include "app/app.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/export_job.h"
#include "io/animation/animation_export.h"

namespace quoril {

std::optional<PendingReplace>& app_pending_replace(AppCore& app) { return app.asks.pending_replace_slot(app); }

namespace fs = std::filesystem;

bool park_unconfirmed_replace(AppCore& app, PendingReplace request, const fs::path& confirmed) {
  if (request.path == confirmed) return false;
  std::error_code error;
  if (!fs::exists(request.path, error) || error) return false;
  app_pending_replace(app) = std::move(request);
  request_app_redraw(app);
  return true;
}

const std::optional<PendingReplace>& pending_replace(const AppCore& app) {
  return app_pending_replace(const_cast<AppCore&>(app));
}

void confirm_pending_replace(App& app) {
  std::optional<PendingReplace> parked = std::exchange(app_pending_replace(app), std::nullopt);
  if (!parked) return;
  using K = PendingReplace::Kind;
  switch (parked->kind) {
    case K::NativeDocument: {
      const std::uint64_t tab = current_tab_id(app);
      if (!check_save_destination(app, parked->path, tab))
        queue_save_or_export(app, SaveOrExportJob{SaveOrExportJob::Kind::Save, std::move(parked->path), tab});
      break;
    }
    case K::Png: start_image_export(app, ImageExportKind::Png, std::move(parked->path)); break;
    case K::Jpeg: start_image_export(app, ImageExportKind::Jpeg, std::move(parked->path)); break;
    case K::Pdf: start_image_export(app, ImageExportKind::Pdf, std::move(parked->path)); break;
    case K::CmykTiff: start_image_export(app, ImageExportKind::CmykTiff, std::move(parked->path)); break;
    case K::Psd: start_layered_export(app, LayeredExportKind::Psd, std::move(parked->path)); break;
    case K::OpenRaster: start_layered_export(app, LayeredExportKind::OpenRaster, std::move(parked->path)); break;
    case K::Svg: start_layered_export(app, LayeredExportKind::Svg, std::move(parked->path)); break;
    case K::AnimationGif:
    case K::AnimationMp4:
    case K::AnimationApng:
    case K::AnimationPngSequence: {
      // A line drawn while the prompt showed may have started a colour solve: waited for too.
      const AnimationExportFormat format = parked->kind == K::AnimationGif    ? AnimationExportFormat::Gif
                                           : parked->kind == K::AnimationMp4  ? AnimationExportFormat::Mp4
                                           : parked->kind == K::AnimationApng ? AnimationExportFormat::Apng
                                                                              : AnimationExportFormat::PngSequence;
      start_export_once_colours_solved(app, [format, path = std::move(parked->path)](App& a) {
        a.documents_asks.start_animation_export(a, format, path);
      });
      break;
    }
    case K::Book: app.documents_asks.confirm_book_replace(app, parked->path); break;
  }
  request_app_redraw(app);
}

void cancel_pending_replace(App& app) {
  std::optional<PendingReplace> parked = std::exchange(app_pending_replace(app), std::nullopt);
  if (!parked) return;
  // A save that a close or a quit was waiting for will not happen: they stop.
  if (parked->kind == PendingReplace::Kind::NativeDocument) {
    app.close_after_save.reset();
    cancel_quit(app);
  }
  if (parked->kind == PendingReplace::Kind::Book) app.documents_asks.cancel_book_replace(app);
  request_app_redraw(app);
}

}  // namespace quoril
