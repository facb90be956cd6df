#include "ui/commands/preference_routes.h"

#include "ui/commands/handler_rules.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

std::uint8_t byte_of(const AppAction& a) {
  const auto* v = a.get<std::uint8_t>();
  return v != nullptr ? *v : 0;
}

// The watermark record, created with its defaults by the first edit.
WatermarkSettings& watermark(AppSettings& s) {
  if (!s.watermark) s.watermark = WatermarkSettings{};
  return *s.watermark;
}

}  // namespace

void register_preference_routes(ActionRoutes& routes, PreferenceHost& host) {
  using T = ActionTag;
  constexpr ActionOwner kFile = ActionOwner::File;
  auto store_and_save = [&host](auto field) {
    return [&host, field](AppAction&& a) {
      host.settings().*field = byte_of(a) != 0;
      host.save_settings_or_notify();
    };
  };
  routes.add(kFile, T::SetShowHomeScreenOnStartup, [&host](AppAction&& a) {
    host.settings().show_home_on_startup = byte_of(a) != 0;
    host.save_settings_or_notify();
  });
  routes.add(kFile, T::SetPalmRejection, [&host](AppAction&& a) {
    host.settings().palm_rejection = byte_of(a) != 0;
    host.save_settings_or_notify();
  });
  routes.add(kFile, T::SetFingerPainting, store_and_save(&AppSettings::finger_painting));
  routes.add(kFile, T::SetInputTrace, store_and_save(&AppSettings::input_trace));
  routes.add(kFile, T::DismissHomeIntro, [&host](AppAction&&) {
    host.settings().home_intro_dismissed = true;
    host.save_settings_or_notify();
  });
  routes.add(kFile, T::SetWatermarkEnabled, [&host](AppAction&& a) {
    AppSettings& s = host.settings();
    const bool on = byte_of(a) != 0;
    s.watermark_enabled = on;
    if (on && !(s.watermark && s.watermark->path)) host.request_watermark_image_chooser();
    host.save_settings_quietly();
  });
  routes.add(kFile, T::SetBurnPanelsIntoExport, [&host](AppAction&& a) {
    host.settings().burn_panels_into_export = byte_of(a) != 0;
    host.save_settings_quietly();
    host.request_redraw();
  });
  routes.add(kFile, T::SetPngCompressionLevel, [&host](AppAction&& a) {
    const auto* level = a.get<std::uint32_t>();
    host.settings().png_compression_level = std::min<std::uint32_t>(level ? *level : 1, kMaxPngCompressionLevel);
    host.save_settings_quietly();
  });
  routes.add(kFile, T::SetSvgIncludePage, [&host](AppAction&& a) {
    host.settings().svg_include_page = byte_of(a) != 0;
    host.save_settings_quietly();
    host.request_redraw();
  });
  routes.add(kFile, T::RequestWatermarkImage, [&host](AppAction&&) { host.request_watermark_image_chooser(); });
  routes.add(kFile, T::SetWatermarkCorner, [&host](AppAction&& a) {
    const std::uint8_t corner = byte_of(a);
    if (corner <= static_cast<std::uint8_t>(WatermarkCorner::Center)) {
      watermark(host.settings()).corner = static_cast<WatermarkCorner>(corner);
    }
  });
  routes.add(kFile, T::SetWatermarkScale, [&host](AppAction&& a) {
    WatermarkSettings& w = watermark(host.settings());
    if (const auto* v = a.get<float>()) w.scale_pct = watermark_scale_from(*v, w.scale_pct);
  });
  routes.add(kFile, T::SetWatermarkOpacity, [&host](AppAction&& a) {
    WatermarkSettings& w = watermark(host.settings());
    if (const auto* v = a.get<float>()) w.opacity = watermark_opacity_from(*v, w.opacity);
  });
  routes.add(kFile, T::SetWatermarkMargin, [&host](AppAction&& a) {
    WatermarkSettings& w = watermark(host.settings());
    if (const auto* v = a.get<std::uint32_t>()) w.margin_px = watermark_margin_from(*v);
  });
  routes.add(kFile, T::Language, [&host](AppAction&& a) {
    const auto* code = a.get<payload::OptText>();
    host.settings().locale = code != nullptr ? *code : std::nullopt;
    const std::optional<std::string>& locale = host.settings().locale;
    set_ui_language(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
    host.refresh_language_dependent_ui();
    host.save_settings_or_notify();
    host.request_redraw();
  });
  routes.add(kFile, T::SetInterfaceScale, [&host](AppAction&& a) {
    const auto* v = a.get<float>();
    const float scale = interface_scale_from(v != nullptr ? *v : 1.0f);
    host.apply_interface_scale(scale);
    host.settings().ui_scale = scale;
    host.save_settings_or_notify();
    host.request_redraw();
  });

  constexpr ActionOwner kJob = ActionOwner::Job;
  routes.add(kJob, T::DismissInkNotice, [&host](AppAction&&) {
    host.settings().windows_ink_notice_seen = true;
    host.save_settings_quietly();
  });
  routes.add(kJob, T::SetCheckForUpdatesAutomatically, [&host](AppAction&& a) {
    host.settings().update_check_enabled = byte_of(a) != 0;
    host.save_settings_quietly();
  });
  routes.add(kJob, T::SetOutlineUnevenSvgStrokes, [&host](AppAction&& a) {
    host.settings().svg_outline_uneven_strokes = byte_of(a) != 0;
    host.save_settings_quietly();
  });
}

}  // namespace quoril
