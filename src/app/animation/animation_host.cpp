#include "app/animation/animation_host.h"

#include <algorithm>

#include "animation/timeline_ops.h"
#include "app/animation/animation_export_host.h"
#include "app/app.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "app/animation/timeline_host.h"
#include "ui/commands/dispatcher.h"
#include "ui/dialogs/modal_host.h"
#include "ui/timeline/export_animation_dialog.h"

namespace quoril {

AnimationHostState& animation_host(AnimationPart& app) {
  if (!app.animation_host) app.animation_host = std::make_shared<AnimationHostState>();
  return *app.animation_host;
}

void draw_animation_dialogs(AnimationPart& app, std::vector<AppAction>& actions) {
  if (!app.animation_host || !app.animation_host->dialog_format) return;
  AnimationHostState& h = *app.animation_host;
  // The dialog belongs to an animation in front; leaving Animation mode closes it.
  if (!timeline_active(app)) {
    h.dialog_format.reset();
    return;
  }
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  ExportAnimationDialogView view;
  view.options = app.settings.anim_export.value_or(AnimationExportSettings{});
  view.frame_count = t.frame_count;
  view.fps = t.frame_rate;
  std::tie(view.in_point, view.out_point) = playback_range(t);
  view.canvas_width = doc.width;
  view.canvas_height = doc.height;
  view.has_audio = t.audio.has_value();
  view.written_size = [](std::uint8_t format, std::uint32_t w, std::uint32_t h) {
    const AnimationFrameSize size = clamp_animation_export_size(w, h, static_cast<AnimationExportFormat>(format));
    return std::pair{size.width, size.height};
  };
  ImGuiModalPresenter presenter(*ui);
  host_export_animation_dialog(presenter, *ui, *h.dialog_format, view, actions);
}

void register_animation_dialog_routes(AnimationPart& app, ActionRoutes& routes) {
  AnimationPart* a = &app;
  routes.add(ActionOwner::Animation, ActionTag::OpenAnimationExport, [a](AppAction&&) {
    if (!timeline_active(*a) || a->live->content.timeline.frame_count < 2 || animation_export_running(*a)) return;
    AnimationHostState& h = animation_host(*a);
    h.dialog_format = h.last_format;
    request_app_redraw(*a);
  });
  routes.add(ActionOwner::Animation, ActionTag::CloseAnimationExport, [a](AppAction&&) {
    animation_host(*a).dialog_format.reset();
    request_app_redraw(*a);
  });
  routes.add(ActionOwner::Animation, ActionTag::SetExportFormat, [a](AppAction&& action) {
    const auto* format = action.get<std::uint8_t>();
    AnimationHostState& h = animation_host(*a);
    if (format && *format <= kExportFormatPngSequence && h.dialog_format) h.dialog_format = *format;
    request_app_redraw(*a);
  });
  routes.add(ActionOwner::Animation, ActionTag::SetAnimationExportOptions, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const AnimationExportSettings* asked = record ? record->get<AnimationExportSettings>() : nullptr;
    if (!asked) return;
    AnimationExportSettings options = *asked;
    options.step = std::clamp<std::uint32_t>(options.step == 0 ? 1 : options.step, 1, 8);
    options.scale_pct = std::clamp<std::uint32_t>(options.scale_pct, 10, 400);
    if (options.filter > AnimationExportFilter::Sharp) options.filter = AnimationExportFilter::Smooth;
    if (options.audio > AnimationExportAudio::Off) options.audio = AnimationExportAudio::Embedded;
    if (a->settings.anim_export == options) return;
    a->settings.anim_export = options;
    save_settings_or_notify(*a);
  });
}

}  // namespace quoril
