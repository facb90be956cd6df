// What a shell command prints on its standard output (empty when it cannot be started), for
// tests that read a peer tool's report.
#pragma once

#include <cstdio>
#include <string>

namespace quoril::test {

inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace quoril::test
