// The program's command line, read before anything of the window starts: --help and
// --version print and end, --export converts files without a window, anything else names
// the files the window opens. An option the program does not know ends it with one line on
// standard error and status 2.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

// The extensions the command line accepts, for its help and its errors.
inline constexpr const char* kExportExtensions = ".quoril .png .jpg .jpeg .pdf .tif .tiff .psd .ora .svg .gif .apng .mp4";

struct ExportCommand {
  std::filesystem::path output;  // a file, or the folder of a batch
  std::vector<std::filesystem::path> inputs;
  std::optional<std::filesystem::path> press_profile;
  std::optional<std::string> format;  // a batch's extension, without the dot
  // SVG and PDF: true draws the parts whose look depends on translucent blending as pictures
  // (--flatten), false keeps them as vectors without a word (--keep-vectors); none keeps them
  // and says so on standard error.
  std::optional<bool> flatten;
  // PNG outputs: how hard they are deflated (--png-level), in place of the preference.
  std::optional<std::uint32_t> png_level;
};

struct CommandLine {
  enum class Kind : std::uint8_t { Window, Help, Version, Export, Refused };
  Kind kind = Kind::Window;
  std::vector<std::string> files;  // Window: the files to open
  ExportCommand export_command;    // Export
  std::string error;               // Refused: the one line to print
};

// argv[1..argc) as the program reads them.
CommandLine parse_command_line(int argc, char** argv);

// The usage text of --help, and the line of --version.
std::string command_line_usage();
std::string version_line();

// Runs the conversion (one file, or each input into the output folder), the preferences read
// as the window reads them. Each written file is said on `out` with its notes; each failure on
// `err`, naming the file and the reason. 0 when every file was written, 1 when any failed,
// 2 when the command cannot be run as given.
int run_export_command(const ExportCommand& command, std::FILE* out, std::FILE* err);

// The whole entry for a command line that needs no window: prints and returns the exit
// status; none for a command line that starts the window.
std::optional<int> run_windowless_command_line(const CommandLine& line);

}  // namespace quoril
