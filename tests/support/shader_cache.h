// Where the software renderer keeps the shaders it compiled, for every test and every program
// a test starts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quoril::test {

// One folder beside the test programs, unless the caller chose one. Each program a test starts
// gets a fresh home, and each test runs in a process of its own: with the renderer's own folder
// under the home, every start compiled the same shaders again (a tenth of a window test's CPU),
// and the headless tests filled a second folder with what the window tests had compiled
// already. The renderer keys each entry by the shader, its state and its own build and checks
// it when read, so what a test sees does not change.
inline std::string shared_shader_cache() {
  if (const char* chosen = std::getenv("MESA_SHADER_CACHE_DIR"); chosen && *chosen) return chosen;
  std::error_code ec;
  const auto programs = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  return ec ? std::string() : (programs / "test-shader-cache").string();
}

}  // namespace quoril::test
