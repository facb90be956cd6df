// Broken internal rules end the program through one panic path, which the application
// core hooks to write its report into the crash log before the process aborts.
#pragma once

#include <source_location>
#include <string_view>

namespace quoril {

// Called with the panic message and where it was raised. Must not return normally; if it
// does, the process aborts anyway.
using PanicHook = void (*)(std::string_view message, const std::source_location& where);

// Installs the hook that reports panics; returns the previous one. Null restores the
// default, which prints to stderr.
PanicHook set_panic_hook(PanicHook hook);

[[noreturn]] void panic(std::string_view message,
                        const std::source_location& where = std::source_location::current());

}  // namespace quoril

#define QUORIL_ASSERT(cond, text)       \
  do {                                  \
    if (!(cond)) [[unlikely]]           \
      ::quoril::panic(text);            \
  } while (false)
