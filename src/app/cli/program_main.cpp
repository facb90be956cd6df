#include "app/cli/program_main.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/command_line.h"
#include "app/frame/app_shell.h"
#include "app/frame/shutdown.h"
#include "app/frame/end_signal.h"
#include "app/frame/graphics_stopped.h"
#include "app/frame/resume.h"
#include "app/documents/picture_opening.h"
#include "app/documents/session_start.h"
#include "brush/procedural_images.h"
#include "common/assert.h"
#include "common/system_libraries/system_library.h"
#include "diagnostics/crash_log.h"
#include "platform/allocator_settings.h"
#include "platform/launch_forward.h"
#include "platform/process_end.h"
#include "platform/sdl_loop_driver.h"
#include "platform/x_display_lost.h"
#include "settings/settings.h"
#include "settings/settings_folder.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/gui/atlas_disk_cache.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Text reaches X11 (window titles) and GTK as UTF-8, which needs a UTF-8 character type:
// the user's, else C.UTF-8. Only the character type: numbers keep the C locale's form.
void use_utf8_character_type() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  if (!codeset || std::string_view(codeset) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

// settings.locale when it names a language, else the system's.
void use_settings_language(const AppSettings& settings) {
  set_ui_language(settings.locale ? std::optional<std::string_view>(*settings.locale) : std::nullopt);
}

// The shell whose work is kept when the display goes away under it.
AppShell* g_shell_without_display = nullptr;

// With the display gone the window and its prompts are gone too: every changed document is
// written as a recovery copy from the tiles the CPU holds (the next start offers them), and
// the terminal and the crash log say so.
void keep_work_without_display() {
  append_crash_log_line("the connection to the display was lost");
  if (!g_shell_without_display) return;
  const RecoveryCopyCounts counts = save_recovery_copies(*g_shell_without_display);
  const std::string message = std::string(tr("notice.display_lost.title")) + "\n" + recovery_result_message(counts);
  std::fprintf(stderr, "%s\n", message.c_str());
  append_crash_log_line(message);
}

// The files as the running instance must read them: it has a working folder of its own.
std::vector<std::string> absolute_files(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const std::string& file : files) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(file, error);
    out.push_back(error ? file : path.string());
  }
  return out;
}

// One window per user, settings folder and display: a later launch's files open there.
std::string this_launch_key() {
  const auto folder = settings_folder();
  const char* display = std::getenv("DISPLAY");
  return launch_key(folder ? folder->string() : std::string(), display ? display : "");
}

// Later launches reach the running window as the desktop's open and reopen requests.
std::unique_ptr<LaunchListener> listen_for_later_launches(const std::string& key, EventLoop& loop) {
  return LaunchListener::start(key, [&loop](std::vector<std::string> files, LaunchListener::Take take) {
    loop.post_to_main([&loop, files = std::move(files), take = std::move(take)]() mutable {
      if (!take()) return;
      if (files.empty()) {
        (void)loop.application_should_handle_reopen(true);
        return;
      }
      std::vector<OpenUrlItem> items;
      items.reserve(files.size());
      for (std::string& file : files) items.push_back({OpenUrlItem::Kind::File, std::move(file)});
      loop.application_open_urls(std::move(items));
    });
  });
}

}  // namespace

int program_main(int argc, char** argv) {
  set_allocator_thresholds();
  // The command line first: help, the version and conversions need no display, so they run
  // and end before the event loop or any toolkit starts.
  const CommandLine line = parse_command_line(argc, argv);
  if (line.kind != CommandLine::Kind::Window) {
    use_utf8_character_type();
    return run_windowless_command_line(line).value_or(2);
  }

  // A window already running for this user takes the files and comes to the front.
  const std::string launch = this_launch_key();
  if (forward_launch(launch, absolute_files(line.files)) == LaunchForwarded::Forwarded) return 0;

  // 1 to 3: the crash log first, so everything after it is recorded.
  install_crash_log_hook();
  write_session_start_line();
  use_utf8_character_type();
  // The first file named, when it is a picture, is read and its first look made while the
  // window and its GL context are made: they take a few hundred milliseconds, the look as long.
  std::shared_ptr<EarlyPictureOpen> early_picture;
  if (!line.files.empty()) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(line.files.front(), error);
    if (!error) early_picture = start_early_picture_open(path);
  }

  // The window's GL, its fonts and their atlas come from libraries loaded on first use: one
  // that cannot be loaded is named now, as the window's start failing, not at its first call.
  if (const auto missing = load_system_libraries(
          {SystemLibrary::Epoxy, SystemLibrary::Fontconfig, SystemLibrary::Freetype, SystemLibrary::Stb})) {
    use_settings_language(load_settings());
    std::fprintf(stderr, "%s: %s\n", std::string(tr("start.cannot_start")).c_str(), missing->c_str());
    return 1;
  }

  // Made before everything the window makes, so it ends the process once all of that is gone.
  ProcessEnd process_end;
  // 4: the event loop and the application-event channel.
  auto driver = SdlLoopDriver::create();
  if (!driver) {
    // The interface never comes up, but the message can still be in the user's language:
    // the settings file names it even before the event loop exists.
    use_settings_language(load_settings());
    std::fprintf(stderr, "%s: %s\n", std::string(tr("start.cannot_start")).c_str(),
                 tr_error_text(driver.error()).c_str());
    return 1;
  }
  EventLoop loop(**driver);
  watch_end_signals();  // in front of the handlers SDL just installed
  auto [sender, receiver] = make_channel<AppEvent>();

  // 5: the preferences, with their fallbacks (a notice waits for the first frame).
  AppSettings settings = load_settings();
  // 6: the interface language: settings.locale when it names one, else the system's.
  use_settings_language(settings);
  // The interface's fonts bake on a worker while the window, its GL context and the
  // compositor are made, for the zoom the window will have (X11 windows have a display scale
  // of 1; any other zoom bakes again when the interface is built). The same worker then makes
  // what the first frame would otherwise make on this thread: the tables of the interface's
  // texts and the built-in brushes' generated tips and grains (each made once, by whichever
  // thread asks first; a later asker waits for it). An atlas baked at an earlier start for the
  // same fonts and options is read from the cache folder instead.
  const std::string language(current_ui_language());
  keep_baked_atlases_in(font_atlas_cache_folder());
  auto fonts = std::make_unique<FontPreparation>(
      AtlasOptions{clamp_ui_scale(settings.ui_scale.value_or(1.0f)), language == "ja", false, language},
      FontPreparation::Read{}, [] {
        (void)tr("start.cannot_start");
        (void)builtin_brush_images();
      });

  // 7 to 9: the posting handles and the flags shared with the bridge.
  AppEventProxy wake_proxy{std::move(sender), loop.wake_source()};
  AppEventProxy shell_proxy = clone_app_event_proxy(wake_proxy);
  auto flags = std::make_shared<BridgeFlags>();
  AppEventProxy bridge_proxy = clone_app_event_proxy(shell_proxy);

  // 10 and 11: the system-wake observer and the application bridge.
  auto wake_observer = std::make_unique<SystemWakeObserver>(std::move(wake_proxy));
  if (auto installed = loop.install_bridge(std::make_unique<AppBridge>(std::move(bridge_proxy), flags));
      !installed) {
    panic(std::string("failed to install macOS application event bridge ") +
          bridge_install_error_name(installed.error()));
  }

  // 12: the native menu's commands post through their own handle; Linux draws no native menu.
  AppEventProxy menu_proxy = clone_app_event_proxy(shell_proxy);
  (void)menu_proxy;

  // 13 to 15: the shell, then the loop (it waits for events between passes).
  AppShell shell;
  shell.settings = std::move(settings);
  shell.bridge = BridgeHandle{std::move(shell_proxy), flags};
  shell.events = std::make_unique<Receiver<AppEvent>>(std::move(receiver));
  shell.wake_observer = std::move(wake_observer);
  shell.translator = &(*driver)->translator();
  shell.services = program_services();
  shell.arguments = line.files;
  shell.fonts = std::move(fonts);
  shell.early_picture = std::move(early_picture);
  flags->app_handles_terminate = true;
  g_shell_without_display = &shell;
  watch_display_connection(&keep_work_without_display);
  const std::unique_ptr<LaunchListener> later_launches = listen_for_later_launches(launch, loop);

  loop.run([&shell](const LoopEvent& event, EventLoop& l) { event_loop_callback(shell, event, l); });
  process_end.arm(quit_teardown_budget(shell));
  return 0;
}

}  // namespace quoril
