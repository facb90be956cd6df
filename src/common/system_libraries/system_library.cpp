/*
 * Opens shared libraries at run time with dlopen and finds functions in them with dlsym. Loading
 * ahead and symbol lookup both go through one helper, which keeps a handle per library in a table
 * guarded by a mutex. Loading ahead returns a failure as text, while a failed symbol lookup prints
 * it and aborts, so a caller that wants to recover must load first.
 */
#include "common/system_libraries/system_library.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quoril {
namespace {

// The build gives each library's soname (read from the library it found).
constexpr std::array<std::string_view, 28> kNames = {
    QUORIL_SONAME_AVFORMAT, QUORIL_SONAME_AVCODEC, QUORIL_SONAME_AVUTIL,   QUORIL_SONAME_SWRESAMPLE,
    QUORIL_SONAME_OPENH264, QUORIL_SONAME_HEIF,    QUORIL_SONAME_AVIF,     QUORIL_SONAME_CURL,
    QUORIL_SONAME_SDL,      QUORIL_SONAME_GTK,     QUORIL_SONAME_CAIRO,    QUORIL_SONAME_X11,
    QUORIL_SONAME_XI,       QUORIL_SONAME_HARFBUZZ, QUORIL_SONAME_HARFBUZZ_SUBSET, QUORIL_SONAME_FRIBIDI,
    QUORIL_SONAME_JPEG,     QUORIL_SONAME_TIFF,    QUORIL_SONAME_GIF,      QUORIL_SONAME_WEBP,
    QUORIL_SONAME_WEBPDEMUX, QUORIL_SONAME_EPOXY,  QUORIL_SONAME_FONTCONFIG, QUORIL_SONAME_FREETYPE,
    QUORIL_SONAME_LCMS2,    QUORIL_SONAME_SODIUM,  QUORIL_SONAME_LZMA,     QUORIL_SONAME_STB};
// Catches a missing or extra name but not two swapped ones: the order must follow the enum.
static_assert(kNames.size() == static_cast<std::size_t>(SystemLibrary::Stb) + 1);

struct Loaded {
  std::mutex lock;
  std::array<void*, kNames.size()> handles{};
};

// Built on first use, so a wrapper called during static initialisation still finds a ready mutex.
Loaded& loaded() {
  static Loaded state;
  return state;
}

// The library's handle, loaded now if need be; null with `error` set when it cannot be.
void* handle_of(SystemLibrary library, std::string* error) {
  Loaded& state = loaded();
  const auto index = static_cast<std::size_t>(library);
  std::lock_guard hold(state.lock);
  if (state.handles[index]) return state.handles[index];
  // dlopen needs a zero-terminated string, which a string_view does not promise.
  const std::string name(kNames[index]);
  // Local: the libraries' own symbols stay theirs, and ours reach them only through dlsym.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    const char* why = dlerror();
    *error = why ? why : name + ": cannot be loaded";
  }
  // A failure stores null, so the next request tries again.
  state.handles[index] = handle;
  return handle;
}

}  // namespace

std::string_view system_library_name(SystemLibrary library) { return kNames[static_cast<std::size_t>(library)]; }

std::optional<std::string> load_system_libraries(std::initializer_list<SystemLibrary> libraries) {
  for (const SystemLibrary library : libraries) {
    std::string error;
    if (!handle_of(library, &error)) return error;
  }
  return std::nullopt;
}

void* system_library_symbol(SystemLibrary library, const char* symbol) {
  std::string error;
  void* handle = handle_of(library, &error);
  void* found = handle ? dlsym(handle, symbol) : nullptr;
  if (!found) {
    // An empty error means that the library opened and only the symbol is absent.
    if (error.empty()) error = std::string(system_library_name(library)) + " has no " + symbol;
    std::fprintf(stderr, "quoril: a system library is missing: %s\n", error.c_str());
    std::abort();
  }
  return found;
}

}  // namespace quoril
