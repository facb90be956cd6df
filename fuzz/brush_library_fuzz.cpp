// Fuzz target for the brush library file reader (brushes.dat and brush packs): every input is
// loaded, found newer, or refused with a reason; a loaded library writes back out.
#include "fuzz_driver.h"
#include "brush/brush_library_file.h"
#include "brush/builtin_brushes.h"

#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  const auto load = read_brush_file(std::span<const uint8_t>(data, size));
  if (const auto* unreadable = std::get_if<LibraryUnreadable>(&load)) {
    if (unreadable->reason.empty()) std::abort();
  } else if (const auto* loaded = std::get_if<LibraryLoaded>(&load)) {
    (void)write_brush_file(loaded->user_presets, loaded->edited_builtins);
  }
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  const auto builtins = build_builtin_brushes();
  std::vector<std::vector<uint8_t>> seeds;
  // Small libraries, each with a different mix of tips, grains and dynamics.
  for (std::size_t first = 0; first + 4 <= builtins.size(); first += 12) {
    std::vector<BrushPreset> user(builtins.begin() + static_cast<std::ptrdiff_t>(first),
                                  builtins.begin() + static_cast<std::ptrdiff_t>(first + 3));
    std::vector<BrushPreset> edited{builtins[first + 3]};
    user[0].name = "Mine";
    if (auto bytes = write_brush_file(user, edited)) seeds.push_back(std::move(*bytes));
  }
  if (auto empty = write_brush_file({}, {})) seeds.push_back(std::move(*empty));
  return seeds;
}
