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

constexpr std::string_view kProgram = "quoril";

// "--name=value" or "--name value": the value, the index moved past it; none when missing.
std::optional<std::string> option_value(std::string_view arg, std::string_view name, int argc, char** argv, int& i) {
  if (arg.size() > name.size() && arg[name.size()] == '=') return std::string(arg.substr(name.size() + 1));
  if (i + 1 >= argc) return std::nullopt;
  return std::string(argv[++i]);
}

CommandLine refused(std::string error) {
  CommandLine line;
  line.kind = CommandLine::Kind::Refused;
  line.error = std::move(error);
  return line;
}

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

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  bool exporting = false, files_only = false;
  std::optional<std::string> press, format;
  std::optional<bool> flatten;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (files_only || arg.empty() || arg[0] != '-' || arg == "-") {
      line.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      files_only = true;
    } else if (arg == "-h" || arg == "--help") {
      line.kind = CommandLine::Kind::Help;
      return line;
    } else if (arg == "--version") {
      line.kind = CommandLine::Kind::Version;
      return line;
    } else if (arg == "--export" || arg.starts_with("--export=")) {
      auto value = option_value(arg, "--export", argc, argv, i);
      if (!value || value->empty()) return refused("quoril: --export needs the output file (see quoril --help)");
      if (exporting) return refused("quoril: --export is given twice (see quoril --help)");
      exporting = true;
      line.export_command.output = *value;
    } else if (arg == "--press-profile" || arg.starts_with("--press-profile=")) {
      press = option_value(arg, "--press-profile", argc, argv, i);
      if (!press || press->empty()) return refused("quoril: --press-profile needs an ICC profile file (see quoril --help)");
    } else if (arg == "--format" || arg.starts_with("--format=")) {
      format = option_value(arg, "--format", argc, argv, i);
      if (!format || format->empty()) return refused("quoril: --format needs an extension such as png (see quoril --help)");
      if (format->starts_with('.')) format->erase(0, 1);
    } else if (arg == "--flatten" || arg == "--keep-vectors") {
      const bool wanted = arg == "--flatten";
      if (flatten && *flatten != wanted)
        return refused("quoril: --flatten and --keep-vectors cannot both be given (see quoril --help)");
      flatten = wanted;
    } else {
      return refused(fmt::format("quoril: unknown option '{}' (see quoril --help)", arg));
    }
  }
  if (!exporting) {
    if (press || format) return refused("quoril: --press-profile and --format go with --export (see quoril --help)");
    if (flatten) return refused("quoril: --flatten and --keep-vectors go with --export (see quoril --help)");
    return line;
  }
  if (line.files.empty()) return refused("quoril: --export needs an input file after the output (see quoril --help)");
  line.kind = CommandLine::Kind::Export;
  for (std::string& file : line.files) line.export_command.inputs.emplace_back(std::move(file));
  line.files.clear();
  if (press) line.export_command.press_profile = fs::path(*press);
  line.export_command.format = std::move(format);
  line.export_command.flatten = flatten;
  return line;
}

std::string version_line() { return fmt::format("{} {}", kProgram, running_version()); }

std::string command_line_usage() {
  return fmt::format(
      "Usage: quoril [FILE...]\n"
      "       quoril --export OUT IN [--press-profile PROFILE] [--flatten | --keep-vectors]\n"
      "       quoril --export FOLDER IN... [--format EXT] [--press-profile PROFILE]\n"
      "       quoril --help | --version\n"
      "\n"
      "Without options the window starts and opens each FILE. With --export nothing is shown:\n"
      "IN opens as File > Open opens it and OUT is written as the matching File > Export writes\n"
      "it, with the same preferences, so the file is the one the window would write.\n"
      "\n"
      "Options:\n"
      "  --export OUT IN          convert IN into OUT, in the format OUT's extension names\n"
      "  --export FOLDER IN...    convert each IN into FOLDER/NAME.EXT (the folder is made when\n"
      "                           missing); EXT comes from --format, png when it is not given\n"
      "  --format EXT             the format of a folder's outputs: an extension below\n"
      "  --press-profile PROFILE  the ICC press profile a CMYK TIFF is converted through, in\n"
      "                           place of the one the preferences name\n"
      "  --flatten                SVG and PDF: draw the parts whose look depends on translucent\n"
      "                           paint or a blend mode over other paint as pictures of what\n"
      "                           the canvas shows, so viewers show them as the window does\n"
      "                           (the window's Flatten); the rest stays vectors\n"
      "  --keep-vectors           SVG and PDF: keep such parts as vectors (viewers mix them\n"
      "                           differently), without the note; this is also what happens\n"
      "                           when neither is given, with the note on standard error\n"
      "  -h, --help               print this help and end\n"
      "  --version                print the name and version and end\n"
      "  --                       every argument after it is a file, even one starting with -\n"
      "\n"
      "IN: a native document (.quoril), a Book (.quorilbook), Photoshop (.psd, .psb),\n"
      "OpenRaster (.ora), SVG, a raster image (PNG, JPEG, WebP, GIF, BMP, TGA, TIFF, HEIC,\n"
      "AVIF), or a folder of numbered images, which opens as an animation.\n"
      "\n"
      "OUT, by its extension ({}):\n"
      "  .quoril          the native document (File > Save As)\n"
      "  .png .jpg .jpeg  the flattened image; a Book to .png: each page as a PNG file\n"
      "  .pdf             the page with its layers and vector artwork; a Book: one PDF\n"
      "  .tif .tiff       a CMYK TIFF converted through the press profile\n"
      "  .psd .ora .svg   the layers (an SVG keeps vector layers as vectors)\n"
      "  .gif .apng .mp4  the animation (an animated GIF opens as its frames for these)\n"
      "  FOLDER/          with one animated IN: its frames as numbered PNGs and their timing\n"
      "\n"
      "Each file written is said on standard output with what the format could not carry\n"
      "(on a terminal, the progress of a long export shows on standard error meanwhile).\n"
      "An error names the file and the reason on standard error; a failed export leaves\n"
      "nothing behind and an existing OUT as it was.\n"
      "\n"
      "Exit status: 0 when every file was written, 1 when any could not be opened or written,\n"
      "2 when the command line is wrong.\n",
      kExportExtensions);
}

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
  const AppSettings settings = load_settings();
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
