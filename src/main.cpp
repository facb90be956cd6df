// The `quoril` command: a small front that answers --help, --version and a wrong command line
// itself, with none of the program's libraries loaded (they take most of a start-up to map
// and initialise), and otherwise starts the program proper beside it with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/command_line.h"

namespace {

// The program proper: in the front's own folder (the build tree, or an installed bin/).
std::string program_proper_path() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  const auto slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  return folder + "/quoril-main";
}

}  // namespace

int main(int argc, char** argv) {
  const quoril::CommandLine line = quoril::parse_command_line(argc, argv);
  switch (line.kind) {
    case quoril::CommandLine::Kind::Help: std::fputs(quoril::command_line_usage().c_str(), stdout); return 0;
    case quoril::CommandLine::Kind::Version: std::printf("%s\n", quoril::version_line().c_str()); return 0;
    case quoril::CommandLine::Kind::Refused: std::fprintf(stderr, "%s\n", line.error.c_str()); return 2;
    case quoril::CommandLine::Kind::Window:
    case quoril::CommandLine::Kind::Export: break;
  }
  const std::string program = program_proper_path();
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "quoril: the program %s cannot be started: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
