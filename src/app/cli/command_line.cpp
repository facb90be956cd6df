#include "app/cli/command_line.h"

#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <set>
#include <string_view>
#include <system_error>

#include "app/cli/windowless_export.h"
#include "app/documents/session_scan.h"
#include "app/documents/session_start.h"
#include "common/process_values.h"
#include "settings/settings_folder.h"
#include "files/staging_cleanup.h"
#include "settings/settings.h"
#include "ui/commands/localisation.h"
#include "update/update_record.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

bool names_folder(const fs::path& path) {
  std::error_code error;
  const std::string text = path.string();
  return (!text.empty() && text.back() == '/') || fs::is_directory(path, error);
}

// A batch output's name: the input's, its extension replaced (a folder of frames by its own name).
fs::path batch_name(const fs::path& input, std::string_view extension) {
  fs::path name = input.lexically_normal();
  if (!name.has_filename()) name = name.parent_path();
  std::error_code error;
  const std::string stem = fs::is_directory(input, error) ? name.filename().string() : name.stem().string();
  return fmt::format("{}.{}", stem.empty() ? "artwork" : stem, extension);
}

// Every line after the first indented under it.
std::string indented(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n') out += "    ";
  }
  return out;
}

// Ctrl+C, SIGTERM and a closed terminal end a conversion part way: what it staged beside
// its output goes with it, and the signal then ends the process as it would have.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_ending_signal(int signal_number) {
  remove_open_staging_files_now();
  // SA_RESETHAND put the default action back: the signal, raised again, ends the process.
  ::raise(signal_number);
}

// The recovery folder when it exists: a conversion leaves the settings folder as it found it.
std::optional<fs::path> existing_recovery_folder() {
  const auto settings = settings_folder();
  if (!settings) return std::nullopt;
  std::error_code error;
  fs::path folder = *settings / "autosave";
  if (!fs::is_directory(folder, error)) return std::nullopt;
  return folder;
}

class EndingSignalsRemoveStaging {
 public:
  EndingSignalsRemoveStaging() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction ours {};
      ours.sa_handler = on_ending_signal;
      sigemptyset(&ours.sa_mask);
      for (int other : kEndingSignals) sigaddset(&ours.sa_mask, other);
      ours.sa_flags = SA_RESETHAND;
      installed_[i] = ::sigaction(kEndingSignals[i], nullptr, &previous_[i]) == 0 &&
                      previous_[i].sa_handler != SIG_IGN &&  // nohup: an ignored signal stays ignored
                      ::sigaction(kEndingSignals[i], &ours, nullptr) == 0;
    }
  }
  ~EndingSignalsRemoveStaging() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      if (installed_[i]) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  EndingSignalsRemoveStaging(const EndingSignalsRemoveStaging&) = delete;
  EndingSignalsRemoveStaging& operator=(const EndingSignalsRemoveStaging&) = delete;

 private:
  struct sigaction previous_[std::size(kEndingSignals)] {};
  bool installed_[std::size(kEndingSignals)] {};
};

}  // namespace

int run_export_command(const ExportCommand& command, std::FILE* out, std::FILE* err) {
  const bool to_folder = names_folder(command.output);
  const bool batch = command.inputs.size() > 1 || command.format.has_value();
  std::vector<WindowlessExport> jobs;
  std::vector<std::pair<fs::path, std::string>> refusals;  // inputs refused before any work
  if (batch) {
    std::error_code error;
    // A name of a file format is a slip more likely than a folder meant to be made.
    if (!to_folder && (fs::exists(command.output, error) || export_output_of(command.output, false))) {
      fmt::print(err, "quoril: {}: several inputs (or --format) need an output folder (an existing one, or a name ending in /)\n",
                 command.output.string());
      return 2;
    }
    const std::string extension = command.format.value_or("png");
    const auto kind = export_output_of(fmt::format("x.{}", extension), false);
    if (!kind) {
      fmt::print(err, "quoril: no export writes \".{}\" files (the formats: {})\n", extension, kExportExtensions);
      return 2;
    }
    fs::create_directories(command.output, error);
    if (!fs::is_directory(command.output, error)) {
      fmt::print(err, "quoril: {}: the output folder cannot be made ({})\n", command.output.string(),
                 error ? error.message() : std::string("not a folder"));
      return 1;
    }
    std::set<fs::path> taken;
    for (const fs::path& input : command.inputs) {
      const fs::path output = command.output / batch_name(input, extension);
      if (!taken.insert(output.lexically_normal()).second) {
        refusals.emplace_back(input, fmt::format("{} is written by an earlier input of this batch", output.string()));
        continue;
      }
      jobs.push_back({input, output, *kind, command.press_profile, {}, command.flatten});
    }
  } else {
    const auto kind = export_output_of(command.output, to_folder);
    if (!kind) {
      const std::string extension = command.output.extension().string();
      if (extension.size() <= 1)
        fmt::print(err, "quoril: {}: the output's extension names its format ({}), or a trailing / names a folder\n",
                   command.output.string(), kExportExtensions);
      else
        fmt::print(err, "quoril: {}: no export writes \"{}\" files (the formats: {})\n", command.output.string(),
                   extension, kExportExtensions);
      return 2;
    }
    jobs.push_back({command.inputs.front(), command.output, *kind, command.press_profile, {}, command.flatten});
  }

  // The preferences the window would start with, its language among them; nothing is saved.
  AppSettings settings = load_settings();
  if (command.png_level) settings.png_compression_level = *command.png_level;
  set_ui_language(settings.locale ? std::optional<std::string_view>(*settings.locale) : std::nullopt);

  int status = refusals.empty() ? 0 : 1;
  for (const auto& [input, why] : refusals) fmt::print(err, "quoril: {}: {}\n", input.string(), why);
  const EndingSignalsRemoveStaging remove_staging_on_signal;
  // What conversions killed part way left beside these outputs, older than every running
  // session (nothing of this run is staged yet).
  {
    std::vector<fs::path> outputs;
    for (const WindowlessExport& job : jobs) outputs.push_back(job.kind == ExportOutput::PngFrames ? job.output / "x" : job.output);
    const StagingSweep swept =
        sweep_staging_files_beside(outputs, oldest_running_session_start(existing_recovery_folder(), session_id()));
    if (swept.removed > 0) fmt::print(err, "quoril: {}\n", abandoned_saves_text(swept));
  }
  // On a terminal the export's progress shows on one line of standard error, cleared at the end.
  const bool terminal = ::isatty(::fileno(err)) == 1;
  for (WindowlessExport& job : jobs) {
    if (terminal)
      job.progress = [err, name = job.input.filename().string()](const std::string& line) {
        fmt::print(err, "\r\033[K{}: {}", name, line);
        std::fflush(err);
      };
    const WindowlessExportResult result = run_windowless_export(settings, job);
    if (terminal) fmt::print(err, "\r\033[K");
    for (const std::string& warning : result.warnings)
      fmt::print(err, "quoril: {}: {}\n", job.input.string(), indented(warning));
    if (result.written) {
      fmt::print(out, "{} -> {}: {}\n", job.input.string(), job.output.string(), result.summary);
      for (const std::string& note : result.notes) fmt::print(out, "  note: {}\n", indented(note));
    } else {
      status = 1;
      fmt::print(err, "quoril: {} -> {}: not written\n", job.input.string(), job.output.string());
      for (const std::string& note : result.notes) fmt::print(err, "  {}\n", indented(note));
    }
    std::fflush(out);
  }
  return status;
}

std::optional<int> run_windowless_command_line(const CommandLine& line) {
  switch (line.kind) {
    case CommandLine::Kind::Window: return std::nullopt;
    case CommandLine::Kind::Help: std::fputs(command_line_usage().c_str(), stdout); return 0;
    case CommandLine::Kind::Version: fmt::print("{}\n", version_line()); return 0;
    case CommandLine::Kind::Refused: fmt::print(stderr, "{}\n", line.error); return 2;
    case CommandLine::Kind::Export: return run_export_command(line.export_command, stdout, stderr);
  }
  return 2;
}

}  // namespace quoril
