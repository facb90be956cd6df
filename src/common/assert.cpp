#include "common/assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quoril {
namespace {

void default_hook(std::string_view message, const std::source_location& where) {
  std::fprintf(stderr, "panic at %s:%u: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(message.size()),
               message.data());
}

std::atomic<PanicHook> g_hook{&default_hook};
thread_local bool t_in_panic = false;

}  // namespace

PanicHook set_panic_hook(PanicHook hook) {
  return g_hook.exchange(hook ? hook : &default_hook);
}

void panic(std::string_view message, const std::source_location& where) {
  // A panic inside the hook itself must not recurse forever.
  if (!t_in_panic) {
    t_in_panic = true;
    g_hook.load()(message, where);
  }
  std::abort();
}

}  // namespace quoril
