// The reading of the command line, its help and its version line: all the program needs
// before it knows whether a window or a conversion is wanted. The small front executable
// compiles this file alone, so it must not reach for anything heavier than fmt and the
// version lookup.
#include "app/cli/command_line.h"

#include <fmt/format.h>

#include <string_view>

#include "update/update_record.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// Turns the argument list into one CommandLine value and builds the texts for help and version,
// without opening a file or printing. parse_command_line walks the arguments once, keeping option
// values in locals, and only after the walk checks that they fit together and moves them into the
// export command. Options that carry a value read it through option_value, which advances the
// walk's own index. A mistake leaves through refused_line, so the caller learns of it from the
// returned kind and error text.
constexpr std::string_view kProgram = "quoril";

// "--name=value" or "--name value": the value, the index moved past it; none when missing.
std::optional<std::string> option_value(std::string_view arg, std::string_view name, int argc, char** argv, int& i) {
  // The size test comes first so that a bare "--format" is never indexed past its end.
  // "--format=png" yields "png", while "--format=" yields an empty string rather than none, which
  // is why callers test for both.
  if (arg.size() > name.size() && arg[name.size()] == '=') return std::string(arg.substr(name.size() + 1));
  if (i + 1 >= argc) return std::nullopt;
  // The index is the caller's loop variable: moving it here keeps the loop from reading the value
  // again as a file or an option. The next argument is taken whatever it starts with.
  return std::string(argv[++i]);
}

// Starts from a fresh CommandLine, so files and export settings read before the mistake are not
// carried along with the error.
CommandLine refused_line(std::string error) {
  CommandLine line;
  line.kind = CommandLine::Kind::Refused;
  line.error = std::move(error);
  return line;
}

}  // namespace

// Files and options may come in any order: "a.psd --export b.png" gives the output b.png and the
// input a.psd. The first mistake met ends the reading.
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  bool exporting = false, files_only = false;
  std::optional<std::string> press, format, png_level;
  std::optional<bool> flatten;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The empty test must stand before arg[0], which an empty view does not have. A lone "-"
    // counts as a file name, and so does a second "--", since files_only is already set by then.
    if (files_only || arg.empty() || arg[0] != '-' || arg == "-") {
      line.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      files_only = true;
    } else if (arg == "-h" || arg == "--help") {
      // Returns at once: a wrong option after --help goes unread, but one before it has already
      // been refused.
      line.kind = CommandLine::Kind::Help;
      return line;
    } else if (arg == "--version") {
      line.kind = CommandLine::Kind::Version;
      return line;
    } else if (arg == "--export" || arg.starts_with("--export=")) {
      auto value = option_value(arg, "--export", argc, argv, i);
      if (!value || value->empty()) return refused_line("quoril: --export needs the output file (see quoril --help)");
      // Only a second --export is refused. For --press-profile, --format and --png-level the last
      // value given replaces the earlier ones.
      if (exporting) return refused_line("quoril: --export is given twice (see quoril --help)");
      exporting = true;
      line.export_command.output = *value;
    } else if (arg == "--press-profile" || arg.starts_with("--press-profile=")) {
      press = option_value(arg, "--press-profile", argc, argv, i);
      if (!press || press->empty()) return refused_line("quoril: --press-profile needs an ICC profile file (see quoril --help)");
    } else if (arg == "--format" || arg.starts_with("--format=")) {
      format = option_value(arg, "--format", argc, argv, i);
      if (!format || format->empty()) return refused_line("quoril: --format needs an extension such as png (see quoril --help)");
      // ".png" and "png" both end up as "png", the form ExportCommand::format holds.
      if (format->starts_with('.')) format->erase(0, 1);
    } else if (arg == "--png-level" || arg.starts_with("--png-level=")) {
      png_level = option_value(arg, "--png-level", argc, argv, i);
      // The tests run left to right, so std::stoi sees only one or two digits and can neither
      // throw nor overflow. "12" and "07" pass, "13" fails the range, "-1" the digit test and
      // "012" the length.
      const bool level_ok = png_level && !png_level->empty() && png_level->size() <= 2 &&
                            png_level->find_first_not_of("0123456789") == std::string::npos && std::stoi(*png_level) <= 12;
      if (!level_ok) return refused_line("quoril: --png-level needs a level from 0 (stored) to 12 (smallest) (see quoril --help)");
    } else if (arg == "--flatten" || arg == "--keep-vectors") {
      const bool wanted = arg == "--flatten";
      // Repeating the same option is accepted; only the opposite answer is a contradiction.
      if (flatten && *flatten != wanted)
        return refused_line("quoril: --flatten and --keep-vectors cannot both be given (see quoril --help)");
      flatten = wanted;
    } else {
      // The branches above match a whole name or the name with "=", so "--exports" and
      // "--flatten=1" end here.
      return refused_line(fmt::format("quoril: unknown option '{}' (see quoril --help)", arg));
    }
  }
  // This waits until the loop is done because --export may follow the options that depend on it.
  if (!exporting) {
    if (press || format || png_level)
      return refused_line("quoril: --press-profile, --format and --png-level go with --export (see quoril --help)");
    if (flatten) return refused_line("quoril: --flatten and --keep-vectors go with --export (see quoril --help)");
    return line;
  }
  if (line.files.empty()) return refused_line("quoril: --export needs an input file after the output (see quoril --help)");
  line.kind = CommandLine::Kind::Export;
  // The loop cannot tell inputs from files for the window, so it gathers both in files. They move
  // over here in the order given, and clearing the list drops the emptied strings.
  for (std::string& file : line.files) line.export_command.inputs.emplace_back(std::move(file));
  line.files.clear();
  if (press) line.export_command.press_profile = fs::path(*press);
  line.export_command.format = std::move(format);
  // Copied as an optional, so that "not given" stays distinct from false.
  line.export_command.flatten = flatten;
  // The loop let only valid levels through, so this second conversion cannot fail.
  if (png_level) line.export_command.png_level = std::uint32_t(std::stoi(*png_level));
  return line;
}

std::string version_line() { return fmt::format("{} {}", kProgram, running_version()); }

std::string command_line_usage() {
  // The text is a format string whose one {} receives the extension list; a literal brace added to
  // it must be doubled.
  return fmt::format(
      "Usage: quoril [FILE...]\n"
      "       quoril --export OUT IN [--press-profile PROFILE] [--png-level LEVEL]\n"
      "                              [--flatten | --keep-vectors]\n"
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
      "  --png-level LEVEL        how hard a PNG is deflated, from 0 (stored) and 1 (fastest,\n"
      "                           the default) to 12 (smallest), in place of the preference\n"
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


}  // namespace quoril
