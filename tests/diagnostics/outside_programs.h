// Running the programs a test compares against (GIMP, Krita, ImageMagick, unzip): whether one
// is installed, and what a shell command printed; and a whole file's bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/x_server.h"

namespace quoril::test {

inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output (empty when it could not be started).
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Krita needs a display: the test's own when there is one, else a virtual one.
inline bool krita_can_run() { return have_program("krita") && (std::getenv("DISPLAY") || have_program("Xvfb")); }

// Krita opens `from` and exports it as `to` (the format by its extension), keeping its
// settings, data and cache under `home`. Without a display it gets an X server of its own
// that picks a free display number itself: Krita runs started side by side (tests run in
// parallel) would otherwise pick the same number, and all but one of them fail to connect
// and write nothing.
inline void krita_export(const std::filesystem::path& home, const std::filesystem::path& from,
                         const std::filesystem::path& to) {
  XServer server;
  std::string display;
  if (const char* own = std::getenv("DISPLAY")) {
    display = own;
  } else if (server.start("1280x800x24")) {
    display = server.name;
  } else {
    ADD_FAILURE() << "Krita's X server did not start: " << server.failure;
    return;
  }
  const std::string h = home.string();
  // Its temporary files too (Qt makes its runtime folder there when none is set): nothing of
  // the run outlives the test's folder.
  std::error_code made;
  std::filesystem::create_directories(home / "tmp", made);
  const auto run_krita = [&] {
    std::filesystem::remove(to, made);
    return command_output("HOME='" + h + "' XDG_CONFIG_HOME='" + h + "' XDG_DATA_HOME='" + h + "/data' XDG_CACHE_HOME='" +
                          h + "/cache' TMPDIR='" + h + "/tmp' DISPLAY='" + display +
                          "' krita --nosplash --export --export-filename '" + to.string() + "' '" + from.string() +
                          "' 2>&1; echo \"krita's exit status: $?\"");
  };
  const auto written = [&] {
    std::error_code error;
    return std::filesystem::file_size(to, error) > 0 && !error;
  };
  // Krita short of memory on a loaded machine writes nothing (or dies): that run is the
  // peer's failure, not the file's, and gets a second try. A second failure is reported as
  // Krita's, with what it said, before the caller's checks of what it should have written.
  std::string log = run_krita();
  if (!written()) log = run_krita();
  if (!written())
    ADD_FAILURE() << "Krita wrote no " << to.filename() << " from " << from.filename()
                  << " in two tries (the peer failed, not a check of the file); its last run said:\n"
                  << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

}  // namespace quoril::test
